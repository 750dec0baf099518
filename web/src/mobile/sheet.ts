// What the reminder sheet offers, and the native reminder left behind when
// the page goes to the background.
import { dismissAllows, type Settings } from "../shell/bridge";
import type { Mode } from "../pet/brain";
import { t } from "../i18n/i18n";

export interface SheetView {
  bag: boolean;
  hold: boolean;
  away: boolean;
  awayText: string;
  later: boolean;
}

export function sheetView(settings: Pick<Settings, "dismiss" | "breakMin">, canSnooze: boolean): SheetView {
  const d = settings.dismiss;
  return {
    bag: dismissAllows(d, "feed"),
    hold: dismissAllows(d, "key"),
    away: dismissAllows(d, "away"),
    awayText: t("phone.away", { min: settings.breakMin }),
    later: canSnooze,
  };
}

export interface NativeReminder {
  at: number;
  title: string;
  body: string;
}

export interface BackgroundState {
  hasHost: boolean;
  /** The floating pet is on and reminds by itself. */
  floating: boolean;
  due: number | null;
  mode: Mode;
  name: string;
}

/** The reminder to hand to the host as the page goes to the background, if any. */
export function backgroundReminder(s: BackgroundState): NativeReminder | null {
  if (!s.hasHost || s.floating || s.due === null || s.mode !== "free") return null;
  return { at: s.due, title: t("card.waiting", { name: s.name }), body: t("phone.notice_body") };
}
