import { describe, expect, test } from "vitest";
import { defaultSettings, type Settings } from "../shell/bridge";
import type { RandomSource } from "../pet/random";
import { MAX_STEP_SECS, PetSession, type SessionOptions, type TickInput } from "./session";
import { statusText } from "./status";

const source: RandomSource = { random: () => 0.5, hour: () => 12 };

function session(o: SessionOptions = {}, settings: Partial<Settings> = {}) {
  const calls: string[] = [];
  const s = new PetSession(
    {
      countRest: () => void calls.push("rest"),
      playCall: (species) => void calls.push(`call:${species}`),
      onGrab: (g) => void calls.push(`grab:${g}`),
      onHome: () => void calls.push("home"),
    },
    { random: source, ...o },
  );
  s.apply({ ...defaultSettings, ...settings });
  return { s, calls };
}

/** A session whose pet holds the cursor. */
function holding(o: SessionOptions = {}, settings: Partial<Settings> = {}) {
  const t = session(o, settings);
  const b = t.s.brain;
  b.resize(1280, 760);
  b.remind();
  for (let i = 0; i < 200 && !b.holding; i++) t.s.frame(i * 50);
  expect(b.holding).toBe(true);
  return t;
}

describe("settings", () => {
  test("species, liveliness, size times the page's factor, the timer; wall-clock pages ignore the timing setting", () => {
    const { s } = session({ scale: 1.15, wallClock: true }, { species: "dog", activity: "lively", size: "l", intervalMin: 10, timing: "active" });
    expect([s.brain.species, s.brain.liveliness, s.brain.pet.scale, s.timer.left, s.timer.cfg.timing]).toEqual(["dog", "lively", 1.75 * 1.15, 600, "wall"]);
    expect(session({}, { timing: "active" }).s.timer.cfg.timing).toBe("active");
  });

  test("an unknown species or size keeps the last good one, so the pet stays drawable", () => {
    const { s } = session({ scale: 1.15 }, { species: "dog", size: "s" });
    s.apply({ ...defaultSettings, species: "fish", size: "xl" } as unknown as Settings);
    expect([s.brain.species, s.brain.pet.scale]).toEqual(["dog", 1.15]);
    // Before any good size: the default one, with the page's factor.
    const fresh = session({ scale: 1.15 }, { size: "xl" } as unknown as Settings).s;
    expect(fresh.brain.pet.scale).toBeCloseTo(1.35 * 1.15, 10);
  });
});

describe("following the stored settings", () => {
  test("the stored record goes through the page's apply, then every change", async () => {
    const { s } = session();
    const applied: string[] = [];
    let changed: ((r: Settings) => void) | undefined;
    const apply = (r: Settings) => {
      s.apply(r);
      applied.push(r.name);
    };
    await s.follow({ loadSettings: async () => ({ ...defaultSettings, name: "小黑", species: "dog" }), onSettingsChanged: (cb) => (changed = cb) }, apply);
    expect([applied, s.brain.species]).toEqual([["小黑"], "dog"]);
    changed!({ ...defaultSettings, name: "奶茶" });
    expect(applied).toEqual(["小黑", "奶茶"]);
  });

  test("storage that refuses leaves the defaults, applied all the same, and changes still arrive", async () => {
    const { s } = session();
    const applied: Settings[] = [];
    let changed: ((r: Settings) => void) | undefined;
    await s.follow({ loadSettings: () => Promise.reject(new Error("denied")), onSettingsChanged: (cb) => (changed = cb) }, (r) => applied.push(r));
    expect(applied).toEqual([defaultSettings]);
    expect(changed).toBeTypeOf("function");
  });
});

