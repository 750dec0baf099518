// The one way every page reaches the shell: settings, tray, system status and
// the day's rest count. Outside the shell the settings live in local storage
// and changes travel between open pages over a broadcast channel.
import { invoke, shellMarker } from "./core";
import { emit, listen } from "./event";
import type { DismissSetting, Liveliness, ReleaseKind, Size, Sound, Species, Timing } from "../domain";

export interface Settings {
  species: Species;
  name: string;
  intervalMin: number;
  breakMin: number;
  timing: Timing;
  dismiss: DismissSetting;
  size: Size;
  activity: Liveliness;
  sound: Sound;
  autoQuiet: boolean;
  strict: boolean;
}

export interface SystemStatus {
  idleSecs: number | null;
  fullscreen: boolean;
  inCall: boolean;
  /** The desktop's "do not disturb" is on (absent from shells that cannot tell). */
  doNotDisturb?: boolean;
  /** Where the shell reads the idle time, or null where it cannot. */
  idleRoute?: string | null;
  /** On GNOME's Wayland only: whether the companion extension answers. */
  gnomeCompanion?: boolean;
}

/** Settled once: the shell puts its marker into the page before any script runs. */
export const inShell: boolean = shellMarker() !== undefined;

export const defaultSettings: Readonly<Settings> = Object.freeze({
  species: "cat",
  name: "咪咪",
  intervalMin: 30,
  breakMin: 3,
  timing: "active",
  dismiss: "feed",
  size: "m",
  activity: "normal",
  sound: "remind",
  autoQuiet: true,
  strict: false,
});

export const defaultNames: Readonly<Record<Species, string>> = Object.freeze({ cat: "咪咪", dog: "奶茶" });

export const sizeScale: Readonly<Record<Size, number>> = Object.freeze({ s: 1, m: 1.35, l: 1.75 });

export function dismissAllows(setting: string, kind: ReleaseKind): boolean {
  return setting === "any" || setting === kind;
}

const SETTINGS_KEY = "nappity.settings";
const RESTS_KEY = "nappity.rests";
const CHANNEL_NAME = "nappity";

type ChannelMessage = { type: "settings-changed"; payload: Settings } | { type: "tray-action"; payload: string };

function openChannel(): BroadcastChannel | null {
  if (inShell || typeof BroadcastChannel !== "function") return null;
  try {
    return new BroadcastChannel(CHANNEL_NAME);
  } catch {
    return null;
  }
}

const channel = openChannel();

function post(message: ChannelMessage): void {
  try {
    channel?.postMessage(message);
  } catch {
    // a record that cannot be cloned just does not travel
  }
}

function subscribe<T>(type: ChannelMessage["type"], callback: (payload: T) => void): () => void {
  const ch = channel;
  if (!ch) return () => {};
  const onMessage = (e: MessageEvent) => {
    const m: unknown = e.data;
    if (m !== null && typeof m === "object" && (m as { type?: unknown }).type === type) {
      callback((m as { payload: T }).payload);
    }
  };
  ch.addEventListener("message", onMessage);
  return () => ch.removeEventListener("message", onMessage);
}

// Storage may be missing or refuse access (private modes, sandboxed frames);
// callers treat every failure as "nothing stored".
function readItem(key: string): string | null {
  return globalThis.localStorage.getItem(key);
}

function writeItem(key: string, value: string): void {
  try {
    globalThis.localStorage.setItem(key, value);
  } catch {
    // a full or unavailable storage skips the write
  }
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

/** Stored fields over the defaults; a field of the wrong kind keeps its default. */
function mergeOverDefaults(stored: unknown): Settings {
  const out: Settings = { ...defaultSettings };
  if (!isRecord(stored)) return out;
  const target = out as unknown as Record<string, unknown>;
  for (const key of Object.keys(defaultSettings) as (keyof Settings)[]) {
    const v = stored[key];
    if (v !== undefined && typeof v === typeof defaultSettings[key]) target[key] = v;
  }
  return out;
}

export async function loadSettings(): Promise<Settings> {
  if (inShell) return invoke<Settings>("get_settings");
  try {
    return mergeOverDefaults(JSON.parse(readItem(SETTINGS_KEY) ?? "{}"));
  } catch {
    return { ...defaultSettings };
  }
}

/** In the shell the answer is the record as the shell stored it (cleaned). */
export async function saveSettings(settings: Settings): Promise<Settings> {
  if (inShell) return invoke<Settings>("save_settings", { settings });
  writeItem(SETTINGS_KEY, JSON.stringify(settings));
  post({ type: "settings-changed", payload: settings });
  return settings;
}

export function onSettingsChanged(callback: (settings: Settings) => void): () => void {
  if (inShell) return listen<Settings>("settings-changed", callback);
  return subscribe<Settings>("settings-changed", callback);
}

export function onTrayAction(callback: (action: string) => void): () => void {
  if (inShell) return listen<string>("tray-action", callback);
  return subscribe<string>("tray-action", callback);
}

export function emitTrayAction(action: string): void {
  if (inShell) emit("tray-action", action);
  else post({ type: "tray-action", payload: action });
}

export async function readSystemStatus(): Promise<SystemStatus> {
  if (inShell) return invoke<SystemStatus>("system_status");
  return { idleSecs: null, fullscreen: false, inCall: false };
}

export async function setTrayStatus(text: string, paused: boolean): Promise<void> {
  if (inShell) await invoke<null>("set_tray_status", { text, paused });
}

/** Local calendar day as YYYY-MM-DD. */
function today(): string {
  const d = new Date();
  const p = (n: number, w: number) => String(n).padStart(w, "0");
  return `${p(d.getFullYear(), 4)}-${p(d.getMonth() + 1, 2)}-${p(d.getDate(), 2)}`;
}

function countOn(day: string): number {
  try {
    const stored: unknown = JSON.parse(readItem(RESTS_KEY) ?? "{}");
    if (!isRecord(stored) || stored.date !== day) return 0;
    const count = stored.count;
    // only a real count: a text here would turn +1 into concatenation
    return typeof count === "number" && Number.isInteger(count) && count > 0 ? count : 0;
  } catch {
    return 0;
  }
}

export function restsToday(): number {
  return countOn(today());
}

export function countRest(): number {
  const day = today();
  const count = countOn(day) + 1;
  writeItem(RESTS_KEY, JSON.stringify({ date: day, count }));
  return count;
}
