// The overlay page: wires the document and the shell to the overlay controller.
import "./index.css";
import { drawKibble, drawPet, loopPeriod } from "../pet/renderer";
import { DisplayListRecorder } from "../pet/recorder";
import { DismissControls } from "../break/dismiss";
import {
  countRest,
  inShell,
  loadSettings,
  onSettingsChanged,
  onTrayAction,
  readSystemStatus,
  setTrayStatus,
} from "../shell/bridge";
import {
  cursorPosition,
  cursorWatch,
  monitorFromPoint,
  petFrame,
  primaryMonitor,
  setCursorPosition,
  setIgnoreCursorEvents,
  setPosition,
  setSize,
  show,
} from "../shell/core";
import { listen } from "../shell/event";
import { playCall } from "../voice";
import { OverlayController, type CardView, type OverlayShell, type PageView } from "../overlay/controller";
import { unionBox } from "../overlay/geometry";
import { readQuery } from "../session/query";
import { fillCard } from "../session/card";
import { PetSurface } from "../overlay/surface";
import { fillPage, useBrowserLanguage } from "../i18n/i18n";
import { BreakJournal } from "../history/store";

// Texts first, so nothing below reads or shows a text of the wrong language.
useBrowserLanguage();
fillPage();

function byId<T extends HTMLElement>(id: string): T {
  const el = document.getElementById(id);
  if (!el) throw new Error(`the overlay page has no #${id}`);
  return el as T;
}

const canvas = byId<HTMLCanvasElement>("pets");
const ctx = canvas.getContext("2d")!;
const card = byId("card");
const cardName = byId("cardName");
const bag = byId("bag");
const hold = byId("hold");
const holdFill = byId("holdFill");
const awayNote = byId("awayNote");
const later = byId("later");

if (!inShell) document.body.classList.add("preview");

const surface = new PetSurface({
  ctx,
  resize(w, h, r) {
    canvas.width = w;
    canvas.height = h;
    canvas.style.width = `${w / r}px`;
    canvas.style.height = `${h / r}px`;
  },
  moveTo(x, y) {
    canvas.style.transform = `translate(${x}px, ${y}px)`;
  },
});

// Text for the shell's layer is measured as the canvas would measure it.
let measuring: CanvasRenderingContext2D | null = null;
const measure = (font: string, text: string) => {
  measuring ??= document.createElement("canvas").getContext("2d")!;
  measuring.font = font;
  return measuring.measureText(text);
};

const view: PageView = {
  width: () => window.innerWidth,
  height: () => window.innerHeight,
  pixelRatio: () => window.devicePixelRatio,
  sizeSurface: (_w, _h, r) => surface.setRatio(r),
  get hiding() {
    return canvas.classList.contains("hiding");
  },
  setHiding: (on) => void canvas.classList.toggle("hiding", on),
  setTitle(text) {
    document.title = text;
  },
  draw: (pet, profile, now) => void surface.draw(pet.x, pet.y, (c) => drawPet(c, pet, profile, now)),
  loopMs: loopPeriod,
  record(pet, profile, now, alpha, kibbles) {
    const rec = new DisplayListRecorder(measure, alpha);
    let box = drawPet(rec, pet, profile, now);
    for (const k of kibbles) {
      box = unionBox(box, drawKibble(rec, k.x, k.y, k.alpha));
    }
    return { box, ops: rec.ops };
  },
};

const cardView: CardView = {
  get hidden() {
    return card.hidden;
  },
  fill: (c) => fillCard({ bag, hold, later, awayNote, name: cardName }, c),
  setName(name) {
    cardName.textContent = name;
  },
  open() {
    card.hidden = false;
  },
  close() {
    card.hidden = true;
  },
  rect() {
    const r = card.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  },
  moveTo(left, top) {
    card.style.left = `${left}px`;
    card.style.top = `${top}px`;
  },
};

const shell: OverlayShell = {
  inShell,
  loadSettings,
  readSystemStatus,
  setTrayStatus,
  countRest: () => void countRest(),
  playCall,
  onSettingsChanged,
  onTrayAction,
  cursorPosition,
  monitorFromPoint,
  primaryMonitor,
  setPosition,
  setSize,
  show,
  setIgnoreCursorEvents,
  setCursorPosition,
  petFrame,
  onPetLayerLost: (cb) => listen("pet-layer-lost", cb),
  cursorWatch,
  onCursorMoved: (cb) => listen("cursor-moved", cb),
  onSystemSlept: (cb) => listen("system-slept", cb),
};

const overlay = new OverlayController({
  shell,
  view,
  card: cardView,
  query: readQuery(location.search),
  scheduler: {
    now: () => performance.now(),
    setTimeout: (fn, ms) => void setTimeout(fn, ms),
    setInterval: (fn, ms) => void setInterval(fn, ms),
    requestFrame: (fn) => void requestAnimationFrame(fn),
  },
  makeControls: (brain, kibble) => new DismissControls(brain, { card, bag, hold, fill: holdFill }, { kibble }),
});

overlay.session.journal = new BreakJournal();

window.addEventListener("resize", () => overlay.resizeCanvas());

// The surface covers only the pet, so presses are taken anywhere but on the
// card; the pet's hit box decides.
window.addEventListener("pointerdown", (e) => {
  if (e.target instanceof Node && card.contains(e.target)) return;
  if (overlay.pointerDown(e.clientX, e.clientY, e.pointerId)) canvas.setPointerCapture(e.pointerId);
});
window.addEventListener("pointermove", (e) => overlay.pointerMove(e.clientX, e.clientY, e.pointerId));
canvas.addEventListener("pointerup", (e) => overlay.pointerUp(e.pointerId));
canvas.addEventListener("pointercancel", (e) => overlay.pointerUp(e.pointerId));

window.addEventListener("keydown", (e) => {
  if (overlay.keyDown(e.code, e.repeat)) e.preventDefault();
});
window.addEventListener("keyup", (e) => overlay.keyUp(e.code));

later.addEventListener("click", () => overlay.snoozeFromCard());

(globalThis as Record<string, unknown>).nappity = {
  brain: overlay.brain,
  timer: overlay.timer,
  remindNow: overlay.remindNow,
  /** Where the cursor feed last put the pointer, in page coordinates. */
  cursor: () => overlay.cursor.last,
};

void overlay.start();
