import { describe, expect, test } from "vitest";
import { PetBrain } from "./brain";
import { dashGoal, dashStep } from "./motion";
import type { PetRecord } from "./record";

/** A brain at play toward a still pointer; every draw is 0, so that the next activity is a sleep. */
interface Dash {
  species: "cat" | "dog";
  x: number;
  pointer: number;
  scale: number;
  dur: number;
  floor?: readonly [number, number];
}

function atPlay(o: Dash) {
  const b = new PetBrain({}, { random: () => 0, hour: () => 12 });
  b.resize(800, 602, o.floor ? [{ x1: o.floor[0], x2: o.floor[1], y: 600 }] : undefined);
  b.species = o.species;
  b.pet.scale = o.scale;
  b.pet.x = o.x;
  b.aimAt(o.pointer, 300);
  b.begin("play");
  b.pet.dur = o.dur;
  return b;
}

describe("the dash at play: look-ahead and update", () => {
  test.each<[string, Dash, number, "sits" | "ends"]>([
    ["a cat to a pointer on its right", { species: "cat", x: 100, pointer: 700, scale: 1.35, dur: 10 }, 0.033, "sits"],
    ["a dog to a pointer on its left", { species: "dog", x: 700, pointer: 80, scale: 1, dur: 10 }, 0.05, "sits"],
    ["a large dog in long steps", { species: "dog", x: 60, pointer: 500, scale: 1.75, dur: 10 }, 0.1, "sits"],
    ["to a pointer past the floor's end, stopping 10 px inside it", { species: "cat", x: 100, pointer: 700, scale: 1, dur: 10, floor: [0, 400] }, 0.033, "sits"],
    ["cut short by the end of its play time", { species: "cat", x: 20, pointer: 780, scale: 1.35, dur: 1.2 }, 0.033, "ends"],
  ])("%s", (_n, o, dt, end) => {
    const b = atPlay(o);
    const ahead = b.glide(dt, 400);
    expect(ahead.length).toBeGreaterThan(5);
    for (const q of ahead) {
      b.update(dt);
      expect(b.pet).toEqual({ ...q, energy: b.pet.energy, food: b.pet.food, curious: b.pet.curious });
    }
    // The look-ahead stops one step short: that step still dashes, and the one after it the dash is over.
    b.update(dt);
    if (end === "sits") {
      expect(b.pet).toMatchObject({ state: "play", pose: "run" });
      b.update(dt);
      expect(b.pet).toMatchObject({ state: "play", pose: "sit" });
      expect(Math.abs(b.pet.x - dashGoal(b.pet, o.pointer, b.P[0]))).toBeLessThanOrEqual(14);
      if (o.floor) expect(dashGoal(b.pet, o.pointer, b.P[0])).toBe(o.floor[1] - 10);
    } else {
      expect(b.pet.state).not.toBe("play");
    }
  });

  test("a dash step moves at 0.6 of the running speed, never past its goal, and not at all within 14 px", () => {
    const p = { ...new PetBrain().pet, x: 100, phase: 0 } as PetRecord;
    expect(dashStep(p, 200, 100, 0.5)).toBe(true);
    expect(p).toMatchObject({ x: 130, dir: 1, pose: "run", phase: 8 });
    expect(dashStep(p, 190, 100, 2)).toBe(true);
    expect(p.x).toBe(190);
    expect(dashStep(p, 176, 100, 1)).toBe(false);
    expect(p).toMatchObject({ x: 190, dir: 1, phase: 8 + 32 });
  });
});
