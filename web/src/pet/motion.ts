// How the pet moves: walking along a platform, jumping, the dash at play.
// Steps on a pet record and nothing else, so that the brain's update and its
// look-ahead run the very same sums and cannot drift apart.

import type { JumpArc, PetRecord, Platform } from "./record";

export function clamp(v: number, lo: number, hi: number): number {
  return Math.max(lo, Math.min(hi, v));
}

export function signOf(v: number): 1 | -1 {
  return v >= 0 ? 1 : -1;
}

/** Moves `p` toward `goal` along its line at `speed` px/s for `dt` seconds; true on arrival. */
export function walkToward(p: PetRecord, goal: number, speed: number, dt: number): boolean {
  const d = goal - p.x;
  if (Math.abs(d) < 3) {
    p.x = goal;
    return true;
  }
  const fast = speed > 120;
  p.dir = signOf(d);
  p.x = Math.abs(d) <= speed * dt ? goal : p.x + Math.sign(d) * speed * dt;
  p.pose = fast ? "run" : "walk";
  p.phase += (fast ? 16 : 8) * dt;
  return false;
}

/** Starts a jump from where `p` is to (x, y), replacing one under way; `plat` −1 stays in the air. */
export function jumpTo(p: PetRecord, x: number, y: number, plat: number, dur?: number): JumpArc {
  const x0 = p.x;
  const y0 = p.y;
  const d = Math.hypot(x - x0, y - y0);
  const j: JumpArc = {
    x0,
    y0,
    x1: x,
    y1: y,
    plat,
    t: 0,
    dur: dur ? dur : Math.min(1, 0.32 + d / 1100),
    h: Math.max(28, y0 - y + 36),
    after: null,
  };
  p.jump = j;
  p.dir = signOf(x - x0);
  return j;
}

/**
 * One step of the jump in flight; false when there is none. On landing the
 * follow-up order finishes there, or is walked on from the platform landed on.
 */
export function stepJump(p: PetRecord, dt: number): boolean {
  const j = p.jump;
  if (!j) return false;
  j.t += dt / j.dur;
  const l = Math.min(1, j.t);
  p.pose = "jump";
  if (l < 1) {
    p.x = j.x0 + (j.x1 - j.x0) * l;
    p.y = j.y0 + (j.y1 - j.y0) * l - 4 * j.h * l * (1 - l);
    p.vyHint = (l < 0.5 ? 0.35 : -0.35) * (j.x1 < j.x0 ? -1 : 1);
    return true;
  }
  p.x = j.x1;
  p.y = j.y1;
  p.vyHint = j.x1 < j.x0 ? 0.35 : -0.35;
  p.plat = j.plat;
  p.jump = null;
  p.pose = "stand";
  const after = j.after;
  if (after?.done) {
    if (after.plat === j.plat || after.plat === -1) after.done();
    else p.nav = after;
  }
  return true;
}

/** Where the walk along the current platform ends: the order's spot there, or where it jumps off; null in the air. */
export function navGoal(p: PetRecord, P: readonly Platform[]): number | null {
  const o = p.nav;
  if (!o) return null;
  if (o.plat >= 0 && p.plat === o.plat) return clamp(o.x, P[o.plat].x1 + 10, P[o.plat].x2 - 10);
  return p.plat >= 0 ? clamp(o.x, P[p.plat].x1 + 12, P[p.plat].x2 - 12) : null;
}

/**
 * One step of the walking order; false when there is none. A walk on the
 * order's own platform finishes on arrival; any other walks to where it
 * leaves its line and jumps, the order riding on the jump.
 */
export function stepNav(p: PetRecord, P: readonly Platform[], dt: number): boolean {
  const o = p.nav;
  if (!o) return false;
  if (o.plat >= 0 && p.plat === o.plat) {
    if (walkToward(p, navGoal(p, P)!, o.speed, dt)) {
      p.nav = null;
      o.done?.();
    }
    return true;
  }
  let arrived = true;
  if (p.plat >= 0) arrived = walkToward(p, navGoal(p, P)!, o.speed, dt);
  if (arrived) {
    const j = o.plat < 0
      ? jumpTo(p, o.x, o.y ?? P[0].y, -1)
      : jumpTo(p, clamp(o.x, P[o.plat].x1 + 10, P[o.plat].x2 - 10), P[o.plat].y, o.plat);
    j.after = o;
    p.nav = null;
  }
  return true;
}

// The dash at play: at this share of the running speed, until this close to its goal.
const DASH_PACE = 0.6;
const DASH_NEAR = 14;

/** Where the dash at play heads: 34 px·scale short of the pointer's x, on the floor. */
export function dashGoal(p: PetRecord, aimX: number, floor: Platform): number {
  return clamp(aimX - 34 * p.scale * signOf(aimX - p.x), floor.x1 + 10, floor.x2 - 10);
}

/** One step of the dash toward `goal`; false, with nothing moved, once the pet is near enough to sit. */
export function dashStep(p: PetRecord, goal: number, run: number, dt: number): boolean {
  const d = goal - p.x;
  if (Math.abs(d) <= DASH_NEAR) return false;
  p.dir = signOf(d);
  p.x += Math.sign(d) * Math.min(Math.abs(d), DASH_PACE * run * dt);
  p.pose = "run";
  p.phase += 16 * dt;
  return true;
}

/** The step from here brings the pet near enough to sit at the next. */
function dashEnds(p: PetRecord, goal: number, run: number, dt: number): boolean {
  return Math.abs(goal - p.x) <= DASH_NEAR + DASH_PACE * run * dt;
}

/**
 * The pet after each of the next `steps` steps of `dt` seconds along its
 * walking order, as `stepNav` would move it; it ends before the step that
 * arrives. Empty in the air or without an order.
 */
export function glideNav(p: PetRecord, P: readonly Platform[], dt: number, steps: number): PetRecord[] {
  const out: PetRecord[] = [];
  const o = p.nav;
  const goal = navGoal(p, P);
  if (!o || goal === null) return out;
  const q: PetRecord = { ...p };
  for (let i = 0; i < steps; i++) {
    q.t += dt;
    if (walkToward(q, goal, o.speed, dt) || Math.abs(goal - q.x) < 3) break;
    out.push({ ...q });
  }
  return out;
}

/**
 * The pet after each of the next `steps` steps of `dt` seconds of the dash
 * at play toward a pointer at `aimX` that stays where it is, as `dashStep`
 * would move it; it ends before the step after which the pet sits, and
 * before its play time is up.
 */
export function glideDash(p: PetRecord, aimX: number, floor: Platform, run: number, dt: number, steps: number): PetRecord[] {
  const out: PetRecord[] = [];
  const q: PetRecord = { ...p };
  for (let i = 0; i < steps; i++) {
    q.t += dt;
    const goal = dashGoal(q, aimX, floor);
    if (dashEnds(q, goal, run, dt) || (q.dur !== 0 && q.t > q.dur)) break;
    dashStep(q, goal, run, dt);
    out.push({ ...q });
  }
  return out;
}
