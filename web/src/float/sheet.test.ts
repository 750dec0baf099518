import { expect, test } from "vitest";
import { floatSheetView } from "./sheet";

test.each([
  // "away" alone: the floating page cannot see the user leave, so the hold button stands in.
  ["away", { bag: false, hold: true }],
  ["feed", { bag: true, hold: false }],
  ["key", { bag: false, hold: true }],
  ["any", { bag: true, hold: true }],
])("the dismiss setting %s offers %o", (dismiss, want) => {
  expect(floatSheetView(dismiss, true)).toEqual({ ...want, later: true });
});

test("the snooze button only while a snooze is left", () => {
  expect(floatSheetView("feed", false).later).toBe(false);
});
