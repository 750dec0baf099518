// The overlay's logic: the pet, the break timer, the reminder card's
// decisions, the window over the desktop and the three loops (drawing, cursor,
// status). The page hands in the DOM and the shell through the small views
// below, so all of this runs and is tested without a document.
//
// In a shell with a native pet layer the page paints nothing itself: a timer
// computes frames (at most ten a second while the pet rests) and only a
// changed picture is sent; the shell reports cursor moves instead of being
// asked for the cursor. Elsewhere the page's canvas is painted on animation
// frames and the cursor is polled.
import type { PetBrain, PetRecord } from "../pet/brain";
import { POSE_PACE } from "../pet/record";
import type { Box, Species } from "../domain";
import type { DisplayOp } from "../pet/recorder";
import type { SpeciesProfile } from "../pet/species";
import type { RandomSource } from "../pet/random";
import type { BreakTimer } from "../break/timer";
import { MISS_FADE_MS, pageKibble, type KibbleView } from "../break/dismiss";
import { KIBBLE_SINK } from "../pet/renderer";
import { dismissAllows, type Settings, type SystemStatus } from "../shell/bridge";
import type { Monitor, PhysicalPosition, PhysicalSize } from "../shell/core";
import { areaOf, cardPlacement, distanceToRect, outsideArea, toPage, unionBox, usableScale, withinRect, type Area, type PagePoint, type Rect } from "./geometry";
import { isHiding, isQuiet, statusText } from "../session/status";
import { PetSession, type CardContent } from "../session/session";
import { PetPress } from "../session/press";
import type { PageQuery } from "../session/query";
import { boxArgs, LayerSender, samePicture, type LaterPicture, type LayerLoss, type PetFrame, type Rect4 } from "./layer";

export type { CardContent } from "../session/session";

/** What the page needs of the shell and of the bridge; every call may fail. */
export interface OverlayShell {
  readonly inShell: boolean;
  loadSettings(): Promise<Settings>;
  readSystemStatus(): Promise<SystemStatus>;
  setTrayStatus(text: string, paused: boolean): Promise<void>;
  countRest(): void;
  playCall(species: Species): void;
  onSettingsChanged(cb: (s: Settings) => void): unknown;
  onTrayAction(cb: (action: string) => void): unknown;
  cursorPosition(): Promise<PhysicalPosition>;
  monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
  setPosition(p: PhysicalPosition): Promise<unknown>;
  setSize(s: PhysicalSize): Promise<unknown>;
  show(): Promise<unknown>;
  setIgnoreCursorEvents(ignore: boolean): Promise<unknown>;
  setCursorPosition(x: number, y: number): Promise<unknown>;
  /** Draws a frame on the shell's native pet layer; absent where there is none. */
  petFrame?(frame: PetFrame): Promise<unknown>;
  /** The shell's layer stopped working; the page paints again. */
  onPetLayerLost?(cb: () => void): unknown;
  /** Asks the shell to look at the cursor every `ms` milliseconds. */
  cursorWatch?(ms: number): Promise<unknown>;
  /** The cursor moved: its desktop position in physical pixels. */
  onCursorMoved?(cb: (at: unknown) => void): unknown;
  /** The machine woke from a sleep: `{ secs }` slept. */
  onSystemSlept?(cb: (payload: unknown) => void): unknown;
}

/** The reminder card element. */
export interface CardView {
  readonly hidden: boolean;
  fill(content: CardContent): void;
  setName(name: string): void;
  open(): void;
  close(): void;
  /** Bounding rectangle in page pixels. */
  rect(): Rect;
  moveTo(left: number, top: number): void;
}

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
}

/** A kibble dragged from the bag, drawn with the pet on the shell's layer. */
export interface KibbleSpot {
  x: number;
  y: number;
  alpha: number;
}

/** The kibble drag and hold button of the card. */
export interface HoldControls {
  readonly feeding: boolean;
  readonly holding: boolean;
  startHold(): void;
  stopHold(completed?: boolean): void;
}

