// Window, monitor and card geometry of the overlay. Desktop values are
// physical pixels; page values are the page's logical pixels.
import type { Monitor } from "../shell/core";
import type { Box } from "../domain";

/** The work area the window covers, with its monitor's scale factor. */
export interface Area {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface PagePoint {
  x: number;
  y: number;
}

/** A usable scale factor: a missing or broken one counts as 1. */
export function usableScale(r: number | undefined | null): number {
  return typeof r === "number" && Number.isFinite(r) && r > 0 ? r : 1;
}

export function areaOf(m: Monitor): Area {
  const w = m.workArea;
  return { x: w.position.x, y: w.position.y, width: w.size.width, height: w.size.height, scale: usableScale(m.scaleFactor) };
}

/** Writes the page point of a desktop point into `out`. */
export function toPage(area: Area, cx: number, cy: number, out: PagePoint): PagePoint {
  out.x = (cx - area.x) / area.scale;
  out.y = (cy - area.y) / area.scale;
  return out;
}

/** Whether a desktop point lies outside the area (its far edges belong to the next monitor). */
export function outsideArea(area: Area, cx: number, cy: number): boolean {
  return cx < area.x || cx >= area.x + area.width || cy < area.y || cy >= area.y + area.height;
}

/** Whether the point lies in the rectangle grown by `grow` on every side, edges included. */
export function withinRect(r: Rect, x: number, y: number, grow: number): boolean {
  return x >= r.left - grow && x <= r.left + r.width + grow && y >= r.top - grow && y <= r.top + r.height + grow;
}

/** Distance from a point to a rectangle; 0 inside it. */
export function distanceToRect(r: Rect, x: number, y: number): number {
  const dx = x < r.left ? r.left - x : x > r.left + r.width ? x - r.left - r.width : 0;
  const dy = y < r.top ? r.top - y : y > r.top + r.height ? y - r.top - r.height : 0;
  return Math.hypot(dx, dy);
}

const CARD_GAP = 70;
const CARD_MARGIN = 12;

/**
 * Top-left of the reminder card beside the held cursor point `a`: on the side
 * away from the pet when it fits, kept inside the page with a 12 px margin.
 */
export function cardPlacement(
  a: PagePoint,
  petX: number,
  w: number,
  h: number,
  pageW: number,
  pageH: number,
): { left: number; top: number } {
  const fitsRight = a.x + CARD_GAP + w < pageW;
  const fitsLeft = a.x - CARD_GAP - w > 0;
  const right = petX < a.x ? fitsRight || !fitsLeft : !fitsLeft && fitsRight;
  let left = right ? a.x + CARD_GAP : a.x - CARD_GAP - w;
  let top = a.y - h / 2;
  // On a page too small for both bounds the near edge wins.
  left = Math.max(CARD_MARGIN, Math.min(left, pageW - w - CARD_MARGIN));
  top = Math.max(CARD_MARGIN, Math.min(top, pageH - h - CARD_MARGIN));
  return { left, top };
}

/** The smallest box holding both. */
export function unionBox(a: Box, b: Box): Box {
  const x = Math.min(a.x, b.x), y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
}
