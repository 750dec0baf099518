import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { SavedNote } from "./saved-note";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test("the note stays until 1500 ms after the last of two quick saves", () => {
  const shown: string[] = [];
  const note = new SavedNote((t) => shown.push(t));
  note.saved();
  vi.advanceTimersByTime(1000);
  note.saved();
  vi.advanceTimersByTime(1499);
  expect(shown).toEqual(["已儲存", "已儲存"]);
  vi.advanceTimersByTime(1);
  expect(shown).toEqual(["已儲存", "已儲存", ""]);
  vi.advanceTimersByTime(5000);
  expect(shown.length).toBe(3);
});
