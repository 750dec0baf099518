// The break history: one small record per local day, kept in the pages'
// storage beside the day's rest counter (which keeps its own format). The
// whole history is one value, written whole; reading it back keeps every day
// that makes sense and drops, with a word on the console, any that does not.
import type { ReleaseKind } from "../domain";

export const HISTORY_KEY = "nappity.history";
/** Days kept, today included. */
export const KEEP_DAYS = 90;
/** A day cannot hold more counted work than this (a day with a clock change is 25 h). */
export const MAX_WORK_MIN = 25 * 60;
/** More breaks or snoozes than this in one day is not a count but damage. */
export const MAX_COUNT = 10000;
/** A stored history larger than this is not read at all (90 days need a few KiB). */
const MAX_STORED_CHARS = 256 * 1024;

export interface DayRecord {
  kibble: number;
  hold: number;
  away: number;
  snoozed: number;
  workMin: number;
}

export type DayField = keyof DayRecord;

const FIELDS: readonly DayField[] = ["kibble", "hold", "away", "snoozed", "workMin"];

/** Days by local date, YYYY-MM-DD. */
export type History = Map<string, DayRecord>;

export interface HistoryStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** Where a word about a damaged record goes. */
export type Complain = (message: string) => void;

const consoleComplain: Complain = (message) => console.error(message);

export function localStore(): HistoryStore | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // storage refused (sandboxed frame, blocked cookies)
    return null;
  }
}

export function emptyDay(): DayRecord {
  return { kibble: 0, hold: 0, away: 0, snoozed: 0, workMin: 0 };
}

export function breaksOf(d: DayRecord): number {
  return d.kibble + d.hold + d.away;
}

const pad = (n: number, w: number) => String(n).padStart(w, "0");

/** A date's local calendar day as YYYY-MM-DD. */
export function dayKey(d: Date): string {
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;
}

/** Local noon of a day key, or null for anything that is not a real calendar day. */
export function dayDate(key: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(y, mo - 1, d, 12);
  // 2026-02-30 rolls over into March: not a day
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  return date;
}

/** The day key `n` calendar days before `key` (noon-based, so clock changes cannot skip a day). */
export function daysBefore(key: string, n: number): string {
  const d = dayDate(key);
  if (!d) throw new RangeError(`not a day: ${key}`);
  d.setDate(d.getDate() - n);
  return dayKey(d);
}

function isCount(v: unknown, max: number): v is number {
  return typeof v === "number" && Number.isSafeInteger(v) && v >= 0 && v <= max;
}

/** One stored day, or the reason it cannot be one. */
function readDay(v: unknown): DayRecord | string {
  if (v === null || typeof v !== "object" || Array.isArray(v)) return "not a record";
  const out = emptyDay();
  for (const f of FIELDS) {
    const x = (v as Record<string, unknown>)[f];
    // A field an older page did not write yet counts as none.
    if (x === undefined) continue;
    if (!isCount(x, f === "workMin" ? MAX_WORK_MIN : MAX_COUNT)) return `${f} is not a count (${JSON.stringify(x)?.slice(0, 40)})`;
    out[f] = x;
  }
  return out;
}

/** The newest `KEEP_DAYS` days on or after the first day kept before `today`. */
function bounded(days: History, today: string): History {
  const first = daysBefore(today, KEEP_DAYS - 1);
  const keys = [...days.keys()].filter((k) => k >= first).sort();
  return new Map(keys.slice(-KEEP_DAYS).map((k) => [k, days.get(k)!]));
}

