"""Memory the program gives back: a closed settings window keeps no web view, and every web
process returns freed memory on the slow period the program sets for its own."""

from bench_shell import descendants
from harness import APP_ID, TEST_IFACE, TEST_PATH, VALID_FILE, call, close_settings_by_keyboard, wait_for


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
