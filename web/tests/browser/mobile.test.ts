// The phone page in Chromium's phone emulation: touch input, the stored
// countdown, the offline worker and a stand-in for the Android host.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { HOLD_SECONDS } from "../../src/break/dismiss";
import { serve, until, useSession } from "./harness";

const routes: Record<string, { type: string; body: string; status?: number }> = {};
const session = useSession(() => serve(undefined, routes));
let ctx: BrowserContext;

const T0 = new Date("2026-03-10T09:00:00Z").getTime();

interface Pet {
  x: number;
  y: number;
  scale: number;
  state: string;
}
interface HostCall {
  op: string;
  args: unknown[];
}
type Win = typeof globalThis & {
  nappity: { brain: { mode: string; pet: Pet; resting: boolean; standDown(): void }; timer: { left: number }; remind(): void };
  hostCalls: HostCall[];
  navVibrations: number[];
};

interface OpenOptions {
  /** Install a stand-in Android host; `floating` is what it answers to isFloating. */
  host?: { floating: boolean };
  /** Stored settings to start with. */
  settings?: Record<string, unknown>;
  /** Freeze time at load; it then moves only with page.clock. */
  clock?: boolean;
  /** The browser's language (the harness's default is Traditional Chinese). */
  locale?: string;
}

async function open(query = "", opts: OpenOptions = {}): Promise<Page> {
  ctx = await session.context({
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
    ...(opts.locale ? { locale: opts.locale } : {}),
  });
  const page = await ctx.newPage();
  await page.addInitScript(
    ({ host, settings }) => {
      const w = globalThis as unknown as Win & { NappityNative?: unknown };
      w.navVibrations = [];
      // Record what the browser's own vibration is asked for.
      (navigator as { vibrate: (ms: number) => boolean }).vibrate = (ms) => (w.navVibrations.push(ms), true);
      if (settings && !sessionStorage.getItem("seeded")) {
        localStorage.setItem("nappity.settings", JSON.stringify(settings));
        sessionStorage.setItem("seeded", "1");
      }
      if (!host) return;
      w.hostCalls = [];
      const note = (op: string) => (...args: unknown[]) => void w.hostCalls.push({ op, args });
      w.NappityNative = {
        vibrate: note("vibrate"),
        scheduleReminder: note("scheduleReminder"),
        cancelReminder: note("cancelReminder"),
        isFloating: () => host.floating,
      };
    },
    { host: opts.host, settings: opts.settings },
  );
  if (opts.clock) {
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(T0 + 1000);
  }
  await page.goto(`${session.site.origin}/mobile.html${query}`);
  await started(page);
  return page;
}

const started = (page: Page) =>
  until("the page's script to start", () => page.evaluate(() => document.readyState + ("nappity" in globalThis ? " started" : "")), (s) => s.endsWith("started"));

const brain = (page: Page) => page.evaluate(() => {
  const b = (globalThis as Win).nappity.brain;
  return { mode: b.mode, ...b.pet };
});
const text = (page: Page, id: string) => page.locator(`#${id}`).textContent();
const shown = (page: Page, id: string) => page.locator(`#${id}`).isVisible();
const due = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("nappity.mobile.due") ?? "null"));
const rests = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("nappity.rests") ?? "{}").count ?? 0);
const hostCalls = (page: Page, op?: string) =>
  page.evaluate((o) => (globalThis as Win).hostCalls.filter((c) => !o || c.op === o), op);
const untilState = (page: Page, state: string) =>
  until(`the pet to be in state ${state}`, () => brain(page), (b) => b.state === state);
const untilMode = (page: Page, mode: string) =>
  until(`the brain to be in mode ${mode}`, () => brain(page), (b) => b.mode === mode);

/** The reminder's sheet is up and has finished sliding in: its buttons are where they stay, so a finger finds them there. */
const sheetUp = (page: Page) =>
  until(
    "the sheet to show and finish sliding in",
    () => page.evaluate(() => {
      const card = document.getElementById("card")!;
      return {
        hidden: card.hidden,
        animations: card.getAnimations().map((a) => `${a.playState} at ${a.currentTime}`),
        pet: (globalThis as Win).nappity.brain.pet.state,
      };
    }),
    (s) => !s.hidden && s.animations.every((a) => a.startsWith("finished")),
  );

