// The renderer against a real canvas in Chromium: the box it yields holds
// every pixel it drew, changed-region drawing matches a full clear, and the
// committed sprite sheets keep their frames inside their rectangles.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launch } from "./harness";
import { openPetPage, servePetPage } from "./renderer-bundle";
import type { Served } from "./harness";

const ARTIFACTS = join(import.meta.dirname, "../../../artifacts");
const POSES = ["sleep", "sit", "loaf", "groom", "walk", "run", "stand", "jump", "held", "paw", "belly", "eat"];

let browser: Browser;
let served: Served;
let page: Page;

beforeAll(async () => {
  served = await servePetPage();
  browser = await launch();
  page = await openPetPage(browser, served, { width: 1200, height: 900 });
});

afterAll(async () => {
  await browser?.close();
  await served?.close();
});

describe("the yielded box", () => {
  it("holds every pixel drawn, for every pose, facing, scale, sheet or vector, with bowl, marks and bubble", async () => {
    const failures = await page.evaluate(async (poses) => {
      const { PetBrain, drawPet, SPECIES, sheetsReady } = (window as any).pet;
      const c = document.createElement("canvas");
      c.width = 420;
      c.height = 420;
      const ctx = c.getContext("2d", { willReadFrequently: true })!;
      const bad: string[] = [];
      const brain = new PetBrain();
      // Warm the cache, then wait for both sheets to be ready for drawPet.
      for (const sp of ["cat", "dog"]) drawPet(ctx, brain.pet, SPECIES[sp], 0);
      await sheetsReady();
      for (const sp of ["cat", "dog"] as const) {
        for (const source of ["sheet", "vector"]) {
          const prof = source === "sheet" ? SPECIES[sp] : { ...SPECIES[sp], sprites: { ...SPECIES[sp].sprites, src: "/missing.webp" } };
          for (const pose of poses) {
            for (const dir of [1, -1]) {
              for (const scale of [1, 1.35, 1.75]) {
                for (const [now, vy] of [[0, 0.35], [262, -0.35], [900, 0.35], [1234, -0.35], [2100, 0]]) {
                  const pet = { ...brain.pet, x: 210, y: 300, dir, scale, pose, phase: now / 97, vyHint: vy, level: 2, talk: 0.3,
                    bubble: "喵～呼嚕呼嚕", bowl: true, kibble: 8 };
                  ctx.setTransform(1, 0, 0, 1, 0, 0);
                  ctx.clearRect(0, 0, 420, 420);
                  const box = drawPet(ctx, pet, prof, now);
                  const d = ctx.getImageData(0, 0, 420, 420).data;
                  let out = 0, edge = false;
                  for (let y = 0; y < 420; y++)
                    for (let x = 0; x < 420; x++) {
                      if (d[(y * 420 + x) * 4 + 3] === 0) continue;
                      if (x === 0 || y === 0 || x === 419 || y === 419) edge = true;
                      if (x < box.x || y < box.y || x >= box.x + box.w || y >= box.y + box.h) out++;
                    }
                  if (out || edge) bad.push(`${sp} ${source} ${pose} dir ${dir} scale ${scale} now ${now}: ${out} px outside${edge ? ", touches the canvas edge" : ""}`);
                }
              }
            }
          }
        }
      }
      return bad;
    }, POSES);
    expect(failures).toEqual([]);
  });

  it("clearing only last box ∪ this box gives the same picture as a full clear", async () => {
    const diff = await page.evaluate(() => {
      const { PetBrain, drawPet, SPECIES } = (window as any).pet;
      const W = 900, H = 360;
      const mk = () => {
        const c = document.createElement("canvas");
        c.width = W;
        c.height = H;
        return c.getContext("2d", { willReadFrequently: true })!;
      };
      const full = mk(), part = mk();
      // A seeded pet life: wander, get picked up and dropped, remind, eat.
      let seed = 7;
      const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
      const brain = new PetBrain({}, { random, hour: () => 12 });
      brain.resize(W, H);
      brain.pet.x = 300;
      brain.pet.y = brain.floorY;
      brain.pointer = { x: 600, y: 120 };
      let last: { x: number; y: number; w: number; h: number } | null = null;
      let worst = 0;
      let t = 0;
      for (let frame = 0; frame < 900; frame++) {
        t += 1000 / 60;
        if (frame === 60) brain.remind();
        if (frame === 400) brain.release("feed");
        if (frame === 700 && brain.pickUp()) brain.dragTo(500, 150);
        if (frame === 760) brain.drop();
        if (frame % 90 === 0) brain.say("喵～");
        brain.update(1 / 60);
        const sp = frame < 450 ? "cat" : "dog";
        full.clearRect(0, 0, W, H);
        drawPet(full, brain.pet, SPECIES[sp], t);
        const box = drawPet(mk(), brain.pet, SPECIES[sp], t); // box of this frame
        const u = last
          ? { x0: Math.min(last.x, box.x), y0: Math.min(last.y, box.y), x1: Math.max(last.x + last.w, box.x + box.w), y1: Math.max(last.y + last.h, box.y + box.h) }
          : { x0: 0, y0: 0, x1: W, y1: H };
        part.clearRect(u.x0, u.y0, u.x1 - u.x0, u.y1 - u.y0);
        drawPet(part, brain.pet, SPECIES[sp], t);
        last = box;
        if (frame % 15 === 0) {
          const a = full.getImageData(0, 0, W, H).data, b = part.getImageData(0, 0, W, H).data;
          let n = 0;
          for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
          worst = Math.max(worst, n);
        }
      }
      return worst;
    });
    expect(diff).toBe(0);
  });
});

