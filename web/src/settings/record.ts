// From the form's controls to a change of the settings record, and back.
import { defaultNames, defaultSettings, type Settings } from "../shell/bridge";
import type { Species } from "../domain";
import { keptName } from "./name";

export type Change = Partial<Settings>;

export const INTERVAL_MIN = 15;
export const INTERVAL_MAX = 120;

function isKey(key: string): key is keyof Settings {
  return Object.hasOwn(defaultSettings, key);
}

function defaultNameOf(species: string): string {
  return Object.hasOwn(defaultNames, species) ? defaultNames[species as Species] : defaultSettings.name;
}

/** A segment's setting as text, the form its buttons carry their values in. */
export function segmentText(record: Settings, key: string): string {
  return isKey(key) ? String(record[key]) : "";
}

/**
 * The change a segment button makes. A pet still carrying a default name
 * takes the new species' default name with it; a name of the user's own stays.
 */
export function segmentChange(shown: Settings, key: string, value: string, numeric: boolean): Change | null {
  if (!isKey(key)) return null;
  let v: string | number = value;
  if (numeric) {
    v = Number(value);
    if (value.trim() === "" || !Number.isFinite(v)) return null;
  }
  const change: Record<string, unknown> = { [key]: v };
  if (key === "species" && Object.values(defaultNames).includes(shown.name)) change.name = defaultNameOf(value);
  return change as Change;
}

/** The name as committed from the text field (`keptName`); nothing left is the species' default name. */
export function cleanName(text: string, species: string): string {
  const kept = keptName(text);
  return kept === "" ? defaultNameOf(species) : kept;
}

export function nameChange(shown: Settings, text: string): Change {
  return { name: cleanName(text, shown.species) };
}

/** A stored interval outside the slider's range puts it at the nearer end. */
export function sliderPosition(intervalMin: number): number {
  if (!Number.isFinite(intervalMin)) return INTERVAL_MIN;
  return Math.min(INTERVAL_MAX, Math.max(INTERVAL_MIN, intervalMin));
}

export function intervalChange(value: string | number): Change | null {
  const n = Number(value);
  return Number.isInteger(n) && n > 0 ? { intervalMin: n } : null;
}

/** Pages always send whole records: the change laid over the record shown. */
export function withChange(shown: Settings, change: Change): Settings {
  return { ...shown, ...change };
}
