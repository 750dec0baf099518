"""Hostile input against the real program: page messages nested without end or
with a key twice, window requests beyond the screen, settings files that are
no record (or no file at all), saves on a full or read-only disk, names that
would turn or blank the card, and links planted where the program writes."""

import glob
import hashlib
import json
import os
import signal
import subprocess
import time

import pytest

from desktop import screen_size
from harness import APP_ID, DEFAULT_FILE, VALID_FILE, check, equal, has_owner, ui_text, wait_for, x
from pages import click

# Sent as raw text from the overlay page, the way a page script could.
RAW = """
  const text = {text};
  return JSON.parse(await window.webkit.messageHandlers.nappity.postMessage(text));"""


def raw(app, label, js_text_expr):
    return app.eval(label, RAW.format(text=js_text_expr))


def nested(depth, cmd="get_settings"):
    """A JavaScript expression for a message of `depth` nested containers in all."""
    arrays = depth - 2
    return (f'\'{{"cmd":"{cmd}","args":{{"x":\' + "[".repeat({arrays}) + "]".repeat({arrays}) + "}}}}"')


def test_deep_or_ambiguous_messages_are_refused_and_the_program_lives(app):
    app.eval("pet", "window.__events.length = 0; return true")
    in_force = app.invoke("pet", "get_settings")["ok"]
    for depth, accepted in ((10, True), (64, True), (65, False), (100_000, False)):
        reply = raw(app, "pet", nested(depth))
        if accepted:
            equal(reply, {"ok": in_force}, f"{depth} levels")
        else:
            equal(reply, {"err": "message refused: nested deeper than 64 levels"}, f"{depth} levels")
    deep = '"[".repeat(100000) + "]".repeat(100000)'
    for what, text in (
            ("save", f'\'{{"cmd":"save_settings","args":{{"settings":{{"species":"cat","x":\' + {deep} + "}}}}}}"'),
            ("event", f'\'{{"emit":"tray-action","payload":\' + {deep} + "}}"'),
            ("duplicate command", """'{"cmd":"get_settings","cmd":"quit_app"}'"""),
            ("duplicate inside", """'{"cmd":"quit_app","args":{"a":{"k":1,"k":2}}}'""")):
        reply = raw(app, "pet", text)
        check(reply.get("err", "").startswith("message refused: "), f"{what} refused: {str(reply)[:200]}")
    app.settled()
    check(app.proc.poll() is None, "still running")
    equal(app.events("pet"), [], "no event reached the pages")
    equal(app.invoke("pet", "get_settings")["ok"], in_force, "settings in force")


def test_window_requests_beyond_the_screen_are_refused(app):
    wait_for(lambda: app.eval("pet", "return document.title").startswith("Nappity · "), what="the overlay page started")
    width, height = screen_size()
    _, xid = app.windows()["pet"]
    margin = 1024
    cases = (
        ("window_set_size", {"width": width, "height": height}, True),
        ("window_set_size", {"width": width + 1, "height": height}, False),
        ("window_set_size", {"width": 32767, "height": 32767}, False),
        ("window_set_size", {"width": 16385, "height": 10}, False),
        ("window_set_size", {"width": 0, "height": 10}, False),
        ("window_set_position", {"x": -margin, "y": height + margin}, True),
        ("window_set_position", {"x": -margin - 1, "y": 0}, False),
        ("window_set_position", {"x": 0, "y": height + margin + 1}, False),
        ("window_set_position", {"x": 0, "y": 40000}, False),
        ("window_set_cursor_position", {"x": 1e9, "y": 0}, False),
        ("set_tray_status", {"text": "貓" * 64, "paused": False}, True),
        ("set_tray_status", {"text": "x" * 900_000, "paused": False}, False),
    )
    try:
        for command, args, ok in cases:
            reply = app.invoke("pet", command, args)
            what = f"{command} {str(args)[:60]}"
            if ok:
                equal(reply, {"ok": None}, what)
            else:
                check(reply.get("err"), f"{what} refused: {str(reply)[:200]}")
        # The window never took a size beyond the screen.
        g = x("xwininfo", "-id", str(xid))
        w = int(g.split("Width: ")[1].split()[0])
        h = int(g.split("Height: ")[1].split()[0])
        check(w <= width and h <= height, f"overlay within the screen: {w} x {h}")
        check(app.proc.poll() is None, "still running")
    finally:
        # Back where the page keeps it.
        app.invoke("pet", "window_set_position", {"x": 0, "y": 0})
        app.invoke("pet", "window_set_size", {"width": width, "height": height})


