import { expect, test } from "vitest";
import { GrabVibration } from "./buzz";

/** Runs frames of 10 ms and notes the time of each buzz. */
function run(v: GrabVibration, secs: number, state: string, level: number) {
  const out: { t: number; ms: number; shake: boolean }[] = [];
  for (let i = 1; i <= secs * 100; i++) {
    const b = v.step(0.01, state, level);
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
  const buzzes = run(new GrabVibration(), 5, "grab", level);
  expect(buzzes[0].t).toBe(0.01);
  expect(buzzes.every((b) => b.ms === ms && b.shake === shake)).toBe(true);
  for (const g of gaps(buzzes)) expect(Math.abs(g - gap)).toBeLessThanOrEqual(0.011);
  expect(buzzes).toHaveLength(Math.floor(5 / gap) + 1);
});

test("only grabbing counts down: jumping after the finger or resting pauses the buzz", () => {
  const v = new GrabVibration();
  v.step(0.1, "grab", 1); // buzz, reloaded to 1.4
  expect(run(v, 5, "regrab", 1)).toEqual([]);
  expect(run(v, 5, "rest", 3)).toEqual([]);
  expect(v.countdown).toBeCloseTo(1.4);
});
