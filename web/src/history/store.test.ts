import { describe, expect, test } from "vitest";
import { defaultSettings } from "../shell/bridge";
import { PetSession } from "../session/session";
import { dueLink } from "../mobile/due";
import {
  BreakJournal,
  HISTORY_KEY,
  KEEP_DAYS,
  MAX_WORK_MIN,
  addToDay,
  daysBefore,
  emptyDay,
  lastDays,
  longestStreak,
  readHistory,
  writeHistory,
  type DayRecord,
  type History,
  type HistoryStore,
} from "./store";

function memory(initial?: string): HistoryStore & { items: Map<string, string> } {
  const items = new Map<string, string>();
  if (initial !== undefined) items.set(HISTORY_KEY, initial);
  return { items, getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
}

const day = (d: Partial<DayRecord> = {}): DayRecord => ({ ...emptyDay(), ...d });
const TODAY = "2026-03-10";
const good = { kibble: 2, hold: 1, away: 0, snoozed: 1, workMin: 95 };

function read(raw: string) {
  const words: string[] = [];
  const days = readHistory(memory(raw), TODAY, (m) => void words.push(m));
  return { days, words };
}

describe("reading the stored history", () => {
  test.each([
    ["not JSON", "{days:"],
    ["JSON without days", '{"v":1}'],
    ["days as a list", '{"days":[1,2]}'],
    ["null", "null"],
    ["far too long", JSON.stringify({ days: {}, pad: "x".repeat(300 * 1024) })],
  ])("a whole record that is %s is set aside with a word, never thrown", (_, raw) => {
    const { days, words } = read(raw);
    expect(days.size).toBe(0);
    expect(words).toHaveLength(1);
    expect(words[0]).toMatch(/^break history: /);
  });

  test.each([
    ["a negative count", { ...good, kibble: -1 }, /kibble/],
    ["a fraction", { ...good, hold: 1.5 }, /hold/],
    ["a text", { ...good, away: "3" }, /away/],
    ["a huge count", { ...good, snoozed: 1e12 }, /snoozed/],
    ["more work than a day has", { ...good, workMin: MAX_WORK_MIN + 1 }, /workMin/],
    ["not a number at all", { ...good, workMin: null }, /workMin/],
    ["a list for a day", [1, 2, 3], /not a record/],
  ])("a day with %s loses only itself", (_, bad, why) => {
    const { days, words } = read(JSON.stringify({ days: { "2026-03-08": good, "2026-03-09": bad, [TODAY]: good } }));
    expect([...days.keys()]).toEqual(["2026-03-08", TODAY]);
    expect(days.get(TODAY)).toEqual(good);
    expect(words).toHaveLength(1);
    expect(words[0]).toMatch(why);
    expect(words[0]).toContain("2026-03-09");
  });

  test("keys that are not calendar days are dropped; missing fields are none, unknown ones ignored", () => {
    const { days, words } = read(
      JSON.stringify({ days: { "2026-02-30": good, "yesterday": good, "2026-3-09": good, "2026-03-09": { kibble: 4, mood: "great" } } }),
    );
    expect([...days.entries()]).toEqual([["2026-03-09", day({ kibble: 4 })]]);
    expect(words).toHaveLength(3);
  });

  test("nothing stored, or storage that refuses, is an empty history without a word", () => {
    const words: string[] = [];
    expect(readHistory(memory(), TODAY, (m) => void words.push(m)).size).toBe(0);
    const refusing: HistoryStore = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {},
    };
    expect(readHistory(refusing, TODAY, (m) => void words.push(m)).size).toBe(0);
    expect(readHistory(null, TODAY).size).toBe(0);
    expect(words).toEqual([]);
  });
});

