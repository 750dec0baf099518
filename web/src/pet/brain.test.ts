import { afterEach, describe, expect, test, vi } from "vitest";
import { PetBrain, STATE_TABLE, type BrainHooks, type PetRecord } from "./brain";
import { SPECIES } from "./species";
import type { FreeActivity, PetState, Pose, ReleaseKind } from "../domain";
import type { RandomSource } from "./random";
import { setLanguage } from "../i18n/i18n";

/** A source that hands out queued numbers, then `fallback`; the hour is settable. */
function scripted(...values: number[]): RandomSource & { queue: number[]; fallback: number; h: number } {
  const s = {
    queue: values,
    fallback: 0.5,
    h: 12,
    random: () => (s.queue.length ? s.queue.shift()! : s.fallback),
    hour: () => s.h,
  };
  return s;
}

function recorder() {
  const calls: string[] = [];
  const hooks: Required<BrainHooks> = {
    onGrab: (g) => calls.push(`grab:${g}`),
    onVoice: () => calls.push("voice"),
    onRested: (k) => calls.push(`rested:${k}`),
    onHome: () => calls.push("home"),
  };
  return { calls, hooks };
}

function brain(opts: { species?: "cat" | "dog"; pointer?: [number, number] } = {}) {
  const rec = recorder();
  const src = scripted();
  const b = new PetBrain(rec.hooks, src);
  b.resize(800, 602); // floor at y 600, as on a new brain
  if (opts.species) b.species = opts.species;
  if (opts.pointer) b.pointer = { x: opts.pointer[0], y: opts.pointer[1] };
  return { b, calls: rec.calls, src };
}

function run(b: PetBrain, secs: number, dt = 0.05) {
  for (let t = 0; t < secs - 1e-9; t += dt) b.update(dt);
}

function until(b: PetBrain, cond: () => boolean, limit = 60, dt = 0.02) {
  for (let t = 0; t < limit; t += dt) {
    if (cond()) return;
    b.update(dt);
  }
  throw new Error(`not reached in ${limit} s (state ${b.pet.state})`);
}

