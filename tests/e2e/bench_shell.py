#!/usr/bin/python3
"""Figures of the shell, printed for bench/shell.sh (run inside session.sh):
start to overlay mapped, system_status round trip, memory of all processes
(overlay alone, both windows), and CPU of the program, the X server and the
compositing manager with a calm pet, a normal pet and a reminder, each beside
its budget."""

import os
import statistics
import subprocess
import time

from gi.repository import GLib

from harness import APP_ID, RELEASE_BIN, VALID_FILE, App, call, has_owner, ui_text, wait_for, watcher, x


def overlay_mapped():
    out = subprocess.run(["xwininfo", "-name", "Nappity"], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in out


def start_times(runs=5):
    mapped, ready = [], []
    shows = True
    for i in range(runs):
        if shows:
            app = App(f"start-{i}", VALID_FILE, binary=RELEASE_BIN, test_interface=False)
            wait_for(lambda: not has_owner(APP_ID), what="the bus to be free")
            t0 = time.monotonic()
            app.proc = app.launch()
            try:
                wait_for(overlay_mapped, timeout=10, what="the overlay window on screen")
                mapped.append(time.monotonic() - t0)
            except AssertionError:
                shows = False
            finally:
                app.stop()
        # The page side of start-up, through the test build.
        probe = App(f"ready-{i}", VALID_FILE)
        t0 = time.monotonic()
        probe.start()
        ready.append(time.monotonic() - t0)
        probe.stop()
    return mapped, ready


def round_trip():
    app = App("round-trip", VALID_FILE).start()
    try:
        # Batches, because page timers are coarse: the median of 30 batch means.
        means = app.eval("pet", """
          const means = [];
          for (let b = 0; b < 30; b++) {
            const n = 50, t0 = performance.now();
            for (let i = 0; i < n; i++) await window.__NAPPITY__.invoke("system_status");
            means.push((performance.now() - t0) / n);
          }
          return means;""")
        return statistics.median(means), max(means)
    finally:
        app.stop()


def descendants(pid):
    children = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(d))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def settle_pages(seconds=4):
    time.sleep(seconds)


def pss_rows(app):
    rows = []
    for p in descendants(app.proc.pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                rows.append((f.read().strip(), pss_kib(p)))
        except OSError:
            pass
    return rows


def memory():
    """PSS of the program's processes with the overlay alone, then with the settings window open too."""
    app = App("memory", VALID_FILE, binary=RELEASE_BIN, test_interface=False).start()
    try:
        service = app.sni()
        wait_for(overlay_mapped, timeout=10, what="the overlay window on screen")
        settle_pages()
        overlay = pss_rows(app)
        call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                   GLib.Variant("(ii)", (0, 0)))
        wait_for(lambda: "Map State: IsViewable" in subprocess.run(
            ["xwininfo", "-name", ui_text("window.settings")], capture_output=True, text=True).stdout, what="settings window")
        settle_pages()
        return overlay, pss_rows(app)
    finally:
        app.stop()


def cpu_seconds(pids):
    hz = os.sysconf("SC_CLK_TCK")
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total / hz


def desktop_pids():
    """The X server and the compositing manager: they draw what the overlay sends."""
    pids = []
    for var in ("NAPPITY_XSERVER_PID", "NAPPITY_COMPOSITOR_PID"):
        pid = os.environ.get(var, "")
        if pid.isdigit():
            pids.append(int(pid))
    return pids


def switches(pid):
    """Context switches of all the process's threads so far: each is a wake (or a preemption)."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
        except (OSError, ValueError):
            pass
    return total


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return str(pid)


def cpu_share(app, seconds):
    """CPU of the program and all its children, and of the X server and compositing manager, over
    `seconds`, in % of one core; and each process's wakes a second."""
    own_pids = descendants(app.proc.pid)
    desktop = desktop_pids()
    w0 = {p: switches(p) for p in own_pids + desktop}
    t0, c0, d0 = time.monotonic(), cpu_seconds(own_pids), cpu_seconds(desktop)
    time.sleep(seconds)
    # A process that ended meanwhile would take its ticks with it; the set is stable once started.
    c1, d1, t1 = cpu_seconds(own_pids), cpu_seconds(desktop), time.monotonic()
    wakes = {process_name(p): (switches(p) - w) / (t1 - t0) for p, w in w0.items()}
    return 100 * (c1 - c0) / (t1 - t0), 100 * (d1 - d0) / (t1 - t0), wakes


