import { describe, expect, test, vi } from "vitest";
import { AHEAD_MS, BREATHING_FRAME_MS, LAYER_FRAME_MS, OverlayController, WALK_FRAME_MS, type CardContent, type HoldControls, type KibbleSpot, type OverlayShell } from "./controller";
import { MISS_FADE_MS, type KibbleView } from "../break/dismiss";
import type { PetFrame } from "./layer";
import { defaultSettings, type Settings, type SystemStatus } from "../shell/bridge";
import type { Monitor } from "../shell/core";
import type { RandomSource } from "../pet/random";
import type { PetRecord } from "../pet/brain";
import type { DisplayOp } from "../pet/recorder";

const source: RandomSource = { random: () => 0.5, hour: () => 12 };

function monitor(x: number, y: number, width = 1280, height = 760, scale = 1): Monitor {
  return {
    name: `m${x}`,
    scaleFactor: scale,
    position: { x, y },
    size: { width, height: height + 40 },
    workArea: { position: { x, y }, size: { width, height } },
  };
}

interface Options {
  inShell?: boolean;
  settings?: Partial<Settings>;
  speed?: number;
  remind?: boolean;
  /** The shell draws the pet on its native layer. */
  layer?: boolean;
  /** The shell reports cursor moves. */
  reports?: boolean;
}

/** An overlay over fakes: the shell records its calls, time and timers are in the test's hands. */
function overlay(o: Options = {}) {
  const calls: unknown[][] = [];
  const t = { now: 0 };
  const timeouts: { fn: () => void; ms: number; due: number }[] = [];
  const intervals: { fn: () => void; ms: number }[] = [];
  const frames: ((now: number) => void)[] = [];
  const status: { value: SystemStatus | Error } = { value: { idleSecs: 0, fullscreen: false, inCall: false } };
  const cursor = { x: 600, y: 300 } as { x: number; y: number } | Error;
  const at = { cursor };
  const monitors: Monitor[] = [monitor(0, 0)];
  const fail = new Set<string>();
  const rests = { count: 0 };
  const settings = { ...defaultSettings, ...o.settings };
  const listeners: { settings?: (s: Settings) => void; tray?: (a: string) => void } = {};

  const answer = <T>(name: string, args: unknown[], value: () => T): Promise<T> => {
    calls.push([name, ...args]);
    return fail.has(name) ? Promise.reject(`${name} failed`) : Promise.resolve(value());
  };
  const shell: OverlayShell = {
    inShell: o.inShell ?? true,
    loadSettings: () => answer("loadSettings", [], () => settings),
    readSystemStatus: () =>
      answer("readSystemStatus", [], () => {
        if (status.value instanceof Error) throw status.value;
        return { ...status.value };
      }),
    setTrayStatus: (text, paused) => answer("setTrayStatus", [text, paused], () => undefined),
    countRest: () => void rests.count++,
    playCall: (s) => void calls.push(["playCall", s]),
    onSettingsChanged: (cb) => (listeners.settings = cb),
    onTrayAction: (cb) => (listeners.tray = cb),
    cursorPosition: () =>
      answer("cursorPosition", [], () => {
        if (at.cursor instanceof Error) throw at.cursor;
        return { ...at.cursor };
      }),
    monitorFromPoint: (x, y) =>
      answer("monitorFromPoint", [x, y], () => {
        const m = monitors.find((m) => x >= m.position.x && x < m.position.x + m.size.width && y >= m.position.y && y < m.position.y + m.size.height);
        return m ?? null;
      }),
    primaryMonitor: () => answer("primaryMonitor", [], () => monitors[0] ?? null),
    setPosition: (p) => answer("setPosition", [p.x, p.y], () => null),
    setSize: (s) => answer("setSize", [s.width, s.height], () => null),
    show: () => answer("show", [], () => null),
    setIgnoreCursorEvents: (v) => answer("setIgnoreCursorEvents", [v], () => null),
    setCursorPosition: (x, y) => answer("setCursorPosition", [x, y], () => null),
  };
  // The native layer takes every frame unless the test answers otherwise.
  const layer = {
    sent: [] as PetFrame[],
    answer: (_f: PetFrame): Promise<unknown> => Promise.resolve(null),
    lost: undefined as undefined | (() => void),
    moved: undefined as undefined | ((at: unknown) => void),
    /** Time and opacity of every recorded frame. */
    records: [] as [number, number][],
    kibbles: [] as KibbleSpot[][],
    /** Anything the picture depends on besides the pet's place. */
    picture: 0,
    /** The picture changes with time too, as breathing does. */
    timed: false,
  };
  if (o.layer) {
    shell.petFrame = (f) => {
      layer.sent.push(f);
      return layer.answer(f);
    };
    shell.onPetLayerLost = (cb) => (layer.lost = cb);
  }
  if (o.reports) {
    shell.cursorWatch = (ms) => answer("cursorWatch", [ms], () => null);
    shell.onCursorMoved = (cb) => (layer.moved = cb);
  }

  const page = { width: 1280, height: 760, hiding: false, title: "Nappity", drawn: 0 };
  const view = {
    width: () => page.width,
    height: () => page.height,
    pixelRatio: () => 1,
    sizeSurface: vi.fn(),
    get hiding() {
      return page.hiding;
    },
    setHiding: (on: boolean) => void (page.hiding = on),
    setTitle: (text: string) => void (page.title = text),
    draw: () => void page.drawn++,
    ...(o.layer && {
      record: (pet: PetRecord, _p: unknown, now: number, alpha: number, kibbles: readonly KibbleSpot[]) => {
        layer.records.push([now, alpha]);
        layer.kibbles.push(kibbles.map((k) => ({ ...k })));
        const ops = [["rect", pet.x, pet.y, 1, layer.picture + (layer.timed ? now : 0)]] as DisplayOp[];
        return { box: { x: pet.x - 30, y: pet.y - 60, w: 60, h: 62 }, ops };
      },
    }),
  };

  const cardState = { hidden: true, left: 0, top: 0, width: 288, height: 220, content: null as CardContent | null, name: "", moves: 0 };
  const card = {
    get hidden() {
      return cardState.hidden;
    },
    fill: (c: CardContent) => void (cardState.content = c),
    setName: (n: string) => void (cardState.name = n),
    open: () => void (cardState.hidden = false),
    close: () => void (cardState.hidden = true),
    rect: () => ({ left: cardState.left, top: cardState.top, width: cardState.width, height: cardState.height }),
    moveTo: (l: number, t: number) => {
      cardState.left = l;
      cardState.top = t;
      cardState.moves++;
    },
  };

  const controls: HoldControls & { feeding: boolean; holding: boolean } = {
    feeding: false,
    holding: false,
    startHold: vi.fn(),
    stopHold: vi.fn(),
  };

  const made: { kibble?: () => KibbleView } = {};
  const c = new OverlayController({
    shell,
    view,
    card,
    query: { speed: o.speed ?? 1, remind: o.remind ?? false },
    scheduler: {
      now: () => t.now,
      setTimeout: (fn, ms) => void timeouts.push({ fn, ms, due: t.now + ms }),
      setInterval: (fn, ms) => void intervals.push({ fn, ms }),
      requestFrame: (fn) => void frames.push(fn),
    },
    makeControls: (_brain, kibble) => {
      made.kibble = kibble;
      return controls;
    },
    random: source,
  });
  c.applySettings(settings);
  c.resizeCanvas();
  calls.length = 0;

  /** Ticks the status once, `secs` after the previous tick. */
  const tick = async (secs = 1) => {
    t.now += secs * 1000;
    await c.statusTick();
  };
  /** Puts the pet on the cursor, holding it, and the window at its first monitor. */
  const grabbing = () => {
    c.brain.pointer = { x: 600, y: 300 };
    c.remindNow();
    for (let i = 0; i < 400 && c.brain.pet.state !== "grab"; i++) c.brain.update(0.02);
    expect(c.brain.pet.state).toBe("grab");
    calls.length = 0;
  };
  const names = () => calls.map((x) => x[0]);
  /** Lets answers and steps that are on their way finish. */
  const settle = () => new Promise((r) => setTimeout(r, 0));
  /** Moves time on by `ms`, running every timeout that falls due on the way, in order. */
  const advance = async (ms: number) => {
    const end = t.now + ms;
    for (;;) {
      await settle();
      const next = timeouts.filter((x) => x.due <= end).sort((a, b) => a.due - b.due)[0];
      if (!next) break;
      timeouts.splice(timeouts.indexOf(next), 1);
      t.now = Math.max(t.now, next.due);
      next.fn();
    }
    t.now = end;
    await settle();
  };
  return { c, made, calls, names, t, timeouts, intervals, frames, status, at, monitors, fail, rests, page, cardState, controls, listeners, tick, grabbing, layer, settle, advance };
}

