// The phone page: wires the room's elements, touches and the phone's tilt to
// the pet, the countdown kept in the due record, and the Android host.
import "./mobile.css";
import { drawPet } from "../pet/renderer";
import { DismissControls } from "../break/dismiss";
import { countRest, loadSettings, onSettingsChanged, type Settings } from "../shell/bridge";
import { playCall } from "../voice";
import { dueTime, persistDue } from "../mobile/due";
import { FaceWatch, idleSeconds, nightView } from "../mobile/posture";
import { GrabVibration, PHONE_BUZZ } from "../session/buzz";
import { readQuery } from "../session/query";
import { PetSession } from "../session/session";
import { fillCard } from "../session/card";
import { PetPress } from "../session/press";
import { phoneStatus, phoneTick } from "../mobile/tick";
import { backgroundReminder } from "../mobile/background";
import type { Box } from "../domain";
import { cancelReminder, isFloating, phoneHost, scheduleReminder, vibrate } from "../android/phone";
import { fillPage, t, useBrowserLanguage } from "../i18n/i18n";
import { BreakJournal, HISTORY_KEY } from "../history/store";
import { HistoryChart } from "../history/chart";

// Texts first, so nothing below reads or shows a text of the wrong language.
useBrowserLanguage();
fillPage();

const FLOOR_MARGIN = 56;
const DRAG_THRESHOLD = 8;
const RESTING_GAP_MS = 100;
const BANNER_MS = 2600;
const REMIND_DELAY_MS = 800;
const SHEET_CLEARANCE = 16;
const PHONE_SCALE = 1.15;

const el = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const canvas = el<HTMLCanvasElement>("pets");
const ctx = canvas.getContext("2d")!;
const card = el("card");
const bag = el("bag");
const hold = el("hold");
const awayNote = el("awayNote");
const later = el("later");
const banner = el("banner");
const hint = el("hint");
const night = el("night");
const pill = el("status");
const rug = document.querySelector<HTMLElement>("#room .rug")!;

const host = phoneHost();
const query = readQuery(location.search);
let lastActivity = Date.now();
const face = new FaceWatch();
const grabBuzz = new GrabVibration(PHONE_BUZZ);

// The phone cannot see work, only the clock.
const session = new PetSession(
  {
    countRest: () => void countRest(),
    playCall,
    onGrab: (grabbing) => (grabbing ? openSheet() : closeSheet()),
    onHome: () => persistDue(timer, session.speed),
  },
  { wallClock: true, scale: PHONE_SCALE, awayText: "phone.away", speed: query.speed, start: performance.now(), paceFirstFrame: true },
);
const { brain, timer } = session;
session.journal = new BreakJournal();
const controls = new DismissControls(brain, { card, bag, hold, fill: el("holdFill") });
// A finger that moves on is a drag even when the pet cannot be picked up: lifting it is no pat.
const petPress = new PetPress(brain, { dragStart: DRAG_THRESHOLD, refusedPickUp: "drag", secondPress: "fresh" }, () => {
  session.pat();
  vibrate(10, host);
});

// ---------- settings ----------

// In a sentence the name is set apart as <bdi> sets it apart in the page: right-to-left letters
// in it cannot reorder the words around it.
const isolated = (name: string) => `\u2068${name}\u2069`;

function apply(s: Settings): void {
  session.apply(s);
  el("petName").textContent = s.name;
  el("cardName").textContent = s.name;
  if (!card.hidden) fillSheet();
  render();
}

// ---------- room and canvas ----------

function fit(): void {
  const w = window.innerWidth;
  const h = window.innerHeight;
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(w * ratio);
  canvas.height = Math.round(h * ratio);
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  lastBox = null; // resizing emptied the surface
  const safeBottom = parseFloat(getComputedStyle(rug).paddingBottom) || 0;
  brain.resize(w, h, [{ x1: 0, x2: w, y: h - safeBottom - FLOOR_MARGIN }]);
  updateCeiling();
}

function updateCeiling(): void {
  // The layout top, not the sliding one: the pet must clear where the sheet ends up.
  brain.setCeiling(card.hidden ? null : card.offsetTop - SHEET_CLEARANCE);
}

// ---------- the reminder ----------

function fillSheet(): void {
  fillCard({ bag, hold, later, awayNote, name: el("cardName") }, session.card());
}

function openSheet(): void {
  fillSheet();
  card.hidden = false;
  updateCeiling();
}

function closeSheet(): void {
  card.hidden = true;
  controls.stopHold();
  updateCeiling();
}

let bannerTimer = 0;

function remind(): void {
  if (brain.reminding) return;
  el("bannerTxt").textContent = t("phone.banner", { name: isolated(session.settings.name) });
  banner.hidden = false;
  clearTimeout(bannerTimer);
  bannerTimer = window.setTimeout(() => (banner.hidden = true), BANNER_MS);
  vibrate(40, host);
  // The reminder's sheet must not sit under the history.
  showHistory(false);
  brain.remind();
  render();
}

later.addEventListener("click", () => {
  session.snooze();
  persistDue(timer, session.speed);
  render();
});

// ---------- break history ----------

