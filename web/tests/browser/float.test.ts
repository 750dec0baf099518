// The floating page in Chromium's phone emulation, with a stand-in Android
// host that records what the page asks of it. The viewport is set to each
// rectangle the page sends, as the host's window would be.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { HOLD_MS } from "../../src/break/dismiss";
import { until, useSession } from "./harness";

const session = useSession();
let ctx: BrowserContext;

const T0 = new Date("2026-03-10T09:00:00Z").getTime();
const SCREEN = { w: 390, h: 844, top: 24, bottom: 48 };
const FLOOR = SCREEN.h - SCREEN.bottom - 4;

interface Pet {
  x: number;
  y: number;
  scale: number;
  state: string;
  bubble: string | null;
}
interface HostCall {
  op: string;
  args: unknown[];
}
type Win = typeof globalThis & {
  nappity: { brain: { mode: string; pet: Pet; maxY: number | null; pointer: { x: number; y: number } }; timer: { left: number } };
  hostCalls: HostCall[];
  navVibrations: number[];
  front: boolean;
};

interface OpenOptions {
  /** Install the stand-in host (default true). */
  host?: boolean;
  /** A stored due record this many ms from the page's start time. */
  dueIn?: number;
  settings?: Record<string, unknown>;
}

async function open(opts: OpenOptions = {}): Promise<Page> {
  ctx = await session.context({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  const page = await ctx.newPage();
  await page.addInitScript(
    ({ host, due, settings, screen }) => {
      const w = globalThis as unknown as Win & { NappityNative?: unknown };
      w.navVibrations = [];
      (navigator as { vibrate: (ms: number) => boolean }).vibrate = (ms) => (w.navVibrations.push(ms), true);
      if (!sessionStorage.getItem("seeded")) {
        if (settings) localStorage.setItem("nappity.settings", JSON.stringify(settings));
        if (due !== null) localStorage.setItem("nappity.mobile.due", JSON.stringify({ at: due, snoozes: 0 }));
        sessionStorage.setItem("seeded", "1");
      }
      if (!host) return;
      w.hostCalls = [];
      w.front = false;
      const note = (op: string) => (...args: unknown[]) => void w.hostCalls.push({ op, args });
      w.NappityNative = {
        screen: () => JSON.stringify(screen),
        moveWindow: note("moveWindow"),
        openApp: note("openApp"),
        vibrate: note("vibrate"),
        appInFront: () => w.front,
      };
    },
    { host: opts.host ?? true, due: opts.dueIn === undefined ? null : T0 + opts.dueIn, settings: opts.settings, screen: SCREEN },
  );
  await page.clock.install({ time: T0 });
  await page.clock.pauseAt(T0 + 500);
  await page.goto(`${session.site.origin}/float.html`);
  await until("the page's script to start", () => page.evaluate(() => "nappity" in globalThis), Boolean);
  await page.clock.runFor(100);
  return page;
}

const brain = (page: Page) =>
  page.evaluate(() => {
    const b = (globalThis as Win).nappity.brain;
    return { mode: b.mode, maxY: b.maxY, pointer: b.pointer, ...b.pet };
  });
const hostCalls = (page: Page, op: string) =>
  page.evaluate((o) => (globalThis as Win).hostCalls.filter((c) => c.op === o).map((c) => c.args), op);
const moves = (page: Page) => hostCalls(page, "moveWindow") as Promise<number[][]>;
const due = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("nappity.mobile.due") ?? "null"));
const rests = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("nappity.rests") ?? "{}").count ?? 0);
const shown = (page: Page, id: string) => page.locator(`#${id}`).isVisible();
const now = (page: Page) => page.evaluate(() => Date.now());

/** The host's window now covers the last rectangle sent: so does the viewport. */
async function follow(page: Page): Promise<number[]> {
  const r = (await moves(page)).at(-1)!;
  await page.setViewportSize({ width: r[2], height: r[3] });
  return r;
}

/** The square the window must be around the pet. */
const square = (p: Pet) => [Math.round(p.x - 90), Math.round(p.y - 180 + 30 * p.scale), 180, 180];