describe("status tick", () => {
  test.each([
    [60, "30:00"],
    [15, "15:00"],
  ])("interval %d min: the first countdown reads %s in the title and the tray", async (intervalMin, text) => {
    const o = overlay({ settings: { intervalMin } });
    await o.tick(0);
    expect(o.page.title).toBe(`Nappity · ${text}`);
    expect(o.calls).toContainEqual(["setTrayStatus", text, false]);
  });

  test("speed multiplies the timer's time: at 60 a 30-minute interval runs out on the 30th tick", async () => {
    const o = overlay({ speed: 60 });
    for (let i = 0; i < 29; i++) await o.tick();
    expect(o.page.title).toBe("Nappity · 01:00");
    expect(o.c.brain.mode).toBe("free");
    await o.tick();
    expect(o.c.brain.mode).toBe("remind");
    expect(o.page.title).toBe("Nappity · 休息時間");
  });

  test("the timer gets idle seconds unscaled and quiet only with autoQuiet and a full-screen app, a call or do-not-disturb", async () => {
    const cases: [Partial<SystemStatus>, boolean, boolean, string][] = [
      [{ fullscreen: true }, true, true, "會議後提醒"],
      [{ inCall: true }, true, false, "會議後提醒"],
      [{ doNotDisturb: true, idleRoute: "org_kde_kwin_idle" }, true, false, "會議後提醒"],
      [{ doNotDisturb: true }, false, false, "休息時間"],
      [{ fullscreen: true, inCall: true }, false, false, "休息時間"],
    ];
    for (const [st, autoQuiet, hiding, text] of cases) {
      const o = overlay({ settings: { autoQuiet } });
      const spy = vi.spyOn(o.c.timer, "tick");
      o.c.timer.left = 0.5;
      o.status.value = { idleSecs: 5, fullscreen: false, inCall: false, ...st };
      await o.tick();
      expect(spy.mock.calls[0][1]).toEqual({ idleSecs: 5, quiet: autoQuiet, paused: false });
      expect(o.page.title).toBe(`Nappity · ${text}`);
      expect(o.page.hiding).toBe(hiding);
    }
  });

  test("a reminding pet does not fade during full-screen work", async () => {
    const o = overlay();
    o.grabbing();
    o.status.value = { idleSecs: 0, fullscreen: true, inCall: false };
    await o.tick();
    expect(o.page.hiding).toBe(false);
  });

  test.each([
    { name: "180 idle seconds release a holding pet", idle: 180, speed: 1, dismiss: "away", state: "rest" },
    { name: "179 idle seconds do not", idle: 179, speed: 1, dismiss: "away", state: "grab" },
    { name: "idle seconds count times speed", idle: 3, speed: 60, dismiss: "away", state: "rest" },
    { name: "not when leaving is no way to rest", idle: 600, speed: 1, dismiss: "feed", state: "grab" },
    { name: "any way to rest includes leaving", idle: 180, speed: 1, dismiss: "any", state: "rest" },
  ] as const)("away rule: $name", async ({ idle, speed, dismiss, state }) => {
    const o = overlay({ speed, settings: { breakMin: 3, dismiss } });
    o.grabbing();
    o.status.value = { idleSecs: idle, fullscreen: false, inCall: false };
    await o.tick();
    expect(o.c.brain.pet.state).toBe(state);
    expect(o.rests.count).toBe(state === "rest" ? 1 : 0);
    expect(o.cardState.hidden).toBe(state === "rest");
  });

  test("a pet asleep on the cursor wakes only when the idle time falls below 1.5 s", async () => {
    const o = overlay({ settings: { dismiss: "away" } });
    o.grabbing();
    o.c.brain.release("away");
    for (const [idle, state] of [[1.5, "rest"], [null, "rest"], [1.4, "leave"]] as const) {
      o.status.value = { idleSecs: idle, fullscreen: false, inCall: false };
      await o.tick();
      expect(o.c.brain.pet.state).toBe(state);
    }
  });

  test("a failing status read keeps the last status; a failing tray call still sets the title", async () => {
    const o = overlay();
    o.status.value = { idleSecs: 0, fullscreen: true, inCall: false };
    await o.tick();
    expect(o.page.hiding).toBe(true);
    o.status.value = new Error("probe down");
    o.fail.add("setTrayStatus");
    o.c.timer.left = 100;
    await o.tick();
    expect(o.page.hiding).toBe(true);
    expect(o.page.title).toBe("Nappity · 01:39");
  });

  test("each tick takes its time from the previous tick's start, even while an answer is slow", async () => {
    const o = overlay();
    const spy = vi.spyOn(o.c.timer, "tick");
    o.t.now = 1000;
    const first = o.c.statusTick();
    o.t.now = 2500;
    const second = o.c.statusTick();
    await Promise.all([first, second]);
    expect(spy.mock.calls.map((c) => c[0])).toEqual([1, 1.5]);
  });

  test("during a snooze the timer runs again; a rest counts and the pet stays aside", async () => {
    const o = overlay({ settings: { breakMin: 3 } });
    o.grabbing();
    o.c.snoozeFromCard();
    expect(o.c.brain.pet.state).toBe("snooze");
    await o.tick();
    expect(o.page.title).toBe("Nappity · 04:59");
    o.status.value = { idleSecs: 200, fullscreen: false, inCall: false };
    await o.tick();
    expect(o.rests.count).toBe(1);
    expect(o.c.brain.pet.state).toBe("snooze");
    expect(o.c.timer.left).toBe(1800);
  });
});