export interface Scheduler {
  /** Monotonic milliseconds. */
  now(): number;
  setTimeout(fn: () => void, ms: number): void;
  setInterval(fn: () => void, ms: number): void;
  requestFrame(fn: (now: number) => void): void;
}

export interface OverlayDeps {
  shell: OverlayShell;
  view: PageView;
  card: CardView;
  scheduler: Scheduler;
  query: PageQuery;
  /** `kibble` makes the dragged kibble: on the shell's layer while the pet is drawn there. */
  makeControls(brain: PetBrain, kibble: () => KibbleView): HoldControls;
  random?: RandomSource;
}

export const CURSOR_FAST_MS = 33;
export const CURSOR_SLOW_MS = 120;
export const STATUS_MS = 1000;
export const REMIND_AFTER_MS = 800;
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
// times, and each wake crosses the bridge once.
export const AHEAD_MS = 1000;
// A pointer this close to where the pet will be keeps the frames coming one
// by one, so that the pet notices it and clicks on the pet are taken at once.
const AHEAD_POINTER_MARGIN = 24;
const NOWHERE: Box = { x: -1e9, y: -1e9, w: 0, h: 0 };
// As long as the page canvas's opacity transition.
const FADE_MS = 400;
const STRICT_FACTOR = 0.45;
const STRICT_DEADBAND = 2;
const CARD_REACH = 4;
const CARD_FOLLOW = 360;
const DRAG_START = 6;
const BACK_IDLE_SECS = 1.5;

export class OverlayController {
  readonly session: PetSession;
  readonly brain: PetBrain;
  readonly timer: BreakTimer;
  readonly controls: HoldControls;
  status: SystemStatus = { idleSecs: null, fullscreen: false, inCall: false };
  paused = false;
  area: Area;
  switching = false;
  lastCursor: PagePoint | null = null;
  lastClickThrough: boolean | null = null;
  readonly petPress: PetPress;
  lastStatusTime: number;
  /** Where the pet is drawn: the shell's native layer, or the page's own canvas. */
  drawing: "layer" | "canvas" = "canvas";
  /** Why the page went back to its canvas, when it did. */
  layerLoss: LayerLoss | null = null;
  /** Cursor steps come from polling the shell, or from its cursor-moved events once one has come. */
  cursorSource: "poll" | "event" = "poll";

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
  /** Only the newest scheduled layer frame runs: a poke replaces a long wait. */
  private frameToken = 0;
  /** Kibbles dragged from the bag or fading after a miss, drawn on the layer with the pet. */
  private readonly kibbles: { x: number; y: number; missedAt: number | null }[] = [];
  /** The cursor's last desktop position from the shell's events. */
  private cursorAt: PhysicalPosition | null = null;
  private stepping = false;
  private stepAgain = false;
  private lastStepTime = -Infinity;
  private watchMs: number | null = null;
  private watchBusy = false;
  private watchOff = false;
  // Reused by every cursor step, so polling allocates no points of its own.
  private readonly point: PagePoint = { x: 0, y: 0 };

  constructor(private readonly d: OverlayDeps) {
    const start = d.scheduler.now();
    this.lastStatusTime = start;
    this.area = { x: 0, y: 0, width: d.view.width(), height: d.view.height(), scale: usableScale(d.view.pixelRatio()) };
    this.session = new PetSession(
      {
        countRest: () => d.shell.countRest(),
        playCall: (species) => d.shell.playCall(species),
        onGrab: (grabbing) => {
          if (!grabbing) return this.hideCard();
          const wasUp = !this.d.card.hidden;
          this.showCard();
          // A fresh grab while the card is up: the pet came onto another monitor.
          if (wasUp) this.placeCard();
        },
      },
      { speed: d.query.speed, start, random: d.random, awayText: "card.away" },
    );
    this.brain = this.session.brain;
    this.timer = this.session.timer;
    this.controls = d.makeControls(this.brain, () => (this.drawing === "layer" ? this.layerKibble() : pageKibble()));
    this.petPress = new PetPress(this.brain, { dragStart: DRAG_START, refusedPickUp: "press", secondPress: "carry" }, () =>
      this.session.pat(),
    );
  }

