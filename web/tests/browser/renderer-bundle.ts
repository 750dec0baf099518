// Builds the renderer's test page (pet modules bundled for the browser) and
// serves it with the committed sprite sheets.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { build } from "rolldown";
import type { Browser, Page, ViewportSize } from "playwright-core";
import { serve, type Served } from "./harness";

const here = import.meta.dirname;

export async function servePetPage(): Promise<Served> {
  const out = await build({
    input: join(here, "renderer-page.ts"),
    output: { format: "iife" },
    write: false,
    logLevel: "silent",
  });
  const js = out.output[0].code;
  const html = `<!doctype html><meta charset="utf-8"><body style="margin:0;background:#fff"><script src="/t/pet.js"></script></body>`;
  return serve(join(here, "../../public"), {
    "/t/pet.js": { type: "text/javascript; charset=utf-8", body: js },
    "/t/index.html": { type: "text/html; charset=utf-8", body: html },
  });
}

/** A new page on the pet page, with both sprite sheets decoded so the sheet path is really taken. */
export async function openPetPage(browser: Browser, served: Served, viewport?: ViewportSize): Promise<Page> {
  const page = await browser.newPage(viewport ? { viewport } : {});
  await page.goto(`${served.origin}/t/index.html`);
  await page.evaluate(async () => {
    for (const src of ["/pets/cat.webp", "/pets/dog.webp"]) {
      const img = new Image();
      img.src = src;
      await img.decode();
    }
  });
  return page;
}

export const readPublic = (path: string) => readFile(join(here, "../../public", path));
