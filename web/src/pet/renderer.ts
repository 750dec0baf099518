// Draws one pet per call: from the species' sprite sheet once it has loaded,
// otherwise from a vector figure in the species' colours. Every animation is
// a function of the frame time; the only state is the sheet image cache.

import { POSE_PACE, type PetRecord } from "./record";
import type { Box, Pose } from "../domain";
import type { FigureParts, FrameRect, SpeciesProfile, SpriteSheet } from "./species";

export type { FrameList, FrameRect, SpriteSheet } from "./species";

/** The 2D context operations the renderer uses (a page canvas provides them all). */
export type PetContext = Pick<
  CanvasRenderingContext2D,
  | "save" | "restore" | "translate" | "scale" | "rotate" | "beginPath" | "closePath" | "moveTo" | "lineTo"
  | "quadraticCurveTo" | "arc" | "ellipse" | "rect" | "fill" | "stroke" | "drawImage" | "fillText" | "measureText"
  | "fillStyle" | "strokeStyle" | "lineWidth" | "lineCap" | "lineJoin" | "globalAlpha" | "font" | "textAlign"
> & { roundRect?: CanvasRenderingContext2D["roundRect"] };

/** Height of the vector figure in figure units, for placing marks and bubble. */
const FIGURE_HEIGHT = 58;
const SHADOW_SHEET = "rgba(31,42,51,.14)";
const SHADOW_FIGURE = "rgba(0,0,0,.14)";
const BUBBLE_FONT = '600 14px system-ui, "PingFang TC", "Microsoft JhengHei", sans-serif';
// Antialiasing reaches a pixel past any exact edge.
const AA = 2;

// ---------- sheet images ----------

const sheetCache = new Map<string, HTMLImageElement>();

/** The sheet image once it has loaded; nothing while loading, after a failure, or without images. */
export function sheetImage(src: string): HTMLImageElement | null {
  if (typeof Image === "undefined") return null;
  let img = sheetCache.get(src);
  if (!img) {
    img = new Image();
    img.src = src;
    // A failed load stays cached, so it is never requested again.
    sheetCache.set(src, img);
  }
  return img.complete && img.naturalWidth > 0 ? img : null;
}

// ---------- frame choice ----------

