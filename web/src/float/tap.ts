// What a tap on the floating pet does. There is no picking up in the small
// window: a tap either opens the reminder sheet or pats the pet.
import type { Mode } from "../domain";

export type TapAction = "open-sheet" | "pat" | null;

export function tapAction(brain: { readonly mode: Mode; readonly clinging: boolean }, sheetOpen: boolean): TapAction {
  if (brain.mode === "free") return "pat";
  // Only the pet that holds on (or leaps after its spot) asks for the sheet;
  // one on its way home or eating is left alone.
  if (!sheetOpen && brain.clinging) return "open-sheet";
  return null;
}
