#!/usr/bin/env node
// Generates the pet sprite sheets and every icon from the art painter, in
// headless Chromium (Debian's), and writes them into the repository.
//   node art/generate.mjs            write the pictures
//   node art/generate.mjs --check    only report how the frames fit
import { createRequire } from "node:module";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { writeIco, writeIcns } from "./containers.mjs";

const root = resolve(import.meta.dirname, "..");
const require = createRequire(join(root, "web/package.json"));
const { chromium } = require("playwright-core");

const checkOnly = process.argv.includes("--check");
const previewDir = join(root, "artifacts/art");

// The frame tables live in the species profiles; bundle them from there so
// the sheets and the code that cuts them can never disagree.
async function loadSheets() {
  const { build } = await import(pathToFileURL(require.resolve("rolldown")).href);
  await mkdir(previewDir, { recursive: true });
  const file = join(previewDir, "species.bundle.mjs");
  await build({
    input: join(root, "web/src/pet/species.ts"),
    output: { file, format: "esm" },
    logLevel: "silent",
  });
  const { SPECIES } = await import(pathToFileURL(file).href + "?t=" + Date.now());
  return { cat: SPECIES.cat.sprites, dog: SPECIES.dog.sprites };
}

const SHEET_SIZE = { cat: [1024, 850], dog: [1024, 708] };

// Runs in the page: paints every frame into its rectangle and returns the
// encoded sheet plus a fit report.
function buildSheet({ species, frames, size }) {
  const art = window.nappityArt;
  const PX = 3; // sheet pixels per figure unit
  const probe = new OffscreenCanvas(1400, 1000);
  const pctx = probe.getContext("2d", { willReadFrequently: true });
  const alphaBox = (ctx, w, h) => {
    const d = ctx.getImageData(0, 0, w, h).data;
    let x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++)
        if (d[(y * w + x) * 4 + 3] > 0) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
        }
    return x1 < 0 ? null : { x0, y0, x1: x1 + 1, y1: y1 + 1 };
  };
  const sheet = new OffscreenCanvas(size[0], size[1]);
  const sctx = sheet.getContext("2d");
  const report = [];
  for (const [list, rects] of Object.entries(frames)) {
    // Measure every frame of the list around a known origin first.
    const boxes = rects.map((rect, i) => {
      const ox = 700, oy = 600;
      pctx.setTransform(1, 0, 0, 1, 0, 0);
      pctx.clearRect(0, 0, 1400, 1000);
      pctx.setTransform(PX, 0, 0, PX, ox, oy);
      art.paintFrame(pctx, species, list, i);
      const b = alphaBox(pctx, 1400, 1000);
      return { left: b.x0 - ox, right: b.x1 - ox, top: b.y0 - oy, bottom: b.y1 - oy };
    });
    // One sideways offset for the whole list, so a cycle does not jitter:
    // the allowed offsets of all frames intersected, nearest to none.
    let lo = -Infinity, hi = Infinity;
    rects.forEach(([, , rw], i) => {
      lo = Math.max(lo, -rw / 2 - boxes[i].left);
      hi = Math.min(hi, rw / 2 - boxes[i].right);
    });
    const shared = lo <= hi ? Math.min(Math.max(0, lo), hi) : null;
    rects.forEach((rect, i) => {
      const [rx, ry, rw, rh] = rect;
      const { left, right, top, bottom } = boxes[i];
      // A frame shrinks only when it cannot fit at all (reported).
      let k = Math.min(1, rw / (right - left), rh / (bottom - top));
      k = Math.floor(k * 1000) / 1000;
      let shift = shared;
      if (shift === null || k < 1) {
        const l = -rw / 2 - left * k, h = rw / 2 - right * k;
        shift = Math.min(Math.max(0, l), h);
      }
      const gx = rx + rw / 2 + shift;
      let gy;
      if (list === "held") gy = ry - top * k;
      else if (list === "leap") gy = ry + (rh - (bottom - top) * k) / 2 - top * k;
      else gy = ry + rh - bottom * k;
      sctx.save();
      sctx.beginPath();
      sctx.rect(rx, ry, rw, rh);
      sctx.clip();
      sctx.setTransform(PX * k, 0, 0, PX * k, gx, gy);
      art.paintFrame(sctx, species, list, i);
      sctx.restore();
      report.push({
        list, i, rect,
        w: right - left, h: bottom - top,
        scale: k, shiftUnits: +(shift / PX).toFixed(2), shared: shared !== null,
        slackW: rw - (right - left) * k, slackH: rh - (bottom - top) * k,
      });
    });
  }
  return { report, sheet };
}

async function encode(page, fnBody, arg) {
  return page.evaluate(fnBody, arg);
}

