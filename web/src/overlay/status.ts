// What the tray and the title say, and when the pet keeps quiet.
import type { Mode, PetState } from "../pet/brain";
import type { SystemStatus } from "../shell/bridge";
import { formatClock } from "../break/timer";

export const PAUSED_TEXT = "已暫停";
export const BREAK_TEXT = "休息時間";
export const HELD_BACK_TEXT = "會議後提醒";

export interface StatusView {
  paused: boolean;
  mode: Mode;
  state: PetState;
  /** A due reminder is held back by quiet. */
  pending: boolean;
  /** Seconds to the next reminder. */
  left: number;
}

export function statusText(v: StatusView): string {
  if (v.paused) return PAUSED_TEXT;
  if (v.mode === "remind" && v.state !== "snooze") return BREAK_TEXT;
  if (v.pending) return HELD_BACK_TEXT;
  return formatClock(v.left);
}

/** A due reminder waits while a full-screen application or a call is on. */
export function isQuiet(autoQuiet: boolean, s: SystemStatus): boolean {
  return autoQuiet && (s.fullscreen || s.inCall);
}

/** The free pet fades out during full-screen work; a reminding one stays. */
export function isHiding(autoQuiet: boolean, s: SystemStatus, mode: Mode): boolean {
  return autoQuiet && s.fullscreen && mode === "free";
}
