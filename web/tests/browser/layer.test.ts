// The overlay page as built, in a stand-in shell that has the native pet
// layer and cursor reports: what the page sends, what it leaves unpainted,
// and how it goes back to its own canvas.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { until, useSession } from "./harness";

const session = useSession();

type Sent = [string, Record<string, unknown>][];

/** Opens the overlay in a stand-in shell; `petFrame` is the answer to every pet_frame ("ok" or an error text). */
async function open(petFrame: string): Promise<Page> {
  const ctx = await session.context();
  const page = await ctx.newPage();
  await page.addInitScript((answer) => {
    const monitor = { name: "m", scaleFactor: 1, position: { x: 0, y: 0 }, size: { width: 1280, height: 800 }, workArea: { position: { x: 0, y: 0 }, size: { width: 1280, height: 800 } } };
    const sent: Sent = [];
    const listeners: Record<string, ((p: unknown) => void)[]> = {};
    const answers: Record<string, () => unknown> = {
      get_settings: () => ({
        species: "cat", name: "咪咪", intervalMin: 30, breakMin: 3, timing: "active", dismiss: "feed",
        size: "m", activity: "calm", sound: "off", autoQuiet: true, strict: false,
      }),
      window_cursor_position: () => ({ x: 100, y: 100 }),
      window_monitor_from_point: () => monitor,
      window_primary_monitor: () => monitor,
      system_status: () => ({ idleSecs: 0.2, fullscreen: false, inCall: false }),
    };
    Object.assign(window, {
      __sent: sent,
      __emit: (event: string, payload: unknown) => listeners[event]?.forEach((cb) => cb(payload)),
      __NAPPITY__: {
        invoke(command: string, args: Record<string, unknown>) {
          // A deep copy: the page may reuse what it sent.
          sent.push([command, JSON.parse(JSON.stringify(args))]);
          if (command === "pet_frame" && answer !== "ok") return Promise.reject(answer);
          return Promise.resolve(answers[command] ? answers[command]() : null);
        },
        listen(event: string, cb: (p: unknown) => void) {
          (listeners[event] ??= []).push(cb);
          return () => {};
        },
        emit: () => {},
      },
    });
  }, petFrame);
  await page.goto(`${session.site.origin}/index.html`);
  await until("the page's script to start", () => page.evaluate(() => "nappity" in globalThis), Boolean);
  return page;
}

const sent = (page: Page, command: string) =>
  page.evaluate((c) => (window as unknown as { __sent: Sent }).__sent.filter(([name]) => name === c).map(([, a]) => a), command);

/** Opaque pixels on the page's own canvas. */
const painted = (page: Page) =>
  page.evaluate(() => {
    const c = document.getElementById("pets") as HTMLCanvasElement;
    if (!c.width || !c.height) return 0;
    const d = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
    return n;
  });

const countOf = (page: Page, command: string) =>
  page.evaluate((c) => (window as unknown as { __sent: Sent }).__sent.filter(([name]) => name === c).length, command);