  /** The pet is being carried by the pointer. */
  get dragging(): boolean {
    return this.petPress.dragging;
  }

  set dragging(on: boolean) {
    this.petPress.dragging = on;
  }

  get press(): { x: number; y: number; id: number } | null {
    return this.petPress.press;
  }

  get speed(): number {
    return this.session.speed;
  }

  get settings(): Settings {
    return this.session.settings;
  }

  // ---------- start-up ----------

  async start(): Promise<void> {
    const { shell, scheduler } = this.d;
    await this.session.follow(shell, (s) => this.applySettings(s));
    shell.onTrayAction((a) => this.onTrayAction(a));
    shell.onSystemSlept?.((p) => this.systemSlept(p));
    if (shell.inShell) await this.placeWindow();
    this.resizeCanvas();
    this.brain.settle(0.78 * this.brain.W, 20);
    this.watchCursor();
    this.scheduleCursor();
    scheduler.setInterval(() => void this.statusTick(), STATUS_MS);
    void this.statusTick();
    this.startDrawing();
    if (this.d.query.remind) scheduler.setTimeout(() => this.remindNow(), REMIND_AFTER_MS);
  }

  /** Fits the window to the monitor under the cursor (else the primary one), shows it, lets clicks through. */
  private async placeWindow(): Promise<void> {
    const { shell } = this.d;
    let at: PhysicalPosition | null = null;
    try {
      at = await shell.cursorPosition();
    } catch {
      at = null;
    }
    let monitor: Monitor | null = null;
    if (at) monitor = await shell.monitorFromPoint(at.x, at.y).catch(() => null);
    if (!monitor) monitor = await shell.primaryMonitor().catch(() => null);
    // Without a monitor, or when fitting fails, the window keeps the place the
    // shell gave it: a pet on a smaller window beats no pet at all.
    if (monitor) await this.fitToMonitor(monitor).catch(() => {});
    await shell.show().catch(() => {});
    await this.setClickThrough(true);
  }

  // ---------- settings and tray ----------

  applySettings(s: Settings): void {
    this.session.apply(s);
    this.d.card.setName(s.name);
    if (!this.d.card.hidden) this.showCard();
    // The species, its size, the name: pictures sent ahead show the old ones.
    this.poke(true);
  }

  onTrayAction(action: string): void {
    if (action === "remind-now") {
      this.remindNow();
    } else if (action === "toggle-pause") {
      this.paused = !this.paused;
      if (this.paused) this.brain.standDown();
      // The tray's check mark and status line follow at once, not at the next tick.
      void this.reportStatus();
    } else if (action === "rest") {
      // The desktop notice's buttons, where the card may be out of sight: as the hold button and "later".
      if (!this.d.card.hidden) this.brain.release("key");
    } else if (action === "later") {
      if (!this.d.card.hidden && this.timer.canSnooze) this.snoozeFromCard();
    }
    this.poke(true);
  }

  /** Time asleep is time away: as long as the break, it is one. */
  systemSlept(payload: unknown): void {
    const secs = (payload as { secs?: unknown } | null)?.secs;
    if (typeof secs !== "number" || !Number.isFinite(secs) || secs < 0) return;
    // A pet released "away" counts the rest itself.
    if (this.session.slept(secs) === "rested") this.d.shell.countRest();
    this.poke(true);
  }

  remindNow = (): void => {
    if (this.paused) this.paused = false;
    if (this.brain.counting) this.brain.remind();
    this.poke();
  };

  // ---------- card ----------

  showCard(): void {
    const card = this.d.card;
    card.fill(this.session.card());
    if (card.hidden) {
      card.open();
      this.placeCard();
    }
  }

  placeCard(a = this.brain.anchor ?? this.brain.target()): void {
    const b = this.brain;
    const r = this.d.card.rect();
    const { left, top } = cardPlacement(a, b.pet.x, r.width, r.height, this.d.view.width(), this.d.view.height());
    this.d.card.moveTo(left, top);
  }

