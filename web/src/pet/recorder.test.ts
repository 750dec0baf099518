import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { PetBrain, type PetRecord } from "./brain";
import { drawPet } from "./renderer";
import { DisplayListRecorder, parseColor, parseFont, type DisplayOp } from "./recorder";
import { SPECIES, type SpeciesProfile } from "./species";

/** Measures 7 px per character and remembers the fonts it was asked for. */
function measurer() {
  const fonts: string[] = [];
  const measure = (font: string, text: string) => {
    fonts.push(font);
    return { width: [...text].length * 7 } as TextMetrics;
  };
  return { fonts, measure };
}

describe("colours", () => {
  it.each([
    ["#3d7fb0", [61, 127, 176, 1]],
    ["#FFF", [255, 255, 255, 1]],
    ["#f008", [255, 0, 0, 0x88 / 255]],
    ["#11223380", [17, 34, 51, 128 / 255]],
    ["rgba(31,42,51,.14)", [31, 42, 51, 0.14]],
    ["rgba(74, 44, 23, 0.5)", [74, 44, 23, 0.5]],
    ["rgb(300, -4, 12.6)", [255, 0, 13, 1]],
    ["rgb(10 20 30 / 50%)", [10, 20, 30, 0.5]],
    ["rgb(100%, 0%, 50%)", [255, 0, 128, 1]],
    ["rgba(1,2,3,7)", [1, 2, 3, 1]],
    [" transparent ", [0, 0, 0, 0]],
  ])("%s is %j", (text, want) => {
    const c = parseColor(text)!;
    expect(c.slice(0, 3)).toEqual(want.slice(0, 3));
    expect(c[3]).toBeCloseTo(want[3], 6);
  });

  it.each(["#ff", "#12345", "#ggg", "red", "rgb(1,2)", "rgb(1%,2,3)", "rgba(1,2,3,4,5)", "hsl(0,0%,0%)", ""])(
    "%j is no colour",
    (text) => expect(parseColor(text)).toBeNull(),
  );
});

describe("fonts", () => {
  it.each([
    ['600 14px system-ui, "PingFang TC", "Microsoft JhengHei", sans-serif', 600, 14, 'system-ui, "PingFang TC", "Microsoft JhengHei", sans-serif'],
    ["600 16.200000000000003px system-ui", 600, 16.200000000000003, "system-ui"],
    ["10px sans-serif", 400, 10, "sans-serif"],
    ["italic bold 12px/1.5 serif", 700, 12, "serif"],
    ["normal small-caps 950 9pt Noto Sans TC", 900, 12, "Noto Sans TC"],
    ["50 3px a", 100, 3, "a"],
  ])("%j is weight %d, %d px, family %j", (text, weight, size, family) => {
    expect(parseFont(text)).toEqual({ weight, size, family });
  });

  it.each(["14px", "bold", "huge 14px serif", "14em serif", "", "-3px serif"])("%j cannot be read", (text) => {
    expect(parseFont(text)).toBeNull();
  });
});