describe("the card", () => {
  test.each([
    { dismiss: "feed", bag: true, hold: false, away: false },
    { dismiss: "key", bag: false, hold: true, away: false },
    { dismiss: "away", bag: false, hold: false, away: true },
    { dismiss: "any", bag: true, hold: true, away: true },
  ] as const)("a page that sees the user leave, dismiss $dismiss", ({ dismiss, ...shown }) => {
    const v = session({ awayText: "phone.away" }, { dismiss, breakMin: 5, name: "奶茶" }).s.card();
    expect({ bag: v.bag, hold: v.hold, away: v.away }).toEqual(shown);
    expect(v.awayText).toBe("把手機蓋上，或 5 分鐘不碰手機，牠就會睡在你的手機上。");
    expect(v.name).toBe("奶茶");
  });

  test.each([
    // "away" alone: the floating page cannot see the user leave, so the hold button stands in.
    ["away", { bag: false, hold: true }],
    ["feed", { bag: true, hold: false }],
    ["key", { bag: false, hold: true }],
    ["any", { bag: true, hold: true }],
  ] as const)("a page that cannot see the user leave, dismiss %s offers %o", (dismiss, want) => {
    const v = session({ seesAway: false }, { dismiss }).s.card();
    expect({ bag: v.bag, hold: v.hold, later: v.later }).toEqual({ ...want, later: true });
    expect(v.away).toBe(false);
  });

  test("the overlay's away note, and the snooze button goes once the snoozes are used", () => {
    const { s } = session({}, { breakMin: 3 });
    expect(s.card().awayText).toBe("離開電腦 3 分鐘，牠就會在游標上睡著。");
    expect(s.card().later).toBe(true);
    s.timer.snooze();
    s.timer.snooze();
    expect(s.card().later).toBe(false);
  });
});

describe("the away rule", () => {
  test.each([
    { dismiss: "away", idle: 180, speed: 1, released: true },
    { dismiss: "any", idle: 3, speed: 60, released: true },
    { dismiss: "away", idle: 179, speed: 1, released: false },
    { dismiss: "feed", idle: 1e6, speed: 1, released: false },
  ] as const)("dismiss $dismiss, idle $idle s at speed $speed: released $released", ({ dismiss, idle, speed, released }) => {
    const { s, calls } = holding({ speed }, { dismiss, breakMin: 3 });
    expect(s.releaseIfAway(idle)).toBe(released);
    expect(s.brain.pet.state).toBe(released ? "rest" : "grab");
    expect(calls.includes("rest")).toBe(released);
  });

  test("only a pet holding the cursor falls asleep on it", () => {
    const { s } = session({}, { dismiss: "away" });
    expect(s.releaseIfAway(1e6)).toBe(false);
    expect(s.brain.mode).toBe("free");
  });
});

describe("a sleep counts as time away", () => {
  test.each([
    { dismiss: "away", secs: 180, speed: 1, answer: "away" },
    { dismiss: "any", secs: 3, speed: 60, answer: "away" },
    { dismiss: "away", secs: 179, speed: 1, answer: null },
    { dismiss: "feed", secs: 1e6, speed: 1, answer: null },
  ] as const)("a pet holding the cursor, dismiss $dismiss, $secs s asleep at speed $speed: $answer", ({ dismiss, secs, speed, answer }) => {
    const { s, calls } = holding({ speed }, { dismiss, breakMin: 3 });
    expect(s.slept(secs)).toBe(answer);
    expect(s.brain.pet.state).toBe(answer ? "rest" : "grab");
    expect(calls.filter((c) => c === "rest").length).toBe(answer ? 1 : 0);
  });

  test("a pet still running to the cursor goes to sleep too; one already released is not released again", () => {
    const { s, calls } = session({}, { dismiss: "away", breakMin: 3 });
    s.brain.resize(1280, 760);
    s.brain.remind();
    s.frame(0);
    expect(s.brain.pet.state).toBe("approach");
    expect(s.slept(600)).toBe("away");
    expect(s.brain.onBreak).toBe(true);
    expect(s.slept(600)).toBe(null);
    expect(calls.filter((c) => c === "rest")).toEqual(["rest"]);
  });

  test("while the timer counts, a long sleep is a rest the page counts and a short one is nothing", () => {
    const { s } = session({ speed: 2 }, { breakMin: 3 });
    s.timer.left = 1000;
    expect(s.slept(89)).toBe(null);
    expect(s.timer.left).toBe(1000);
    expect(s.slept(90)).toBe("rested");
    expect([s.timer.left, s.brain.mode]).toEqual([s.timer.full, "free"]);
  });
});