/** Runs a reminder until the paw holds the pointer. */
function grabbing(opts: { species?: "cat" | "dog" } = {}) {
  const r = brain({ ...opts, pointer: [400, 300] });
  r.b.remind();
  until(r.b, () => r.b.pet.state === "grab");
  return r;
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

test("a new brain sleeps on the floor, free, with its starting needs", () => {
  const b = new PetBrain();
  const want: Partial<PetRecord> = {
    x: 120, y: 600, plat: 0, dir: 1, scale: 1.35, state: "sleep", pose: "sleep", dur: 8, t: 0,
    energy: 0.5, food: 0.6, curious: 0.5, level: 0, bowl: false, kibble: 0, nav: null, jump: null, bubble: null,
  };
  expect(b.pet).toMatchObject(want);
  expect(b.pet.seed).toBeGreaterThanOrEqual(0);
  expect(b.pet.seed).toBeLessThan(10);
  expect({ mode: b.mode, W: b.W, H: b.H, P: b.P, floorY: b.floorY, resting: b.resting }).toEqual({
    mode: "free", W: 800, H: 600, P: [{ x1: 0, x2: 800, y: 600 }], floorY: 600, resting: true,
  });
  expect(b.S).toBe(SPECIES.cat);
});

describe("target and hit box", () => {
  const scale = 1.35;
  test.each<[string, [number | null, number | null], number | null, [number, number]]>([
    ["unknown pointer", [null, null], null, [480, 0.55 * 602]],
    ["only x known", [100, null], null, [480, 0.55 * 602]],
    ["only y known", [null, 100], null, [480, 0.55 * 602]],
    ["inside the page", [400, 300], null, [400, 300]],
    ["above the top", [400, -50], null, [400, 70 * scale]],
    ["past the sides", [-5, 300], null, [30, 300]],
    ["past the right side", [900, 300], null, [770, 300]],
    ["below the floor", [400, 700], null, [400, 600]],
    ["held above maxY", [400, 500], 420, [400, 420]],
    ["maxY above 70·scale loses to it", [400, 500], 50, [400, 70 * scale]],
  ])("%s", (_n, [px, py], maxY, [x, y]) => {
    const { b } = brain();
    b.pointer = { x: px, y: py };
    b.maxY = maxY;
    expect(b.target()).toEqual({ x, y });
  });

  test("the box edges are hits and it reaches 6·scale below the feet", () => {
    const { b } = brain();
    b.pet.x = 200;
    b.pet.scale = 2;
    const box = b.hitBox();
    expect(box).toEqual({ x: 132, y: 480, w: 136, h: 132 });
    for (const [x, y] of [[132, 480], [268, 612], [200, 612], [132, 600]]) expect(b.hit(x, y), `${x},${y}`).toBe(true);
    for (const [x, y] of [[131.9, 500], [268.1, 500], [200, 612.1], [200, 479.9]]) expect(b.hit(x, y), `${x},${y}`).toBe(false);
  });
});

describe("walking and jumping", () => {
  test("a goal 2.9 px away is reached in one step, exactly, and its action runs then", () => {
    const { b } = brain();
    const done = vi.fn(() => expect(b.pet.nav).toBeNull());
    b.go(122.9, 0, 42, done);
    expect(b.stepNav(0.001)).toBe(true);
    expect(b.pet.x).toBe(122.9);
    expect(done).toHaveBeenCalledOnce();
    expect(b.stepNav(0.001)).toBe(false);
  });

  test.each([
    ["walking", 42, "walk", 8],
    ["running", 260, "run", 16],
    ["exactly 120 px/s is not fast", 120, "walk", 8],
  ])("%s sets pose and gait", (_n, speed, pose, rate) => {
    const { b } = brain();
    b.go(700, 0, speed);
    b.stepNav(0.1);
    expect(b.pet).toMatchObject({ pose, dir: 1 });
    expect(b.pet.x).toBeCloseTo(120 + speed * 0.1, 9);
    expect(b.pet.phase).toBeCloseTo(rate * 0.1, 9);
  });

  test.each([
    ["a walk to a spot on its platform", 400, 42],
    ["a dash to the far end", 5000, 260],
    ["a walk that jumps off at the platform's end", -1, 60],
  ])("gliding ahead foretells %s as the steps then go, and stops before it arrives", (_n, x, speed) => {
    const { b } = brain();
    if (x < 0) {
      b.resize(800, 602, [{ x1: 0, x2: 800, y: 600 }, { x1: 300, x2: 500, y: 400 }]);
      b.pet.x = 100;
      b.go(700, 1, speed);
    } else {
      b.go(x, 0, speed);
    }
    const ahead = b.glide(0.05, 400);
    expect(ahead.length).toBeGreaterThan(3);
    for (const q of ahead) {
      b.update(0.05);
      expect(b.pet).toMatchObject({ x: q.x, pose: q.pose, phase: q.phase, dir: q.dir });
    }
    b.update(0.05);
    // It stops a step early: the brain's own steps then arrive, and what follows is its choice.
    b.update(0.05);
    expect(b.pet.nav === null || b.pet.jump !== null).toBe(true);
    expect(b.glide(0.05, 10)).toEqual([]);
  });

  test("gliding ahead foretells a dash at play toward a still pointer as the steps then go", () => {
    const { b } = brain({ pointer: [700, 300] });
    b.begin("play");
    b.pet.x = 100;
    const ahead = b.glide(0.033, 400);
    expect(ahead.length).toBeGreaterThan(3);
    for (const q of ahead) {
      b.update(0.033);
      expect(b.pet).toMatchObject({ x: q.x, pose: "run", phase: q.phase, dir: q.dir });
    }
    expect(b.pet.state).toBe("play");
  });

  test("a huge step never overshoots and the goal stays 10 px inside the platform", () => {
    const { b } = brain();
    b.go(5000, 0, 260);
    b.stepNav(100);
    expect(b.pet.x).toBe(790);
    b.stepNav(100);
    expect(b.pet.nav).toBeNull();
  });

  test.each([
    ["explicit 0 falls back to the computed time", 120, 500, 0, 0.32 + 100 / 1100],
    ["a short hop is at least 0.32 s", 121, 600, undefined, 0.32 + 1 / 1100],
    ["a long jump is at most 1 s", 900, 100, undefined, 1],
    ["an explicit duration is kept", 300, 600, 0.5, 0.5],
  ])("jump duration: %s", (_n, x, y, dur, want) => {
    const { b } = brain();
    b.jumpTo(x, y, -1, dur);
    expect(b.pet.jump!.dur).toBeCloseTo(want, 12);
  });

  test.each([
    ["straight up 100 px", 120, 500, 136, 1],
    ["down 100 px", 120, 700, 28, 1],
    ["level to the left", 20, 600, 36, -1],
  ])("arc height: %s", (_n, x, y, h, dir) => {
    const { b } = brain();
    b.pet.dir = -1;
    b.jumpTo(x, y, -1);
    expect(b.pet.jump!.h).toBe(h);
    expect(b.pet.dir).toBe(dir);
  });

  test("a jump rises h above the line at half-way, tilts by its direction and lands within the step that passes 1", () => {
    const { b } = brain();
    b.jumpTo(20, 500, -1, 1);
    b.stepJump(0.25);
    expect(b.pet.vyHint).toBe(-0.35); // going left negates the rising hint
    b.stepJump(0.25);
    expect(b.pet.x).toBeCloseTo(70, 9);
    expect(b.pet.y).toBeCloseTo(550 - 136, 9);
    expect(b.pet.vyHint).toBe(0.35);
    expect(b.pet.pose).toBe("jump");
    expect(b.stepJump(5)).toBe(true);
    expect(b.pet).toMatchObject({ x: 20, y: 500, plat: -1, jump: null, pose: "stand" });
    expect(b.stepJump(0.1)).toBe(false);
  });

  test("a new jump replaces one under way, and setState drops only its follow-up", () => {
    const { b } = brain();
    const done = vi.fn();
    b.jumpTo(300, 600, 0);
    b.pet.jump!.after = { x: 300, plat: 0, speed: 0, done };
    b.setState("idle", 5);
    expect(b.pet.jump!.after).toBeNull();
    b.update(2);
    expect(b.pet).toMatchObject({ x: 300, pose: "stand", state: "idle" });
    expect(done).not.toHaveBeenCalled();
  });

  test("a walk to another platform goes to 12 px of the edge, jumps on and finishes there", () => {
    const { b } = brain();
    b.resize(800, 602, [{ x1: 0, x2: 800, y: 600 }, { x1: 300, x2: 500, y: 400 }]);
    b.pet.x = 100;
    const done = vi.fn();
    b.go(700, 1, 100, done);
    until(b, () => b.pet.jump !== null);
    expect(b.pet.x).toBe(700);
    expect(b.pet.jump).toMatchObject({ x1: 490, y1: 400, plat: 1 });
    until(b, () => b.pet.jump === null);
    expect(done).toHaveBeenCalledOnce();
    expect(b.pet).toMatchObject({ x: 490, y: 400, plat: 1, nav: null });
  });

  test("a landing elsewhere than its follow-up's platform walks that order on", () => {
    const { b } = brain();
    b.resize(800, 602, [{ x1: 0, x2: 800, y: 600 }, { x1: 300, x2: 500, y: 400 }]);
    const done = vi.fn();
    b.jumpTo(200, 600, 0);
    b.pet.jump!.after = { x: 450, plat: 1, speed: 100, done };
    until(b, () => done.mock.calls.length > 0);
    expect(b.pet).toMatchObject({ x: 450, y: 400, plat: 1 });
  });
});

describe("free life", () => {
  test.each<[string, "cat" | "dog", number, string, string, boolean]>([
    ["sleeping cat", "cat", 0, "…", "sleep", false],
    ["awake cat", "cat", 1, "呼嚕", "idle", false],
    ["sleeping dog", "dog", 0, "♥", "sleep", false],
    ["awake dog", "dog", 1, "♥", "happy", true],
  ])("pat on a %s", (_n, species, awake, bubble, state, happy) => {
    const { b } = brain({ species });
    if (awake) b.setState("idle", 10);
    b.pat();
    expect(b.pet).toMatchObject({ bubble, bubbleT: 1.2, state });
    expect(b.pet.eyes).toBe(happy ? "happy" : null);
    if (happy) {
      expect(b.pet).toMatchObject({ dur: 1.6, pose: "sit" });
      run(b, 1.65);
      expect(b.pet.state).not.toBe("happy");
      expect(b.pet.eyes).toBeNull();
    }
  });

  test("a dog is petted awake only while it is free, on its feet and not held", () => {
    const { b } = brain({ species: "dog" });
    b.setState("idle", 10);
    b.jumpTo(200, 600, 0);
    b.pat();
    expect(b.pet.bubble).toBeNull();
    b.pet.jump = null;
    b.pickUp();
    b.say("x");
    b.pat();
    expect(b.pet).toMatchObject({ state: "held", bubble: "x" });
  });

  test.each([
    ["cat", "half", "喵…？"],
    ["dog", "happy", "♥"],
  ] as const)("picking up, dragging and dropping a %s", (species, eyes, bubble) => {
    const { b } = brain({ species });
    b.jumpTo(300, 500, -1);
    expect(b.pickUp()).toBe(true);
    expect(b.pet).toMatchObject({ state: "held", pose: "held", plat: -1, eyes, bubble, jump: null });
    b.dragTo(100, 100);
    expect(b.pet).toMatchObject({ x: 100, y: 100 + 30 * 1.35, dir: -1 });
    b.dragTo(100, 900);
    expect(b.pet).toMatchObject({ y: 600, dir: -1 }); // same x keeps the facing
    b.dragTo(-50, -50);
    expect(b.pet).toMatchObject({ x: 20, y: 40 });
    b.update(5);
    expect(b.pet).toMatchObject({ x: 20, y: 40, state: "held" }); // held pets are moved only by the page
  });

  test.each([
    ["1 px above the floor", 599, 0.15],
    ["100 px above", 500, 10 / 30],
    ["900 px above", -300, 0.7],
  ])("a drop from %s", (_n, y, dur) => {
    const { b, src } = brain();
    b.resize(800, 602);
    b.pickUp();
    b.pet.y = y;
    b.pet.dir = -1;
    b.drop();
    expect(b.pet.jump).toMatchObject({ dur: expect.closeTo(dur, 12), h: 0, plat: 0 });
    expect(b.pet).toMatchObject({ state: "fall", dir: -1, eyes: null });
    b.update(dur + 0.001);
    expect(b.pet).toMatchObject({ state: "pause", dur: 1.5, pose: "sit", y: 600, plat: 0, dir: -1 });
    src.fallback = 0; // the next choice is a sleep
    run(b, 1.45);
    expect(b.pet.state).toBe("pause");
    b.update(0.1);
    expect(b.pet.state).toBe("tosleep");
  });

  // Cat at noon: cumulative 50, 70, 80, 91, 96, 101.5; at dawn zoom weighs 11: ..., 91, 102, 107.5.
  test.each([
    ["noon", 12, true, 0.88, "walk"],
    ["dawn reads the hour at the choice", 6, true, 0.88, "zoom"],
    ["pointer unknown never plays", 12, false, 0.9999, "zoom"],
  ] as const)("chooseNext: %s", (_n, hour, pointer, draw, want) => {
    const { b, src } = brain();
    if (pointer) b.pointer = { x: 10, y: 10 };
    src.h = hour;
    src.queue = [draw];
    b.chooseNext();
    expect(b.pet.state).toBe(want);
  });

  test("stubbed Math.random and a faked clock drive the default source", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2024, 0, 1, 6, 30));
    // 0.93 of the dawn sum 107.5 is 99.98: zoom, which ends at 102.
    vi.spyOn(Math, "random").mockReturnValue(0.93);
    const b = new PetBrain();
    b.pointer = { x: 10, y: 10 };
    b.chooseNext();
    expect(b.pet.state).toBe("zoom");
    vi.setSystemTime(new Date(2024, 0, 1, 12, 0));
    // 0.93 of the noon sum 101.5 is 94.4: still zoom (91–96); 0.97 gives 98.5: play.
    vi.spyOn(Math, "random").mockReturnValue(0.97);
    b.chooseNext();
    expect(b.pet.state).toBe("play");
  });

  test.each<[string, FreeActivity, number[], Partial<PetRecord>]>([
    ["sleep: a spot on the left", "sleep", [0, 0.5], { state: "tosleep", nav: expect.objectContaining({ x: 40 + 0.5 * 200, plat: 0, speed: 42 }) }],
    ["sleep: a spot on the right", "sleep", [0.5, 1 - 1e-9], { state: "tosleep", nav: expect.objectContaining({ x: expect.closeTo(760, 6) }) }],
    ["idle cat sits", "idle", [0, 0.39], { state: "idle", dur: 8, pose: "sit" }],
    ["idle cat lies", "idle", [0, 0.4], { state: "idle", pose: "loaf" }],
    ["groom", "groom", [1 - 1e-9], { state: "groom", dur: expect.closeTo(30, 6), pose: "groom" }],
    ["play", "play", [0], { state: "play", dur: 7 }],
  ])("begin %s", (_n, activity, draws, want) => {
    const { b, src } = brain();
    src.queue = [...draws];
    b.begin(activity);
    expect(b.pet).toMatchObject(want);
  });

  test("an idle dog always lies down", () => {
    const { b, src } = brain({ species: "dog" });
    src.queue = [0.5, 0];
    b.begin("idle");
    expect(b.pet.pose).toBe("loaf");
  });

  test("a walk on a 400 px floor draws from ±400 and stays 30 px from the ends", () => {
    const { b, src } = brain();
    b.resize(400, 402);
    b.pet.x = 200;
    for (const [r, x] of [[0, 30], [0.25, 30], [0.5, 200], [0.6, 280], [0.999, 370]] as const) {
      src.queue = [r];
      b.begin("walk");
      expect(b.pet.nav!.x, `r ${r}`).toBeCloseTo(x, 6);
    }
    src.queue = [0.5];
    b.pet.x = 380;
    b.begin("walk");
    expect(b.pet.nav!.x).toBe(370);
  });

  test("a walk ends in a pause of 2–5 s, a dash in 1.6 s", () => {
    const { b, src } = brain();
    src.queue = [0.75, 0];
    b.begin("walk");
    until(b, () => b.pet.state !== "walk");
    expect(b.pet).toMatchObject({ state: "pause", dur: 2, pose: "sit", x: 420 });
    b.begin("zoom");
    expect(b.pet.nav!.speed).toBe(260);
    b.update(0.1);
    expect(b.pet.pose).toBe("run");
    until(b, () => b.pet.state !== "zoom");
    expect(b.pet).toMatchObject({ state: "pause", dur: 1.6 });
  });

  test.each([
    ["from exactly the middle goes left", 400, 0, 30],
    ["from the left half goes right", 399, 0, 480],
    ["from the right half goes left, at most 0.4·x2", 700, 1 - 1e-9, 320],
  ])("zoom %s", (_n, x, r, goal) => {
    const { b, src } = brain();
    b.pet.x = x;
    src.queue = [r];
    b.begin("zoom");
    expect(b.pet.nav!.x).toBeCloseTo(goal, 6);
  });

  test("play chases the pointer to 34·scale short of it, then sits facing it; a dog barks now and then", () => {
    const { b, src } = brain({ species: "dog", pointer: [600, 300] });
    b.setState("play", 10);
    b.update(0.1);
    expect(b.pet).toMatchObject({ pose: "run", dir: 1, x: 120 + 0.6 * 290 * 0.1 });
    until(b, () => b.pet.pose === "sit", 5);
    expect(Math.abs(b.pet.x - (600 - 34 * 1.35))).toBeLessThanOrEqual(14);
    src.fallback = 0.029; // below 0.3·0.1
    b.update(0.1);
    expect(b.pet.bubble).toBe("汪");
    b.pointer = { x: 0, y: 300 };
    b.update(0.1);
    expect(b.pet).toMatchObject({ pose: "run", dir: -1 });
  });

  test("needs rise and fall by state and stay within 0 and 1", () => {
    const { b } = brain();
    b.settle(b.pet.x, 1e6);
    b.update(100);
    expect(b.pet.energy).toBeCloseTo(0.9, 9);
    expect(b.pet.curious).toBeCloseTo(0.6, 9);
    expect(b.pet.food).toBeCloseTo(0.56, 9);
    b.setState("play", 1e6);
    b.update(100);
    expect(b.pet).toMatchObject({ energy: expect.closeTo(0.3, 9), curious: 0 });
    b.update(1000);
    expect(b.pet).toMatchObject({ energy: 0, curious: 0, food: expect.closeTo(0.12, 9) });
    b.update(1000);
    expect(b.pet.food).toBe(0);
  });

  test("resting holds only for a quiet free pet", () => {
    const { b } = brain();
    expect(b.resting).toBe(true);
    b.say("…");
    expect(b.resting).toBe(false);
    b.pet.bubble = null;
    b.setState("groom", 5);
    expect(b.resting).toBe(false);
    b.setState("idle", 5);
    b.go(300, 0, 42);
    expect(b.resting).toBe(false);
  });
});