/** A finger on the screen, driven through the browser's own touch input so the page gets real touch pointer events. */
async function finger(page: Page, from: { x: number; y: number }) {
  const cdp = await ctx.newCDPSession(page);
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [from] });
  let at = from;
  return {
    async moveTo(to: { x: number; y: number }, steps = 6) {
      for (let i = 1; i <= steps; i++) {
        const p = { x: at.x + ((to.x - at.x) * i) / steps, y: at.y + ((to.y - at.y) * i) / steps };
        await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [p] });
      }
      at = to;
    },
    async lift() {
      await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
      await cdp.detach();
    },
  };
}

/** The middle of the pet's body, in page pixels. */
const petBody = (p: Pet) => ({ x: p.x, y: p.y - 25 * p.scale });

async function setVisibility(page: Page, state: "hidden" | "visible") {
  await page.evaluate((s) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => s });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => s === "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  }, state);
}

async function tilt(page: Page, beta: number) {
  await page.evaluate((b) => dispatchEvent(new DeviceOrientationEvent("deviceorientation", { beta: b })), beta);
}

test("the room shows the sleeping pet on its floor and the countdown", async () => {
  const page = await open();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  expect(await text(page, "petName")).toBe("咪咪");
  expect(await text(page, "count")).toMatch(/^(30:00|29:5\d)$/);
  expect(await page.title()).toBe("Nappity");
  expect(await shown(page, "hint")).toBe(true);
  expect(await shown(page, "card")).toBe(false);
  expect(await page.locator("a[href='/settings.html']").getAttribute("aria-label")).toBe("設定");

  const pet = await brain(page);
  // At 30 % of the width, on the floor 56 px above the bottom, scale "m" × 1.15.
  expect(pet).toMatchObject({ mode: "free", state: "sleep", x: 117, y: 844 - 56 });
  expect(pet.scale).toBeCloseTo(1.35 * 1.15);
  // Something opaque is drawn where the pet lies, nothing far away from it.
  const alpha = await until("the pet drawn where it lies", () => page.evaluate(({ x, y }) => {
    const c = document.getElementById("pets") as HTMLCanvasElement;
    const g = c.getContext("2d")!;
    const r = devicePixelRatio;
    const at = (px: number, py: number, w: number, h: number) =>
      Math.max(...g.getImageData(px * r, py * r, w * r, h * r).data.filter((_, i) => i % 4 === 3));
    return { pet: at(x - 40, y - 60, 80, 60), far: at(300, 100, 60, 60) };
  }, pet), (a) => a.pet > 200);
  expect(alpha.far).toBe(0);
  expect(errors).toEqual([]);
});

