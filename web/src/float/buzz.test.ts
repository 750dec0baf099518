import { describe, expect, test } from "vitest";
import { FloatGrabVibration } from "./buzz";

/** Vibrations over `frames` frames of `dt` seconds (steps that add up exactly). */
function run(b: FloatGrabVibration, frames: number, dt: number, state: string, level: number, sheetOpen = false) {
  const out: { frame: number; ms: number }[] = [];
  for (let i = 1; i <= frames; i++) {
    const ms = b.step(dt, state, level, sheetOpen);
    if (ms !== null) out.push({ frame: i, ms });
  }
  return out;
}

describe("grab vibration", () => {
  test("level 1: 15 ms at once, then every 2 s", () => {
    expect(run(new FloatGrabVibration(), 9, 0.5, "grab", 1)).toEqual([
      { frame: 1, ms: 15 },
      { frame: 5, ms: 15 },
      { frame: 9, ms: 15 },
    ]);
  });

  test("level 2 and up: 40 ms every 0.8 s", () => {
    for (const level of [2, 3]) {
      expect(run(new FloatGrabVibration(), 5, 0.4, "grab", level)).toEqual([
        { frame: 1, ms: 40 },
        { frame: 3, ms: 40 },
        { frame: 5, ms: 40 },
      ]);
    }
  });

  test.each([
    ["while the sheet is open", "grab", true],
    ["while jumping after the cursor", "regrab", false],
    ["while approaching", "approach", false],
    ["while eating", "eat", false],
  ])("none %s, and the countdown waits", (_, state, sheetOpen) => {
    const b = new FloatGrabVibration();
    b.countdown = 1;
    expect(run(b, 30, 0.1, state, 2, sheetOpen)).toEqual([]);
    expect(b.countdown).toBe(1);
  });
});
