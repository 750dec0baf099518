// Every page outside the shell speaks the browser's language: English for an
// English or any other non-Chinese browser, the original Traditional Chinese
// for any Chinese one. Static texts, labels and the document's language.
import { expect, test } from "vitest";
import { until, useSession } from "./harness";

const session = useSession();

const CJK = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/g;
// The default pet name is the user's data, not a text of the page.
const PET_NAME = /咪咪/g;

const PAGES = [
  { path: "/mobile.html", en: "Tap anywhere on the screen and your pet will notice your finger.", zh: "點螢幕任何地方，寵物會注意到你的手指。", sel: "#hint" },
  { path: "/float.html", en: "Open Nappity", zh: "打開Nappity", sel: "#open" },
  { path: "/settings.html?m", en: "Put the phone down", zh: "把手機放下", sel: "#awayBtn" },
  { path: "/index.html", en: "Drag a kibble over to me", zh: "拖一顆飼料到牠身邊", sel: "#bag span" },
];

const CASES = [
  ...PAGES.flatMap((p) => [
    { ...p, locale: "en-US", lang: "en" },
    { ...p, locale: "zh-TW", lang: "zh-Hant" },
  ]),
  // Any other language reads English; any Chinese, Traditional Chinese.
  { ...PAGES[0], locale: "fr-FR", lang: "en" },
  { ...PAGES[0], locale: "zh-CN", lang: "zh-Hant" },
];

test.each(CASES)("$path in a $locale browser reads $lang", async (p) => {
  const ctx = await session.context({ locale: p.locale, viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const page = await ctx.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${session.site.origin}${p.path}`);
  await until("the page's script to start", () => page.evaluate(() => "nappity" in globalThis), Boolean);
  const seen = await page.evaluate((sel) => {
    // Hidden parts too: a card or section shown later must be filled already.
    const own = (e: Element) => [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join("");
    const labels = [...document.querySelectorAll("[aria-label], [title]")].map((e) => `${e.getAttribute("aria-label") ?? ""} ${e.getAttribute("title") ?? ""}`);
    const text = [...[...document.querySelectorAll("body *")].map(own), ...labels, document.title].join("\n");
    return { lang: document.documentElement.lang, text, probe: document.querySelector(sel)?.textContent };
  }, p.sel);
  expect(seen.lang).toBe(p.lang);
  expect(seen.probe).toBe(p.lang === "en" ? p.en : p.zh);
  if (p.lang === "en") expect(seen.text.replace(PET_NAME, "").match(CJK)).toBeNull();
  expect(errors).toEqual([]);
});