test("the pet speaks the language in force, read when it speaks", () => {
  const { b } = brain({ species: "cat" });
  setLanguage("en");
  try {
    b.setState("idle", 10);
    b.pat();
    expect(b.pet.bubble).toBe("Purr");
    b.remind();
    expect(b.pet.bubble).toBe("!");
    expect([SPECIES.cat.call, SPECIES.dog.label]).toEqual(["Meow~", "Cream puppy"]);
  } finally {
    setLanguage("zh-Hant");
  }
  expect(SPECIES.cat.call).toBe("喵～");
});

describe("reminders", () => {
  test("a reminder runs, leaps so the paw meets the pointer, and holds it", () => {
    const { b, calls } = brain({ pointer: [400, 300] });
    b.remind();
    expect(calls).toEqual(["voice"]);
    expect(b.pet).toMatchObject({ state: "approach", bubble: "！", level: 0 });
    expect(b.mode).toBe("remind");
    const reach = 38 * 1.35;
    expect(b.pet.nav).toMatchObject({ x: 400 - reach, y: 300 + 6.4 * 1.35, plat: -1, speed: 260 });
    b.update(0.05);
    expect(b.pet.pose).toBe("run");
    until(b, () => b.pet.jump !== null);
    until(b, () => b.pet.state === "grab");
    expect(calls).toEqual(["voice", "grab:true"]);
    expect(b.pet).toMatchObject({ plat: -1, pose: "paw", dir: 1 });
    expect(b.anchor!.x).toBeCloseTo(400, 9);
    expect(b.anchor!.y).toBeCloseTo(300, 9);
  });

  test("remind while held: the fall lands with pose stand, then the run starts; no pause", () => {
    const { b } = brain({ pointer: [700, 300] });
    b.pickUp();
    b.dragTo(120, 200);
    b.remind();
    expect(b.pet).toMatchObject({ state: "approach", nav: expect.anything() });
    const states = new Set<string>();
    until(b, () => b.pet.jump === null, 2, 0.01);
    expect(b.pet).toMatchObject({ pose: "stand", y: 600, plat: 0, state: "approach" });
    b.update(0.02);
    expect(b.pet.pose).toBe("run");
    until(b, () => (states.add(b.pet.state), b.pet.state === "grab"));
    expect([...states]).toEqual(["approach", "grab"]);
  });

  test("a second remind changes nothing; after snooze a new one starts over at level 0", () => {
    const { b, calls } = grabbing();
    run(b, 61);
    const before = JSON.stringify(b.pet);
    b.remind();
    expect(JSON.stringify(b.pet)).toBe(before);
    b.snooze();
    expect(calls.at(-1)).toBe("grab:false");
    expect(b.anchor).toBeNull();
    until(b, () => b.pet.nav === null && b.pet.jump === null);
    expect(b.pet).toMatchObject({ state: "snooze", x: 800 - 60 * 1.35, y: 600, plat: 0 });
    b.update(0.1);
    expect(b.pet).toMatchObject({ pose: "sit", dir: -1 }); // faces the pointer
    b.remind();
    expect(b.pet).toMatchObject({ state: "approach", level: 0 });
    until(b, () => b.pet.state === "grab");
    b.update(0.1);
    expect(b.pet.level).toBe(1);
  });

  test.each([
    ["exactly 26 px away stays", 26, false],
    ["26.01 px away re-grabs", 26.01, true],
  ])("the anchor: %s", (_n, d, moves) => {
    const { b, calls } = grabbing();
    run(b, 65);
    b.pointer = { x: 400 + d, y: 300 };
    b.update(0.01);
    expect(b.pet.state).toBe(moves ? "regrab" : "grab");
    if (!moves) return;
    expect(b.pet.jump).toMatchObject({ dur: 0.32, plat: -1 });
    until(b, () => b.pet.state === "grab", 1, 0.01);
    b.update(0.01);
    expect(b.pet.level).toBe(2); // the grab time was kept
    expect(calls.filter((c) => c === "grab:true")).toHaveLength(1);
    expect(b.anchor!.x).toBeCloseTo(426.01, 9);
  });

  test("the grip tightens at 60 s and 120 s and calls every 12 s from level 2", () => {
    const { b, calls } = grabbing({ species: "dog" });
    const voices = () => calls.filter((c) => c === "voice").length; // the first is the remind
    run(b, 30, 0.5);
    b.grabT = 59.9;
    b.update(0);
    expect(b.pet).toMatchObject({ level: 1, pose: "paw" });
    expect(voices()).toBe(1);
    b.grabT = 60;
    b.update(0);
    expect(b.pet).toMatchObject({ level: 2, pose: "paw", bubble: "汪！", bubbleT: 1.1, talk: 0.5 });
    expect(voices()).toBe(2);
    run(b, 11.9, 0.1);
    expect(voices()).toBe(2);
    run(b, 0.2, 0.1);
    expect(voices()).toBe(3);
    run(b, 48, 0.5);
    expect(b.pet).toMatchObject({ level: 3, pose: "belly" });
    expect(voices()).toBe(7); // at about 60, 72, 84, 96, 108 and 120 s
  });

  test("feeding: the bowl empties by one piece every 0.5 s, then a lick, then home", () => {
    const { b, calls } = grabbing();
    b.release("feed");
    expect(calls.slice(-2)).toEqual(["grab:false", "rested:feed"]);
    expect(b.pet).toMatchObject({ state: "eat", bowl: true, kibble: 8, pose: "eat", plat: -1 });
    const seen: number[] = [];
    for (let i = 0; i < 8; i++) {
      b.update(0.5);
      seen.push(b.pet.kibble);
    }
    expect(seen).toEqual([7, 6, 5, 4, 3, 2, 1, 0]);
    expect(b.pet.state).toBe("eat");
    b.update(0.01);
    expect(b.pet).toMatchObject({ state: "lick", bowl: false, pose: "sit", eyes: "happy", bubble: "滿足～", bubbleT: 1.4 });
    b.update(1.4);
    expect(b.pet.state).toBe("lick");
    b.update(0.01);
    expect(b.pet.state).toBe("leave");
    expect(b.mode).toBe("remind");
    until(b, () => b.mode === "free");
    expect(calls.at(-1)).toBe("home");
    expect(b.pet).toMatchObject({ state: "tosleep", y: 600, plat: 0, eyes: null });
    expect(b.anchor).toBeNull();
  });

  test.each([
    ["key", "pat", "sit", "♥", 1.4],
    ["away", "rest", "sleep", "呼嚕…", 2],
    ["something else", "rest", "sleep", "呼嚕…", 2],
  ])("release(%s)", (kind, state, pose, bubble, bubbleT) => {
    const { b, calls } = grabbing();
    // An unknown word from outside the type acts as "away".
    b.release(kind as ReleaseKind);
    expect(calls.slice(-2)).toEqual(["grab:false", `rested:${kind}`]);
    expect(b.pet).toMatchObject({ state, pose, bubble, bubbleT });
    expect(b.anchor).not.toBeNull();
  });

  test("a pet resting on the cursor stays until the user is back, and only then goes home", () => {
    const { b, calls } = grabbing();
    const where = { x: b.pet.x, y: b.pet.y };
    b.release("away");
    run(b, 3600, 1);
    expect(b.pet).toMatchObject({ state: "rest", ...where });
    expect(b.resting).toBe(false);
    b.pat();
    expect(b.pet.state).toBe("rest");
    b.userBack();
    expect(b.pet).toMatchObject({ state: "leave", bubble: "呵～" });
    until(b, () => b.mode === "free");
    expect(calls.at(-1)).toBe("home");
  });

  test("userBack outside rest does nothing", () => {
    const { b } = grabbing();
    const before = JSON.stringify(b);
    b.userBack();
    expect(JSON.stringify(b)).toBe(before);
  });

  test("goHome on the floor finishes in the same call; in the air only when the jump lands", () => {
    const { b, calls } = brain({ pointer: [400, 300] });
    b.remind();
    b.release("key");
    b.goHome();
    expect(b.mode).toBe("free");
    expect(calls.at(-1)).toBe("home");
    expect(b.pet.state).toBe("tosleep");

    const g = grabbing();
    g.b.standDown();
    expect(g.calls.slice(-1)).toEqual(["grab:false"]);
    expect(g.b).toMatchObject({ mode: "remind", anchor: null });
    expect(g.b.pet.state).toBe("leave");
    let homeSeen = -1;
    until(g.b, () => {
      if (g.b.mode === "free") return true;
      homeSeen = g.calls.indexOf("home");
      return false;
    });
    expect(homeSeen).toBe(-1);
    expect(g.calls.at(-1)).toBe("home");
    expect(g.b.pet).toMatchObject({ y: 600, plat: 0 });
  });

  test("arriving from the left mid-grab starts a fresh approach from the floor", () => {
    const { b, calls } = grabbing();
    run(b, 130);
    expect(b.pet.level).toBe(3);
    b.arriveFrom("left");
    expect(b.pet).toMatchObject({ x: 24, y: 600, plat: 0, jump: null, state: "approach" });
    until(b, () => b.pet.state === "grab");
    b.update(0.02);
    expect(b.pet.level).toBe(1);
    expect(calls.filter((c) => c === "grab:true")).toHaveLength(2);
    b.arriveFrom("right");
    expect(b.pet.x).toBe(776);
  });

  test("operations outside their mode or state change nothing", () => {
    const cases: [string, (b: PetBrain) => void, (b: PetBrain) => void][] = [
      ["pickUp while reminding", (b) => b.remind(), (b) => expect(b.pickUp()).toBe(false)],
      ["pat while reminding", (b) => b.remind(), (b) => b.pat()],
      ["dragTo when not held", () => {}, (b) => b.dragTo(10, 10)],
      ["drop when not held", () => {}, (b) => b.drop()],
      ["release when free", () => {}, (b) => b.release("feed")],
      ["snooze when free", () => {}, (b) => b.snooze()],
      ["standDown when free", () => {}, (b) => b.standDown()],
      ["userBack when free", () => {}, (b) => b.userBack()],
      ["remind while eating", (b) => (b.remind(), b.release("feed")), (b) => b.remind()],
    ];
    for (const [name, setup, op] of cases) {
      const { b, calls } = brain({ pointer: [400, 300] });
      setup(b);
      const before = JSON.stringify(b);
      const n = calls.length;
      op(b);
      expect(JSON.stringify(b), name).toBe(before);
      expect(calls.length, name).toBe(n);
    }
  });
});

