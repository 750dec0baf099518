// What the tray and the title say, and when the pet keeps quiet.
import type { Mode, StatusView } from "../domain";
import type { SystemStatus } from "../shell/bridge";
import { formatClock } from "../break/timer";
import { t } from "../i18n/i18n";

export function statusText(v: StatusView): string {
  if (v.paused) return t("status.paused");
  if (v.reminding) return t("status.break");
  if (v.waiting) return t("status.waiting");
  if (v.pending) return t("status.held_back");
  return formatClock(v.left);
}

/** A due reminder waits while a full-screen application, a call or the desktop's "do not disturb" is on. */
export function isQuiet(autoQuiet: boolean, s: SystemStatus): boolean {
  return autoQuiet && (s.fullscreen || s.inCall || s.doNotDisturb === true);
}

/** The free pet fades out during full-screen work; a reminding one stays. */
export function isHiding(autoQuiet: boolean, s: SystemStatus, mode: Mode): boolean {
  return autoQuiet && s.fullscreen && mode === "free";
}
