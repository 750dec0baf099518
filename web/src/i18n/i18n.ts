// The texts the user reads, in Traditional Chinese and English. The two
// catalogs beside this module are the only source of them; the native side
// builds its texts from the same files.
import zhHant from "./zh-Hant.json";
import en from "./en.json";
import { HOLD_SECONDS } from "../break/dismiss";

export type TextKey = keyof typeof zhHant;
export type Language = "zh-Hant" | "en";
export type TextArgs = Readonly<Record<string, string | number>>;

// Typed against the Chinese keys: a key missing from English fails the type
// check; the catalog test catches extra ones and mismatched placeholders.
const english: Record<TextKey, string> = en;
export const CATALOGS: Readonly<Record<Language, Readonly<Record<TextKey, string>>>> = {
  "zh-Hant": zhHant,
  en: english,
};

/** The value of the `lang` attribute for each language. */
export const LANG_TAGS: Readonly<Record<Language, string>> = { "zh-Hant": "zh-Hant", en: "en" };

const PLACEHOLDER = /\{(\w+)\}/g;

/** Placeholders any text may use, filled from the value the behaviour itself reads. */
export const STANDING_ARGS: TextArgs = Object.freeze({ holdSecs: HOLD_SECONDS });

/**
 * The language for a list of preferred language tags or locale names, most
 * wanted first: the first Chinese or English entry decides; Chinese of any
 * region or script reads Traditional Chinese; without either, English.
 */
export function pickLanguage(preferred: readonly string[]): Language {
  for (const tag of preferred) {
    const primary = tag.trim().toLowerCase().split(/[-_.@]/)[0];
    if (primary === "zh") return "zh-Hant";
    if (primary === "en") return "en";
  }
  return "en";
}

// Until a page chooses, texts are the original ones (unit tests rely on it).
let current: Language = "zh-Hant";

export function setLanguage(language: Language): void {
  current = language;
}

export function language(): Language {
  return current;
}

/** The text for `key` in the language in force, with `{name}` placeholders filled from `args`. */
export function t(key: TextKey, args: TextArgs = {}, lang: Language = current): string {
  return fill(CATALOGS[lang][key], { ...STANDING_ARGS, ...args });
}

function fill(text: string, args: TextArgs): string {
  return text.replace(PLACEHOLDER, (whole, name: string) => (Object.hasOwn(args, name) ? String(args[name]) : whole));
}

/** The placeholder names of a text, sorted. */
export function placeholders(text: string): string[] {
  return [...text.matchAll(PLACEHOLDER)].map((m) => m[1]).sort();
}

/**
 * Chooses the page's language from the browser's (inside the shell, the
 * shell sets these to its own choice) and marks the document with it.
 */
export function useBrowserLanguage(doc: Document = document): Language {
  const nav = doc.defaultView?.navigator;
  const chosen = pickLanguage(nav?.languages?.length ? nav.languages : [nav?.language ?? ""]);
  setLanguage(chosen);
  doc.documentElement.lang = LANG_TAGS[chosen];
  return chosen;
}

/**
 * Fills the static texts of a page: `data-i18n` sets an element's content,
 * `data-i18n-label` its accessible label, `data-i18n-title` its tooltip.
 * A placeholder `{x}` in a content text takes the child marked
 * `data-slot="x"` (kept, so its id and later updates still work), the
 * element's `data-arg-x` attribute or a standing argument; a line feed
 * becomes a line break.
 */
export function fillPage(root: ParentNode = document): void {
  for (const el of root.querySelectorAll<HTMLElement>("[data-i18n]")) {
    fillElement(el, CATALOGS[current][el.dataset.i18n as TextKey] ?? "");
  }
  for (const el of root.querySelectorAll<HTMLElement>("[data-i18n-label]")) {
    el.setAttribute("aria-label", t(el.dataset.i18nLabel as TextKey));
  }
  for (const el of root.querySelectorAll<HTMLElement>("[data-i18n-title]")) {
    el.title = t(el.dataset.i18nTitle as TextKey);
  }
}

function standing(name: string): string | undefined {
  return Object.hasOwn(STANDING_ARGS, name) ? String(STANDING_ARGS[name]) : undefined;
}

function fillElement(el: HTMLElement, text: string): void {
  const doc = el.ownerDocument;
  const slots = new Map<string, Element>();
  for (const child of el.querySelectorAll<HTMLElement>(":scope > [data-slot]")) slots.set(child.dataset.slot ?? "", child);
  const parts: Node[] = [];
  const pattern = /\{(\w+)\}|\n/g;
  let from = 0;
  for (const m of text.matchAll(pattern)) {
    if (m.index > from) parts.push(doc.createTextNode(text.slice(from, m.index)));
    const name = m[1];
    if (name === undefined) parts.push(doc.createElement("br"));
    else if (slots.has(name)) parts.push(slots.get(name)!);
    else parts.push(doc.createTextNode(el.getAttribute(`data-arg-${name}`) ?? standing(name) ?? m[0]));
    from = m.index + m[0].length;
  }
  if (from < text.length) parts.push(doc.createTextNode(text.slice(from)));
  el.replaceChildren(...parts);
}
