// What the phone pages ask of the Android host, when the page runs inside it.
// Every call is optional: a host without the operation, or one that throws,
// leaves the page working on its own.

import { hostFrom, type NappityNative } from "./host";

/** The host operations the phone pages use. */
export type PhoneHost = Pick<NappityNative, "scheduleReminder" | "cancelReminder" | "isFloating" | "vibrate">;

/** The host object, read once by the page at load; null outside the host. */
export const phoneHost: (obj?: unknown) => PhoneHost | null = hostFrom;

/** Hands the due time to the host so it can notify while the page sleeps. */
export function scheduleReminder(host: PhoneHost | null, at: number, title: string, body: string): void {
  try {
    // The host keeps whole milliseconds.
    host?.scheduleReminder?.(Math.round(at), title, body);
  } catch {
    // no native reminder: the page reminds when it is back
  }
}

export function cancelReminder(host: PhoneHost | null): void {
  try {
    host?.cancelReminder?.();
  } catch {
    // nothing scheduled, or a host that cannot withdraw it
  }
}

/** Whether the floating pet is on; a host that cannot tell counts as off. */
export function isFloating(host: PhoneHost | null): boolean {
  try {
    return host?.isFloating?.() === true;
  } catch {
    return false;
  }
}

interface Vibrator {
  vibrate?(ms: number): boolean;
}

/**
 * The one vibration routine of the phone pages: the host's when there is a
 * host, else the browser's. A phone that cannot vibrate stays still.
 */
export function vibrate(
  ms: number,
  host: PhoneHost | null,
  nav: Vibrator | undefined = (globalThis as { navigator?: Vibrator }).navigator,
): void {
  try {
    if (host) host.vibrate?.(ms);
    else nav?.vibrate?.(ms);
  } catch {
    // vibration is a nicety
  }
}
