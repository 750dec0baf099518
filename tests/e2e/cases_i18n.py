"""The program follows the desktop's language: the tray, the settings window
and the reminder card in English under an English locale and in the original
Traditional Chinese under a Chinese one; the English texts fit the settings
window at its smallest size and the card."""

import json
import os
import re
import shutil
import subprocess

from harness import DEFAULT_FILE, check, equal, page_text, ui_text, wait_for, x

# Every way of sending the pet home, so the card shows all its parts.
ANY_FILE = DEFAULT_FILE.replace(b'"dismiss": "feed"', b'"dismiss": "any"')

def in_language(lang, name):
    """What the tray, the settings window and the card say in this catalog language, read from
    the catalogs: a change of wording moves the case with it, a lost translation still fails it."""
    text = lambda key, **args: ui_text(key, lang, **args)  # noqa: E731
    return {
        "name": name,
        "tray": [text("action.remind_now"), text("tray.pause"), text("tray.settings"), text("action.quit")],
        "status": text("tray.status", time=""),
        "paused": text("status.paused"),
        "break": text("status.break"),
        "title": text("window.settings"),
        "page": {
            "h2": [text(k) for k in ("history.title", "settings.pet", "settings.reminders", "settings.dismiss", "settings.float",
                                     "settings.sound_title")],
            "#now": text("action.remind_now"),
            "#quit": text("action.quit"),
            "#awayBtn": text("settings.dismiss_away"),
            "[data-key=breakMin] [data-v='10']": text("settings.break_minutes", n=10),
            "label[for=interval]": text("settings.interval", minutes=30),
            ".sub": text("settings.rests", count=0),
            "#dismissHint": text("settings.hint_any"),
        },
        "card": {
            "#card h2": text("card.waiting", name=name),
            "#card p": page_text("card.text", lang),
            "#hold .label": text("card.hold"),
            "#awayNote": text("card.away", min=3),
            "#later": text("card.later"),
        },
    }


LANGUAGES = {
    "en": {
        # LANGUAGE is not set: LANG decides.
        "env": {"LANG": "en_US.UTF-8"},
        "lang": "en",
        "navigator": ["en-US"],
        **in_language("en", "Mimi"),
    },
    "zh": {
        # LANGUAGE comes first: a Chinese entry wins over an English LANG.
        "env": {"LANG": "en_US.UTF-8", "LANGUAGE": "zh_TW:en"},
        "lang": "zh-Hant",
        "navigator": ["zh-TW"],
        **in_language("zh-Hant", json.loads(DEFAULT_FILE)["name"]),
    },
}

CJK = re.compile(r"[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]")

# Visible elements whose text is cut: wider content than box, or a box that
# reaches outside the window.
CLIPPED = """
  const bad = [];
  for (const el of document.querySelectorAll(SCOPE)) {
    const r = el.getBoundingClientRect();
    if (!r.width || getComputedStyle(el).visibility === "hidden") continue;
    // Text for screen readers only is clipped on purpose.
    if (el.closest(".visually-hidden")) continue;
    const what = (el.id ? "#" + el.id : el.tagName) + " " + JSON.stringify(el.textContent.trim().slice(0, 40));
    if (el.clientWidth && el.scrollWidth > el.clientWidth + 1) bad.push(what + " overflows its box");
    if (r.left < -0.5 || r.right > innerWidth + 0.5) bad.push(what + " reaches outside the window");
  }
  if (document.scrollingElement.scrollWidth > innerWidth) bad.push("the page scrolls sideways");
  return bad;"""


def clipped(app, label, scope):
    return app.eval(label, CLIPPED.replace("SCOPE", repr(scope)))


def texts(app, label, selectors):
    got = {}
    for sel in selectors:
        if sel == "h2":
            got[sel] = app.eval(label, "return [...document.querySelectorAll('h2')].map((e) => e.textContent)")
        else:
            got[sel] = app.eval(label, f"return document.querySelector({sel!r})?.textContent ?? null")
    return got


def keep_shot(app, name, crop):
    """A PNG of a part of the screen beside the case's log, copied to NAPPITY_E2E_SHOTS if set. Answers
    whether it shows a finished drawing: a frame may reach the screen a while after the page drew it,
    so the picture counts once it is the same as the one taken before."""
    png = os.path.join(app.dir, f"{name}.png")
    left, top, right, bottom = crop
    x("import", "-window", "root", "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage", png)
    pixels = subprocess.run(["convert", png, "rgb:-"], check=True, capture_output=True).stdout
    before = keep_shot.last.get(name)
    keep_shot.last[name] = pixels
    if pixels != before or int(x("identify", "-format", "%k", png)) <= 40:
        return False
    keep = os.environ.get("NAPPITY_E2E_SHOTS")
    if keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(png, os.path.join(keep, f"{name}.png"))
    return True


