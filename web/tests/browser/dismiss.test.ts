// The kibble drag and the hold button with real pointer input in Chromium.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { HOLD_MS } from "../../src/break/dismiss";
import { until, useSession } from "./harness";
import { serveFixtures } from "../fixtures/devserver";

const session = useSession(() => serveFixtures());
let ctx: BrowserContext;

interface Fixture {
  brain: { pet: { x: number; y: number; scale: number; state: string } };
  released: string[];
  ticks: number;
  stopOnTick: boolean;
  controls: { feeding: boolean; holding: boolean; startHold(): void; stopHold(completed?: boolean): void };
}
const fx = <T>(page: Page, fn: (f: Fixture) => T) =>
  page.evaluate(`(${fn.toString()})(globalThis.fixture)`) as Promise<T>;

async function open(query = "", clock = false, touch = false): Promise<Page> {
  ctx = await session.context({ hasTouch: touch });
  const page = await ctx.newPage();
  if (clock) await page.clock.install({ time: new Date("2026-03-10T09:00:00Z") });
  await page.goto(`${session.site.origin}/tests/fixtures/dismiss.html${query}`);
  await until("the fixture page to start", () => page.evaluate(() => "fixture" in globalThis), Boolean);
  // From here on, time moves only when the test moves it.
  if (clock) await page.clock.pauseAt(new Date("2026-03-10T10:00:00Z"));
  return page;
}

async function centre(page: Page, sel: string) {
  const box = (await page.locator(sel).boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Presses on the bag, drags to (x, y) and reports the kibble's place just before the release. */
async function dragKibble(page: Page, x: number, y: number) {
  const bag = await centre(page, "#bag");
  await page.mouse.move(bag.x, bag.y);
  await page.mouse.down();
  const atPress = await page.evaluate(() => document.querySelectorAll(".kibble").length);
  await page.mouse.move(x, y, { steps: 4 });
  const during = await page.evaluate(() => {
    const k = document.querySelector<HTMLElement>(".kibble")!;
    const f = (globalThis as unknown as { fixture: Fixture }).fixture;
    return { left: k.style.left, top: k.style.top, feeding: f.controls.feeding };
  });
  await page.mouse.up();
  return { atPress, ...during };
}

const kibbles = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll(".kibble")].map((k) => k.className));

describe("kibble drag", () => {
  // Pet at (400, 500) with scale 1.35: the hit point is (400, 473), radius 81.
  test.each([
    { name: "inside the radius while grabbing feeds", state: "grab", at: [400, 473 + 80], fed: true },
    { name: "inside the radius while jumping after the cursor feeds", state: "regrab", at: [400 - 80, 473], fed: true },
    { name: "exactly at the radius misses", state: "grab", at: [400, 473 + 81], fed: false },
    { name: "while the pet still runs to the cursor misses", state: "approach", at: [400, 473], fed: false },
  ])("$name", async ({ state, at, fed }) => {
    const page = await open("", true);
    await page.evaluate((s) => ((globalThis as unknown as { fixture: Fixture }).fixture.brain.pet.state = s), state);
    const drag = await dragKibble(page, at[0], at[1]);
    expect(drag).toEqual({ atPress: 1, left: `${at[0]}px`, top: `${at[1]}px`, feeding: true });
    expect(await fx(page, (f) => f.controls.feeding)).toBe(false);

    if (fed) {
      expect(await fx(page, (f) => f.released)).toEqual(["feed"]);
      expect(await kibbles(page)).toEqual([]);
      return;
    }
    expect(await fx(page, (f) => f.released)).toEqual([]);
    expect(await kibbles(page)).toEqual(["kibble miss"]);
    await page.clock.runFor(419);
    expect(await kibbles(page)).toHaveLength(1);
    await page.clock.runFor(1);
    expect(await kibbles(page)).toEqual([]);
  });

  test("the origin moves the test point, not the drawn kibble", async () => {
    // Pet's hit point at (110, 220): a drop at (10, 20) hits only with origin (100, 200).
    for (const [query, fed] of [["?origin=100,200", ["feed"]], ["", []]] as const) {
      const page = await open(query);
      await fx(page, (f) => Object.assign(f.brain.pet, { x: 110, y: 247 }));
      const drag = await dragKibble(page, 10, 20);
      expect([drag.left, drag.top]).toEqual(["10px", "20px"]);
      expect(await fx(page, (f) => f.released)).toEqual(fed);
      await ctx.close();
    }
  });

  test("a cancelled drag misses even over the pet", async () => {
    const page = await open("", true);
    const bag = await centre(page, "#bag");
    await page.mouse.move(bag.x, bag.y);
    await page.mouse.down();
    await page.mouse.move(400, 473, { steps: 4 });
    await page.evaluate(() => dispatchEvent(new PointerEvent("pointercancel", { clientX: 400, clientY: 473 })));
    expect(await fx(page, (f) => [f.released, f.controls.feeding])).toEqual([[], false]);
    expect(await kibbles(page)).toEqual(["kibble miss"]);
    await page.mouse.up();
    expect(await fx(page, (f) => f.released)).toEqual([]);
  });

  test("the drag's page-wide handlers end with it", async () => {
    const page = await open("", true);
    await dragKibble(page, 50, 50);
    // a later press and release elsewhere neither feeds nor moves the old kibble
    await page.mouse.move(400, 473);
    await page.mouse.down();
    await page.mouse.up();
    expect(await fx(page, (f) => f.released)).toEqual([]);
    expect(await page.evaluate(() => document.querySelector<HTMLElement>(".kibble")!.style.left)).toBe("50px");
  });
});