describe("remindNow, tray actions and settings", () => {
  test("remind-now ends a pause and reminds from free or snooze, once", () => {
    const o = overlay();
    const remind = vi.spyOn(o.c.brain, "remind");
    o.listeners.tray?.("toggle-pause");
    expect(o.c.paused).toBe(false); // listeners come with start-up
    o.c.onTrayAction("toggle-pause");
    expect(o.c.paused).toBe(true);
    o.c.onTrayAction("remind-now");
    expect(o.c.paused).toBe(false);
    expect(o.c.brain.mode).toBe("remind");
    o.c.remindNow();
    expect(remind).toHaveBeenCalledTimes(1);
    o.c.brain.snooze();
    o.c.remindNow();
    expect(remind).toHaveBeenCalledTimes(2);
    expect(o.c.brain.pet.state).toBe("approach");
  });

  test("a sleep from the shell: a long one is a rest counted once, a short or unreadable one nothing", () => {
    const o = overlay({ settings: { breakMin: 3 } });
    o.c.timer.left = 1000;
    for (const bad of [null, {}, { secs: "600" }, { secs: -1 }, { secs: Number.POSITIVE_INFINITY }, { secs: 179 }]) o.c.systemSlept(bad);
    expect([o.rests.count, o.c.timer.left]).toEqual([0, 1000]);
    o.c.systemSlept({ secs: 180 });
    expect([o.rests.count, o.c.timer.left]).toEqual([1, 1800]);
    // Asleep on the cursor, the pet counts its own rest: once.
    o.grabbing();
    o.c.applySettings({ ...o.c.settings, dismiss: "away" });
    o.c.systemSlept({ secs: 600 });
    expect([o.rests.count, o.c.brain.onBreak]).toEqual([2, true]);
  });

  test("pausing sends a reminding pet home and the timer starts over; the title says paused", async () => {
    const o = overlay();
    o.grabbing();
    o.c.timer.left = 0;
    o.c.onTrayAction("toggle-pause");
    for (let i = 0; i < 300 && o.c.brain.mode === "remind"; i++) o.c.brain.update(0.05);
    expect(o.c.brain.mode).toBe("free");
    expect(o.c.timer.left).toBe(1800);
    expect(o.cardState.hidden).toBe(true);
    await o.tick();
    expect(o.page.title).toBe("Nappity · 已暫停");
    expect(o.calls).toContainEqual(["setTrayStatus", "已暫停", true]);
    o.c.onTrayAction("something-else");
    expect(o.c.paused).toBe(true);
  });

  test("a pause or its end from the tray reaches the tray's status and check mark at once, before any tick", () => {
    const o = overlay();
    o.c.onTrayAction("toggle-pause");
    expect(o.calls.filter((c) => c[0] === "setTrayStatus")).toEqual([["setTrayStatus", "已暫停", true]]);
    o.c.onTrayAction("toggle-pause");
    const last = o.calls.filter((c) => c[0] === "setTrayStatus").at(-1);
    expect(last?.[2]).toBe(false);
    expect(last?.[1]).toMatch(/^\d\d:\d\d$/);
    expect(o.page.title).toBe(`Nappity · ${last?.[1]}`);
  });

  test("applySettings sets species, liveliness, size, interval and name, and refreshes a shown card", () => {
    const o = overlay();
    o.grabbing();
    expect(o.cardState.content?.bag).toBe(true);
    o.c.applySettings({ ...defaultSettings, species: "dog", activity: "lively", size: "l", intervalMin: 10, name: "奶茶", dismiss: "any", breakMin: 5 });
    const b = o.c.brain;
    expect([b.species, b.liveliness, b.pet.scale, o.c.timer.left, o.cardState.name]).toEqual(["dog", "lively", 1.75, 600, "奶茶"]);
    expect(o.cardState.content).toEqual({
      bag: true,
      hold: true,
      away: true,
      awayText: "離開電腦 5 分鐘，牠就會在游標上睡著。",
      later: true,
      name: "奶茶",
    });
  });

  test("a record with an unknown species or size keeps the pet drawable", () => {
    const o = overlay();
    o.c.applySettings({ ...defaultSettings, species: "fish", size: "xl" } as unknown as Settings);
    expect([o.c.brain.species, o.c.brain.pet.scale]).toEqual(["cat", 1.35]);
    expect(() => o.c.frame(16)).not.toThrow();
  });
});

