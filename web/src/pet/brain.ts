// The pet's behaviour engine: where it is, what it does, how it is drawn.

import { moodWeights, pickWeighted, speciesProfile, type SpeciesProfile } from "./species";
import * as motion from "./motion";
import { clamp, signOf } from "./motion";
import { randIn, systemSource, type RandomSource } from "./random";
import type { JumpArc, NavOrder, PetRecord, Platform } from "./record";
import { t } from "../i18n/i18n";
import type { Box, FreeActivity, Liveliness, Mode, PetState, Point, Pose, ReleaseKind, Species } from "../domain";

export type { JumpArc, NavOrder, PetRecord, Platform };

/** Page callbacks; each may be absent. */
export interface BrainHooks {
  onGrab?: (grabbing: boolean) => void;
  onVoice?: () => void;
  onRested?: (kind: ReleaseKind) => void;
  onHome?: () => void;
}

// What a free pet may start when it picks its next activity.
const CHOICES = ["tosleep", "idle", "groom", "walk", "zoom", "play"] as const satisfies readonly PetState[];
// What may befall a reminder in any of its states: a release, a snooze, a stand-down.
const ENDINGS = ["eat", "pat", "rest", "snooze", "leave"] as const satisfies readonly PetState[];

/**
 * The state table. Every column is read by the code:
 * - `mode`: the mode the state belongs to, and so the pet's mode;
 * - `poses`: what it shows once settled; a pose set with the state must be one of them;
 * - `energy`: whether it restores the pet's energy, spends it or slowly wears it;
 * - `untimed`: what a free state set without a duration does: move on at once
 *   ("next"; the walking ones get here only when their order was dropped, a
 *   move to another monitor) or stay until something else moves it;
 * - `stage`: where a reminder stands: "chase" (running to the cursor), "hold"
 *   (paw on the cursor), "leap" (jumping after a moved cursor), "treat"
 *   (released by a kibble or the hold button), "break" (asleep while the user
 *   is away), "home" (on its way back), "wait" (snoozed: the timer runs again),
 *   "ready" (due, but the user is busy: it waits for a pause, the timer stopped);
 * - `reach`: the pet runs to, hangs on or follows the pointer;
 * - `to`: the states it may go to; `setState` refuses any other.
 * How each state is entered and left is above its line; the operations below
 * are the transitions. Any free pet may be picked up ("held"), called to a
 * reminder ("approach") or made ready for one ("ready"), and one on its feet
 * patted ("happy").
 */
