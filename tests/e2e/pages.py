"""The program's pages as a user sees and drives them: the pet and its card on
the overlay, the tray's texts, and the settings form clicked with the real
pointer."""

import json
import time

from desktop import cursor, geometry, mouse, pointer_over
from harness import check, wait_for, x

def shown(app):
    """A started program once its tray is registered and its overlay page has shown its window."""
    app.sni()
    wait_for(lambda: app.windows()["pet"][0], what="the overlay page to show its window")
    return app


PET_VIEW = """const b = nappity.brain, p = b.pet;
  return { x: p.x, y: p.y, scale: p.scale, state: p.state, mode: b.mode, anchor: b.anchor,
           card: !document.getElementById("card").hidden, title: document.title };"""


def pet(app):
    return app.eval("pet", PET_VIEW)


def grabbing(app, near=None):
    """The pet's view while it hangs on the cursor with the card shown (within 40 px of `near`), else None."""
    v = pet(app)
    if not (v["card"] and v["state"] == "grab"):
        return None
    if near and v["anchor"] and (abs(v["anchor"]["x"] - near[0]) > 40 or abs(v["anchor"]["y"] - near[1]) > 40):
        return None
    return v


def cursor_seen(app, px, py, what="the cursor loop to see the cursor"):
    """Moves the cursor and waits until the overlay page knows where it is."""
    x("xdotool", "mousemove", "--sync", str(px), str(py))
    wait_for(lambda: app.eval("pet", "return nappity.brain.pointer") == {"x": px, "y": py}, timeout=5, what=what)


def let_through(app, xid, what, timeout=10):
    """Waits until the pointer, moved away from the pet, is over what lies below the overlay; a failure
    says where the page saw the pointer and the pet."""
    def seen():
        try:
            page = app.eval("pet", "const b = nappity.brain; return [b.pointer, b.pet.x, b.pet.y, b.pet.state]")
        except Exception as e:  # the page itself may be what hangs
            page = e
        return f"{what} (the page saw the pointer and the pet as {page}; the pointer is at {cursor()})"
    wait_for(lambda: not pointer_over(xid), timeout=timeout, what=seen)


def status_line(app):
    return app.menu()[0][1].get("label", "")


def tooltip(app):
    return app.sni_prop("ToolTip")[2]


def centre(app, element_id):
    return app.eval("pet", f"""const r = document.getElementById({json.dumps(element_id)}).getBoundingClientRect();
      return {{ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), w: r.width }};""")


def origin(xid):
    """Where the overlay's page starts on the desktop."""
    (left, top, _, _), _ = geometry(xid)
    return left, top


def press_over(app, xid, element_id, seconds):
    """The left button held on a card element for so many seconds."""
    c = centre(app, element_id)
    check(c["w"] > 0, f"{element_id} is on the card")
    ox, oy = origin(xid)
    mouse(ox + c["x"], oy + c["y"])
    wait_for(lambda: pointer_over(xid), timeout=10, what=f"the overlay to take the pointer over {element_id}")
    x("xdotool", "mousedown", "1")
    time.sleep(seconds)
    x("xdotool", "mouseup", "1")


def feed(app, xid):
    """A kibble dragged from the bag to the pet's mouth with the real mouse."""
    ox, oy = origin(xid)
    bag = centre(app, "bag")
    bag = {"x": ox + bag["x"], "y": oy + bag["y"]}
    mouse(bag["x"], bag["y"])
    wait_for(lambda: pointer_over(xid), timeout=10, what="the overlay to take the pointer over the bag")
    x("xdotool", "mousedown", "1")
    p = pet(app)
    mouth = (ox + p["x"], oy + p["y"] - 20 * p["scale"])
    for i in range(1, 9):
        mouse(bag["x"] + (mouth[0] - bag["x"]) * i / 8, bag["y"] + (mouth[1] - bag["y"]) * i / 8)
        time.sleep(0.03)
    x("xdotool", "mouseup", "1")


# --- the settings window ---------------------------------------------------

FORM_VIEW = """
  const pressed = {};
  for (const seg of document.querySelectorAll("[data-key]:not(input)"))
    pressed[seg.dataset.key] = seg.querySelector("[aria-pressed=true]")?.dataset.v ?? null;
  const shown = (sel) => { const e = document.querySelector(sel); return !!e && e.getClientRects().length > 0; };
  return {
    pressed,
    name: document.getElementById("name").value,
    slider: document.getElementById("interval").value,
    ivTxt: document.getElementById("ivTxt").textContent,
    autoQuiet: document.querySelector("[data-key=autoQuiet]").checked,
    strict: document.querySelector("[data-key=strict]").checked,
    autostart: document.getElementById("autostart").checked,
    autostartDisabled: document.getElementById("autostart").disabled,
    hint: document.getElementById("dismissHint").textContent,
    rests: document.getElementById("rests").textContent,
    saved: document.getElementById("saved").textContent,
    back: shown("#back"), quit: shown("#quit"), timing: shown("[data-key=timing]"), float: shown("#floatSection"),
  };"""


def form(app):
    return app.eval("settings", FORM_VIEW)


def rendered(app):
    wait_for(lambda: app.eval("settings", "return !!document.querySelector('[data-key] [aria-pressed=true]')"),
             what="the settings form rendered")


def click(app, selector):
    """A real pointer click in the middle of a page element of the settings window."""
    _, xid = app.windows()["settings"]
    px, py = app.eval("settings", f"""
      const e = document.querySelector({json.dumps(selector)});
      e.scrollIntoView({{ block: "center" }});
      const r = e.getBoundingClientRect();
      return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];""")
    x("xdotool", "windowactivate", "--sync", str(xid))
    # The overlay lies above every window, from the desktop's corner: a pet
    # that has wandered under the spot would take the click. It sleeps
    # elsewhere for the click.
    geo = x("xdotool", "getwindowgeometry", "--shell", str(xid))
    wx, wy = (int(v.split("=")[1]) for v in geo.split() if v.startswith(("X=", "Y=")))
    app.eval("pet", f"""const b = nappity.brain, sx = {wx + px}, sy = {wy + py};
      if (b.mode === "free" && Math.abs(b.pet.x - sx) < 160) b.settle(sx < b.W / 2 ? b.W - 80 : 80, 60);
      return true""")
    # As a hand does: the pointer arrives, then presses. The press waits until the pointer is over this
    # window (not a pet shape that has not moved yet) and the page has seen it at the spot: a press with
    # no motion before it can reach the view before it knows the pointer is in.
    app.eval("settings", """if (!window.__pointerSeen) addEventListener("mousemove",
      (e) => { window.__pointerSeen = [e.clientX, e.clientY]; }, true);
      window.__pointerSeen = [null, null]; return true""")
    # Through a spot beside it: a move to where the pointer already is would send the page nothing.
    for dx in (1, 0):
        x("xdotool", "mousemove", "--sync", "--window", str(xid), str(px + dx), str(py))

    def arrived():
        seen = app.eval("settings", "return window.__pointerSeen")
        return (pointer_over(xid) and seen == [px, py]) or f"the page saw {seen}, over the window: {pointer_over(xid)}"
    wait_for(lambda: arrived() is True, timeout=10,
             what=lambda: f"the pointer over {selector} at {px},{py} in the settings window: {arrived()}")
    x("xdotool", "click", "1")
