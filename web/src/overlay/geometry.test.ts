import { describe, expect, test } from "vitest";
import { cardPlacement, distanceToRect, outsideArea, toPage, withinRect } from "./geometry";

describe("cardPlacement", () => {
  // Card 288 × 200 on a 1920 × 1040 page.
  test.each([
    { name: "near the right edge, pet on the left: goes left", a: [1800, 500], petX: 1700, pageW: 1920, left: 1442 },
    { name: "near the left edge, pet on the right: goes right", a: [100, 500], petX: 200, pageW: 1920, left: 170 },
    { name: "pet on the left, room both sides: goes right", a: [900, 500], petX: 800, pageW: 1920, left: 970 },
    { name: "pet on the right, room both sides: goes left", a: [900, 500], petX: 1000, pageW: 1920, left: 542 },
    { name: "pet on the left, room on neither side: right, held inside", a: [300, 500], petX: 200, pageW: 600, left: 300 },
    { name: "pet on the right, room on neither side: left, held inside", a: [300, 500], petX: 400, pageW: 600, left: 12 },
  ])("$name", ({ a, petX, pageW, left }) => {
    expect(cardPlacement({ x: a[0], y: a[1] }, petX, 288, 200, pageW, 1040)).toEqual({ left, top: 400 });
  });

  test("held 12 px inside the page, and 12 wins on a page too small for both bounds", () => {
    expect(cardPlacement({ x: 900, y: 20 }, 800, 288, 200, 1920, 1040).top).toBe(12);
    expect(cardPlacement({ x: 900, y: 1030 }, 800, 288, 200, 1920, 1040).top).toBe(1040 - 200 - 12);
    expect(cardPlacement({ x: 100, y: 100 }, 50, 288, 200, 200, 150)).toEqual({ left: 12, top: 12 });
  });
});

test("desktop points to page points, and the far edges belong to the next monitor", () => {
  const area = { x: 1920, y: 0, width: 2560, height: 1400, scale: 2 };
  expect(toPage(area, 2020, 300, { x: 0, y: 0 })).toEqual({ x: 50, y: 150 });
  expect([1919, 1920, 4479, 4480].map((x) => outsideArea(area, x, 10))).toEqual([true, false, false, true]);
  expect([-1, 0, 1399, 1400].map((y) => outsideArea(area, 2000, y))).toEqual([true, false, false, true]);
});

test("distance to a rectangle and nearness with a margin, edges included", () => {
  const r = { left: 100, top: 100, width: 200, height: 100 };
  expect(distanceToRect(r, 150, 150)).toBe(0);
  expect(distanceToRect(r, 660, 150)).toBe(360);
  expect(distanceToRect(r, 303, 204)).toBe(5);
  expect(withinRect(r, 96, 150, 4)).toBe(true);
  expect(withinRect(r, 95.9, 150, 4)).toBe(false);
  expect(withinRect(r, 304, 204, 4)).toBe(true);
});
