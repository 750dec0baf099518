import { describe, expect, test } from "vitest";
import { FLOAT_BUZZ, GrabVibration, PHONE_BUZZ } from "./buzz";

describe("the phone page", () => {
  /** Runs frames of 10 ms and notes the time of each buzz. */
  function run(v: GrabVibration, secs: number, holding: boolean, level: number) {
    const out: { t: number; ms: number; shake: boolean }[] = [];
    for (let i = 1; i <= secs * 100; i++) {
      const b = v.step(0.01, holding, level);
      if (b) out.push({ t: i / 100, ...b });
    }
    return out;
  }

  const gaps = (buzzes: { t: number }[]) => buzzes.slice(1).map((b, i) => b.t - buzzes[i].t);

  test.each([
    { level: 1, gap: 1.4, ms: 12, shake: false },
    { level: 2, gap: 0.6, ms: 30, shake: true },
    { level: 3, gap: 0.6, ms: 30, shake: true },
  ])("grip level $level: the first buzz at once, then $ms ms every $gap s, shake $shake", ({ level, gap, ms, shake }) => {
    const buzzes = run(new GrabVibration(PHONE_BUZZ), 5, true, level);
    expect(buzzes[0].t).toBe(0.01);
    expect(buzzes.every((b) => b.ms === ms && b.shake === shake)).toBe(true);
    for (const g of gaps(buzzes)) expect(Math.abs(g - gap)).toBeLessThanOrEqual(0.011);
    expect(buzzes).toHaveLength(Math.floor(5 / gap) + 1);
  });

  test("only holding counts down: jumping after the finger or resting pauses the buzz", () => {
    const v = new GrabVibration(PHONE_BUZZ);
    v.step(0.1, true, 1); // buzz, reloaded to 1.4
    expect(run(v, 5, false, 1)).toEqual([]); // leaping after the finger
    expect(run(v, 5, false, 3)).toEqual([]); // asleep on the break
    expect(v.countdown).toBeCloseTo(1.4);
  });
});

describe("the floating pet", () => {
  /** Vibrations over `frames` frames of `dt` seconds (steps that add up exactly). */
  function run(b: GrabVibration, frames: number, dt: number, holding: boolean, level: number, sheetOpen = false) {
    const out: { frame: number; ms: number }[] = [];
    for (let i = 1; i <= frames; i++) {
      const buzz = b.step(dt, holding, level, sheetOpen);
      if (buzz !== null) {
        expect(buzz.shake).toBe(false);
        out.push({ frame: i, ms: buzz.ms });
      }
    }
    return out;
  }

  test("level 1: 15 ms at once, then every 2 s", () => {
    expect(run(new GrabVibration(FLOAT_BUZZ), 9, 0.5, true, 1)).toEqual([
      { frame: 1, ms: 15 },
      { frame: 5, ms: 15 },
      { frame: 9, ms: 15 },
    ]);
  });

  test("level 2 and up: 40 ms every 0.8 s", () => {
    for (const level of [2, 3]) {
      expect(run(new GrabVibration(FLOAT_BUZZ), 5, 0.4, true, level)).toEqual([
        { frame: 1, ms: 40 },
        { frame: 3, ms: 40 },
        { frame: 5, ms: 40 },
      ]);
    }
  });

  test.each([
    // The pet's state names what the brain answers for `holding`.
    ["while the sheet is open", true, true],
    ["while jumping after the cursor (regrab)", false, false],
    ["while approaching", false, false],
    ["while eating", false, false],
  ])("none %s, and the countdown waits", (_, holding, sheetOpen) => {
    const b = new GrabVibration(FLOAT_BUZZ);
    b.countdown = 1;
    expect(run(b, 30, 0.1, holding, 2, sheetOpen)).toEqual([]);
    expect(b.countdown).toBe(1);
  });
});
