// The floating page's once-a-second step. The countdown lives in the due
// record the phone page shares; the floating pet follows it, and leaves
// reminding to the main app while that is in front.
import type { PetSession } from "../session/session";
import { dueLink, type DueStore } from "../mobile/due";

export interface FloatTickInput {
  appInFront: boolean;
  sheetOpen: boolean;
  /** Where the pet runs to hold on. */
  spot: { x: number; y: number };
  vibrate(ms: number): void;
  now?: number;
  store?: DueStore | null;
}

export type FloatTickOutcome = "remind" | "stand-down" | null;

/** The floating page never speeds time up. */
const SPEED = 1;
const REMIND_BUZZ_MS = 40;

export function floatTick(session: PetSession, input: FloatTickInput): FloatTickOutcome {
  const { brain, timer } = session;
  const due = dueLink(timer, SPEED, input.now ?? Date.now(), input.store);
  // A snoozing pet waits for the record like a free one; a pet already on its
  // way home needs no second stand-down.
  const holding = brain.reminding && !brain.homeward;
  if (input.appInFront) {
    due.restore();
    if (holding && timer.left > 0) {
      brain.standDown();
      return "stand-down";
    }
    return null;
  }
  if (brain.counting) {
    // No idle time on the floating page: it cannot tell whether the user is away.
    if (session.tick({ idleSecs: null, due, countsRests: false }) !== "remind") return null;
    brain.aimAt(input.spot.x, input.spot.y);
    brain.remind();
    input.vibrate(REMIND_BUZZ_MS);
    return "remind";
  }
  due.restore();
  // The due time moved on elsewhere (a rest taken in the main app); an open
  // sheet means the user is dealing with this pet right now.
  if (holding && timer.left > 0 && !input.sheetOpen) {
    brain.standDown();
    return "stand-down";
  }
  return null;
}
