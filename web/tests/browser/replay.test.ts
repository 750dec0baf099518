// The two back ends of the pet renderer draw the same pictures: each frame is
// painted on a canvas in Chromium and recorded as a display list in the same
// page, the list is replayed by the shell's own replay (the pet-replay tool),
// and the two images are compared pixel by pixel.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { promisify } from "node:util";
import { PNG } from "pngjs";
import type { Browser, Page } from "playwright-core";
import { launch, type Served } from "./harness";
import { openPetPage, servePetPage } from "./renderer-bundle";

const ARTIFACTS = join(import.meta.dirname, "../../../artifacts/replay");

/**
 * The tool sits at the top of a build folder: NAPPITY_BUILD names it, or the
 * page set test.sh passes lies inside it. Either way a missing tool is a
 * failure; only a plain run without a native build skips the comparison.
 */
function findTool(): { path: string; required: boolean } {
  const build = process.env.NAPPITY_BUILD ?? (process.env.NAPPITY_WEB_DIST ? dirname(resolve(process.env.NAPPITY_WEB_DIST)) : undefined);
  if (build) return { path: join(build, "pet-replay"), required: true };
  return { path: resolve(import.meta.dirname, "../../../build/release/pet-replay"), required: false };
}
const tool = findTool();
const haveTool = existsSync(tool.path);

// Tolerances. Edges are antialiased by different rasterisers and the sheets
// are filtered differently when scaled down, so a pixel may differ by up to
// TOLERANCE in a premultiplied channel; beyond that only a small share of the
// pet's pixels may differ (edge pixels, and the glyphs of text, which the two
// sides shape with their own font engines).
const TOLERANCE = 40;
const MAX_SHARE = 0.015;
const MAX_SHARE_TEXT = 0.05;

const POSES = ["sleep", "sit", "loaf", "groom", "walk", "run", "stand", "jump", "held", "paw", "belly", "eat"];
const PAGE = { width: 260, height: 250, x: 130, y: 190 };

interface Case {
  name: string;
  species: "cat" | "dog";
  sheet: boolean;
  pose: string;
  dir: 1 | -1;
  scale: number;
  device: number;
  now: number;
  bubble: string | null;
  bowl: boolean;
  kibble: number;
}

function cases(): Case[] {
  const out: Case[] = [];
  for (const species of ["cat", "dog"] as const)
    for (const sheet of [true, false])
      for (const pose of POSES)
        for (const dir of [1, -1] as const) {
          // A few scales, bowls, bubbles and a scaled monitor spread over the poses.
          const i = out.length;
          const scale = [1, 1.35, 1.75][i % 3];
          const bubble = i % 4 === 0 ? "喵～呼嚕" : i % 4 === 2 ? "♥" : null;
          const bowl = pose === "eat" || i % 5 === 1;
          const c: Case = { name: "", species, sheet, pose, dir, scale, device: i % 7 === 3 ? 2 : 1, now: 900 + 37 * i, bubble, bowl, kibble: bowl ? 1 + (i % 8) : 0 };
          c.name = `${species} ${sheet ? "sheet" : "figure"} ${pose} dir ${dir} scale ${scale}${c.device > 1 ? " on a 2x monitor" : ""}${bubble ? " bubble" : ""}${bowl ? ` bowl ${c.kibble}` : ""}`;
          out.push(c);
        }
  return out;
}

interface Drawn {
  png: string;
  ops: unknown[];
  box: { x: number; y: number; w: number; h: number };
}

let browser: Browser;
let served: Served;
let page: Page;
let work: string;

beforeAll(async () => {
  if (!haveTool) return;
  work = await mkdtemp(join(tmpdir(), "nappity-replay-"));
  served = await servePetPage();
  browser = await launch();
  page = await openPetPage(browser, served);
});

