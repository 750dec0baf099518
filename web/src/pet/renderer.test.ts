import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { PetBrain, type PetRecord } from "./brain";
import { BREATH_MS, drawPet, loopPeriod, type PetContext } from "./renderer";
import { SPECIES, type FrameList, type SpeciesProfile } from "./species";

// A 2D context that records every call with the transform in force, so tests
// can check what was drawn where without a canvas.
type M = [number, number, number, number, number, number];
interface Call {
  op: string;
  args: unknown[];
  m: M;
  alpha: number;
  fillStyle: string;
  font: string;
  textAlign: string;
}

class RecordingContext {
  calls: Call[] = [];
  m: M = [1, 0, 0, 1, 0, 0];
  private stack: { m: M; alpha: number }[] = [];
  fillStyle = "#000";
  strokeStyle = "#000";
  lineWidth = 1;
  lineCap = "butt";
  lineJoin = "miter";
  globalAlpha = 1;
  font = "10px sans-serif";
  textAlign = "start";
  roundRect?: (...a: unknown[]) => void = (...a) => this.rec("roundRect", a);
  constructor(private charWidth = 10) {}
  private rec(op: string, args: unknown[]) {
    this.calls.push({ op, args, m: [...this.m], alpha: this.globalAlpha, fillStyle: this.fillStyle, font: this.font, textAlign: this.textAlign });
  }
  private mul(n: M) {
    const [a, b, c, d, e, f] = this.m;
    this.m = [a * n[0] + c * n[1], b * n[0] + d * n[1], a * n[2] + c * n[3], b * n[2] + d * n[3], a * n[4] + c * n[5] + e, b * n[4] + d * n[5] + f];
  }
  save() { this.stack.push({ m: [...this.m], alpha: this.globalAlpha }); this.rec("save", []); }
  restore() { const s = this.stack.pop()!; this.m = s.m; this.globalAlpha = s.alpha; this.rec("restore", []); }
  translate(x: number, y: number) { this.rec("translate", [x, y]); this.mul([1, 0, 0, 1, x, y]); }
  scale(x: number, y: number) { this.rec("scale", [x, y]); this.mul([x, 0, 0, y, 0, 0]); }
  rotate(r: number) { this.rec("rotate", [r]); this.mul([Math.cos(r), Math.sin(r), -Math.sin(r), Math.cos(r), 0, 0]); }
  measureText(t: string) { return { width: [...t].length * this.charWidth } as TextMetrics; }
  beginPath() { this.rec("beginPath", []); }
  closePath() {} moveTo(...a: unknown[]) { this.rec("moveTo", a); } lineTo(...a: unknown[]) { this.rec("lineTo", a); }
  quadraticCurveTo(...a: unknown[]) { this.rec("quadraticCurveTo", a); } arc(...a: unknown[]) { this.rec("arc", a); }
  ellipse(...a: unknown[]) { this.rec("ellipse", a); } rect(...a: unknown[]) { this.rec("rect", a); }
  fill() { this.rec("fill", []); } stroke() { this.rec("stroke", []); }
  drawImage(...a: unknown[]) { this.rec("drawImage", a); }
  fillText(...a: unknown[]) { this.rec("fillText", a); }
  of(op: string) { return this.calls.filter((c) => c.op === op); }
}

const apply = (m: M, x: number, y: number) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];

// A stand-in image element: tests decide when (and whether) it loads.
class FakeImage {
  static made: FakeImage[] = [];
  complete = false;
  naturalWidth = 0;
  srcSets = 0;
  private s = "";
  constructor() { FakeImage.made.push(this); }
  set src(v: string) { this.s = v; this.srcSets++; }
  get src() { return this.s; }
  load() { this.complete = true; this.naturalWidth = 1024; }
  fail() { this.complete = true; this.naturalWidth = 0; }
}

