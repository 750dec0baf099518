// Builds the renderer's test page (pet modules bundled for the browser) and
// serves it with the committed sprite sheets.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { build } from "rolldown";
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

export const readPublic = (path: string) => readFile(join(here, "../../public", path));