describe("a reminder", () => {
  test("?remind starts it 0.8 s after load: banner, pill, title, then the sheet when the paw closes", async () => {
    const page = await open("?remind", { clock: true });
    await page.clock.runFor(790);
    expect((await brain(page)).mode).toBe("free");
    await page.clock.runFor(20);
    expect((await brain(page)).mode).toBe("remind");
    expect(await shown(page, "banner")).toBe(true);
    expect(await text(page, "bannerTxt")).toBe("\u2068咪咪\u2069在抓你的螢幕了！");
    // A second reminder while one shows changes nothing.
    await page.evaluate(() => (globalThis as Win).nappity.remind());
    expect(await page.evaluate(() => (globalThis as Win).navVibrations)).toEqual([40]);

    await page.clock.runFor(1000);
    expect(await text(page, "count")).toBe("休息時間");
    expect(await page.locator("#status").getAttribute("class")).toContain("alert");
    expect(await page.title()).toBe("\u2068咪咪\u2069在等你休息");

    await page.clock.runFor(1600);
    expect(await shown(page, "banner")).toBe(false);
    await page.clock.runFor(4000);
    expect((await brain(page)).state).toBe("grab");
    expect(await shown(page, "card")).toBe(true);
    expect(await text(page, "cardName")).toBe("咪咪");
    // Default dismiss setting "feed": the bag, not the hold button or the away note.
    expect([await shown(page, "bag"), await shown(page, "hold"), await shown(page, "awayNote"), await shown(page, "later")])
      .toEqual([true, false, false, true]);
    // The pet keeps above the sheet where it ends up, not where it slides through.
    await sheetUp(page);
    const sheetTop = (await page.locator("#card").boundingBox())!.y;
    expect((await brain(page)).y).toBeLessThanOrEqual(sheetTop - 16);
  });

  test("a kibble dragged by touch onto the pet releases it and counts a rest", async () => {
    const page = await open("?remind");
    // The bag is read once the sheet has slid in: read while it still rises, the finger lands below it.
    await sheetUp(page);
    expect(await rests(page)).toBe(0);
    // Only a pet that holds on eats.
    await untilState(page, "grab");
    const bagBox = (await page.locator("#bag").boundingBox())!;
    const from = { x: bagBox.x + 30, y: bagBox.y + bagBox.height / 2 };
    const f = await finger(page, from);
    const took = await page.evaluate(({ x, y }) => ({
      under: document.elementFromPoint(x, y)?.closest("[id]")?.id,
      kibbles: document.querySelectorAll(".kibble").length,
    }), from);
    expect(took, "the finger on the bag takes a kibble").toEqual({ under: "bag", kibbles: 1 });
    // The pet may sway on its hold while the finger travels: the finger ends where it is now.
    const mouth = (p: Pet) => ({ x: p.x, y: p.y - 20 * p.scale });
    await f.moveTo(mouth(await brain(page)));
    const end = mouth(await brain(page));
    await f.moveTo(end, 1);
    await f.lift();
    // Eaten, or dropped beside the pet (the kibble sinks): either ends the drag.
    const after = await until(
      "the pet to eat the kibble or the kibble to drop",
      () => page.evaluate(() => ({
        pet: (globalThis as Win).nappity.brain.pet,
        kibbles: [...document.querySelectorAll(".kibble")].map((k) => k.className),
      })),
      (a) => a.pet.state === "eat" || a.kibbles.includes("kibble miss"),
    );
    expect(after.pet.state, JSON.stringify({ ...after, finger: end })).toBe("eat");
    expect(await rests(page)).toBe(1);
    expect(await shown(page, "card")).toBe(false);
    expect(after.kibbles).toEqual([]);
  });

  test("snoozing hides the sheet and moves the stored due time five minutes on", async () => {
    const page = await open("?remind");
    await sheetUp(page);
    await page.locator("#later").tap();
    const now = await page.evaluate(() => Date.now());
    expect((await brain(page)).state).toBe("snooze");
    expect(await shown(page, "card")).toBe(false);
    const rec = await due(page);
    expect(rec.snoozes).toBe(1);
    expect(Math.abs(rec.at - (now + 300_000))).toBeLessThan(1500);
  });

  test("face down while the pet holds on: it sleeps on the phone, the screen goes dark, face up wakes it", async () => {
    const page = await open("?remind", { settings: { dismiss: "away", breakMin: 5 } });
    await sheetUp(page);
    expect([await shown(page, "bag"), await shown(page, "hold"), await shown(page, "awayNote")]).toEqual([false, false, true]);
    expect(await text(page, "awayNote")).toBe("把手機蓋上，或 5 分鐘不碰手機，牠就會睡在你的手機上。");

    await tilt(page, -170);
    await untilState(page, "rest");
    await until("the dark night screen", () => shown(page, "night"), (on) => on);
    expect(await text(page, "nightTxt")).toBe("\u2068咪咪\u2069睡在你的手機上…");
    expect(await rests(page)).toBe(1);

    await tilt(page, 10);
    expect((await brain(page)).state).not.toBe("rest");
    expect(await shown(page, "night")).toBe(false);
  });
});

describe("touching the pet", () => {
  test.each([
    { name: "a touch moved less than 8 px pats it", move: 7, during: "sleep", after: ["sleep"], vibrations: [10] },
    { name: "a touch moved farther picks it up, and lifting the finger drops it", move: 60, during: "held", after: ["fall", "pause"], vibrations: [] },
  ])("$name", async ({ move, during, after, vibrations }) => {
    const page = await open();
    const from = petBody(await brain(page));
    const f = await finger(page, from);
    await f.moveTo({ x: from.x, y: from.y - move }, 3);
    expect((await brain(page)).state).toBe(during);
    await f.lift();
    expect(after).toContain((await brain(page)).state);
    expect(await page.evaluate(() => (globalThis as Win).navVibrations)).toEqual(vibrations);
  });
});

