// Renderer benchmark in Chromium: median cost of one brain update + drawPet
// frame (sheet and vector figure), and the pixels a page repaints per frame
// when it clears only last frame's box ∪ this frame's box, against a full
// clear of a screen-sized canvas; and for the shell's pet layer, the cost of
// recording a frame as a display list and its size as sent. Prints figures;
// judges nothing.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { build } from "rolldown";
import { chromium } from "playwright-core";

const web = join(import.meta.dirname, "..");
const FRAMES = Number(process.env.FRAMES ?? 1200);

const out = await build({
  input: join(web, "tests/browser/renderer-page.ts"),
  output: { format: "iife" },
  write: false,
  logLevel: "silent",
});
const js = out.output[0].code;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.route("http://bench.local/**", async (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === "/") return route.fulfill({ contentType: "text/html", body: "<!doctype html><body style=margin:0><script src=/pet.js></script>" });
    if (path === "/pet.js") return route.fulfill({ contentType: "text/javascript", body: js });
    if (path.startsWith("/pets/")) return route.fulfill({ contentType: "image/webp", body: await readFile(join(web, "public", path)) });
    return route.fulfill({ status: 404, body: "" });
  });
  await page.goto("http://bench.local/");
  const result = await page.evaluate(async (FRAMES) => {
    const { PetBrain, drawPet, DisplayListRecorder, SPECIES } = window.pet;
    for (const src of ["/pets/cat.webp", "/pets/dog.webp"]) {
      const img = new Image();
      img.src = src;
      await img.decode();
    }
    const W = 1280, H = 800, BLOCK = 20;
    const canvas = document.createElement("canvas");
    canvas.width = W;
    canvas.height = H;
    document.body.append(canvas);
    const ctx = canvas.getContext("2d");
    const median = (a) => {
      const s = [...a].sort((x, y) => x - y);
      return s[Math.floor(s.length / 2)];
    };
    // Prime the sheet cache so the sheet runs really draw from the sheet.
    drawPet(ctx, new PetBrain().pet, SPECIES.cat, 0);
    await new Promise((r) => setTimeout(r, 200));

    const run = (source, clear, flush) => {
      let seed = 11;
      const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
      const brain = new PetBrain({}, { random, hour: () => 12 });
      brain.resize(W, H);
      brain.pet.x = 400;
      brain.pet.y = brain.floorY;
      brain.pointer = { x: 900, y: 300 };
      const prof = source === "sheet" ? SPECIES.cat : { ...SPECIES.cat, sprites: { ...SPECIES.cat.sprites, src: "/bench-none.webp" } };
      const times = [], areas = [];
      const bytes = [];
      const measure = (font, text) => {
        ctx.font = font;
        return ctx.measureText(text);
      };
      let last = null, now = 0, blockStart = performance.now();
      ctx.clearRect(0, 0, W, H);
      for (let f = 0; f < FRAMES; f++) {
        // A busy life: a reminder, a meal, a walk, a dash, the bubble.
        if (f === 100) brain.remind();
        if (f === 500) brain.release("feed");
        if (f % 120 === 0) brain.say("喵～");
        now += 1000 / 60;
        brain.update(1 / 60);
        let area;
        if (clear === "record") {
          // What the overlay does per frame on the layer: record, then the bridge serialises.
          const rec = new DisplayListRecorder(measure);
          const box = drawPet(rec, brain.pet, prof, now);
          bytes.push(JSON.stringify({ box: [box.x, box.y, box.w, box.h], card: null, ops: rec.ops }).length);
          area = 0;
        } else if (clear === "full") {
          ctx.clearRect(0, 0, W, H);
          area = W * H;
          last = drawPet(ctx, brain.pet, prof, now);
        } else {
          // The page clears what the pet covered last frame; the union with
          // this frame's box is what gets repainted.
          if (last) ctx.clearRect(last.x, last.y, last.w, last.h);
          const box = drawPet(ctx, brain.pet, prof, now);
          const u = last
            ? [Math.min(last.x, box.x), Math.min(last.y, box.y), Math.max(last.x + last.w, box.x + box.w), Math.max(last.y + last.h, box.y + box.h)]
            : [box.x, box.y, box.x + box.w, box.y + box.h];
          area = (u[2] - u[0]) * (u[3] - u[1]);
          last = box;
        }
        // Reading one pixel makes the canvas rasterise the frame now.
        if (flush) ctx.getImageData(0, 0, 1, 1);
        areas.push(area);
        // The page timer is coarse (0.1 ms): time blocks of frames instead.
        if ((f + 1) % BLOCK === 0) {
          const t = performance.now();
          times.push((t - blockStart) / BLOCK);
          blockStart = t;
        }
      }
      return { median: median(times), area: median(areas), meanArea: areas.reduce((a, b) => a + b, 0) / areas.length, bytes: bytes.length ? median(bytes) : null };
    };
    const rows = {};
    for (const source of ["sheet", "vector"]) {
      rows[`${source}, update + drawPet`] = run(source, "region", false);
      rows[`${source}, region clear, rasterised`] = run(source, "region", true);
      rows[`${source}, full clear, rasterised`] = run(source, "full", true);
      rows[`${source}, update + record + JSON`] = run(source, "record", false);
    }
    return { rows, W, H };
  }, FRAMES);
  console.log(`renderer: ${FRAMES} frames of a busy cat on a ${result.W}×${result.H} canvas (Chromium, software canvas)`);
  for (const [name, r] of Object.entries(result.rows)) {
    if (r.bytes !== null) {
      console.log(`  ${name.padEnd(34)} median ${(r.median * 1000).toFixed(0).padStart(5)} µs/frame   display list median ${r.bytes} bytes as JSON`);
      continue;
    }
    console.log(
      `  ${name.padEnd(34)} median ${(r.median * 1000).toFixed(0).padStart(5)} µs/frame   repainted median ${String(r.area).padStart(8)} px` +
        `  mean ${Math.round(r.meanArea).toString().padStart(8)} px (${((100 * r.meanArea) / (result.W * result.H)).toFixed(2)} % of the canvas)`,
    );
  }
} finally {
  await browser.close();
}
