import { POSE_PACE } from "../pet/record";
// The overlay over fakes, for the tests of the controller and of its parts.
import { expect, vi } from "vitest";
import { OverlayController, type CardContent, type HoldControls, type KibbleSpot, type OverlayShell } from "./controller";
import type { KibbleView } from "../break/dismiss";
import type { PetFrame } from "./layer";
import { defaultSettings, type Settings, type SystemStatus } from "../shell/bridge";
import type { Monitor } from "../shell/core";
import type { RandomSource } from "../pet/random";
import type { PetRecord } from "../pet/brain";
import type { DisplayOp } from "../pet/recorder";

const source: RandomSource = { random: () => 0.5, hour: () => 12 };

export function monitor(x: number, y: number, width = 1280, height = 760, scale = 1): Monitor {
  return {
    name: `m${x}`,
    scaleFactor: scale,
    position: { x, y },
    size: { width, height: height + 40 },
    workArea: { position: { x, y }, size: { width, height } },
  };
}

export interface Options {
  inShell?: boolean;
  settings?: Partial<Settings>;
  speed?: number;
  remind?: boolean;
  /** The shell draws the pet on its native layer. */
  layer?: boolean;
  /** The shell reports cursor moves. */
  reports?: boolean;
  /** A breathing pet's pictures come round again after this many ms. */
  loop?: number;
}

/** An overlay over fakes: the shell records its calls, time and timers are in the test's hands. */
export function overlay(o: Options = {}) {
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
      loopMs: (pet: PetRecord) => (o.loop && POSE_PACE[pet.pose] === "breathe" ? o.loop : null),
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
