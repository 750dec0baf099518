import { describe, expect, test } from "vitest";
import { BreakTimer, formatClock, grabLevel, type TickAnswer, type TickInput, type TimerSettings } from "./timer";

const cfg = (o: Partial<TimerSettings> = {}): TimerSettings => ({ intervalMin: 30, breakMin: 3, timing: "active", ...o });
const make = (o: Partial<TimerSettings> = {}) => new BreakTimer<TimerSettings>(cfg(o));
const at = (idleSecs: number | null, more: Partial<TickInput> = {}): TickInput => ({ idleSecs, quiet: false, paused: false, ...more });

type Step = [dt: number, input: TickInput, answer: TickAnswer, left?: number];

// Each case: the timer's setup, then ticks with their expected answers and
// (optionally) the time left after each tick.
const scenarios: { name: string; o?: Partial<TimerSettings>; setup?: (t: BreakTimer<TimerSettings>) => void; steps: Step[] }[] = [
  {
    name: "active timing counts below the 60 s idle limit and stands still from it",
    steps: [
      [1, at(59), null, 1799],
      [1, at(60), null, 1799],
      [1, at(120), null, 1799],
      [1, at(0), null, 1798],
    ],
  },
  { name: "wall timing counts while idle", o: { timing: "wall" }, steps: [[1, at(60), null, 1799]] },
  { name: "null idle counts as work and never as a rest", steps: [[1, at(null), null, 1799], [600, at(null), null, 1199]] },
  {
    name: "the last half second runs out and reminds once",
    setup: (t) => (t.left = 0.5),
    steps: [
      [1, at(0), "remind", 0],
      [1, at(0), null, 0],
    ],
  },
  {
    name: "quiet holds a due reminder until the first tick without it",
    setup: (t) => (t.left = 0.5),
    steps: [
      [1, at(0, { quiet: true }), null, 0],
      [1, at(0, { quiet: true }), null, 0],
      [0, at(0), "remind", 0],
    ],
  },
  {
    name: "paused: the countdown stands, but a rest is still noticed",
    setup: (t) => (t.left = 600),
    steps: [
      [5, at(0, { paused: true }), null, 600],
      [1, at(180, { paused: true }), "rested", 1800],
    ],
  },
  {
    name: "paused never delivers a due reminder",
    setup: (t) => {
      t.left = 0;
      t.pending = true;
    },
    steps: [[1, at(0, { paused: true }), null, 0], [1, at(0), "remind", 0]],
  },
  {
    name: "a rest is detected once per idle stretch",
    setup: (t) => (t.left = 1000),
    steps: [
      [1, at(180), "rested", 1800],
      [1, at(200), null, 1800],
      [1, at(300), null, 1800],
      [1, at(0.5), null, 1799],
      [1, at(180), "rested", 1800],
    ],
  },
  {
    name: "idle between 1 s and the break length does not re-arm rest detection",
    setup: (t) => (t.left = 1000),
    steps: [[1, at(180), "rested"], [1, at(1), null], [1, at(180), null]],
  },
  { name: "a rest right after a reset is silent", steps: [[1, at(180), null, 1800]] },
  {
    name: "a rest while a reminder waits counts even with nothing left",
    setup: (t) => {
      t.left = 0;
      t.pending = true;
    },
    steps: [[1, at(180, { quiet: true }), "rested", 1800]],
  },
];

describe("BreakTimer.tick", () => {
  test.each(scenarios)("$name", ({ o, setup, steps }) => {
    const t = make(o);
    setup?.(t);
    steps.forEach(([dt, input, answer, left], i) => {
      expect(t.tick(dt, input), `tick ${i}`).toBe(answer);
      if (left !== undefined) expect(t.left, `left after tick ${i}`).toBeCloseTo(left, 6);
    });
  });

  test("a rest resets snoozes and clears a pending reminder", () => {
    const t = make();
    t.snooze();
    t.snooze();
    t.pending = true;
    expect(t.tick(1, at(180))).toBe("rested");
    expect([t.snoozes, t.pending, t.canSnooze, t.restedThisIdle]).toEqual([0, false, true, true]);
  });

  test("a clock stepping back or a bad elapsed time adds no time", () => {
    const t = make();
    t.tick(-50, at(0));
    t.tick(Number.NaN, at(0));
    expect(t.left).toBe(1800);
    t.tick(10, at(0));
    expect(t.left).toBe(1790);
  });
});