interface FrameChoice {
  rect: FrameRect;
  breathe: boolean;
  /** Turn in the pet's own frame, radians. */
  turn: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

/** Frame with index ⌊phase/2π · n⌋ mod n: one gait cycle per 2π of phase. */
function cycle(list: readonly FrameRect[], phase: number): FrameRect {
  const n = list.length;
  const i = Math.floor((phase / (2 * Math.PI)) * n);
  return list[((i % n) + n) % n];
}

const alternate = (list: readonly FrameRect[], now: number, period: number) => list[Math.floor(now / period) % 2];

/**
 * One breath of a pet at rest on its sheet. The sleeping frames alternate and
 * the "z" marks rise twice a breath, so every picture of a breathing pose
 * comes again after exactly this long: the shell can play one breath in a loop.
 */
export const BREATH_MS = 3400;
const breathAt = (now: number) => 1 + 0.012 * Math.sin((2 * Math.PI * now) / BREATH_MS);

// How long each sheet frame of an alternating pose is shown.
const BELLY_MS = 380;
const GROOM_MS = 520;

/** After how long the pictures of a pose kept in place come round again. */
const LOOPS: Partial<Record<Pose, number>> = {
  sleep: BREATH_MS,
  sit: BREATH_MS,
  loaf: BREATH_MS,
  belly: 2 * BELLY_MS,
  groom: 2 * GROOM_MS,
  // One picture: the loop only spares the page its wakes.
  stand: 1000,
};

/** How long a loop of the pet's pictures lasts while it keeps its pose in place, or null where they do not repeat. */
export function loopPeriod(pet: PetRecord, profile: SpeciesProfile): number | null {
  const period = LOOPS[pet.pose];
  if (!period || pet.bubble || pet.bowl) return null;
  // The drawn figure's eyes blink at their own times.
  return profile.sprites && sheetImage(profile.sprites.src) ? period : null;
}

export function chooseFrame(sheet: SpriteSheet, pose: Pose, phase: number, now: number, vyHint: number): FrameChoice {
  const f = sheet.frames;
  const still = (rect: FrameRect): FrameChoice => ({ rect, breathe: POSE_PACE[pose] === "breathe", turn: 0 });
  switch (pose) {
    case "walk": return still(cycle(f.walk, phase));
    case "run": return still(cycle(f.run, phase));
    case "stand": return still(f.walk[0]);
    case "sit": return still(f.paw[0]);
    // Reaching for 950 ms, raised for 350 ms.
    case "paw": return still(now % 1300 < 950 ? f.paw[2] : f.paw[1]);
    case "loaf": return still(f.loaf[0]);
    case "sleep": return still(alternate(f.sleep, now, BREATH_MS / 2));
    case "belly": return still(alternate(f.belly, now, BELLY_MS));
    case "eat": return still(alternate(f.eat, now, 420));
    case "groom": return still(alternate(f.groom, now, GROOM_MS));
    case "jump": return { rect: f.leap[0], breathe: false, turn: clamp(vyHint, -0.5, 0.5) * 0.5 };
    case "held": return { rect: f.held[0], breathe: false, turn: 0.12 * Math.sin(0.006 * now) };
    default: return still(f.paw[0]);
  }
}

// ---------- bounds ----------

/** Page-space bounds, grown point by point. */
class Bounds {
  x0 = Infinity;
  y0 = Infinity;
  x1 = -Infinity;
  y1 = -Infinity;
  point(x: number, y: number) {
    if (x < this.x0) this.x0 = x;
    if (x > this.x1) this.x1 = x;
    if (y < this.y0) this.y0 = y;
    if (y > this.y1) this.y1 = y;
  }
  rect(x0: number, y0: number, x1: number, y1: number) {
    this.point(x0, y0);
    this.point(x1, y1);
  }
  /**
   * A box given in the pet's own frame: origin at the ground point, scaled by
   * (dir·scale, scale), then moved up by `lift` units and turned by `turn`.
   */
  local(pet: PetRecord, x0: number, y0: number, x1: number, y1: number, lift = 0, turn = 0) {
    this.corner(pet, x0, y0, lift, turn);
    this.corner(pet, x1, y0, lift, turn);
    this.corner(pet, x0, y1, lift, turn);
    this.corner(pet, x1, y1, lift, turn);
  }
  private corner(pet: PetRecord, lx: number, ly: number, lift: number, turn: number) {
    const c = Math.cos(turn), s = Math.sin(turn);
    const rx = lx * c - ly * s;
    const ry = lx * s + ly * c - lift;
    this.point(pet.x + rx * pet.dir * pet.scale, pet.y + ry * pet.scale);
  }
  box(): Box {
    const x = Math.floor(this.x0 - AA), y = Math.floor(this.y0 - AA);
    return { x, y, w: Math.ceil(this.x1 + AA) - x, h: Math.ceil(this.y1 + AA) - y };
  }
}

// ---------- drawing ----------

/**
 * Draws the pet and returns the page-space box it covered this frame
 * (figure, shadow, bowl, marks and bubble), so that a page can clear only
 * last frame's box and this one instead of the whole surface.
 */
export function drawPet(ctx: PetContext, pet: PetRecord, profile: SpeciesProfile, now: number): Box {
  const b = new Bounds();
  const img = profile.sprites ? sheetImage(profile.sprites.src) : null;
  const k = img ? drawSpriteFrame(ctx, img, pet, profile, now, b) : drawFigure(ctx, pet, profile, now, b);
  drawMarks(ctx, pet, k, now, b);
  return b.box();
}

function drawSpriteFrame(ctx: PetContext, img: CanvasImageSource, pet: PetRecord, profile: SpeciesProfile, now: number, b: Bounds): number {
  const { rect, breathe, turn } = chooseFrame(profile.sprites, pet.pose, pet.phase, now, pet.vyHint);
  const [sx, sy, fw, fh] = rect;
  const w = fw / 3, h = fh / 3;
  ctx.save();
  ctx.translate(pet.x, pet.y);
  ctx.scale(pet.dir * pet.scale, pet.scale);
  if (pet.pose !== "held" && pet.pose !== "jump") {
    ctx.beginPath();
    ctx.ellipse(0, 0, 0.4 * w, 2.8, 0, 0, Math.PI * 2);
    ctx.fillStyle = SHADOW_SHEET;
    ctx.fill();
    b.local(pet, -0.4 * w, -2.8, 0.4 * w, 2.8);
  }
  if (pet.pose === "held") {
    // Hangs from the hang point 30 units up (the pointer while dragging).
    ctx.translate(0, -30);
    ctx.rotate(turn);
    ctx.drawImage(img, sx, sy, fw, fh, -w / 2, -4, w, h);
    b.local(pet, -w / 2, -4, w / 2, h - 4, 30, turn);
  } else if (pet.pose === "jump") {
    ctx.translate(0, -(h / 2 + 6));
    ctx.rotate(turn);
    ctx.drawImage(img, sx, sy, fw, fh, -w / 2, -h / 2, w, h);
    b.local(pet, -w / 2, -h / 2, w / 2, h / 2, h / 2 + 6, turn);
  } else {
    // Breathing swells the height and narrows the width, keeping the area.
    const br = breathe ? breathAt(now) : 1;
    ctx.scale(1 / Math.sqrt(br), br);
    ctx.drawImage(img, sx, sy, fw, fh, -w / 2, -h, w, h);
    const hw = w / 2 / Math.sqrt(br);
    b.local(pet, -hw, -h * br, hw, 0);
  }
  ctx.restore();
  if (pet.bowl) drawBowl(ctx, pet, profile.ink, w / 2 - 50, b);
  return pet.pose === "held" ? h - 26 : h;
}

/** The food bowl and its kibble, in the pet's mirrored, scaled frame, `o` units forward. */
function drawBowl(ctx: PetContext, pet: PetRecord, ink: string, o: number, b: Bounds) {
  const kibble = pet.kibble;
  ctx.save();
  ctx.translate(pet.x, pet.y);
  ctx.scale(pet.dir * pet.scale, pet.scale);
  ctx.lineWidth = 1.6;
  ctx.strokeStyle = ink;
  ctx.beginPath();
  ctx.moveTo(30 + o, -9);
  ctx.lineTo(54 + o, -9);
  ctx.quadraticCurveTo(52 + o, 0, 42 + o, 0);
  ctx.quadraticCurveTo(32 + o, 0, 30 + o, -9);
  ctx.fillStyle = "#3d7fb0";
  ctx.fill();
  ctx.stroke();
  ctx.fillStyle = "#a0622d";
  for (let i = 0; i < kibble; i++) {
    ctx.beginPath();
    ctx.ellipse(35 + o + 4.5 * (i % 4), -10 - 2.5 * Math.floor(i / 4), 2.4, 1.8, 0, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.restore();
  const rows = Math.max(0, Math.ceil(kibble / 4));
  b.local(pet, 29 + o, -9.8 - (kibble > 0 ? 2.5 * (rows - 1) + 2 + 1.8 : 0), 55 + o, 0.8);
}

/** The "z" marks of a sleeping pet and the speech bubble, in page coordinates. */
function drawMarks(ctx: PetContext, pet: PetRecord, k: number, now: number, b: Bounds) {
  const s = pet.scale;
  if (pet.pose === "sleep") {
    const c = (now / (BREATH_MS / 2)) % 1;
    ctx.fillStyle = "rgba(31,42,51,.6)";
    ctx.globalAlpha = 1 - c;
    const z = (size: number, dx: number, lift: number) => {
      const zx = pet.x + pet.dir * dx * s, zy = pet.y - lift * s - 14 * c;
      ctx.font = `600 ${size * s}px system-ui`;
      ctx.fillText("z", zx, zy);
      // A "z" sits on its baseline, under one em high and wide.
      b.rect(zx - 0.1 * size * s, zy - size * s, zx + size * s, zy + 0.3 * size * s);
    };
    z(12, 14, k + 2);
    z(9, 22, k + 10);
    ctx.globalAlpha = 1;
  }
  if (pet.bubble) {
    const lift = pet.pose === "held" ? k + 26 : k + 12;
    const bx = pet.x + pet.dir * 12 * s, by = pet.y - lift * s;
    ctx.font = BUBBLE_FONT;
    const width = ctx.measureText(pet.bubble).width + 18;
    const left = bx - width / 2, top = by - 24;
    ctx.beginPath();
    if (typeof ctx.roundRect === "function") ctx.roundRect(left, top, width, 26, 13);
    else ctx.rect(left, top, width, 26);
    ctx.fillStyle = "#ffffff";
    ctx.fill();
    ctx.strokeStyle = "rgba(31,42,51,.35)";
    ctx.lineWidth = 1;
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(bx - 4, by + 2);
    ctx.lineTo(bx, by + 8);
    ctx.lineTo(bx + 4, by + 2);
    ctx.closePath();
    ctx.fill();
    ctx.fillStyle = "#1f2a33";
    ctx.textAlign = "center";
    ctx.fillText(pet.bubble, bx, by - 6);
    ctx.textAlign = "left";
    b.rect(left - 0.5, top - 0.5, left + width + 0.5, by + 8);
  }
}

// ---------- the vector figure ----------

type Look = "closed" | "happy" | "half" | "open";

interface Figure {
  ctx: PetContext;
  p: SpeciesProfile;
  parts: FigureParts;
  now: number;
}

function ellipse(f: Figure, x: number, y: number, rx: number, ry: number, rot: number, color: string, outline = true) {
  const { ctx } = f;
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, rot, 0, Math.PI * 2);
  ctx.fillStyle = color;
  ctx.fill();
  if (outline) {
    ctx.lineWidth = 1.6;
    ctx.strokeStyle = f.p.ink;
    ctx.stroke();
  }
}

type Pt = readonly [number, number];

/** An outlined thick stroke along a segment or a quadratic curve. */
function limb(f: Figure, a: Pt, b: Pt, c: Pt | null, w: number, color?: string) {
  const { ctx } = f;
  const path = () => {
    ctx.beginPath();
    ctx.moveTo(a[0], a[1]);
    if (c) ctx.quadraticCurveTo(b[0], b[1], c[0], c[1]);
    else ctx.lineTo(b[0], b[1]);
  };
  path();
  ctx.lineWidth = w + 3.2;
  ctx.strokeStyle = f.p.ink;
  ctx.stroke();
  path();
  ctx.lineWidth = w;
  ctx.strokeStyle = color ?? f.p.body;
  ctx.stroke();
}

const LEG = 5.5;

function stripes(f: Figure, xs: number[], top: number, bottom: number, slant = 2) {
  if (f.parts.coat !== "tabby") return;
  const { ctx } = f;
  ctx.strokeStyle = f.p.dark;
  ctx.lineWidth = 2;
  for (const x of xs) {
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x - slant, bottom);
    ctx.stroke();
  }
}

function tail(f: Figure, bx: number, by: number, sway: number, wrapped: boolean) {
  if (f.parts.tail === "long") {
    if (wrapped) limb(f, [bx, by], [bx + 6, by + 10], [bx + 30, by + 4], 5);
    else limb(f, [bx, by], [bx - 16, by - 4 + 2 * sway], [bx - 14 + 6 * sway, by - 24], 5);
    return;
  }
  if (wrapped) {
    limb(f, [bx, by], [bx - 10, by + 2], [bx - 14, by - 4], 6);
    return;
  }
  // The puppy's curl: an arc drawn as an outlined limb.
  const { ctx } = f;
  const cx = bx - 3 + sway, cy = by - 7;
  for (const [w, color] of [[9.2, f.p.ink], [6, f.p.body]] as const) {
    ctx.beginPath();
    ctx.arc(cx, cy, 6, 0.2 * Math.PI, 1.9 * Math.PI);
    ctx.lineWidth = w;
    ctx.strokeStyle = color;
    ctx.stroke();
  }
}

function naturalLook(now: number, seed: number): Look {
  return Math.sin(0.0011 * now + seed) > 0.985 ? "closed" : "open";
}

function head(f: Figure, x: number, y: number, rot: number, look: Look, mouthOpen: boolean) {
  const { ctx, p, parts } = f;
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(rot);
  const tri = (pts: readonly Pt[], color: string, outline: boolean) => {
    ctx.beginPath();
    ctx.moveTo(pts[0][0], pts[0][1]);
    for (const q of pts.slice(1)) ctx.lineTo(q[0], q[1]);
    ctx.closePath();
    ctx.fillStyle = color;
    ctx.fill();
    if (outline) {
      ctx.lineWidth = 1.6;
      ctx.strokeStyle = p.ink;
      ctx.stroke();
    }
  };
  if (parts.ears === "pointed") {
    tri([[-9, -5], [-10, -19], [-1, -10]], p.body, true);
    tri([[2, -10], [9, -20], [11, -5]], p.body, true);
    tri([[4, -11], [8.5, -17], [9.5, -8]], "#f6b9a6", false);
  } else {
    // Floppy ears: a curve to the tip, a line to the third point, closed.
    for (const [a, t, c] of [[[-10, -4], [-9, -18], [0, -10]], [[1, -10], [9, -19], [11, -4]]] as const) {
      ctx.beginPath();
      ctx.moveTo(a[0], a[1]);
      ctx.quadraticCurveTo(t[0] - 1, t[1] + 2, t[0], t[1]);
      ctx.lineTo(c[0], c[1]);
      ctx.closePath();
      ctx.fillStyle = p.body;
      ctx.fill();
      ctx.lineWidth = 1.6;
      ctx.strokeStyle = p.ink;
      ctx.stroke();
    }
    tri([[3, -10], [8.3, -16], [9.6, -6]], p.light, false);
  }
  ellipse(f, 0, 0, 12.5, 11, 0, p.body);
  const short = parts.snout === "short";
  if (parts.coat === "tabby") {
    ctx.strokeStyle = p.dark;
    ctx.lineWidth = 1.8;
    for (const [x0, y0, x1, y1] of [[-2, -10, -1, -6], [2, -10.5, 2, -6.5], [6, -10, 5, -6]]) {
      ctx.beginPath();
      ctx.moveTo(x0, y0);
      ctx.lineTo(x1, y1);
      ctx.stroke();
    }
  }
  if (short) ellipse(f, 5, 4, 6.5, 4.5, 0, p.light, false);
  else ellipse(f, 5, 4.5, 8, 5.5, 0, p.light, false);
  if (parts.coat === "patched") {
    ellipse(f, -5, 5, 4, 3, 0, p.light, false);
    ellipse(f, -3, -4, 2, 1.3, 0, p.light, false);
    ellipse(f, 5, -5, 2, 1.3, 0, p.light, false);
  }
  for (const ex of [-1.5, 7]) {
    const ey = -1;
    if (look === "closed" || look === "happy") {
      ctx.beginPath();
      if (look === "closed") ctx.arc(ex, ey, 2.2, 0.15 * Math.PI, 0.85 * Math.PI);
      else ctx.arc(ex, ey + 1.5, 2.2, 1.15 * Math.PI, 1.85 * Math.PI);
      ctx.lineWidth = 1.6;
      ctx.strokeStyle = p.ink;
      ctx.stroke();
    } else if (look === "half") {
      ellipse(f, ex, ey + 0.6, 2, 1, 0, p.ink, false);
    } else {
      ellipse(f, ex, ey, 2, 2.6, 0, p.ink, false);
      ellipse(f, ex + 0.7, ey - 1, 0.7, 0.7, 0, "#fff", false);
    }
  }
  if (short) ellipse(f, 4, 3, 1.5, 1.1, 0, "#e07a7a", false);
  else ellipse(f, 9, 2.5, 2, 1.5, 0, p.ink, false);
  const [mx, my] = short ? [4, 4.5] : [9, 4];
  if (mouthOpen) {
    ellipse(f, mx, my + 3, 2.4, 2.6, 0, "#b4474f", false);
  } else {
    ctx.beginPath();
    ctx.moveTo(mx - 3, my + 1.5);
    ctx.quadraticCurveTo(mx - 1.5, my + 3, mx, my + 0.6);
    ctx.quadraticCurveTo(mx + 1.5, my + 3, mx + 3, my + 1.5);
    ctx.lineWidth = 1.6;
    ctx.strokeStyle = p.ink;
    ctx.stroke();
  }
  if (short) {
    ctx.strokeStyle = "rgba(74,44,23,.5)";
    ctx.lineWidth = 0.8;
    ctx.beginPath();
    ctx.moveTo(9, 3);
    ctx.lineTo(18, 1);
    ctx.moveTo(9, 5);
    ctx.lineTo(18, 6);
    ctx.stroke();
  }
  ctx.restore();
}

// Conservative boxes of each vector pose in the pet's own frame, before the
// pose's own lift and turn: every stroke, head turn, sway and outline inside.
const FIGURE_BOXES: Partial<Record<Pose, readonly [number, number, number, number]>> = {
  walk: [-43, -64, 53, 5],
  run: [-43, -64, 53, 5],
  stand: [-43, -64, 53, 5],
  eat: [-43, -64, 53, 5],
  sit: [-36, -68, 34, 11],
  groom: [-36, -68, 34, 11],
  paw: [-36, -68, 34, 11],
  loaf: [-42, -48, 53, 12],
  sleep: [-37, -38, 37, 10],
  belly: [-42, -39, 50, 14],
  jump: [-42, -35, 52, 18],
  held: [-25, -27, 25, 61],
};

function drawFigure(ctx: PetContext, pet: PetRecord, p: SpeciesProfile, now: number, b: Bounds): number {
  const parts = p.figure;
  const f: Figure = { ctx, p, parts, now };
  const pose = pet.pose;
  const byChoice = (): Look => pet.eyes ?? naturalLook(now, pet.seed);
  const talking = pet.talk > 0;
  ctx.save();
  ctx.translate(pet.x, pet.y);
  ctx.scale(pet.dir * pet.scale, pet.scale);
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.lineWidth = 1.6;
  ctx.strokeStyle = p.ink;
  if (pose !== "held" && pose !== "jump") {
    ellipse(f, 0, 0, 24, 3.5, 0, SHADOW_FIGURE, false);
    b.local(pet, -24, -3.5, 24, 3.5);
  }
  let lift = 0, turn = 0;
  switch (pose) {
    case "walk": case "run": case "stand": case "eat": {
      const running = pose === "run", walking = pose === "walk";
      const s = running ? 10 : walking ? 5 : 0;
      const fl = running ? 7 : walking ? 3 : 0;
      const u = running ? 2 * Math.sin(2 * pet.phase) : walking ? 0.8 * Math.sin(2 * pet.phase) : 0;
      tail(f, -18, -28 + u, Math.sin(0.004 * now), false);
      ([[-13, 0], [-6, Math.PI], [11, Math.PI], [18, 0]] as const).forEach(([hip, off], i) => {
        const a = pet.phase + off;
        limb(f, [hip, -20 + u], [hip + s * Math.sin(a), -fl * Math.max(0, Math.cos(a))], null, LEG, i === 1 || i === 2 ? p.dark : undefined);
      });
      ellipse(f, 2, -25 + u, 21, 11.5, 0, p.body);
      ellipse(f, 4, -19.5 + u, 14, 4.5, 0, p.light, false);
      stripes(f, [-8, -1, 6], -36 + u, -30 + u);
      // Eating: nose in the bowl, bobbing.
      if (pose === "eat") head(f, 28, -13 + 3 * Math.abs(Math.sin(0.012 * now)), 0.35, "closed", false);
      else head(f, 25, -37 + u, running ? 0.12 : 0, byChoice(), false);
      break;
    }
    case "sit": case "groom": case "paw": {
      tail(f, -16, -4, 0, true);
      ellipse(f, -6, -14, 15, 13, 0, p.body);
      limb(f, [8, -18], [8, 0], null, LEG, p.dark);
      const chest = () => {
        ellipse(f, 6, -26, 11, 15, -0.25, p.body);
        ellipse(f, 8, -22, 6, 9, -0.25, p.light, false);
      };
      if (pose === "sit") {
        limb(f, [13, -18], [13, 0], null, LEG);
        chest();
        head(f, 9, -43, pet.tilt, byChoice(), talking);
      } else if (pose === "groom" && parts.groom === "lick") {
        const g = 2 * Math.sin(0.012 * now);
        limb(f, [12, -22], [17, -34 + g], null, LEG);
        chest();
        head(f, 10, -42 + g / 2, 0.3, "closed", false);
      } else if (pose === "groom") {
        const g = 4 * Math.sin(0.04 * now);
        limb(f, [-8, -14], [-2 + g, -34], null, LEG);
        limb(f, [13, -18], [13, 0], null, LEG);
        chest();
        head(f, 10, -42, -0.25, "closed", true);
      } else {
        const g = pet.level >= 2 ? 7 * Math.abs(Math.sin(0.011 * now)) : 2 * Math.abs(Math.sin(0.004 * now));
        chest();
        limb(f, [12, -22], [26, -8 - g], null, LEG);
        ellipse(f, 27, -7 - g, 4, 3, 0, p.light);
        head(f, 9, -43, -0.08, naturalLook(now, pet.seed), talking);
      }
      break;
    }
    case "loaf": {
      const look: Look = Math.sin(0.0007 * now + pet.seed) > 0.4 ? "half" : naturalLook(now, pet.seed);
      if (parts.lie === "tucked") {
        ellipse(f, 0, -12, 21, 12.5, 0, p.body);
        tail(f, -18, -3, 0, true);
        stripes(f, [-9, -2, 5], -23, -17);
        head(f, 15, -23, 0, look, false);
      } else {
        const g = 3 * Math.sin(0.012 * now);
        limb(f, [-22, -9], [-30, -8 + g], [-36, -4 + g], 5);
        limb(f, [12, -4], [30, -2], null, LEG);
        limb(f, [16, -4], [33, -1], null, LEG, p.dark);
        ellipse(f, 0, -10, 24, 10.5, 0, p.body);
        ellipse(f, 4, -5, 14, 3.5, 0, p.light, false);
        head(f, 28, -16, 0.1, look, false);
      }
      break;
    }
    case "sleep": {
      const br = 1 + 0.035 * Math.sin(0.0025 * now);
      ctx.translate(0, -14);
      ctx.scale(br, br);
      ellipse(f, 0, 1, 19, 14, 0, p.body);
      stripes(f, [-10, -3, 4], -12, -6, 1);
      // The tail wrapped round the sleeper.
      limb(f, [-16, 8], [0, 18], [16, 10], parts.tail === "long" ? 5 : 6);
      head(f, 10, 2, 0.5, "closed", false);
      // The box below is given before this scale; the breath adds at most 3.5 %.
      b.local(pet, -37 * 1.035, -38 * 1.035 - 14 * 0.035, 37 * 1.035, 10);
      break;
    }
    case "belly": {
      const g = 4 * Math.sin(0.01 * now);
      limb(f, [-20, -6], [-30, -2 + g], [-36, -8 + g], 5);
      ellipse(f, 0, -12, 22, 11, 0, p.body);
      ellipse(f, 0, -18, 15, 4.5, 0, p.light, false);
      limb(f, [-12, -19], [-15 + g / 2, -31], null, LEG);
      limb(f, [-5, -20], [-6 - g / 2, -33], null, LEG, p.dark);
      limb(f, [8, -20], [10 + g / 2, -33], null, LEG, p.dark);
      limb(f, [14, -19], [18 - g / 2, -31], null, LEG);
      head(f, 25, -11, 0.9 * Math.PI, "happy", talking);
      break;
    }
    case "jump": {
      lift = 24;
      turn = clamp(pet.vyHint, -0.5, 0.5);
      ctx.translate(0, -24);
      ctx.rotate(turn);
      tail(f, -20, -4, 0, false);
      limb(f, [14, 2], [32, 8], null, LEG, p.dark);
      limb(f, [18, 0], [34, 4], null, LEG);
      limb(f, [-12, 2], [-30, 10], null, LEG, p.dark);
      limb(f, [-6, 3], [-26, 12], null, LEG);
      ellipse(f, 0, 0, 25, 9.5, 0, p.body);
      ellipse(f, 2, 4, 16, 3.5, 0, p.light, false);
      head(f, 27, -9, 0, "open", false);
      break;
    }
    case "held": {
      lift = 58;
      turn = 0.12 * Math.sin(0.006 * now);
      ctx.translate(0, -58);
      ctx.rotate(turn);
      if (parts.tail === "long") limb(f, [-2, 34], [-8, 46], [-2, 56], 5);
      else tail(f, -2, 40, 0, false);
      limb(f, [-6, 26], [-8, 42], null, LEG, p.dark);
      limb(f, [6, 26], [8, 42], null, LEG);
      limb(f, [-6, 6], [-9, 22], null, LEG, p.dark);
      limb(f, [6, 6], [9, 22], null, LEG);
      ellipse(f, 0, 18, 11, 18, 0, p.body);
      ellipse(f, 2, 20, 5, 11, 0, p.light, false);
      head(f, 0, -2, 0, pet.eyes ?? "open", false);
      break;
    }
    default:
      break;
  }
  const box = FIGURE_BOXES[pose];
  if (box && pose !== "sleep") b.local(pet, box[0], box[1], box[2], box[3], lift, turn);
  ctx.restore();
  // On the ground line whatever lift or turn the pose used.
  if (pet.bowl) drawBowl(ctx, pet, p.ink, 0, b);
  return FIGURE_HEIGHT;
}

// ---------- kibble ----------

/** How far a dropped kibble sinks while it fades, in page pixels (kibble.css: from -7 px to +10 px). */
export const KIBBLE_SINK = 17;

/** The kibble dragged from the card's bag, as kibble.css draws it: 18 × 14 px with a 2 px rim. */
export function drawKibble(ctx: PetContext, x: number, y: number, alpha: number): Box {
  ctx.save();
  ctx.globalAlpha = alpha;
  ctx.beginPath();
  ctx.ellipse(x, y, 9, 7, 0, 0, Math.PI * 2);
  ctx.fillStyle = "#6d3e17";
  ctx.fill();
  ctx.beginPath();
  ctx.ellipse(x, y, 7, 5, 0, 0, Math.PI * 2);
  ctx.fillStyle = "#a0622d";
  ctx.fill();
  ctx.restore();
  return { x: x - 9 - AA, y: y - 7 - AA, w: 18 + 2 * AA, h: 14 + 2 * AA };
}