let unique = 0;
/** A profile with a sheet source no other test has used (the cache is page-wide). */
function profile(species: "cat" | "dog" = "cat"): SpeciesProfile {
  const p = SPECIES[species];
  return { ...p, sprites: { ...p.sprites, src: `/test/${species}-${++unique}.webp` } };
}
/** Draws once so the sheet is requested, then marks it loaded. */
function loaded(species: "cat" | "dog" = "cat"): SpeciesProfile {
  const p = profile(species);
  drawPet(new RecordingContext() as unknown as PetContext, pet(), p, 0);
  FakeImage.made.at(-1)!.load();
  return p;
}
function pet(over: Partial<PetRecord> = {}): PetRecord {
  return { ...new PetBrain().pet, x: 400, y: 500, scale: 1, seed: 0, ...over };
}
function draw(p: SpeciesProfile, over: Partial<PetRecord>, now = 0, ctx = new RecordingContext()) {
  const box = drawPet(ctx as unknown as PetContext, pet(over), p, now);
  return { ctx, box };
}
/** The sheet frame a draw used, as list name and index. */
function frameOf(p: SpeciesProfile, ctx: RecordingContext): string {
  const imgs = ctx.of("drawImage");
  expect(imgs).toHaveLength(1);
  const src = imgs[0].args.slice(1, 5);
  for (const [list, rects] of Object.entries(p.sprites.frames)) {
    const i = rects.findIndex((r) => r.every((v, j) => v === src[j]));
    if (i >= 0) return `${list}${i}`;
  }
  return "none";
}

beforeEach(() => {
  (globalThis as { Image?: unknown }).Image = FakeImage;
});
afterEach(() => {
  delete (globalThis as { Image?: unknown }).Image;
});

describe("frame choice", () => {
  const TAU = 2 * Math.PI;
  it.each([
    ["walk", 0, 0, "walk0"],
    ["walk", (TAU * 5.5) / 6, 0, "walk5"],
    ["walk", TAU, 0, "walk0"],
    ["walk", -0.1, 0, "walk5"],
    ["run", (TAU * 1.5) / 4, 0, "run1"],
    ["run", TAU * 3.99, 0, "run3"],
    ["stand", 3, 0, "walk0"],
    ["sit", 0, 0, "paw0"],
    ["paw", 0, 949, "paw2"],
    ["paw", 0, 950, "paw1"],
    ["paw", 0, 1299, "paw1"],
    ["paw", 0, 1300, "paw2"],
    ["loaf", 0, 0, "loaf0"],
    ["sleep", 0, 1699, "sleep0"],
    ["sleep", 0, 1700, "sleep1"],
    ["sleep", 0, 3400, "sleep0"],
    ["belly", 0, 379, "belly0"],
    ["belly", 0, 380, "belly1"],
    ["eat", 0, 419, "eat0"],
    ["eat", 0, 420, "eat1"],
    ["groom", 0, 519, "groom0"],
    ["groom", 0, 520, "groom1"],
    ["jump", 0, 0, "leap0"],
    ["held", 0, 0, "held0"],
    ["dance", 0, 0, "paw0"],
  ])("%s at phase %d, %d ms shows %s", (pose, phase, now, want) => {
    const p = loaded();
    const { ctx } = draw(p, { pose: pose as PetRecord["pose"], phase }, now);
    expect(frameOf(p, ctx)).toBe(want);
  });

  it("draws the frame at a third of its pixel size, bottom-centred on the ground point", () => {
    const p = loaded("dog");
    const { ctx } = draw(p, { pose: "stand", scale: 1.5 });
    const c = ctx.of("drawImage")[0];
    const [w, h] = [162 / 3, 126 / 3];
    expect(c.args.slice(5)).toEqual([-w / 2, -h, w, h]);
    expect(apply(c.m, 0, 0)).toEqual([400, 500]);
    expect(apply(c.m, -w / 2, -h)).toEqual([400 - 1.5 * (w / 2), 500 - 1.5 * h]);
  });
});

