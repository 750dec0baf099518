// The drawing loop. In a shell with a native pet layer the page paints nothing
// itself: a timer computes frames (at most ten a second while the pet rests),
// only a changed picture is sent, and while nothing but time changes the
// picture a second of them goes ahead at once; the brain then catches up
// with what the shell showed. Kibbles dragged from the card's bag are drawn
// there too. Elsewhere, or once the layer is lost, the page's canvas is
// painted on animation frames.
import type { PetBrain, PetRecord } from "../pet/brain";
import { POSE_PACE } from "../pet/record";
import type { Box } from "../domain";
import type { DisplayOp } from "../pet/recorder";
import type { SpeciesProfile } from "../pet/species";
import type { PetSession } from "../session/session";
import { MISS_FADE_MS, pageKibble, type KibbleView } from "../break/dismiss";
import { KIBBLE_SINK } from "../pet/renderer";
import { unionBox, type PagePoint } from "./geometry";
import { boxArgs, LayerSender, samePicture, type LaterPicture, type LayerLoss, type PetFrame, type Rect4 } from "./layer";

/** The window, the drawing surface and the title. */
export interface PageView {
  width(): number;
  height(): number;
  /** Device pixel ratio, or undefined when the page cannot tell. */
  pixelRatio(): number | undefined;
  /** The page is width × height page pixels of r device pixels each; drawing is in page pixels. */
  sizeSurface(width: number, height: number, r: number): void;
  readonly hiding: boolean;
  setHiding(on: boolean): void;
  setTitle(text: string): void;
  /** Replaces the last frame's picture of the pet with this one. */
  draw(pet: PetRecord, profile: SpeciesProfile, now: number): void;
  /**
   * Writes the frame down for the shell's layer instead of painting it, every
   * opacity times `alpha`; absent where the page can only paint.
   */
  record?(
    pet: PetRecord,
    profile: SpeciesProfile,
    now: number,
    alpha: number,
    kibbles: readonly KibbleSpot[],
  ): { box: Box; ops: DisplayOp[] };
  /** How long the pet's pictures take to come round again while it keeps its pose in place; null where they never do. */
  loopMs?(pet: PetRecord, profile: SpeciesProfile): number | null;
}

/** A kibble dragged from the bag, drawn with the pet on the shell's layer. */
export interface KibbleSpot {
  x: number;
  y: number;
  alpha: number;
}

/** What the drawing loop needs of the shell. */
export interface LayerShell {
  readonly inShell: boolean;
  /** Draws a frame on the shell's native pet layer; absent where there is none. */
  petFrame?(frame: PetFrame): Promise<unknown>;
  /** The shell's layer stopped working; the page paints again. */
  onPetLayerLost?(cb: () => void): unknown;
}

export interface PacerDeps {
  shell: LayerShell;
  view: PageView;
  scheduler: { now(): number; setTimeout(fn: () => void, ms: number): void; requestFrame(fn: (now: number) => void): void };
  session: PetSession;
  card: { readonly hidden: boolean; args(): Rect4 | null };
  /** A press on the pet is under way. */
  pressed(): boolean;
  paused(): boolean;
  /** Where the pointer was last seen, in page coordinates. */
  pointer(): Readonly<PagePoint> | null;
  /** After the pet moved, before its frame is drawn or sent. */
  moved(): void;
  /** After every frame. */
  drawn(now: number): void;
}

const RESTING_FRAME_MS = 100;
// A moving pet on the native layer: 30 frames a second. The sheet animates in
// a few frames per step and the pet moves a few pixels per frame, so 60 would
// look no livelier while every frame crosses the bridge and is drawn again.
export const LAYER_FRAME_MS = 33;
// A pet in its place whose pose does not move (POSE_PACE) is drawn like a
// resting one; one whose pose only breathes gets five frames a second on the
// native layer, which look the same as ten at half the cost.
export const BREATHING_FRAME_MS = 200;
// A walking pet moves 1 to 4 px and its gait about 0.4 sheet frames per
// twentieth of a second: twenty frames a second keep it smooth.
export const WALK_FRAME_MS = 50;
// How far ahead a still, walking or dashing pet's pictures go to the shell, which shows
// them on its own timer: the page then wakes once a second, not five to twenty
// times, and each wake crosses the bridge once. A pet whose pictures come round
// again (one breath) is sent once as a loop: the page's frame timer then
// sleeps, and the status tick lets the brain live through the time.
export const AHEAD_MS = 1000;
// A looping pet's pictures: about three and a half a second. A breath moves
// the pet by a pixel and the z marks drift slowly; five a second looked no
// different and cost the shell and the X server half as much again.
export const LOOP_PICTURE_MS = 280;
// A pointer this close to where the pet will be keeps the frames coming one
// by one, so that the pet notices it and clicks on the pet are taken at once.
const AHEAD_POINTER_MARGIN = 24;
const NOWHERE: Box = { x: -1e9, y: -1e9, w: 0, h: 0 };
// As long as the page canvas's opacity transition.
const FADE_MS = 400;