describe("hooks and the card's buttons", () => {
  test("the call at a reminder follows the sound setting; a pat calls only with sound on for everything", () => {
    for (const [sound, atRemind, atPat] of [["off", false, false], ["remind", true, false], ["on", true, true]] as const) {
      const { s, calls } = session({}, { sound, species: "dog" });
      s.pat();
      expect(calls.includes("call:dog"), `pat, sound ${sound}`).toBe(atPat);
      calls.length = 0;
      s.brain.remind();
      expect(calls.includes("call:dog"), `remind, sound ${sound}`).toBe(atRemind);
    }
  });

  test("later snoozes timer and pet; coming home resets the timer before the page hears of it", () => {
    const { s, calls } = holding();
    s.snooze();
    expect([s.timer.left, s.timer.snoozes, s.brain.pet.state, s.brain.reminding]).toEqual([300, 1, "snooze", false]);
    expect(calls).toContain("grab:false");
    s.brain.remind();
    for (let i = 0; i < 400 && !s.brain.holding; i++) s.frame(10_000 + i * 50);
    s.brain.release("key");
    for (let i = 0; i < 400 && s.brain.mode === "remind"; i++) s.frame(40_000 + i * 50);
    expect(calls.at(-1)).toBe("home");
    expect([s.timer.left, s.timer.snoozes]).toEqual([1800, 0]);
  });
});

describe("frames", () => {
  test("the pet moves by the time since the last frame, at most the cap, never backwards", () => {
    const { s } = session({ start: 1000 });
    expect(s.frame(1500)).toBe(500);
    expect(s.lastStep).toBe(MAX_STEP_SECS);
    expect(s.frame(1520)).toBe(20);
    expect(s.lastStep).toBeCloseTo(0.02, 10);
    // A frame stamped before the last one moves nothing.
    expect(s.frame(1400)).toBe(0);
    expect(s.lastStep).toBe(0);
  });

  test("frames within the page's gap are skipped; the first one only when paced from the start", () => {
    const unpaced = session({ start: 0 }).s;
    expect(unpaced.frame(50, 100)).toBe(50);
    expect(unpaced.frame(120, 100)).toBeNull();
    expect(unpaced.frame(151, 100)).toBe(101);
    const paced = session({ start: 0, paceFirstFrame: true }).s;
    expect(paced.frame(100, 100)).toBeNull();
    expect(paced.frame(101, 100)).toBe(101);
  });
});