describe("resize", () => {
  test("a pet on the floor stays 10 px inside it and on its y", () => {
    const { b } = brain();
    b.pet.x = 700;
    b.resize(400, 300);
    expect(b.P).toEqual([{ x1: 0, x2: 400, y: 298 }]);
    expect(b.pet).toMatchObject({ x: 390, y: 298, plat: 0 });
    b.pet.x = 2;
    b.resize(400, 300, []);
    expect(b.pet.x).toBe(10);
  });

  test("a pet in the air stays 20 px from the sides and between y 40 and the floor", () => {
    const { b } = brain();
    b.pickUp();
    for (const [x, y, wx, wy] of [[700, 10, 380, 40], [5, 590, 20, 298]]) {
      b.pet.x = x;
      b.pet.y = y;
      b.resize(400, 300);
      expect([b.pet.x, b.pet.y]).toEqual([wx, wy]);
    }
  });

  test("a jump in flight comes down on the floor as it now is", () => {
    const { b } = brain();
    b.jumpTo(780, 600, 0);
    b.update(0.1);
    b.resize(400, 300);
    until(b, () => b.pet.jump === null, 2, 0.01);
    expect(b.pet).toMatchObject({ x: 390, y: 298, plat: 0 });
  });

  test("a size that is not a number is refused and changes nothing", () => {
    const { b } = brain();
    const before = JSON.stringify(b);
    expect(() => b.resize(Number.NaN, 300)).toThrow(RangeError);
    expect(() => b.resize(400, 300, [{ x1: 0, x2: Infinity, y: 10 }])).toThrow(RangeError);
    expect(() => b.update(Number.NaN)).toThrow(RangeError);
    expect(() => b.update(-0.1)).toThrow(RangeError);
    expect(JSON.stringify(b)).toBe(before);
  });
});

