// The Android host's bridge object. The host injects it before the page
// loads; pages read it once and skip every call when it is absent. A call into
// the host can throw (a host without that method, a torn-down bridge), and the
// pages carry on without it.

export interface NappityNative {
  screen?(): string;
  moveWindow?(x: number, y: number, w: number, h: number): void;
  openApp?(): void;
  appInFront?(): boolean;
  vibrate?(ms: number): void;
  isFloating?(): boolean;
  setFloating?(on: boolean): void;
  scheduleReminder?(at: number, title: string, body: string): void;
  cancelReminder?(): void;
}

/** The host object in `obj` (by default the page's `NappityNative`); null when there is none. */
export function hostFrom(obj: unknown = (globalThis as { NappityNative?: unknown }).NappityNative): NappityNative | null {
  return obj !== null && (typeof obj === "object" || typeof obj === "function") ? (obj as NappityNative) : null;
}

const host = hostFrom() ?? undefined;

export function nativeHost(): NappityNative | undefined {
  return host;
}

/** Whether the floating pet is on; false when the host cannot say. */
export function isFloating(): boolean {
  try {
    return host?.isFloating?.() === true;
  } catch {
    return false;
  }
}

export function setFloating(on: boolean): void {
  try {
    host?.setFloating?.(on);
  } catch {
    // the next refresh shows whatever the host really did
  }
}