def with_activity(activity):
    return VALID_FILE.replace(b'"activity": "normal"', f'"activity": "{activity}"'.encode())


def scenario_cpu(name, settings, prepare, seconds):
    app = App(name, settings).start()
    try:
        app.sni()
        wait_for(overlay_mapped, timeout=10, what="the overlay window on screen")
        x("xdotool", "mousemove", "--sync", "100", "100")
        prepare(app)
        settle_pages(5)
        return cpu_share(app, seconds)
    finally:
        app.stop()


def hanging_on(app):
    width, height = (int(v) for v in x("xdotool", "getdisplaygeometry").split())
    x("xdotool", "mousemove", "--sync", str(width // 3), str(height // 2))
    app.click_menu(ui_text("action.remind_now"))
    wait_for(lambda: app.eval("pet", """const b = nappity.brain;
        return b.pet.state === "grab" && !document.getElementById("card").hidden"""),
             timeout=30, what="the pet hanging on the cursor with the card shown")


def main():
    seconds = int(os.environ.get("NAPPITY_BENCH_SECONDS", "30"))
    screen = x("xdotool", "getdisplaygeometry").strip().replace(" ", "x")
    compositor = "xcompmgr" if os.environ.get("NAPPITY_COMPOSITOR_PID") else "no compositing manager"
    print(f"--- screen {screen}, openbox, {compositor}")
    watcher.start()
    if os.environ.get("NAPPITY_BENCH_STARTUP", "1") == "1":
        mapped, ready = start_times()
        if len(mapped) == 5:
            print(f"start to overlay mapped: median {statistics.median(mapped):.3f} s of 5 "
                  f"(min {min(mapped):.3f}, max {max(mapped):.3f}; budget 1.5 s)")
        else:
            print(f"start to overlay mapped: the overlay page showed its window in {len(mapped)} of 5 starts")
        print(f"start to overlay page loaded (test build): median {statistics.median(ready):.3f} s of 5")
        median, worst = round_trip()
        print(f"system_status round trip page -> shell -> page: median {median:.3f} ms "
              f"(worst batch {worst:.3f} ms; budget 2 ms)")
    overlay, both = memory()
    for what, rows, budget in (("overlay only", overlay, 180), ("both windows open", both, 300)):
        total = sum(k for _, k in rows)
        detail = ", ".join(f"{name} {k / 1024:.0f}" for name, k in rows)
        print(f"PSS of all processes, {what}: {total / 1024:.0f} MB (budget {budget} MB; {detail})")
    scenarios = (
        ("calm pet left alone", with_activity("calm"), lambda app: None, 1),
        # The same pet once start-up is over (its first walk, the script engine compiling the page's code).
        ("calm pet left alone, from its third minute", with_activity("calm"), lambda app: time.sleep(115), 1),
        ("normal pet living freely", with_activity("normal"), lambda app: None, 1),
        ("reminder, card shown, pet hanging on", KEY_REMIND, hanging_on, 30),
    )
    for what, settings, prepare, budget in scenarios:
        own, desktop, wakes = scenario_cpu(what.split(",")[0].replace(" ", "-"), settings, prepare, seconds)
        print(f"CPU over {seconds} s, {what}: {own + desktop:.1f} % of one core (budget {budget} %; "
              f"program {own:.1f} %, X server + compositing manager {desktop:.1f} %)")
        print("  wakes a second: " + ", ".join(f"{name} {n:.1f}" for name, n in wakes.items()))


# The held-button dismissal: no kibble needed, and the break is not ended by the measurement.
KEY_REMIND = with_activity("normal").replace(b'"dismiss": "feed"', b'"dismiss": "key"')


if __name__ == "__main__":
    main()