describe("the status tick", () => {
  test.each([
    // what the page says, at speed 60: the timer's idle time and the answer
    { name: "the overlay's idle time reaches the timer as it is", input: { elapsed: 30, idleSecs: 5 }, idle: 5 },
    { name: "the phone's idle time counts at the page's speed", input: { idleSecs: 5, idleAtSpeed: true }, idle: 300 },
    { name: "a page that cannot tell passes none", input: { idleSecs: null, idleAtSpeed: true }, idle: null },
  ] as { name: string; input: TickInput; idle: number | null }[])("$name", ({ input, idle }) => {
    const { s } = session({ speed: 60 });
    const seen: unknown[] = [];
    const tick = s.timer.tick.bind(s.timer);
    s.timer.tick = (dt, i) => (seen.push([dt, i]), tick(dt, i));
    expect(s.tick({ quiet: true, paused: true, ...input })).toBeNull();
    expect(seen).toEqual([[input.elapsed ?? 0, { idleSecs: idle, quiet: true, paused: true }]]);
  });

  test("a stored due record is read before the timer moves and written after; a rest is counted here, a reminder left to the page", () => {
    const { s, calls } = session({}, { breakMin: 3 });
    const due = { restore: () => void calls.push(`restore:${s.timer.left}`), persist: () => void calls.push(`persist:${s.timer.left}`) };
    s.timer.left = 1000;
    expect(s.tick({ elapsed: 1, idleSecs: 180, due })).toBe("rested");
    expect(calls).toEqual(["restore:1000", "persist:1800", "rest"]);
    calls.length = 0;
    // A page that cannot see the user leave counts none.
    const quiet = session({}, { breakMin: 3 });
    quiet.s.timer.left = 1000;
    expect(quiet.s.tick({ elapsed: 1, idleSecs: 180, countsRests: false })).toBe("rested");
    expect(quiet.calls).toEqual([]);
    s.timer.left = 0.5;
    expect(s.tick({ elapsed: 1, idleSecs: 5, due })).toBe("remind");
    expect([calls, s.brain.mode]).toEqual([["restore:0.5", "persist:0"], "free"]);
  });

  test("a pet asleep on the cursor wakes below the page's idle time for 'back', and only where the page gives one", () => {
    for (const [back, idle, state] of [[1.5, 1.4, "leave"], [1.5, 1.5, "rest"], [undefined, 0, "rest"]] as const) {
      const { s, calls } = holding({}, { dismiss: "away", breakMin: 3 });
      expect(s.tick({ idleSecs: 180, backBelowSecs: back })).toBe("away");
      expect(calls.filter((c) => c === "rest")).toEqual(["rest"]);
      expect(s.tick({ idleSecs: idle, backBelowSecs: back })).toBeNull();
      expect(s.brain.pet.state).toBe(state);
    }
  });
});