describe("facing, turns and breathing", () => {
  it("mirrors a left-facing pet around its ground point", () => {
    const p = loaded();
    for (const dir of [1, -1] as const) {
      const c = draw(p, { pose: "walk", dir, scale: 1.35 }).ctx.of("drawImage")[0];
      const [fx] = apply(c.m, 10, 0); // a point ahead of the ground point in the pet's own frame
      expect(Math.sign(fx - 400)).toBe(dir);
      expect(Math.abs(fx - 400)).toBeCloseTo(13.5);
    }
  });

  // The figure's "up" on screen leans right when it turns clockwise.
  const upOnScreen = (c: Call) => {
    const [x0, y0] = apply(c.m, 0, 0);
    const [x1, y1] = apply(c.m, 0, -10);
    return [x1 - x0, y1 - y0];
  };
  it.each([
    ["rising to the right", 1, 0.35, "clockwise"],
    ["rising to the left", -1, -0.35, "clockwise"],
    ["falling to the right", 1, -0.35, "anticlockwise"],
    ["falling to the left", -1, 0.35, "anticlockwise"],
  ] as const)("a jump %s turns %s on screen by 0.175 rad", (_name, dir, vyHint, sense) => {
    const clockwise = sense === "clockwise" ? 1 : -1;
    const p = loaded();
    const c = draw(p, { pose: "jump", dir, vyHint }).ctx.of("drawImage")[0];
    const [ux, uy] = upOnScreen(c);
    expect(Math.sign(ux)).toBe(clockwise);
    expect(Math.atan2(Math.abs(ux), -uy)).toBeCloseTo(0.175, 5);
  });

  it("clamps the jump tilt at ±0.25 and swings a held pet by 0.12·sin(0.006·now)", () => {
    const p = loaded();
    expect(draw(p, { pose: "jump", vyHint: 3 }).ctx.of("rotate")[0].args[0]).toBeCloseTo(0.25);
    expect(draw(p, { pose: "jump", vyHint: -3 }).ctx.of("rotate")[0].args[0]).toBeCloseTo(-0.25);
    const now = Math.PI / 2 / 0.006;
    const held = draw(p, { pose: "held" }, now).ctx;
    expect(held.of("rotate")[0].args[0]).toBeCloseTo(0.12);
    // Top centre of the hanging frame: 4 units above the hang point, 30 units up.
    const c = held.of("drawImage")[0];
    expect(c.args.slice(5, 7)).toEqual([-112 / 6, -4]);
  });

  it("breathes only in sit, loaf and sleep, keeping the area", () => {
    const p = loaded();
    const peak = Math.PI / 2 / 0.0022; // sin = 1
    const breath = (pose: PetRecord["pose"]) => {
      const scales = draw(p, { pose }, peak).ctx.of("scale");
      return scales[1].args as number[]; // after the facing scale
    };
    for (const pose of ["sit", "loaf", "sleep"] as const) {
      const [sx, sy] = breath(pose);
      expect(sy).toBeCloseTo(1.012);
      expect(sx * sy * sx).toBeCloseTo(1); // width by 1/√b: area kept
    }
    for (const pose of ["walk", "run", "stand", "paw", "belly", "eat", "groom"] as const) {
      expect(breath(pose)).toEqual([1, 1]);
    }
  });
});

describe("loops", () => {
  it("a pet kept in place in a breathing or alternating pose on its sheet looks the same again one loop later; other pets do not loop", () => {
    const p = loaded();
    for (const pose of ["sleep", "sit", "loaf"] as const) expect(loopPeriod(pet({ pose }), p)).toBe(BREATH_MS);
    for (const pose of ["sleep", "sit", "loaf", "belly", "groom", "stand"] as const) {
      const period = loopPeriod(pet({ pose }), p)!;
      for (const now of [0, 170, 1234, 2999]) {
        const once = draw(p, { pose, scale: 1.4 }, now).ctx.calls;
        const again = draw(p, { pose, scale: 1.4 }, now + period).ctx.calls;
        expect(again.map((c) => [c.op, c.args.map((a) => (typeof a === "number" ? +a.toFixed(6) : a))])).toEqual(
          once.map((c) => [c.op, c.args.map((a) => (typeof a === "number" ? +a.toFixed(6) : a))]),
        );
      }
    }
    for (const pose of ["walk", "run", "jump", "held", "paw", "eat"] as const) expect(loopPeriod(pet({ pose }), p)).toBeNull();
    expect(loopPeriod(pet({ pose: "sleep", bubble: "…" }), p)).toBeNull();
    // Before the sheet has loaded the drawn figure blinks at its own times.
    expect(loopPeriod(pet({ pose: "sleep" }), profile())).toBeNull();
  });
});

