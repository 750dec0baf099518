import { describe, expect, test } from "vitest";
import { defaultSettings, type Settings } from "../shell/bridge";
import { cleanName, intervalChange, segmentChange, segmentText, sliderPosition, withChange } from "./record";

const rec = (over: Partial<Settings> = {}): Settings => ({ ...defaultSettings, ...over });

describe("segment buttons", () => {
  test.each([
    { what: "cat with the default name becomes a dog named 奶茶", shown: rec(), v: "dog", want: { species: "dog", name: "奶茶" } },
    { what: "dog with the default name becomes a cat named 咪咪", shown: rec({ species: "dog", name: "奶茶" }), v: "cat", want: { species: "cat", name: "咪咪" } },
    // the shell's default name is 咪咪 whatever the species
    { what: "a dog still called 咪咪 takes 奶茶", shown: rec({ species: "cat", name: "咪咪" }), v: "dog", want: { species: "dog", name: "奶茶" } },
    { what: "a name of the user's own stays", shown: rec({ name: "小黑" }), v: "dog", want: { species: "dog" } },
    { what: "a name that only contains a default name stays", shown: rec({ name: "咪咪二號" }), v: "dog", want: { species: "dog" } },
  ])("species: $what", ({ shown, v, want }) => {
    expect(segmentChange(shown, "species", v, false)).toEqual(want);
  });

  test("a numeric segment sends numbers, the others text", () => {
    expect(segmentChange(rec(), "breakMin", "10", true)).toEqual({ breakMin: 10 });
    expect(segmentChange(rec(), "size", "l", false)).toEqual({ size: "l" });
    expect(segmentChange(rec(), "dismiss", "away", false)).toEqual({ dismiss: "away" });
  });

  test.each([
    ["a key that is no setting", "colour", "red", false],
    ["an inherited key", "toString", "x", false],
    ["a numeric value that is no number", "breakMin", "abc", true],
    ["an empty numeric value", "breakMin", "", true],
  ])("%s changes nothing", (_, key, v, numeric) => {
    expect(segmentChange(rec(), key as string, v as string, numeric as boolean)).toBeNull();
  });

  test("the pressed button is found by the setting as text, so 3 matches \"3\"", () => {
    expect(segmentText(rec({ breakMin: 3 }), "breakMin")).toBe("3");
    expect(segmentText(rec({ dismiss: "any" }), "dismiss")).toBe("any");
    expect(segmentText(rec(), "nope")).toBe("");
  });
});

describe("name field", () => {
  test.each([
    { text: "", species: "cat", want: "咪咪" },
    { text: "", species: "dog", want: "奶茶" },
    { text: "   \u3000", species: "dog", want: "奶茶" },
    { text: "  小黑 ", species: "cat", want: "小黑" },
    { text: "\u3000小黑\u00a0\u0085", species: "cat", want: "小黑" },
    { text: "大 黃", species: "dog", want: "大 黃" },
    // eight code points, not UTF-16 units: an emoji counts once
    { text: "🐱🐱🐱🐱🐱🐱🐱🐱🐱", species: "cat", want: "🐱🐱🐱🐱🐱🐱🐱🐱" },
    { text: "abcdefg h", species: "cat", want: "abcdefg " },
    { text: "", species: "bird", want: "咪咪" },
  ])("$text for a $species gives $want", ({ text, species, want }) => {
    expect(cleanName(text, species)).toBe(want);
  });
});

describe("interval", () => {
  test.each([
    [25, 25],
    [15, 15],
    [120, 120],
    [1, 15],
    [240, 120],
    [Number.NaN, 15],
  ])("stored %s puts the slider at %s", (stored, at) => {
    expect(sliderPosition(stored)).toBe(at);
  });

  test("slider and chip values become whole minutes; anything else changes nothing", () => {
    expect(intervalChange("25")).toEqual({ intervalMin: 25 });
    expect(intervalChange(60)).toEqual({ intervalMin: 60 });
    for (const bad of ["", "abc", "2.5", "-5", "0"]) expect(intervalChange(bad)).toBeNull();
  });
});

test("a change is laid over the whole record shown, which stays untouched", () => {
  const shown = rec({ name: "小黑", strict: true });
  const out = withChange(shown, { intervalMin: 45 });
  expect(out).toEqual({ ...shown, intervalMin: 45 });
  expect(Object.keys(out).sort()).toEqual(Object.keys(defaultSettings).sort());
  expect(shown.intervalMin).toBe(30);
});
