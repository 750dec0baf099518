// Shared harness for browser tests: serves a built page set on loopback and
// drives Debian's Chromium through playwright-core (no browser download).
import { createServer, type Server } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type BrowserContext } from "playwright-core";
import { afterAll, afterEach, beforeAll } from "vitest";

export const DIST = resolve(process.env.NAPPITY_WEB_DIST ?? join(import.meta.dirname, "../../dist"));

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".png": "image/png",
  ".webp": "image/webp",
  ".ico": "image/x-icon",
  ".svg": "image/svg+xml",
};

export interface Served {
  origin: string;
  close(): Promise<void>;
}

/** Serves `root` (default: the built pages) plus optional extra routes on 127.0.0.1. */
/** Extra routes are read at request time, so a test may change them while serving. */
export async function serve(
  root = DIST,
  extra: Record<string, { type: string; body: string; status?: number }> = {},
): Promise<Served> {
  const server: Server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    if (extra[path]) {
      res.writeHead(extra[path].status ?? 200, { "content-type": extra[path].type, "cache-control": "no-store" });
      res.end(extra[path].body);
      return;
    }
    const file = normalize(join(root, path === "/" ? "/index.html" : path));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file");
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
      res.end(await readFile(file));
    } catch {
      res.writeHead(404).end("not found");
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const addr = server.address();
  const port = typeof addr === "object" && addr ? addr.port : 0;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

export async function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
}

export async function newContext(browser: Browser, opts: Parameters<Browser["newContext"]>[0] = {}): Promise<BrowserContext> {
  // The original texts unless a test asks for another language.
  return browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "zh-TW", ...opts });
}

export interface Session {
  readonly site: Served;
  /** A fresh context, closed after the test that opened it. */
  context(opts?: Parameters<Browser["newContext"]>[0]): Promise<BrowserContext>;
}

/** One site and one browser for a test file, started before its tests and closed after them. */
export function useSession(start: () => Promise<Served> = () => serve()): Session {
  let browser: Browser | undefined;
  let site: Served | undefined;
  const open = new Set<BrowserContext>();
  beforeAll(async () => {
    site = await start();
    browser = await launch();
  });
  afterEach(async () => {
    await Promise.all([...open].map((c) => c.close()));
    open.clear();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
  });
  return {
    get site() {
      if (!site) throw new Error("the site is not started yet");
      return site;
    },
    async context(opts = {}) {
      if (!browser) throw new Error("the browser is not started yet");
      const ctx = await newContext(browser, opts);
      open.add(ctx);
      ctx.on("close", () => open.delete(ctx));
      return ctx;
    },
  };
}

/** How long a condition may take before its wait fails: under the test's own limit, so the wait's message is the one reported. */
export const WAIT_MS = 10_000;

/**
 * Reads `read` until `done` accepts what it gave. A timeout names what was
 * awaited and the last thing seen (or the last error, e.g. a page between
 * two documents).
 */
export async function until<T>(what: string, read: () => Promise<T> | T, done: (seen: T) => boolean, timeoutMs = WAIT_MS): Promise<T> {
  const end = Date.now() + timeoutMs;
  let seen: { value: T } | { error: unknown } = { error: "nothing read yet" };
  for (;;) {
    try {
      // A read that hangs (a page that stopped answering) must not outlast the wait.
      let timer: ReturnType<typeof setTimeout> | undefined;
      const late = new Promise<never>((_, fail) => {
        timer = setTimeout(() => fail(new Error("the read itself did not answer")), Math.max(0, end - Date.now()) + 50);
      });
      const value = await Promise.race([read(), late]).finally(() => clearTimeout(timer));
      seen = { value };
      if (done(value)) return value;
    } catch (error) {
      seen = { error };
    }
    if (Date.now() >= end) {
      const saw = "value" in seen ? JSON.stringify(seen.value) : `an error: ${String(seen.error)}`;
      throw new Error(`waited ${timeoutMs} ms for ${what}; last saw ${saw?.slice(0, 2000)}`);
    }
    await new Promise((ok) => setTimeout(ok, 15));
  }
}
