"""Memory the program gives back: a closed settings window keeps no web view."""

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