describe("keeping the history", () => {
  test(`only the last ${KEEP_DAYS} days are kept, whatever was stored`, () => {
    const store = memory();
    const days: History = new Map();
    for (let i = 0; i < 200; i++) days.set(daysBefore(TODAY, i), day({ kibble: 1, workMin: i }));
    writeHistory(days, store, TODAY);
    const stored = JSON.parse(store.items.get(HISTORY_KEY)!).days as Record<string, DayRecord>;
    const keys = Object.keys(stored).sort();
    expect(keys).toHaveLength(KEEP_DAYS);
    expect(keys[0]).toBe(daysBefore(TODAY, KEEP_DAYS - 1));
    expect(keys.at(-1)).toBe(TODAY);
    // A record written by hand with more days is bounded on reading as well.
    expect(readHistory(memory(JSON.stringify({ days: Object.fromEntries(days) })), TODAY).size).toBe(KEEP_DAYS);
  });

  test("adding counts into a damaged record keeps the good days and writes a whole, readable record", () => {
    const store = memory(JSON.stringify({ days: { "2026-03-09": good, "2026-03-08": { kibble: -4 } } }));
    addToDay("hold", 1, store, new Date(2026, 2, 10, 9), () => {});
    expect(readHistory(store, TODAY, () => {
      throw new Error("the written record must read back clean");
    })).toEqual(new Map([["2026-03-09", good], [TODAY, day({ hold: 1 })]]));
  });

  test("a full storage keeps the old record and throws nowhere", () => {
    const store = memory(JSON.stringify({ days: { [TODAY]: good } }));
    store.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    expect(() => addToDay("kibble", 1, store, new Date(2026, 2, 10, 9))).not.toThrow();
    expect(readHistory(store, TODAY).get(TODAY)).toEqual(good);
  });

  test("counts stop at their bound instead of writing a record that would be rejected", () => {
    const store = memory(JSON.stringify({ days: { [TODAY]: { ...good, workMin: MAX_WORK_MIN - 1 } } }));
    addToDay("workMin", 5, store, new Date(2026, 2, 10, 9));
    expect(readHistory(store, TODAY, () => {}).get(TODAY)?.workMin).toBe(MAX_WORK_MIN);
  });
});

describe("the journal a page writes through", () => {
  test("breaks by way home and snoozes go to the day they happen on, across midnight", () => {
    const store = memory();
    let now = new Date(2026, 2, 9, 23, 59, 30);
    const j = new BreakJournal(true, store, () => now);
    j.took("feed");
    j.took("key");
    j.snoozed();
    now = new Date(2026, 2, 10, 0, 0, 5);
    j.took("away");
    j.took("away");
    expect(readHistory(store, TODAY)).toEqual(
      new Map([
        ["2026-03-09", day({ kibble: 1, hold: 1, snoozed: 1 })],
        [TODAY, day({ away: 2 })],
      ]),
    );
  });

  test("work is stored in whole minutes as the seconds add up; a page that does not count work stores none", () => {
    const store = memory();
    const now = new Date(2026, 2, 10, 10);
    const j = new BreakJournal(true, store, () => now);
    for (let i = 0; i < 150; i++) j.worked(1);
    j.worked(NaN);
    j.worked(-30);
    expect(readHistory(store, TODAY).get(TODAY)?.workMin).toBe(2);
    const other = memory();
    const idle = new BreakJournal(false, other, () => now);
    for (let i = 0; i < 120; i++) idle.worked(1);
    idle.took("feed");
    expect(readHistory(other, TODAY).get(TODAY)).toEqual(day({ kibble: 1 }));
  });

  test("the session reports each way home, a rest the timer noticed, a snooze and the seconds it counted", () => {
    const heard: string[] = [];
    let work = 0;
    const s = new PetSession({ countRest: () => void heard.push("rest") });
    s.apply({ ...defaultSettings, intervalMin: 30, breakMin: 3, timing: "active" });
    s.journal = { took: (k) => void heard.push(k), snoozed: () => void heard.push("snoozed"), worked: (secs) => void (work += secs) };
    for (let i = 0; i < 10; i++) s.tick({ elapsed: 1, idleSecs: 0 });
    // Idle past the active limit: the timer stops counting, and that is no work.
    s.tick({ elapsed: 1, idleSecs: 90 });
    expect(work).toBe(10);
    expect(s.tick({ elapsed: 1, idleSecs: 180 })).toBe("rested");
    expect(work).toBe(10);
    // A sleep as long as a break after some work: the page counts the rest, the session names its way.
    s.tick({ elapsed: 1, idleSecs: 0 });
    expect(s.slept(3600)).toBe("rested");
    s.brain.resize(1280, 760);
    s.brain.remind();
    s.snooze();
    s.brain.remind();
    s.brain.release("feed");
    s.brain.remind();
    s.brain.release("key");
    expect(heard).toEqual(["rest", "away", "away", "snoozed", "rest", "feed", "rest", "key"]);
  });

  test("a page restarted on a due record counts only the time after its first tick", () => {
    const store = { items: new Map<string, string>(), getItem(k: string) { return this.items.get(k) ?? null; }, setItem(k: string, v: string) { this.items.set(k, v); } };
    const t0 = 1_000_000;
    // Ten minutes of the countdown went by before the page came back.
    store.setItem("nappity.mobile.due", JSON.stringify({ at: t0 + 20 * 60_000, snoozes: 0 }));
    let work = 0;
    const s = new PetSession({ countRest: () => {} }, { wallClock: true });
    s.apply({ ...defaultSettings, intervalMin: 30 });
    s.journal = { took: () => {}, snoozed: () => {}, worked: (secs) => void (work += secs) };
    s.tick({ idleSecs: 0, due: dueLink(s.timer, 1, t0, store) });
    expect(work).toBe(0);
    s.tick({ idleSecs: 0, due: dueLink(s.timer, 1, t0 + 5000, store) });
    expect(work).toBeCloseTo(5, 6);
  });
});

