import { readFileSync, readdirSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { afterEach, expect, test } from "vitest";
import { HOLD_SECONDS } from "../break/dismiss";
import { CATALOGS, STANDING_ARGS, language, pickLanguage, placeholders, setLanguage, t, type TextKey } from "./i18n";

afterEach(() => setLanguage("zh-Hant"));

test("both catalogs have the same keys, the same placeholders and no empty text", () => {
  const zh = CATALOGS["zh-Hant"];
  const en = CATALOGS.en;
  expect(Object.keys(en).sort()).toEqual(Object.keys(zh).sort());
  for (const key of Object.keys(zh) as TextKey[]) {
    expect(placeholders(en[key]), key).toEqual(placeholders(zh[key]));
    expect(zh[key].trim(), key).not.toBe("");
    expect(en[key].trim(), key).not.toBe("");
  }
  // English is English: no Chinese left behind in it.
  for (const [key, text] of Object.entries(en)) expect(text, key).not.toMatch(CJK);
});

test.each([
  [["zh-TW"], "zh-Hant"],
  [["zh-CN", "en"], "zh-Hant"],
  [["zh_HK.UTF-8"], "zh-Hant"],
  [["ZH"], "zh-Hant"],
  [["zh-Hans-SG"], "zh-Hant"],
  [["en-US", "zh-TW"], "en"],
  [["fr-FR", "zh-TW"], "zh-Hant"],
  [["fr-FR", "de"], "en"],
  [["ja"], "en"],
  [["C"], "en"],
  [["zhx"], "en"],
  [[""], "en"],
  [[], "en"],
])("pickLanguage(%j) is %s", (tags, expected) => {
  expect(pickLanguage(tags)).toBe(expected);
});

test("texts follow the language in force and fill their placeholders", () => {
  expect(language()).toBe("zh-Hant");
  expect(t("card.away", { min: 5 })).toBe("離開電腦 5 分鐘，牠就會在游標上睡著。");
  expect(t("card.waiting", { name: "{min}" })).toBe("{min}在等你休息");
  setLanguage("en");
  expect(t("status.paused")).toBe("Paused");
  expect(t("card.waiting", { name: "Mimi" })).toBe("Mimi is waiting for your break");
  // A placeholder without a value stays visible rather than vanishing.
  expect(t("card.waiting")).toBe("{name} is waiting for your break");
  expect(t("status.break", {}, "zh-Hant")).toBe("休息時間");
});

// The markup's side (fillPage) is read in the browser suite (mobile.test.ts).
test("the hold time is said from the value the hold button reads", () => {
  expect(STANDING_ARGS).toEqual({ holdSecs: HOLD_SECONDS });
  expect(t("card.hold")).toBe(`我去休息了（長按 ${HOLD_SECONDS} 秒）`);
  expect(t("card.hold", {}, "en")).toBe(`I'm taking a break (hold ${HOLD_SECONDS} s)`);
  // An argument given by the caller still wins.
  expect(t("card.hold", { holdSecs: "x" }, "en")).toBe("I'm taking a break (hold x s)");
  // No text leaves a standing placeholder unfilled, in either language.
  for (const lang of ["zh-Hant", "en"] as const) {
    for (const key of Object.keys(CATALOGS[lang]) as TextKey[]) expect(t(key, {}, lang), key).not.toMatch(/\{holdSecs\}/);
  }
});

// The package's own words are fixed text: they are held to the same value.
test("the manual page and the store description say the same hold time", () => {
  const word = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"][HOLD_SECONDS];
  for (const path of ["packaging/linux/nappity.1", "packaging/linux/app.nappity.desktop.metainfo.xml"]) {
    const said = [...readFileSync(join(ROOT, path), "utf8").matchAll(/hold(?:ing)? (?:the|a) button for (\w+) seconds?/g)].map((m) => m[1]);
    expect(said, path).toEqual([word]);
  }
});

// ---------- no user-visible text outside the catalogs ----------

const CJK = /[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef]/;
const ROOT = resolve(import.meta.dirname, "../../..");

// Data, not interface text: the default pet names are stored in the
// settings file and stay as they are whatever the language.
const ALLOWED: Record<string, RegExp[]> = {
  "web/src/shell/bridge.ts": [/"咪咪"/g, /"奶茶"/g],
  "web/index.html": [/>咪咪</g],
  "web/mobile.html": [/>咪咪</g],
  "web/float.html": [/>咪咪</g],
  "src/settings/settings.hpp": [/"咪咪"/g],
  "src/settings/settings.cpp": [/"咪咪"/g, /"奶茶"/g],
};

function files(dir: string, keep: (name: string) => boolean): string[] {
  return readdirSync(join(ROOT, dir), { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && keep(e.name))
    .map((e) => relative(ROOT, join(e.parentPath, e.name)));
}

function withoutAllowed(path: string, text: string): string {
  return (ALLOWED[path] ?? []).reduce((s, re) => s.replace(re, ""), text);
}

function cjkLines(path: string): string[] {
  const text = withoutAllowed(path, readFileSync(join(ROOT, path), "utf8"));
  return text
    .split("\n")
    .map((line, i) => `${path}:${i + 1}: ${line.trim()}`)
    .filter((line) => CJK.test(line.slice(line.indexOf(": ") + 2)));
}

test("page and shell sources hold no Chinese text of their own", () => {
  const sources = [
    ...files("web/src", (n) => /\.(ts|css)$/.test(n) && !n.endsWith(".test.ts")),
    ...files("src", (n) => /\.(cpp|hpp|h|in)$/.test(n) && !/_test\.cpp$/.test(n)),
    ...["index", "settings", "mobile", "float"].map((p) => `web/${p}.html`),
  ];
  expect(sources.length).toBeGreaterThan(40);
  expect(sources.flatMap(cjkLines)).toEqual([]);
});

test("the pages' markup has no text of its own: every text comes from a data-i18n key", () => {
  const keys = new Set(Object.keys(CATALOGS["zh-Hant"]));
  const found: string[] = [];
  for (const page of ["index", "settings", "mobile", "float"]) {
    const path = `web/${page}.html`;
    const html = withoutAllowed(path, readFileSync(join(ROOT, path), "utf8"))
      .replace(/<script[\s\S]*?<\/script>/g, "")
      .replace(/<svg[\s\S]*?<\/svg>/g, "");
    for (const m of html.matchAll(/data-i18n(?:-label|-title)?="([^"]*)"/g)) {
      if (!keys.has(m[1])) found.push(`${path}: unknown key ${m[1]}`);
    }
    for (const m of html.matchAll(/\s(aria-label|title|alt|placeholder)="([^"]*)"/g)) found.push(`${path}: ${m[1]}="${m[2]}"`);
    // Text between tags: only the product name and numbers may stand there.
    for (const m of html.matchAll(/>([^<]+)</g)) {
      const text = m[1].trim();
      if (text && !/^(Nappity|[\d:]+)$/.test(text)) found.push(`${path}: ${text}`);
    }
  }
  expect(found).toEqual([]);
});
