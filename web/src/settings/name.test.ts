import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, test } from "vitest";
import { cleanName } from "./record";
import { NAME_MAX, fitName, graphemes, keptName } from "./name";

// The shell's unit tests read the same cases (src/settings/settings_test.cpp): one rule on both sides.
interface Cases {
  max: number;
  names: { why: string; name: string; species: string; want: string }[];
  graphemes: { text: string; count: number }[];
}
const cases: Cases = JSON.parse(readFileSync(resolve(import.meta.dirname, "../../../src/settings/name_cases.json"), "utf8"));

describe("the name rule shared with the shell", () => {
  test("the limit is the shell's", () => expect(NAME_MAX).toBe(cases.max));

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
  ])("$what", ({ text, want }) => {
    expect(fitName(text)).toBe(want);
    expect(graphemes(keptName(fitName(text))).length).toBeLessThanOrEqual(NAME_MAX);
  });

  test("a pasted flood is not walked to its end", () => {
    const fit = fitName("\u200b".repeat(200_000) + "a");
    expect(fit.length).toBeLessThanOrEqual(512);
  });
});
