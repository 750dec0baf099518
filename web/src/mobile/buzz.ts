// The phone's nudges while the pet holds on: short buzzes that come faster
// and stronger once the grip tightens.

export interface Buzz {
  /** Vibration length, ms. */
  ms: number;
  /** Shake the page as well. */
  shake: boolean;
}

const GAP_GENTLE = 1.4;
const GAP_FIRM = 0.6;

export class GrabVibration {
  /** Seconds to the next buzz. */
  countdown = 0;

  /** One processed frame of `dt` seconds; answers the buzz due now, if any. */
  step(dt: number, petState: string, level: number): Buzz | null {
    if (petState !== "grab") return null;
    this.countdown -= dt;
    if (this.countdown > 0) return null;
    const firm = level >= 2;
    this.countdown = firm ? GAP_FIRM : GAP_GENTLE;
    return firm ? { ms: 30, shake: true } : { ms: 12, shake: false };
  }
}