describe("marks and bubble", () => {
  const zs = (ctx: RecordingContext) => ctx.of("fillText").filter((c) => c.args[0] === "z");

  it("sleep marks fade out while rising 14 px, then start over; never mirrored", () => {
    const p = profile(); // vector figure: height 58
    const at = (now: number, dir: 1 | -1 = 1) => zs(draw(p, { pose: "sleep", dir, scale: 1.5 }, now).ctx);
    const [big, small] = at(0);
    expect(big.alpha).toBe(1);
    expect(big.args.slice(1)).toEqual([400 + 14 * 1.5, 500 - 60 * 1.5]);
    expect(small.args.slice(1)).toEqual([400 + 22 * 1.5, 500 - 68 * 1.5]);
    expect(big.font).toBe("600 18px system-ui");
    expect(small.font).toBe("600 13.5px system-ui");
    const mid = at(BREATH_MS / 4)[0];
    expect(mid.alpha).toBeCloseTo(0.5);
    expect(mid.args[2] as number).toBeCloseTo(500 - 90 - 7);
    expect(at(BREATH_MS / 2 + 1e-6)[0].alpha).toBeCloseTo(1, 3);
    const left = at(0, -1);
    expect(left[0].args[1]).toBe(400 - 21);
    expect(left[0].m).toEqual([1, 0, 0, 1, 0, 0]);
    expect(zs(draw(p, { pose: "sit" }).ctx)).toHaveLength(0);
  });

  it("bubble box is text width + 18 by 26 with radius 13, font 14 px at any scale", () => {
    const p = profile();
    const { ctx } = draw(p, { pose: "sit", bubble: "喵～!!", scale: 1.75, dir: -1 });
    const bx = 400 - 12 * 1.75, by = 500 - 70 * 1.75;
    expect(ctx.of("roundRect")[0].args).toEqual([bx - 29, by - 24, 58, 26, 13]);
    const text = ctx.of("fillText").find((c) => c.args[0] === "喵～!!")!;
    expect(text.args.slice(1)).toEqual([bx, by - 6]);
    expect(text.textAlign).toBe("center");
    expect(text.font).toBe('600 14px system-ui, "PingFang TC", "Microsoft JhengHei", sans-serif');
    expect(ctx.textAlign).toBe("left");
    // The tail's point hangs 8 px under the bubble point.
    expect(ctx.of("lineTo").some((c) => c.args[0] === bx && c.args[1] === by + 8)).toBe(true);
  });

  it("uses a plain rectangle where the surface has no rounded rectangle", () => {
    const ctx = new RecordingContext(5);
    ctx.roundRect = undefined;
    draw(profile(), { pose: "sit", bubble: "！" }, 0, ctx);
    expect(ctx.of("rect")[0].args.slice(2)).toEqual([23, 26]);
  });

  it("lifts the bubble of a held pet to the hanging frame's top", () => {
    const p = loaded();
    const h = 178 / 3;
    const { ctx } = draw(p, { pose: "held", bubble: "喵…？", scale: 1 });
    // Figure height h − 26, lifted by a further 26: the bubble point is h above the ground point.
    expect(ctx.of("roundRect")[0].args[1]).toBeCloseTo(500 - h - 24);
    const vec = draw(profile(), { pose: "held", bubble: "x" }).ctx;
    expect(vec.of("roundRect")[0].args[1]).toBe(500 - 84 - 24);
  });
});

describe("bowl and kibble", () => {
  const kibble = (ctx: RecordingContext) =>
    ctx.of("ellipse")
      .filter((c) => {
        const next = ctx.calls[ctx.calls.indexOf(c) + 1];
        return next?.op === "fill" && next.fillStyle === "#a0622d";
      })
      .map((c) => [c.args[0], c.args[1]]);

  it.each([
    [8, [[35, -10], [39.5, -10], [44, -10], [48.5, -10], [35, -12.5], [39.5, -12.5], [44, -12.5], [48.5, -12.5]]],
    [5, [[35, -10], [39.5, -10], [44, -10], [48.5, -10], [35, -12.5]]],
    [0, []],
  ])("%d kibble in rows of four from the left (vector figure)", (n, want) => {
    const { ctx } = draw(profile(), { pose: "eat", bowl: true, kibble: n });
    expect(kibble(ctx)).toEqual(want);
  });

  it("moves the bowl to the sheet frame's front edge (offset w/2 − 50)", () => {
    const p = loaded();
    const { ctx } = draw(p, { pose: "eat", bowl: true, kibble: 1 }, 0);
    const o = 244 / 6 - 50;
    expect(ctx.of("moveTo").at(-1)!.args).toEqual([30 + o, -9]);
    expect(kibble(ctx)).toEqual([[35 + o, -10]]);
    expect(draw(p, { pose: "eat", bowl: false }).ctx.of("moveTo")).toHaveLength(0);
  });
});

