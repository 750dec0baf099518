// The phone pages' next reminder, kept in local storage as a wall-clock due
// time, so that the countdown survives reloads, a page in the background and
// a closed browser. The phone page and the floating page share it; the last
// writer wins.
import type { DueLink } from "../session/session";

export const DUE_KEY = "nappity.mobile.due";

export interface DueRecord {
  /** Wall-clock time of the next reminder, ms since the epoch. */
  at: number;
  /** Snoozes used on the current reminder. */
  snoozes: number;
}

/** The part of the break timer the record carries. */
export interface DueTimer {
  left: number;
  snoozes: number;
  pending: boolean;
  readonly full: number;
}

export interface DueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function localStore(): DueStore | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // storage refused (sandboxed frame, blocked cookies)
    return null;
  }
}

/** The stored record, or null when there is none that makes sense. */
export function readDue(store: DueStore | null = localStore()): DueRecord | null {
  try {
    const raw = store?.getItem(DUE_KEY);
    if (raw == null) return null;
    const v: unknown = JSON.parse(raw);
    if (v === null || typeof v !== "object") return null;
    const { at, snoozes } = v as { at?: unknown; snoozes?: unknown };
    if (typeof at !== "number") return null;
    // A count that is not a count would turn the timer's snooze arithmetic
    // into text; such a record keeps its due time and starts from no snoozes.
    const n = typeof snoozes === "number" && Number.isInteger(snoozes) && snoozes >= 0 ? snoozes : 0;
    return { at, snoozes: n };
  } catch {
    return null;
  }
}

export function persistDue(timer: DueTimer, speed: number, now: number = Date.now(), store: DueStore | null = localStore()): void {
  const record: DueRecord = { at: now + (timer.left / speed) * 1000, snoozes: timer.snoozes };
  try {
    store?.setItem(DUE_KEY, JSON.stringify(record));
  } catch {
    // a full or refused storage: the countdown lives on in the page
  }
}

/** Sets the timer from the record; without one, the timer's time becomes the record. */
export function restoreDue(timer: DueTimer, speed: number, now: number = Date.now(), store: DueStore | null = localStore()): void {
  const rec = readDue(store);
  if (!rec) {
    persistDue(timer, speed, now, store);
    return;
  }
  // A record further ahead than a whole interval (the interval was shortened
  // meanwhile) gives the whole interval, not more.
  const left = Math.min(timer.full, Math.max(0, ((rec.at - now) / 1000) * speed));
  if (left === 0 && timer.left > 0) timer.pending = true;
  timer.left = left;
  timer.snoozes = rec.snoozes;
}

/** The due time for a native reminder, or null without a record. */
export function dueTime(store: DueStore | null = localStore()): number | null {
  return readDue(store)?.at ?? null;
}

/** The stored record as the session's tick reads and writes it, at `now`. */
export function dueLink(timer: DueTimer, speed: number, now: number = Date.now(), store: DueStore | null = localStore()): DueLink {
  return {
    restore: () => restoreDue(timer, speed, now, store),
    persist: () => persistDue(timer, speed, now, store),
  };
}
