// The floating pet's nudges while it holds on and nobody has looked yet:
// the phone's only sign of the pet while the user is in another app.

const GAP_GENTLE = 2;
const GAP_FIRM = 0.8;
const MS_GENTLE = 15;
const MS_FIRM = 40;

export class FloatGrabVibration {
  /** Seconds to the next buzz. */
  countdown = 0;

  /** One processed frame of `dt` seconds; answers the vibration length due now, if any. */
  step(dt: number, petState: string, level: number, sheetOpen: boolean): number | null {
    // The open sheet already has the user's attention.
    if (petState !== "grab" || sheetOpen) return null;
    this.countdown -= dt;
    if (this.countdown > 0) return null;
    const firm = level >= 2;
    this.countdown = firm ? GAP_FIRM : GAP_GENTLE;
    return firm ? MS_FIRM : MS_GENTLE;
  }
}
