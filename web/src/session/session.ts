// One pet's life on a page: the brain, the break timer, the settings in
// force, the frame steps and the decisions every page makes the same way (the
// card's offers, the once-a-second status step, the "away" release, a pat's call). The overlay, the phone
// page and the floating page each build one with their own host; how they
// schedule frames, draw and reach their platform stays with them.
import { PetBrain } from "../pet/brain";
import { SPECIES } from "../pet/species";
import { systemSource, type RandomSource } from "../pet/random";
import { BreakTimer, type TickAnswer } from "../break/timer";
import { defaultSettings, dismissAllows, sizeScale, type Settings } from "../shell/bridge";
import { t } from "../i18n/i18n";
import type { ReleaseKind, Size, Species } from "../domain";

/** What the session needs of its page. */
export interface SessionHost {
  /** A break was taken: the day's rest counter. */
  countRest(): void;
  /** The pet's call; absent where the page makes no sound. */
  playCall?(species: Species): void;
  /** The pet took hold of the cursor (true) or let go (false). */
  onGrab?(grabbing: boolean): void;
  /** The pet is home from a reminder; the timer has started a new interval. */
  onHome?(): void;
}

export type AwayTextKey = "card.away" | "phone.away";

export interface SessionOptions {
  /** The page cannot see work, only the clock: wall-clock timing whatever the setting. */
  wallClock?: boolean;
  /** The page's own size factor, on top of the size setting. */
  scale?: number;
  /** The page can tell the user has left (idle time, a phone laid down). */
  seesAway?: boolean;
  /** The card's note on the "away" way home. */
  awayText?: AwayTextKey;
  /** Time factor for trying the page out. */
  speed?: number;
  /** Monotonic milliseconds when the page started. */
  start?: number;
  /** The first frame waits for the page's pace like every other (else it always runs). */
  paceFirstFrame?: boolean;
  random?: RandomSource;
}

/** Where the settings come from: the shell, or the browser's storage. */
export interface SettingsSource {
  loadSettings(): Promise<Settings>;
  onSettingsChanged(cb: (s: Settings) => void): unknown;
}

/** Where a page that keeps the break history hears of breaks, snoozes and counted work (seconds). */
export interface SessionJournal {
  took(kind: ReleaseKind): void;
  snoozed(): void;
  worked(secs: number): void;
}

/** What the reminder card offers. */
export interface CardContent {
  bag: boolean;
  hold: boolean;
  away: boolean;
  awayText: string;
  later: boolean;
  name: string;
}

/** A countdown kept in a stored record: the timer is set from it before a tick and written back after. */
export interface DueLink {
  restore(): void;
  persist(): void;
}

/** What a page knows at its once-a-second status step; what differs between pages is said here. */
export interface TickInput {
  /**
   * Seconds the countdown moves on by, the speed factor included; none where a
   * due record sets the timer (such a page steps once a second).
   */
  elapsed?: number;
  /** Seconds without the user, before the speed factor; null where the page cannot tell. */
  idleSecs: number | null;
  /** The timer is told the idle time times the speed factor, else as it is. */
  idleAtSpeed?: boolean;
  /** A due reminder waits (full-screen work, a call, do-not-disturb). */
  quiet?: boolean;
  paused?: boolean;
  due?: DueLink;
  /** A pet asleep on the cursor wakes once the idle time falls below this many seconds. */
  backBelowSecs?: number;
  /** The timer's "rested" is counted as a rest (not on a page that cannot see the user leave). */
  countsRests?: boolean;
}

/** The tick's answer: on "remind" the page starts its reminder; a rest ("rested") was counted and "away" released here. */
export type TickOutcome = TickAnswer | "away";

/** A frame never moves the pet by more than this many seconds, however long the page slept. */
export const MAX_STEP_SECS = 0.15;

/** Seconds without input that make a pause a reminder may land in (real seconds, whatever the speed). */
export const PAUSE_SECS = 2;
/** A user who never pauses is reached this many seconds after the due time (at the page's speed). */
export const MAX_WAIT_SECS = 30;

function isSpecies(s: unknown): s is Species {
  return typeof s === "string" && Object.hasOwn(SPECIES, s);
}

function isSize(s: unknown): s is Size {
  return typeof s === "string" && Object.hasOwn(sizeScale, s);
}

