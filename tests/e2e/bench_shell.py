#!/usr/bin/python3
"""Figures of the shell, printed for bench/shell.sh (run inside session.sh):
start to overlay mapped, system_status round trip, memory of all processes,
CPU of all processes with the pet asleep and with the pet living freely."""

import os
import statistics
import subprocess
import time

import cases
from cases import App, VALID_FILE, watcher, wait_for, x


def overlay_mapped():
    out = subprocess.run(["xwininfo", "-name", "Nappity"], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in out


def start_times(runs=5):
    mapped, ready = [], []
    shows = True
    for i in range(runs):
        if shows:
            app = cases.fresh(f"start-{i}", VALID_FILE, binary=cases.RELEASE_BIN, test_interface=False)
            wait_for(lambda: not cases.has_owner(cases.APP_ID), what="the bus to be free")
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
        probe = cases.fresh(f"ready-{i}", VALID_FILE)
        t0 = time.monotonic()
        probe.start()
        ready.append(time.monotonic() - t0)
        probe.stop()
    return mapped, ready


def round_trip():
    app = cases.fresh("round-trip", VALID_FILE).start()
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


def memory():
    app = cases.fresh("memory", VALID_FILE, binary=cases.RELEASE_BIN, test_interface=False).start()
    try:
        service = app.sni()
        cases.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                   cases.GLib.Variant("(ii)", (0, 0)))
        wait_for(lambda: "Map State: IsViewable" in subprocess.run(
            ["xwininfo", "-name", "Nappity 設定"], capture_output=True, text=True).stdout, what="settings window")
        time.sleep(4)  # both pages settle
        procs = descendants(app.proc.pid)
        rows = []
        for p in procs:
            with open(f"/proc/{p}/comm") as f:
                rows.append((f.read().strip(), pss_kib(p)))
        return rows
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


def xserver_pids():
    pid = os.environ.get("NAPPITY_XSERVER_PID", "")
    return [int(pid)] if pid.isdigit() else []


def cpu_share(app, seconds):
    """CPU of the program and all its children, and of the X server, over `seconds`, in % of one core."""
    before_pids = descendants(app.proc.pid)
    xserver = xserver_pids()
    t0, c0, x0 = time.monotonic(), cpu_seconds(before_pids), cpu_seconds(xserver)
    time.sleep(seconds)
    # A process that ended meanwhile would take its ticks with it; the set is stable once started.
    c1, x1, t1 = cpu_seconds(before_pids), cpu_seconds(xserver), time.monotonic()
    return 100 * (c1 - c0) / (t1 - t0), (100 * (x1 - x0) / (t1 - t0) if xserver else None)


def overlay_cpu(seconds=30):
    app = cases.fresh("idle-cpu", VALID_FILE).start()
    try:
        wait_for(overlay_mapped, timeout=10, what="the overlay window on screen")
        x("xdotool", "mousemove", "--sync", "100", "100")
        # The pet sleeps through the whole measurement, as it does most of a working day.
        app.eval("pet", """const b = nappity.brain; b.pet.jump = null; b.setState("sleep", 3600);
          b.pet.pose = "sleep"; b.pet.bubble = null; return true""")
        time.sleep(3)
        asleep = cpu_share(app, seconds)
        app.eval("pet", "nappity.brain.chooseNext(); return true")
        free = cpu_share(app, seconds)
        return asleep, free
    finally:
        app.stop()


def main():
    watcher.start()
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
    rows = memory()
    total = sum(k for _, k in rows)
    detail = ", ".join(f"{name} {k / 1024:.0f}" for name, k in rows)
    print(f"PSS of all processes, both windows open: {total / 1024:.0f} MB ({detail}; budget 260 MB)")
    for what, (own, xserver) in zip(("pet asleep on the overlay", "pet living freely"), overlay_cpu()):
        drawn = f"; X server meanwhile {xserver:.1f} %" if xserver is not None else ""
        print(f"CPU of all processes over 30 s, {what}: {own:.1f} % of one core{drawn}")


if __name__ == "__main__":
    main()