describe("waiting for a pause before reaching", () => {
  /** A session one second from due; the pet was asleep with the pointer to its right. */
  function dueSoon(o: SessionOptions = {}) {
    const t = session(o);
    const b = t.s.brain;
    b.resize(1280, 760);
    // The pointer to the pet's left, the pet facing right.
    b.aimAt(100, 300);
    b.pet.x = 600;
    b.pet.dir = 1;
    t.s.timer.left = 1;
    return t;
  }

  const statusOf = (s: PetSession) =>
    statusText({ paused: false, reminding: s.brain.reminding, pending: s.timer.pending, waiting: s.brain.ready, left: s.timer.left });

  test.each([
    // idle seconds at each status step from the one that comes due; the step that answers "remind" (null: none)
    { name: "idle at the due time: at once", idle: [2], at: 0 },
    { name: "a page that cannot tell: at once", idle: [null], at: 0 },
    { name: "typing at the due time, then a pause of 2 s", idle: [0, 0.4, 1.2, 0.3, 1, 1.9, 2], at: 6 },
    { name: "just short of a pause is no pause", idle: [0.5, ...Array<number>(20).fill(1.99)], at: null },
    { name: "never a pause: 30 s after due", idle: Array<number>(40).fill(0), at: 30 },
    { name: "at speed 10, 30 s past due come in 3 steps", idle: Array<number>(10).fill(0), speed: 10, at: 3 },
    { name: "a page that steps by a due record: one second a step, at its speed", idle: Array<number>(10).fill(0), speed: 6, noElapsed: true, at: 5 },
  ] as { name: string; idle: (number | null)[]; speed?: number; noElapsed?: boolean; at: number | null }[])(
    "$name",
    ({ idle, speed = 1, noElapsed = false, at }) => {
      const { s } = dueSoon({ speed });
      // As the phone's record does: restored at the due time, the reminder is due.
      const due = { restore: () => void (s.timer.left > 0 && ((s.timer.left = 0), (s.timer.pending = true))), persist: () => {} };
      let reached = -1;
      idle.forEach((i, n) => {
        s.frame(n * 1000 + 100);
        const answer = noElapsed ? s.tick({ idleSecs: i, due }) : s.tick({ elapsed: speed, idleSecs: i });
        if (answer === null) return;
        // The page starts its reminder on "remind"; a second one would mean the wait ran on.
        expect([answer, reached]).toEqual(["remind", -1]);
        if (n > 0) {
          // Ready until then: awake, sitting up, facing the pointer, the status saying why.
          expect([s.brain.pet.state, s.brain.pet.pose, s.brain.pet.dir, s.brain.counting, s.brain.reaching]).toEqual(["ready", "sit", -1, true, false]);
          expect(statusOf(s)).toBe("該休息了，等你告一段落");
        }
        reached = n;
        s.brain.remind();
        expect([s.brain.pet.state, statusOf(s)]).toEqual(["approach", "休息時間"]);
      });
      expect(reached).toBe(at ?? -1);
      if (at === null) expect([s.brain.pet.state, s.brain.reaching]).toEqual(["ready", false]);
    },
  );

  test("quiet during the wait holds the reminder back as before; once quiet ends it comes due again, waiting afresh", () => {
    const { s } = dueSoon();
    expect(s.tick({ elapsed: 1, idleSecs: 0 })).toBeNull();
    for (let i = 0; i < 20; i++) s.tick({ elapsed: 1, idleSecs: 0 });
    expect(s.tick({ elapsed: 1, idleSecs: 5, quiet: true })).toBeNull();
    expect([s.brain.mode, s.timer.pending, statusOf(s)]).toEqual(["free", true, "會議後提醒"]);
    // The free pet lives on while held back.
    for (let i = 0; i < 60; i++) s.frame(i * 100);
    expect(s.tick({ elapsed: 1, idleSecs: 5, quiet: true })).toBeNull();
    // Over, with the user at work: ready again, and the whole wait is theirs once more.
    expect(s.tick({ elapsed: 1, idleSecs: 0 })).toBeNull();
    expect([s.brain.ready, s.timer.pending]).toEqual([true, false]);
    const answers = Array.from({ length: 30 }, () => s.tick({ elapsed: 1, idleSecs: 0 }));
    expect(answers.indexOf("remind")).toBe(29);
  });

  test("a pause from the tray stands the pet down: home, a full interval, nothing due", () => {
    const { s, calls } = dueSoon();
    s.tick({ elapsed: 1, idleSecs: 0 });
    expect(s.tick({ elapsed: 1, idleSecs: 5, paused: true })).toBeNull();
    for (let i = 0; i < 100 && s.brain.mode !== "free"; i++) s.frame(i * 100);
    expect([s.brain.mode, calls.at(-1), s.timer.left, s.timer.pending]).toEqual(["free", "home", 1800, false]);
    expect(s.tick({ elapsed: 1, idleSecs: 5, paused: true })).toBeNull();
  });

  test("remind now during the wait reaches at once, and the wait is over", () => {
    const { s } = dueSoon();
    s.tick({ elapsed: 1, idleSecs: 0 });
    // What the page does for "remind now": a counting pet is reminded.
    expect(s.brain.counting).toBe(true);
    s.brain.remind();
    expect(s.brain.pet.state).toBe("approach");
    expect(s.tick({ elapsed: 1, idleSecs: 5 })).toBeNull();
    expect(s.brain.reaching).toBe(true);
  });

  test("a snoozing pet that comes due with the user at work waits too, and keeps its snoozes", () => {
    const { s } = holding();
    s.snooze();
    s.timer.left = 1;
    expect(s.tick({ elapsed: 1, idleSecs: 0 })).toBeNull();
    expect([s.brain.pet.state, s.timer.snoozes]).toEqual(["ready", 1]);
  });

  test("a sleep as long as the break during the wait is a rest: the pet is free and the timer starts over", () => {
    const { s, calls } = dueSoon();
    s.apply({ ...s.settings, breakMin: 3 });
    s.tick({ elapsed: 1, idleSecs: 0 });
    expect(s.slept(180)).toBe("rested");
    expect([s.brain.mode, s.brain.ready, s.timer.left]).toEqual(["free", false, s.timer.full]);
    expect(s.tick({ elapsed: 1, idleSecs: 0 })).toBeNull();
    expect(calls).not.toContain("home");
  });
});
