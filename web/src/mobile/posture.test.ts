import { describe, expect, test } from "vitest";
import { PetBrain } from "../pet/brain";
import { FaceWatch, FACE_DOWN_IDLE, idleSeconds, isFaceDown, nightView } from "./posture";

test.each([
  [null, false],
  [undefined, false],
  [0, false],
  [150, false],
  [-150, false],
  [150.5, true],
  [-179, true],
  [180, true],
])("tilt %s → face down %s", (beta, down) => {
  expect(isFaceDown(beta)).toBe(down);
});

test("the watch reports only turns over", () => {
  const w = new FaceWatch();
  expect([10, 170, 175, -170, 20, null, 160].map((b) => w.see(b))).toEqual([null, "down", null, null, "up", null, "down"]);
  expect(w.down).toBe(true);
});

test("idle seconds: since the last touch, or longer than any break while face down", () => {
  const t = 1_000_000;
  expect(idleSeconds(false, t + 2500, t)).toBe(2.5);
  expect(idleSeconds(true, t, t)).toBe(FACE_DOWN_IDLE);
  // A clock set back makes no negative idle time.
  expect(idleSeconds(false, t - 5000, t)).toBe(0);
});

describe("night overlay", () => {
  test.each([
    [true, "rest", true],
    [true, "grab", false],
    [true, "sleep", false],
    [false, "rest", false],
  ] as const)("face down %s, pet in %s → shown %s", (down, state, shown) => {
    const brain = new PetBrain();
    brain.pet.state = state;
    expect(nightView(down, brain, "咪咪")).toEqual({ shown, text: "咪咪睡在你的手機上…" });
  });
});