describe("paths that would leave the pet stranded", () => {
  test("standing down mid-leap keeps the reminder until the pet is back on the floor", () => {
    const { b, calls } = brain({ pointer: [400, 200] });
    b.remind();
    until(b, () => b.pet.jump !== null);
    b.update(0.05);
    b.standDown();
    expect(b.mode).toBe("remind");
    until(b, () => b.mode === "free");
    expect(calls.at(-1)).toBe("home");
    expect(b.pet).toMatchObject({ y: 600, plat: 0 });
  });

  test("a release mid-leap leaves the pet in the air, and home is a jump down", () => {
    const { b } = brain({ pointer: [400, 200] });
    b.remind();
    until(b, () => b.pet.jump !== null);
    b.update(0.05);
    b.release("key");
    expect(b.pet.plat).toBe(-1);
    until(b, () => b.mode === "free");
    expect(b.pet).toMatchObject({ y: 600, plat: 0 });
  });

  test("a move to another monitor on the way home still ends the reminder", () => {
    const { b, calls } = grabbing();
    b.release("key");
    run(b, 1.5);
    expect(b.pet.state).toBe("leave");
    b.arriveFrom("right");
    b.update(0.02);
    expect(b.mode).toBe("free");
    expect(calls.at(-1)).toBe("home");
  });

  test("a free walk cut short by a monitor move picks the next activity", () => {
    const { b, src } = brain();
    src.queue = [0.9];
    b.begin("walk");
    b.arriveFrom("left");
    b.update(0.02);
    expect(b.pet.state).not.toBe("walk");
  });
});

