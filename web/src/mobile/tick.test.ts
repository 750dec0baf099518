import { describe, expect, test } from "vitest";
import { BreakTimer } from "../break/timer";
import type { Mode } from "../pet/brain";
import { defaultSettings, type DismissSetting } from "../shell/bridge";
import { DUE_KEY, type DueStore } from "./due";
import { FACE_DOWN_IDLE } from "./posture";
import { phoneTick, statusView, type TickBrain } from "./tick";

class MemoryStore implements DueStore {
  items = new Map<string, string>();
  writes = 0;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.writes += 1;
    this.items.set(key, value);
  }
}

const T0 = Date.UTC(2026, 2, 10, 9, 0, 0);

function fakeBrain(mode: Mode, state: string): TickBrain & { released: string[] } {
  const released: string[] = [];
  return { mode, pet: { state }, released, release: (k) => released.push(k) };
}

function setup(recordAt: number | null, snoozes = 0) {
  const store = new MemoryStore();
  if (recordAt !== null) store.setItem(DUE_KEY, JSON.stringify({ at: recordAt, snoozes }));
  store.writes = 0;
  const timer = new BreakTimer({ ...defaultSettings, timing: "wall" });
  return { store, timer };
}

const settings = (dismiss: DismissSetting = "feed") => ({ dismiss, breakMin: 3 });
const at = (s: MemoryStore) => JSON.parse(s.items.get(DUE_KEY)!).at as number;

describe("while the pet is free or snoozing", () => {
  test("the countdown comes from the record and is written back", () => {
    const { store, timer } = setup(T0 + 600_000);
    const answer = phoneTick(fakeBrain("free", "sleep"), timer, { idleSecs: 5, speed: 1, settings: settings(), now: T0, store });
    expect(answer).toBeNull();
    expect(timer.left).toBe(600);
    expect(at(store)).toBe(T0 + 600_000);
  });

  test("a due time that has passed reminds, also for a snoozing pet", () => {
    for (const [mode, state] of [["free", "idle"], ["remind", "snooze"]] as const) {
      const { store, timer } = setup(T0 - 1000, 1);
      const answer = phoneTick(fakeBrain(mode, state), timer, { idleSecs: 0, speed: 1, settings: settings(), now: T0, store });
      expect(answer).toBe("remind");
      expect(timer.snoozes).toBe(1);
    }
  });

  test("face down with time spent counts a rest and starts a fresh interval", () => {
    const { store, timer } = setup(T0 + 1_000_000);
    const answer = phoneTick(fakeBrain("free", "sleep"), timer, { idleSecs: FACE_DOWN_IDLE, speed: 1, settings: settings(), now: T0, store });
    expect(answer).toBe("rested");
    expect(at(store)).toBe(T0 + 1_800_000);
    // Still face down a second later: the same absence is not counted twice.
    expect(phoneTick(fakeBrain("free", "sleep"), timer, { idleSecs: FACE_DOWN_IDLE, speed: 1, settings: settings(), now: T0 + 1000, store })).toBeNull();
  });

  test("face down before any time was spent is no rest", () => {
    const { store, timer } = setup(T0 + 1_800_000);
    expect(phoneTick(fakeBrain("free", "sleep"), timer, { idleSecs: FACE_DOWN_IDLE, speed: 1, settings: settings(), now: T0, store })).toBeNull();
  });

  test("the speed factor scales idle time too", () => {
    // 4 s untouched at speed 60 are 4 minutes, more than the 3-minute break.
    const { store, timer } = setup(T0 + 10_000);
    expect(phoneTick(fakeBrain("free", "idle"), timer, { idleSecs: 4, speed: 60, settings: settings(), now: T0, store })).toBe("rested");
    expect(at(store)).toBe(T0 + 30_000);
  });
});

describe("while the pet reminds", () => {
  test.each([
    { dismiss: "away", state: "grab", idle: 180, released: ["away"] },
    { dismiss: "any", state: "grab", idle: FACE_DOWN_IDLE, released: ["away"] },
    { dismiss: "away", state: "grab", idle: 179, released: [] },
    { dismiss: "feed", state: "grab", idle: FACE_DOWN_IDLE, released: [] },
    { dismiss: "away", state: "approach", idle: FACE_DOWN_IDLE, released: [] },
  ] as const)("dismiss $dismiss, $state, idle $idle s → released $released", ({ dismiss, state, idle, released }) => {
    const { store, timer } = setup(T0 - 5000);
    const brain = fakeBrain("remind", state);
    const answer = phoneTick(brain, timer, { idleSecs: idle, speed: 1, settings: settings(dismiss), now: T0, store });
    expect(brain.released).toEqual(released);
    expect(answer).toBe(released.length ? "away" : null);
    // The record is left alone until the pet is home.
    expect(store.writes).toBe(0);
    expect(timer.left).toBe(1800);
  });
});

test.each([
  { mode: "free", state: "sleep", left: 1799.2, want: { pill: "30:00", alert: false, title: "Nappity" } },
  { mode: "remind", state: "snooze", left: 61, want: { pill: "01:01", alert: false, title: "Nappity" } },
  { mode: "remind", state: "grab", left: 0, want: { pill: "休息時間", alert: true, title: "小黑在等你休息" } },
  { mode: "remind", state: "rest", left: 0, want: { pill: "休息時間", alert: true, title: "小黑在等你休息" } },
] as const)("status of a $mode pet in $state", ({ mode, state, left, want }) => {
  expect(statusView(fakeBrain(mode, state), { left }, "小黑")).toEqual(want);
});