export const STATE_TABLE = {
  // free
  // sleeping spot reached / page start → time up: chooseNext
  sleep:    { mode: "free",   poses: ["sleep"],               energy: "gain",  untimed: "next", stage: "none",  reach: false, to: [...CHOICES, "held", "approach", "ready"] },
  // begin("sleep"), end of a reminder → arrival: "sleep"
  tosleep:  { mode: "free",   poses: ["walk", "jump"],        energy: "wear",  untimed: "next", stage: "none",  reach: false, to: ["sleep", ...CHOICES, "held", "approach", "ready", "happy"] },
  // begin("idle") → time up: chooseNext
  idle:     { mode: "free",   poses: ["sit", "loaf"],         energy: "wear",  untimed: "stay", stage: "none",  reach: false, to: [...CHOICES, "held", "approach", "ready", "happy"] },
  // begin("groom") → time up: chooseNext
  groom:    { mode: "free",   poses: ["groom"],               energy: "wear",  untimed: "stay", stage: "none",  reach: false, to: [...CHOICES, "held", "approach", "ready", "happy"] },
  // begin("walk") → arrival: "pause" 2–5 s
  walk:     { mode: "free",   poses: ["walk"],                energy: "spend", untimed: "next", stage: "none",  reach: false, to: ["pause", ...CHOICES, "held", "approach", "ready", "happy"] },
  // begin("zoom") → arrival: "pause" 1.6 s
  zoom:     { mode: "free",   poses: ["run"],                 energy: "spend", untimed: "next", stage: "none",  reach: false, to: ["pause", ...CHOICES, "held", "approach", "ready", "happy"] },
  // end of walk, zoom, fall → time up: chooseNext
  pause:    { mode: "free",   poses: ["sit"],                 energy: "wear",  untimed: "next", stage: "none",  reach: false, to: [...CHOICES, "held", "approach", "ready", "happy"] },
  // begin("play") → time up: chooseNext
  play:     { mode: "free",   poses: ["run", "sit"],          energy: "spend", untimed: "stay", stage: "none",  reach: false, to: [...CHOICES, "held", "approach", "ready", "happy"] },
  // pat on an awake pet that perks up → time up: eyes natural, chooseNext
  happy:    { mode: "free",   poses: ["sit"],                 energy: "wear",  untimed: "next", stage: "none",  reach: false, to: [...CHOICES, "held", "approach", "ready", "happy"] },
  // pickUp → drop: "fall"; remind: fall, then "approach"
  held:     { mode: "free",   poses: ["held"],                energy: "wear",  untimed: "stay", stage: "none",  reach: false, to: ["fall", "held"] },
  // drop → landing: "pause" 1.5 s
  fall:     { mode: "free",   poses: ["jump"],                energy: "wear",  untimed: "next", stage: "none",  reach: false, to: ["pause", ...CHOICES, "held", "approach", "ready", "happy"] },
  // remind
  // remind, arriveFrom → leap lands in the air: "grab"
  approach: { mode: "remind", poses: ["run", "jump"],         energy: "spend", untimed: "stay", stage: "chase", reach: true,  to: ["grab", "approach", ...ENDINGS] },
  // end of approach or regrab → target moved > 26 px: "regrab"; release: eat / pat / rest; snooze; standDown: "leave"
  grab:     { mode: "remind", poses: ["paw", "belly"],        energy: "wear",  untimed: "stay", stage: "hold",  reach: true,  to: ["regrab", "approach", ...ENDINGS] },
  // grab, pointer moved → landing: "grab", grab time kept
  regrab:   { mode: "remind", poses: ["jump"],                energy: "wear",  untimed: "stay", stage: "leap",  reach: true,  to: ["grab", "approach", ...ENDINGS] },
  // release("feed") → 4 s: "lick"
  eat:      { mode: "remind", poses: ["eat"],                 energy: "wear",  untimed: "stay", stage: "treat", reach: false, to: ["lick", ...ENDINGS] },
  // end of eat → 1.4 s: goHome
  lick:     { mode: "remind", poses: ["sit"],                 energy: "wear",  untimed: "stay", stage: "treat", reach: false, to: [...ENDINGS] },
  // release("key") → 1.4 s: goHome
  pat:      { mode: "remind", poses: ["sit"],                 energy: "wear",  untimed: "stay", stage: "treat", reach: false, to: [...ENDINGS] },
  // release("away") → userBack or standDown: goHome
  rest:     { mode: "remind", poses: ["sleep"],               energy: "gain",  untimed: "stay", stage: "break", reach: false, to: [...ENDINGS] },
  // goHome → landing on the floor (or at once): free, "tosleep"
  leave:    { mode: "remind", poses: ["jump"],                energy: "spend", untimed: "stay", stage: "home",  reach: false, to: ["tosleep", ...ENDINGS] },
  // getReady (due while the user types or drags) → remind: "approach"; quiet: "pause"; standDown: goHome
  ready:    { mode: "remind", poses: ["sit", "jump"],         energy: "wear",  untimed: "stay", stage: "ready", reach: false, to: ["approach", "pause", "leave"] },
  // snooze → remind: "approach"; standDown: goHome
  snooze:   { mode: "remind", poses: ["walk", "jump", "sit"], energy: "wear",  untimed: "stay", stage: "wait",  reach: false, to: ["approach", "ready", ...ENDINGS] },
} as const satisfies Record<PetState, StateRow>;

export type ReminderStage = "none" | "chase" | "hold" | "leap" | "treat" | "break" | "home" | "wait" | "ready";

export interface StateRow {
  mode: Mode;
  poses: readonly Pose[];
  energy: "gain" | "spend" | "wear";
  untimed: "next" | "stay";
  stage: ReminderStage;
  reach: boolean;
  to: readonly PetState[];
}

const ENERGY_RATE = { gain: 0.004, spend: -0.006, wear: -0.0008 } as const;

const row = (s: PetState): StateRow => STATE_TABLE[s];

// Development builds and tests stop at a step outside the table; a built page
// (or a bundle made without Vite, which has no env) takes the step as before
// and says so once, so that the pet lives on.
const STRICT = import.meta.env?.DEV === true;
const reported = new Set<string>();