keep_shot.last = {}


def window_box(xid):
    out = x("xwininfo", "-id", str(xid))
    left, top, w, h = (int(re.search(rf"{k}:\s+(-?\d+)", out).group(1))
                       for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    return left, top, left + w, top + h


def speaks(launch, code):
    want = LANGUAGES[code]
    default_name = json.loads(DEFAULT_FILE)["name"]
    settings = ANY_FILE.replace(f'"{default_name}"'.encode(), f'"{want["name"]}"'.encode())
    # The session's compositing manager lets the settings window show through the overlay.
    app = launch(f"language-{code}", settings, env=want["env"])
    try:
        app.start()
        # The tray, read as a panel reads it.
        labels = [p.get("label") for _, p in app.menu() if p.get("type") != "separator"]
        equal(labels[1:], want["tray"], "tray menu")
        check(labels[0].startswith(want["status"]), f"status line {labels[0]!r}")
        wait_for(lambda: re.fullmatch(re.escape(want["status"]) + r"\d\d:\d\d", app.menu()[0][1].get("label", "")),
                 what="the page's countdown in the status line")
        # The page and the tray agree: the pause text the page sends is the tray's language too.
        app.click_menu(want["tray"][1])
        wait_for(lambda: app.menu()[0][1].get("label") == want["status"] + want["paused"], what="the paused status line")
        app.click_menu(want["tray"][1])

        # The settings window and its page.
        app.ensure_settings()
        _, xid = app.windows()["settings"]
        name = x("xprop", "-id", str(xid), "_NET_WM_NAME")
        equal(name.split(" = ", 1)[1].strip(), f'"{want["title"]}"', "settings window title")
        wait_for(lambda: app.eval("settings", "return !!document.querySelector('[data-key] [aria-pressed=true]')"),
                 what="the settings form rendered")
        equal(app.eval("settings", "return [document.documentElement.lang, navigator.languages]"),
              [want["lang"], want["navigator"]], "page language")
        equal(texts(app, "settings", want["page"]), want["page"], "settings page texts")
        if code == "en":
            body = app.eval("settings", "return document.body.innerText")
            equal(CJK.findall(body), [], "Chinese left on the English settings page")

        # At its smallest size nothing is cut.
        x("xdotool", "windowsize", "--sync", str(xid), "300", "300")
        wait_for(lambda: "400x520" in x("xdotool", "getwindowgeometry", str(xid)), timeout=5,
                 what="the smallest settings window")
        wait_for(lambda: app.eval("settings", "return innerWidth") == 400, timeout=5, what="the page at 400 wide")
        equal(clipped(app, "settings", "main *"), [], "clipped settings texts at 400 x 520")
        for part, top in (("top", "0"), ("middle", "500"), ("end", "1e6")):
            app.eval("settings", f"document.scrollingElement.scrollTop = {top}; return true")
            wait_for(lambda: keep_shot(app, f"settings-{code}-400x520-{part}", window_box(xid)), timeout=15,
                     what="the settings window on screen")

        # A reminder: the card in this language, nothing cut.
        x("xdotool", "mousemove", "--sync", "420", "330")
        wait_for(lambda: app.eval("pet", "return nappity.brain.pointer") == {"x": 420, "y": 330}, timeout=5,
                 what="the cursor loop to see the cursor")
        app.click_menu(want["tray"][0])
        wait_for(lambda: app.eval("pet", "return !document.getElementById('card').hidden"), timeout=25,
                 what="the reminder card")
        equal(texts(app, "pet", want["card"]), want["card"], "card texts")
        equal(clipped(app, "pet", "#card, #card *"), [], "clipped card texts")
        wait_for(lambda: app.menu()[0][1].get("label") == want["status"] + want["break"], timeout=10,
                 what="the break status line")
        box = app.eval("pet", """const r = document.getElementById("card").getBoundingClientRect();
            return [r.left, r.top, r.right, r.bottom].map(Math.round);""")
        # The overlay window covers the work area from the screen's top left.
        wait_for(lambda: keep_shot(app, f"card-{code}", (max(0, box[0] - 12), max(0, box[1] - 12), box[2] + 12, box[3] + 12)),
                 timeout=15, what="the card on screen")
    finally:
        app.stop()


def test_an_english_locale_gets_english_tray_settings_and_card(launch):
    speaks(launch, "en")


def test_a_chinese_locale_gets_the_original_texts(launch):
    speaks(launch, "zh")
