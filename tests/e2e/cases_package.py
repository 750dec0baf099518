"""What the packaged program relies on: the windows' WM_CLASS the desktop entry names, the
sign-in entry's Exec under an inherited AppImage environment, and a desktop's own switch
in the sign-in entry."""

import os
import re

from harness import E2E_BIN, VALID_FILE, equal, wait_for, x
from pages import click, form, rendered

HERE = os.path.dirname(os.path.abspath(__file__))
DESKTOP_ENTRY = os.path.join(HERE, "..", "..", "packaging", "linux", "app.nappity.desktop.desktop")


def test_windows_carry_the_class_the_desktop_entry_names_and_an_inherited_appimage_is_not_ours(launch):
    # Started from another AppImage's terminal: its variables are inherited but this
    # program does not run from that image.
    app = launch("package-class", env={"APPIMAGE": "/tmp/Other.AppImage", "APPDIR": "/tmp/.mount_Other"}).start()
    app.wait_page("settings")
    wait_for(lambda: app.windows()["pet"][0], what="the overlay shown by its page")
    with open(app.autostart_path) as f:
        entry = f.read()
    equal(re.search(r"\nExec=(.*)\n", entry).group(1), f'"{E2E_BIN}"', "the sign-in entry's Exec")
    with open(DESKTOP_ENTRY) as f:
        wm_class = re.search(r"^StartupWMClass=(.*)$", f.read(), re.M).group(1)
    for label in ("settings", "pet"):
        _, xid = app.windows()[label]
        equal(x("xprop", "-id", str(xid), "WM_CLASS").strip(),
              f'WM_CLASS(STRING) = "nappity", "{wm_class}"', f"WM_CLASS of {label}")


def test_an_entry_a_desktop_switched_off_reads_as_off_until_the_box_is_ticked(launch):
    app = launch("package-autostart-off", VALID_FILE)
    os.makedirs(os.path.dirname(app.autostart_path))
    with open(app.autostart_path, "w") as f:
        f.write(f'[Desktop Entry]\nType=Application\nName=Nappity\nExec="{E2E_BIN}"\n'
                "X-GNOME-Autostart-enabled=false\n")
    app.start()
    equal(app.invoke("pet", "autostart_is_enabled"), {"ok": False}, "autostart_is_enabled")
    equal(app.invoke("pet", "open_settings"), {"ok": None}, "open_settings")
    app.wait_page("settings")
    rendered(app)
    equal(form(app)["autostart"], False, "the box")
    click(app, "#autostart")
    wait_for(lambda: form(app)["autostart"], what="the box ticked")
    with open(app.autostart_path) as f:
        entry = f.read()
    equal("X-GNOME-Autostart-enabled=false" in entry, False, "the desktop's switch replaced by ours")
    equal(app.invoke("pet", "autostart_is_enabled"), {"ok": True}, "autostart_is_enabled")
