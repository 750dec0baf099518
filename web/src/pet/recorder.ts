// The renderer's second back end: instead of painting, it writes the frame
// down as a display list the shell replays natively. Colours and fonts leave
// here already parsed, so the shell never reads CSS. Calls a canvas would
// silently ignore (non-finite numbers, an unparsable colour or font, a bad
// line cap) are ignored here too, so both back ends draw the same picture;
// what only a canvas can do (gradients, paths objects, fill rules, text
// squeezed to a width) throws, since the list could not carry it.
import type { PetContext } from "./renderer";

export type Rgba = readonly [r: number, g: number, b: number, a: number];

export type DisplayOp =
  | readonly ["save"]
  | readonly ["restore"]
  | readonly ["translate", number, number]
  | readonly ["scale", number, number]
  | readonly ["rotate", number]
  | readonly ["beginPath"]
  | readonly ["closePath"]
  | readonly ["moveTo", number, number]
  | readonly ["lineTo", number, number]
  | readonly ["quadraticCurveTo", number, number, number, number]
  | readonly ["arc", number, number, number, number, number, 0 | 1]
  | readonly ["ellipse", number, number, number, number, number, number, number, 0 | 1]
  | readonly ["rect", number, number, number, number]
  | readonly ["roundRect", number, number, number, number, number]
  | readonly ["fill"]
  | readonly ["stroke"]
  | readonly ["fillStyle", number, number, number, number]
  | readonly ["strokeStyle", number, number, number, number]
  | readonly ["lineWidth", number]
  | readonly ["globalAlpha", number]
  | readonly ["lineCap", CanvasLineCap]
  | readonly ["lineJoin", CanvasLineJoin]
  | readonly ["font", number, number, string]
  | readonly ["textAlign", CanvasTextAlign]
  | readonly ["fillText", string, number, number]
  | readonly ["image", string, number, number, number, number, number, number, number, number];

// ---------- colours ----------

const NUMBER = String.raw`[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?`;
const RGB_FUNC = new RegExp(
  String.raw`^rgba?\(\s*(${NUMBER}%?)\s*(?:,\s*|\s+)(${NUMBER}%?)\s*(?:,\s*|\s+)(${NUMBER}%?)\s*(?:(?:,|/)\s*(${NUMBER}%?)\s*)?\)$`,
  "i",
);

const channel = (t: string) => {
  const v = t.endsWith("%") ? (parseFloat(t) * 255) / 100 : parseFloat(t);
  return Math.round(Math.min(255, Math.max(0, v)));
};
const alphaOf = (t: string | undefined) => {
  if (t === undefined) return 1;
  const v = t.endsWith("%") ? parseFloat(t) / 100 : parseFloat(t);
  return Math.min(1, Math.max(0, v));
};

/** A CSS colour (`#rgb`, `#rgba`, `#rrggbb`, `#rrggbbaa`, `rgb()`, `rgba()`, `transparent`) as 0–255 channels and 0–1 alpha; null when it is none of these. */
export function parseColor(text: string): Rgba | null {
  const s = text.trim().toLowerCase();
  if (s === "transparent") return [0, 0, 0, 0];
  if (s.startsWith("#")) {
    const hex = s.slice(1);
    if (!/^[0-9a-f]+$/.test(hex)) return null;
    if (hex.length === 3 || hex.length === 4) {
      const [r, g, b, a = 15] = [...hex].map((c) => parseInt(c, 16));
      return [r * 17, g * 17, b * 17, (a * 17) / 255];
    }
    if (hex.length === 6 || hex.length === 8) {
      const v = (i: number) => parseInt(hex.slice(i, i + 2), 16);
      return [v(0), v(2), v(4), hex.length === 8 ? v(6) / 255 : 1];
    }
    return null;
  }
  const m = RGB_FUNC.exec(s);
  if (!m) return null;
  // Either every colour channel is a percentage or none is.
  if (new Set([m[1], m[2], m[3]].map((t) => t.endsWith("%"))).size > 1) return null;
  return [channel(m[1]), channel(m[2]), channel(m[3]), alphaOf(m[4])];
}

// ---------- fonts ----------

export interface FontParts {
  weight: number;
  size: number;
  family: string;
}

const FONT_SIZE = new RegExp(String.raw`^(${NUMBER})(px|pt)(?:/\S+)?$`, "i");
// Relative weights count from the normal weight a canvas starts from.
const WEIGHTS: Record<string, number> = { normal: 400, bold: 700, bolder: 700, lighter: 100 };
const SKIPPED = new Set(["normal", "italic", "oblique", "small-caps", "condensed", "expanded",
  "semi-condensed", "semi-expanded", "extra-condensed", "extra-expanded", "ultra-condensed", "ultra-expanded"]);

