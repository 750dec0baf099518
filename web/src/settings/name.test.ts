import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, test } from "vitest";
import { cleanName } from "./record";
import { CLUSTER_MAX, NAME_MAX, fitEdit, fitName, graphemes, keptName } from "./name";

// The shell's unit tests read the same cases (src/settings/settings_test.cpp): one rule on both sides.
interface Cases {
  max: number;
  clusterMax: number;
  names: { why: string; name: string; species: string; want: string }[];
  graphemes: { text: string; count: number }[];
}
const cases: Cases = JSON.parse(readFileSync(resolve(import.meta.dirname, "../../../src/settings/name_cases.json"), "utf8"));

describe("the name rule shared with the shell", () => {
  test("the limits are the shell's", () => {
    expect(NAME_MAX).toBe(cases.max);
    expect(CLUSTER_MAX).toBe(cases.clusterMax);
  });

  test.each(cases.names)("$why", ({ name, species, want }) => {
    expect(cleanName(name, species)).toBe(want);
  });

  test.each(cases.graphemes)("$text has $count characters", ({ text, count }) => {
    expect(graphemes(text)).toHaveLength(count);
  });
});

test("a lone surrogate becomes a replacement character, as broken UTF-8 does in the shell", () => {
  expect(keptName("a\ud800b\udc00")).toBe("a\ufffdb\ufffd");
  expect(keptName("\ud83d\ude00")).toBe("\ud83d\ude00");
});

describe("what the name field may hold", () => {
  test.each([
    { what: "eight letters and no more", text: "abcdefghij", want: "abcdefgh" },
    { what: "eight family emoji, each many UTF-16 units", text: "👨‍👩‍👧".repeat(9), want: "👨‍👩‍👧".repeat(8) },
    { what: "a letter keeps its accents", text: "e\u0301".repeat(9), want: "e\u0301".repeat(8) },
    // characters the name drops do not use up the eight
    { what: "invisible and edge blanks beside eight letters", text: "  \u200babcdefgh\u202e  ", want: "  \u200babcdefgh\u202e  " },
    { what: "room left for a ninth letter is none", text: "  abcdefgh i", want: "  abcdefgh " },
    { what: "an empty field", text: "", want: "" },
    { what: "marks piled past a character's limit", text: "ab" + "\u0301".repeat(40), want: "a" },
  ])("$what", ({ text, want }) => {
    expect(fitName(text)).toBe(want);
    expect(graphemes(keptName(fitName(text))).length).toBeLessThanOrEqual(NAME_MAX);
  });

  test("a pasted flood is not walked to its end", () => {
    const fit = fitName("\u200b".repeat(200_000) + "a");
    expect(fit.length).toBeLessThanOrEqual(512);
  });
});

describe("an edit of the full name field, as maxlength would hold it", () => {
  const family = "👨‍👩‍👧";
  test.each([
    { what: "a ninth letter at the end is refused", before: "abcdefgh", after: "abcdefghi", caret: 9, want: { value: "abcdefgh", caret: 8 } },
    { what: "a letter typed in the middle is refused, the end stays", before: "abcdefgh", after: "abcXdefgh", caret: 4, want: { value: "abcdefgh", caret: 3 } },
    { what: "a paste keeps what fits, the text after the caret stays", before: "ab", after: `a${family.repeat(9)}b`, caret: 1 + family.length * 9, want: { value: `a${family.repeat(6)}b`, caret: 1 + family.length * 6 } },
    { what: "a paste over a selection", before: "abcdefgh", after: "aXYZWh", caret: 5, want: { value: "aXYZWh", caret: 5 } },
    { what: "an accent joins the last letter, no new character", before: "abcdefgh", after: "abcdefgh\u0301", caret: 9, want: { value: "abcdefgh\u0301", caret: 9 } },
    { what: "an invisible character costs nothing", before: "abcdefgh", after: "abcd\u200befgh", caret: 5, want: { value: "abcd\u200befgh", caret: 5 } },
    { what: "a field already over the limit is cut", before: "", after: "abcdefghij", caret: 10, want: { value: "abcdefgh", caret: 8 } },
  ])("$what", ({ before, after, caret, want }) => {
    expect(fitEdit(before, after, caret)).toEqual(want);
  });
});
