"""The settings page in the real settings window: the form a first run shows,
real pointer clicks and typing that save at once and reach the overlay page,
the launch-at-log-in switch and the quit button."""

import json
import os

from harness import DEFAULT_FILE, E2E_BIN, VALID_FILE, check, equal, ui_text, wait_for, x
from pages import click, form, rendered

# What a first run stores and shows.
DEFAULTS = json.loads(DEFAULT_FILE)

def saved_file(app):
    return json.loads(app.read_settings().decode())


def test_settings_page_first_run_shows_the_defaults_and_saves_what_the_user_does(launch):
    app = launch("settings-page").start()
    app.record_events("pet")
    app.wait_page("settings")
    rendered(app)
    # the first run switched launch at log-in on; the box asks for it
    wait_for(lambda: form(app)["autostart"], what="the autostart box ticked")
    equal(form(app), {
        "pressed": {k: str(DEFAULTS[k]) for k in ("species", "size", "activity", "breakMin", "timing", "dismiss", "sound")},
        "name": DEFAULTS["name"], "slider": str(DEFAULTS["intervalMin"]), "ivTxt": str(DEFAULTS["intervalMin"]),
        "autoQuiet": DEFAULTS["autoQuiet"], "strict": DEFAULTS["strict"],
        "autostart": True, "autostartDisabled": False,
        "hint": ui_text("settings.hint_feed"), "rests": "0", "saved": "",
        "back": False, "quit": True, "timing": True, "float": False,
    }, "the first run's form")
    equal(app.read_settings(), DEFAULT_FILE, "settings.json before any change")

    click(app, "[data-key=species] [data-v=dog]")
    wait_for(lambda: saved_file(app)["species"] == "dog", what="settings.json with the dog")
    equal(saved_file(app)["name"], "奶茶", "a default name follows the species")
    events = wait_for(lambda: app.events("pet"), what="settings-changed at the overlay page")
    equal(events, [["settings-changed", saved_file(app)]], "the overlay page got the stored record")
    wait_for(lambda: form(app)["saved"] == ui_text("settings.saved"), what="the saved note")
    equal(form(app)["pressed"]["species"], "dog", "the dog pressed")

    # typed by the keyboard, committed by Return, blanks dropped
    click(app, "#name")
    x("xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace")
    x("xdotool", "type", "--delay", "30", "  Momo ")
    x("xdotool", "key", "Return")
    wait_for(lambda: saved_file(app)["name"] == "Momo", what="the typed name stored")
    wait_for(lambda: form(app)["name"] == "Momo", what="the field showing the stored name")

    click(app, "[data-key=strict]")
    click(app, "[data-iv='45']")
    wait_for(lambda: saved_file(app)["intervalMin"] == 45, what="the chip's interval stored")
    equal(saved_file(app), {**json.loads(DEFAULT_FILE.decode()), "species": "dog", "name": "Momo", "strict": True,
                            "intervalMin": 45}, "settings.json after four changes")
    equal(form(app)["ivTxt"], "45", "interval label")
    wait_for(lambda: len(app.events("pet")) == 4, what="one settings-changed per change")
    equal(app.events("pet")[-1], ["settings-changed", saved_file(app)], "the last record at the overlay page")


def test_settings_page_autostart_box_removes_and_recreates_the_entry(launch):
    app = launch("settings-autostart").start()
    app.wait_page("settings")
    rendered(app)
    wait_for(lambda: form(app)["autostart"], what="the autostart box ticked")
    with open(app.autostart_path) as f:
        entry = f.read()

    click(app, "#autostart")
    wait_for(lambda: not os.path.exists(app.autostart_path), what="the autostart entry removed")
    # The page asks the facility again after switching; a question of ours comes back after its answer.
    equal(app.invoke("settings", "autostart_is_enabled"), {"ok": False}, "the facility's own answer when off")
    equal(form(app)["autostart"], False, "box after switching off")

    click(app, "#autostart")
    wait_for(lambda: os.path.exists(app.autostart_path), what="the autostart entry back")
    wait_for(lambda: form(app)["autostart"], what="the box ticked again")
    with open(app.autostart_path) as f:
        again = f.read()
    check(f'\nExec="{E2E_BIN}"\n' in again, f"the entry starts the program itself: {again}")
    equal(again, entry, "the same entry as the first run wrote")
    equal(app.invoke("settings", "autostart_is_enabled"), {"ok": True}, "the facility's own answer")


def test_settings_page_quit_button_ends_the_program_with_status_zero(launch):
    app = launch("settings-quit", VALID_FILE).start()
    equal(app.invoke("pet", "open_settings"), {"ok": None}, "open_settings")
    app.wait_page("settings")
    rendered(app)
    equal(form(app)["pressed"]["species"], "dog", "the stored settings shown")
    click(app, "#quit")
    equal(app.proc.wait(15), 0, "exit status")