describe("start-up", () => {
  test("in the shell: fit to the monitor under the cursor, show, let clicks through, then run the loops", async () => {
    const o = overlay({ remind: true });
    o.monitors.push(monitor(1280, 0, 1920, 1040, 1.5));
    o.at.cursor = { x: 1500, y: 400 };
    await o.c.start();
    expect(o.calls.slice(0, 7)).toEqual([
      ["loadSettings"],
      ["cursorPosition"],
      ["monitorFromPoint", 1500, 400],
      ["setPosition", 1280, 0],
      ["setSize", 1920, 1040],
      ["show"],
      ["setIgnoreCursorEvents", true],
    ]);
    expect(o.c.area).toEqual({ x: 1280, y: 0, width: 1920, height: 1040, scale: 1.5 });
    const p = o.c.brain.pet;
    expect([p.x, p.y, p.state, p.dur]).toEqual([0.78 * 1280, 758, "sleep", 20]);
    expect(o.timeouts.map((t) => t.ms)).toEqual([120, 800]);
    expect(o.intervals.map((t) => t.ms)).toEqual([1000]);
    expect(o.frames).toHaveLength(1);
    expect(o.calls.slice(7, 8)).toEqual([["readSystemStatus"]]);
    o.timeouts[1].fn();
    expect(o.c.brain.mode).toBe("remind");
    expect(o.listeners.settings).toBeTypeOf("function");
  });

  test("an unreadable cursor falls back to the primary monitor; with none the window is shown where it is", async () => {
    const o = overlay();
    o.fail.add("cursorPosition");
    await o.c.start();
    expect(o.names().slice(0, 7)).toEqual(["loadSettings", "cursorPosition", "primaryMonitor", "setPosition", "setSize", "show", "setIgnoreCursorEvents"]);

    const none = overlay();
    none.monitors.length = 0;
    none.fail.add("loadSettings");
    await none.c.start();
    expect(none.names().slice(0, 6)).toEqual(["loadSettings", "cursorPosition", "monitorFromPoint", "primaryMonitor", "show", "setIgnoreCursorEvents"]);
    expect(none.intervals).toHaveLength(1);
  });

  test("outside the shell no window operation is made and the cursor loop reads nothing", async () => {
    const o = overlay({ inShell: false });
    await o.c.start();
    o.timeouts[0].fn();
    await Promise.resolve();
    expect(o.names().filter((n) => n !== "readSystemStatus" && n !== "setTrayStatus")).toEqual(["loadSettings"]);
  });
});