describe("the recording context", () => {
  it("records calls as ops in order, with parsed styles and 0/1 directions", () => {
    const m = measurer();
    const r = new DisplayListRecorder(m.measure);
    r.save();
    r.translate(10, 20);
    r.scale(-1.35, 1.35);
    r.rotate(0.1);
    r.fillStyle = "#ef9d4f";
    r.strokeStyle = "rgba(31,42,51,.35)";
    r.lineWidth = 1.6;
    r.lineCap = "round";
    r.lineJoin = "bevel";
    r.beginPath();
    r.moveTo(1, 2);
    r.lineTo(3, 4);
    r.quadraticCurveTo(5, 6, 7, 8);
    r.arc(0, 0, 6, 0.2, 5.9, true);
    r.ellipse(0, 0, 2, 3, 0.5, 0, Math.PI * 2);
    r.rect(1, 1, 2, 2);
    r.roundRect(0, 0, 58, 26, 13);
    r.closePath();
    r.fill();
    r.stroke();
    r.globalAlpha = 0.5;
    r.font = '600 14px system-ui, "PingFang TC", sans-serif';
    r.textAlign = "center";
    r.fillText("喵\n～", 4, 5);
    r.restore();
    expect(r.ops).toEqual<DisplayOp[]>([
      ["save"],
      ["translate", 10, 20],
      ["scale", -1.35, 1.35],
      ["rotate", 0.1],
      ["fillStyle", 239, 157, 79, 1],
      ["strokeStyle", 31, 42, 51, 0.35],
      ["lineWidth", 1.6],
      ["lineCap", "round"],
      ["lineJoin", "bevel"],
      ["beginPath"],
      ["moveTo", 1, 2],
      ["lineTo", 3, 4],
      ["quadraticCurveTo", 5, 6, 7, 8],
      ["arc", 0, 0, 6, 0.2, 5.9, 1],
      ["ellipse", 0, 0, 2, 3, 0.5, 0, Math.PI * 2, 0],
      ["rect", 1, 1, 2, 2],
      ["roundRect", 0, 0, 58, 26, 13],
      ["closePath"],
      ["fill"],
      ["stroke"],
      ["globalAlpha", 0.5],
      ["font", 600, 14, 'system-ui, "PingFang TC", sans-serif'],
      ["textAlign", "center"],
      ["fillText", "喵 ～", 4, 5],
      ["restore"],
    ]);
    // Every op survives the trip to the shell as it is.
    expect(JSON.parse(JSON.stringify(r.ops))).toEqual(r.ops);
  });

  it("ignores what a canvas ignores, and keeps the state a canvas keeps", () => {
    const r = new DisplayListRecorder(measurer().measure);
    r.translate(NaN, 1);
    r.moveTo(Infinity, 0);
    r.arc(0, 0, 1, 0, NaN);
    r.fillStyle = "not a colour";
    r.lineWidth = 0;
    r.lineWidth = -2;
    r.globalAlpha = 1.5;
    r.lineCap = "flat" as CanvasLineCap;
    r.textAlign = "middle" as CanvasTextAlign;
    r.font = "huge serif";
    r.restore();
    expect(r.ops).toEqual([]);
    expect([r.fillStyle, r.lineWidth, r.globalAlpha, r.lineCap, r.textAlign, r.font]).toEqual(["#000000", 1, 1, "butt", "start", "10px sans-serif"]);
  });

  it("measures text in the font in force, restored with the state", () => {
    const m = measurer();
    const r = new DisplayListRecorder(m.measure);
    r.font = "600 14px system-ui";
    r.save();
    r.font = "600 9px system-ui";
    expect(r.measureText("呼嚕").width).toBe(14);
    r.restore();
    r.measureText("x");
    expect(m.fonts).toEqual(["600 9px system-ui", "600 14px system-ui"]);
    expect(r.font).toBe("600 14px system-ui");
  });

  it("records a sheet image by its page-set path, from any origin", () => {
    const r = new DisplayListRecorder(measurer().measure);
    r.drawImage({ src: "nappity://app/pets/cat.webp" } as HTMLImageElement, 0, 126, 162, 126, -27, -42, 54, 42);
    r.drawImage({ src: "http://127.0.0.1:5173/pets/dog.webp", naturalWidth: 20, naturalHeight: 10 } as HTMLImageElement, 1, 2);
    expect(r.ops).toEqual([
      ["image", "/pets/cat.webp", 0, 126, 162, 126, -27, -42, 54, 42],
      ["image", "/pets/dog.webp", 0, 0, 20, 10, 1, 2, 20, 10],
    ]);
  });

  it("multiplies every opacity by the frame's own, starting with it", () => {
    const r = new DisplayListRecorder(measurer().measure, 0.5);
    r.globalAlpha = 0.6;
    r.globalAlpha = 1;
    expect(r.ops).toEqual([["globalAlpha", 0.5], ["globalAlpha", 0.3], ["globalAlpha", 0.5]]);
    expect(r.globalAlpha).toBe(1);
  });

  it.each<[string, (r: DisplayListRecorder) => void, RegExp]>([
    ["a gradient", (r) => (r.fillStyle = {} as CanvasGradient), /colour/],
    ["a fill rule", (r) => r.fill("evenodd" as unknown as Path2D), /nonzero/],
    ["a path object", (r) => r.stroke({} as Path2D), /current path/],
    ["corners of different radii", (r) => r.roundRect(0, 0, 9, 9, [1, 2]), /one radius/],
    ["a squeezed text", (r) => r.fillText("x", 0, 0, 20), /maximum width/],
    ["a canvas as image", (r) => r.drawImage({} as HTMLCanvasElement, 0, 0, 1, 1, 0, 0, 1, 1), /source/],
    ["a negative radius", (r) => r.arc(0, 0, -1, 0, 1), /negative/],
  ])("refuses %s with a clear error", (_name, call, message) => {
    expect(() => call(new DisplayListRecorder(measurer().measure))).toThrow(message);
  });
});

describe("recording the renderer", () => {
  class LoadedImage {
    complete = true;
    naturalWidth = 1024;
    src = "";
  }
  beforeEach(() => void ((globalThis as { Image?: unknown }).Image = LoadedImage));
  afterEach(() => void delete (globalThis as { Image?: unknown }).Image);

  const POSES = ["sleep", "sit", "loaf", "groom", "walk", "run", "stand", "jump", "held", "paw", "belly", "eat"] as const;
  let unique = 0;
  const withSheet = (p: SpeciesProfile, sheet: boolean) =>
    sheet ? { ...p, sprites: { ...p.sprites, src: `/pets/${p === SPECIES.cat ? "cat" : "dog"}.webp?${++unique}` } } : { ...p, sprites: undefined as unknown as SpeciesProfile["sprites"] };

  it("keeps every colour, font and op of every pose, sheet or figure, as a canvas would draw it", () => {
    for (const species of ["cat", "dog"] as const) {
      for (const sheet of [true, false]) {
        const profile = withSheet(SPECIES[species], sheet);
        for (const pose of POSES) {
          const pet: PetRecord = { ...new PetBrain().pet, x: 300, y: 400, dir: -1, scale: 1.35, pose, bubble: "呼嚕…", bowl: true, kibble: 5, talk: 1 };
          const m = measurer();
          const r = new DisplayListRecorder(m.measure);
          const box = drawPet(r, pet, profile, 900);
          const names = new Set(r.ops.map((o) => o[0]));
          // Every style the renderer sets is a colour the recorder could read.
          const fills = r.ops.filter((o) => o[0] === "fillStyle" || o[0] === "strokeStyle");
          expect(fills.length).toBeGreaterThan(2);
          expect(names.has("image")).toBe(sheet);
          expect(r.ops.filter((o) => o[0] === "font").length).toBe(pose === "sleep" ? 3 : 1);
          // The bubble is as wide as the measured text plus its padding.
          expect(r.ops).toContainEqual(["roundRect", expect.any(Number), expect.any(Number), 3 * 7 + 18, 26, 13]);
          expect(r.ops.filter((o) => o[0] === "save").length).toBe(r.ops.filter((o) => o[0] === "restore").length);
          expect(Number.isFinite(box.x + box.y + box.w + box.h)).toBe(true);
          expect(r.ops.flat().filter((v) => typeof v === "number" && !Number.isFinite(v))).toEqual([]);
        }
      }
    }
  });
});
