// The overlay page as built, in Chromium: as a preview outside the shell, and
// inside a stand-in shell that records every command the page sends.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { until, useSession } from "./harness";

const session = useSession();
let ctx: BrowserContext;

interface PetView {
  x: number;
  y: number;
  scale: number;
  state: string;
  mode: string;
}

const pet = (page: Page) =>
  page.evaluate(() => {
    const b = (globalThis as unknown as { nappity: { brain: { pet: PetView; mode: string } } }).nappity.brain;
    return { x: b.pet.x, y: b.pet.y, scale: b.pet.scale, state: b.pet.state, mode: b.mode };
  });

/** Opaque pixels of the drawing surface inside a page box; the surface covers only the pet's part of the page. */
const paintedPixels = (page: Page, box: { x: number; y: number; w: number; h: number }) =>
  page.evaluate((b) => {
    const c = document.getElementById("pets") as HTMLCanvasElement;
    const at = c.getBoundingClientRect();
    if (!c.width || !at.width) return 0;
    const r = c.width / at.width;
    const x0 = Math.max(0, Math.round((b.x - at.left) * r));
    const y0 = Math.max(0, Math.round((b.y - at.top) * r));
    const x1 = Math.min(c.width, Math.round((b.x + b.w - at.left) * r));
    const y1 = Math.min(c.height, Math.round((b.y + b.h - at.top) * r));
    if (x1 <= x0 || y1 <= y0) return 0;
    const data = c.getContext("2d")!.getImageData(x0, y0, x1 - x0, y1 - y0).data;
    let n = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n++;
    return n;
  }, box);

async function open(query = "", settings?: Record<string, unknown>): Promise<Page> {
  ctx = await session.context();
  const page = await ctx.newPage();
  await page.clock.install({ time: new Date("2026-03-10T09:00:00") });
  if (settings) {
    await page.addInitScript((s) => localStorage.setItem("nappity.settings", JSON.stringify(s)), settings);
  }
  await page.goto(`${session.site.origin}/index.html${query}`);
  await until("the page's script to start", () => page.evaluate(() => "nappity" in globalThis), Boolean);
  return page;
}

/** Runs page time in steps until `cond` holds in the page. */
async function runUntil(page: Page, cond: () => boolean, limitMs = 20000) {
  for (let t = 0; t < limitMs; t += 250) {
    if (await page.evaluate(cond)) return;
    await page.clock.runFor(250);
  }
  throw new Error(`not reached in ${limitMs} ms of page time: ${cond}`);
}

const cardShown = () => !(document.getElementById("card") as HTMLElement).hidden;

describe("outside the shell", () => {
  test("a preview with the sleeping pet drawn near the bottom, and the countdown in the title", async () => {
    const page = await open();
    await page.clock.runFor(1100);
    expect(await page.evaluate(() => document.body.className)).toBe("preview");
    expect(await page.title()).toBe("Nappity · 29:59");
    const p = await pet(page);
    expect(p.x).toBeCloseTo(0.78 * 1280, 0);
    expect(p.y).toBe(798);
    expect(await paintedPixels(page, { x: p.x - 60, y: p.y - 90, w: 120, h: 92 })).toBeGreaterThan(500);
    // Nothing but the pet is painted: the left half of the page is empty.
    expect(await paintedPixels(page, { x: 0, y: 0, w: 600, h: 800 })).toBe(0);
    expect(await page.locator("#card").isHidden()).toBe(true);
  });

  test("?remind: the pet runs to the pointer, the card appears, a kibble dropped on the pet counts a rest", async () => {
    const page = await open("?remind&speed=30");
    await page.mouse.move(500, 400);
    await page.clock.runFor(900);
    expect((await pet(page)).mode).toBe("remind");
    await runUntil(page, cardShown);
    expect(await page.title()).toBe("Nappity · 休息時間");
    expect(await page.locator("#cardName").textContent()).toBe("咪咪");
    expect(await page.locator("#later").isVisible()).toBe(true);
    const card = (await page.locator("#card").boundingBox())!;
    expect(card.width).toBe(288);
    // The pet came from the right, so the card stands to the cursor's left.
    expect(card.x + card.width).toBeLessThanOrEqual(500);

    const p = await pet(page);
    expect(p.state).toBe("grab");
    const bag = (await page.locator("#bag").boundingBox())!;
    await page.mouse.move(bag.x + 20, bag.y + bag.height / 2);
    await page.mouse.down();
    await page.mouse.move(p.x, p.y - 20 * p.scale, { steps: 5 });
    expect(await page.locator(".kibble").count()).toBe(1);
    await page.mouse.up();

    expect(await page.locator("#card").isHidden()).toBe(true);
    expect((await pet(page)).state).toBe("eat");
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("nappity.rests")!))).toEqual({ date: "2026-03-10", count: 1 });
  });

  test("with holding as the way to rest, Space held for 2 s sends the pet home", async () => {
    const page = await open("?remind", { dismiss: "key", name: "小黑" });
    await page.mouse.move(700, 300);
    await runUntil(page, cardShown);
    expect(await page.locator("#cardName").textContent()).toBe("小黑");
    expect(await page.locator("#bag").isHidden()).toBe(true);
    expect(await page.locator("#hold").isVisible()).toBe(true);
    await page.keyboard.down("Space");
    await page.clock.runFor(1000);
    expect(await page.locator("#card").isVisible()).toBe(true);
    await page.clock.runFor(1100);
    await page.keyboard.up("Space");
    expect((await pet(page)).state).toBe("pat");
    expect(await page.locator("#card").isHidden()).toBe(true);
  });
});