const histPanel = el("histPanel");
const histOpen = el("histOpen");
const breakChart = new HistoryChart(el("history"));

function showHistory(open: boolean): void {
  histPanel.hidden = !open;
  histOpen.setAttribute("aria-expanded", String(open));
  if (open) breakChart.render();
}

histOpen.addEventListener("click", () => showHistory(histPanel.hidden));
el("histClose").addEventListener("click", () => showHistory(false));
// The floating page writes breaks too; an open panel follows them.
window.addEventListener("storage", (e) => {
  if (!histPanel.hidden && (e.key === HISTORY_KEY || e.key === null)) breakChart.render();
});
window.addEventListener("resize", () => {
  if (!histPanel.hidden) breakChart.render();
});

// ---------- status ----------

function render(): void {
  const name = isolated(session.settings.name);
  const n = nightView(face.down, brain, name);
  night.hidden = !n.shown;
  el("nightTxt").textContent = n.text;
  const v = phoneStatus(brain, timer, name);
  el("count").textContent = v.pill;
  pill.classList.toggle("alert", v.alert);
  document.title = v.title;
}

function statusTick(): void {
  const now = Date.now();
  const answer = phoneTick(session, { idleSecs: idleSeconds(face.down, now, lastActivity), now });
  if (answer === "remind") remind();
  render();
}

// ---------- frames ----------

let lastBox: Box | null = null;

function frame(t: number): void {
  requestAnimationFrame(frame);
  // A sleeping pet is redrawn about ten times a second.
  if (session.frame(t, brain.resting ? RESTING_GAP_MS : -Infinity) === null) return;
  const buzz = grabBuzz.step(session.lastStep, brain.holding, brain.pet.level);
  if (buzz) {
    vibrate(buzz.ms, host);
    if (buzz.shake) shake();
  }
  // Only what the pet covered last frame needs clearing: nothing else was drawn.
  if (lastBox) ctx.clearRect(Math.floor(lastBox.x) - 1, Math.floor(lastBox.y) - 1, Math.ceil(lastBox.w) + 3, Math.ceil(lastBox.h) + 3);
  lastBox = drawPet(ctx, brain.pet, brain.S, t);
}

function shake(): void {
  const body = document.body;
  body.classList.remove("buzz");
  void body.offsetWidth; // restart the animation
  body.classList.add("buzz");
}

// ---------- touch ----------

let askedOrientation = false;

function askOrientation(): void {
  if (askedOrientation) return;
  askedOrientation = true;
  try {
    // Some browsers read the tilt only after the user allows it, from a gesture.
    const DOE = (globalThis as { DeviceOrientationEvent?: { requestPermission?: () => Promise<unknown> } }).DeviceOrientationEvent;
    DOE?.requestPermission?.().catch(() => {});
  } catch {
    // no tilt: face-down detection stays off
  }
}

/** A finger on the room: the pet notices it. */
function canvasTouch(e: PointerEvent): void {
  hint.style.opacity = "0";
  if (!controls.feeding && !controls.holding) brain.aimAt(e.clientX, e.clientY);
  brain.userBack();
}

// Every press anywhere, on the room or the sheet, is the user being here.
window.addEventListener("pointerdown", () => (lastActivity = Date.now()), true);

canvas.addEventListener("pointerdown", (e) => {
  canvasTouch(e);
  askOrientation();
  if (petPress.down(e.clientX, e.clientY, e.pointerId)) canvas.setPointerCapture(e.pointerId);
});

window.addEventListener("pointermove", (e) => {
  if (!e.buttons && e.pointerType !== "touch") return;
  lastActivity = Date.now();
  if (e.target === canvas) canvasTouch(e);
  petPress.move(e.clientX, e.clientY, e.pointerId);
});

canvas.addEventListener("pointerup", (e) => petPress.up(e.pointerId));
canvas.addEventListener("pointercancel", (e) => petPress.up(e.pointerId));

window.addEventListener("deviceorientation", (e) => {
  const turn = face.see(e.beta);
  if (turn === "up") {
    lastActivity = Date.now();
    brain.userBack();
  }
  if (turn) render();
});

// ---------- background ----------

document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "hidden") {
    const r = backgroundReminder({
      hasHost: host !== null,
      floating: host !== null && isFloating(host),
      due: dueTime(),
      mode: brain.mode,
      name: isolated(session.settings.name),
    });
    if (r) scheduleReminder(host, r.at, r.title, r.body);
    return;
  }
  cancelReminder(host);
  statusTick();
});

window.addEventListener("resize", fit);

// ---------- start ----------

(globalThis as Record<string, unknown>).nappity = { brain, timer, remind };

async function start(): Promise<void> {
  await session.follow({ loadSettings, onSettingsChanged }, apply);
  fit();
  brain.settle(0.3 * brain.W, 12);
  statusTick();
  setInterval(statusTick, 1000);
  requestAnimationFrame(frame);
  if (query.remind) setTimeout(remind, REMIND_DELAY_MS);
  if (!host && "serviceWorker" in navigator && location.protocol === "https:") {
    navigator.serviceWorker.register("/sw.js").catch(() => {});
  }
}

void start();