describe("cursor loop", () => {
  test("polls every 33 ms while reminding, carried or busy, and every 120 ms at rest", () => {
    const o = overlay();
    const b = o.c.brain;
    b.settle(b.pet.x, 20);
    expect(o.c.cursorDelay()).toBe(120);
    o.c.dragging = true;
    expect(o.c.cursorDelay()).toBe(33);
    o.c.dragging = false;
    b.begin("walk");
    expect(o.c.cursorDelay()).toBe(33);
    b.settle(b.pet.x, 20);
    b.say("…");
    expect(o.c.cursorDelay()).toBe(33);
    b.pet.bubble = null;
    b.remind();
    expect(o.c.cursorDelay()).toBe(33);
  });

  test("the next step is scheduled only after a step ends, failing or not", async () => {
    const o = overlay();
    await o.c.start();
    o.fail.add("cursorPosition");
    const first = o.timeouts.shift()!;
    first.fn();
    expect(o.timeouts.filter((t) => t.ms !== 800)).toHaveLength(0);
    await new Promise((r) => setTimeout(r, 0));
    expect(o.timeouts.map((t) => t.ms)).toEqual([120]);
  });

  test("click-through: taken over the pet and near the card, let through elsewhere, sent only on change", async () => {
    const o = overlay();
    const p = o.c.brain.pet;
    const sent = () => o.calls.filter((c) => c[0] === "setIgnoreCursorEvents").map((c) => c[1]);
    const at = async (x: number, y: number) => {
      o.at.cursor = { x, y };
      await o.c.cursorStep();
    };
    await at(100, 100);
    await at(110, 100);
    await at(p.x, p.y - 20);
    o.page.hiding = true;
    await at(p.x, p.y - 21);
    o.page.hiding = false;
    o.cardState.hidden = false;
    Object.assign(o.cardState, { left: 300, top: 100 });
    await at(296, 100);
    await at(295, 100);
    o.c.dragging = true;
    await at(50, 50);
    expect(sent()).toEqual([true, false, true, false, true, false]);
  });

  test("the brain's pointer follows the cursor, stays still during a hold or near the card, and is lost beside the page", async () => {
    const o = overlay();
    const ptr = () => ({ ...o.c.brain.pointer });
    const at = async (x: number, y: number) => {
      o.at.cursor = { x, y };
      await o.c.cursorStep();
    };
    await at(400, 900);
    expect(ptr()).toEqual({ x: 400, y: 900 }); // below the work area still counts
    o.controls.holding = true;
    await at(500, 300);
    expect(ptr()).toEqual({ x: 400, y: 900 });
    o.controls.holding = false;
    o.cardState.hidden = false;
    Object.assign(o.cardState, { left: 480, top: 200 });
    await at(500, 300);
    expect(ptr()).toEqual({ x: 400, y: 900 });
    o.cardState.hidden = true;
    await at(500, -1);
    expect(ptr()).toEqual({ x: null, y: null });
  });

  describe("monitor chase", () => {
    const twoMonitors = () => {
      const o = overlay();
      o.monitors.push(monitor(1280, 0), monitor(-1280, 0));
      o.grabbing();
      return o;
    };

    test("to a monitor on the right: the window moves there and the pet enters at its left edge", async () => {
      const o = twoMonitors();
      o.at.cursor = { x: 1500, y: 300 };
      await o.c.cursorStep();
      expect(o.calls).toEqual([["cursorPosition"], ["monitorFromPoint", 1500, 300], ["setPosition", 1280, 0], ["setSize", 1280, 760]]);
      expect(o.c.area.x).toBe(1280);
      expect([o.c.brain.pet.x, o.c.brain.pet.state]).toEqual([24, "approach"]);
      await o.c.cursorStep();
      expect(o.c.brain.pointer).toEqual({ x: 220, y: 300 });
    });

    test("the cursor landing where the card stood on the old page is still chased, and the card moves beside it", async () => {
      const o = twoMonitors();
      o.c.showCard();
      const card = o.cardState;
      // The card's page place, as the cursor arrives on the new monitor.
      const spot = { x: 1280 + card.left + card.width / 2, y: card.top + card.height / 2 };
      o.at.cursor = spot;
      await o.c.cursorStep();
      const want = { x: spot.x - 1280, y: spot.y };
      expect(o.c.brain.pointer).toEqual(want);
      for (let i = 0; i < 400 && o.c.brain.pet.state !== "grab"; i++) o.c.brain.update(0.02);
      const a = o.c.brain.anchor!;
      expect(o.c.brain.pet.state).toBe("grab");
      expect(Math.hypot(a.x - want.x, a.y - want.y)).toBeLessThan(26);
      expect(o.c.nearCard(want.x, want.y)).toBe(false);
    });

    test("to a monitor on the left: the pet enters at the right edge", async () => {
      const o = twoMonitors();
      o.at.cursor = { x: -10, y: 300 };
      await o.c.cursorStep();
      expect(o.c.area.x).toBe(-1280);
      expect(o.c.brain.pet.x).toBe(1280 - 24);
    });

    test("the taskbar of the same monitor moves nothing and the pet heads for the cursor's x", async () => {
      const o = twoMonitors();
      o.at.cursor = { x: 700, y: 780 };
      await o.c.cursorStep();
      expect(o.names()).toEqual(["cursorPosition", "monitorFromPoint", "setIgnoreCursorEvents"]);
      expect(o.c.brain.pointer).toEqual({ x: 700, y: 780 });
    });

    test("a snoozing pet or a free one does not follow", async () => {
      const o = twoMonitors();
      o.c.snoozeFromCard();
      o.at.cursor = { x: 1500, y: 300 };
      await o.c.cursorStep();
      o.c.brain.standDown();
      for (let i = 0; i < 300 && o.c.brain.mode === "remind"; i++) o.c.brain.update(0.05);
      await o.c.cursorStep();
      expect(o.names()).not.toContain("monitorFromPoint");
      expect(o.c.area.x).toBe(0);
    });

    test("a failed move keeps the area, tells the pet nothing and is tried again; steps during a move end at once", async () => {
      const o = twoMonitors();
      o.at.cursor = { x: 1500, y: 300 };
      o.fail.add("setSize");
      const x = o.c.brain.pet.x;
      await o.c.cursorStep();
      expect([o.c.area.x, o.c.switching, o.c.brain.pet.x]).toEqual([0, false, x]);
      o.fail.delete("setSize");
      const moving = o.c.cursorStep();
      await Promise.resolve();
      await Promise.resolve();
      expect(o.c.switching).toBe(true);
      const reads = () => o.names().filter((n) => n === "cursorPosition").length;
      const during = reads();
      await o.c.cursorStep();
      expect(reads()).toBe(during);
      await moving;
      expect([o.c.area.x, o.c.switching, o.c.brain.pet.x]).toEqual([1280, false, 24]);
    });
  });

  describe("strict mode", () => {
    const strict = async () => {
      const o = overlay({ settings: { strict: true } });
      o.grabbing();
      o.at.cursor = { x: 600, y: 300 };
      await o.c.cursorStep();
      o.calls.length = 0;
      return o;
    };

    test("a 10 px move puts the cursor back at 4.5 px; 2 px pass", async () => {
      const o = await strict();
      o.at.cursor = { x: 610, y: 300 };
      await o.c.cursorStep();
      expect(o.calls).toEqual([["cursorPosition"], ["setCursorPosition", 604.5, 300]]);
      expect(o.c.brain.pointer).toEqual({ x: 604.5, y: 300 });
      o.calls.length = 0;
      o.at.cursor = { x: 606.5, y: 300 };
      await o.c.cursorStep();
      expect(o.names()).not.toContain("setCursorPosition");
      expect(o.c.lastCursor).toEqual({ x: 606.5, y: 300 });
    });

    test("where the pointer cannot be moved, the pet follows it as it is", async () => {
      const o = await strict();
      o.fail.add("setCursorPosition");
      o.at.cursor = { x: 640, y: 300 };
      await o.c.cursorStep();
      expect(o.names()).toContain("setCursorPosition");
      expect(o.c.brain.pointer).toEqual({ x: 640, y: 300 });
      expect(o.c.lastCursor).toEqual({ x: 640, y: 300 });
    });

    test("over the card, or without strict, nothing is slowed", async () => {
      const o = await strict();
      o.cardState.hidden = false;
      Object.assign(o.cardState, { left: 640, top: 200 });
      o.at.cursor = { x: 650, y: 300 };
      await o.c.cursorStep();
      const loose = overlay();
      loose.grabbing();
      loose.at.cursor = { x: 600, y: 300 };
      await loose.c.cursorStep();
      loose.at.cursor = { x: 700, y: 300 };
      await loose.c.cursorStep();
      expect([...o.names(), ...loose.names()]).not.toContain("setCursorPosition");
    });
  });
});

describe("reminder card", () => {
  test("the paw closing shows and places the card; the dismiss setting picks its parts", () => {
    const o = overlay({ settings: { dismiss: "feed", name: "小黑" } });
    o.grabbing();
    expect(o.cardState.hidden).toBe(false);
    expect(o.cardState.content).toMatchObject({ bag: true, hold: false, away: false, later: true, name: "小黑" });
    // The pet came from the left, so the card goes on the cursor's right.
    const a = o.c.brain.anchor!;
    expect(o.c.brain.pet.x).toBeLessThan(a.x);
    expect([o.cardState.left, o.cardState.top]).toEqual([a.x + 70, a.y - 110]);
  });

  test("after two snoozes the later button is gone", () => {
    const o = overlay();
    for (let i = 0; i < 2; i++) {
      o.grabbing();
      o.c.snoozeFromCard();
      expect(o.cardState.hidden).toBe(true);
    }
    o.grabbing();
    expect(o.cardState.content?.later).toBe(false);
  });

  test("the card stays while the anchor is within 360 px, and never moves during a hold, a drag or under the pointer", () => {
    const o = overlay();
    o.grabbing();
    const a = o.c.brain.anchor!;
    Object.assign(o.cardState, { left: a.x + 360, top: a.y - 10, moves: 0 });
    o.c.followCard();
    expect(o.cardState.moves).toBe(0);
    o.cardState.left = a.x + 361;
    o.controls.holding = true;
    o.c.followCard();
    o.controls.holding = false;
    o.controls.feeding = true;
    o.c.followCard();
    expect(o.cardState.moves).toBe(0);
    o.controls.feeding = false;
    // A pointer back on the card, the pet still far: the card stays under it.
    o.c.lastCursor = { x: a.x + 400, y: a.y };
    o.c.followCard();
    expect(o.cardState.moves).toBe(0);
    o.c.lastCursor = { x: a.x, y: a.y };
    o.c.followCard();
    expect(o.cardState.moves).toBe(1);
  });

  test("hiding the card stops a hold without completing it", () => {
    const o = overlay();
    o.grabbing();
    o.c.brain.release("feed");
    expect(o.cardState.hidden).toBe(true);
    expect(o.controls.stopHold).toHaveBeenCalledWith();
  });
});