function outsideTable(what: string): void {
  if (STRICT) throw new Error(what);
  if (reported.has(what)) return;
  reported.add(what);
  console.error(`pet: ${what}`);
}

/** Settings the page hands the brain; a missing field keeps what is in force. */
export interface BrainConfig {
  species?: Species;
  liveliness?: Liveliness;
  /** Size factor of the pet. */
  scale?: number;
}

function clamp01(v: number): number {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

function grabLevel(s: number): number {
  return s < 60 ? 1 : s < 120 ? 2 : 3;
}

export class PetBrain {
  hooks: BrainHooks;
  W = 800;
  H = 600;
  P: Platform[] = [{ x1: 0, x2: 800, y: 600 }];
  pointer: { x: number | null; y: number | null } = { x: null, y: null };
  anchor: Point | null = null;
  grabT = 0;
  maxY: number | null = null;
  species: Species = "cat";
  liveliness: Liveliness = "normal";
  voiceT = 0;
  pet: PetRecord;

  private readonly source: RandomSource;
  // Reused by the per-frame target reads so that a frame allocates nothing.
  private readonly aimed: Point = { x: 0, y: 0 };

  // Follow-up actions, bound once so that starting an order allocates only the order.
  private readonly grabFresh = (): void => this.grab(false);
  private readonly grabAgain = (): void => this.grab(true);
  private readonly fallAsleep = (): void => this.setState("sleep", randIn(this.source, 40, 120), "sleep");
  private readonly walkDone = (): void => this.setState("pause", randIn(this.source, 2, 5), "sit");
  private readonly zoomDone = (): void => this.setState("pause", 1.6, "sit");
  private readonly fallDone = (): void => this.setState("pause", 1.5, "sit");
  private readonly snoozeDone = (): void => {
    this.pet.pose = "sit";
  };
  // Home: the pet is free again, and the page hears of it then.
  private readonly homeFinish = (): void => {
    this.anchor = null;
    this.begin("sleep");
    this.hooks.onHome?.();
  };

  constructor(hooks: BrainHooks = {}, source: RandomSource = systemSource) {
    this.hooks = hooks;
    this.source = source;
    this.pet = {
      x: 120,
      y: 600,
      plat: 0,
      dir: 1,
      scale: 1.35,
      pose: "sleep",
      phase: 0,
      seed: source.random() * 10,
      state: "sleep",
      t: 0,
      dur: 8,
      nav: null,
      jump: null,
      bubble: null,
      bubbleT: 0,
      talk: 0,
      level: 0,
      energy: 0.5,
      food: 0.6,
      curious: 0.5,
      bowl: false,
      kibble: 0,
      eyes: null,
      tilt: 0,
      vyHint: 0,
    };
  }

  get S(): SpeciesProfile {
    return speciesProfile(this.species);
  }

  /** The mode of the pet's state. */
  get mode(): Mode {
    return row(this.pet.state).mode;
  }

  get floorY(): number {
    return this.P[0].y;
  }

  get resting(): boolean {
    const p = this.pet;
    return (
      this.mode === "free" &&
      !p.jump &&
      !p.nav &&
      p.bubble === null &&
      (p.state === "sleep" || p.state === "idle")
    );
  }

  /** A reminder is on: the pet runs to, holds or was released from the cursor; a snoozing or ready pet only waits. */
  get reminding(): boolean {
    const stage = row(this.pet.state).stage;
    return this.mode === "remind" && stage !== "wait" && stage !== "ready";
  }

  /** A reminder is due and the pet sits up, waiting for the user to pause before it reaches. */
  get ready(): boolean {
    return row(this.pet.state).stage === "ready";
  }

  /** The break timer counts: the pet is free, or snoozing. */
  get counting(): boolean {
    return !this.reminding;
  }

  /** The pet has the cursor in its paws. */
  get holding(): boolean {
    return row(this.pet.state).stage === "hold";
  }

  /** The pet holds the cursor or leaps after it: what a kibble or a tap can reach. */
  get clinging(): boolean {
    const stage = row(this.pet.state).stage;
    return stage === "hold" || stage === "leap";
  }

  /** The pet sleeps where the user left it, waiting for the user's return. */
  get onBreak(): boolean {
    return row(this.pet.state).stage === "break";
  }

  /** The reminder is over and the pet on its way home. */
  get homeward(): boolean {
    return row(this.pet.state).stage === "home";
  }

  /** The pet runs to, hangs on or follows the pointer. */
  get reaching(): boolean {
    return row(this.pet.state).reach;
  }

  /** Settings that shape the pet; the page has checked them. */
  configure(c: BrainConfig): void {
    if (c.species !== undefined) this.species = c.species;
    if (c.liveliness !== undefined) this.liveliness = c.liveliness;
    if (c.scale !== undefined) this.pet.scale = c.scale;
  }

  /** Where the pointer (cursor, finger, a chosen spot) is; null when unknown. Kept in the same record. */
  aimAt(x: number | null, y: number | null): void {
    const q = this.pointer;
    q.x = x === null || y === null ? null : x;
    q.y = x === null || y === null ? null : y;
  }

  /** The lowest point a reminder may aim at, e.g. above a sheet; null for the floor. */
  setCeiling(y: number | null): void {
    this.maxY = y;
  }

  /** Puts the pet on the floor at `x`, asleep for `secs` seconds: how every page starts. */
  settle(x: number, secs: number): void {
    const p = this.pet;
    p.x = x;
    p.y = this.floorY;
    p.plat = 0;
    // A fresh start from wherever the pet was, not a step of its life.
    this.enter("sleep", secs, "sleep");
  }

  resize(width: number, height: number, platforms?: readonly Platform[]): void {
    if (!Number.isFinite(width) || !Number.isFinite(height)) {
      throw new RangeError(`page size must be finite numbers, got ${width} × ${height}`);
    }
    if (platforms?.some((q) => !Number.isFinite(q.x1) || !Number.isFinite(q.x2) || !Number.isFinite(q.y))) {
      throw new RangeError("platform ends and baselines must be finite numbers");
    }
    this.W = width;
    this.H = height;
    this.P = platforms && platforms.length > 0
      ? platforms.map((q) => ({ x1: q.x1, x2: q.x2, y: q.y }))
      : [{ x1: 0, x2: width, y: height - 2 }];
    const p = this.pet;
    const on = p.plat >= 0 ? this.P[p.plat] : undefined;
    if (on) {
      p.y = on.y;
      p.x = clamp(p.x, on.x1 + 10, on.x2 - 10);
    } else {
      // A platform that no longer exists leaves the pet in the air.
      p.plat = -1;
      p.x = clamp(p.x, 20, width - 20);
      p.y = clamp(p.y, 40, this.floorY);
    }
    // A jump in flight must still come down on its platform as it now is.
    const j = p.jump;
    if (j && j.plat >= 0) {
      const lp = this.P[j.plat];
      if (lp) {
        j.x1 = clamp(j.x1, lp.x1 + 10, lp.x2 - 10);
        j.y1 = lp.y;
      } else {
        j.plat = -1;
        j.x1 = clamp(j.x1, 20, width - 20);
        j.y1 = clamp(j.y1, 40, this.floorY);
      }
    }
  }

  /**
   * Moves the pet to `state` for `dur` seconds (0: untimed), showing `pose`
   * when given. A step the table does not allow, or a pose the state does not
   * show, is refused (see `outsideTable`).
   */
  setState(state: PetState, dur = 0, pose?: Pose): void {
    const from = this.pet.state;
    if (!row(from).to.includes(state)) outsideTable(`no step from "${from}" to "${state}" in the state table`);
    this.enter(state, dur, pose);
  }

  private enter(state: PetState, dur: number, pose?: Pose): void {
    const p = this.pet;
    if (pose !== undefined && !row(state).poses.includes(pose)) outsideTable(`"${state}" does not show the pose "${pose}"`);
    if (p.jump) p.jump.after = null;
    p.state = state;
    p.t = 0;
    p.dur = dur;
    p.nav = null;
    if (pose !== undefined) p.pose = pose;
  }

  update(dt: number): void {
    if (!(dt >= 0) || !Number.isFinite(dt)) {
      throw new RangeError(`update needs a finite, non-negative time step, got ${dt}`);
    }
    const p = this.pet;
    p.t += dt;
    if (p.bubbleT > 0) {
      p.bubbleT -= dt;
      if (p.bubbleT <= 0) p.bubble = null;
    }
    if (p.talk > 0) p.talk -= dt;

    const s = p.state;
    p.energy = clamp01(p.energy + ENERGY_RATE[row(s).energy] * dt);
    p.food = clamp01(p.food - 0.0004 * dt + (s === "eat" ? 0.12 * dt : 0));
    p.curious = clamp01(p.curious + (s === "play" ? -0.02 : s === "sleep" ? 0.001 : 0.003) * dt);

    if (s === "held") return;
    if (motion.stepJump(p, dt)) return;
    if (motion.stepNav(p, this.P, dt)) return;
    if (this.mode === "free") this.freeStep(dt);
    else this.remindStep(dt);
  }

  private freeStep(dt: number): void {
    const p = this.pet;
    if (p.state === "play") {
      const a = this.aim();
      if (!motion.dashStep(p, motion.dashGoal(p, a.x, this.P[0]), this.S.run, dt)) {
        p.pose = "sit";
        p.dir = signOf(a.x - p.x);
        const remark = this.S.playRemark;
        if (remark && this.source.random() < remark.rate * dt) this.say(t(remark.says), 0.6);
      }
    }
    if (p.state === "happy" && p.t > p.dur) p.eyes = null;
    if (p.dur !== 0) {
      if (p.t > p.dur) this.chooseNext();
    } else if (row(p.state).untimed === "next") {
      this.chooseNext();
    }
  }

  private remindStep(dt: number): void {
    const p = this.pet;
    switch (p.state) {
      case "grab": {
        this.grabT += dt;
        p.level = grabLevel(this.grabT);
        p.pose = p.level === 3 ? "belly" : "paw";
        this.voiceT -= dt;
        if (p.level >= 2 && this.voiceT <= 0) {
          this.voiceT = 12;
          this.say(this.S.call, 1.1);
          p.talk = 0.5;
          this.hooks.onVoice?.();
        }
        const a = this.aim();
        const an = this.anchor;
        if (an && Math.hypot(a.x - an.x, a.y - an.y) > 26) {
          const ax = a.x;
          const ay = a.y;
          this.anchor = { x: ax, y: ay };
          this.setState("regrab");
          const side = signOf(ax - p.x);
          const paw = this.S.paw;
          const j = motion.jumpTo(p, ax - paw.reach * side * p.scale, ay + paw.lift * p.scale, -1, 0.32);
          j.after = { x: ax, plat: -1, speed: 0, done: this.grabAgain };
        }
        break;
      }
      case "eat":
        p.kibble = Math.max(0, Math.ceil(8 * (1 - p.t / p.dur)));
        if (p.t > p.dur) {
          p.bowl = false;
          this.setState("lick", 1.4, "sit");
          p.eyes = "happy";
          this.say(t("bubble.content"), 1.4);
        }
        break;
      case "lick":
      case "pat":
        if (p.t > p.dur) this.goHome();
        break;
      case "ready":
      case "snooze": {
        p.pose = "sit";
        const d = (this.pointer?.x ?? p.x) - p.x;
        if (d !== 0) p.dir = signOf(d);
        break;
      }
      case "leave":
        // The way home was dropped (a move to another monitor): set off again.
        this.goHome();
        break;
      default:
        break;
    }
  }

  /** The point a reminder aims at, written into a reused record. */
  private aim(): Point {
    const o = this.aimed;
    const q = this.pointer;
    if (!q || q.x == null || q.y == null) {
      o.x = 0.6 * this.W;
      o.y = 0.55 * this.H;
    } else {
      const floor = this.floorY;
      o.x = clamp(q.x, 30, this.W - 30);
      o.y = clamp(q.y, 70 * this.pet.scale, this.maxY == null ? floor : Math.min(floor, this.maxY));
    }
    return o;
  }

  target(): Point {
    const a = this.aim();
    return { x: a.x, y: a.y };
  }

  hitBox(): Box {
    const p = this.pet;
    const s = p.scale;
    return { x: p.x - 34 * s, y: p.y - 60 * s, w: 68 * s, h: 66 * s };
  }

  hit(x: number, y: number): boolean {
    const b = this.hitBox();
    return x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h;
  }

  say(text: string, secs = 1.6): void {
    this.pet.bubble = text;
    this.pet.bubbleT = secs;
  }

  go(x: number, plat: number, speed: number, done?: () => void, y?: number): void {
    this.pet.nav = { x, plat, speed, done, y };
  }

  jumpTo(x: number, y: number, plat: number, dur?: number): void {
    motion.jumpTo(this.pet, x, y, plat, dur);
  }

  /**
   * The pet as it will be after each of the next `steps` steps of `dt`
   * seconds while it walks along its platform, or dashes at play toward a
   * pointer that stays where it is, as `update` would move it, if nothing
   * happens meanwhile; it ends before the step that arrives. Empty unless the
   * pet is walking or running there.
   */
  glide(dt: number, steps: number): PetRecord[] {
    const p = this.pet;
    if (p.jump || p.state === "held" || p.bubbleT > 0 || p.talk > 0) return [];
    if (p.nav) return motion.glideNav(p, this.P, dt, steps);
    if (this.mode === "free" && p.state === "play") return motion.glideDash(p, this.aim().x, this.P[0], this.S.run, dt, steps);
    return [];
  }

  stepNav(dt: number): boolean {
    return motion.stepNav(this.pet, this.P, dt);
  }

  stepJump(dt: number): boolean {
    return motion.stepJump(this.pet, dt);
  }

  chooseNext(): void {
    const w = moodWeights(this.species, this.pet, this.liveliness, this.source.hour(), this.pointer?.x != null);
    this.begin(pickWeighted(w, this.source.random()));
  }

  begin(activity: FreeActivity): void {
    const p = this.pet;
    const { x1, x2 } = this.P[0];
    const r = this.source;
    const S = this.S;
    switch (activity) {
      case "sleep": {
        const spot = r.random() < 0.5 ? randIn(r, x1 + 40, x1 + 0.3 * x2) : randIn(r, 0.7 * x2, x2 - 40);
        this.setState("tosleep");
        this.go(spot, 0, S.walk, this.fallAsleep);
        break;
      }
      case "idle": {
        const dur = randIn(r, 8, 20);
        // A chance of 0 draws nothing, so that the draws after it stay where they were.
        this.setState("idle", dur, S.idleSits > 0 && r.random() < S.idleSits ? "sit" : "loaf");
        break;
      }
      case "groom":
        this.setState("groom", randIn(r, 10, 30), "groom");
        break;
      case "walk": {
        const span = Math.min(x2 - x1, 600);
        const goal = clamp(p.x + randIn(r, -span, span), x1 + 30, x2 - 30);
        this.setState("walk");
        this.go(goal, 0, S.walk, this.walkDone);
        break;
      }
      case "zoom": {
        const goal = p.x < (x1 + x2) / 2 ? randIn(r, 0.6 * x2, x2 - 30) : randIn(r, x1 + 30, 0.4 * x2);
        this.setState("zoom");
        this.go(goal, 0, S.run, this.zoomDone);
        break;
      }
      default:
        this.setState("play", randIn(r, 7, 12));
        break;
    }
  }

  pat(): void {
    const p = this.pet;
    if (this.mode !== "free" || p.jump || p.state === "held") return;
    const reply = this.S.pat;
    const awake = p.state !== "sleep";
    this.say(t(awake ? reply.awake : reply.asleep), 1.2);
    if (awake && reply.perks) {
      this.setState("happy", 1.6, "sit");
      p.eyes = "happy";
    }
  }

  pickUp(): boolean {
    if (this.mode !== "free") return false;
    const p = this.pet;
    p.jump = null;
    this.setState("held", 0, "held");
    p.plat = -1;
    const reply = this.S.held;
    p.eyes = reply.eyes;
    this.say(t(reply.says), 1.2);
    return true;
  }

  dragTo(x: number, y: number): void {
    const p = this.pet;
    if (p.state !== "held") return;
    if (x !== p.x) p.dir = signOf(x - p.x);
    p.plat = -1; // hanging from the pointer, whatever moved it meanwhile
    p.x = clamp(x, 20, this.W - 20);
    p.y = clamp(y + 30 * p.scale, 40, this.floorY);
  }

  drop(): void {
    const p = this.pet;
    if (p.state !== "held") return;
    p.eyes = null;
    this.setState("fall");
    const dir = p.dir;
    const floor = this.floorY;
    const j = motion.jumpTo(p, p.x, floor, 0, clamp(Math.sqrt(Math.max(0, floor - p.y)) / 30, 0.15, 0.7));
    j.h = 0;
    j.after = { x: p.x, plat: 0, speed: 0, done: this.fallDone };
    p.dir = dir;
  }

  remind(): void {
    const p = this.pet;
    if (this.reminding) return;
    if (p.state === "held") this.drop();
    p.level = 0;
    p.bowl = false;
    p.eyes = null;
    this.say(t("bubble.alert"), 1.2);
    this.hooks.onVoice?.();
    this.approach();
  }

  /**
   * A reminder came due while the user is busy: the pet wakes and sits up
   * where it is, facing the pointer, until `remind` sends it or `stopWaiting`
   * lets it be.
   */
  getReady(): void {
    const p = this.pet;
    if (this.reminding || this.ready) return;
    if (p.state === "held") this.drop();
    p.level = 0;
    p.bowl = false;
    p.eyes = null;
    this.anchor = null;
    this.setState("ready", 0, p.jump ? undefined : "sit");
  }

  /** The wait is given up (quiet came): the pet is free again, the reminder still due. */
  stopWaiting(): void {
    if (!this.ready) return;
    this.setState("pause", 1.5, this.pet.jump ? undefined : "sit");
  }

  approach(): void {
    const p = this.pet;
    const a = this.aim();
    const ax = a.x;
    const ay = a.y;
    this.setState("approach");
    const side = signOf(ax - p.x);
    const paw = this.S.paw;
    this.go(ax - paw.reach * side * p.scale, -1, this.S.run, this.grabFresh, ay + paw.lift * p.scale);
  }

  grab(again = false): void {
    const p = this.pet;
    this.setState("grab", 0, "paw");
    if (!again) this.grabT = 0;
    const px = this.pointer?.x ?? p.x + p.dir;
    p.dir = signOf(px - p.x);
    const paw = this.S.paw;
    this.anchor = { x: p.x + paw.reach * p.dir * p.scale, y: p.y - paw.lift * p.scale };
    if (!again) this.hooks.onGrab?.(true);
  }

  release(kind: ReleaseKind): void {
    // A ready pet holds nothing yet: there is nothing to release it from.
    if (this.mode !== "remind" || this.ready) return;
    const p = this.pet;
    this.hooks.onGrab?.(false);
    // Stopped mid-flight, the pet is no longer on the platform it jumped from.
    if (p.jump) p.plat = -1;
    p.jump = null;
    p.nav = null;
    switch (kind) {
      case "feed":
        this.setState("eat", 4, "eat");
        p.bowl = true;
        p.kibble = 8;
        break;
      case "key":
        this.setState("pat", 1.4, "sit");
        p.eyes = "happy";
        this.say(t("bubble.heart"), 1.4);
        break;
      case "away":
        this.rest();
        break;
      default:
        // A kind added to the type fails to compile here; a word from outside
        // the type (a page's message) rests as "away" does.
        kind satisfies never;
        this.rest();
    }
    this.hooks.onRested?.(kind);
  }

  private rest(): void {
    this.setState("rest", 1000000000, "sleep");
    this.say(t("bubble.dozing"), 2);
  }

  userBack(): void {
    if (this.mode !== "remind" || !this.onBreak) return;
    this.say(t("bubble.yawn"), 1.2);
    this.goHome();
  }

  goHome(): void {
    const p = this.pet;
    p.eyes = null;
    p.bowl = false;
    this.setState("leave");
    // Where the pet will be once a jump in flight has landed.
    const j = p.jump;
    if ((j ? j.plat : p.plat) === -1) {
      this.go(clamp(j ? j.x1 : p.x, 30, this.W - 30), 0, this.S.walk, this.homeFinish);
    } else {
      this.homeFinish();
    }
  }

  snooze(): void {
    if (this.mode !== "remind" || this.ready) return;
    this.hooks.onGrab?.(false);
    this.anchor = null;
    this.setState("snooze");
    this.go(this.W - 60 * this.pet.scale, 0, this.S.walk, this.snoozeDone);
  }

  standDown(): void {
    if (this.mode !== "remind") return;
    this.hooks.onGrab?.(false);
    this.anchor = null;
    this.goHome();
  }

  arriveFrom(side: "left" | "right"): void {
    const p = this.pet;
    p.jump = null;
    p.nav = null;
    p.plat = 0;
    p.x = side === "left" ? 24 : this.W - 24;
    p.y = this.floorY;
    if (this.reaching) this.approach();
  }
}
