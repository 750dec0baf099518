import { afterEach, describe, expect, test, vi } from "vitest";
import { ACTIVITIES, moodWeights, pickWeighted, SPECIES, speciesProfile, type Weights } from "./species";
import type { Liveliness, Species } from "../domain";

const w = (sleep: number, idle: number, groom: number, walk: number, zoom: number, play: number): Weights =>
  ({ sleep, idle, groom, walk, zoom, play });

describe("moodWeights", () => {
  test.each<[string, Species, number, number, string, number, boolean, Weights]>([
    ["cat at noon", "cat", 0.5, 0.5, "normal", 12, true, w(50, 20, 10, 11, 5, 5.5)],
    ["cat at 06:00 (dawn)", "cat", 0.5, 0.5, "normal", 6, true, w(50, 20, 10, 11, 11, 5.5)],
    ["cat at 08:00", "cat", 0.5, 0.5, "normal", 8, true, w(50, 20, 10, 11, 5, 5.5)],
    ["cat at 17:00 (dusk)", "cat", 0.5, 0.5, "normal", 17, true, w(50, 20, 10, 11, 11, 5.5)],
    ["cat at 20:00", "cat", 0.5, 0.5, "normal", 20, true, w(50, 20, 10, 11, 5, 5.5)],
    ["cat at 05:00 gets dawn, no night rule", "cat", 0.5, 0.5, "normal", 5, true, w(50, 20, 10, 11, 11, 5.5)],
    ["cat at 23:00 has no night rule", "cat", 0.5, 0.5, "normal", 23, true, w(50, 20, 10, 11, 5, 5.5)],
    ["dog at 23:00 (night)", "dog", 0.5, 0.5, "normal", 23, true, w(64, 20, 5, 16.5, 5, 11)],
    ["dog at 05:00 (night, no dawn rule)", "dog", 0.5, 0.5, "normal", 5, true, w(64, 20, 5, 16.5, 5, 11)],
    ["dog at 06:00", "dog", 0.5, 0.5, "normal", 6, true, w(40, 20, 5, 16.5, 10, 11)],
    ["dog at 22:00 (night)", "dog", 0.5, 0.5, "normal", 22, true, w(64, 20, 5, 16.5, 5, 11)],
    ["dog, tired, curious, lively, 18:00", "dog", 0, 1, "lively", 18, true, w(42, 20, 5, 31.2, 4.8, 25.2)],
    ["cat, rested, incurious, calm, noon", "cat", 1, 0, "calm", 12, true, w(35, 20, 10, 4.2, 4.25, 1.4)],
    ["unknown liveliness acts as normal", "cat", 0.5, 0.5, "frantic", 12, true, w(50, 20, 10, 11, 5, 5.5)],
    ["pointer unknown: no play", "dog", 0.5, 0.5, "lively", 12, false, w(28, 20, 5, 21.45, 16, 0)],
  ])("%s", (_name, species, energy, curious, liveliness, hour, pointerKnown, want) => {
    const got = moodWeights(species, { energy, curious }, liveliness as Liveliness, hour, pointerKnown);
    expect(Object.keys(got)).toEqual([...ACTIVITIES]);
    for (const k of ACTIVITIES) expect(got[k], k).toBeCloseTo(want[k], 10);
  });

  test("leaves the profile's own weights untouched", () => {
    const before = { ...SPECIES.cat.weights };
    moodWeights("cat", { energy: 0, curious: 1 }, "lively", 6, false);
    expect(SPECIES.cat.weights).toEqual(before);
    expect(Object.isFrozen(SPECIES.cat.weights)).toBe(true);
  });
});

describe("pickWeighted", () => {
  const noon = w(50, 20, 10, 11, 5, 5.5); // sum 101.5

  test.each<[string, Weights, number, string]>([
    ["r = 0 gives the first key", noon, 0, "sleep"],
    ["r = 0 gives sleep even at weight 0", w(0, 1, 1, 1, 1, 1), 0, "sleep"],
    ["remainder 50.75 passes sleep", noon, 0.5, "idle"],
    ["a draw exactly on the sleep boundary stays with sleep", w(50, 50, 0, 0, 0, 0), 0.5, "sleep"],
    ["a draw on a later boundary goes to the earlier key", w(1, 1, 1, 1, 0, 0), 0.75, "groom"],
    ["the top of the range lands on the last weighted key", noon, 0.999999, "play"],
  ])("%s", (_name, weights, r, want) => {
    expect(pickWeighted(weights, r)).toBe(want);
  });

  test("a zero-weight key is never drawn across the whole range", () => {
    const weights = w(3, 0, 2, 0, 1, 0);
    const seen = new Set<string>();
    for (let i = 1; i < 1000; i++) seen.add(pickWeighted(weights, i / 1000));
    expect([...seen].sort()).toEqual(["groom", "sleep", "zoom"]);
  });

  test("a remainder left over by rounding falls through to the last key", () => {
    // 0.1 + 0.2 rounds above 0.3, so r·sum stays above the summed weights.
    expect(pickWeighted(w(0.1, 0.2, 0, 0, 0, 0), 1)).toBe("play");
  });

  test("draws from Math.random when no r is given", () => {
    const spy = vi.spyOn(Math, "random").mockReturnValue(0.6);
    expect(pickWeighted(noon)).toBe("idle");
    spy.mockReturnValue(0.999);
    expect(pickWeighted(noon)).toBe("play");
  });
  afterEach(() => vi.restoreAllMocks());
});

test("an unknown species is a clear error", () => {
  expect(() => speciesProfile("hamster")).toThrow(/unknown species "hamster"/);
  expect(() => speciesProfile("toString")).toThrow(/unknown species/);
  expect(speciesProfile("dog").paw).toBe(SPECIES.dog.sprites.paw);
});