describe("pointer and keys", () => {
  test("press and move past 6 px carries the pet; release drops it", () => {
    const o = overlay();
    const p = o.c.brain.pet;
    expect(o.c.pointerDown(p.x + 200, p.y, 1)).toBe(false);
    expect(o.c.pointerDown(p.x, p.y - 20, 1)).toBe(true);
    o.c.pointerMove(p.x + 6, p.y - 20, 1);
    expect(o.c.dragging).toBe(false);
    o.c.pointerMove(p.x - 300, p.y - 200, 2); // another pointer
    expect(o.c.dragging).toBe(false);
    o.c.pointerMove(p.x + 30, p.y - 200, 1);
    expect([o.c.dragging, p.state]).toEqual([true, "held"]);
    o.c.pointerUp(1);
    expect([o.c.dragging, o.c.press, p.state]).toEqual([false, null, "fall"]);
  });

  test.each([
    ["on", "free", true],
    ["remind", "free", false],
    ["on", "remind", false],
  ] as const)("a click on the pet pats it; sound %s in mode %s calls: %s", (sound, mode, called) => {
    const o = overlay({ settings: { sound } });
    if (mode === "remind") o.grabbing();
    const p = o.c.brain.pet;
    const pat = vi.spyOn(o.c.brain, "pat");
    o.c.pointerDown(p.x, p.y - 20, 7);
    o.c.pointerUp(7);
    expect(pat).toHaveBeenCalledTimes(1);
    expect(o.calls.some((c) => c[0] === "playCall")).toBe(called);
  });

  test.each([
    ["feed", "Space", false, false],
    ["key", "Space", false, true],
    ["any", "Space", false, true],
    ["key", "Space", true, false],
    ["key", "Enter", false, false],
  ] as const)("dismiss %s, key %s (repeat %s): hold starts %s", (dismiss, code, repeat, starts) => {
    const o = overlay({ settings: { dismiss } });
    expect(o.c.keyDown(code, repeat)).toBe(starts);
    expect(o.controls.startHold).toHaveBeenCalledTimes(starts ? 1 : 0);
    o.c.keyUp(code);
    expect(o.controls.stopHold).toHaveBeenCalledTimes(code === "Space" ? 1 : 0);
  });

  test("the voice hook calls unless sound is off", () => {
    for (const [sound, n] of [["off", 0], ["remind", 1], ["on", 1]] as const) {
      const o = overlay({ settings: { sound, species: "dog" } });
      o.c.remindNow();
      expect(o.calls.filter((c) => c[0] === "playCall")).toEqual(n ? [["playCall", "dog"]] : []);
    }
  });
});

describe("drawing loop", () => {
  test("a resting pet is drawn at most every 100 ms", () => {
    const o = overlay();
    o.c.brain.settle(o.c.brain.pet.x, 20);
    const update = vi.spyOn(o.c.brain, "update");
    o.t.now = 0;
    const times = [-5, 16, 50, 105.5, 120, 300];
    for (const t of times) o.c.frame(t);
    expect(update.mock.calls.map((c) => c[0])).toEqual([0, 0.1105, 0.15]);
    expect(o.page.drawn).toBe(3);
    expect(o.frames).toHaveLength(times.length);
  });

  test("a busy pet is drawn every frame, and a frame that throws still asks for the next", () => {
    const o = overlay();
    o.c.brain.begin("walk");
    const update = vi.spyOn(o.c.brain, "update");
    o.c.frame(10);
    o.c.frame(26);
    expect(update).toHaveBeenCalledTimes(2);
    update.mockImplementation(() => {
      throw new Error("broken");
    });
    expect(() => o.c.frame(42)).toThrow("broken");
    expect(o.frames).toHaveLength(3);
  });
});

