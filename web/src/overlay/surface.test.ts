import { describe, expect, test } from "vitest";
import { GROW_MARGIN, PetSurface } from "./surface";
import type { Box } from "../domain";

/** A canvas that records what the surface does to it. */
function fakeCanvas() {
  const log: string[] = [];
  const state = { width: 0, height: 0, x: 0, y: 0, t: [1, 0, 0, 1, 0, 0] };
  const ctx = {
    setTransform(a: number, b: number, c: number, d: number, e: number, f: number) {
      state.t = [a, b, c, d, e, f];
    },
    clearRect(x: number, y: number, w: number, h: number) {
      log.push(`clear ${x},${y},${w},${h} at ${state.t.join(",")}`);
    },
  };
  const canvas = {
    ctx,
    resize(w: number, h: number) {
      state.width = w;
      state.height = h;
      state.t = [1, 0, 0, 1, 0, 0];
      log.push(`resize ${w}x${h}`);
    },
    moveTo(x: number, y: number) {
      state.x = x;
      state.y = y;
      log.push(`move ${x},${y}`);
    },
  };
  /** The page box in the canvas's device pixels, through the transform in force. */
  const onCanvas = (b: Box) => {
    const [a, , , d, e, f] = state.t;
    return { x0: a * b.x + e, y0: d * b.y + f, x1: a * (b.x + b.w) + e, y1: d * (b.y + b.h) + f };
  };
  return { canvas, state, log, onCanvas };
}

/** A painter that covers a box relative to the ground point. */
const covering = (gx: number, gy: number, dx: number, dy: number, w: number, h: number) => {
  let calls = 0;
  const paint = () => {
    calls++;
    return { x: gx + dx, y: gy + dy, w, h };
  };
  return { paint, calls: () => calls };
};

describe("pet surface", () => {
  test.each([
    ["whole pixels", 1, 640, 798],
    ["a scaled monitor", 1.25, 1001.37, 797.6],
    ["a double-density screen", 2, 12.25, 400.5],
  ])("on %s the drawing lands inside the canvas, at whole device pixels, where a page-wide canvas would put it", (_, r, gx, gy) => {
    const f = fakeCanvas();
    const s = new PetSurface(f.canvas);
    s.setRatio(r);
    const p = covering(gx, gy, -61.5, -88.2, 130, 92);
    const box = s.draw(gx, gy, p.paint);
    const [a, , , d, e, g] = f.state.t;
    expect([a, d]).toEqual([r, r]);
    // The canvas corner sits on a device pixel, and page point (x, y) maps to
    // the device pixel r·x, r·y of the page.
    expect(Number.isInteger(f.state.x * r) && Number.isInteger(f.state.y * r)).toBe(true);
    expect(e).toBeCloseTo(-f.state.x * r, 9);
    expect(g).toBeCloseTo(-f.state.y * r, 9);
    const c = f.onCanvas(box);
    expect(c.x0).toBeGreaterThanOrEqual(0);
    expect(c.y0).toBeGreaterThanOrEqual(0);
    expect(c.x1).toBeLessThanOrEqual(f.state.width);
    expect(c.y1).toBeLessThanOrEqual(f.state.height);
  });

  test("a box that does not fit grows the surface and the frame is drawn again; one that fits is drawn once", () => {
    const f = fakeCanvas();
    const s = new PetSurface(f.canvas);
    const first = covering(500, 700, -50, -80, 100, 84);
    s.draw(500, 700, first.paint);
    expect(first.calls()).toBe(2);
    expect(s.covers).toEqual({ side: 50 + GROW_MARGIN, up: 80 + GROW_MARGIN, down: 4 + GROW_MARGIN });

    // Same pose further along: no new size, only a move.
    f.log.length = 0;
    const walk = covering(530, 700, -50, -80, 100, 84);
    s.draw(530, 700, walk.paint);
    expect(walk.calls()).toBe(1);
    expect(f.log.filter((l) => l.startsWith("resize"))).toEqual([]);
    expect(f.log.filter((l) => l.startsWith("move"))).toEqual(["move 464,604"]);

    // A bubble above the head: up grows, the sides keep their room.
    const bubble = covering(530, 700, -30, -140, 90, 60);
    s.draw(530, 700, bubble.paint);
    expect(bubble.calls()).toBe(2);
    expect(s.covers).toEqual({ side: 50 + GROW_MARGIN, up: 140 + GROW_MARGIN, down: 4 + GROW_MARGIN });

    // It never shrinks back, so the next small frame resizes nothing.
    f.log.length = 0;
    s.draw(530, 700, walk.paint);
    expect(f.log.filter((l) => l.startsWith("resize"))).toEqual([]);
  });

  test("the pet turning round fits at once: the surface reaches as far to both sides", () => {
    const f = fakeCanvas();
    const s = new PetSurface(f.canvas);
    s.draw(300, 500, covering(300, 500, -20, -60, 90, 62).paint);
    const turned = covering(300, 500, -70, -60, 90, 62);
    s.draw(300, 500, turned.paint);
    expect(turned.calls()).toBe(1);
  });

  test("every frame clears the whole canvas in device pixels before drawing", () => {
    const f = fakeCanvas();
    const s = new PetSurface(f.canvas);
    s.setRatio(2);
    s.draw(100, 100, covering(100, 100, -10, -10, 20, 20).paint);
    f.log.length = 0;
    s.draw(140, 100, covering(140, 100, -10, -10, 20, 20).paint);
    const clears = f.log.filter((l) => l.startsWith("clear"));
    expect(clears).toEqual([`clear 0,0,${f.state.width},${f.state.height} at 1,0,0,1,0,0`]);
  });

  test("a new pixel ratio sizes the canvas again; an empty drawing grows nothing", () => {
    const f = fakeCanvas();
    const s = new PetSurface(f.canvas);
    s.draw(100, 100, covering(100, 100, -10, -10, 20, 20).paint);
    const w1 = f.state.width;
    s.setRatio(2);
    s.draw(100, 100, covering(100, 100, -10, -10, 20, 20).paint);
    expect(f.state.width).toBe(2 * w1 - 1);
    const before = { ...s.covers };
    s.draw(100, 100, () => ({ x: Infinity, y: Infinity, w: -Infinity, h: -Infinity }));
    expect(s.covers).toEqual(before);
  });
});
