"""Memory the program gives back: a closed settings window keeps no web view, and every web
process returns freed memory on the slow period the program sets for its own."""

import json
import time

from gi.repository import Gio, GLib

from bench_shell import descendants
from harness import APP_ID, TEST_IFACE, TEST_PATH, VALID_FILE, bus, call, check, close_settings_by_keyboard, equal, prop, pump, wait_for


def live_views():
    return call(APP_ID, TEST_PATH, TEST_IFACE, "LiveViews")[0]


def test_closing_the_settings_window_frees_its_web_view(launch):
    app = launch("settings-freed", VALID_FILE).start()
    app.ensure_settings()
    _, xid = app.windows()["settings"]
    wait_for(lambda: live_views() == 2, what="two web views with the settings window open")
    close_settings_by_keyboard(app, xid)
    wait_for(lambda: live_views() == 1, timeout=10, what="only the overlay's web view left")
    # Opened again, it is a new window with a working page.
    app.ensure_settings()
    wait_for(lambda: live_views() == 2, what="a new web view for the settings window")


def web_processes(pid):
    """The program's web processes: its descendants named so."""
    found = []
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append(p)
        except OSError:
            pass
    return found


def test_every_web_process_loads_the_extension_that_slows_its_allocator(launch):
    app = launch("web-extension", VALID_FILE).start()
    app.ensure_settings()
    # Both windows' pages; WebKit decides how many processes they share.
    found = web_processes(app.proc.pid)
    assert found, "no web process"
    for p in found:
        with open(f"/proc/{p}/maps") as f:
            maps = f.read()
        assert "/web-extensions/libnappity-webext.so" in maps, f"web process {p} runs without the extension"


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


FLOOD = """
  const size = {size}, count = {count};
  if (!window.__flood) {{
    window.__flood = {{ last: -1, heard: 0 }};
    window.__NAPPITY__.listen("flood", (p) => {{ window.__flood.last = p.i; window.__flood.heard += 1; }});
  }}
  const fill = "x".repeat(size);
  for (let i = 0; i < count; i++) window.__NAPPITY__.emit("flood", {{ i, fill }});
  return true;"""


# As large as a page's message may be, with room for the event's name and number.
BIG = (1 << 20) - 256


def flood(app, count, size=1024, tray_meanwhile=True):
    """Emits `count` events of `size` bytes from the overlay page, which hears them itself; answers
    how long each tray Properties.Get took while they flow (with tray_meanwhile=False, once the
    shell has them from the page), in seconds."""
    app.eval("pet", "if (window.__flood) window.__flood.last = -1; return true")
    item = app.sni()
    times, last, began = [], [None], [None]

    def answer(into):
        def finish(conn, result):
            try:
                into[0] = json.loads(conn.call_finish(result).unpack()[0])
            except GLib.Error as e:
                into[0] = f"no answer ({e.message})"
        return finish
    heard = answer(last)
    # The call that starts the flood answers once the shell has taken the page's messages before its
    # answer, the whole flood.
    start = GLib.Variant("(ss)", ("pet", FLOOD.format(size=size, count=count)))
    bus.call(APP_ID, TEST_PATH, TEST_IFACE, "Eval", start, None, Gio.DBusCallFlags.NONE, 120000, None, answer(began))
    end = time.monotonic() + 120
    if not tray_meanwhile:
        wait_for(lambda: began[0] is not None, timeout=120, what="the shell to have the flood from the page")
    # The tray is asked again and again while the page is asked how far it has heard.
    while last[0] != count - 1:
        check(time.monotonic() < end, f"the page heard flood event {last[0]} last, not {count - 1}")
        last[0] = None
        bus.call(APP_ID, TEST_PATH, TEST_IFACE, "Eval",
                 GLib.Variant("(ss)", ("pet", "return window.__flood.last;")), None, Gio.DBusCallFlags.NONE,
                 60000, None, heard)
        while last[0] is None and time.monotonic() < end:
            t = time.monotonic()
            prop(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Status")
            times.append(time.monotonic() - t)
            pump()
    wait_for(lambda: began[0] is not None, what="the answer of the call that started the flood")
    equal(began[0], True, "the flood started")
    return times


def settled_rss_kib(pid):
    """The program's size once its allocator has given back what a burst left free: no sample
    over two seconds differs by more than 1 MiB."""
    seen = []

    def steady():
        now = time.monotonic()
        seen.append((now, rss_kib(pid)))
        if now - seen[0][0] < 2:
            return None
        last = [k for t, k in seen if t >= now - 2]
        return max(last) - min(last) < 1024 and last[-1]
    return wait_for(steady, timeout=30, what=lambda: f"a steady size, saw {[k // 1024 for _, k in seen[-40::4]]} MiB")


# The program's size after the floods may exceed its size after the warm-up by this much.
GROWTH_MARGIN_KIB = 8 * 1024
# While the pages flood, the tray answers nearly every Properties.Get this fast...
TRAY_ANSWER_SECS = 0.25
TRAY_ANSWER_SHARE = 0.99
# ...and none slower than this. A shell that takes a flood in one go stalls for the whole of it,
# seconds; a loaded test machine alone has been seen to stall one answer for almost a second.
TRAY_STALL_SECS = 2.0


def test_an_event_flood_leaves_no_memory_behind_and_the_tray_answers(app):
    """100,000 events of 1 KiB and 300 of 1 MiB from the overlay page, which hears them itself:
    once warm, the program is no larger after two more such floods, and the tray answers throughout
    (for the large events, once the shell has them)."""
    pid = app.proc.pid

    def floods():
        small = flood(app, 100_000)
        # WebKit hands over the page's messages that have arrived all at once, a few hundred MiB of
        # them here: the main loop is not free until it has (up to 3 s seen, three floods at once).
        big = flood(app, 300, size=BIG, tray_meanwhile=False)
        app.settled()
        return small, big
    floods()
    warm = settled_rss_kib(pid)
    times = sorted(t for pair in [floods(), floods()] for flow in pair for t in flow)
    gets, slowest = len(times), (times[-1] if times else 0.0)
    share = sum(t < TRAY_ANSWER_SECS for t in times) / max(gets, 1)
    print(f"event floods: {warm // 1024} MiB warm, {rss_kib(pid) // 1024} MiB right after; "
          f"{app.eval('pet', 'return window.__flood.heard')} events heard; tray slowest {slowest:.3f} s of {gets}")
    wait_for(lambda: rss_kib(pid) <= warm + GROWTH_MARGIN_KIB, timeout=30,
             what=lambda: f"the program back to {warm // 1024} MiB after the floods, at {rss_kib(pid) // 1024} MiB")
    check(gets > 0, "the tray was asked during the floods")
    check(share >= TRAY_ANSWER_SHARE,
          f"{TRAY_ANSWER_SHARE:.0%} of tray answers within {TRAY_ANSWER_SECS} s; {share:.2%} of {gets}")
    check(slowest < TRAY_STALL_SECS, f"no tray answer slower than {TRAY_STALL_SECS} s; slowest {slowest:.3f} s of {gets}")
