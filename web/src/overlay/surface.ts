// The pet's drawing surface: a canvas only as large as the pet and all it
// draws around itself, moved over the page with the pet. The compositor then
// updates a small layer each frame instead of one covering the whole screen.
// Drawing still happens in page coordinates, through the context's transform.
import type { Box } from "../domain";

/** The canvas operations the surface needs; the page's canvas element provides them. */
export interface SurfaceCanvas<C extends SurfaceContext> {
  readonly ctx: C;
  /** Gives the canvas a size in device pixels; this empties it. */
  resize(width: number, height: number, ratio: number): void;
  /** Puts the canvas's top-left corner at a page point. */
  moveTo(x: number, y: number): void;
}

export interface SurfaceContext {
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void;
  clearRect(x: number, y: number, w: number, h: number): void;
}

/** How far the drawing reaches from the pet's ground point, in page pixels. */
export interface Reach {
  /** To the left and to the right alike: the pet turns round. */
  side: number;
  up: number;
  down: number;
}

// Room added whenever the surface grows, so a slightly larger bubble or pose
// does not make it grow again at once.
export const GROW_MARGIN = 16;

export class PetSurface<C extends SurfaceContext> {
  private ratio = 1;
  private readonly reach: Reach = { side: 0, up: 0, down: 0 };
  private width = -1;
  private height = -1;
  private x = NaN;
  private y = NaN;

  constructor(private readonly canvas: SurfaceCanvas<C>) {}

  /** The reach the surface covers now. */
  get covers(): Readonly<Reach> {
    return this.reach;
  }

  /** Device pixels per page pixel; a change sizes the canvas again at the next frame. */
  setRatio(r: number): void {
    if (r === this.ratio) return;
    this.ratio = r;
    this.width = -1;
  }

  /**
   * Replaces the last frame with this one, drawn around the ground point
   * (gx, gy). `paint` draws in page coordinates and returns the page box it
   * covered; when that box reaches beyond the surface, the surface grows and
   * the frame is drawn once more.
   */
  draw(gx: number, gy: number, paint: (ctx: C) => Box): Box {
    let box = this.frame(gx, gy, paint);
    if (this.grow(gx, gy, box)) box = this.frame(gx, gy, paint);
    return box;
  }

  private frame(gx: number, gy: number, paint: (ctx: C) => Box): Box {
    const r = this.ratio;
    const { side, up, down } = this.reach;
    // One device pixel more than the reach, so the corner can snap to whole
    // device pixels and the drawing lands exactly where it would on a canvas
    // covering the page.
    const width = Math.ceil(2 * side * r) + 1;
    const height = Math.ceil((up + down) * r) + 1;
    const c = this.canvas;
    if (width !== this.width || height !== this.height) {
      this.width = width;
      this.height = height;
      this.x = NaN;
      c.resize(width, height, r);
    }
    const dx = Math.floor((gx - side) * r);
    const dy = Math.floor((gy - up) * r);
    if (dx / r !== this.x || dy / r !== this.y) {
      this.x = dx / r;
      this.y = dy / r;
      c.moveTo(this.x, this.y);
    }
    c.ctx.setTransform(1, 0, 0, 1, 0, 0);
    c.ctx.clearRect(0, 0, width, height);
    c.ctx.setTransform(r, 0, 0, r, -dx, -dy);
    return paint(c.ctx);
  }

  /** Grows the reach to hold the box; true when it had to. */
  private grow(gx: number, gy: number, b: Box): boolean {
    if (!(Number.isFinite(b.x) && Number.isFinite(b.y) && Number.isFinite(b.w) && Number.isFinite(b.h))) return false;
    const reach = this.reach;
    const side = Math.max(gx - b.x, b.x + b.w - gx);
    const up = gy - b.y;
    const down = b.y + b.h - gy;
    let grew = false;
    if (side > reach.side) {
      reach.side = side + GROW_MARGIN;
      grew = true;
    }
    if (up > reach.up) {
      reach.up = up + GROW_MARGIN;
      grew = true;
    }
    if (down > reach.down) {
      reach.down = down + GROW_MARGIN;
      grew = true;
    }
    return grew;
  }
}