/** Where the middle of the pet's body is in the viewport, given the window rectangle. */
const bodyIn = (p: Pet, r: number[]) => ({ x: p.x - r[0], y: p.y - 25 * p.scale - r[1] });

/** Runs the clock until the pet holds on (the stored record is already due). */
async function untilGrab(page: Page) {
  for (let i = 0; i < 40 && (await brain(page)).state !== "grab"; i++) await page.clock.runFor(250);
  expect((await brain(page)).state).toBe("grab");
}

async function openSheet(page: Page) {
  await untilGrab(page);
  const r = await follow(page);
  const b = bodyIn(await brain(page), r);
  await page.touchscreen.tap(b.x, b.y);
  await until("the sheet to show", () => shown(page, "card"), (on) => on);
  await follow(page);
  await sheetUp(page);
}

/** The sheet is shown and has slid in (on the real clock, not the page's): its buttons are where they stay. */
const sheetUp = (page: Page) =>
  until(
    "the sheet to show and finish sliding in",
    () => page.evaluate(() => {
      const card = document.getElementById("card")!;
      return { hidden: card.hidden, animations: card.getAnimations().map((a) => `${a.playState} at ${a.currentTime}`) };
    }),
    (s) => !s.hidden && s.animations.every((a) => a.startsWith("finished")),
  );

/** Drags a kibble from the bag onto the pet, by finger or by mouse. */
async function feed(page: Page, by: "touch" | "mouse") {
  const bag = (await page.locator("#bag").boundingBox())!;
  const from = { x: bag.x + 30, y: bag.y + bag.height / 2 };
  const p = await brain(page);
  const r = (await moves(page)).at(-1)!;
  const to = { x: p.x - r[0], y: p.y - 20 * p.scale - r[1] };
  if (by === "mouse") {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 6 });
    await page.mouse.up();
    return;
  }
  const cdp = await ctx.newCDPSession(page);
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [from] });
  for (let i = 1; i <= 6; i++) {
    const pt = { x: from.x + ((to.x - from.x) * i) / 6, y: from.y + ((to.y - from.y) * i) / 6 };
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [pt] });
  }
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await cdp.detach();
}

test("the sleeping pet is drawn in a 180-px window that follows it, sent to the host only on change", async () => {
  const page = await open();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  expect(await page.title()).toBe("Nappity");
  expect(await shown(page, "card")).toBe(false);
  const pet = await brain(page);
  // At 80 % of the width on the floor, 4 px above the bottom bar, scale "m" × 1.
  expect(pet).toMatchObject({ mode: "free", state: "sleep", x: 312, y: FLOOR, scale: 1.35 });
  await page.clock.runFor(3000);
  expect(await moves(page)).toEqual([square(pet)]);
  await follow(page);

  const canvas = await page.evaluate(() => {
    const c = document.getElementById("pets") as HTMLCanvasElement;
    const g = c.getContext("2d")!;
    const alpha = (x: number, y: number, w: number, h: number) =>
      Math.max(...g.getImageData(x * 3, y * 3, w * 3, h * 3).data.filter((_, i) => i % 4 === 3));
    const box = c.getBoundingClientRect();
    // The pet lies at (90, 139.5) in the window; the window's top corners stay clear.
    return { size: [c.width, c.height, box.left, box.top, box.width, box.height], pet: alpha(60, 110, 60, 30), corner: alpha(0, 0, 40, 40) };
  });
  expect(canvas.size).toEqual([540, 540, 0, 0, 180, 180]);
  expect(canvas.pet).toBeGreaterThan(200);
  expect(canvas.corner).toBe(0);
  // Transparent around the pet: nothing of the phone page's room shows.
  expect(await page.evaluate(() => [getComputedStyle(document.body).backgroundImage, getComputedStyle(document.body).backgroundColor]))
    .toEqual(["none", "rgba(0, 0, 0, 0)"]);

  // Sent walking, the window follows: every rectangle sent differs from the one before.
  await page.evaluate(() => {
    type Brain = {
      setState(s: string, d?: number): void;
      go(x: number, plat: number, speed: number): void;
      pet: { x: number; plat: number };
    };
    const b = (globalThis as unknown as { nappity: { brain: Brain } }).nappity.brain;
    b.setState("walk", 10);
    b.go(b.pet.x - 120, b.pet.plat, 60);
  });
  await page.clock.runFor(6000);
  const sent = await moves(page);
  expect(sent.length).toBeGreaterThan(1);
  for (let i = 1; i < sent.length; i++) expect(sent[i]).not.toEqual(sent[i - 1]);
  expect(sent.at(-1)).toEqual(square(await brain(page)));
  expect(errors).toEqual([]);
});

