// What the brain, its species, its motion and the renderer share: the pet's
// record and the facts about its poses. Types and data only, so that none of
// them has to import another for them.

import type { EyeLook, PetState, Pose } from "../domain";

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

/**
 * How a pose changes on screen while the pet keeps its place: "breathe" only
 * swells slowly (the sleeper's "z" marks drift 14 px in 1.7 s), "still"
 * changes its sheet frame at most every 350 ms, "move" changes every frame.
 * The renderer breathes the "breathe" poses; the overlay draws a pet in place
 * at the pace of its pose.
 */
export type Pace = "breathe" | "still" | "move";

export const POSE_PACE: Readonly<Record<Pose, Pace>> = {
  sleep: "breathe",
  sit: "breathe",
  loaf: "breathe",
  groom: "still",
  stand: "still",
  paw: "still",
  belly: "still",
  eat: "still",
  walk: "move",
  run: "move",
  jump: "move",
  held: "move",
};
