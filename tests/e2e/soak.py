"""A long day at high speed with a scripted user: reminders from the countdown
and the tray, every way of sending the pet home, snoozes, pause and resume
from the tray, settings changed in the settings window, the cursor carried
across two monitors. Prints what it saw and the memory and descriptors of
every process of the program at a quarter of the run and at its end.

    soak.py MINUTES     (run inside session.sh's session; see bench/soak.sh)
"""

import json
import os
import random
import sys
import time
import traceback

from desktop import TwoMonitors, cursor, geometry, mouse, pointer_over
from harness import HOLD_SECONDS, App, check, equal, settings_bytes, ui_text, wait_for, watcher, x
from pages import feed, grabbing, pet, press_over, status_line

SPEED = 30
MODES = ("feed", "key", "space", "away")
GROWTH_BUDGET = 10.0


class Soak:
    def __init__(self, minutes):
        self.minutes = minutes
        self.started = self.ended = self.crashes = 0
        self.saves = self.bad_saves = 0
        self.snoozes = self.pauses = self.crossings = 0
        self.kinds = {m: 0 for m in MODES}
        self.samples = {}
        self.random = random.Random(13)
        self.app = None
        self.expected = None

    # --- the program ------------------------------------------------------

    def launch(self):
        self.app = App("soak", settings_bytes(dismiss="feed"), env={"NAPPITY_E2E_OVERLAY_QUERY": f"speed={SPEED}"})
        self.app.start()
        self.app.sni()
        wait_for(lambda: self.app.eval("pet", f"return location.search === '?speed={SPEED}' && "
                                              "document.title.startsWith('Nappity · ')"), what="the overlay page")
        equal(self.app.launch().wait(15), 0, "second launch")
        self.app.wait_page("settings")
        self.expected = json.loads(self.app.read_settings())

    def processes(self):
        """The program and every process it started (the web and network processes)."""
        pids, todo = [], [self.app.proc.pid]
        while todo:
            pid = todo.pop()
            pids.append(pid)
            try:
                with open(f"/proc/{pid}/task/{pid}/children") as f:
                    todo += [int(c) for c in f.read().split()]
            except OSError:
                pass
        return pids

    def sample(self, when):
        rows = []
        for pid in self.processes():
            try:
                with open(f"/proc/{pid}/comm") as f:
                    name = f.read().strip()
                fields = {}
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    for line in f:
                        parts = line.split()
                        if len(parts) >= 3 and parts[0] in ("Rss:", "Pss:"):
                            fields[parts[0][:-1]] = int(parts[1])
                fds = len(os.listdir(f"/proc/{pid}/fd"))
            except OSError:
                continue
            rows.append((pid, name, fields.get("Rss", 0), fields.get("Pss", 0), fds))
        self.samples[when] = rows
        for pid, name, rss, pss, fds in rows:
            print(f"{when:>7}: {name:<22} pid {pid:<7} RSS {rss / 1024:7.1f} MB  PSS {pss / 1024:7.1f} MB  fds {fds}",
                  flush=True)

    def alive(self):
        return self.app.proc.poll() is None

    # --- what the user does ---------------------------------------------------

    def change_settings(self, **changes):
        """Through the settings window's own controls; the file is read back after every save."""
        for key, value in changes.items():
            if self.expected.get(key) == value:
                continue
            selector = f'[data-key="{key}"] [data-v="{value}"]'
            self.app.eval("settings", f"document.querySelector({json.dumps(selector)}).click(); return true")
            self.saves += 1

            def saved():
                # Some changes carry others (a new species brings its own default name).
                try:
                    record = json.loads(self.app.read_settings())
                except ValueError:
                    return False
                if record.get(key) != value or sorted(record) != sorted(self.expected):
                    return False
                self.expected = record
                return True
            try:
                wait_for(saved, timeout=10, what=f"{key} = {value} in settings.json")
            except AssertionError:
                self.bad_saves += 1
                print(f"settings.json after setting {key} = {value}: {self.app.read_settings()[:400]!r}", flush=True)
                raise

    def pause_and_resume(self):
        paused = ui_text("tray.status", time=ui_text("status.paused"))
        self.app.click_menu(ui_text("tray.pause"))
        wait_for(lambda: status_line(self.app) == paused, timeout=5, what="paused in the tray")
        time.sleep(3.0)  # a whole interval at this speed passes with no reminder
        check(pet(self.app)["mode"] == "free", "no reminder while paused")
        self.app.click_menu(ui_text("tray.pause"))
        wait_for(lambda: status_line(self.app) != paused, timeout=5, what="resumed")
        self.pauses += 1

    def a_spot(self):
        """A place on the monitor the overlay covers now, away from its edges."""
        (left, top, width, height), _ = geometry(self.app.windows()["pet"][1])
        return left + self.random.randint(120, width - 120), top + self.random.randint(150, height - 200)

    def one_reminder(self, mode, snooze, cross, from_tray):
        app = self.app
        _, xid = app.windows()["pet"]
        spot = self.a_spot()
        mouse(*spot)
        if from_tray:
            app.click_menu(ui_text("action.remind_now"))
        wait_for(lambda: pet(app)["mode"] == "remind", timeout=30, what="a reminder")
        self.started += 1
        if mode == "away":
            # The user has sat still since the reminder began: at this speed the
            # pet may fall asleep on the cursor before a poll sees it hang on.
            wait_for(lambda: grabbing(app) or pet(app)["state"] == "rest", timeout=30, what="the pet on the cursor")
        else:
            wait_for(lambda: grabbing(app), timeout=30, what="the pet on the cursor")
        if cross:
            (left, _, _, _), _ = geometry(xid)
            other = 960 if left == 0 else 320
            mouse(other, spot[1])
            wait_for(lambda: geometry(xid)[0][0] != left, timeout=10, what="the overlay on the other monitor")
            wait_for(lambda: grabbing(app), timeout=30, what="the pet on the cursor on the other monitor")
            self.crossings += 1
        if snooze:
            press_over(app, xid, "later", 0.1)
            wait_for(lambda: pet(app)["state"] == "snooze", timeout=10, what="the snooze")
            self.snoozes += 1
            app.click_menu(ui_text("action.remind_now"))
            wait_for(lambda: grabbing(app), timeout=30, what="the pet back on the cursor")
        if mode == "away":
            wait_for(lambda: pet(app)["state"] == "rest", timeout=20, what="asleep on the cursor")
            cx, cy = cursor()
            mouse(cx + 20, cy)
        else:
            # A kibble dropped beside the pet or a press that slipped: a person tries again.
            for attempt in range(3):
                self.dismiss(mode, xid)
                try:
                    wait_for(lambda: not pet(app)["card"], timeout=5, what=f"the card to close after {mode}")
                    break
                except AssertionError:
                    if attempt == 2:
                        raise
        wait_for(lambda: pet(app)["mode"] == "free", timeout=40, what=f"the pet home after {mode}")
        self.ended += 1
        self.kinds[mode] += 1

    def dismiss(self, mode, xid):
        app = self.app
        if mode == "feed":
            feed(app, xid)
        elif mode == "key":
            press_over(app, xid, "hold", HOLD_SECONDS + 0.4)
        else:
            c = app.eval("pet", """const r = document.querySelector("#card h2").getBoundingClientRect();
              return { x: Math.round(r.left + 8), y: Math.round(r.top + r.height / 2) };""")
            (left, top, _, _), _ = geometry(xid)
            mouse(left + c["x"], top + c["y"])
            wait_for(lambda: pointer_over(xid), timeout=10, what="the pointer over the card")
            x("xdotool", "click", "1", "keydown", "space", "sleep", str(HOLD_SECONDS + 0.4), "keyup", "space")

    # --- the day ------------------------------------------------------------

    def run(self):
        end = time.monotonic() + self.minutes * 60
        quarter = time.monotonic() + self.minutes * 15
        self.launch()
        turn = 0
        while time.monotonic() < end:
            if "quarter" not in self.samples and time.monotonic() >= quarter:
                self.sample("quarter")
            mode = MODES[turn % len(MODES)]
            try:
                self.change_settings(dismiss="key" if mode == "space" else mode,
                                     size=self.random.choice(("s", "m", "l")))
                if turn % 3 == 2:
                    self.change_settings(species=self.random.choice(("cat", "dog")))
                if turn % 5 == 4:
                    self.pause_and_resume()
                self.one_reminder(mode, snooze=turn % 4 == 1, cross=turn % 2 == 0, from_tray=turn % 3 == 0)
            except Exception:
                traceback.print_exc(file=sys.stdout)
                print(f"turn {turn}, dismissal {mode}", flush=True)
                self.describe()
                print("--- program log ---\n" + self.app.log(), flush=True)
                if not self.alive():
                    self.crashes += 1
                    self.count_page_crashes()
                    self.launch()
                else:
                    # A reminder the user could not end is a fault of its own; see it through.
                    self.recover()
            turn += 1
        if "quarter" not in self.samples:
            self.sample("quarter")
        self.sample("end")
        self.count_page_crashes()

    def count_page_crashes(self):
        """A web process that died is a crash too, though the shell loads its page again."""
        try:
            with open(os.path.join(self.app.dir, "log"), "rb") as f:
                log = f.read().decode(errors="replace")
        except OSError:
            return
        lost = [line for line in log.splitlines() if line.startswith("nappity: the web process of")]
        for line in lost:
            print(line, flush=True)
        self.crashes += len(lost)

    def describe(self):
        """What the page and the desktop show at a failure, for whoever reads the log."""
        try:
            print(f"cursor {cursor()}, overlay {geometry(self.app.windows()['pet'][1])}", flush=True)
            print("page: " + json.dumps(self.app.eval("pet", """const b = nappity.brain;
              return { pet: b.pet, mode: b.mode, pointer: b.pointer, target: b.target(), anchor: b.anchor,
                       card: !document.getElementById("card").hidden };""")),
                  flush=True)
        except Exception:
            traceback.print_exc(file=sys.stdout)

    def recover(self):
        try:
            if pet(self.app)["mode"] != "free":
                self.app.eval("pet", "nappity.brain.release('key'); return true")
                wait_for(lambda: pet(self.app)["mode"] == "free", timeout=30, what="the pet home")
                print("a reminder the user could not end was ended by page script", flush=True)
        except Exception:
            traceback.print_exc(file=sys.stdout)

    def report(self):
        def totals(when, index):
            return sum(r[index] for r in self.samples.get(when, []))
        rss_q, rss_e = totals("quarter", 2), totals("end", 2)
        pss_q, pss_e = totals("quarter", 3), totals("end", 3)
        fds_q, fds_e = totals("quarter", 4), totals("end", 4)
        growth = (rss_e - rss_q) * 100 / rss_q if rss_q else 0.0
        pss_growth = (pss_e - pss_q) * 100 / pss_q if pss_q else 0.0
        print(f"dismissals: {', '.join(f'{k} {v}' for k, v in self.kinds.items())}; snoozes {self.snoozes}, "
              f"pauses {self.pauses}, monitor crossings {self.crossings}")
        print(f"settings saves: {self.saves}, file valid after {self.saves - self.bad_saves} (budget: all)")
        print(f"RSS {rss_q / 1024:.1f} -> {rss_e / 1024:.1f} MB ({growth:+.1f} %, budget <= {GROWTH_BUDGET:.0f} %); "
              f"PSS {pss_q / 1024:.1f} -> {pss_e / 1024:.1f} MB ({pss_growth:+.1f} %)")
        print(f"reminders: {self.started} started, {self.ended} ended (budget: all ended), "
              f"{self.crashes} crashes (budget 0)")
        print(f"open descriptors of all processes: {fds_q} at a quarter -> {fds_e} at the end (budget: no growth)")
        print(f"soak: {self.started} reminders started, {self.ended} ended, {self.crashes} crashes, "
              f"RSS growth {growth:.1f} %, fds {fds_q} -> {fds_e}", flush=True)
        # A leak of a descriptor or two per reminder shows well within a short run.
        return (self.started == self.ended and self.started > 0 and self.crashes == 0 and self.bad_saves == 0
                and growth <= GROWTH_BUDGET and fds_e <= fds_q + 4)


def main():
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
    watcher.start()
    soak = Soak(minutes)
    try:
        with TwoMonitors():
            mouse(300, 300)
            soak.run()
    except Exception:
        traceback.print_exc(file=sys.stdout)
    finally:
        if soak.app:
            soak.app.stop()
    return 0 if soak.report() else 1


if __name__ == "__main__":
    sys.exit(main())
