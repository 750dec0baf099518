import { expect, test } from "vitest";
import { until, useSession } from "./harness";

const session = useSession();

test.each(["/index.html", "/settings.html", "/mobile.html", "/float.html"])("%s loads its script without errors", async (path) => {
  const ctx = await session.context();
  const page = await ctx.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(session.site.origin + path);
  await until(`${path} to start its script`, () => page.evaluate(() => "nappity" in globalThis), Boolean);
  // Two frames later the start, which waits for the settings, has run its first frame too.
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
  expect(errors).toEqual([]);
  expect(await page.evaluate(() => document.documentElement.lang)).toBe("zh-Hant");
  await ctx.close();
});

test("a phone browser opening the overlay page is sent to the phone page", async () => {
  const ctx = await session.context({
    userAgent: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120 Mobile Safari/537.36",
  });
  const page = await ctx.newPage();
  await page.goto(session.site.origin + "/index.html");
  await page.waitForURL(/\/mobile\.html$/);
  await ctx.close();
});