test("the due record survives a reload, and a spoiled one gives a fresh countdown", async () => {
  // Speed 10: 30 minutes are due 180 s after the first tick; the untouched
  // seconds below stay well short of the three-minute break (18 s here).
  const page = await open("?speed=10");
  const first = await due(page);
  const loadedAt = await page.evaluate(() => Date.now());
  expect(Math.abs(first.at - (loadedAt + 180_000))).toBeLessThan(1500);
  expect(first.snoozes).toBe(0);

  // Half a minute of the countdown gone (about 3 s) before the reload.
  await until("30 s of the countdown to pass", () => page.evaluate(() => (globalThis as Win).nappity.timer.left), (l) => l <= 1800 - 30);
  await page.reload();
  await started(page);
  expect(Math.abs((await due(page)).at - first.at)).toBeLessThan(5);
  // Both from the same tick.
  const [left, count] = await page.evaluate(() => [(globalThis as Win).nappity.timer.left, document.getElementById("count")!.textContent!] as const);
  expect(left).toBeLessThan(1800 - 25);
  const [mm, ss] = count.split(":").map(Number);
  expect(Math.abs(mm * 60 + ss - left)).toBeLessThan(12);

  await page.evaluate(() => localStorage.setItem("nappity.mobile.due", "{not json"));
  await page.reload();
  await started(page);
  const fresh = await due(page);
  expect(fresh.at - (await page.evaluate(() => Date.now()))).toBeGreaterThan(170_000);
  expect(await text(page, "count")).toMatch(/^(30:00|29:\d\d)$/);
});

test("the offline worker keeps the shell and answers any query of the phone page offline", async () => {
  const page = await open();
  await page.evaluate(async () => {
    await caches.open("nappity-old");
    await navigator.serviceWorker.register("/sw.js");
    await navigator.serviceWorker.ready;
  });
  await until("the offline worker to control the page", () => page.evaluate(() => navigator.serviceWorker.controller?.state ?? null), (s) => s !== null);
  const cached = await page.evaluate(async () => ({
    names: await caches.keys(),
    paths: (await (await caches.open("nappity-v1")).keys()).map((r) => new URL(r.url).pathname).sort(),
  }));
  expect(cached.names).toEqual(["nappity-v1"]);
  expect(cached.paths).toEqual(expect.arrayContaining(["/icons/icon-192.png", "/manifest.webmanifest", "/mobile.html", "/settings.html"]));

  // The first visit is enough: its scripts, styles and pictures were kept at install.
  expect(cached.paths).toEqual(expect.arrayContaining(["/pets/cat.webp", "/pets/dog.webp"]));
  for (const chunk of ["mobile", "settings", "dismiss", "due", "history", "chart", "core", "platform", "android"])
    expect(cached.paths.some((p) => p.startsWith(`/assets/${chunk}-`) && p.endsWith(".js")), chunk).toBe(true);
  expect(cached.paths.some((p) => p.startsWith("/assets/mobile-") && p.endsWith(".css"))).toBe(true);
  await ctx.setOffline(true);
  await page.goto(`${session.site.origin}/mobile.html?anything=1`);
  await started(page);
  expect(await text(page, "petName")).toBe("咪咪");
  const settings = await page.goto(`${session.site.origin}/settings.html?x`);
  expect(settings?.status()).toBe(200);
});

test("a passing server error does not replace the offline copy", async () => {
  const page = await open();
  await page.evaluate(async () => {
    await navigator.serviceWorker.register("/sw.js");
    await navigator.serviceWorker.ready;
  });
  await until("the offline worker to control the page", () => page.evaluate(() => navigator.serviceWorker.controller?.state ?? null), (s) => s !== null);
  routes["/settings.html"] = { status: 503, type: "text/html", body: "busy" };
  try {
    expect(await page.evaluate(() => fetch("/settings.html").then((r) => r.status))).toBe(503);
  } finally {
    delete routes["/settings.html"];
  }
  await ctx.setOffline(true);
  const kept = await page.evaluate(() => fetch("/settings.html").then(async (r) => [r.status, await r.text()] as const));
  expect(kept[0]).toBe(200);
  expect(kept[1]).toContain("<html");
});

