import { describe, expect, test } from "vitest";
import { appInFront, moveWindow, openApp, placesWindow, type FloatHost } from "./float";

const throwing = () => {
  throw new Error("bridge gone");
};

describe("the floating page's host calls", () => {
  test.each([
    ["a host answering true", { appInFront: () => true }, true],
    ["a host answering false", { appInFront: () => false }, false],
    ["a host answering something else truthy", { appInFront: () => "true" as unknown as boolean }, false],
    ["a host that throws", { appInFront: throwing }, false],
    ["a host without the call", {}, false],
    ["no host", null, false],
  ])("main app in front, %s: %s", (_, host, want) => {
    expect(appInFront(host as FloatHost | null)).toBe(want);
  });

  test("the rectangle goes to the host as four numbers; a failing host is survived", () => {
    const moves: number[][] = [];
    moveWindow({ moveWindow: (...a) => void moves.push(a) }, { x: 10, y: 20, w: 180, h: 180 });
    expect(moves).toEqual([[10, 20, 180, 180]]);
    expect(() => moveWindow({ moveWindow: throwing }, { x: 0, y: 0, w: 1, h: 1 })).not.toThrow();
    expect(() => openApp({ openApp: throwing })).not.toThrow();
    expect(() => moveWindow(null, { x: 0, y: 0, w: 1, h: 1 })).not.toThrow();
  });

  test("only a host that can move the window places it", () => {
    expect(placesWindow({ moveWindow: () => {} })).toBe(true);
    expect(placesWindow({ vibrate: () => {} })).toBe(false);
    expect(placesWindow(null)).toBe(false);
  });
});
