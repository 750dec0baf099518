import { describe, expect, test } from "vitest";
import { WindowPlacer, windowRect } from "./window";

const screen = { w: 390, h: 844 };

describe("the window rectangle", () => {
  test("a 180-px square around the pet, reaching 30 figure units below its feet", () => {
    expect(windowRect({ x: 312, y: 792, scale: 1.35 }, screen, false)).toEqual({ x: 222, y: 653, w: 180, h: 180 });
    // Half pixels round to whole ones.
    expect(windowRect({ x: 100.5, y: 600.4, scale: 1 }, screen, false)).toEqual({ x: 11, y: 450, w: 180, h: 180 });
  });

  test("the open sheet makes it a 420-px band across the bottom, wherever the pet is", () => {
    for (const pet of [{ x: 20, y: 100, scale: 1 }, { x: 370, y: 792, scale: 1.75 }]) {
      expect(windowRect(pet, screen, true)).toEqual({ x: 0, y: 424, w: 390, h: 420 });
    }
  });
});

describe("telling the host", () => {
  test("only a changed rectangle is sent, and only a new size resizes", () => {
    const placer = new WindowPlacer();
    // The first placement always goes out and sizes the canvas.
    expect(placer.place({ x: 0, y: 0, w: 180, h: 180 })).toEqual({ moved: true, resized: true });
    expect(placer.place({ x: 0, y: 0, w: 180, h: 180 })).toEqual({ moved: false, resized: false });
    expect(placer.place({ x: 1, y: 0, w: 180, h: 180 })).toEqual({ moved: true, resized: false });
    expect(placer.place({ x: 0, y: 424, w: 390, h: 420 })).toEqual({ moved: true, resized: true });
    expect(placer.rect).toEqual({ x: 0, y: 424, w: 390, h: 420 });
    expect(placer.place({ x: 0, y: 424, w: 390, h: 420 })).toEqual({ moved: false, resized: false });
    expect(placer.place({ x: 1, y: 0, w: 180, h: 180 })).toEqual({ moved: true, resized: true });
  });

  test("a pet that moves less than half a pixel sends nothing", () => {
    const placer = new WindowPlacer();
    const pet = { x: 200, y: 700, scale: 1 };
    placer.place(windowRect(pet, screen, false));
    pet.x += 0.3;
    expect(placer.place(windowRect(pet, screen, false)).moved).toBe(false);
    pet.x += 0.3;
    expect(placer.place(windowRect(pet, screen, false)).moved).toBe(true);
  });
});
