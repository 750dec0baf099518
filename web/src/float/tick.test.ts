import { describe, expect, test } from "vitest";
import type { Mode, PetState } from "../domain";
import { defaultSettings } from "../shell/bridge";
import { DUE_KEY, type DueStore } from "../mobile/due";
import { PetSession } from "../session/session";
import { floatTick, type FloatTickInput } from "./tick";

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
const SPOT = { x: 241.8, y: 646 };

interface Calls {
  calls: string[];
  /** The pointer at the moment `remind` was called. */
  remindedAt: { x: number | null; y: number | null } | null;
}

/** The floating page's session, its pet put in `state`; the calls it gets are noted and carried out. */
function session(mode: Mode, state: PetState): PetSession & Calls {
  const s = new PetSession({ countRest() {} }, { wallClock: true, seesAway: false });
  s.apply({ ...defaultSettings });
  const b = s.brain;
  b.pet.state = state;
  expect(b.mode).toBe(mode);
  // A reminding pet is up at its spot, so standing down starts its way home.
  if (mode === "remind") b.pet.plat = -1;
  const noted: PetSession & Calls = Object.assign(s, { calls: [], remindedAt: null });
  const remind = b.remind.bind(b);
  const standDown = b.standDown.bind(b);
  b.remind = () => {
    noted.calls.push("remind");
    noted.remindedAt = { ...b.pointer };
    remind();
  };
  b.standDown = () => {
    noted.calls.push("standDown");
    standDown();
  };
  return noted;
}

function setup(recordAt: number | null, snoozes = 0) {
  const store = new MemoryStore();
  if (recordAt !== null) store.setItem(DUE_KEY, JSON.stringify({ at: recordAt, snoozes }));
  store.writes = 0;
  const vibrations: number[] = [];
  const input = (over: Partial<FloatTickInput> = {}): FloatTickInput => ({
    appInFront: false,
    sheetOpen: false,
    spot: SPOT,
    vibrate: (ms) => vibrations.push(ms),
    now: T0,
    store,
    ...over,
  });
  return { store, vibrations, input };
}

const stored = (s: MemoryStore) => JSON.parse(s.items.get(DUE_KEY)!);

describe("the main app in front", () => {
  test.each([
    // mode, state, record ahead (s), stands down
    ["grabbing with time left", "remind", "grab", 600, true],
    ["approaching with time left", "remind", "approach", 600, true],
    ["grabbing with the record run out", "remind", "grab", -5, false],
    ["snoozing with time left", "remind", "snooze", 200, false],
    ["already on its way home", "remind", "leave", 600, false],
    ["free", "free", "sleep", -5, false],
  ] as const)("%s: stand down %s", (_, mode, state, ahead, stands) => {
    const { store, vibrations, input } = setup(T0 + ahead * 1000);
    const brain = session(mode, state);
    const timer = brain.timer;
    expect(floatTick(brain, input({ appInFront: true, sheetOpen: true }))).toBe(stands ? "stand-down" : null);
    expect(brain.calls).toEqual(stands ? ["standDown"] : []);
    // The timer follows the record, but nothing reminds and nothing is written.
    expect(timer.left).toBe(Math.max(0, ahead));
    expect(store.writes).toBe(0);
    expect(vibrations).toEqual([]);
  });

  test("without a record one is started", () => {
    const { store, input } = setup(null);
    floatTick(session("free", "sleep"), input({ appInFront: true }));
    expect(stored(store)).toEqual({ at: T0 + 1_800_000, snoozes: 0 });
  });
});

describe("a free or snoozing pet", () => {
  test("follows the record and writes it back", () => {
    const { store, vibrations, input } = setup(T0 + 600_000, 1);
    const brain = session("free", "idle");
    const timer = brain.timer;
    expect(floatTick(brain, input())).toBeNull();
    expect(timer.left).toBe(600);
    expect(timer.snoozes).toBe(1);
    expect(store.writes).toBe(1);
    expect(stored(store)).toEqual({ at: T0 + 600_000, snoozes: 1 });
    expect(brain.calls).toEqual([]);
    expect(vibrations).toEqual([]);
  });

  test.each([
    ["free", "sleep"],
    ["remind", "snooze"],
  ] as const)("%s in %s: a passed due time reminds at the spot with a 40 ms vibration", (mode, state) => {
    const { store, vibrations, input } = setup(T0 - 1000, 1);
    const brain = session(mode, state);
    expect(floatTick(brain, input())).toBe("remind");
    expect(brain.calls).toEqual(["remind"]);
    expect(brain.remindedAt).toEqual(SPOT);
    expect(vibrations).toEqual([40]);
    // The reminder is out: the record now says due, with the snooze count kept.
    expect(stored(store)).toEqual({ at: T0, snoozes: 1 });
  });

  test("a missing record starts a whole interval and does not remind", () => {
    const { store, input } = setup(null);
    const brain = session("free", "sleep");
    expect(floatTick(brain, input())).toBeNull();
    expect(stored(store).at).toBe(T0 + 1_800_000);
  });
});

describe("a reminding pet", () => {
  test.each([
    // state, record ahead (s), sheet open, stands down
    ["grab", 1700, false, true],
    ["regrab", 1700, false, true],
    ["grab", 1700, true, false],
    ["grab", -3, false, false],
    ["eat", -3, false, false],
    ["leave", 1700, false, false],
  ] as const)("in %s, record %s s ahead, sheet open %s: stand down %s", (state, ahead, sheetOpen, stands) => {
    const { store, vibrations, input } = setup(T0 + ahead * 1000);
    const brain = session("remind", state);
    const timer = brain.timer;
    timer.left = 0; // it reminded
    expect(floatTick(brain, input({ sheetOpen }))).toBe(stands ? "stand-down" : null);
    expect(brain.calls).toEqual(stands ? ["standDown"] : []);
    expect(store.writes).toBe(0);
    expect(vibrations).toEqual([]);
  });
});
