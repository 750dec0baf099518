"""Memory the program gives back: a closed settings window keeps no web view."""

import subprocess

from cases import TEST_IFACE, TEST_PATH, APP_ID, VALID_FILE, call, case, fresh, wait_for


def live_views():
    return call(APP_ID, TEST_PATH, TEST_IFACE, "LiveViews")[0]


@case
def closing_the_settings_window_frees_its_web_view():
    app = fresh("settings-freed", VALID_FILE).start()
    try:
        app.ensure_settings()
        _, xid = app.windows()["settings"]
        wait_for(lambda: live_views() == 2, what="two web views with the settings window open")
        # A key press that lands while the window manager is still busy is lost; press again.
        for attempt in range(3):
            subprocess.run(["xdotool", "windowactivate", "--sync", str(xid), "key", "--clearmodifiers", "alt+F4"],
                           capture_output=True)
            try:
                wait_for(lambda: "settings" not in app.windows(), timeout=5, what="the settings window to close")
                break
            except AssertionError:
                if attempt == 2:
                    raise
        wait_for(lambda: live_views() == 1, timeout=10, what="only the overlay's web view left")
        # Opened again, it is a new window with a working page.
        app.ensure_settings()
        wait_for(lambda: live_views() == 2, what="a new web view for the settings window")
    finally:
        app.stop()