describe("the state table's rules", () => {
  // Each case: how the pet gets to its state, then the step or pose the table has no room for.
  const cases: [string, (b: PetBrain) => void, PetState, Pose | undefined, RegExp][] = [
    ["a sleeper cannot grab", () => {}, "grab", undefined, /no step from "sleep" to "grab"/],
    ["a held pet falls before it runs to a reminder", (b) => b.pickUp(), "approach", undefined, /no step from "held" to "approach"/],
    ["a pet resting on the cursor is not free", (b) => (b.remind(), b.release("away")), "idle", undefined, /no step from "rest" to "idle"/],
    ["a reminder's end goes home first", (b) => (b.remind(), b.release("key")), "tosleep", undefined, /no step from "pat" to "tosleep"/],
    ["an idle pet does not run", () => {}, "idle", "run", /"idle" does not show the pose "run"/],
    ["a rest is asleep", (b) => b.remind(), "rest", "sit", /"rest" does not show the pose "sit"/],
  ];
  test.each(cases)("%s", (_n, setup, to, pose, message) => {
    const { b } = brain({ pointer: [400, 300] });
    setup(b);
    const before = JSON.stringify(b);
    expect(() => b.setState(to, 1, pose)).toThrow(message);
    expect(JSON.stringify(b)).toBe(before);
  });

  test("settle starts the pet afresh from any state", () => {
    const { b } = grabbing();
    b.settle(300, 12);
    expect(b.pet).toMatchObject({ state: "sleep", pose: "sleep", x: 300, y: 600, plat: 0, dur: 12 });
    expect(b.mode).toBe("free");
  });

  test("in a built page a step outside the table is taken as before and reported once", async () => {
    vi.stubEnv("DEV", false);
    vi.resetModules();
    try {
      const built = await import("./brain");
      const errors = vi.spyOn(console, "error").mockImplementation(() => {});
      const b = new built.PetBrain({}, scripted());
      b.setState("grab");
      expect(b.pet.state).toBe("grab");
      expect(b.mode).toBe("remind");
      b.settle(100, 5);
      b.setState("grab");
      expect(errors.mock.calls).toEqual([['pet: no step from "sleep" to "grab" in the state table']]);
    } finally {
      vi.unstubAllEnvs();
      vi.resetModules();
    }
  });
});

