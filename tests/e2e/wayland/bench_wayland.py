#!/usr/bin/python3
"""Figures of the program on a native Wayland desktop, printed for
bench/wayland.sh (run as run.sh runs the cases): PSS of the program's
processes (overlay alone, both windows), and CPU of the program plus the
compositor with a calm pet, a normal pet and a reminder, each beside the
budget of the X11 bench. A native probe window lies beneath the overlay, as
in the cases; it and the test pointer are not counted."""

import os
import time

from bench_shell import KEY_REMIND, cpu_seconds, descendants, pss_rows, settle_pages, with_activity
from desktops import HEIGHT, WIDTH, Mutter, Sway, pet, program
from harness import wait_for


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def cpu_share(app, compositor, seconds):
    """CPU of the program's processes and of the compositor over `seconds`, in % of one core,
    and the program's share by process name."""
    own_pids = descendants(app.proc.pid)
    t0, d0 = time.monotonic(), cpu_seconds([compositor])
    c0 = {p: cpu_seconds([p]) for p in own_pids}
    time.sleep(seconds)
    c1 = {p: cpu_seconds([p]) for p in own_pids}
    d1, t1 = cpu_seconds([compositor]), time.monotonic()
    by_name = {}
    for p in own_pids:
        by_name[comm(p)] = by_name.get(comm(p), 0) + 100 * (c1[p] - c0[p]) / (t1 - t0)
    return sum(by_name.values()), 100 * (d1 - d0) / (t1 - t0), by_name


def hanging_on(d, app):
    x, y = WIDTH // 3, HEIGHT // 2
    d.move(x, y)
    app.eval("pet", "nappity.remindNow(); return true")

    # The pointer is seen once the whole output takes it; a move now and then tells the page
    # where it is, as a user's hand would.
    def holding():
        d.move(x, y)
        v = pet(app)
        return v["state"] == "grab" and v["card"]
    wait_for(holding, timeout=40, what="the pet hanging on the pointer with the card shown")


def memory(d):
    app = program(d, f"{d.name}-memory")
    try:
        settle_pages()
        overlay = pss_rows(app)
        app.ensure_settings()
        settle_pages()
        return overlay, pss_rows(app)
    finally:
        app.stop()


def scenario(d, name, settings, prepare, seconds):
    app = program(d, f"{d.name}-{name}", settings)
    try:
        d.move(100, 100)
        prepare(d, app)
        settle_pages(5)
        return cpu_share(app, d.proc.pid, seconds)
    finally:
        app.stop()


def main():
    seconds = int(os.environ.get("NAPPITY_BENCH_SECONDS", "30"))
    late = os.environ.get("NAPPITY_BENCH_LATE", "1") == "1"
    kinds = {"sway": Sway, "mutter": Mutter}
    failed = False
    for name in os.environ.get("NAPPITY_BENCH_DESKTOPS", "sway mutter").split():
        d = kinds[name]()
        try:
            print(f"--- screen {WIDTH}x{HEIGHT}, headless {name}, native probe window beneath")
            overlay, both = memory(d)
            for what, rows, budget in (("overlay only", overlay, 240), ("both windows open", both, 300)):
                total = sum(k for _, k in rows)
                detail = ", ".join(f"{comm} {k / 1024:.0f}" for comm, k in rows)
                print(f"{name} PSS of all processes, {what}: {total / 1024:.0f} MB (budget {budget} MB; {detail})",
                      flush=True)
            scenarios = [
                ("calm pet left alone", with_activity("calm"), lambda d, app: None, 3),
                ("normal pet living freely", with_activity("normal"), lambda d, app: None, 10),
                ("reminder, card shown, pet hanging on", KEY_REMIND, hanging_on, 30),
            ]
            if late:
                # Once start-up is over: its first walk, the script engine compiling the page.
                scenarios.insert(1, ("calm pet left alone, from its third minute", with_activity("calm"),
                                     lambda d, app: time.sleep(115), 3))
            for what, settings, prepare, budget in scenarios:
                try:
                    own, desktop, by_name = scenario(d, what.split(",")[0].replace(" ", "-"), settings, prepare, seconds)
                except AssertionError as e:
                    # One scenario that would not start leaves the others their figures.
                    print(f"{name} CPU, {what}: not measured ({e})", flush=True)
                    failed = True
                    continue
                print(f"{name} CPU over {seconds} s, {what}: {own + desktop:.1f} % of one core (budget {budget} %; "
                      f"program {own:.1f} %, {name} {desktop:.1f} %; " +
                      ", ".join(f"{n} {v:.1f}" for n, v in by_name.items()) + ")", flush=True)
        finally:
            d.stop()
    # The program's logs stay for a scenario that was not measured.
    raise SystemExit(1 if failed else 0)


if __name__ == "__main__":
    main()
