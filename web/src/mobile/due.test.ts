import { describe, expect, test } from "vitest";
import { BreakTimer } from "../break/timer";
import { defaultSettings } from "../shell/bridge";
import { DUE_KEY, dueTime, persistDue, readDue, restoreDue, type DueStore } from "./due";

class MemoryStore implements DueStore {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

const T0 = Date.UTC(2026, 2, 10, 9, 0, 0);
const timer = (intervalMin = 30) => new BreakTimer({ ...defaultSettings, intervalMin, timing: "wall" });
const stored = (s: MemoryStore) => JSON.parse(s.items.get(DUE_KEY)!);

describe("reading the record", () => {
  test.each([
    ["missing", undefined, null],
    ["not JSON", "{at: 1", null],
    ["at as text", '{"at":"1700000000000","snoozes":0}', null],
    ["a bare number", "1700000000000", null],
    ["null", "null", null],
    ["a record", '{"at":1700000000000,"snoozes":1}', { at: 1700000000000, snoozes: 1 }],
    ["no snooze count", '{"at":5}', { at: 5, snoozes: 0 }],
    ["a snooze count as text", '{"at":5,"snoozes":"1"}', { at: 5, snoozes: 0 }],
  ])("%s", (_, raw, want) => {
    const s = new MemoryStore();
    if (raw !== undefined) s.setItem(DUE_KEY, raw);
    expect(readDue(s)).toEqual(want);
    expect(dueTime(s)).toBe(want?.at ?? null);
  });

  test("storage that throws on read gives no record", () => {
    const s: DueStore = { getItem: () => { throw new Error("denied"); }, setItem: () => {} };
    expect(readDue(s)).toBeNull();
  });
});

describe("persist and restore", () => {
  test("with speed 60 a fresh interval is due 30 s ahead and runs out in 30 s of wall time", () => {
    const s = new MemoryStore();
    const t = timer();
    persistDue(t, 60, T0, s);
    expect(stored(s)).toEqual({ at: T0 + 30_000, snoozes: 0 });

    const later = timer();
    restoreDue(later, 60, T0 + 10_000, s);
    expect(later.left).toBeCloseTo(1200);
    restoreDue(later, 60, T0 + 30_000, s);
    expect([later.left, later.pending]).toEqual([0, true]);
  });

  test("a reload resumes the countdown and the snoozes from the record", () => {
    const s = new MemoryStore();
    const before = timer();
    before.snooze(); // 300 s left, one snooze used
    persistDue(before, 1, T0, s);

    const afterReload = timer(); // a new page starts with the full interval
    restoreDue(afterReload, 1, T0 + 120_000, s);
    expect(afterReload.left).toBeCloseTo(180);
    expect(afterReload.snoozes).toBe(1);
    expect(afterReload.canSnooze).toBe(true);
    expect(afterReload.pending).toBe(false);
  });

  test("a record further ahead than the interval restores the whole interval, not more", () => {
    const s = new MemoryStore();
    s.setItem(DUE_KEY, JSON.stringify({ at: T0 + 3_600_000, snoozes: 0 }));
    const t = timer(10);
    restoreDue(t, 1, T0, s);
    expect(t.left).toBe(600);
  });

  test("a due time passed while the page was closed makes the first tick remind", () => {
    const s = new MemoryStore();
    s.setItem(DUE_KEY, JSON.stringify({ at: T0 - 3_600_000, snoozes: 2 }));
    const t = timer();
    restoreDue(t, 1, T0, s);
    expect([t.left, t.pending, t.snoozes]).toEqual([0, true, 2]);
    expect(t.tick(0, { idleSecs: 0, quiet: false, paused: false })).toBe("remind");
  });

  test("a timer already spent is not made pending again", () => {
    const s = new MemoryStore();
    s.setItem(DUE_KEY, JSON.stringify({ at: T0 - 1000, snoozes: 0 }));
    const t = timer();
    t.left = 0;
    restoreDue(t, 1, T0, s);
    expect(t.pending).toBe(false);
  });

  test.each([
    ["no record", null],
    ["corrupt text", "\u0000garbage"],
    ["a record without a due time", '{"snoozes":1}'],
  ])("%s: restore starts a fresh countdown and stores it", (_, raw) => {
    const s = new MemoryStore();
    if (raw !== null) s.setItem(DUE_KEY, raw);
    const t = timer();
    restoreDue(t, 1, T0, s);
    expect([t.left, t.snoozes, t.pending]).toEqual([1800, 0, false]);
    expect(stored(s)).toEqual({ at: T0 + 1_800_000, snoozes: 0 });
  });

  test("storage that refuses writes is ignored", () => {
    const s: DueStore = { getItem: () => null, setItem: () => { throw new DOMException("full", "QuotaExceededError"); } };
    const t = timer();
    expect(() => restoreDue(t, 1, T0, s)).not.toThrow();
    expect(t.left).toBe(1800);
  });
});