describe("the shell's native pet layer", () => {
  const gaps = (times: number[]) => times.slice(1).map((t, i) => t - times[i]);

  test("a timer computes the frames, five a second for a pet that only breathes, ten for other still poses, twenty walking, thirty otherwise; the page paints nothing", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(1000);
    expect([o.c.drawing, o.frames.length, o.page.drawn]).toEqual(["layer", 0, 0]);
    // Asleep on the floor.
    expect(o.layer.records.map((r) => r[0])).toEqual([0, 200, 400, 600, 800, 1000]);
    const b = o.c.brain;
    b.begin("zoom");
    o.layer.records.length = 0;
    await o.advance(500);
    expect(new Set(gaps(o.layer.records.map((r) => r[0])))).toEqual(new Set([LAYER_FRAME_MS]));
    b.begin("walk");
    b.go(b.pet.x < b.W / 2 ? b.W - 20 : 20, 0, b.S.walk);
    o.layer.records.length = 0;
    await o.advance(500);
    expect(b.pet.pose).toBe("walk");
    expect(new Set(gaps(o.layer.records.map((r) => r[0])).slice(1))).toEqual(new Set([WALK_FRAME_MS]));
    // Not resting, but in its place: one frame to see it stopped, then the slow pace of its pose.
    for (const [pose, gap] of [["sit", BREATHING_FRAME_MS], ["groom", 100]] as const) {
      Object.assign(b.pet, { state: "pause", t: 0, dur: 30, pose, jump: null, nav: null });
      o.layer.records.length = 0;
      await o.advance(1000);
      expect(b.resting).toBe(false);
      expect(gaps(o.layer.records.map((r) => r[0])).slice(2)).toEqual(Array(Math.round(1000 / gap) - 3).fill(gap));
    }
  });

  test("frames say when the pet is after the pointer: on its way, hanging on, not once it is fed", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(300);
    expect(o.layer.sent.at(-1)?.reach).toBe(false);
    o.c.remindNow();
    await o.advance(300);
    expect(o.c.brain.pet.state).toBe("approach");
    expect(o.layer.sent.at(-1)?.reach).toBe(true);
    o.grabbing();
    await o.advance(300);
    expect(o.layer.sent.at(-1)?.reach).toBe(true);
    o.c.brain.release("feed");
    await o.advance(300);
    expect(o.layer.sent.at(-1)?.reach).toBe(false);
  });

  test("only a changed picture is sent: a still pet once, then a new picture, a shown card and a moved card", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(1000);
    const p = o.c.brain.pet;
    expect(o.layer.sent).toEqual([{ box: [p.x - 30, p.y - 60, 60, 62], card: null, reach: false, ops: [["rect", p.x, p.y, 1, 0]] }]);
    o.layer.picture = 1;
    await o.advance(300);
    o.cardState.hidden = false;
    await o.advance(300);
    o.cardState.left = 40;
    await o.advance(300);
    expect(o.layer.sent.map((f) => [f.ops[0][4], f.card])).toEqual([
      [0, null],
      [1, null],
      [1, [0, 0, 288, 220]],
      [1, [40, 0, 288, 220]],
    ]);
  });

  test("a pet fading out for full-screen work fades over 0.4 s, then nothing is drawn; it comes back the same way", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(100);
    o.page.hiding = true;
    o.layer.records.length = 0;
    await o.advance(600);
    const out = o.layer.records.map((r) => r[1]);
    expect(out.length).toBeGreaterThan(5);
    expect(out.every((a, i) => a > 0 && a < 1 && (i === 0 || a < out[i - 1]))).toBe(true);
    expect(o.layer.sent.at(-1)).toMatchObject({ box: null, ops: [] });
    const sent = o.layer.sent.length;
    await o.advance(1000);
    expect(o.layer.sent).toHaveLength(sent);
    o.page.hiding = false;
    o.layer.records.length = 0;
    await o.advance(600);
    const back = o.layer.records.map((r) => r[1]);
    expect(back.every((a, i) => i === 0 || a > back[i - 1] || a === 1)).toBe(true);
    expect(back.at(-1)).toBe(1);
  });

  test("a pet hidden for full-screen work wakes the page once a second, and comes back as soon as the status says so", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(1000);
    o.status.value = { idleSecs: 0, fullscreen: true, inCall: false };
    await o.c.statusTick();
    await o.advance(1000);
    expect(o.layer.sent.at(-1)).toMatchObject({ box: null, ops: [] });
    const frames = vi.spyOn(o.c as unknown as { drawFrame: (now: number) => void }, "drawFrame");
    const update = vi.spyOn(o.c.brain, "update");
    await o.advance(3000);
    // The page wakes about once a second, and the pet lives on meanwhile.
    expect(frames.mock.calls.length).toBeLessThanOrEqual(4);
    expect(update.mock.calls.reduce((t, [dt]) => t + dt, 0)).toBeGreaterThan(2.5);
    o.status.value = { idleSecs: 0, fullscreen: false, inCall: false };
    o.layer.records.length = 0;
    await o.c.statusTick();
    await o.advance(1);
    // It fades in again from the first frame.
    expect(o.layer.records.map((r) => r[1])).toEqual([expect.closeTo(BREATHING_FRAME_MS / 400, 6)]);
  });

  test("a kibble dragged from the bag is drawn with the pet at thirty frames a second; a missed one sinks and fades, an eaten one goes", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    o.grabbing();
    await o.advance(300);
    const eaten = o.made.kibble!();
    const missed = o.made.kibble!();
    eaten.moveTo(500, 300);
    missed.moveTo(100, 200);
    o.layer.records.length = o.layer.kibbles.length = 0;
    await o.advance(200);
    expect(new Set(gaps(o.layer.records.map((r) => r[0])))).toEqual(new Set([LAYER_FRAME_MS]));
    expect(o.layer.kibbles.at(-1)).toEqual([{ x: 500, y: 300, alpha: 1 }, { x: 100, y: 200, alpha: 1 }]);
    eaten.eaten();
    missed.missed();
    o.layer.kibbles.length = 0;
    await o.advance(MISS_FADE_MS + 2 * LAYER_FRAME_MS);
    const fading = o.layer.kibbles.filter((k) => k.length > 0).map((k) => k[0]);
    expect(fading.length).toBeGreaterThan(5);
    expect(fading.every((k, i) => k.x === 100 && k.alpha < 1 && (i === 0 || (k.alpha < fading[i - 1].alpha && k.y > fading[i - 1].y)))).toBe(true);
    expect(o.layer.kibbles.at(-1)).toEqual([]);
  });

  test("a still pet's pictures go a second ahead: the page wakes once a second, and the shell shows the breathing", async () => {
    const o = overlay({ layer: true });
    o.layer.timed = true;
    await o.c.start();
    await o.advance(1000);
    expect(o.c.brain.pet.pose).toBe("sleep");
    o.layer.sent.length = 0;
    await o.advance(3000);
    expect(o.layer.sent.length).toBeGreaterThanOrEqual(2);
    expect(o.layer.sent.length).toBeLessThanOrEqual(4);
    for (const f of o.layer.sent) {
      expect(f.then?.map((p) => p.in)).toEqual([200, 400, 600, 800]);
      // Each later picture is the one the page would have drawn then.
      const at = f.ops[0][4] as number;
      expect(f.then?.map((p) => (p.ops[0][4] as number) - at)).toEqual([200, 400, 600, 800]);
    }
  });

  test("a page that slept an hour past its pictures (a suspended machine) moves the pet on by about a second, not an hour", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(1000);
    const update = vi.spyOn(o.c.brain, "update");
    o.t.now += 3600_000;
    await o.advance(AHEAD_MS);
    expect(update.mock.calls.reduce((t, [dt]) => t + dt, 0)).toBeLessThan(2.5);
  });

  test("a walking pet's pictures follow its walk a second ahead, until it arrives", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(500);
    const b = o.c.brain;
    b.begin("walk");
    b.go(b.W - 20, 0, b.S.walk);
    await o.advance(WALK_FRAME_MS);
    o.layer.sent.length = 0;
    const from = b.pet.x;
    await o.advance(2000);
    expect(b.pet.x).toBeGreaterThan(from);
    const batches = o.layer.sent.filter((f) => f.then?.length);
    expect(batches.length).toBeGreaterThanOrEqual(1);
    expect(o.layer.sent.length).toBeLessThanOrEqual(4);
    const f = batches[0];
    expect(f.then?.[0].in).toBe(WALK_FRAME_MS);
    // The box moves on by the walking speed at every picture.
    const xs = [f.box![0], ...f.then!.map((p) => p.box![0])];
    for (let i = 1; i < xs.length; i++) expect(xs[i] - xs[i - 1]).toBeCloseTo(b.S.walk * (WALK_FRAME_MS / 1000), 6);
    // Where the page then finds the pet is where the pictures said it would be.
    const next = o.layer.sent[o.layer.sent.indexOf(f) + 1];
    expect(next.box![0]).toBeCloseTo(xs.at(-1)! + b.S.walk * (WALK_FRAME_MS / 1000), 6);
  });

  test("pictures sent ahead are replaced at once by a reminder, a settings change or a pointer by the pet", async () => {
    const o = overlay({ layer: true, reports: true });
    o.layer.timed = true;
    await o.c.start();
    await o.advance(1000);
    const p = o.c.brain.pet;
    const sentNow = async (act: () => void) => {
      o.layer.sent.length = 0;
      act();
      await o.advance(1);
      return o.layer.sent;
    };
    expect(await sentNow(() => o.c.applySettings({ ...o.c.settings, species: "dog" }))).toHaveLength(1);
    await o.advance(1000);
    const near = await sentNow(() => o.layer.moved!({ x: p.x, y: p.y - 20 }));
    expect(near).toHaveLength(1);
    // A pointer by the pet: frame by frame, so it is seen and clicks on it are taken.
    expect(near[0].then).toBeUndefined();
    o.layer.moved!({ x: p.x - 400, y: p.y - 20 });
    await o.advance(1000);
    const remind = await sentNow(() => o.c.remindNow());
    expect(remind).toHaveLength(1);
    expect(remind[0]).toMatchObject({ reach: true });
  });

  type Overlay = ReturnType<typeof overlay>;
  const unknownCommand = (o: Overlay): void => void (o.layer.answer = () => Promise.reject("unknown command `pet_frame`"));
  const layerLost = (o: Overlay): void => o.layer.lost!();
  test.each([
    ["an older shell answers an unknown command", unknownCommand, "unsupported"],
    ["the shell reports its layer lost", layerLost, "lost"],
  ] as const)("%s: the page paints its own canvas on animation frames from then on", async (_name, fail, why) => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(200);
    fail(o);
    o.layer.picture = 1;
    // The sleeping pet's pictures go a second ahead: the next frame comes within one.
    await o.advance(AHEAD_MS);
    expect([o.c.drawing, o.c.layerLoss]).toEqual(["canvas", why]);
    const sent = o.layer.sent.length;
    await o.advance(1000);
    expect(o.layer.sent).toHaveLength(sent);
    expect(o.frames).toHaveLength(1);
    o.frames[0](o.t.now);
    expect(o.page.drawn).toBe(1);
  });
});