  /**
   * A card left far behind by the held cursor moves along, but never under a
   * hand at work, nor from under a pointer that has come back to it (the pet
   * may not have caught up with that pointer yet: it does not chase onto the card).
   */
  followCard(): void {
    const c = this.controls;
    const a = this.brain.anchor;
    const at = this.lastCursor;
    if (this.d.card.hidden || c.holding || c.feeding || !a || (at && this.nearCard(at.x, at.y))) return;
    if (distanceToRect(this.d.card.rect(), a.x, a.y) > CARD_FOLLOW) this.placeCard();
  }

  hideCard(): void {
    this.d.card.close();
    this.controls.stopHold();
  }

  nearCard(x: number, y: number): boolean {
    const card = this.d.card;
    return !card.hidden && withinRect(card.rect(), x, y, CARD_REACH);
  }

  snoozeFromCard(): void {
    this.session.snooze();
  }

  // ---------- pointer, keys ----------

  setPointer(x: number, y: number): void {
    const c = this.controls;
    if (c.feeding || c.holding || this.nearCard(x, y)) return;
    if (x >= 0 && x <= this.d.view.width() && y >= 0) this.brain.aimAt(x, y);
    else this.brain.aimAt(null, null);
  }

  wantsPointer(x: number, y: number): boolean {
    const c = this.controls;
    if (this.dragging || c.feeding || c.holding || this.nearCard(x, y)) return true;
    if (this.d.view.hiding) return false;
    return this.brain.hit(x, y);
  }

  /** Sends the click-through value to the shell only when it changes. */
  async setClickThrough(ignore: boolean): Promise<void> {
    if (!this.d.shell.inShell || ignore === this.lastClickThrough) return;
    this.lastClickThrough = ignore;
    try {
      await this.d.shell.setIgnoreCursorEvents(ignore);
    } catch {
      // Unknown now: the next step sends its value again.
      if (this.lastClickThrough === ignore) this.lastClickThrough = null;
    }
  }

  /** A press on the pet; true when the page should capture the pointer. */
  pointerDown(x: number, y: number, id: number): boolean {
    const capture = this.petPress.down(x, y, id);
    this.poke();
    return capture;
  }

  pointerMove(x: number, y: number, id: number): void {
    if (!this.d.shell.inShell) this.setPointer(x, y);
    this.petPress.move(x, y, id);
    this.poke();
  }

  pointerUp(id: number): void {
    this.petPress.up(id);
    this.poke();
  }

  /** A Space press starts the hold where holding is a way to rest; true when its default is prevented. */
  keyDown(code: string, repeat: boolean): boolean {
    if (code !== "Space" || repeat || !dismissAllows(this.settings.dismiss, "key")) return false;
    this.controls.startHold();
    this.poke();
    return true;
  }

  keyUp(code: string): void {
    if (code === "Space") this.controls.stopHold();
    this.poke();
  }

  // ---------- window ----------

  resizeCanvas(): void {
    const v = this.d.view;
    const w = v.width();
    const h = v.height();
    v.sizeSurface(w, h, usableScale(v.pixelRatio()));
    this.brain.resize(w, h);
    this.poke();
  }

  async fitToMonitor(m: Monitor): Promise<void> {
    const before = this.area;
    const area = areaOf(m);
    this.area = area;
    try {
      await this.d.shell.setPosition({ x: area.x, y: area.y });
      await this.d.shell.setSize({ width: area.width, height: area.height });
    } catch (e) {
      // The window did not get there: keep the area it covers, so a later step tries again.
      this.area = before;
      throw e;
    }
    this.resizeCanvas();
  }

  // ---------- cursor loop ----------

