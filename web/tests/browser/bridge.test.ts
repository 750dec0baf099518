// The shell bridge in real pages of one origin: local storage, the broadcast
// channel between pages, the day's rest count, and the shell's marker.
import { expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { until, useSession } from "./harness";
import { serveFixtures } from "../fixtures/devserver";
import type * as BridgeModule from "../../src/shell/bridge";

type Fixture = { bridge: typeof BridgeModule; heard: { settings: unknown[]; actions: string[] } };
type Win = typeof globalThis & { fixture: Fixture };

const session = useSession(() => serveFixtures());
let ctx: BrowserContext;

const URL_PATH = "/tests/fixtures/bridge.html";
const heard = (page: Page) => page.evaluate(() => (globalThis as Win).fixture.heard);

async function openPage(): Promise<Page> {
  const page = await ctx.newPage();
  await page.goto(session.site.origin + URL_PATH);
  await until("the fixture page to start", () => page.evaluate(() => "fixture" in globalThis), Boolean);
  return page;
}

const defaults = {
  species: "cat", name: "咪咪", intervalMin: 30, breakMin: 3, timing: "active", dismiss: "feed",
  size: "m", activity: "normal", sound: "remind", autoQuiet: true, strict: false,
};

test("a save reaches the other open page, not the sender, and is stored", async () => {
  ctx = await session.context();
  const [a, b] = [await openPage(), await openPage()];
  const rec = { ...defaults, species: "dog", name: "奶茶", intervalMin: 45 };

  const answer = await a.evaluate((r) => (globalThis as Win).fixture.bridge.saveSettings(r as never), rec);
  expect(answer).toEqual(rec);
  await until("the other page to hear the save", () => heard(b), (h) => h.settings.length > 0);
  await a.evaluate(() => (globalThis as Win).fixture.bridge.emitTrayAction("remind-now"));
  await until("the other page to hear the tray action", () => heard(b), (h) => h.actions.length > 0);

  expect(await b.evaluate(() => (globalThis as Win).fixture.heard)).toEqual({ settings: [rec], actions: ["remind-now"] });
  expect(await a.evaluate(() => (globalThis as Win).fixture.heard)).toEqual({ settings: [], actions: [] });
  // a page opened later reads the saved record
  const c = await openPage();
  expect(await c.evaluate(() => (globalThis as Win).fixture.bridge.loadSettings())).toEqual(rec);
});

test("an ended subscription hears nothing more", async () => {
  ctx = await session.context();
  const [a, b] = [await openPage(), await openPage()];
  await b.evaluate(() => {
    const w = globalThis as Win & { late: string[]; off: () => void };
    w.late = [];
    w.off = w.fixture.bridge.onTrayAction((x) => w.late.push(x));
  });
  await a.evaluate(() => (globalThis as Win).fixture.bridge.emitTrayAction("toggle-pause"));
  await until("the subscription to hear the first action", () => b.evaluate(() => (globalThis as Win & { late: string[] }).late), (l) => l.length === 1);
  await b.evaluate(() => (globalThis as Win & { off: () => void }).off());
  await a.evaluate(() => (globalThis as Win).fixture.bridge.emitTrayAction("remind-now"));
  // The page's own listener heard the second action: the ended one had its chance.
  await until("the page's own listener to hear the second action", () => heard(b), (h) => h.actions.length === 2);
  expect(await b.evaluate(() => (globalThis as Win & { late: string[] }).late)).toEqual(["toggle-pause"]);
});

test.each([
  { name: "nothing stored", stored: null, want: defaults },
  { name: "text that is not JSON", stored: "{breakMin: 5", want: defaults },
  { name: "a partial record", stored: '{"breakMin":5}', want: { ...defaults, breakMin: 5 } },
])("loadSettings with $name", async ({ stored, want }) => {
  ctx = await session.context();
  const page = await openPage();
  await page.evaluate((s) => (s === null ? localStorage.removeItem("nappity.settings") : localStorage.setItem("nappity.settings", s)), stored);
  expect(await page.evaluate(() => (globalThis as Win).fixture.bridge.loadSettings())).toEqual(want);
  expect(await page.evaluate(() => (globalThis as Win).fixture.bridge.readSystemStatus())).toEqual({ idleSecs: null, fullscreen: false, inCall: false });
});

test("rests roll over at the local day's turn", async () => {
  ctx = await session.context({ timezoneId: "Asia/Taipei" });
  const page = await ctx.newPage();
  // A minute before the pause: a slow page load must not carry the clock past it.
  await page.clock.install({ time: new Date("2026-03-10T23:59:00+08:00") });
  await page.goto(session.site.origin + URL_PATH);
  await until("the fixture page to start", () => page.evaluate(() => "fixture" in globalThis), Boolean);
  await page.clock.pauseAt(new Date("2026-03-10T23:59:59+08:00"));
  const rests = () =>
    page.evaluate(() => {
      const b = (globalThis as Win).fixture.bridge;
      return { today: b.restsToday(), stored: JSON.parse(localStorage.getItem("nappity.rests") ?? "null") };
    });

  await page.evaluate(() => localStorage.setItem("nappity.rests", JSON.stringify({ date: "2026-03-09", count: 7 })));
  expect((await rests()).today).toBe(0);
  expect(await page.evaluate(() => [(globalThis as Win).fixture.bridge.countRest(), (globalThis as Win).fixture.bridge.countRest()])).toEqual([1, 2]);
  expect(await rests()).toEqual({ today: 2, stored: { date: "2026-03-10", count: 2 } });

  // 16:00 UTC is midnight in Taipei: a UTC-based date would not turn here
  await page.clock.setSystemTime(new Date("2026-03-11T00:00:01+08:00"));
  expect((await rests()).today).toBe(0);
  expect(await page.evaluate(() => (globalThis as Win).fixture.bridge.countRest())).toBe(1);
  expect(await rests()).toEqual({ today: 1, stored: { date: "2026-03-11", count: 1 } });
});

test("in the shell every operation goes through the marker", async () => {
  ctx = await session.context();
  // The shell puts its marker into the page before any page script runs.
  await ctx.addInitScript(() => {
    const calls: unknown[] = [];
    const listeners: Record<string, ((p: unknown) => void)[]> = {};
    (globalThis as Record<string, unknown>).shellCalls = calls;
    (globalThis as Record<string, unknown>).__NAPPITY__ = {
      invoke: async (command: string, args: unknown) => {
        calls.push(["invoke", command, args]);
        if (command === "get_settings") return { intervalMin: 99 };
        if (command === "save_settings") throw "settings.json: read-only";
        return null;
      },
      listen: (event: string, cb: (p: unknown) => void) => {
        calls.push(["listen", event]);
        (listeners[event] ??= []).push(cb);
        return () => {};
      },
      emit: (event: string, payload: unknown) => {
        calls.push(["emit", event, payload]);
        for (const cb of listeners[event] ?? []) cb(payload);
      },
    };
  });
  const page = await openPage();
  const result = await page.evaluate(async () => {
    const b = (globalThis as Win).fixture.bridge;
    const loaded = await b.loadSettings();
    const saveError = await b.saveSettings(loaded).then(() => "no error", (e: unknown) => e);
    b.emitTrayAction("remind-now");
    return { inShell: b.inShell, loaded, saveError, heard: (globalThis as Win).fixture.heard.actions, stored: localStorage.getItem("nappity.settings") };
  });
  expect(result).toEqual({ inShell: true, loaded: { intervalMin: 99 }, saveError: "settings.json: read-only", heard: ["remind-now"], stored: null });
  expect(await page.evaluate(() => (globalThis as Record<string, unknown>).shellCalls)).toEqual([
    ["listen", "settings-changed"],
    ["listen", "tray-action"],
    ["invoke", "get_settings", {}],
    ["invoke", "save_settings", { settings: { intervalMin: 99 } }],
    ["emit", "tray-action", "remind-now"],
  ]);
});