describe("cursor reports from the shell", () => {
  const reads = (o: ReturnType<typeof overlay>) => o.names().filter((n) => n === "cursorPosition").length;

  test("the first report ends polling; each report is a step; the watch period follows the pet", async () => {
    const o = overlay({ layer: true, reports: true });
    await o.c.start();
    expect(o.calls).toContainEqual(["cursorWatch", 120]);
    await o.advance(500);
    expect(reads(o)).toBeGreaterThan(2);
    const p = o.c.brain.pet;
    o.calls.length = 0;
    o.layer.moved!({ x: p.x, y: p.y - 20 });
    await o.settle();
    expect(o.calls).toEqual([["setIgnoreCursorEvents", false]]);
    expect(o.c.brain.pointer).toEqual({ x: p.x, y: p.y - 20 });
    o.c.brain.begin("walk");
    await o.advance(2000);
    expect(reads(o)).toBe(0);
    // A walk needs no faster reads than the reports bring; a pet chasing the pointer does.
    expect(o.calls).not.toContainEqual(["cursorWatch", 33]);
    o.c.brain.begin("play");
    await o.advance(200);
    expect(o.calls).toContainEqual(["cursorWatch", 33]);
  });

  test("a still cursor is checked again as the pet moves under it, at the loop's period, without asking the shell", async () => {
    const o = overlay({ layer: true, reports: true });
    await o.c.start();
    const p = o.c.brain.pet;
    o.layer.moved!({ x: p.x - 300, y: p.y - 20 });
    await o.settle();
    expect(o.c.lastClickThrough).toBe(true);
    const step = vi.spyOn(o.c, "cursorStep");
    o.calls.length = 0;
    p.x -= 300;
    await o.advance(1000);
    expect(o.calls).toContainEqual(["setIgnoreCursorEvents", false]);
    expect(reads(o)).toBe(0);
    // A resting pet: frames every 100 ms, a step every 120 ms at most.
    expect(step.mock.calls.length).toBeGreaterThanOrEqual(4);
    expect(step.mock.calls.length).toBeLessThanOrEqual(9);
  });

  test("reports during a step run one more step with the newest position; malformed reports are ignored", async () => {
    const o = overlay({ reports: true });
    await o.c.start();
    const step = vi.spyOn(o.c, "cursorStep");
    for (const bad of [null, "1,2", { x: "1", y: 2 }, { x: NaN, y: 0 }, { y: 3 }]) o.layer.moved!(bad);
    expect(step).not.toHaveBeenCalled();
    o.layer.moved!({ x: 10, y: 10 });
    o.layer.moved!({ x: 20, y: 20 });
    o.layer.moved!({ x: 30, y: 30 });
    await o.settle();
    expect(step.mock.calls).toEqual([[{ x: 10, y: 10 }], [{ x: 30, y: 30 }]]);
  });

  test("strict mode pulls a 10 px move back to 4.5 px once; frames before the shell reports the new place pull no more", async () => {
    const o = overlay({ layer: true, reports: true, settings: { strict: true } });
    await o.c.start();
    o.grabbing();
    o.layer.moved!({ x: 600, y: 300 });
    await o.settle();
    o.layer.moved!({ x: 610, y: 300 });
    await o.advance(300);
    expect(o.calls.filter((c) => c[0] === "setCursorPosition")).toEqual([["setCursorPosition", 604.5, 300]]);
  });

  test("without reports (a shell with no cursor watch) the loop polls on", async () => {
    const o = overlay({ reports: true });
    o.fail.add("cursorWatch");
    await o.c.start();
    o.c.brain.begin("walk");
    await o.advance(1000);
    expect(reads(o)).toBeGreaterThan(8);
    expect(o.names().filter((n) => n === "cursorWatch")).toHaveLength(1);
  });
});
