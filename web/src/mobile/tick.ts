// The phone page's once-a-second step. The countdown itself lives in the
// stored due record; the timer is set from it, asked for its answer and
// written back, so that reloads and sleeping pages lose no time.
import { t } from "../i18n/i18n";
import type { PetSession, TickOutcome } from "../session/session";
import { statusText } from "../session/status";
import { dueLink, type DueStore } from "./due";

export interface PhoneTickInput {
  /** Seconds without the user, before the speed factor. */
  idleSecs: number;
  now?: number;
  store?: DueStore | null;
}

/** What the page must do: start a reminder on "remind"; a rest was counted and "away" handled. */
export type PhoneTickAnswer = TickOutcome;

/** Idle time counts at the page's speed. The record is left alone until the pet is home. */
export function phoneTick(session: PetSession, input: PhoneTickInput): PhoneTickAnswer {
  const due = dueLink(session.timer, session.speed, input.now ?? Date.now(), input.store);
  return session.tick({ idleSecs: input.idleSecs, idleAtSpeed: true, due });
}

/** The status pill, its alert look and the page title. */
export interface PhoneStatus {
  pill: string;
  alert: boolean;
  title: string;
}

export function phoneStatus(
  brain: { readonly reminding: boolean; readonly ready: boolean },
  timer: { readonly left: number },
  name: string,
): PhoneStatus {
  const pill = statusText({ paused: false, reminding: brain.reminding, pending: false, waiting: brain.ready, left: timer.left });
  if (brain.reminding) return { pill, alert: true, title: t("card.waiting", { name }) };
  return { pill, alert: false, title: "Nappity" };
}