export class PetSession {
  readonly brain: PetBrain;
  readonly timer: BreakTimer;
  readonly speed: number;
  settings: Settings = { ...defaultSettings };
  /** Time of the last frame that moved the pet, or null before the first. */
  lastFrame: number | null;
  /** Seconds the last frame moved the pet by. */
  lastStep = 0;
  journal: SessionJournal | null = null;

  private readonly startTime: number;
  private readonly opts: SessionOptions;
  private size: Size = defaultSettings.size;
  // The first counting tick only sets where counted work is measured from (a
  // due record may have carried the countdown on while the page was gone).
  private metered = false;
  /** Seconds (at the page's speed) the ready pet has waited for a pause. */
  private waited = 0;

  constructor(
    private readonly host: SessionHost,
    opts: SessionOptions = {},
  ) {
    this.opts = opts;
    this.speed = opts.speed ?? 1;
    this.startTime = opts.start ?? 0;
    this.lastFrame = opts.paceFirstFrame ? this.startTime : null;
    this.timer = new BreakTimer(this.timing({ ...defaultSettings }));
    this.brain = new PetBrain(
      {
        onGrab: (grabbing) => host.onGrab?.(grabbing),
        onVoice: () => {
          if (this.settings.sound !== "off") host.playCall?.(this.brain.species);
        },
        onRested: (kind) => {
          host.countRest();
          this.journal?.took(kind);
        },
        onHome: () => {
          this.timer.reset();
          host.onHome?.();
        },
      },
      opts.random ?? systemSource,
    );
    this.brain.configure({ scale: this.scaleOf(this.size) });
  }

  private timing(s: Settings): Settings {
    return this.opts.wallClock ? { ...s, timing: "wall" } : s;
  }

  private scaleOf(size: Size): number {
    return sizeScale[size] * (this.opts.scale ?? 1);
  }

  /** Puts a settings record in force. An unknown species or size would leave the pet undrawable: the last good one stays. */
  apply(s: Settings): void {
    this.settings = s;
    if (isSize(s.size)) this.size = s.size;
    this.brain.configure({
      species: isSpecies(s.species) ? s.species : undefined,
      liveliness: s.activity,
      scale: this.scaleOf(this.size),
    });
    this.timer.configure(this.timing(s));
  }

  /**
   * Puts the stored settings in force through the page's `apply` (which calls
   * `apply` here and updates its own elements), then every change. Storage
   * that refuses leaves the defaults, applied all the same.
   */
  async follow(source: SettingsSource, apply: (s: Settings) => void): Promise<void> {
    let s = this.settings;
    try {
      s = await source.loadSettings();
    } catch {
      // the defaults stay in force; a later change brings the record
    }
    apply(s);
    source.onSettingsChanged(apply);
  }

  /** What the card offers under the settings in force. */
  card(): CardContent {
    const s = this.settings;
    const feed = dismissAllows(s.dismiss, "feed");
    const seesAway = this.opts.seesAway ?? true;
    return {
      bag: feed,
      // A page that cannot see the user leave still needs a way out for a
      // setting of "away" alone: the hold button stands in for it.
      hold: dismissAllows(s.dismiss, "key") || (!seesAway && !feed),
      away: seesAway && dismissAllows(s.dismiss, "away"),
      awayText: t(this.opts.awayText ?? "card.away", { min: s.breakMin }),
      later: this.timer.canSnooze,
      name: s.name,
    };
  }

  /**
   * The "away" way home: a pet holding the cursor falls asleep once the user
   * has been gone for the break's length. `idleSecs` is before the speed factor.
   */
  releaseIfAway(idleSecs: number): boolean {
    const s = this.settings;
    if (!this.brain.holding || !dismissAllows(s.dismiss, "away") || idleSecs * this.speed < s.breakMin * 60) return false;
    this.brain.release("away");
    return true;
  }

  /**
   * The machine slept `secs` seconds (before the speed factor), which counts
   * as time away: a reminding pet goes to sleep as on the "away" way home, a
   * counting timer takes it as a rest. Shorter sleeps count as nothing.
   */
  slept(secs: number): "away" | "rested" | null {
    const s = this.settings;
    const away = secs * this.speed;
    if (!(away >= s.breakMin * 60)) return null;
    const b = this.brain;
    // Waiting for a pause when the machine went to sleep: the break has been had.
    if (b.ready) b.stopWaiting();
    if (b.reminding) {
      // Fed, patted or already asleep, the pet is on its way home: nothing to release.
      if (!(b.clinging || b.pet.state === "approach") || !dismissAllows(s.dismiss, "away")) return null;
      b.release("away");
      return "away";
    }
    if (this.timer.slept(away) !== "rested") return null;
    this.journal?.took("away");
    return "rested";
  }

