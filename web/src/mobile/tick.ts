// The phone page's once-a-second step. The countdown itself lives in the
// stored due record; the timer is set from it, asked for its answer and
// written back, so that reloads and sleeping pages lose no time.
import type { TickAnswer } from "../break/timer";
import { t } from "../i18n/i18n";
import type { PetSession } from "../session/session";
import { statusText } from "../session/status";
import { persistDue, restoreDue, type DueStore } from "./due";

export interface PhoneTickInput {
  /** Seconds without the user, before the speed factor. */
  idleSecs: number;
  now?: number;
  store?: DueStore | null;
}

/** What the page must do: start a reminder, count a rest, or nothing ("away" was handled here). */
export type PhoneTickAnswer = TickAnswer | "away";

export function phoneTick(session: PetSession, input: PhoneTickInput): PhoneTickAnswer {
  const { brain, timer, speed } = session;
  const now = input.now ?? Date.now();
  if (brain.counting) {
    restoreDue(timer, speed, now, input.store);
    const answer = timer.tick(0, { idleSecs: input.idleSecs * speed, quiet: false, paused: false });
    persistDue(timer, speed, now, input.store);
    return answer;
  }
  // The record is left alone until the pet is home.
  return session.releaseIfAway(input.idleSecs) ? "away" : null;
}

/** The status pill, its alert look and the page title. */
export interface PhoneStatus {
  pill: string;
  alert: boolean;
  title: string;
}

export function phoneStatus(brain: { readonly reminding: boolean }, timer: { readonly left: number }, name: string): PhoneStatus {
  const pill = statusText({ paused: false, reminding: brain.reminding, pending: false, left: timer.left });
  if (brain.reminding) return { pill, alert: true, title: t("card.waiting", { name }) };
  return { pill, alert: false, title: "Nappity" };
}