/** A small seeded generator for the long run. */
function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

test("hours of random life keep every invariant", () => {
  const rnd = mulberry32(20240611);
  let hour = 0;
  const homes: number[] = [];
  let step = 0;
  const b = new PetBrain(
    { onHome: () => homes.push(step) },
    { random: mulberry32(7), hour: () => hour },
  );
  b.resize(1280, 720);
  b.settle(b.pet.x, 20);
  const kinds = ["feed", "key", "away", "odd"];
  const numbers = (p: PetRecord) => [p.x, p.y, p.dir, p.scale, p.phase, p.t, p.dur, p.bubbleT, p.talk, p.energy, p.food, p.curious, p.vyHint];
  const seenStates = new Set<string>();
  let simulated = 0;

  for (step = 0; simulated < 6 * 3600; step++) {
    const modeBefore = b.mode;
    let gaveUp = false;
    const homesBefore = homes.length;
    const dt = rnd() * 0.15;
    const r = rnd();
    // Operations are rare against frames, as on a page; reminders come often enough to cover them.
    if (r < 0.01) b.pointer = { x: rnd() * 1400 - 60, y: rnd() * 800 - 40 };
    else if (r < 0.0105) b.pointer = { x: null, y: null };
    else if (r < 0.0115) b.pat();
    else if (r < 0.012) b.pickUp();
    else if (r < 0.013) b.dragTo(rnd() * 1400 - 60, rnd() * 800 - 40);
    else if (r < 0.0135) b.drop();
    else if (r < 0.0137) b.remind();
    else if (r < 0.0139) b.release(kinds[Math.floor(rnd() * 4)] as ReleaseKind);
    else if (r < 0.0141) b.userBack();
    else if (r < 0.0142) b.snooze();
    else if (r < 0.0143) b.standDown();
    else if (r < 0.0144) b.arriveFrom(rnd() < 0.5 ? "left" : "right");
    else if (r < 0.01445) b.resize(600 + rnd() * 1000, 400 + rnd() * 600);
    else if (r < 0.0145) b.maxY = rnd() < 0.5 ? null : 200 + rnd() * 300;
    else if (r < 0.01455) b.species = rnd() < 0.5 ? "cat" : "dog";
    else if (r < 0.0146) b.liveliness = (["calm", "normal", "lively"] as const)[Math.floor(rnd() * 3)];
    else if (r < 0.01465) b.pet.scale = [1, 1.35, 1.75][Math.floor(rnd() * 3)];
    else if (r < 0.0148) b.getReady();
    else if (r < 0.01485) {
      gaveUp = b.ready;
      b.stopWaiting();
    }
    hour = Math.floor(simulated / 3600 + 9) % 24;
    b.update(dt);
    simulated += dt;

    const p = b.pet;
    seenStates.add(p.state);
    const where = `step ${step}, state ${p.state}, mode ${b.mode}`;
    if (!numbers(p).every(Number.isFinite)) throw new Error(`non-finite number at ${where}`);
    if (STATE_TABLE[p.state].mode !== b.mode) throw new Error(`mode disagrees with state at ${where}`);
    // A wait given up turns the pet free without a reminder to come home from.
    const turnedFree = modeBefore === "remind" && b.mode === "free" && !gaveUp;
    if (turnedFree !== homes.length > homesBefore) throw new Error(`onHome and the turn to free disagree at ${where}`);
    if (p.plat >= 0 && !p.jump && p.y !== b.P[p.plat].y) throw new Error(`off its platform's y at ${where}`);
    // A reminder may reach a paw's length past the page, and a leap may arc over its top.
    const reach = b.mode === "remind" || p.plat < 0 || p.jump ? 40 * p.scale : 0;
    if (p.x < -reach || p.x > b.W + reach) throw new Error(`x ${p.x} outside the page at ${where}`);
    if (!p.jump && (p.y < 0 || p.y > b.floorY + 15 * p.scale)) throw new Error(`y ${p.y} outside the page at ${where}`);
    if (p.level < 0 || p.level > 3 || p.kibble < 0 || p.kibble > 8) throw new Error(`level or kibble out of range at ${where}`);
  }
  expect(homes.length).toBeGreaterThan(5);
  // The run should have visited nearly every state, or it proves little.
  expect([...Object.keys(STATE_TABLE)].filter((s) => !seenStates.has(s))).toEqual([]);
});