describe("hold button", () => {
  const fill = (page: Page) => page.evaluate(() => document.getElementById("holdFill")!.style.width);

  async function pressHold(page: Page) {
    const hold = await centre(page, "#hold");
    await page.mouse.move(hold.x, hold.y);
    await page.mouse.down();
  }

  test("a full hold releases with key; a millisecond short releases nothing", async () => {
    const page = await open("", true);
    await pressHold(page);
    expect(await fx(page, (f) => f.controls.holding)).toBe(true);
    await page.clock.runFor(HOLD_MS / 2);
    expect(parseFloat(await fill(page))).toBeCloseTo(50, 0);
    await page.clock.runFor(HOLD_MS / 2 - 1);
    await page.mouse.up();
    expect(await fx(page, (f) => [f.released, f.controls.holding])).toEqual([[], false]);
    expect(await fill(page)).toBe("0%");

    await pressHold(page);
    await page.clock.runFor(HOLD_MS + 100);
    expect(await fx(page, (f) => [f.released, f.controls.holding])).toEqual([["key"], false]);
    expect(await fill(page)).toBe("0%");
    // the released button's own pointer release changes nothing more
    await page.mouse.up();
    expect(await fx(page, (f) => f.released)).toEqual(["key"]);
  });

  test("leaving the button stops the hold", async () => {
    const page = await open("", true);
    await pressHold(page);
    await page.clock.runFor(800);
    await page.mouse.move(100, 100, { steps: 3 });
    expect(await fx(page, (f) => f.controls.holding)).toBe(false);
    expect(await fill(page)).toBe("0%");
    await page.clock.runFor(3000);
    await page.mouse.up();
    expect(await fx(page, (f) => f.released)).toEqual([]);
  });

  test("a finger slid off the button ends the hold like a mouse", async () => {
    const page = await open("", true, true);
    const hold = await centre(page, "#hold");
    const cdp = await ctx.newCDPSession(page);
    const touch = (type: "touchStart" | "touchMove" | "touchEnd", y?: number) =>
      cdp.send("Input.dispatchTouchEvent", { type, touchPoints: y === undefined ? [] : [{ x: hold.x, y }] });
    await touch("touchStart", hold.y);
    await page.clock.runFor(500);
    expect(await fx(page, (f) => f.controls.holding)).toBe(true);
    for (let i = 1; i <= 4; i++) await touch("touchMove", hold.y + 40 * i);
    expect(await fx(page, (f) => f.controls.holding)).toBe(false);
    expect(await fill(page)).toBe("0%");
    await page.clock.runFor(3000);
    await touch("touchEnd");
    expect(await fx(page, (f) => f.released)).toEqual([]);
  });

  test("startHold does nothing while the card is hidden or a hold runs", async () => {
    const page = await open("", true);
    await page.evaluate(() => (document.getElementById("card")!.hidden = true));
    await fx(page, (f) => f.controls.startHold());
    expect(await fx(page, (f) => f.controls.holding)).toBe(false);

    await page.evaluate(() => (document.getElementById("card")!.hidden = false));
    await fx(page, (f) => f.controls.startHold());
    await page.clock.runFor(1500);
    await fx(page, (f) => f.controls.startHold());
    await page.clock.runFor(600);
    expect(await fx(page, (f) => f.released)).toEqual(["key"]);
  });

  test("a hold ended from its own tick stays ended", async () => {
    const page = await open("", true);
    await fx(page, (f) => f.controls.startHold());
    await page.clock.runFor(500);
    await fx(page, (f) => (f.stopOnTick = true));
    await page.clock.runFor(100);
    const ticks = await fx(page, (f) => f.ticks);
    await page.clock.runFor(3000);
    expect(await fx(page, (f) => [f.released, f.ticks, f.controls.holding])).toEqual([[], ticks, false]);
  });

  test("a long press opens no context menu", async () => {
    const page = await open();
    await page.evaluate(() => {
      (globalThis as Record<string, unknown>).menus = [] as boolean[];
      addEventListener("contextmenu", (e) => ((globalThis as unknown as { menus: boolean[] }).menus.push(e.defaultPrevented)));
    });
    const hold = await centre(page, "#hold");
    await page.mouse.click(hold.x, hold.y, { button: "right" });
    await page.mouse.click(100, 100, { button: "right" });
    expect(await page.evaluate(() => (globalThis as unknown as { menus: boolean[] }).menus)).toEqual([true, false]);
  });
});

