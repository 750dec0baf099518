// The words the pages share: closed sets are string unions, so a typo is a
// type error instead of a pet that silently does nothing. Types only: this
// module adds no code to any chunk.

export type Species = "cat" | "dog";

/** The settings' pet size. */
export type Size = "s" | "m" | "l";

/** How lively the free pet is (the settings' `activity` field). */
export type Liveliness = "calm" | "normal" | "lively";

/** What a free pet chooses to do next. */
export type FreeActivity = "sleep" | "idle" | "groom" | "walk" | "zoom" | "play";

export type Timing = "active" | "wall";
export type Sound = "off" | "remind" | "on";

/** A way to send the reminding pet home; each is also what the pet was released by. */
export type ReleaseKind = "feed" | "key" | "away";
/** The dismiss setting: one way home, or any of them. */
export type DismissSetting = ReleaseKind | "any";

export type Mode = "free" | "remind";

export type PetState =
  | "sleep" | "tosleep" | "idle" | "groom" | "walk" | "zoom" | "pause" | "play" | "happy" | "held" | "fall"
  | "approach" | "grab" | "regrab" | "eat" | "lick" | "pat" | "rest" | "leave" | "snooze" | "ready";

export type Pose =
  | "sleep" | "sit" | "loaf" | "groom" | "walk" | "run" | "stand" | "jump" | "held" | "paw" | "belly" | "eat";

export type EyeLook = "happy" | "half";

export interface Point {
  x: number;
  y: number;
}

/** A box in page pixels. */
export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** What the status line (tray, title, the phone's pill) is made from. */
export interface StatusView {
  paused: boolean;
  /** A reminder is on (the brain's `reminding`). */
  reminding: boolean;
  /** A due reminder is held back by quiet. */
  pending: boolean;
  /** A due reminder waits for the user to pause (the brain's `ready`). */
  waiting: boolean;
  /** Seconds to the next reminder. */
  left: number;
}