describe("with the shell's pet layer", () => {
  test("the sleeping pet goes to the layer as a display list from its sheet, the page's canvas stays empty", async () => {
    const page = await open("ok");
    // Once the sheet has loaded, frames draw from it.
    await until("a pet frame drawn from the sheet", () => sent(page, "pet_frame"), (f) => f.some((a) => (a.ops as unknown[][]).some((op) => op[0] === "image")));
    const frames = await sent(page, "pet_frame");
    const last = frames.at(-1) as { box: number[]; card: null; ops: unknown[][] };
    const pet = await page.evaluate(() => (globalThis as unknown as { nappity: { brain: { pet: { x: number; y: number } } } }).nappity.brain.pet);
    const [x, y, w, h] = last.box;
    expect(x < pet.x && pet.x < x + w && y < pet.y && pet.y <= y + h).toBe(true);
    expect(last.card).toBeNull();
    expect(last.ops.find((op) => op[0] === "image")?.[1]).toBe("/pets/cat.webp");
    // Sleeping: "z" marks in the page's font, parsed for the shell.
    expect(last.ops).toContainEqual(["font", 600, 12 * 1.35, "system-ui"]);
    expect(await painted(page)).toBe(0);
    // One breath goes to the shell as a loop with the frame, so the page need not wake for the breathing.
    const loops = await until("a frame that loops", () => sent(page, "pet_frame"), (f) => f.some((a) => typeof a.loop === "number"));
    const clip = loops.filter((a) => typeof a.loop === "number").at(-1)!;
    const times = (clip.then as { in: number }[]).map((p) => p.in);
    expect(times.length).toBeGreaterThan(5);
    expect(times).toEqual([...times].sort((a, b) => a - b));
    expect(times.at(-1)).toBeLessThan(clip.loop as number);
    // While it plays the page sends no frame, only its status steps.
    const before = await countOf(page, "pet_frame");
    const statuses = await countOf(page, "system_status");
    await until("three more status steps", () => countOf(page, "system_status"), (n) => n >= statuses + 3);
    expect(await countOf(page, "pet_frame")).toBe(before);
  });

  test("a cursor watch the shell takes replaces polling, and the watch period is set", async () => {
    const page = await open("ok");
    await until("the page to ask for cursor reports", () => countOf(page, "cursor_watch"), (n) => n > 0);
    expect(await sent(page, "cursor_watch")).toEqual([{ ms: 120 }]);
    const polls = await countOf(page, "window_cursor_position");
    // Long enough for many polls at 120 ms had polling gone on, though no report has come.
    const statuses = await countOf(page, "system_status");
    await until("three more status steps", () => countOf(page, "system_status"), (n) => n >= statuses + 3);
    expect(await countOf(page, "window_cursor_position")).toBeLessThanOrEqual(polls + 1);
    await page.evaluate(() => (window as unknown as { __emit: (e: string, p: unknown) => void }).__emit("cursor-moved", { x: 300, y: 200 }));
    await until("the reported cursor to reach the brain", () => page.evaluate(() => (globalThis as unknown as { nappity: { brain: { pointer: { x: number | null } } } }).nappity.brain.pointer), (p) => p.x === 300);
  });

  test("with nothing painted on the page, the pet is still picked up, carried and dropped", async () => {
    const page = await open("ok");
    await until("a first pet frame", () => countOf(page, "pet_frame"), (n) => n > 0);
    const p = await page.evaluate(() => {
      const b = (globalThis as unknown as { nappity: { brain: { pet: { x: number; y: number; scale: number } } } }).nappity.brain;
      return { x: b.pet.x, y: b.pet.y, scale: b.pet.scale };
    });
    const state = () => page.evaluate(() => (globalThis as unknown as { nappity: { brain: { pet: { state: string } } } }).nappity.brain.pet.state);
    await page.mouse.move(p.x, p.y - 12 * p.scale);
    await page.mouse.down();
    await page.mouse.move(p.x - 60, p.y - 200, { steps: 6 });
    expect(await state()).toBe("held");
    await page.mouse.up();
    expect(await state()).not.toBe("held");
    expect(await painted(page)).toBe(0);
  });
});

describe("without a working layer", () => {
  test.each([
    ["an older shell", "unknown command `pet_frame`", false],
    ["a layer that is lost", "ok", true],
  ])("%s: the page paints the pet on its own canvas", async (_name, answer, lose) => {
    const page = await open(answer);
    await until("a first pet frame", () => countOf(page, "pet_frame"), (n) => n > 0);
    if (lose) await page.evaluate(() => (window as unknown as { __emit: (e: string) => void }).__emit("pet-layer-lost"));
    await until("the pet painted on the page's canvas", () => painted(page), (n) => n > 0);
    const frames = await countOf(page, "pet_frame");
    expect(await painted(page)).toBeGreaterThan(300);
    // Nothing more goes to the layer.
    const status = await countOf(page, "set_tray_status");
    await until("two more tray statuses", () => countOf(page, "set_tray_status"), (n) => n > status + 1);
    expect(await countOf(page, "pet_frame")).toBe(frames);
  });
});
