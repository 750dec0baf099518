// The phone page's once-a-second step. The countdown itself lives in the
// stored due record; the timer is set from it, asked for its answer and
// written back, so that reloads and sleeping pages lose no time.
import type { BreakTimer, TickAnswer } from "../break/timer";
import { formatClock } from "../break/timer";
import { t } from "../i18n/i18n";
import type { Mode } from "../pet/brain";
import { dismissAllows, type Settings } from "../shell/bridge";
import { persistDue, restoreDue, type DueStore } from "./due";

export interface TickBrain {
  readonly mode: Mode;
  readonly pet: { readonly state: string };
  release(kind: string): void;
}

export interface PhoneTickInput {
  /** Seconds without the user, before the speed factor. */
  idleSecs: number;
  speed: number;
  settings: Pick<Settings, "dismiss" | "breakMin">;
  now?: number;
  store?: DueStore | null;
}

/** What the page must do: start a reminder, count a rest, or nothing ("away" was handled here). */
export type PhoneTickAnswer = TickAnswer | "away";

export function phoneTick(brain: TickBrain, timer: BreakTimer, input: PhoneTickInput): PhoneTickAnswer {
  const idle = input.idleSecs * input.speed;
  const now = input.now ?? Date.now();
  if (brain.mode === "free" || brain.pet.state === "snooze") {
    restoreDue(timer, input.speed, now, input.store);
    const answer = timer.tick(0, { idleSecs: idle, quiet: false, paused: false });
    persistDue(timer, input.speed, now, input.store);
    return answer;
  }
  if (
    brain.pet.state === "grab" &&
    dismissAllows(input.settings.dismiss, "away") &&
    idle >= input.settings.breakMin * 60
  ) {
    brain.release("away");
    return "away";
  }
  return null;
}

/** A reminder is showing (a snoozing pet is waiting, not reminding). */
export function isReminding(brain: TickBrain): boolean {
  return brain.mode === "remind" && brain.pet.state !== "snooze";
}

export interface StatusView {
  pill: string;
  alert: boolean;
  title: string;
}

export function statusView(brain: TickBrain, timer: Pick<BreakTimer, "left">, name: string): StatusView {
  if (isReminding(brain)) return { pill: t("status.break"), alert: true, title: t("card.waiting", { name }) };
  return { pill: formatClock(timer.left), alert: false, title: "Nappity" };
}
