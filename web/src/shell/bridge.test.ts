import { afterEach, describe, expect, test, vi } from "vitest";
import type { ShellMarker } from "./core";

type Bridge = typeof import("./bridge");

class MemoryStorage {
  data = new Map<string, string>();
  getItem(k: string) {
    return this.data.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.data.set(k, String(v));
  }
}

const refusing = {
  getItem() {
    throw new DOMException("denied", "SecurityError");
  },
  setItem() {
    throw new DOMException("full", "QuotaExceededError");
  },
};

// The bridge settles inShell and its channel when it loads, so each test
// installs its globals first and loads a fresh copy.
async function load(globals: { marker?: ShellMarker; storage?: unknown; channel?: unknown } = {}): Promise<Bridge> {
  vi.resetModules();
  vi.stubGlobal("__NAPPITY__", globals.marker);
  vi.stubGlobal("localStorage", globals.storage);
  vi.stubGlobal("BroadcastChannel", globals.channel);
  return import("./bridge");
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("outside the shell", () => {
  test.each([
    { name: "nothing stored", stored: undefined, want: {} },
    { name: "only breakMin", stored: '{"breakMin":5}', want: { breakMin: 5 } },
    { name: "text that is not JSON", stored: "{breakMin:5", want: {} },
    { name: "JSON that is not a record", stored: '"sound"', want: {} },
    { name: "an array", stored: "[1,2]", want: {} },
    { name: "null", stored: "null", want: {} },
    {
      name: "wrongly typed fields keep their defaults, unknown keys are dropped",
      stored: '{"intervalMin":"45","strict":"yes","sound":"on","extra":1}',
      want: { sound: "on" },
    },
    {
      name: "a whole record",
      stored: JSON.stringify({ species: "dog", name: "奶茶", intervalMin: 50, breakMin: 7, timing: "wall", dismiss: "any", size: "l", activity: "lively", sound: "off", autoQuiet: false, strict: true }),
      want: { species: "dog", name: "奶茶", intervalMin: 50, breakMin: 7, timing: "wall", dismiss: "any", size: "l", activity: "lively", sound: "off", autoQuiet: false, strict: true },
    },
  ])("loadSettings: $name", async ({ stored, want }) => {
    const storage = new MemoryStorage();
    if (stored !== undefined) storage.setItem("nappity.settings", stored);
    const b = await load({ storage });
    const got = await b.loadSettings();
    expect(got).toEqual({ ...b.defaultSettings, ...want });
    expect(got).not.toBe(b.defaultSettings);
  });

  test("a loaded record is a copy: changing it leaves the defaults alone", async () => {
    const b = await load({ storage: new MemoryStorage() });
    const s = await b.loadSettings();
    s.name = "小花";
    expect(b.defaultSettings.name).toBe("咪咪");
    expect((await b.loadSettings()).name).toBe("咪咪");
  });

  test("saveSettings stores the whole record and answers it", async () => {
    const storage = new MemoryStorage();
    const b = await load({ storage });
    const s = { ...b.defaultSettings, intervalMin: 45 };
    expect(await b.saveSettings(s)).toBe(s);
    expect(JSON.parse(storage.getItem("nappity.settings")!)).toEqual(s);
    expect(await b.loadSettings()).toEqual(s);
  });

  test.each([
    ["storage that refuses every access", refusing],
    ["no storage at all", undefined],
  ])("%s: defaults, saves still answer, rests count from 0", async (_name, storage) => {
    const b = await load({ storage });
    expect(await b.loadSettings()).toEqual(b.defaultSettings);
    const s = { ...b.defaultSettings, breakMin: 9 };
    expect(await b.saveSettings(s)).toBe(s);
    expect(b.restsToday()).toBe(0);
    expect(b.countRest()).toBe(1);
  });

  test("without a broadcast channel, subscriptions stay silent and can be ended", async () => {
    const b = await load({ storage: new MemoryStorage() });
    const heard = vi.fn();
    const offA = b.onSettingsChanged(heard);
    const offB = b.onTrayAction(heard);
    await b.saveSettings({ ...b.defaultSettings });
    b.emitTrayAction("remind-now");
    expect(() => (offA(), offB())).not.toThrow();
    expect(heard).not.toHaveBeenCalled();
  });

  test("status and tray status do nothing outside the shell", async () => {
    const b = await load({ storage: new MemoryStorage() });
    expect(b.inShell).toBe(false);
    expect(await b.readSystemStatus()).toEqual({ idleSecs: null, fullscreen: false, inCall: false });
    await expect(b.setTrayStatus("12:00", true)).resolves.toBeUndefined();
  });
});

describe("rests today", () => {
  const stored = (v: unknown) => {
    const s = new MemoryStorage();
    s.setItem("nappity.rests", typeof v === "string" ? v : JSON.stringify(v));
    return s;
  };

  test.each([
    { name: "yesterday's count", rec: { date: "2026-03-09", count: 7 }, today: 0, next: 1 },
    { name: "today's count", rec: { date: "2026-03-10", count: 4 }, today: 4, next: 5 },
    { name: "today with zero", rec: { date: "2026-03-10", count: 0 }, today: 0, next: 1 },
    { name: "today without count", rec: { date: "2026-03-10" }, today: 0, next: 1 },
    { name: "a count stored as text", rec: { date: "2026-03-10", count: "4" }, today: 0, next: 1 },
    { name: "not JSON", rec: "{date", today: 0, next: 1 },
  ])("$name", async ({ rec, today, next }) => {
    vi.useFakeTimers({ now: new Date(2026, 2, 10, 9, 30) });
    const storage = stored(rec);
    const b = await load({ storage });
    expect(b.restsToday()).toBe(today);
    expect(b.countRest()).toBe(next);
    expect(JSON.parse(storage.getItem("nappity.rests")!)).toEqual({ date: "2026-03-10", count: next });
  });

  test("the count starts again at the local day's turn", async () => {
    vi.useFakeTimers({ now: new Date(2026, 0, 9, 23, 59, 58) });
    const storage = new MemoryStorage();
    const b = await load({ storage });
    expect([b.countRest(), b.countRest(), b.restsToday()]).toEqual([1, 2, 2]);
    vi.setSystemTime(new Date(2026, 0, 10, 0, 0, 1));
    expect(b.restsToday()).toBe(0);
    expect(b.countRest()).toBe(1);
    expect(JSON.parse(storage.getItem("nappity.rests")!)).toEqual({ date: "2026-01-10", count: 1 });
  });
});

describe("shared constants", () => {
  test.each([
    ["any", "away", true],
    ["any", "feed", true],
    ["feed", "feed", true],
    ["feed", "key", false],
    ["key", "away", false],
    ["away", "away", true],
    ["", "feed", false],
  ] as const)("dismissAllows(%s, %s) = %s", async (setting, kind, want) => {
    const b = await load();
    expect(b.dismissAllows(setting, kind)).toBe(want);
  });

  test("defaults, names and scales", async () => {
    const b = await load();
    expect(b.defaultSettings).toEqual({
      species: "cat", name: "咪咪", intervalMin: 30, breakMin: 3, timing: "active", dismiss: "feed",
      size: "m", activity: "normal", sound: "remind", autoQuiet: true, strict: false,
    });
    expect(Object.isFrozen(b.defaultSettings)).toBe(true);
    expect(b.defaultNames).toEqual({ cat: "咪咪", dog: "奶茶" });
    expect(b.sizeScale).toEqual({ s: 1, m: 1.35, l: 1.75 });
  });
});

describe("inside the shell", () => {
  function fakeShell() {
    const unlisten = vi.fn();
    const answers: Record<string, unknown> = {};
    const marker = {
      invoke: vi.fn(async (command: string) => {
        if (command in answers) return answers[command];
        throw "unknown command " + command;
      }),
      listen: vi.fn((_event: string, _cb: (p: unknown) => void) => unlisten),
      emit: vi.fn(),
    };
    return { marker, answers, unlisten };
  }

  test("every operation is the matching command, with exactly its arguments", async () => {
    const { marker, answers } = fakeShell();
    const channel = vi.fn();
    const storage = new MemoryStorage();
    const b = await load({ marker, storage, channel });
    expect(b.inShell).toBe(true);

    const stored = { ...b.defaultSettings, intervalMin: 1 };
    const status = { idleSecs: 12.5, fullscreen: true, inCall: false };
    Object.assign(answers, { get_settings: stored, save_settings: stored, system_status: status, set_tray_status: null });

    expect(await b.loadSettings()).toBe(stored);
    const sent = { ...b.defaultSettings, intervalMin: 0 };
    // the answer is the shell's cleaned record, not what was sent
    expect(await b.saveSettings(sent)).toBe(stored);
    expect(await b.readSystemStatus()).toBe(status);
    await expect(b.setTrayStatus("29:59", false)).resolves.toBeUndefined();

    expect(marker.invoke.mock.calls).toEqual([
      ["get_settings", {}],
      ["save_settings", { settings: sent }],
      ["system_status", {}],
      ["set_tray_status", { text: "29:59", paused: false }],
    ]);
    // settings never go to local storage, and no channel is opened
    expect(storage.getItem("nappity.settings")).toBeNull();
    expect(channel).not.toHaveBeenCalled();
  });

  test("a failing command rejects with the shell's error unchanged", async () => {
    const { marker } = fakeShell();
    const err = new Error("settings.json: disk full");
    marker.invoke.mockRejectedValue(err);
    const b = await load({ marker });
    await expect(b.loadSettings()).rejects.toBe(err);
    await expect(b.saveSettings({ ...b.defaultSettings })).rejects.toBe(err);
    await expect(b.readSystemStatus()).rejects.toBe(err);
    await expect(b.setTrayStatus("x", false)).rejects.toBe(err);
    expect(marker.invoke).toHaveBeenCalledTimes(4);
  });

  test("events go through the shell's listen and emit", async () => {
    const { marker, unlisten } = fakeShell();
    const b = await load({ marker });
    const onSettings = vi.fn();
    const onAction = vi.fn();
    const offSettings = b.onSettingsChanged(onSettings);
    const offAction = b.onTrayAction(onAction);
    expect(marker.listen.mock.calls.map((c) => c[0])).toEqual(["settings-changed", "tray-action"]);

    const rec = { ...b.defaultSettings, size: "l" };
    marker.listen.mock.calls[0][1](rec);
    marker.listen.mock.calls[1][1]("toggle-pause");
    expect(onSettings).toHaveBeenCalledWith(rec);
    expect(onAction).toHaveBeenCalledWith("toggle-pause");

    offSettings();
    offAction();
    expect(unlisten).toHaveBeenCalledTimes(2);

    b.emitTrayAction("remind-now");
    expect(marker.emit).toHaveBeenCalledWith("tray-action", "remind-now");
  });

  test("rests use the shared local storage in the shell too", async () => {
    const { marker } = fakeShell();
    const storage = new MemoryStorage();
    const b = await load({ marker, storage });
    expect(b.countRest()).toBe(1);
    expect(b.restsToday()).toBe(1);
    expect(marker.invoke).not.toHaveBeenCalled();
  });

  test("inShell is settled at load and does not follow the marker later", async () => {
    const b = await load();
    vi.stubGlobal("__NAPPITY__", fakeShell().marker);
    expect(b.inShell).toBe(false);
    expect(await b.readSystemStatus()).toEqual({ idleSecs: null, fullscreen: false, inCall: false });
  });
});