/** A canvas `font` value split into weight (100–900), size in px and the family list; null when it cannot be read. */
export function parseFont(text: string): FontParts | null {
  const words = text.trim().split(/\s+/);
  let weight = 400;
  for (let i = 0; i < words.length; i++) {
    const w = words[i].toLowerCase();
    const size = FONT_SIZE.exec(w);
    if (size) {
      const px = parseFloat(size[1]) * (size[2] === "pt" ? 4 / 3 : 1);
      const family = words.slice(i + 1).join(" ");
      if (!(px >= 0 && Number.isFinite(px)) || family === "") return null;
      return { weight: Math.min(900, Math.max(100, weight)), size: px, family };
    }
    if (Object.hasOwn(WEIGHTS, w)) weight = w === "normal" ? weight : WEIGHTS[w];
    else if (/^\d+$/.test(w) && +w >= 1 && +w <= 1000) weight = +w;
    else if (!SKIPPED.has(w)) return null;
  }
  return null;
}

// Both caches hold the renderer's handful of constant strings.
const colours = new Map<string, Rgba | null>();
const fonts = new Map<string, FontParts | null>();
const CACHE_LIMIT = 256;

function cached<T>(map: Map<string, T>, key: string, make: (k: string) => T): T {
  let v = map.get(key);
  if (v === undefined && !map.has(key)) {
    if (map.size >= CACHE_LIMIT) map.clear();
    v = make(key);
    map.set(key, v);
  }
  return v as T;
}

// ---------- the recording context ----------

/** Measures text in the given CSS font, as a canvas would. */
export type MeasureText = (font: string, text: string) => TextMetrics;

interface State {
  fillStyle: string;
  strokeStyle: string;
  lineWidth: number;
  lineCap: CanvasLineCap;
  lineJoin: CanvasLineJoin;
  globalAlpha: number;
  font: string;
  textAlign: CanvasTextAlign;
}

const CAPS: readonly string[] = ["butt", "round", "square"];
const JOINS: readonly string[] = ["miter", "round", "bevel"];
const ALIGNS: readonly string[] = ["left", "center", "right", "start", "end"];

const finite = (...v: number[]) => v.every(Number.isFinite);

/** The page-set path of a sheet image (`/pets/cat.webp`), whatever origin the page was served from. */
function imagePath(img: CanvasImageSource): string {
  const src = (img as { src?: unknown }).src;
  if (typeof src !== "string" || src === "") throw new TypeError("only images with a source can be recorded");
  return new URL(src, "http://page.invalid/").pathname;
}

/**
 * A `PetContext` that records what is drawn as a display list. `alpha`
 * multiplies every opacity of the frame (the pet fading out and in).
 */
export class DisplayListRecorder implements PetContext {
  readonly ops: DisplayOp[] = [];
  private s: State = {
    fillStyle: "#000000",
    strokeStyle: "#000000",
    lineWidth: 1,
    lineCap: "butt",
    lineJoin: "miter",
    globalAlpha: 1,
    font: "10px sans-serif",
    textAlign: "start",
  };
  private readonly saved: State[] = [];

  constructor(private readonly measure: MeasureText, private readonly alpha = 1) {
    if (alpha !== 1) this.ops.push(["globalAlpha", alpha]);
  }

  save(): void {
    this.saved.push({ ...this.s });
    this.ops.push(["save"]);
  }

  restore(): void {
    // A restore with nothing saved does nothing, on a canvas as here.
    const s = this.saved.pop();
    if (!s) return;
    this.s = s;
    this.ops.push(["restore"]);
  }

  translate(x: number, y: number): void {
    if (finite(x, y)) this.ops.push(["translate", x, y]);
  }

  scale(x: number, y: number): void {
    if (finite(x, y)) this.ops.push(["scale", x, y]);
  }

  rotate(a: number): void {
    if (finite(a)) this.ops.push(["rotate", a]);
  }

  beginPath(): void {
    this.ops.push(["beginPath"]);
  }

  closePath(): void {
    this.ops.push(["closePath"]);
  }

  moveTo(x: number, y: number): void {
    if (finite(x, y)) this.ops.push(["moveTo", x, y]);
  }

  lineTo(x: number, y: number): void {
    if (finite(x, y)) this.ops.push(["lineTo", x, y]);
  }

  quadraticCurveTo(cpx: number, cpy: number, x: number, y: number): void {
    if (finite(cpx, cpy, x, y)) this.ops.push(["quadraticCurveTo", cpx, cpy, x, y]);
  }

  arc(x: number, y: number, r: number, a0: number, a1: number, ccw = false): void {
    if (!finite(x, y, r, a0, a1)) return;
    if (r < 0) throw new RangeError(`arc radius ${r} is negative`);
    this.ops.push(["arc", x, y, r, a0, a1, ccw ? 1 : 0]);
  }

  ellipse(x: number, y: number, rx: number, ry: number, rot: number, a0: number, a1: number, ccw = false): void {
    if (!finite(x, y, rx, ry, rot, a0, a1)) return;
    if (rx < 0 || ry < 0) throw new RangeError(`ellipse radii ${rx}, ${ry} must not be negative`);
    this.ops.push(["ellipse", x, y, rx, ry, rot, a0, a1, ccw ? 1 : 0]);
  }