  cursorDelay(): number {
    const b = this.brain;
    if (b.mode === "remind" || this.dragging) return CURSOR_FAST_MS;
    // With the shell's reports a moving pointer is seen within the slow period
    // anyway, and frames step at the last position as the pet moves under it:
    // only a pet that chases the pointer needs it sooner.
    if (this.cursorSource === "event") return b.pet.state === "play" ? CURSOR_FAST_MS : CURSOR_SLOW_MS;
    return b.resting ? CURSOR_SLOW_MS : CURSOR_FAST_MS;
  }

  private readonly cursorLoop = (): void => {
    // Once the shell reports moves, polling ends for good.
    if (this.cursorSource === "event") return;
    this.stepping = true;
    this.lastStepTime = this.d.scheduler.now();
    this.cursorStep().then(this.polled, this.polled);
  };

  private readonly polled = (): void => {
    this.stepped();
    if (this.cursorSource === "poll") this.scheduleCursor();
  };

  private readonly scheduleCursor = (): void => {
    this.d.scheduler.setTimeout(this.cursorLoop, this.cursorDelay());
  };

  /** Subscribes to the shell's cursor reports, where it makes them. */
  private watchCursor(): void {
    const shell = this.d.shell;
    if (!shell.inShell || !shell.onCursorMoved || !shell.cursorWatch) {
      this.watchOff = true;
      return;
    }
    shell.onCursorMoved((at) => this.cursorMoved(at));
    this.updateWatch();
  }

  /** Tells the shell how often to look at the cursor whenever the wanted period changes. */
  private updateWatch(): void {
    const watch = this.d.shell.cursorWatch;
    const ms = this.cursorDelay();
    if (this.watchOff || !watch || this.watchBusy || ms === this.watchMs) return;
    this.watchBusy = true;
    this.watchMs = ms;
    watch(ms).then(
      () => {
        this.watchBusy = false;
        this.updateWatch();
      },
      () => {
        // The shell keeps its own period, or has no reports and the loop polls on.
        this.watchBusy = false;
        this.watchOff = true;
      },
    );
  }

  /** A cursor-moved event: one cursor step at that position. */
  cursorMoved(at: unknown): void {
    const p = at as Partial<PhysicalPosition> | null;
    if (typeof p !== "object" || p === null || !Number.isFinite(p.x) || !Number.isFinite(p.y)) return;
    this.cursorSource = "event";
    this.cursorAt = { x: p.x as number, y: p.y as number };
    this.stepAt();
  }

  /** A step at the last reported position; one step at a time, a report during a step runs one more after it. */
  private stepAt(): void {
    const at = this.cursorAt;
    if (!at) return;
    if (this.stepping) {
      this.stepAgain = true;
      return;
    }
    this.stepping = true;
    this.lastStepTime = this.d.scheduler.now();
    this.cursorStep(at).then(this.stepped, this.stepped);
  }

  private readonly stepped = (): void => {
    this.stepping = false;
    this.poke();
    this.updateWatch();
    if (this.stepAgain) {
      this.stepAgain = false;
      this.stepAt();
    }
  };

  /**
   * With reports, a still cursor sends none, but the pet moves under it: each
   * frame runs a step at the last position at the cursor loop's period.
   */
  private cursorAfterFrame(now: number): void {
    if (this.cursorSource === "event" && !this.stepping && now - this.lastStepTime >= this.cursorDelay()) this.stepAt();
    this.updateWatch();
  }

