// The break history's chart on the settings page and the phone page, from a
// seeded month of breaks and from damaged records, in both languages. Saves
// the pictures of 7 and 30 days in each language under artifacts/history/.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { until, useSession } from "./harness";

const session = useSession();
const ARTIFACTS = join(import.meta.dirname, "../../../artifacts/history");
const KEY = "nappity.history";
// The settings window's width (its height is not what matters here).
const SETTINGS_VIEW = { width: 460, height: 900 };
const NOW = new Date(2026, 2, 10, 16, 30);

const pad = (n: number) => String(n).padStart(2, "0");
function keyOf(daysAgo: number): string {
  const d = new Date(NOW.getFullYear(), NOW.getMonth(), NOW.getDate() - daysAgo, 12);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

interface Day {
  kibble: number;
  hold: number;
  away: number;
  snoozed: number;
  workMin: number;
}

// A month with a gap four days ago (so the streak up to today is 4) and a
// longer run of nine days earlier in the month.
function month(): Record<string, Day> {
  const days: Record<string, Day> = {};
  for (let i = 0; i < 30; i++) {
    if (i === 4 || i === 14 || i === 20) continue;
    days[keyOf(i)] = { kibble: (i * 7) % 5, hold: (i % 3) + (i === 0 ? 1 : 0), away: i % 4 === 1 ? 2 : 0, snoozed: i % 2, workMin: 200 + i * 9 };
  }
  // A day with only snoozes breaks a run like a day with nothing.
  days[keyOf(14)] = { kibble: 0, hold: 0, away: 0, snoozed: 3, workMin: 310 };
  return days;
}

const breaks = (d: Day) => d.kibble + d.hold + d.away;

const LANGS = [
  { lang: "en", locale: "en-US", today: (n: number) => `Today: ${n}`, streak: (n: number) => `Longest streak: ${n} days`, todayRow: "March 10, 2026", caption: (n: number) => `Breaks per day, last ${n} days` },
  { lang: "zh-Hant", locale: "zh-TW", today: (n: number) => `今天：${n} 次`, streak: (n: number) => `最長連續休息：${n} 天`, todayRow: "2026年3月10日", caption: (n: number) => `最近 ${n} 天每天的休息次數` },
] as const;

async function open(ctx: BrowserContext, path: string, stored: string | null): Promise<{ page: Page; errors: string[]; complaints: string[] }> {
  await ctx.clock.setFixedTime(NOW);
  await ctx.addInitScript(
    ([key, value]) => {
      // Only the first load is seeded: a page that writes must read its own write after a reload.
      if (value !== null && !sessionStorage.getItem("seeded")) {
        localStorage.setItem(key, value);
        sessionStorage.setItem("seeded", "1");
      }
    },
    [KEY, stored] as const,
  );
  const page = await ctx.newPage();
  const errors: string[] = [];
  const complaints: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") complaints.push(m.text());
  });
  await page.goto(`${session.site.origin}${path}`);
  await until("the page's script to start", () => page.evaluate(() => "nappity" in globalThis), Boolean);
  return { page, errors, complaints };
}

/** What a screen reader gets: the hidden table's caption and rows, and the summary line. */
function readChart(page: Page, root = "#history") {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel)!;
    const rows = [...el.querySelectorAll<HTMLTableRowElement>("tbody tr")].map((tr) => ({
      day: tr.dataset.day ?? "",
      name: tr.querySelector("th")?.textContent ?? "",
      counts: [...tr.querySelectorAll("td")].map((td) => Number(td.textContent)),
    }));
    const svg = el.querySelector("svg")!;
    return {
      caption: el.querySelector("caption")?.textContent ?? "",
      today: el.querySelector(".hist-today")?.textContent ?? "",
      streak: el.querySelector(".hist-streak")?.textContent ?? "",
      rows,
      bars: el.querySelectorAll(".hist-bar").length,
      labels: [...svg.querySelectorAll(".hist-label")].map((t) => t.textContent ?? ""),
      empty: svg.querySelector(".hist-empty")?.textContent ?? null,
      svgWidth: svg.getBoundingClientRect().width,
      boxWidth: el.getBoundingClientRect().width,
      scrolls: (el.querySelector(".hist-pic") as HTMLElement).scrollWidth > (el.querySelector(".hist-pic") as HTMLElement).clientWidth,
      tableShown: el.querySelector(".visually-hidden")!.getBoundingClientRect().width > 1,
    };
  }, root);
}

