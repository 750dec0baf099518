// The floating page: the pet over other apps in a small host window that
// follows it, opening into the reminder sheet across the bottom of the screen.
// The brain works in whole-screen coordinates; the window shows the part of
// the screen around the pet.
import "./float.css";
import { drawPet } from "../pet/renderer";
import { DismissControls } from "../break/dismiss";
import { countRest, loadSettings, onSettingsChanged, type Settings } from "../shell/bridge";
import { persistDue } from "../mobile/due";
import { nativeHost } from "../android/host";
import { vibrate } from "../android/phone";
import { appInFront, moveWindow, openApp, placesWindow } from "../android/float";
import { readScreen } from "../float/screen";
import { SHEET_HEIGHT, WindowPlacer, windowRect } from "../float/window";
import { FLOAT_BUZZ, GrabVibration } from "../session/buzz";
import { PetSession } from "../session/session";
import { fillCard } from "../session/card";
import { floatTick } from "../float/tick";
import { BreakJournal } from "../history/store";
import { tapAction } from "../float/tap";
import { fillPage, useBrowserLanguage } from "../i18n/i18n";

// Texts first, so nothing below reads or shows a text of the wrong language.
useBrowserLanguage();
fillPage();

const FLOOR_LIFT = 4;
const SPOT_X = 0.62;
const SPOT_LIFT = 150;
const START_X = 0.8;
const FIRST_NAP = 20;
const FRAME_GAP_MS = 32;
const RESTING_GAP_MS = 120;
const SETTINGS_RELOAD_MS = 10_000;
const FLOAT_SCALE = 1;

const el = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const canvas = el<HTMLCanvasElement>("pets");
const ctx = canvas.getContext("2d")!;
const card = el("card");
const bag = el("bag");
const hold = el("hold");
const later = el("later");

const host = nativeHost() ?? null;
const screen = readScreen(host, { w: window.innerWidth, h: window.innerHeight });
// Inside the host the viewport is the window rectangle; elsewhere it is the whole screen.
const hosted = placesWindow(host);
const spot = { x: SPOT_X * screen.w, y: screen.h - screen.bottom - SPOT_LIFT };

let sheetOpen = false;
const placer = new WindowPlacer();
const grabBuzz = new GrabVibration(FLOAT_BUZZ);

// Only the clock counts here; the page cannot see the user leave and makes no sound.
const session = new PetSession(
  {
    countRest: () => void countRest(),
    onGrab: (grabbing) => {
      // The sheet opens only on a tap on the pet.
      if (!grabbing) closeSheet();
    },
    onHome: () => persistDue(timer, 1),
  },
  { wallClock: true, scale: FLOAT_SCALE, seesAway: false, start: performance.now(), paceFirstFrame: true },
);
const { brain, timer } = session;
// The phone page counts the shared countdown's work; breaks taken here are this page's own.
session.journal = new BreakJournal(false);

/** Where the page's viewport lies on the screen. */
function viewportOrigin(): { x: number; y: number } {
  return hosted ? { x: placer.rect.x, y: placer.rect.y } : { x: 0, y: 0 };
}

const controls = new DismissControls(brain, { card, bag, hold, fill: el("holdFill") }, { origin: viewportOrigin });

// ---------- settings ----------

function apply(s: Settings): void {
  session.apply(s);
  el("cardName").textContent = s.name;
}

function reloadSettings(): void {
  loadSettings().then(apply, () => {
    // storage refused: keep what is in force
  });
}

// ---------- window ----------

function placeWindow(): void {
  const r = windowRect(brain.pet, screen, sheetOpen);
  const p = placer.place(r);
  if (!p.moved) return;
  moveWindow(host, r);
  const o = viewportOrigin();
  canvas.style.left = `${r.x - o.x}px`;
  canvas.style.top = `${r.y - o.y}px`;
  if (!p.resized) return;
  const ratio = window.devicePixelRatio || 1;
  canvas.style.width = `${r.w}px`;
  canvas.style.height = `${r.h}px`;
  canvas.width = Math.round(r.w * ratio);
  canvas.height = Math.round(r.h * ratio);
}

// ---------- the sheet ----------

function openSheet(): void {
  sheetOpen = true;
  // The name is on the sheet already, and it has no note for the "away" way home.
  fillCard({ bag, hold, later }, session.card());
  card.hidden = false;
  placeWindow();
  // The pet holds on above the sheet, in the middle.
  const ceiling = screen.h - SHEET_HEIGHT + SPOT_LIFT;
  brain.setCeiling(ceiling);
  brain.aimAt(screen.w / 2, ceiling);
}

function closeSheet(): void {
  sheetOpen = false;
  card.hidden = true;
  controls.stopHold();
  brain.setCeiling(null);
}

later.addEventListener("click", () => {
  session.snooze();
  persistDue(timer, 1);
});

el("open").addEventListener("click", () => openApp(host));

// There is no picking up in the floating window: a press is a tap.
canvas.addEventListener("pointerdown", (e) => {
  const o = viewportOrigin();
  const x = e.clientX + o.x;
  const y = e.clientY + o.y;
  if (!brain.hit(x, y)) return;
  const action = tapAction(brain, sheetOpen);
  if (action === "open-sheet") openSheet();
  else if (action === "pat") {
    session.pat();
    vibrate(10, host);
  }
});

// ---------- status ----------

function statusTick(): void {
  floatTick(session, {
    appInFront: appInFront(host),
    sheetOpen,
    spot,
    vibrate: (ms) => vibrate(ms, host),
  });
}

// ---------- frames ----------

function frame(t: number): void {
  requestAnimationFrame(frame);
  if (session.frame(t, brain.resting ? RESTING_GAP_MS : FRAME_GAP_MS) === null) return;
  const buzz = grabBuzz.step(session.lastStep, brain.holding, brain.pet.level, sheetOpen);
  if (buzz) vibrate(buzz.ms, host);
  placeWindow();
  const r = placer.rect;
  const ratio = window.devicePixelRatio || 1;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.setTransform(ratio, 0, 0, ratio, -r.x * ratio, -r.y * ratio);
  drawPet(ctx, brain.pet, brain.S, t);
}

// ---------- start ----------

async function start(): Promise<void> {
  brain.resize(screen.w, screen.h, [{ x1: 0, x2: screen.w, y: screen.h - screen.bottom - FLOOR_LIFT }]);
  brain.settle(START_X * screen.w, FIRST_NAP);
  await session.follow({ loadSettings, onSettingsChanged }, apply);
  // The phone page saves in the same storage; its changes arrive here as storage events.
  window.addEventListener("storage", reloadSettings);
  setInterval(reloadSettings, SETTINGS_RELOAD_MS);
  statusTick();
  setInterval(statusTick, 1000);
  placeWindow();
  requestAnimationFrame(frame);
}

(globalThis as Record<string, unknown>).nappity = { brain, timer };

void start();
