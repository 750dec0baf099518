import { describe, expect, test, vi } from "vitest";
import { defaultSettings } from "../shell/bridge";
import { PetSession } from "../session/session";
import type { DismissSetting, Mode, PetState } from "../domain";
import { DUE_KEY, type DueStore } from "./due";
import { FACE_DOWN_IDLE } from "./posture";
import { phoneTick, phoneStatus } from "./tick";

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

/** A phone session whose pet is in `state`; `released` lists the release calls. */
function setup(recordAt: number | null, o: { snoozes?: number; speed?: number; dismiss?: DismissSetting } = {}) {
  const store = new MemoryStore();
  if (recordAt !== null) store.setItem(DUE_KEY, JSON.stringify({ at: recordAt, snoozes: o.snoozes ?? 0 }));
  store.writes = 0;
  const session = new PetSession({ countRest() {} }, { wallClock: true, speed: o.speed ?? 1, awayText: "phone.away" });
  session.apply({ ...defaultSettings, dismiss: o.dismiss ?? "feed", breakMin: 3 });
  const release = vi.spyOn(session.brain, "release");
  const put = (mode: Mode, state: PetState) => {
    session.brain.pet.state = state;
    expect(session.brain.mode).toBe(mode);
    return session;
  };
  const released = () => release.mock.calls.map((c) => c[0]);
  return { store, session, timer: session.timer, put, released };
}

const at = (s: MemoryStore) => JSON.parse(s.items.get(DUE_KEY)!).at as number;

describe("while the pet is free or snoozing", () => {
  test("the countdown comes from the record and is written back", () => {
    const { store, timer, put } = setup(T0 + 600_000);
    const answer = phoneTick(put("free", "sleep"), { idleSecs: 5, now: T0, store });
    expect(answer).toBeNull();
    expect(timer.left).toBe(600);
    expect(at(store)).toBe(T0 + 600_000);
  });

  test("a due time that has passed reminds, also for a snoozing pet", () => {
    for (const [mode, state] of [["free", "idle"], ["remind", "snooze"]] as const) {
      const { store, timer, put } = setup(T0 - 1000, { snoozes: 1 });
      const answer = phoneTick(put(mode, state), { idleSecs: 5, now: T0, store });
      expect(answer).toBe("remind");
      expect(timer.snoozes).toBe(1);
    }
  });

  test("face down with time spent counts a rest and starts a fresh interval", () => {
    const { store, put } = setup(T0 + 1_000_000);
    const answer = phoneTick(put("free", "sleep"), { idleSecs: FACE_DOWN_IDLE, now: T0, store });
    expect(answer).toBe("rested");
    expect(at(store)).toBe(T0 + 1_800_000);
    // Still face down a second later: the same absence is not counted twice.
    expect(phoneTick(put("free", "sleep"), { idleSecs: FACE_DOWN_IDLE, now: T0 + 1000, store })).toBeNull();
  });

  test("face down before any time was spent is no rest", () => {
    const { store, put } = setup(T0 + 1_800_000);
    expect(phoneTick(put("free", "sleep"), { idleSecs: FACE_DOWN_IDLE, now: T0, store })).toBeNull();
  });

  test("the speed factor scales idle time too", () => {
    // 4 s untouched at speed 60 are 4 minutes, more than the 3-minute break.
    const { store, put } = setup(T0 + 10_000, { speed: 60 });
    expect(phoneTick(put("free", "idle"), { idleSecs: 4, now: T0, store })).toBe("rested");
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
    const t = setup(T0 - 5000, { dismiss });
    const answer = phoneTick(t.put("remind", state), { idleSecs: idle, now: T0, store: t.store });
    expect(t.released()).toEqual(released);
    expect(answer).toBe(released.length ? "away" : null);
    // The record is left alone until the pet is home.
    expect(t.store.writes).toBe(0);
    expect(t.timer.left).toBe(1800);
  });

  test("idle time counts at the page's speed", () => {
    // 4 s at speed 60 are the 3-minute break and more.
    const t = setup(T0 - 5000, { dismiss: "away", speed: 60 });
    expect(phoneTick(t.put("remind", "grab"), { idleSecs: 4, now: T0, store: t.store })).toBe("away");
    expect(t.released()).toEqual(["away"]);
  });
});

test.each([
  { mode: "free", state: "sleep", left: 1799.2, want: { pill: "30:00", alert: false, title: "Nappity" } },
  { mode: "remind", state: "snooze", left: 61, want: { pill: "01:01", alert: false, title: "Nappity" } },
  { mode: "remind", state: "ready", left: 0, want: { pill: "該休息了，等你告一段落", alert: false, title: "Nappity" } },
  { mode: "remind", state: "grab", left: 0, want: { pill: "休息時間", alert: true, title: "小黑在等你休息" } },
  { mode: "remind", state: "rest", left: 0, want: { pill: "休息時間", alert: true, title: "小黑在等你休息" } },
] as const)("status of a $mode pet in $state", ({ mode, state, left, want }) => {
  const { put } = setup(null);
  expect(phoneStatus(put(mode, state).brain, { left }, "小黑")).toEqual(want);
});
