// Where the desktop shows no tray, the settings window stands in for it: the
// countdown line and the pause switch, fed by the overlay's status each second.

import { t } from "../i18n/i18n";

export interface TrayStatus {
  text: string;
  paused: boolean;
  tray: boolean;
}

export interface TrayStandView {
  /** Null hides the stand-in: a tray is there to show all of it. */
  line: string | null;
  pauseLabel: string;
  paused: boolean;
}

/** A payload of the wrong shape changes nothing shown. */
export function readTrayStatus(payload: unknown): TrayStatus | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.text !== "string" || typeof p.paused !== "boolean" || typeof p.tray !== "boolean") return null;
  return { text: p.text, paused: p.paused, tray: p.tray };
}

export function trayStandView(s: TrayStatus): TrayStandView {
  return {
    line: s.tray ? null : t("tray.status", { time: s.text }),
    pauseLabel: t(s.paused ? "tray.resume" : "tray.pause"),
    paused: s.paused,
  };
}
