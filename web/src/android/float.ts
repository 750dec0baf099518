// What the floating page asks of the Android host. Each call is optional:
// a host without the operation, or one that throws, leaves the page running
// on its own (outside the host the window simply stays where it is).
import type { Rect } from "../float/window";
import type { NappityNative } from "./host";

/** The host operations the floating page uses. */
export type FloatHost = Pick<NappityNative, "screen" | "moveWindow" | "openApp" | "appInFront" | "vibrate">;

/** Whether the host places the window: only then is the page's viewport the window rectangle. */
export function placesWindow(host: FloatHost | null): boolean {
  return typeof host?.moveWindow === "function";
}

export function moveWindow(host: FloatHost | null, r: Rect): void {
  try {
    host?.moveWindow?.(r.x, r.y, r.w, r.h);
  } catch {
    // the window stays where it was; the next change tries again
  }
}

export function openApp(host: FloatHost | null): void {
  try {
    host?.openApp?.();
  } catch {
    // no main app to bring forward
  }
}

/** True only while the host says the main app is in front. */
export function appInFront(host: FloatHost | null): boolean {
  try {
    return host?.appInFront?.() === true;
  } catch {
    return false;
  }
}
