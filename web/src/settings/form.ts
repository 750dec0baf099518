// Which form the settings page takes and what changes with it.
import { t, type TextKey } from "../i18n/i18n";

export type Form = "desktop" | "phone";

const PHONE_AGENT = /android|iphone|ipad|ipod/i;

/**
 * The phone form: a phone browser outside the shell, or any page asked for it
 * with `m` in its address (the phone page's gear link, and previews).
 */
export function pageForm(inShell: boolean, userAgent: string, search: string): Form {
  if (new URLSearchParams(search).has("m")) return "phone";
  return !inShell && PHONE_AGENT.test(userAgent) ? "phone" : "desktop";
}

export interface FormRules {
  /** Class on the body: the style sheet hides the desktop-only fields by it. */
  bodyClass: string | null;
  showBack: boolean;
  soundTitle: string;
  awayLabel: string;
  /** What the remind-now button does: open the phone page reminding, or tell the overlay page. */
  now: { go: string } | { trayAction: string };
  /** Quit and the autostart switch only work with the shell behind them. */
  quitWorks: boolean;
  autostartUsable: boolean;
}

export function formRules(form: Form, inShell: boolean): FormRules {
  const phone = form === "phone";
  return {
    bodyClass: phone ? "mobile" : null,
    showBack: phone,
    soundTitle: t(phone ? "settings.sound_title_phone" : "settings.sound_title"),
    awayLabel: t(phone ? "settings.dismiss_away_phone" : "settings.dismiss_away"),
    now: phone ? { go: "/mobile.html?remind" } : { trayAction: "remind-now" },
    quitWorks: inShell,
    autostartUsable: inShell,
  };
}

const HINTS: Record<string, Record<Form, TextKey>> = {
  feed: { desktop: "settings.hint_feed", phone: "settings.hint_feed" },
  key: { desktop: "settings.hint_key", phone: "settings.hint_key_phone" },
  away: { desktop: "settings.hint_away", phone: "settings.hint_away_phone" },
  any: { desktop: "settings.hint_any", phone: "settings.hint_any" },
};

/** The hint under the dismiss choice; empty for a value the page does not know. */
export function dismissHint(dismiss: string, form: Form): string {
  return Object.hasOwn(HINTS, dismiss) ? t(HINTS[dismiss][form]) : "";
}