export class LayerPacer {
  /** Where the pet is drawn: the shell's native layer, or the page's own canvas. */
  private where: "layer" | "canvas" = "canvas";
  /** Why the page went back to its canvas, when it did. */
  private loss: LayerLoss | null = null;
  private layer: LayerSender | null = null;
  /** The pet's opacity on the layer: the canvas fades with a transition, the layer frame by frame. */
  private fade = 1;
  /** The pet kept its place and a still pose over the last layer frame. */
  private still = false;
  private readonly lastPlace = { x: NaN, y: NaN };
  /**
   * Pictures sent ahead: until when the shell shows them, what they took for
   * granted (`pictureKey`), where the pet passes meanwhile and in what steps.
   */
  private ahead: { until: number; key: string; still: boolean; sweep: Box; step: number } | null = null;
  /** The shell plays a loop (or nothing is shown): no frame is due until something changes. */
  private get looping(): boolean {
    return this.ahead !== null && this.ahead.until === Infinity;
  }
  /** Only the newest scheduled layer frame runs: a poke replaces a long wait. */
  private frameToken = 0;
  /** Kibbles dragged from the bag or fading after a miss, drawn on the layer with the pet. */
  private readonly kibbles: { x: number; y: number; missedAt: number | null }[] = [];
  private readonly brain: PetBrain;

  constructor(private readonly d: PacerDeps) {
    this.brain = d.session.brain;
  }

  get drawing(): "layer" | "canvas" {
    return this.where;
  }

  get layerLoss(): LayerLoss | null {
    return this.loss;
  }

  /** Draws on the shell's layer where it has one, else on the page's canvas. */
  start(): void {
    const { shell, view, scheduler } = this.d;
    const send = shell.petFrame;
    if (shell.inShell && send && view.record) {
      this.where = "layer";
      this.layer = new LayerSender((f) => send(f), (why) => this.loseLayer(why));
      shell.onPetLayerLost?.(() => this.loseLayer("lost"));
      this.scheduleLayerFrame(0);
    } else {
      scheduler.requestFrame(this.frame);
    }
  }

  /** A kibble dragged from the bag: on the shell's layer while the pet is drawn there. */
  kibble(): KibbleView {
    return this.where === "layer" ? this.layerKibble() : pageKibble();
  }

  /**
   * A kibble on the layer: the page draws without compositing, so an element
   * moving over its see-through parts would leave a trail of itself.
   */
  private layerKibble(): KibbleView {
    const k = { x: 0, y: 0, missedAt: null as number | null };
    return {
      moveTo: (x, y) => {
        k.x = x;
        k.y = y;
        if (!this.kibbles.includes(k)) this.kibbles.push(k);
        this.poke();
      },
      eaten: () => {
        const i = this.kibbles.indexOf(k);
        if (i >= 0) this.kibbles.splice(i, 1);
      },
      missed: () => {
        k.missedAt = this.d.scheduler.now();
      },
    };
  }

  /** Where the kibbles are drawn now; a missed one sinks and fades, then goes. */
  private kibbleSpots(now: number): KibbleSpot[] {
    const spots: KibbleSpot[] = [];
    for (let i = 0; i < this.kibbles.length; ) {
      const k = this.kibbles[i];
      const t = k.missedAt === null ? 0 : Math.max(0, now - k.missedAt) / MISS_FADE_MS;
      if (t >= 1) {
        this.kibbles.splice(i, 1);
        continue;
      }
      spots.push({ x: k.x, y: k.y + KIBBLE_SINK * t, alpha: 1 - t });
      i++;
    }
    return spots;
  }

  /** The page paints its own canvas from the next animation frame on. */
  loseLayer(why: LayerLoss): void {
    if (this.where !== "layer") return;
    this.layer?.stop();
    this.where = "canvas";
    this.loss = why;
    this.d.scheduler.requestFrame(this.frame);
  }

  /**
   * Period of the layer's frame timer: five frames a second for a pet that
   * only breathes, ten at rest or standing still in place, twenty while it
   * walks and thirty otherwise, or while a kibble is out.
   */
  frameDelay(): number {
    const settled = this.fade === 0 || this.fade === 1;
    if (!settled || this.kibbles.length > 0) return LAYER_FRAME_MS;
    if (!(this.brain.resting || this.still)) return this.brain.pet.pose === "walk" ? WALK_FRAME_MS : LAYER_FRAME_MS;
    return POSE_PACE[this.brain.pet.pose] === "breathe" ? BREATHING_FRAME_MS : RESTING_FRAME_MS;
  }