  rect(x: number, y: number, w: number, h: number): void {
    if (finite(x, y, w, h)) this.ops.push(["rect", x, y, w, h]);
  }

  roundRect(x: number, y: number, w: number, h: number, radii?: number | DOMPointInit | (number | DOMPointInit)[]): void {
    const list = radii === undefined ? [0] : Array.isArray(radii) ? radii : [radii];
    if (list.some((r) => typeof r !== "number") || list.length === 0) {
      throw new TypeError("roundRect is recorded with one radius for every corner");
    }
    const rs = list as number[];
    if (!finite(x, y, w, h, ...rs)) return;
    if (rs.some((r) => r < 0)) throw new RangeError(`roundRect radius ${rs.join(", ")} is negative`);
    if (rs.some((r) => r !== rs[0])) throw new TypeError("roundRect is recorded with one radius for every corner");
    this.ops.push(["roundRect", x, y, w, h, rs[0]]);
  }

  fill(...args: unknown[]): void {
    if (args.length) throw new TypeError("fill is recorded only for the current path with the nonzero rule");
    this.ops.push(["fill"]);
  }

  stroke(...args: unknown[]): void {
    if (args.length) throw new TypeError("stroke is recorded only for the current path");
    this.ops.push(["stroke"]);
  }

  drawImage(img: CanvasImageSource, ...n: number[]): void {
    let sx = 0, sy = 0, sw: number, sh: number, dx: number, dy: number, dw: number, dh: number;
    if (n.length === 8) {
      [sx, sy, sw, sh, dx, dy, dw, dh] = n;
    } else if (n.length === 2 || n.length === 4) {
      const { naturalWidth, naturalHeight } = img as HTMLImageElement;
      if (!finite(naturalWidth, naturalHeight)) throw new TypeError("only images with a known size can be recorded");
      [sw, sh] = [naturalWidth, naturalHeight];
      [dx, dy, dw = sw, dh = sh] = n;
    } else {
      throw new TypeError(`drawImage takes 2, 4 or 8 numbers, not ${n.length}`);
    }
    const src = imagePath(img);
    if (finite(sx, sy, sw, sh, dx, dy, dw, dh)) this.ops.push(["image", src, sx, sy, sw, sh, dx, dy, dw, dh]);
  }

  fillText(text: string, x: number, y: number, maxWidth?: number): void {
    if (maxWidth !== undefined) throw new TypeError("fillText is recorded without a maximum width");
    // A canvas draws line breaks and tabs as spaces.
    if (finite(x, y)) this.ops.push(["fillText", String(text).replace(/[\t\n\f\r]/g, " "), x, y]);
  }

  measureText(text: string): TextMetrics {
    return this.measure(this.s.font, text);
  }

  get fillStyle(): string {
    return this.s.fillStyle;
  }
  set fillStyle(v: string | CanvasGradient | CanvasPattern) {
    this.colour("fillStyle", v);
  }

  get strokeStyle(): string {
    return this.s.strokeStyle;
  }
  set strokeStyle(v: string | CanvasGradient | CanvasPattern) {
    this.colour("strokeStyle", v);
  }

  private colour(which: "fillStyle" | "strokeStyle", v: string | CanvasGradient | CanvasPattern) {
    if (typeof v !== "string") throw new TypeError(`${which} is recorded only as a colour`);
    const c = cached(colours, v, parseColor);
    if (!c) return;
    this.s[which] = v;
    this.ops.push([which, c[0], c[1], c[2], c[3]]);
  }

  get lineWidth(): number {
    return this.s.lineWidth;
  }
  set lineWidth(w: number) {
    if (!(Number.isFinite(w) && w > 0)) return;
    this.s.lineWidth = w;
    this.ops.push(["lineWidth", w]);
  }

  get globalAlpha(): number {
    return this.s.globalAlpha;
  }
  set globalAlpha(a: number) {
    if (!(Number.isFinite(a) && a >= 0 && a <= 1)) return;
    this.s.globalAlpha = a;
    this.ops.push(["globalAlpha", a * this.alpha]);
  }

  get lineCap(): CanvasLineCap {
    return this.s.lineCap;
  }
  set lineCap(v: CanvasLineCap) {
    if (!CAPS.includes(v)) return;
    this.s.lineCap = v;
    this.ops.push(["lineCap", v]);
  }

  get lineJoin(): CanvasLineJoin {
    return this.s.lineJoin;
  }
  set lineJoin(v: CanvasLineJoin) {
    if (!JOINS.includes(v)) return;
    this.s.lineJoin = v;
    this.ops.push(["lineJoin", v]);
  }

  get font(): string {
    return this.s.font;
  }
  set font(v: string) {
    const f = cached(fonts, v, parseFont);
    if (!f) return;
    this.s.font = v;
    this.ops.push(["font", f.weight, f.size, f.family]);
  }

  get textAlign(): CanvasTextAlign {
    return this.s.textAlign;
  }
  set textAlign(v: CanvasTextAlign) {
    if (!ALIGNS.includes(v)) return;
    this.s.textAlign = v;
    this.ops.push(["textAlign", v]);
  }
}