describe("the committed sprite sheets", () => {
  it.each(["cat", "dog"])("%s: every frame inside its rectangle, standing on its bottom edge, nothing outside", async (sp) => {
    const report = await page.evaluate(async (sp) => {
      const { SPECIES } = (window as any).pet;
      const sheet = SPECIES[sp].sprites;
      const img = new Image();
      img.src = sheet.src;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext("2d", { willReadFrequently: true })!;
      ctx.drawImage(img, 0, 0);
      const d = ctx.getImageData(0, 0, c.width, c.height).data;
      const opaque = (x: number, y: number) => d[(y * c.width + x) * 4 + 3] > 0;
      const problems: string[] = [];
      const covered = new Uint8Array(c.width * c.height);
      for (const [list, rects] of Object.entries(sheet.frames) as [string, number[][]][]) {
        rects.forEach(([l, t, w, h], i) => {
          let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
          for (let y = t; y < t + h; y++)
            for (let x = l; x < l + w; x++) {
              covered[y * c.width + x] = 1;
              if (!opaque(x, y)) continue;
              x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
            }
          if (x1 < 0) problems.push(`${list}[${i}] is empty`);
          else if (list !== "held" && list !== "leap" && y1 !== t + h - 1) problems.push(`${list}[${i}] ends ${t + h - 1 - y1} px above its bottom edge`);
        });
      }
      let stray = 0;
      for (let i = 0; i < covered.length; i++) if (!covered[i] && d[i * 4 + 3] > 0) stray++;
      if (stray) problems.push(`${stray} opaque px outside every frame`);
      return { size: [c.width, c.height], problems };
    }, sp);
    expect(report.size).toEqual(sp === "cat" ? [1024, 850] : [1024, 708]);
    expect(report.problems).toEqual([]);
  });
});

describe("gallery", () => {
  it("writes every pose of both species at three scales, sheet and vector, for people to look at", async () => {
    const png = await page.evaluate(async (poses) => {
      const { PetBrain, drawPet, SPECIES, sheetsReady } = (window as any).pet;
      // The sheet rows show the sheets even when this case runs alone.
      for (const sp of ["cat", "dog"]) drawPet(document.createElement("canvas").getContext("2d"), new PetBrain().pet, SPECIES[sp], 0);
      await sheetsReady();
      const scales = [1, 1.35, 1.75];
      const cellW = 120, cellH = 120;
      const rows: [string, string][] = [];
      for (const sp of ["cat", "dog"]) for (const src of ["sheet", "vector"]) rows.push([sp, src]);
      const c = document.createElement("canvas");
      c.width = 130 + poses.length * cellW;
      c.height = rows.length * scales.length * cellH + 30;
      const ctx = c.getContext("2d")!;
      ctx.fillStyle = "#f3f1ec";
      ctx.fillRect(0, 0, c.width, c.height);
      ctx.font = "13px system-ui";
      ctx.fillStyle = "#333";
      poses.forEach((p: string, i: number) => ctx.fillText(p, 140 + i * cellW, 20));
      const brain = new PetBrain();
      let r = 0;
      for (const [sp, src] of rows) {
        const prof = src === "sheet" ? SPECIES[sp] : { ...SPECIES[sp], sprites: { ...SPECIES[sp].sprites, src: "/none.webp" } };
        for (const scale of scales) {
          const top = 30 + r * cellH;
          ctx.fillStyle = r % 2 ? "#ebe8e1" : "#f3f1ec";
          ctx.fillRect(0, top, c.width, cellH);
          ctx.fillStyle = "#333";
          ctx.fillText(`${sp} ${src} ×${scale}`, 8, top + 60);
          poses.forEach((pose: string, i: number) => {
            const pet = { ...brain.pet, x: 130 + i * cellW + cellW / 2, y: top + cellH - 14, dir: 1, scale, pose, phase: 1, vyHint: 0.35, eyes: null, bubble: null };
            ctx.save();
            drawPet(ctx, pet, prof, 400);
            ctx.restore();
          });
          r++;
        }
      }
      await new Promise((ok) => setTimeout(ok, 0));
      return c.toDataURL("image/png");
    }, POSES);
    await mkdir(ARTIFACTS, { recursive: true });
    await writeFile(join(ARTIFACTS, "renderer-gallery.png"), Buffer.from(png.split(",")[1], "base64"));
    await writeFile(
      join(ARTIFACTS, "renderer-gallery.html"),
      `<!doctype html><meta charset="utf-8"><title>Pet renderer gallery</title><body style="margin:0;background:#ddd"><img src="renderer-gallery.png"></body>`,
    );
    expect(png.length).toBeGreaterThan(10000);
  });
});
