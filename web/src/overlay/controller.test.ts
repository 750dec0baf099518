import { describe, expect, test, vi } from "vitest";
import { defaultSettings, type Settings, type SystemStatus } from "../shell/bridge";
import { monitor, overlay } from "./testing";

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

  test("speed multiplies the timer's time and the wait: at 60 a 30-minute interval runs out on the 30th tick, the wait on the next", async () => {
    const o = overlay({ speed: 60 });
    for (let i = 0; i < 29; i++) await o.tick();
    expect(o.page.title).toBe("Nappity · 01:00");
    expect(o.c.brain.mode).toBe("free");
    // The user is at work (idle 0): the pet gets ready and the tray says why.
    await o.tick();
    expect([o.c.brain.pet.state, o.page.title]).toEqual(["ready", "Nappity · 該休息了，等你告一段落"]);
    expect(o.calls.at(-1)).toEqual(["setTrayStatus", "該休息了，等你告一段落", false]);
    await o.tick();
    expect([o.c.brain.reaching, o.page.title]).toEqual([true, "Nappity · 休息時間"]);
  });

  test("a ready pet reaches as the pause becomes long enough, without waiting for the next status step", async () => {
    const o = overlay();
    o.c.timer.left = 0.5;
    await o.tick();
    expect(o.c.brain.ready).toBe(true);
    // Typing on: the next step is soon enough.
    expect(o.timeouts).toEqual([]);
    // 1.3 s still at a step: the status is read again 0.7 s later, when the pause is 2 s.
    o.status.value = { idleSecs: 1.3, fullscreen: false, inCall: false };
    await o.tick();
    expect(o.timeouts.map((x) => x.ms)).toEqual([750]);
    o.status.value = { idleSecs: 2.05, fullscreen: false, inCall: false };
    await o.advance(750);
    expect(o.c.brain.reaching).toBe(true);
    // Reaching, it schedules nothing more.
    await o.tick();
    expect(o.timeouts).toEqual([]);
  });

  test("during the wait a pause from the tray stands the pet down, and remind-now reaches at once", async () => {
    const o = overlay();
    o.c.timer.left = 0.5;
    await o.tick();
    expect(o.c.brain.ready).toBe(true);
    o.c.onTrayAction("toggle-pause");
    expect([o.c.brain.ready, o.c.brain.mode === "free" || o.c.brain.homeward, o.c.timer.left]).toEqual([false, true, 1800]);
    o.c.onTrayAction("toggle-pause");
    o.c.timer.left = 0.5;
    await o.tick();
    expect(o.c.brain.ready).toBe(true);
    o.c.onTrayAction("remind-now");
    expect(o.c.brain.reaching).toBe(true);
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
    expect(() => o.c.pacer.frame(16)).not.toThrow();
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
    expect(o.c.monitor.area).toEqual({ x: 1280, y: 0, width: 1920, height: 1040, scale: 1.5 });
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

describe("pointer and keys", () => {
  test("press and move past 6 px carries the pet; release drops it", () => {
    const o = overlay();
    const p = o.c.brain.pet;
    expect(o.c.pointerDown(p.x + 200, p.y, 1)).toBe(false);
    expect(o.c.pointerDown(p.x, p.y - 20, 1)).toBe(true);
    o.c.pointerMove(p.x + 6, p.y - 20, 1);
    expect(o.c.petPress.dragging).toBe(false);
    o.c.pointerMove(p.x - 300, p.y - 200, 2); // another pointer
    expect(o.c.petPress.dragging).toBe(false);
    o.c.pointerMove(p.x + 30, p.y - 200, 1);
    expect([o.c.petPress.dragging, p.state]).toEqual([true, "held"]);
    o.c.pointerUp(1);
    expect([o.c.petPress.dragging, o.c.petPress.press, p.state]).toEqual([false, null, "fall"]);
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