/** The stored history as far as it makes sense; damage is reported and dropped, never thrown. */
export function readHistory(
  store: HistoryStore | null = localStore(),
  today: string = dayKey(new Date()),
  complain: Complain = consoleComplain,
): History {
  let raw: string | null = null;
  try {
    raw = store?.getItem(HISTORY_KEY) ?? null;
  } catch {
    return new Map();
  }
  if (raw === null) return new Map();
  if (raw.length > MAX_STORED_CHARS) {
    complain(`break history: the stored record is ${raw.length} characters long; it is set aside`);
    return new Map();
  }
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    complain("break history: the stored record is not JSON; it is set aside");
    return new Map();
  }
  const days = (v as { days?: unknown } | null)?.days;
  if (days === null || typeof days !== "object" || Array.isArray(days)) {
    complain("break history: the stored record has no days; it is set aside");
    return new Map();
  }
  const out: History = new Map();
  for (const [key, value] of Object.entries(days)) {
    if (!dayDate(key)) {
      complain(`break history: ${JSON.stringify(key.slice(0, 40))} is not a day; that entry is dropped`);
      continue;
    }
    const day = readDay(value);
    if (typeof day === "string") {
      complain(`break history: ${key}: ${day}; that day is dropped`);
      continue;
    }
    out.set(key, day);
  }
  return bounded(out, today);
}

/** Writes the whole history at once; a full or refused storage keeps the old one. */
export function writeHistory(days: History, store: HistoryStore | null = localStore(), today: string = dayKey(new Date())): boolean {
  const kept = bounded(days, today);
  const record = { v: 1, days: Object.fromEntries(kept) };
  try {
    store?.setItem(HISTORY_KEY, JSON.stringify(record));
    return store != null;
  } catch {
    return false;
  }
}

/** Adds `n` to one field of today's record and stores the history; counts stop at their bound. */
export function addToDay(field: DayField, n: number, store: HistoryStore | null = localStore(), now: Date = new Date(), complain?: Complain): void {
  if (!(n > 0) || !Number.isSafeInteger(n)) return;
  const today = dayKey(now);
  const days = readHistory(store, today, complain);
  const day = days.get(today) ?? emptyDay();
  day[field] = Math.min(day[field] + n, field === "workMin" ? MAX_WORK_MIN : MAX_COUNT);
  days.set(today, day);
  writeHistory(days, store, today);
}

const KIND_FIELD: Readonly<Record<ReleaseKind, DayField>> = { feed: "kibble", key: "hold", away: "away" };

/**
 * What a page that sees breaks writes into the history: breaks by way home,
 * snoozes and counted work. Work arrives in seconds, a few at a time, and is
 * stored once it makes a whole minute.
 */
export class BreakJournal {
  private workSecs = 0;

  /** `countsWork` false: another page counts this countdown's work (the floating page follows the phone's). */
  constructor(
    private readonly countsWork = true,
    private readonly store: HistoryStore | null = localStore(),
    private readonly clock: () => Date = () => new Date(),
  ) {}

  took(kind: ReleaseKind): void {
    // A word from outside the type rests as "away" does in the pet.
    addToDay(Object.hasOwn(KIND_FIELD, kind) ? KIND_FIELD[kind] : "away", 1, this.store, this.clock());
  }

  snoozed(): void {
    addToDay("snoozed", 1, this.store, this.clock());
  }

  worked(secs: number): void {
    if (!this.countsWork || !(secs > 0) || !Number.isFinite(secs)) return;
    this.workSecs += secs;
    const whole = Math.floor(this.workSecs / 60);
    if (whole < 1) return;
    this.workSecs -= whole * 60;
    addToDay("workMin", whole, this.store, this.clock());
  }
}

/** The last `n` days up to `today`, oldest first, with empty records for days without one. */
export function lastDays(days: History, n: number, today: string): { key: string; day: DayRecord }[] {
  const out: { key: string; day: DayRecord }[] = [];
  for (let i = n - 1; i >= 0; i--) {
    const key = daysBefore(today, i);
    out.push({ key, day: days.get(key) ?? emptyDay() });
  }
  return out;
}

/** The longest run of consecutive calendar days with at least one break. */
export function longestStreak(days: History): number {
  let best = 0;
  let run = 0;
  let prev: string | null = null;
  for (const key of [...days.keys()].sort()) {
    if (breaksOf(days.get(key)!) === 0) {
      run = 0;
      prev = null;
      continue;
    }
    run = prev !== null && daysBefore(key, 1) === prev ? run + 1 : 1;
    prev = key;
    best = Math.max(best, run);
  }
  return best;
}