  /**
   * The once-a-second status step: a counting timer moves on and may call for
   * a reminder or count a rest; a pet holding the cursor goes to sleep when
   * the user has left, and one asleep there wakes when the user is back.
   * A reminder that comes due while the user is at work (input within
   * `PAUSE_SECS`) first has the pet sit up, ready; "remind" comes once the
   * user pauses, or `MAX_WAIT_SECS` after the due time.
   */
  tick(input: TickInput): TickOutcome {
    const b = this.brain;
    const idle = input.idleSecs;
    if (b.ready) return this.waitForPause(input);
    if (b.counting) {
      const before = this.timer.left;
      input.due?.restore();
      const from = this.metered ? before : this.timer.left;
      const answer = this.timer.tick(input.elapsed ?? 0, {
        idleSecs: idle !== null && input.idleAtSpeed ? idle * this.speed : idle,
        quiet: input.quiet ?? false,
        paused: input.paused ?? false,
      });
      input.due?.persist();
      this.metered = true;
      // A reset (a rest) moves the countdown up: that counts as no work.
      this.journal?.worked(Math.max(0, from - this.timer.left) / this.speed);
      if (answer === "rested" && (input.countsRests ?? true)) {
        this.host.countRest();
        this.journal?.took("away");
      }
      // A page that cannot tell whether the user is at work does not wait.
      if (answer === "remind" && idle !== null && idle < PAUSE_SECS) {
        this.waited = 0;
        b.getReady();
        return null;
      }
      return answer;
    }
    if (idle === null) return null;
    if (this.releaseIfAway(idle)) return "away";
    if (input.backBelowSecs !== undefined && b.onBreak && idle < input.backBelowSecs) b.userBack();
    return null;
  }

  /**
   * A status step while the pet waits for a pause. Quiet puts the reminder
   * back to held back (the timer's `pending`), as it holds any due reminder;
   * a pause from the tray stands the pet down.
   */
  private waitForPause(input: TickInput): TickOutcome {
    const b = this.brain;
    if (input.paused) {
      b.standDown();
      return null;
    }
    if (input.quiet) {
      this.timer.pending = true;
      b.stopWaiting();
      return null;
    }
    const step = input.elapsed ?? this.speed;
    if (step > 0) this.waited += step;
    const idle = input.idleSecs;
    return idle === null || idle >= PAUSE_SECS || this.waited >= MAX_WAIT_SECS ? "remind" : null;
  }

  /**
   * Seconds until the user's stillness so far becomes a pause the ready pet
   * reaches in, if nothing is touched meanwhile; null when it is not waiting
   * or the idle time is unknown.
   */
  pauseIn(idleSecs: number | null): number | null {
    if (!this.brain.ready || idleSecs === null) return null;
    return Math.max(0, PAUSE_SECS - idleSecs);
  }

  /** A pat; a free pet answers with its call when sound is on for everything. */
  pat(): void {
    const b = this.brain;
    b.pat();
    if (this.settings.sound === "on" && b.mode === "free") this.host.playCall?.(b.species);
  }

  /** The card's "later": a few more minutes, the pet waits aside. */
  snooze(): void {
    this.timer.snooze();
    this.brain.snooze();
    this.journal?.snoozed();
  }

  /**
   * One frame at `now` (monotonic ms). A frame within `gapMs` of the last one
   * is skipped (null); otherwise the pet moves on by the time since (at most
   * `MAX_STEP_SECS`, never backwards) and the elapsed milliseconds are answered.
   */
  frame(now: number, gapMs = -Infinity): number | null {
    const last = this.lastFrame;
    if (last !== null && now - last <= gapMs) return null;
    // A frame stamped before the page started counts as no time at all.
    const elapsed = Math.max(0, now - (last ?? this.startTime));
    this.lastFrame = now;
    this.lastStep = Math.min(MAX_STEP_SECS, elapsed / 1000);
    this.brain.update(this.lastStep);
    return elapsed;
  }
}
