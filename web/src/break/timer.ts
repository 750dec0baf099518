// Countdown to the next break reminder. It keeps no clock: the page hands it
// the elapsed time and the idle time once a second and acts on the answer.
import type { Settings } from "../shell/bridge";

export type TimerSettings = Pick<Settings, "intervalMin" | "breakMin" | "timing">;

export interface TickInput {
  /** Seconds since the user's last input, or null when unknown. */
  idleSecs: number | null;
  /** A due reminder must wait (full-screen application or call). */
  quiet: boolean;
  /** Reminders are paused from the tray. */
  paused: boolean;
}

export type TickAnswer = "remind" | "rested" | null;

const SNOOZE_SECS = 300;
const SNOOZES_ALLOWED = 2;
// In "active" timing, idle stretches this long stop counting as work.
const ACTIVE_IDLE_LIMIT = 60;

export class BreakTimer<S extends TimerSettings = Settings> {
  cfg: S;
  left: number;
  snoozes = 0;
  pending = false;
  restedThisIdle = false;

  constructor(cfg: S) {
    this.cfg = cfg;
    this.left = this.full;
  }

  get full(): number {
    return this.cfg.intervalMin * 60;
  }

  get canSnooze(): boolean {
    return this.snoozes < SNOOZES_ALLOWED;
  }

  configure(cfg: S): void {
    const changed = cfg.intervalMin !== this.cfg.intervalMin;
    this.cfg = cfg;
    // A reminder held back by quiet stays due; restarting it here would leave
    // it pending behind a whole new interval.
    if (!changed || this.pending) return;
    this.left = Math.min(this.left, this.full);
    if (this.left <= 0) this.left = this.full;
  }

  reset(): void {
    this.left = this.full;
    this.snoozes = 0;
    this.pending = false;
  }

  snooze(): void {
    this.snoozes += 1;
    this.left = SNOOZE_SECS;
  }

  /**
   * The machine slept `secs` seconds (after any speed factor): time away like
   * idle time, so a sleep as long as the break is one, paused or not.
   */
  slept(secs: number): TickAnswer {
    if (!(secs >= this.cfg.breakMin * 60)) return null;
    const worked = this.left < this.full || this.pending;
    this.reset();
    return worked ? "rested" : null;
  }

  tick(dt: number, { idleSecs, quiet, paused }: TickInput): TickAnswer {
    const idle = idleSecs ?? 0;

    // Rest detection comes before the pause test: a paused timer still
    // notices that the user has been away long enough.
    if (idle >= this.cfg.breakMin * 60) {
      if (this.restedThisIdle) return null;
      this.restedThisIdle = true;
      const worked = this.left < this.full || this.pending;
      this.reset();
      return worked ? "rested" : null;
    }
    if (idle < 1) this.restedThisIdle = false;

    if (paused) return null;

    if (this.left > 0) {
      if (this.cfg.timing === "wall" || idle < ACTIVE_IDLE_LIMIT) {
        // A clock that stepped back (or a bad value) must not add time.
        const step = dt > 0 ? dt : 0;
        this.left = Math.max(0, this.left - step);
      }
      if (this.left > 0) return null;
      this.pending = true;
    }

    if (this.pending && !quiet) {
      this.pending = false;
      return "remind";
    }
    return null;
  }
}

/** Grip strength for the seconds the pet has held the cursor. */
export function grabLevel(secs: number): 1 | 2 | 3 {
  if (secs < 60) return 1;
  if (secs < 120) return 2;
  return 3;
}

/** Seconds as "mm:ss", rounded up so the clock never shows 00:00 early. */
export function formatClock(t: number): string {
  const s = Math.max(0, Math.ceil(t)) || 0;
  const min = Math.floor(s / 60);
  const sec = s % 60;
  return `${String(min).padStart(2, "0")}:${String(sec).padStart(2, "0")}`;
}