describe("sheet loading", () => {
  it("draws the vector figure while the sheet loads, then the sheet, with one request", () => {
    const p = profile();
    const before = FakeImage.made.length;
    expect(draw(p, { pose: "sit" }).ctx.of("drawImage")).toHaveLength(0);
    expect(draw(p, { pose: "sit" }).ctx.of("drawImage")).toHaveLength(0);
    expect(FakeImage.made.length).toBe(before + 1);
    const img = FakeImage.made.at(-1)!;
    expect(img.src).toBe(p.sprites.src);
    img.load();
    expect(draw(p, { pose: "sit" }).ctx.of("drawImage")).toHaveLength(1);
    expect(FakeImage.made.length).toBe(before + 1);
    expect(img.srcSets).toBe(1);
  });

  it("keeps the vector figure after a failed load and never asks again", () => {
    const p = profile("dog");
    draw(p, { pose: "walk" });
    const img = FakeImage.made.at(-1)!;
    img.fail();
    const count = FakeImage.made.length;
    for (let i = 0; i < 3; i++) {
      const { ctx } = draw(p, { pose: "walk" });
      expect(ctx.of("drawImage")).toHaveLength(0);
      expect(ctx.of("ellipse").length).toBeGreaterThan(5);
    }
    expect(FakeImage.made.length).toBe(count);
    expect(img.srcSets).toBe(1);
  });

  it("draws the vector figure when there is no image facility at all", () => {
    delete (globalThis as { Image?: unknown }).Image;
    const { ctx } = draw(profile(), { pose: "sit" });
    expect(ctx.of("drawImage")).toHaveLength(0);
    expect(ctx.of("ellipse").length).toBeGreaterThan(5);
  });

  it("shares one image between pets of the same sheet", () => {
    const p = profile();
    const count = FakeImage.made.length;
    draw(p, { pose: "sit" });
    draw({ ...p }, { pose: "walk", x: 10 });
    expect(FakeImage.made.length).toBe(count + 1);
  });
});

describe("the vector figure", () => {
  it("keeps the pet record and profile unchanged", () => {
    const p = profile();
    const rec = pet({ pose: "paw", bubble: "！", bowl: true, kibble: 3 });
    const copy = structuredClone(rec);
    drawPet(new RecordingContext() as unknown as PetContext, rec, p, 1234);
    expect(rec).toEqual(copy);
  });

  it.each(["cat", "dog"] as const)("%s: every pose leaves the transform as it found it", (sp) => {
    const poses: PetRecord["pose"][] = ["sleep", "sit", "loaf", "groom", "walk", "run", "stand", "jump", "held", "paw", "belly", "eat"];
    for (const pose of poses) {
      for (const p of [profile(sp), loaded(sp)]) {
        const ctx = new RecordingContext();
        draw(p, { pose, bubble: "hi", bowl: true, kibble: 8 }, 777, ctx);
        expect(ctx.m).toEqual([1, 0, 0, 1, 0, 0]);
        expect(ctx.of("save").length).toBe(ctx.of("restore").length);
      }
    }
  });

  it("only the shadow for an unknown pose", () => {
    const { ctx } = draw(profile(), { pose: "dance" as PetRecord["pose"] });
    expect(ctx.of("ellipse").map((c) => c.args.slice(2, 4))).toEqual([[24, 3.5]]);
  });
});

// Keep the frame list names honest for the table above.
const _lists: FrameList[] = ["walk", "run", "paw", "sleep", "belly", "eat", "loaf", "groom", "crouch", "leap", "held"];
void _lists;