describe("BreakTimer.slept", () => {
  test.each([
    { name: "a sleep as long as the break after some work is a rest", left: 1000, secs: 180, answer: "rested", after: 1800 },
    { name: "a longer one too", left: 1000, secs: 8 * 3600, answer: "rested", after: 1800 },
    { name: "a shorter one counts as nothing", left: 1000, secs: 179.9, answer: null, after: 1000 },
    { name: "a sleep right after a reset is silent", left: 1800, secs: 600, answer: null, after: 1800 },
    { name: "a bad length counts as nothing", left: 1000, secs: Number.NaN, answer: null, after: 1000 },
  ] as const)("$name", ({ left, secs, answer, after }) => {
    const t = make();
    t.left = left;
    expect(t.slept(secs)).toBe(answer);
    expect(t.left).toBe(after);
  });

  test("a rest by sleep clears a due reminder and the snoozes, and the next idle stretch still counts", () => {
    const t = make();
    t.snooze();
    t.left = 0;
    t.pending = true;
    expect(t.slept(3600)).toBe("rested");
    expect([t.pending, t.snoozes, t.left]).toEqual([false, 0, 1800]);
    t.tick(600, at(0));
    expect(t.tick(1, at(180))).toBe("rested");
  });
});

describe("BreakTimer state changes", () => {
  test("a new timer has a whole interval", () => {
    const t = make();
    expect([t.left, t.full, t.canSnooze, t.snoozes, t.pending, t.restedThisIdle]).toEqual([1800, 1800, true, 0, false, false]);
  });

  test.each([
    { left: 1500, interval: 15, want: 900 },
    { left: 1500, interval: 45, want: 1500 },
    { left: 0, interval: 45, want: 2700 },
    { left: 0, interval: 30, want: 0 },
  ])("interval change: left $left, new interval $interval → $want", ({ left, interval, want }) => {
    const t = make();
    t.left = left;
    t.configure(cfg({ intervalMin: interval }));
    expect(t.left).toBe(want);
    expect(t.full).toBe(interval * 60);
  });

  test("changing only the break length or timing leaves the countdown alone", () => {
    const t = make();
    t.left = 1234;
    t.snooze();
    t.left = 1234;
    t.configure(cfg({ breakMin: 10, timing: "wall" }));
    expect([t.left, t.snoozes]).toEqual([1234, 1]);
    // the new break length applies from the next tick
    expect(t.tick(1, at(180))).toBe(null);
    expect(t.tick(1, at(600))).toBe("rested");
  });

  test("an interval change keeps a reminder held back by quiet due", () => {
    const t = make();
    t.left = 1;
    t.tick(1, at(0, { quiet: true }));
    t.configure(cfg({ intervalMin: 45 }));
    expect([t.left, t.pending]).toEqual([0, true]);
    expect(t.tick(1, at(0))).toBe("remind");
  });

  test("snooze gives 300 s each time, twice, and reset allows it again", () => {
    const t = make();
    t.left = 0;
    t.snooze();
    expect([t.left, t.canSnooze]).toEqual([300, true]);
    t.left = 12;
    t.snooze();
    expect([t.left, t.canSnooze, t.snoozes]).toEqual([300, false, 2]);
    t.restedThisIdle = true;
    t.pending = true;
    t.reset();
    expect([t.left, t.canSnooze, t.snoozes, t.pending, t.restedThisIdle]).toEqual([1800, true, 0, false, true]);
  });

  test("a spent timer answers nothing until it gets time again", () => {
    const t = make({ timing: "wall" });
    t.left = 1;
    expect(t.tick(1, at(0))).toBe("remind");
    expect(t.tick(100, at(0))).toBe(null);
    t.snooze();
    expect(t.tick(299, at(0))).toBe(null);
    expect(t.tick(1, at(0))).toBe("remind");
  });
});

test.each([
  [1800, "30:00"],
  [0.2, "00:01"],
  [59.01, "01:00"],
  [60, "01:00"],
  [61, "01:01"],
  [0, "00:00"],
  [-5, "00:00"],
  [5999.5, "100:00"],
  [6000, "100:00"],
  [Number.NaN, "00:00"],
])("formatClock(%s) = %s", (t, want) => {
  expect(formatClock(t)).toBe(want);
});

test.each([
  [0, 1],
  [59.9, 1],
  [60, 2],
  [119.9, 2],
  [120, 3],
  [1e6, 3],
])("grabLevel(%s) = %s", (s, want) => {
  expect(grabLevel(s)).toBe(want);
});