  private scheduleLayerFrame(ms: number): void {
    const token = ++this.frameToken;
    this.d.scheduler.setTimeout(() => {
      if (token === this.frameToken) this.layerFrame();
    }, ms);
  }

  private readonly layerFrame = (): void => {
    if (this.where !== "layer") return;
    try {
      this.drawFrame(this.d.scheduler.now());
    } finally {
      if (this.where === "layer" && !this.looping) {
        const a = this.ahead;
        this.scheduleLayerFrame(a ? Math.max(0, a.until - this.d.scheduler.now()) : this.frameDelay());
      }
    }
  };

  /**
   * What pictures sent ahead take for granted: a change in any of it (the
   * pet picked up, woken, told to come, a card, a kibble…) means they no
   * longer hold. A still pet also keeps its place.
   */
  private pictureKey(still: boolean): string {
    const b = this.brain;
    const p = b.pet;
    const place = still ? `${p.x},${p.y}` : "";
    // At play the pet runs to the pointer: where it is decides the way.
    const aim = p.state === "play" ? `${b.pointer?.x},${b.pointer?.y}` : "";
    return [b.mode, p.state, p.pose, p.dir, place, aim, p.nav?.x ?? "", p.jump ? 1 : 0, p.bubble ?? "", p.eyes ?? "", p.level,
      this.d.card.hidden, this.d.view.hiding, this.kibbles.length, this.d.pressed() ? 1 : 0, this.d.paused()].join("|");
  }

  /** After something happened: pictures sent ahead that no longer hold are replaced at once. */
  poke(always = false): void {
    const a = this.ahead;
    if (!a || this.where !== "layer") return;
    if (!always && this.pictureKey(a.still) === a.key && !this.pointerNear(a.sweep)) return;
    this.scheduleLayerFrame(0);
  }

  /**
   * The status tick while the shell plays a loop: the brain lives through the
   * time since, in the loop's steps, and a change ends the loop at once.
   */
  tick(now: number): void {
    const a = this.ahead;
    if (!a || !this.looping || this.where !== "layer") return;
    const s = this.d.session;
    let t = s.lastFrame ?? now;
    let changed = false;
    while (!changed && now - t > a.step) {
      t += a.step;
      this.brain.update(a.step / 1000);
      changed = this.pictureKey(a.still) !== a.key;
    }
    s.lastFrame = t;
    if (!changed && !this.pointerNear(a.sweep)) return;
    // The next frame goes on from where the brain stands, as after any frame.
    this.ahead = null;
    this.scheduleLayerFrame(0);
  }

  private pointerNear(b: Box): boolean {
    const c = this.d.pointer();
    const m = AHEAD_POINTER_MARGIN;
    return c !== null && c.x >= b.x - m && c.x <= b.x + b.w + m && c.y >= b.y - m && c.y <= b.y + b.h + m;
  }

  /**
   * After pictures sent ahead the brain lives through their time in the same
   * steps, and stops where something changed: the pet then goes on from what
   * was on screen. The time it skips is at most the rest of that second.
   */
  private catchUp(now: number): number {
    const a = this.ahead!;
    this.ahead = null;
    const s = this.d.session;
    const from = s.lastFrame ?? now;
    // Only the time the pictures covered: a page that slept longer (a
    // suspended machine) moves the pet on by one frame's worth, as ever.
    const end = Math.min(now, a.until);
    let t = from;
    while (end - t > a.step) {
      t += a.step;
      this.brain.update(a.step / 1000);
      if (this.pictureKey(a.still) !== a.key) break;
    }
    s.lastFrame = t;
    s.frame(now);
    // A fade goes on from where it stood, as if frames had come at their pace.
    return Math.min(Math.max(0, now - from), a.step);
  }

  readonly frame = (now: number): void => {
    if (this.where !== "canvas") return;
    try {
      this.drawFrame(now);
    } finally {
      // One bad frame must not stop the pet for good.
      this.d.scheduler.requestFrame(this.frame);
    }
  };