test.each([
  {
    locale: "en-US",
    banner: "\u2068Mimi\u2069 is grabbing your screen!",
    pill: "Break time",
    title: "\u2068Mimi\u2069 is waiting for your break",
    sheet: ["Mimi is waiting for your break", "Put the phone down, stand up, have a drink, look far away.",
      "Hold the bag and drag a kibble over to me", `I'm taking a break (hold ${HOLD_SECONDS} s)`,
      "Lay the phone face down or leave it for 3 min, and I'll nap on it.", "Later (5 min)"],
    notice: "Get up, have a drink, look far away. Tap me to send me home.",
  },
  {
    locale: "zh-HK",
    banner: "\u2068Mimi\u2069在抓你的螢幕了！",
    pill: "休息時間",
    title: "\u2068Mimi\u2069在等你休息",
    sheet: ["Mimi在等你休息", "放下手機，站起來喝口水、看看遠方。", "按住飼料袋，拖一顆到牠身邊", `我去休息了（長按 ${HOLD_SECONDS} 秒）`,
      "把手機蓋上，或 3 分鐘不碰手機，牠就會睡在你的手機上。", "稍後再說（5 分鐘）"],
    notice: "起來喝口水、看看遠方吧。點我讓牠回去。",
  },
])("a reminder speaks the browser's language: $locale", async (want) => {
  const settings = { name: "Mimi", dismiss: "any" };
  const page = await open("?remind", { clock: true, locale: want.locale, settings, host: { floating: false } });
  await page.clock.runFor(1810);
  expect(await text(page, "bannerTxt")).toBe(want.banner);
  expect(await text(page, "count")).toBe(want.pill);
  expect(await page.title()).toBe(want.title);
  await page.clock.runFor(5600);
  expect(await shown(page, "card")).toBe(true);
  const sheet = await page.evaluate(() =>
    ["#card h2", "#card p", "#bag span", "#hold .label", "#awayNote", "#later"].map((s) => document.querySelector(s)!.textContent),
  );
  expect(sheet).toEqual(want.sheet);
  // The reminder left with the host when the page goes to the background.
  await page.evaluate(() => (globalThis as Win).nappity.brain.standDown());
  await page.clock.runFor(8000);
  await setVisibility(page, "hidden");
  const calls = await hostCalls(page, "scheduleReminder");
  expect(calls.map((c) => c.args.slice(1))).toEqual([[want.title, want.notice]]);
}, 60_000);

describe("inside the Android host", () => {
  test("vibrations go to the host, not to the browser", async () => {
    const page = await open("?remind", { host: { floating: false } });
    await untilMode(page, "remind");
    // The reminder's buzz first; grip buzzes may follow once the paw closes.
    expect((await hostCalls(page, "vibrate"))[0]).toEqual({ op: "vibrate", args: [40] });
    expect(await page.evaluate(() => (globalThis as Win).navVibrations)).toEqual([]);
  });

  test("going to the background hands the due time to the host; coming back withdraws it", async () => {
    const page = await open("", { host: { floating: false } });
    const rec = await due(page);
    await setVisibility(page, "hidden");
    expect(await hostCalls(page, "scheduleReminder")).toEqual([
      { op: "scheduleReminder", args: [Math.round(rec.at), "\u2068咪咪\u2069在等你休息", "起來喝口水、看看遠方吧。點我讓牠回去。"] },
    ]);
    await setVisibility(page, "visible");
    expect(await hostCalls(page, "cancelReminder")).toEqual([{ op: "cancelReminder", args: [] }]);
  });

  test.each([
    { name: "the floating pet is on", query: "", floating: true },
    { name: "the pet is reminding", query: "?remind", floating: false },
  ])("no native reminder when $name", async ({ query, floating }) => {
    const page = await open(query, { host: { floating } });
    if (query) await untilMode(page, "remind");
    await setVisibility(page, "hidden");
    expect(await hostCalls(page, "scheduleReminder")).toEqual([]);
  });
});