describe("the settings page's chart of a seeded month", () => {
  test.each(LANGS)("$lang: 7 and 30 days, today's count, the streak and a row per day", async (L) => {
    const ctx = await session.context({ locale: L.locale, viewport: SETTINGS_VIEW });
    const seeded = month();
    const { page, errors, complaints } = await open(ctx, "/settings.html", JSON.stringify({ v: 1, days: seeded }));
    mkdirSync(ARTIFACTS, { recursive: true });

    for (const span of [7, 30] as const) {
      if (span === 30) await page.click("#history [data-span='30']");
      const c = await until(`${span} rows`, () => readChart(page), (c) => c.rows.length === span);
      expect(c.caption).toBe(L.caption(span));
      expect(c.today).toBe(L.today(breaks(seeded[keyOf(0)])));
      expect(c.streak).toBe(L.streak(9));
      // Newest first, each day with its breaks, by way home, snoozes and work.
      expect(c.rows[0].name).toContain(L.todayRow);
      for (const [i, row] of c.rows.entries()) {
        const d = seeded[keyOf(i)] ?? { kibble: 0, hold: 0, away: 0, snoozed: 0, workMin: 0 };
        expect(row.day).toBe(keyOf(i));
        expect(row.counts).toEqual([breaks(d), d.kibble, d.hold, d.away, d.snoozed, d.workMin]);
      }
      const parts = Array.from({ length: span }, (_, i) => seeded[keyOf(i)]).filter(Boolean);
      expect(c.bars).toBe(parts.reduce((n, d) => n + [d.kibble, d.hold, d.away].filter((v) => v > 0).length, 0));
      // Readable at the window's width: nothing wider than the card, no scrolling, the table not drawn.
      expect(c.svgWidth).toBeLessThanOrEqual(c.boxWidth);
      expect(c.scrolls).toBe(false);
      expect(c.tableShown).toBe(false);
      if (span === 7) expect(c.labels).toHaveLength(14);
      else expect(c.labels).toHaveLength(6);
      await page.locator("#history").screenshot({ path: join(ARTIFACTS, `settings-${span}-${L.lang}.png`) });
    }
    expect(errors).toEqual([]);
    expect(complaints).toEqual([]);
  });

  test("a damaged day loses only itself, with a word on the console; a record that is not one leaves an empty chart and today's rests", async () => {
    const ctx = await session.context({ locale: "en-US", viewport: SETTINGS_VIEW });
    const days: Record<string, unknown> = month();
    days[keyOf(1)] = { kibble: -3, hold: 1, away: 0, snoozed: 0, workMin: 5 };
    days[keyOf(2)] = { kibble: "lots" };
    days["2026-02-31"] = { kibble: 1 };
    const { page, errors, complaints } = await open(ctx, "/settings.html", JSON.stringify({ v: 1, days }));
    const c = await readChart(page);
    expect(c.rows.slice(0, 4).map((r) => r.counts[0])).toEqual([breaks(month()[keyOf(0)]), 0, 0, breaks(month()[keyOf(3)])]);
    expect(complaints.join("\n")).toMatch(new RegExp(`${keyOf(1)}: kibble`));
    expect(complaints.join("\n")).toMatch(new RegExp(`${keyOf(2)}: kibble`));
    expect(complaints.join("\n")).toContain("2026-02-31");
    expect(errors).toEqual([]);

    const ctx2 = await session.context({ locale: "zh-TW", viewport: SETTINGS_VIEW });
    await ctx2.addInitScript(() => localStorage.setItem("nappity.rests", JSON.stringify({ date: "2026-03-10", count: 4 })));
    const broken = await open(ctx2, "/settings.html", '{"v":1,"days":');
    const e = await readChart(broken.page);
    expect([e.today, e.streak, e.bars, e.rows.length]).toEqual(["今天：0 次", "最長連續休息：0 天", 0, 7]);
    expect(e.empty).toBe("這幾天還沒有休息紀錄");
    expect(await broken.page.textContent("#rests")).toBe("4");
    expect(broken.complaints).toEqual(["break history: the stored record is not JSON; it is set aside"]);
    expect(broken.errors).toEqual([]);
    await broken.page.locator("#history").screenshot({ path: join(ARTIFACTS, "settings-damaged-zh-Hant.png") });
  });

  test("a break written by another page while settings is open shows at once", async () => {
    const ctx = await session.context({ locale: "en-US", viewport: SETTINGS_VIEW });
    const { page } = await open(ctx, "/settings.html", JSON.stringify({ v: 1, days: { [keyOf(0)]: { kibble: 1, hold: 0, away: 0, snoozed: 0, workMin: 30 } } }));
    expect((await readChart(page)).today).toBe("Today: 1");
    const other = await ctx.newPage();
    await other.goto(`${session.site.origin}/float.html`);
    await other.evaluate(
      ([key, today]) => localStorage.setItem(key, JSON.stringify({ v: 1, days: { [today]: { kibble: 1, hold: 2, away: 0, snoozed: 0, workMin: 31 } } })),
      [KEY, keyOf(0)] as const,
    );
    // Sooner than the page's own five-second look at the rest counter.
    await until("the chart to follow the write", () => readChart(page), (c) => c.today === "Today: 3", 2000);
  });
});

describe("the phone page's chart", () => {
  test.each(LANGS)("$lang: opens over the room, switches spans and closes", async (L) => {
    const ctx = await session.context({ locale: L.locale, viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const seeded = month();
    const { page, errors } = await open(ctx, "/mobile.html", JSON.stringify({ v: 1, days: seeded }));
    expect(await page.isVisible("#histPanel")).toBe(false);
    await page.click("#histOpen");
    const c = await until("the chart drawn", () => readChart(page), (c) => c.rows.length === 7);
    expect([c.today, c.streak]).toEqual([L.today(breaks(seeded[keyOf(0)])), L.streak(9)]);
    expect(c.svgWidth).toBeLessThanOrEqual(c.boxWidth);
    await page.click("#history [data-span='30']");
    await until("30 days", () => readChart(page), (c) => c.rows.length === 30 && !c.scrolls);
    await page.locator("#histPanel").screenshot({ path: join(ARTIFACTS, `phone-30-${L.lang}.png`) });
    await page.click("#histClose");
    expect(await page.isVisible("#histPanel")).toBe(false);
    expect(await page.getAttribute("#histOpen", "aria-expanded")).toBe("false");
    expect(errors).toEqual([]);
  });

  test("a break taken on the phone page lands in the history", async () => {
    const ctx = await session.context({ locale: "en-US", viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const { page } = await open(ctx, "/mobile.html", null);
    await page.evaluate(() => {
      const n = (globalThis as unknown as { nappity: { brain: { remind(): void; release(k: string): void } } }).nappity;
      n.brain.remind();
      n.brain.release("key");
    });
    await page.click("#histOpen");
    const c = await readChart(page);
    expect(c.today).toBe("Today: 1");
    expect(c.rows[0].counts.slice(0, 4)).toEqual([1, 0, 1, 0]);
  });
});
