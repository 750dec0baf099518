import { expect, test } from "vitest";
import type { Mode, PetState } from "../domain";
import { PetBrain } from "../pet/brain";
import { tapAction } from "./tap";

test.each([
  ["free", "sleep", false, "pat"],
  ["free", "tosleep", false, "pat"],
  ["remind", "grab", false, "open-sheet"],
  ["remind", "regrab", false, "open-sheet"],
  ["remind", "grab", true, null],
  ["remind", "approach", false, null],
  ["remind", "leave", false, null],
  ["remind", "eat", false, null],
  ["remind", "snooze", false, null],
] as const)("a tap on the pet in %s/%s, sheet open %s: %s", (mode: Mode, state: PetState, sheetOpen, want) => {
  const brain = new PetBrain();
  brain.pet.state = state;
  expect(brain.mode).toBe(mode);
  expect(tapAction(brain, sheetOpen)).toBe(want);
});