async function main() {
  const sheets = await loadSheets();
  const painter = await readFile(join(root, "art/painter.js"), "utf8");
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu"],
  });
  try {
    const page = await browser.newPage();
    await page.setContent("<!doctype html><body></body>");
    await page.addScriptTag({ content: painter });
    await page.addScriptTag({ content: `window.buildSheet = ${buildSheet.toString()};` });
    let bad = 0;
    for (const species of ["cat", "dog"]) {
      const out = await encode(
        page,
        async ({ species, frames, size, checkOnly }) => {
          const { report, sheet } = window.buildSheet({ species, frames, size });
          if (checkOnly) return { report };
          const toB64 = async (blob) => {
            const bytes = new Uint8Array(await blob.arrayBuffer());
            let s = "";
            for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return btoa(s);
          };
          // Alpha stays lossless in WebP; 0.92 keeps the fur shading clean at a tenth of the size.
          const webp = await sheet.convertToBlob({ type: "image/webp", quality: 0.92 });
          // A preview on a light floor for people to look at.
          const pv = new OffscreenCanvas(size[0], size[1]);
          const p = pv.getContext("2d");
          p.fillStyle = "#e9f0ee";
          p.fillRect(0, 0, size[0], size[1]);
          p.strokeStyle = "rgba(47,125,109,.35)";
          for (const rects of Object.values(frames)) for (const r of rects) p.strokeRect(r[0] + 0.5, r[1] + 0.5, r[2] - 1, r[3] - 1);
          p.drawImage(sheet, 0, 0);
          const png = await pv.convertToBlob({ type: "image/png" });
          return { report, webp: await toB64(webp), preview: await toB64(png), type: webp.type };
        },
        { species, frames: sheets[species].frames, size: SHEET_SIZE[species], checkOnly },
      );
      for (const r of out.report) {
        const warn = r.scale < 1 || !r.shared;
        if (warn) bad++;
        console.log(
          `${warn ? "!" : " "} ${species} ${r.list}[${r.i}] rect ${r.rect[2]}x${r.rect[3]} figure ${r.w}x${r.h}` +
            ` scale ${r.scale} shift ${r.shiftUnits}u slack ${r.slackW.toFixed(0)}x${r.slackH.toFixed(0)}`,
        );
      }
      if (checkOnly) continue;
      if (out.type !== "image/webp") throw new Error(`this Chromium cannot encode WebP (got ${out.type})`);
      await writeFile(join(root, `web/public/pets/${species}.webp`), Buffer.from(out.webp, "base64"));
      await writeFile(join(previewDir, `${species}-sheet.png`), Buffer.from(out.preview, "base64"));
    }
    if (bad) console.log(`${bad} frame(s) needed shrinking or a large shift`);
    if (checkOnly) return;

    // Icons, all from the one painter.
    const icon = (size, kind) =>
      page.evaluate(
        async ({ size, kind }) => {
          const c = new OffscreenCanvas(size, size);
          window.nappityArt.paintIcon(c.getContext("2d"), size, kind);
          const bytes = new Uint8Array(await (await c.convertToBlob({ type: "image/png" })).arrayBuffer());
          let s = "";
          for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          return btoa(s);
        },
        { size, kind },
      ).then((b) => Buffer.from(b, "base64"));

    const files = {
      "web/public/icons/icon-192.png": [192, "app"],
      "web/public/icons/icon-512.png": [512, "app"],
      "web/public/icons/maskable-512.png": [512, "maskable"],
      "web/public/icons/apple-touch-icon.png": [180, "maskable"],
      "icons/32x32.png": [32, "app"],
      "icons/128x128.png": [128, "app"],
      "icons/128x128@2x.png": [256, "app"],
      "icons/tray-64.png": [64, "tray"],
    };
    for (const [path, [size, kind]] of Object.entries(files)) {
      await mkdir(dirname(join(root, path)), { recursive: true });
      await writeFile(join(root, path), await icon(size, kind));
    }
    // The tray image also as raw RGBA rows (8 bits a channel, not premultiplied),
    // which the shell can carry as it is.
    const rgba = await page.evaluate(async () => {
      const c = new OffscreenCanvas(64, 64);
      const x = c.getContext("2d", { colorSpace: "srgb" });
      window.nappityArt.paintIcon(x, 64, "tray");
      return Array.from(x.getImageData(0, 0, 64, 64).data);
    });
    await writeFile(join(root, "icons/tray-64.rgba"), Buffer.from(rgba));
    const app = {};
    for (const s of [16, 24, 32, 48, 64, 128, 256, 512, 1024]) app[s] = await icon(s, "app");
    await writeFile(join(root, "icons/icon.ico"), writeIco([16, 24, 32, 48, 64, 128, 256].map((s) => ({ size: s, png: app[s] }))));
    await writeFile(join(root, "icons/icon.icns"), writeIcns(app));
    console.log("wrote sheets and icons");
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