  private drawFrame(now: number): void {
    const b = this.brain;
    const onLayer = this.where === "layer";
    // On the layer the timer already keeps the pace.
    const elapsed = onLayer && this.ahead ? this.catchUp(now) : this.d.session.frame(now, !onLayer && b.resting ? RESTING_FRAME_MS : -Infinity);
    if (elapsed === null) return;
    if (onLayer) {
      const p = b.pet;
      this.still = !p.jump && p.x === this.lastPlace.x && p.y === this.lastPlace.y && POSE_PACE[p.pose] !== "move";
      this.lastPlace.x = p.x;
      this.lastPlace.y = p.y;
      this.d.moved();
      this.sendFrame(now, elapsed);
    } else {
      this.d.view.draw(b.pet, b.S, now);
      this.d.moved();
    }
    this.d.drawn(now);
  }

  private sendFrame(now: number, elapsed: number): void {
    const { view } = this.d;
    const b = this.brain;
    const target = view.hiding ? 0 : 1;
    const step = elapsed / FADE_MS;
    this.fade = target > this.fade ? Math.min(target, this.fade + step) : Math.max(target, this.fade - step);
    const card = this.d.card.args();
    const reach = b.reaching;
    if (this.fade === 0) {
      this.layer?.offer({ box: null, card, reach, ops: [] });
      // Hidden during full-screen work: nothing to draw until that changes;
      // the brain lives through the time when the page wakes.
      if (b.mode === "free" && !card) {
        this.ahead = { until: Infinity, key: this.pictureKey(false), still: false, sweep: NOWHERE, step: this.frameDelay() };
      }
      return;
    }
    const { box, ops } = view.record!(b.pet, b.S, now, this.fade, this.kibbleSpots(now));
    const frame: PetFrame = { box: boxArgs(box), card, reach, ops };
    const later = this.lookAhead(now, frame, box);
    this.layer?.offer(later ? { ...frame, ...later } : frame);
  }

  /**
   * The pictures of the next second, when nothing but time changes them: a
   * pet keeping a still pose in its place, walking along its platform or
   * dashing at play toward a still pointer.
   * Null when the page must draw frame by frame.
   */
  private lookAhead(now: number, first: PetFrame, box: Box): { then: LaterPicture[]; loop?: number } | null {
    const { view, card } = this.d;
    const b = this.brain;
    const p = b.pet;
    if (b.mode !== "free" || this.fade !== 1 || this.kibbles.length > 0 || !card.hidden || this.d.pressed()) return null;
    if (p.bubbleT > 0 || p.talk > 0) return null;
    const step = this.frameDelay();
    const walking = !this.still && (p.pose === "walk" || p.pose === "run");
    if (!this.still && !walking) return null;
    const loop = this.still ? (view.loopMs?.(p, b.S) ?? null) : null;
    if (loop) return this.sendLoop(now, first, box, loop);
    const steps = Math.ceil(AHEAD_MS / step) - 1;
    const pets = walking ? b.glide(step / 1000, steps) : Array.from({ length: steps }, () => p);
    if (pets.length === 0) return null;
    const then: LaterPicture[] = [];
    let sweep = box;
    let last: LaterPicture = { in: 0, box: first.box, ops: first.ops };
    pets.forEach((q, i) => {
      const at = (i + 1) * step;
      const r = view.record!(q, b.S, now + at, 1, []);
      sweep = unionBox(sweep, r.box);
      const pic: LaterPicture = { in: at, box: boxArgs(r.box), ops: r.ops };
      if (!samePicture(pic, last)) then.push((last = pic));
    });
    if (this.pointerNear(sweep)) return null;
    this.ahead = { until: now + (pets.length + 1) * step, key: this.pictureKey(this.still), still: this.still, sweep, step };
    return { then };
  }

  /**
   * One loop of a pet kept in place, in whole pictures about `LOOP_PICTURE_MS`
   * apart: fewer than the frame pace would give, since the shell draws every
   * one of them for as long as the pet rests.
   */
  private sendLoop(now: number, first: PetFrame, box: Box, loop: number): { then: LaterPicture[]; loop: number } | null {
    const { view } = this.d;
    const b = this.brain;
    const n = Math.max(1, Math.round(loop / LOOP_PICTURE_MS));
    const then: LaterPicture[] = [];
    let sweep = box;
    let last: LaterPicture = { in: 0, box: first.box, ops: first.ops };
    for (let i = 1; i < n; i++) {
      const at = Math.round((i * loop) / n);
      const r = view.record!(b.pet, b.S, now + at, 1, []);
      sweep = unionBox(sweep, r.box);
      const pic: LaterPicture = { in: at, box: boxArgs(r.box), ops: r.ops };
      if (!samePicture(pic, last)) then.push((last = pic));
    }
    if (this.pointerNear(sweep)) return null;
    this.ahead = { until: Infinity, key: this.pictureKey(true), still: true, sweep, step: loop / n };
    return { then, loop };
  }
}