  /** One cursor step: at the given desktop position, or at the one the shell answers. */
  async cursorStep(at?: PhysicalPosition): Promise<void> {
    const shell = this.d.shell;
    if (!shell.inShell || this.switching) return;
    const c = at ?? (await shell.cursorPosition());
    const area = this.area;
    const pt = toPage(area, c.x, c.y, this.point);
    const b = this.brain;

    if (outsideArea(area, c.x, c.y) && b.reminding) {
      const m = await shell.monitorFromPoint(c.x, c.y);
      if (m && (m.workArea.position.x !== area.x || m.workArea.position.y !== area.y)) {
        const fromLeft = m.workArea.position.x > area.x;
        this.switching = true;
        let fitted = false;
        try {
          await this.fitToMonitor(m);
          fitted = true;
        } catch {
          fitted = false;
        } finally {
          this.switching = false;
        }
        // The pet enters at the edge that faces the monitor it came from.
        if (fitted) {
          // The cursor is where the pet runs to now, even where the card stood
          // on the old monitor's page; the card then moves beside it.
          const p = toPage(this.area, c.x, c.y, this.point);
          b.aimAt(p.x, p.y);
          this.lastCursor = { x: p.x, y: p.y };
          b.arriveFrom(fromLeft ? "left" : "right");
          if (!this.d.card.hidden) this.placeCard(b.target());
        }
        return;
      }
    }

    const last = this.lastCursor;
    if (this.settings.strict && last && b.holding && !this.nearCard(pt.x, pt.y)) {
      const dx = pt.x - last.x;
      const dy = pt.y - last.y;
      const nx = last.x + dx * STRICT_FACTOR;
      const ny = last.y + dy * STRICT_FACTOR;
      // A desktop that lets no program move the pointer (Wayland): the pet follows it as it is.
      if (Math.hypot(dx, dy) > STRICT_DEADBAND && (await shell.setCursorPosition(nx, ny).then(() => true, () => false))) {
        last.x = nx;
        last.y = ny;
        // The cursor is there now; a step before the shell reports it must not pull it again.
        if (this.cursorAt) this.cursorAt = { x: this.area.x + nx * this.area.scale, y: this.area.y + ny * this.area.scale };
        this.setPointer(nx, ny);
        return;
      }
    }

    if (last) {
      last.x = pt.x;
      last.y = pt.y;
    } else {
      this.lastCursor = { x: pt.x, y: pt.y };
    }
    this.setPointer(pt.x, pt.y);
    await this.setClickThrough(!this.wantsPointer(pt.x, pt.y));
  }

  // ---------- status tick ----------

  async statusTick(): Promise<void> {
    const { shell, scheduler, view } = this.d;
    const now = scheduler.now();
    const elapsed = ((now - this.lastStatusTime) / 1000) * this.speed;
    this.lastStatusTime = now;
    try {
      this.status = await shell.readSystemStatus();
    } catch {
      // the last status stays in force
    }
    const s = this.settings;
    const st = this.status;
    const b = this.brain;
    view.setHiding(isHiding(s.autoQuiet, st, b.mode));

    if (b.counting) {
      const answer = this.timer.tick(elapsed, { idleSecs: st.idleSecs, quiet: isQuiet(s.autoQuiet, st), paused: this.paused });
      if (answer === "remind") b.remind();
      else if (answer === "rested") shell.countRest();
    } else if (st.idleSecs !== null && !this.session.releaseIfAway(st.idleSecs) && b.onBreak && st.idleSecs < BACK_IDLE_SECS) {
      b.userBack();
    }

    this.poke();
    await this.reportStatus();
  }

  /** The countdown (or pause, or break) in the title and the tray. */
  private async reportStatus(): Promise<void> {
    const text = statusText({
      paused: this.paused,
      reminding: this.brain.reminding,
      pending: this.timer.pending,
      left: this.timer.left,
    });
    this.d.view.setTitle(`Nappity · ${text}`);
    try {
      await this.d.shell.setTrayStatus(text, this.paused);
    } catch {
      // the tray keeps its last text
    }
  }

  // ---------- drawing loop ----------

