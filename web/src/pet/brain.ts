// The pet's behaviour engine: where it is, what it does, how it is drawn.

import type { Activity } from "./species";

export type Mode = "free" | "remind";

export type PetState =
  | "sleep" | "tosleep" | "idle" | "groom" | "walk" | "zoom" | "pause" | "play" | "happy" | "held" | "fall"
  | "approach" | "grab" | "regrab" | "eat" | "lick" | "pat" | "rest" | "leave" | "snooze";

export type Pose =
  | "sleep" | "sit" | "loaf" | "groom" | "walk" | "run" | "stand" | "jump" | "held" | "paw" | "belly" | "eat";

export type EyeLook = "happy" | "half";

/** One walkable line in page pixels; `P[0]` is the floor. */
export interface Platform {
  x1: number;
  x2: number;
  y: number;
}

/** A walking order. `plat` −1 targets a point in free air at `y` (the floor's y when absent). */
export interface NavOrder {
  x: number;
  plat: number;
  speed: number;
  done?: () => void;
  y?: number;
}

export interface JumpArc {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  /** Platform on landing; −1 stays in the air. */
  plat: number;
  /** Progress, 0 at the start and 1 at the end. */
  t: number;
  dur: number;
  /** Arc height above the straight line at half-way, px. */
  h: number;
  after: NavOrder | null;
}

/** The pet itself; the renderer draws from it. */
export interface PetRecord {
  x: number;
  y: number;
  plat: number;
  dir: 1 | -1;
  scale: number;
  pose: Pose;
  phase: number;
  seed: number;
  state: PetState;
  t: number;
  dur: number;
  nav: NavOrder | null;
  jump: JumpArc | null;
  bubble: string | null;
  bubbleT: number;
  talk: number;
  level: number;
  energy: number;
  food: number;
  curious: number;
  bowl: boolean;
  kibble: number;
  eyes: EyeLook | null;
  tilt: number;
  vyHint: number;
}

/** Page callbacks; each may be absent. */
export interface BrainHooks {
  onGrab?: (grabbing: boolean) => void;
  onVoice?: () => void;
  onRested?: (kind: string) => void;
  onHome?: () => void;
}

export type { Activity };

// Interim until the behaviour lands.
export class PetBrain {}
