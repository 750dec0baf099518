// The pet's name on the card, in Chromium: what the form keeps of a hostile name, and a stored
// name that still holds a right-to-left override kept to itself on every page that shows it.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { until, useSession } from "./harness";

const session = useSession();
const RLO_MIMI = "\u202eMimi";

/**
 * How the card's heading is laid out: whether each word of the sentence around the name reads
 * left to right (a reversed heading puts a word's last letter left of its first), and the
 * name's text as shown.
 */
const heading = (page: Page) =>
  page.evaluate(() => {
    const h2 = document.querySelector("#card h2")!;
    const name = h2.querySelector("#cardName")!;
    const box = (node: Text, at: number) => {
      const r = document.createRange();
      r.setStart(node, at);
      r.setEnd(node, at + 1);
      return r.getBoundingClientRect();
    };
    const words: { word: string; inOrder: boolean }[] = [];
    for (const node of h2.childNodes) {
      if (!(node instanceof Text)) continue;
      for (const m of node.data.matchAll(/[A-Za-z]{2,}/g)) {
        const first = box(node, m.index);
        const last = box(node, m.index + m[0].length - 1);
        words.push({ word: m[0], inOrder: first.top === last.top && first.left < last.left });
      }
    }
    return { name: name.textContent, tag: name.tagName, words, text: h2.textContent };
  });

const inOrder = (words: { word: string; inOrder: boolean }[]) => words.map((w) => `${w.word}:${w.inOrder}`);
const allInOrder = (words: { word: string }[]) => words.map((w) => `${w.word}:true`);

/** Runs page time in steps until the card shows. */
async function untilCard(page: Page, limitMs = 20000) {
  for (let t = 0; t < limitMs; t += 250) {
    if (await page.evaluate(() => !document.getElementById("card")!.hidden)) return;
    await page.clock.runFor(250);
  }
  throw new Error(`the card did not show in ${limitMs} ms of page time`);
}

async function openOverlay(page: Page) {
  await page.clock.install({ time: new Date("2026-03-10T09:00:00") });
  await page.goto(`${session.site.origin}/index.html?remind&speed=30`);
  await until("the page's globals", () => page.evaluate(() => "nappity" in globalThis), (on) => on);
  await page.mouse.move(500, 400);
  await untilCard(page);
}

describe("the name as the form keeps it", () => {
  test("a right-to-left override is dropped and the card reads in order; an invisible name is the default name", async () => {
    const ctx = await session.context({ locale: "en-US", viewport: { width: 460, height: 720 } });
    const form = await ctx.newPage();
    await form.goto(`${session.site.origin}/settings.html`);
    await until("the form filled in", () => form.evaluate(() => document.querySelector("[data-key] [aria-pressed=true]") !== null), (on) => on);
    const stored = () => form.evaluate(() => JSON.parse(localStorage.getItem("nappity.settings") ?? "null")?.name);

    await form.fill("#name", RLO_MIMI);
    await form.press("#name", "Tab");
    await until("the name stored as Mimi", stored, (name) => name === "Mimi");
    expect(await form.inputValue("#name")).toBe("Mimi");

    const card = await ctx.newPage();
    await openOverlay(card);
    const h = await heading(card);
    expect(h.text).toBe("Mimi is waiting for your break");
    expect(inOrder(h.words)).toEqual(allInOrder(h.words));
    expect(h.words.length).toBe(5);

    // Only invisible characters: nothing visible is left, so the pet keeps the default name.
    await form.bringToFront();
    await form.fill("#name", "\u200b\ufeff\u00ad\u180e");
    await form.press("#name", "Tab");
    await until("the field showing 咪咪", () => form.inputValue("#name"), (v) => v === "咪咪");
    expect(await stored()).toBe("咪咪");
    await card.reload();
    await until("the card page's globals", () => card.evaluate(() => "nappity" in globalThis), (on) => on);
    await card.mouse.move(500, 400);
    await untilCard(card);
    expect((await heading(card)).name).toBe("咪咪");
  });

  test("the field holds eight characters however many UTF-16 units they take", async () => {
    const ctx = await session.context({ locale: "en-US" });
    const form = await ctx.newPage();
    await form.goto(`${session.site.origin}/settings.html`);
    await until("the form filled in", () => form.evaluate(() => document.querySelector("[data-key] [aria-pressed=true]") !== null), (on) => on);
    const family = "👨‍👩‍👧";
    await form.fill("#name", "");
    await form.locator("#name").pressSequentially("abcdefghij");
    expect(await form.inputValue("#name")).toBe("abcdefgh");
    await form.fill("#name", "");
    // An accent is no character of its own: maxlength would have stopped at four of these.
    await form.locator("#name").pressSequentially("e\u0301".repeat(8) + "x");
    expect(await form.inputValue("#name")).toBe("e\u0301".repeat(8));
    await form.fill("#name", "");
    // As an emoji picker enters them: each family at once.
    for (let i = 0; i < 9; i++) await form.keyboard.insertText(family);
    expect(await form.inputValue("#name")).toBe(family.repeat(8));
    await form.press("#name", "Tab");
    await until("eight families stored", () => form.evaluate(() => JSON.parse(localStorage.getItem("nappity.settings") ?? "{}").name), (name) => name === family.repeat(8));
  });
});

describe("a stored name that still holds an override stays inside its own box", () => {
  const seed = (page: Page) =>
    page.addInitScript((name) => localStorage.setItem("nappity.settings", JSON.stringify({ name })), RLO_MIMI);

  test("the overlay's card", async () => {
    const page = await (await session.context({ locale: "en-US" })).newPage();
    await seed(page);
    await openOverlay(page);
    const h = await heading(page);
    expect(inOrder(h.words)).toEqual(allInOrder(h.words));
    expect(h.name).toBe(RLO_MIMI);
    expect(h.tag).toBe("BDI");
  });

  test("the phone page's card and the sentences that name the pet", async () => {
    const page = await (await session.context({ locale: "en-US", viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true })).newPage();
    await seed(page);
    await page.clock.install({ time: new Date("2026-03-10T09:00:00") });
    await page.goto(`${session.site.origin}/mobile.html?remind`);
    await until("the page's globals", () => page.evaluate(() => "nappity" in globalThis), (on) => on);
    await page.clock.runFor(1000);
    // The banner's sentence sets the name apart with first-strong isolation marks.
    expect(await page.locator("#bannerTxt").textContent()).toBe(`\u2068${RLO_MIMI}\u2069 is grabbing your screen!`);
    expect(await page.title()).toBe(`\u2068${RLO_MIMI}\u2069 is waiting for your break`);
    expect(await page.locator("#petName").evaluate((e) => e.tagName)).toBe("BDI");
    await untilCard(page);
    const h = await heading(page);
    expect(inOrder(h.words)).toEqual(allInOrder(h.words));
    expect(h.tag).toBe("BDI");
  });

  test("the floating page's card", async () => {
    const page = await (await session.context({ locale: "en-US", viewport: { width: 390, height: 844 }, isMobile: true })).newPage();
    await seed(page);
    await page.goto(`${session.site.origin}/float.html`);
    await until("the page's globals", () => page.evaluate(() => "nappity" in globalThis), (on) => on);
    await until("the stored name on the card", () => page.evaluate(() => document.getElementById("cardName")!.textContent), (t) => t === RLO_MIMI);
    // The sheet opens on a tap once the pet has come; its layout is the same shown at once.
    await page.evaluate(() => (document.getElementById("card")!.hidden = false));
    const h = await heading(page);
    expect(inOrder(h.words)).toEqual(allInOrder(h.words));
    expect(h.tag).toBe("BDI");
  });
});