afterAll(async () => {
  await browser?.close();
  await served?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

/** Draws every case on a canvas and records it, in the page. */
function drawBoth(all: Case[]): Promise<Drawn[]> {
  return page.evaluate(
    async ({ all, PAGE }) => {
      const { PetBrain, drawPet, DisplayListRecorder, SPECIES, sheetsReady } = (window as any).pet;
      const measuring = document.createElement("canvas").getContext("2d")!;
      const measure = (font: string, text: string) => {
        measuring.font = font;
        return measuring.measureText(text);
      };
      const profile = (c: Case) =>
        c.sheet ? SPECIES[c.species] : { ...SPECIES[c.species], sprites: { ...SPECIES[c.species].sprites, src: "/missing.webp" } };
      // Ask for every sheet once (and the missing one), then wait for the real ones:
      // the missing one draws the figure whether its load has failed yet or not.
      const brain = new PetBrain();
      const scratch = document.createElement("canvas").getContext("2d")!;
      for (const c of all) drawPet(scratch, brain.pet, profile(c), 0);
      await sheetsReady();
      const out: Drawn[] = [];
      for (const c of all) {
        const pet = { ...brain.pet, x: PAGE.x, y: PAGE.y, dir: c.dir, scale: c.scale, pose: c.pose, phase: c.now / 97, vyHint: 0.35 * c.dir,
          level: 2, talk: 0.5, seed: 0, bubble: c.bubble, bowl: c.bowl, kibble: c.kibble };
        const canvas = document.createElement("canvas");
        canvas.width = Math.round(PAGE.width * c.device);
        canvas.height = Math.round(PAGE.height * c.device);
        const ctx = canvas.getContext("2d")!;
        ctx.setTransform(c.device, 0, 0, c.device, 0, 0);
        const box = drawPet(ctx, pet, profile(c), c.now);
        const rec = new DisplayListRecorder(measure);
        drawPet(rec, pet, profile(c), c.now);
        out.push({ png: canvas.toDataURL("image/png"), ops: rec.ops, box });
      }
      return out;
    },
    { all, PAGE },
  );
}

interface Difference {
  /** Pixels drawn by either side. */
  drawn: number;
  /** Of those, pixels whose premultiplied channels differ by more than the tolerance. */
  off: number;
  worst: number;
}

const premultiplied = (p: PNG, i: number, k: number) => (k === 3 ? p.data[i + 3] : (p.data[i + k] * p.data[i + 3]) / 255);

/** How far the pixel at (x, y) of `a` is from the closest match within one pixel of (x, y) in `b`. */
function nearest(a: PNG, b: PNG, x: number, y: number): number {
  const i = (y * a.width + x) * 4;
  let best = Infinity;
  for (let dy = -1; dy <= 1; dy++)
    for (let dx = -1; dx <= 1; dx++) {
      const u = x + dx, v = y + dy;
      if (u < 0 || v < 0 || u >= b.width || v >= b.height) continue;
      const j = (v * b.width + u) * 4;
      let d = 0;
      for (let k = 0; k < 4; k++) d = Math.max(d, Math.abs(premultiplied(a, i, k) - premultiplied(b, j, k)));
      best = Math.min(best, d);
    }
  return best;
}

/**
 * Compares premultiplied colours, so pixels nearly transparent on both sides
 * count for little. A pixel differs when nothing within one pixel of it on
 * the other side is close: edges a rasteriser puts half a pixel further off
 * do not count, a missing or misplaced part does.
 */
function compare(a: PNG, b: PNG, diff: PNG): Difference {
  let drawn = 0, off = 0, worst = 0;
  for (let y = 0; y < a.height; y++)
    for (let x = 0; x < a.width; x++) {
      const i = (y * a.width + x) * 4;
      const aa = a.data[i + 3], ba = b.data[i + 3];
      if (aa === 0 && ba === 0) continue;
      drawn++;
      const d = Math.max(nearest(a, b, x, y), nearest(b, a, x, y));
      worst = Math.max(worst, d);
      const bad = d > TOLERANCE;
      if (bad) off++;
      diff.data.set(bad ? [255, 0, 0, 255] : [0, 0, 0, Math.max(aa, ba) / 4], i);
    }
  return { drawn, off, worst: Math.round(worst) };
}

const run = promisify(execFile);

describe.skipIf(!haveTool && !tool.required)("canvas and native replay", () => {
  test("the tool is there", () => {
    expect(existsSync(tool.path), `${tool.path} is missing; build the target pet-replay`).toBe(true);
  });

  test("every pose, facing, scale, bowl, marks and bubble of both species, sheet and figure, match within tolerance", async () => {
    const all = cases();
    const drawn = await drawBoth(all);
    const input = join(work, "frames.json");
    const outDir = join(work, "out");
    await writeFile(
      input,
      JSON.stringify({ frames: all.map((c, i) => ({ width: PAGE.width, height: PAGE.height, scale: c.device, ops: drawn[i].ops })) }),
    );
    await run(tool.path, [input, outDir]);
    const failures: string[] = [];
    for (const [i, c] of all.entries()) {
      const { box, png } = drawn[i];
      // The frame must fit the page, or the comparison would miss part of it.
      expect(box.x >= 0 && box.y >= 0 && box.x + box.w <= PAGE.width && box.y + box.h <= PAGE.height, `${c.name}: ${JSON.stringify(box)}`).toBe(true);
      const canvas = PNG.sync.read(Buffer.from(png.split(",")[1], "base64"));
      const native = PNG.sync.read(await readFile(join(outDir, `frame-${i}.png`)));
      expect([native.width, native.height]).toEqual([canvas.width, canvas.height]);
      const diff = new PNG({ width: canvas.width, height: canvas.height });
      const d = compare(canvas, native, diff);
      const allowed = c.bubble ? MAX_SHARE_TEXT : MAX_SHARE;
      if (d.drawn < 200 || d.off > allowed * d.drawn) {
        failures.push(`${c.name}: ${d.off} of ${d.drawn} pixels differ by more than ${TOLERANCE} (worst ${d.worst})`);
        await mkdir(ARTIFACTS, { recursive: true });
        const base = join(ARTIFACTS, `frame-${i}`);
        await writeFile(`${base}-canvas.png`, PNG.sync.write(canvas));
        await writeFile(`${base}-native.png`, PNG.sync.write(native));
        await writeFile(`${base}-diff.png`, PNG.sync.write(diff));
      }
    }
    expect(failures).toEqual([]);
  }, 120_000);

  test("a bad display list is refused with a message and no image", async () => {
    const input = join(work, "bad.json");
    await writeFile(input, JSON.stringify({ frames: [{ width: 10, height: 10, scale: 1, ops: [["image", "/etc/passwd.webp", 0, 0, 1, 1, 0, 0, 1, 1]] }] }));
    const outDir = join(work, "bad");
    const failed = await run(tool.path, [input, outDir]).then(() => null, (e: { code: number; stderr: string }) => e);
    expect(failed?.code).not.toBe(0);
    expect(failed?.stderr).toMatch(/\/pets\//);
    expect(existsSync(join(outDir, "frame-0.png"))).toBe(false);
  });
});