describe("what the brain tells its pages", () => {
  // state → reminding, holding, clinging, onBreak, homeward, reaching (the brain in the state's own mode)
  test.each([
    ["sleep", false, false, false, false, false, false],
    ["held", false, false, false, false, false, false],
    ["approach", true, false, false, false, false, true],
    ["grab", true, true, true, false, false, true],
    ["regrab", true, false, true, false, false, true],
    ["eat", true, false, false, false, false, false],
    ["pat", true, false, false, false, false, false],
    ["rest", true, false, false, true, false, false],
    ["leave", true, false, false, false, true, false],
    ["snooze", false, false, false, false, false, false],
    ["ready", false, false, false, false, false, false],
  ] as const)("%s: reminding %s, holding %s, clinging %s, on break %s, homeward %s, reaching %s", (state, reminding, holding, clinging, onBreak, homeward, reaching) => {
    const { b } = brain();
    b.pet.state = state;
    expect([b.reminding, b.counting, b.holding, b.clinging, b.onBreak, b.homeward, b.reaching])
      .toEqual([reminding, !reminding, holding, clinging, onBreak, homeward, reaching]);
  });

  test("ready: a carried pet is set down first and sits up facing the pointer; nothing releases or snoozes it; given up, it is free", () => {
    const { b, calls } = brain({ pointer: [100, 300] });
    b.pet.x = 500;
    b.pickUp();
    b.getReady();
    until(b, () => !b.pet.jump);
    run(b, 0.2);
    expect([b.pet.state, b.pet.pose, b.pet.dir, b.pet.y, b.pet.nav]).toEqual(["ready", "sit", -1, 600, null]);
    b.release("feed");
    b.snooze();
    b.getReady();
    expect([b.pet.state, calls.filter((c) => c.startsWith("rested") || c.startsWith("grab"))]).toEqual(["ready", []]);
    b.stopWaiting();
    expect([b.pet.state, b.mode]).toEqual(["pause", "free"]);
    b.stopWaiting();
    expect(b.pet.state).toBe("pause");
  });

  test("the walk through a reminder: chase, hold, sleep on the break, home", () => {
    const { b } = brain({ pointer: [400, 300] });
    b.remind();
    expect([b.reminding, b.holding]).toEqual([true, false]);
    for (let i = 0; i < 100 && !b.holding; i++) b.update(0.05);
    expect(b.clinging).toBe(true);
    b.release("away");
    expect([b.reminding, b.holding, b.onBreak]).toEqual([true, false, true]);
    b.userBack();
    until(b, () => b.mode === "free");
    expect([b.reminding, b.counting, b.onBreak, b.homeward]).toEqual([false, true, false, false]);
  });

  test("configure changes only what it is given; aimAt keeps the pointer record; settle puts the pet asleep on the floor", () => {
    const { b } = brain();
    b.configure({ species: "dog" });
    b.configure({ liveliness: "calm", scale: 1.75 });
    expect([b.species, b.liveliness, b.pet.scale]).toEqual(["dog", "calm", 1.75]);
    const q = b.pointer;
    b.aimAt(200, 100);
    expect(b.pointer).toBe(q);
    expect(q).toEqual({ x: 200, y: 100 });
    b.aimAt(null, 5);
    expect(q).toEqual({ x: null, y: null });
    b.setCeiling(320);
    expect(b.maxY).toBe(320);
    b.pet.plat = -1;
    b.pet.y = 100;
    b.settle(250, 12);
    expect(b.pet).toMatchObject({ x: 250, y: 600, plat: 0, state: "sleep", pose: "sleep", dur: 12, t: 0 });
  });
});