describe("reading the history for the chart", () => {
  test("the last days run oldest first up to today, days without a record empty", () => {
    const days: History = new Map([["2026-03-08", day({ kibble: 3 })], ["2026-02-01", day({ kibble: 9 })]]);
    const seven = lastDays(days, 7, TODAY);
    expect(seven.map((d) => d.key)).toEqual(["2026-03-04", "2026-03-05", "2026-03-06", "2026-03-07", "2026-03-08", "2026-03-09", TODAY]);
    expect(seven.map((d) => d.day.kibble)).toEqual([0, 0, 0, 0, 3, 0, 0]);
    // Month ends and a leap day on the way back.
    expect(lastDays(days, 30, "2028-03-01")[28].key).toBe("2028-02-29");
  });

  test.each([
    ["no days", {}, 0],
    ["one day", { "2026-03-01": { hold: 1 } }, 1],
    ["a gap in the calendar breaks a run", { "2026-03-01": { kibble: 1 }, "2026-03-02": { away: 1 }, "2026-03-04": { kibble: 1 } }, 2],
    ["a day with only snoozes breaks a run", { "2026-03-01": { kibble: 1 }, "2026-03-02": { snoozed: 4, workMin: 300 }, "2026-03-03": { kibble: 1 }, "2026-03-04": { hold: 2 } }, 2],
    ["across a month end", { "2026-02-27": { kibble: 1 }, "2026-02-28": { kibble: 1 }, "2026-03-01": { kibble: 1 }, "2026-03-02": { kibble: 1 } }, 4],
    ["the longest run, not the latest", { "2026-01-01": { away: 1 }, "2026-01-02": { away: 1 }, "2026-01-03": { away: 1 }, "2026-03-09": { kibble: 1 }, [TODAY]: { kibble: 1 } }, 3],
  ])("longest streak: %s", (_, stored, streak) => {
    const days: History = new Map(Object.entries(stored).map(([k, v]) => [k, day(v)]));
    expect(longestStreak(days)).toBe(streak);
  });
});