describe("in the shell", () => {
  test("fits the window to the work area under the cursor, shows it, lets clicks through, sends the tray status every second", async () => {
    ctx = await session.context();
    const page = await ctx.newPage();
    await page.clock.install({ time: new Date("2026-03-10T09:00:00") });
    await page.addInitScript(() => {
      const monitor = (x: number, width: number, scaleFactor: number) => ({
        name: `m${x}`,
        scaleFactor,
        position: { x, y: 0 },
        size: { width, height: 1080 },
        workArea: { position: { x, y: 0 }, size: { width, height: 1040 } },
      });
      const sent: [string, unknown][] = [];
      const answers: Record<string, (a: Record<string, number>) => unknown> = {
        get_settings: () => ({
          species: "dog", name: "奶茶", intervalMin: 45, breakMin: 3, timing: "active", dismiss: "feed",
          size: "l", activity: "normal", sound: "off", autoQuiet: true, strict: false,
        }),
        window_cursor_position: () => ({ x: 2500, y: 600 }),
        window_monitor_from_point: (a) => (a.x >= 1920 ? monitor(1920, 2560, 1.25) : monitor(0, 1920, 1)),
        window_primary_monitor: () => monitor(0, 1920, 1),
        system_status: () => ({ idleSecs: 0.2, fullscreen: false, inCall: false }),
      };
      (window as unknown as Record<string, unknown>).__sent = sent;
      (window as unknown as Record<string, unknown>).__NAPPITY__ = {
        invoke(command: string, args: Record<string, number>) {
          sent.push([command, args]);
          // A shell without cursor reports: the page polls.
          if (command === "cursor_watch") return Promise.reject("unknown command `cursor_watch`");
          return Promise.resolve(answers[command] ? answers[command](args) : null);
        },
        listen: () => () => {},
        emit: () => {},
      };
    });
    await page.goto(`${session.site.origin}/index.html`);
    await until("the page's script to start", () => page.evaluate(() => "nappity" in globalThis), Boolean);
    await page.clock.runFor(3050);
    const sent = await page.evaluate(() => (window as unknown as { __sent: [string, unknown][] }).__sent);

    expect(sent.slice(0, 7)).toEqual([
      ["get_settings", {}],
      ["window_cursor_position", {}],
      ["window_monitor_from_point", { x: 2500, y: 600 }],
      ["window_set_position", { x: 1920, y: 0 }],
      ["window_set_size", { width: 2560, height: 1040 }],
      ["window_show", {}],
      ["window_set_ignore_cursor_events", { ignore: true }],
    ]);
    const tray = sent.filter(([c]) => c === "set_tray_status").map(([, a]) => a);
    expect(tray).toEqual([
      { text: "30:00", paused: false },
      { text: "29:59", paused: false },
      { text: "29:58", paused: false },
      { text: "29:57", paused: false },
    ]);
    // The cursor is polled and the click-through value is not sent again while it stays the same.
    expect(sent.filter(([c]) => c === "window_cursor_position").length).toBeGreaterThan(10);
    expect(sent.filter(([c]) => c === "window_set_ignore_cursor_events")).toHaveLength(1);
    expect(await page.evaluate(() => document.body.classList.contains("preview"))).toBe(false);
    expect(await page.title()).toBe("Nappity · 29:57");
    expect((await pet(page)).scale).toBe(1.75);
  });
});
