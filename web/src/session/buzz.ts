// The phone's nudges while the pet holds on: short buzzes that come faster
// and stronger once the grip tightens. The phone page and the floating pet
// differ only in their numbers.

export interface Buzz {
  /** Vibration length, ms. */
  ms: number;
  /** Shake the page as well. */
  shake: boolean;
}

export interface BuzzPattern {
  /** Seconds between buzzes at grip level 1, and at level 2 and up. */
  gentleGap: number;
  firmGap: number;
  gentle: Buzz;
  firm: Buzz;
}

/** The phone page, its sheet open in front of the user. */
export const PHONE_BUZZ: BuzzPattern = Object.freeze({
  gentleGap: 1.4,
  firmGap: 0.6,
  gentle: Object.freeze({ ms: 12, shake: false }),
  firm: Object.freeze({ ms: 30, shake: true }),
});

/** The floating pet: the phone's only sign of it while the user is in another app. */
export const FLOAT_BUZZ: BuzzPattern = Object.freeze({
  gentleGap: 2,
  firmGap: 0.8,
  gentle: Object.freeze({ ms: 15, shake: false }),
  firm: Object.freeze({ ms: 40, shake: false }),
});

export class GrabVibration {
  /** Seconds to the next buzz. */
  countdown = 0;

  constructor(private readonly pattern: BuzzPattern) {}

  /**
   * One processed frame of `dt` seconds; answers the buzz due now, if any.
   * Only holding counts down; `quiet` (an open sheet that already has the
   * user's attention) holds the countdown too.
   */
  step(dt: number, holding: boolean, level: number, quiet = false): Buzz | null {
    if (!holding || quiet) return null;
    this.countdown -= dt;
    if (this.countdown > 0) return null;
    const firm = level >= 2;
    const p = this.pattern;
    this.countdown = firm ? p.firmGap : p.gentleGap;
    return firm ? p.firm : p.gentle;
  }
}
