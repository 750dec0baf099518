// The phone screen the floating window moves over, as the Android host
// reports it once at load. The page works in whole-screen coordinates, so a
// host that cannot say leaves it with the page's own viewport instead.

export interface FloatScreen {
  w: number;
  h: number;
  /** Height of the status bar at the top. */
  top: number;
  /** Height of the navigation bar at the bottom; the floor sits above it. */
  bottom: number;
}

export const FALLBACK_TOP = 24;
export const FALLBACK_BOTTOM = 48;

export interface ScreenSource {
  screen?(): string;
}

const isLength = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;

/** The host's screen, or the viewport with typical bar heights when the host has none to give. */
export function readScreen(host: ScreenSource | null | undefined, inner: { w: number; h: number }): FloatScreen {
  const fallback: FloatScreen = { w: inner.w, h: inner.h, top: FALLBACK_TOP, bottom: FALLBACK_BOTTOM };
  let v: unknown;
  try {
    const text = host?.screen?.();
    if (typeof text !== "string") return fallback;
    v = JSON.parse(text);
  } catch {
    return fallback;
  }
  if (v === null || typeof v !== "object") return fallback;
  const { w, h, top, bottom } = v as Record<string, unknown>;
  // Half a report would mix the host's units with the viewport's.
  if (!isLength(w) || !isLength(h) || !isLength(bottom) || w === 0 || h === 0) return fallback;
  return { w, h, top: isLength(top) ? top : FALLBACK_TOP, bottom };
}
