// The native reminder left behind when the phone page goes to the background.
import type { Mode } from "../domain";
import { t } from "../i18n/i18n";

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