describe("with the real pet brain", () => {
  type Real = { pet: { x: number; y: number; scale: number; state: string }; mode: string; resize(w: number, h: number): void; pointer: { x: number | null; y: number | null }; remind(): void; update(dt: number): void };
  const brainOf = (page: Page) => page.evaluateHandle(() => (globalThis as unknown as { fixture: { brain: Real } }).fixture.brain);

  /** Starts a reminder toward (300, 300) and steps the brain until the pet reaches `state`. */
  async function runUntil(page: Page, state: string) {
    const brain = await brainOf(page);
    return brain.evaluate((b, want) => {
      if (b.mode !== "remind") {
        b.resize(1280, 800);
        b.pointer = { x: 300, y: 300 };
        b.remind();
      }
      for (let i = 0; i < 4000 && b.pet.state !== want; i++) b.update(0.02);
      return { ...b.pet };
    }, state);
  }

  test("a kibble misses while the pet runs to the cursor and feeds it once it holds on", async () => {
    const page = await open("?brain=real", true);
    let pet = await runUntil(page, "approach");
    await dragKibble(page, pet.x, pet.y - 20 * pet.scale);
    expect((await runUntil(page, "approach")).state).toBe("approach");

    pet = await runUntil(page, "grab");
    expect(pet.state).toBe("grab");
    await dragKibble(page, pet.x, pet.y - 20 * pet.scale);
    expect(await fx(page, (f) => f.brain.pet.state)).toBe("eat");
  });

  test("a completed hold pats the pet", async () => {
    const page = await open("?brain=real", true);
    await runUntil(page, "grab");
    const hold = await centre(page, "#hold");
    await page.mouse.move(hold.x, hold.y);
    await page.mouse.down();
    await page.clock.runFor(2050);
    expect(await fx(page, (f) => f.brain.pet.state)).toBe("pat");
  });
});