def broken_copies(app):
    return sorted(glob.glob(app.settings_path + ".broken-*"))


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def settings_problem(kind, app):
    """Puts the unusable thing at settings.json; answers how to recognise it once moved."""
    path = app.settings_path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    stray = VALID_FILE.replace(b'"name": "\xe5\x92\xaa\xe5\x92\xaa"', b'"name": "Caf\xe9"')
    assert stray != VALID_FILE
    contents = {
        "stray byte": stray,
        "byte-order mark": b"\xef\xbb\xbf" + VALID_FILE,
        "NUL": VALID_FILE[:20] + b"\0" + VALID_FILE[20:],
        "truncated": VALID_FILE[:len(VALID_FILE) // 2],
    }
    if kind in contents:
        with open(path, "wb") as f:
            f.write(contents[kind])
        return lambda kept: open(kept, "rb").read() == contents[kind]
    if kind == "folder":
        os.makedirs(path)
        with open(os.path.join(path, "mine.txt"), "w") as f:
            f.write("the user's")
        return lambda kept: open(os.path.join(kept, "mine.txt")).read() == "the user's"
    if kind == "FIFO":
        os.mkfifo(path)
        return lambda kept: os.path.exists(kept) and os.stat(kept).st_mode & 0o170000 == 0o010000
    if kind == "/dev/zero link":
        os.symlink("/dev/zero", path)
        return lambda kept: os.readlink(kept) == "/dev/zero"
    if kind == "50 MB":
        with open(path, "wb") as f:
            f.write(VALID_FILE[:-1] + b', "pad": "' + b"x" * (50 * 1024 * 1024) + b'"}')
        want = digest(path)
        return lambda kept: digest(kept) == want
    raise ValueError(kind)


def peak_memory_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return 0


def launch_until_written(app, what):
    """Seconds from launch until start-up has written the default file in place."""
    wait_for(lambda: not has_owner(APP_ID), what="the previous instance to leave the bus")
    started = time.monotonic()
    app.proc = app.launch()
    wait_for(lambda: os.path.isfile(app.settings_path) and not os.path.islink(app.settings_path) and
             app.read_settings() == DEFAULT_FILE, timeout=30, what=f"{what}: the defaults written")
    return time.monotonic() - started


def test_unusable_settings_files_are_kept_and_the_program_starts_with_the_defaults(launch):
    # What a start costs on this machine now: a first run, which writes the same file.
    first = launch("broken-baseline")
    try:
        baseline = launch_until_written(first, "first run")
    finally:
        first.stop()
    # Three seconds, or three first runs on a machine busy enough to need it (one start can take
    # twice another under load): an endless read takes many seconds, and a pipe never ends at all.
    budget = max(3.0, 3 * baseline)
    timings = [f"first run {baseline:.2f}s"]
    for n, kind in enumerate(("stray byte", "byte-order mark", "NUL", "truncated", "folder", "FIFO",
                              "/dev/zero link", "50 MB")):
        app = launch("broken-" + kind.replace(" ", "-").replace("/", ""))
        recognise = settings_problem(kind, app)
        try:
            took = launch_until_written(app, kind)
            timings.append(f"{kind} {took:.2f}s")
            check(took < budget, f"{kind}: start-up read the settings in {took:.2f} s (budget {budget:.2f} s)")
            peak = peak_memory_mb(app.proc.pid)
            timings[-1] += f" {peak} MB"
            check(peak < 512, f"{kind}: the program's peak memory {peak} MB")
            app.attach()
            kept = broken_copies(app)
            equal(len(kept), 1, f"{kind}: one copy kept")
            check(recognise(kept[0]), f"{kind}: the original kept whole at {kept[0]}")
            equal(app.invoke("pet", "get_settings")["ok"]["species"], "cat", f"{kind}: defaults in force")
            check(not os.path.exists(app.autostart_path), f"{kind}: not a first run, autostart left alone")
            check(f"it was kept as {kept[0]}" in app.log(), f"{kind}: said on standard error: {app.log()}")
            if n == 0:
                # Told once, in the settings window that start-up opened.
                app.wait_page("settings")
                wait_for(lambda: app.eval("settings", "return !document.getElementById('notice').hidden"),
                         what="the notice in the settings window")
                equal(app.eval("settings", "return document.getElementById('notice').textContent"),
                      ui_text("notice.file_kept", path=kept[0]), "notice")
                equal(app.invoke("settings", "settings_notice"), {"ok": None}, "told once")
        finally:
            app.stop()
    print("  start-up until the defaults were written, peak memory: " + ", ".join(timings), flush=True)


def pressed(app, key):
    return app.eval("settings", f"""
      return document.querySelector("[data-key={key}] [aria-pressed=true]")?.dataset.v ?? null;""")


def mount(*args):
    subprocess.run(["mount", *args], check=True, capture_output=True)


def can_mount():
    return os.geteuid() == 0 and subprocess.run(["which", "mount"], capture_output=True).returncode == 0


def fill(folder):
    """Writes until the file system is full."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError:
            pass


@pytest.mark.parametrize("kind", ("full", "read-only"))
def test_saves_on_a_full_or_read_only_disk_show_the_error_and_change_nothing(launch, kind):
    if not can_mount():
        pytest.skip("mounting a small file system needs root")
    app = launch("save-" + kind)
    folder = os.path.dirname(app.settings_path)
    os.makedirs(folder)
    mount("-t", "tmpfs", "-o", "size=256k,mode=0700", "tmpfs", folder)
    try:
        with open(app.settings_path, "wb") as f:
            f.write(VALID_FILE)
        app.start()
        app.sni()
        app.record_events("pet")
        app.ensure_settings()
        wait_for(lambda: pressed(app, "species") == "dog", what="the stored dog shown")
        if kind == "full":
            fill(folder)
            reason = os.strerror(28)  # ENOSPC
        else:
            mount("-o", "remount,ro", folder)
            reason = os.strerror(30)  # EROFS

        click(app, "[data-key=species] [data-v=cat]")
        wait_for(lambda: app.eval("settings", "return document.querySelectorAll('.save-error').length") == 1,
                 what=f"{kind}: the error beside the control")
        equal(app.eval("settings", """
            const e = document.querySelector(".save-error");
            return [e.textContent, e.parentElement.querySelector("[data-key]").dataset.key];"""),
              [ui_text("settings.save_failed", reason=reason), "species"], f"{kind}: the shell's reason beside the species")
        # Page, memory, file and overlay all still say dog.
        equal(pressed(app, "species"), "dog", f"{kind}: the page back on the stored value")
        equal(app.eval("settings", "return document.getElementById('saved').textContent"), "",
              f"{kind}: no saved note")
        equal(app.invoke("pet", "get_settings")["ok"]["species"], "dog", f"{kind}: memory")
        equal(app.read_settings(), VALID_FILE, f"{kind}: file")
        app.settled()
        equal(app.events("pet"), [], f"{kind}: no settings-changed at the overlay")
        status = wait_for(lambda: [p.get("label") for _, p in app.menu()
                                   if str(p.get("label", "")).startswith(ui_text("tray.unsaved"))],
                          what=f"{kind}: the tray says settings cannot be saved")
        check(status[0].startswith(ui_text("tray.unsaved") + " · " + ui_text("tray.status", time="")), f"status line: {status}")
        check(not glob.glob(os.path.join(folder, ".settings.json.*.tmp")), f"{kind}: no temporary left")

        # Room again: the same click saves, and the warnings go.
        if kind == "full":
            os.remove(os.path.join(folder, "filler"))
        else:
            mount("-o", "remount,rw", folder)
        click(app, "[data-key=species] [data-v=cat]")
        wait_for(lambda: json.loads(app.read_settings())["species"] == "cat", what=f"{kind}: saved at last")
        wait_for(lambda: app.eval("settings", "return document.querySelectorAll('.save-error').length") == 0,
                 what=f"{kind}: the error gone")
        wait_for(lambda: app.menu()[0][1].get("label", "").startswith(ui_text("tray.status", time="")),
                 what=f"{kind}: the tray warning gone")
        equal(len(app.events("pet")), 1, f"{kind}: one settings-changed")
    finally:
        app.stop()
        subprocess.run(["umount", folder], capture_output=True)


def whole_log(app):
    with open(os.path.join(app.dir, "log"), "rb") as f:
        return f.read().decode(errors="replace")


def web_processes(app):
    """The web processes the program started, by pid."""
    found = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{d}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == app.proc.pid and name.startswith("WebKitWebProc"):
            found.append(int(d))
    return found


def test_a_page_whose_web_process_dies_is_loaded_again_and_the_pet_comes_back(launch):
    app = launch("page-crash", VALID_FILE).start()
    app.sni()
    for round in (1, 2):
        (first,) = wait_for(lambda: web_processes(app) or None, what="the overlay's web process")
        os.kill(first, signal.SIGKILL)
        wait_for(lambda: whole_log(app).count("the web process of the pet page crashed; loading the page again")
                 == round, timeout=10, what=f"crash {round}: the shell to say it reloads the page")
        wait_for(lambda: (lambda p: p and p != [first])(web_processes(app)), timeout=20,
                 what=f"crash {round}: a new web process")
        wait_for(app._pet_ready, timeout=20, what=f"crash {round}: the overlay page loaded again")
        state = app.eval("pet", """const b = nappity.brain;
          return { mode: b.mode, title: document.title };""")
        equal(state["mode"], "free", f"crash {round}: the pet lives again")
        wait_for(lambda: app.eval("pet", "return document.title.startsWith('Nappity · ')"), timeout=10,
                 what=f"crash {round}: the countdown runs again")
        check(app.proc.poll() is None, f"crash {round}: the program lives")


@pytest.mark.parametrize("name, stored", [
    ("\u202eMimi", "Mimi"),                      # a right-to-left override would turn the card's heading around
    ("\u200b\ufeff\u00ad\u180e", "奶茶"),         # nothing visible: the dog's own name
    ("Mi\u0007mi\u0000", "Mimi"),                 # control characters
    ("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", "e\u0301" * 8),  # eight letters, none split
], ids=["bidi", "invisible", "controls", "combining"])
def test_names_that_would_turn_or_blank_the_card_are_cleaned_by_the_shell(app, name, stored):
    record = app.invoke("pet", "get_settings")["ok"]
    got = app.invoke("pet", "save_settings", {"settings": {**record, "name": name}})
    equal(got["ok"]["name"], stored, "the name the shell keeps")
    equal(json.loads(app.read_settings())["name"], stored, "the name in settings.json")


def test_a_link_planted_at_the_autostart_entrys_temporary_is_not_written_through(launch):
    app = launch("autostart-planted-link")
    folder = os.path.dirname(app.autostart_path)
    os.makedirs(folder)
    victim = os.path.join(app.dir, "victim")
    with open(victim, "w") as f:
        f.write("keep me\n")
    os.symlink(victim, app.autostart_path + ".tmp")
    # A first run turns launch at sign-in on.
    app.start()
    wait_for(lambda: os.path.isfile(app.autostart_path), what="the autostart entry written")
    with open(victim) as f:
        equal(f.read(), "keep me\n", "the file the planted link pointed at")
    check(not os.path.islink(app.autostart_path), "the entry is a file of its own")
    check(not os.path.lexists(app.autostart_path + ".tmp"), "no temporary left")


def test_a_settings_file_that_is_a_link_is_saved_where_the_link_points(launch):
    app = launch("settings-linked")
    dotfiles = os.path.join(app.dir, "dotfiles")
    os.makedirs(dotfiles)
    target = os.path.join(dotfiles, "settings.json")
    with open(target, "wb") as f:
        f.write(VALID_FILE)
    os.makedirs(os.path.dirname(app.settings_path))
    os.symlink(target, app.settings_path)
    app.start()
    record = app.invoke("pet", "get_settings")["ok"]
    equal(record["species"], "dog", "read through the link")
    equal(app.invoke("pet", "save_settings", {"settings": {**record, "species": "cat"}})["ok"]["species"], "cat",
          "saved")
    check(os.path.islink(app.settings_path), "the settings file is still the user's link")
    with open(target) as f:
        equal(json.load(f)["species"], "cat", "the linked file holds the change")