  /** Draws on the shell's layer where it has one, else on the page's canvas. */
  private startDrawing(): void {
    const { shell, view, scheduler } = this.d;
    const send = shell.petFrame;
    if (shell.inShell && send && view.record) {
      this.drawing = "layer";
      this.layer = new LayerSender((f) => send(f), (why) => this.loseLayer(why));
      shell.onPetLayerLost?.(() => this.loseLayer("lost"));
      this.scheduleLayerFrame(0);
    } else {
      scheduler.requestFrame(this.frame);
    }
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
    if (this.drawing !== "layer") return;
    this.layer?.stop();
    this.drawing = "canvas";
    this.layerLoss = why;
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
    if (this.drawing !== "layer") return;
    try {
      this.drawFrame(this.d.scheduler.now());
    } finally {
      if (this.drawing === "layer") {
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
      this.d.card.hidden, this.d.view.hiding, this.kibbles.length, this.press ? 1 : 0, this.paused].join("|");
  }

  /** After something happened: pictures sent ahead that no longer hold are replaced at once. */
  private poke(always = false): void {
    const a = this.ahead;
    if (!a || this.drawing !== "layer") return;
    if (!always && this.pictureKey(a.still) === a.key && !this.pointerNear(a.sweep)) return;
    this.scheduleLayerFrame(0);
  }

  private pointerNear(b: Box): boolean {
    const c = this.lastCursor;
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
    const s = this.session;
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
    if (this.drawing !== "canvas") return;
    try {
      this.drawFrame(now);
    } finally {
      // One bad frame must not stop the pet for good.
      this.d.scheduler.requestFrame(this.frame);
    }
  };

  private drawFrame(now: number): void {
    const b = this.brain;
    const onLayer = this.drawing === "layer";
    // On the layer the timer already keeps the pace.
    const elapsed = onLayer && this.ahead ? this.catchUp(now) : this.session.frame(now, !onLayer && b.resting ? RESTING_FRAME_MS : -Infinity);
    if (elapsed === null) return;
    if (onLayer) {
      const p = b.pet;
      this.still = !p.jump && p.x === this.lastPlace.x && p.y === this.lastPlace.y && POSE_PACE[p.pose] !== "move";
      this.lastPlace.x = p.x;
      this.lastPlace.y = p.y;
      this.followCard();
      this.sendFrame(now, elapsed);
    } else {
      this.d.view.draw(b.pet, b.S, now);
      this.followCard();
    }
    this.cursorAfterFrame(now);
  }

  private sendFrame(now: number, elapsed: number): void {
    const { view } = this.d;
    const b = this.brain;
    const target = view.hiding ? 0 : 1;
    const step = elapsed / FADE_MS;
    this.fade = target > this.fade ? Math.min(target, this.fade + step) : Math.max(target, this.fade - step);
    const card = this.cardArgs();
    const reach = b.reaching;
    if (this.fade === 0) {
      this.layer?.offer({ box: null, card, reach, ops: [] });
      // Hidden during full-screen work: nothing to draw until that changes;
      // the brain lives through the time when the page wakes.
      if (b.mode === "free" && !card) {
        this.ahead = { until: now + AHEAD_MS, key: this.pictureKey(false), still: false, sweep: NOWHERE, step: this.frameDelay() };
      }
      return;
    }
    const { box, ops } = view.record!(b.pet, b.S, now, this.fade, this.kibbleSpots(now));
    const frame: PetFrame = { box: boxArgs(box), card, reach, ops };
    const then = this.lookAhead(now, frame, box);
    this.layer?.offer(then ? { ...frame, then } : frame);
  }

  /**
   * The pictures of the next second, when nothing but time changes them: a
   * pet keeping a still pose in its place, walking along its platform or
   * dashing at play toward a still pointer.
   * Null when the page must draw frame by frame.
   */
  private lookAhead(now: number, first: PetFrame, box: Box): LaterPicture[] | null {
    const { view, card } = this.d;
    const b = this.brain;
    const p = b.pet;
    if (b.mode !== "free" || this.fade !== 1 || this.kibbles.length > 0 || !card.hidden || this.press) return null;
    if (p.bubbleT > 0 || p.talk > 0) return null;
    const step = this.frameDelay();
    const steps = Math.ceil(AHEAD_MS / step) - 1;
    const walking = !this.still && (p.pose === "walk" || p.pose === "run");
    if (!this.still && !walking) return null;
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
    return then;
  }

  private cardArgs(): Rect4 | null {
    const card = this.d.card;
    if (card.hidden) return null;
    const r = card.rect();
    return [r.left, r.top, r.width, r.height];
  }
}