test("a tap on the sleeping pet pats it with a 10 ms vibration", async () => {
  const page = await open();
  const r = await follow(page);
  const b = bodyIn(await brain(page), r);
  await page.touchscreen.tap(b.x, b.y);
  expect((await brain(page)).bubble).toBe("…");
  expect(await hostCalls(page, "vibrate")).toEqual([[10]]);
  // Away from the pet the tap does nothing.
  await page.touchscreen.tap(5, 5);
  expect(await hostCalls(page, "vibrate")).toEqual([[10]]);
});

describe("a reminder", () => {
  test("a due time in the past: the host vibrates, the pet runs to its spot and holds on there", async () => {
    const page = await open({ dueIn: -60_000 });
    expect((await brain(page)).mode).toBe("remind");
    expect(await hostCalls(page, "vibrate")).toEqual([[40]]);
    // The reminder is out: the record says due at the tick that reminded.
    const rec = await due(page);
    expect(rec.at).toBeGreaterThan(T0);
    expect(rec.at).toBeLessThanOrEqual(await now(page));
    await untilGrab(page);
    const pet = await brain(page);
    // The spot: 62 % of the width, 150 px above the bottom bar.
    expect(pet.pointer).toEqual({ x: 0.62 * 390, y: SCREEN.h - SCREEN.bottom - 150 });
    expect(pet.y).toBeLessThan(FLOOR - 100);
    expect((await moves(page)).at(-1)).toEqual(square(pet));
    // The grip buzz: 15 ms at once, again 2 s later.
    await page.clock.runFor(2100);
    expect(await hostCalls(page, "vibrate")).toEqual([[40], [15], [15]]);
    expect(await shown(page, "card")).toBe(false);
  });

  test.each(["touch", "mouse"] as const)("a tap opens the sheet across the bottom; a kibble dragged by %s releases the pet", async (by) => {
    const page = await open({ dueIn: -60_000 });
    await openSheet(page);
    expect((await moves(page)).at(-1)).toEqual([0, SCREEN.h - 420, 390, 420]);
    expect(await page.locator("#cardName").textContent()).toBe("咪咪");
    // Default dismiss "feed": the bag, no hold button.
    expect([await shown(page, "bag"), await shown(page, "hold"), await shown(page, "later"), await shown(page, "open")])
      .toEqual([true, false, true, true]);
    // Once it has slid up, the sheet sits 8 px from the window's sides and bottom.
    await sheetUp(page);
    const card = (await page.locator("#card").boundingBox())!;
    expect([card.x, card.width, 420 - card.y - card.height]).toEqual([8, 390 - 16, 8]);
    // The pet holds on in the middle, above the sheet.
    const ceiling = SCREEN.h - 420 + 150;
    expect((await brain(page)).maxY).toBe(ceiling);
    await page.clock.runFor(1000);
    const pet = await brain(page);
    expect(pet.y).toBeLessThanOrEqual(ceiling + 20);
    expect(pet.y - 20 * pet.scale - (SCREEN.h - 420)).toBeLessThan(card.y);
    const buzzes = (await hostCalls(page, "vibrate")).length;

    await feed(page, by);
    expect((await brain(page)).state).toBe("eat");
    expect(await rests(page)).toBe(1);
    expect(await shown(page, "card")).toBe(false);
    expect((await brain(page)).maxY).toBeNull();
    await page.clock.runFor(100);
    expect((await moves(page)).at(-1)).toEqual(square(await brain(page)));

    // Eaten, licked and home: a whole new interval is stored.
    await page.clock.runFor(8000);
    expect((await brain(page)).mode).toBe("free");
    expect((await due(page)).at).toBeGreaterThan((await now(page)) + 1_790_000);
    // No grip buzz while the sheet was open or after.
    expect((await hostCalls(page, "vibrate")).length).toBe(buzzes);
  });

  test("later snoozes the pet and moves the stored due time five minutes on", async () => {
    const page = await open({ dueIn: -60_000 });
    await openSheet(page);
    await page.locator("#later").tap();
    expect((await brain(page)).state).toBe("snooze");
    expect(await shown(page, "card")).toBe(false);
    expect(await due(page)).toEqual({ at: (await now(page)) + 300_000, snoozes: 1 });
    await page.clock.runFor(100);
    expect((await moves(page)).at(-1)).toEqual(square(await brain(page)));
  });

  test("open brings the main app forward", async () => {
    const page = await open({ dueIn: -60_000 });
    await openSheet(page);
    await page.locator("#open").tap();
    expect(await hostCalls(page, "openApp")).toEqual([[]]);
  });

  test("with the dismiss setting away the sheet offers the hold button, and a full hold releases the pet", async () => {
    const page = await open({ dueIn: -60_000, settings: { dismiss: "away" } });
    await openSheet(page);
    expect([await shown(page, "bag"), await shown(page, "hold")]).toEqual([false, true]);
    const hold = (await page.locator("#hold").boundingBox())!;
    await page.mouse.move(hold.x + 40, hold.y + hold.height / 2);
    await page.mouse.down();
    await page.clock.runFor(HOLD_MS + 100);
    expect((await brain(page)).state).toBe("pat");
    expect(await rests(page)).toBe(1);
    expect(await shown(page, "card")).toBe(false);
    await page.mouse.up();
  });

  test("the main app in front with time left on the record: the pet stands down within a second", async () => {
    const page = await open({ dueIn: -60_000 });
    await untilGrab(page);
    // The user rested in the main app: the phone page stored a new due time.
    const at = (await now(page)) + 1_500_000;
    await page.evaluate((a) => {
      localStorage.setItem("nappity.mobile.due", JSON.stringify({ at: a, snoozes: 0 }));
      (globalThis as Win).front = true;
    }, at);
    await page.clock.runFor(1000);
    expect(["leave", "tosleep", "sleep"]).toContain((await brain(page)).state);
    await page.clock.runFor(2000);
    expect((await brain(page)).mode).toBe("free");
  });

  test.each([
    { sheet: false, after: "home" },
    { sheet: true, after: "grab" },
  ])("a due time moved on elsewhere, sheet open $sheet: the pet is $after after the next tick", async ({ sheet, after }) => {
    const page = await open({ dueIn: -60_000 });
    if (sheet) await openSheet(page);
    else await untilGrab(page);
    const at = (await now(page)) + 1_500_000;
    await page.evaluate((a) => localStorage.setItem("nappity.mobile.due", JSON.stringify({ at: a, snoozes: 0 })), at);
    await page.clock.runFor(1000);
    const b = await brain(page);
    if (after === "grab") expect(b.state).toBe("grab");
    else expect(["leave", "tosleep", "sleep"]).toContain(b.state);
  });
});

test("without a host the page runs in the whole viewport", async () => {
  const page = await open({ host: false, dueIn: -60_000 });
  await untilGrab(page);
  const pet = await brain(page);
  // Fallback screen: the viewport, with a 48-px bottom bar.
  expect(pet.pointer).toEqual({ x: 0.62 * 390, y: 844 - 48 - 150 });
  await page.clock.runFor(100);
  // The canvas sits where the window would be, so the pet shows at its screen place.
  const box = await page.evaluate(() => {
    const r = document.getElementById("pets")!.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  });
  expect(box).toEqual(square(await brain(page)));
  const p = await brain(page);
  await page.touchscreen.tap(p.x, p.y - 25 * p.scale);
  await sheetUp(page);
  const card = (await page.locator("#card").boundingBox())!;
  expect(card.y + card.height).toBe(844 - 8);
  expect(await page.evaluate(() => {
    const r = document.getElementById("pets")!.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  })).toEqual([0, 844 - 420, 390, 420]);
  // Vibration falls back to the browser's.
  expect((await page.evaluate(() => (globalThis as Win).navVibrations))[0]).toBe(40);
});
