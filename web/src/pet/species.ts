// The two species, as data: everything in which a cat and a puppy differ
// (weights, speeds, colours, sheet, paw, replies, call, figure) lives in
// their profiles, and the brain, the renderer and the voice only read them.
// Also how a free pet picks what to do next.

import type { PetRecord } from "./record";
import type { EyeLook, FreeActivity, Liveliness, Species } from "../domain";
import { systemSource } from "./random";
import { t, type TextKey } from "../i18n/i18n";

/** The free activities, in the order every weights record keeps them. */
export const ACTIVITIES = ["sleep", "idle", "groom", "walk", "zoom", "play"] as const satisfies readonly FreeActivity[];
export type Weights = Record<FreeActivity, number>;

/** Where the paw tip sits while pawing, in figure units: `reach` ahead, `lift` up. */
export interface PawGeometry {
  readonly reach: number;
  readonly lift: number;
}

/** A frame rectangle in sheet pixels: left, top, width, height. */
export type FrameRect = readonly [number, number, number, number];

export type FrameList =
  | "walk" | "run" | "paw" | "sleep" | "belly" | "eat" | "loaf" | "groom" | "crouch" | "leap" | "held";

export interface SpriteSheet {
  readonly src: string;
  readonly frames: Readonly<Record<FrameList, readonly FrameRect[]>>;
  readonly paw: PawGeometry;
}

/** What a pat on a free pet does: what it says asleep and awake, and whether an awake one perks up (a happy moment). */
export interface PatReply {
  readonly asleep: TextKey;
  readonly awake: TextKey;
  readonly perks: boolean;
}

/** How a picked-up pet looks and what it says. */
export interface HeldReply {
  readonly eyes: EyeLook;
  readonly says: TextKey;
}

/** Something said now and then, `rate` times a second on average. */
export interface Remark {
  readonly says: TextKey;
  readonly rate: number;
}

/** A change of one sound parameter: ramp kind, value, seconds after the start. */
export type Ramp = readonly ["linear" | "exp", number, number];

/** The call, synthesised from one oscillator through a low-pass filter. */
export interface CallSound {
  readonly wave: "sawtooth" | "square";
  /** Pitch in Hz at the start, then its ramps. */
  readonly pitch: number;
  readonly pitchRamps: readonly Ramp[];
  /** Volume at the start, then its ramps. */
  readonly gain: number;
  readonly gainRamps: readonly Ramp[];
  /** Seconds until the oscillator stops. */
  readonly length: number;
}

/** How the drawn figure (while the sheet loads, or without one) is put together. */
export interface FigureParts {
  /** Pointed with a pink inside, or soft flaps. */
  readonly ears: "pointed" | "floppy";
  /** Dark stripes over the back and brow, or light patches on the face. */
  readonly coat: "tabby" | "patched";
  /** A long tail that wraps round the body and hangs when held, or a short curl. */
  readonly tail: "long" | "curl";
  /** A small pink nose under the eyes with whiskers, or a dark nose at the tip of a longer snout. */
  readonly snout: "short" | "long";
  /** Grooming by licking a raised paw, or by scratching with a hind leg. */
  readonly groom: "lick" | "scratch";
  /** Lying down tucked into a loaf, or stretched out with the front legs ahead. */
  readonly lie: "tucked" | "stretched";
}

export interface SpeciesProfile {
  readonly label: string;
  readonly weights: Readonly<Weights>;
  /** Factors on the weights at twilight (05–08 and 17–20 h) and at night (22–06 h). */
  readonly twilight: Readonly<Partial<Weights>>;
  readonly night: Readonly<Partial<Weights>>;
  /** The chance that an idle pet sits up rather than lying down. */
  readonly idleSits: number;
  /** Said while sitting by the pointer at play; null for a quiet one. */
  readonly playRemark: Remark | null;
  readonly pat: PatReply;
  readonly held: HeldReply;
  readonly voice: CallSound;
  readonly figure: FigureParts;
  /** Walking speed, px/s. */
  readonly walk: number;
  /** Running speed, px/s. */
  readonly run: number;
  readonly body: string;
  readonly dark: string;
  readonly light: string;
  readonly ink: string;
  readonly call: string;
  readonly sprites: SpriteSheet;
  /** The same record as `sprites.paw`. */
  readonly paw: PawGeometry;
}

const DOG_VOICE: CallSound = deepFreeze({
  wave: "square",
  pitch: 320,
  pitchRamps: [["exp", 180, 0.12]],
  gain: 0.1,
  gainRamps: [["exp", 0.001, 0.14]],
  length: 0.15,
} as const);

const CAT_PAW: PawGeometry = Object.freeze({ reach: 38, lift: 6.4 });
const DOG_PAW: PawGeometry = Object.freeze({ reach: 36, lift: 14.7 });

// Every frame faces right; the renderer mirrors for a left-facing pet.
const CAT_SHEET: SpriteSheet = deepFreeze({
  src: "/pets/cat.webp",
  frames: {
    walk: [[0, 0, 180, 146], [182, 0, 181, 146], [365, 0, 167, 143], [534, 0, 171, 142], [707, 0, 165, 142], [874, 0, 135, 142]],
    run: [[0, 148, 255, 99], [257, 148, 222, 118], [481, 148, 208, 107], [691, 148, 253, 120]],
    paw: [[0, 270, 191, 174], [193, 270, 207, 174], [402, 270, 230, 173]],
    sleep: [[634, 270, 174, 93], [810, 270, 180, 98]],
    belly: [[0, 446, 245, 88], [247, 446, 228, 93]],
    eat: [[477, 446, 244, 95], [723, 446, 225, 94]],
    loaf: [[0, 543, 185, 101]],
    groom: [[187, 543, 167, 125], [356, 543, 166, 127]],
    crouch: [[524, 543, 227, 108]],
    leap: [[753, 543, 250, 119]],
    held: [[0, 672, 112, 178]],
  },
  paw: CAT_PAW,
});

const DOG_SHEET: SpriteSheet = deepFreeze({
  src: "/pets/dog.webp",
  frames: {
    walk: [[0, 0, 162, 126], [164, 0, 143, 126], [309, 0, 156, 125], [467, 0, 155, 126], [624, 0, 154, 126], [780, 0, 157, 124]],
    run: [[0, 128, 243, 126], [245, 128, 213, 129], [460, 128, 199, 134], [661, 128, 216, 135]],
    paw: [[0, 265, 165, 174], [167, 265, 175, 175], [344, 265, 218, 170]],
    sleep: [[564, 265, 167, 88], [733, 265, 172, 86]],
    belly: [[0, 442, 216, 86], [218, 442, 206, 87]],
    eat: [[426, 442, 195, 102], [623, 442, 200, 100]],
    loaf: [[0, 546, 207, 69]],
    groom: [[209, 546, 156, 122], [367, 546, 156, 120]],
    crouch: [[525, 546, 181, 124]],
    leap: [[708, 546, 212, 122]],
    held: [[922, 546, 95, 162]],
  },
  paw: DOG_PAW,
});

// The label and the call are read in the language in force when they are used.
export const SPECIES: Readonly<Record<Species, SpeciesProfile>> = deepFreeze({
  cat: {
    get label() {
      return t("species.cat");
    },
    weights: { sleep: 50, idle: 20, groom: 10, walk: 10, zoom: 5, play: 5 },
    // Cats are crepuscular.
    twilight: { zoom: 2.2 },
    night: {},
    idleSits: 0.4,
    playRemark: null,
    pat: { asleep: "bubble.dots", awake: "bubble.purr", perks: false },
    held: { eyes: "half", says: "bubble.puzzled" },
    // A meow: rising, then falling.
    voice: {
      wave: "sawtooth",
      pitch: 520,
      pitchRamps: [["linear", 820, 0.18], ["linear", 480, 0.45]],
      gain: 0,
      gainRamps: [["linear", 0.12, 0.05], ["linear", 0, 0.5]],
      length: 0.52,
    },
    figure: { ears: "pointed", coat: "tabby", tail: "long", snout: "short", groom: "lick", lie: "tucked" },
    walk: 42,
    run: 260,
    body: "#ef9d4f",
    dark: "#c26a2a",
    light: "#fde3c4",
    ink: "#4a2c17",
    get call() {
      return t("species.cat_call");
    },
    sprites: CAT_SHEET,
    paw: CAT_PAW,
  },
  dog: {
    get label() {
      return t("species.dog");
    },
    weights: { sleep: 40, idle: 20, groom: 5, walk: 15, zoom: 10, play: 10 },
    // Dogs sleep through the night.
    twilight: {},
    night: { sleep: 1.6, zoom: 0.5 },
    idleSits: 0,
    playRemark: { says: "bubble.yip", rate: 0.3 },
    pat: { asleep: "bubble.heart", awake: "bubble.heart", perks: true },
    held: { eyes: "happy", says: "bubble.heart" },
    // A short bark, falling.
    voice: DOG_VOICE,
    figure: { ears: "floppy", coat: "patched", tail: "curl", snout: "long", groom: "scratch", lie: "stretched" },
    walk: 52,
    run: 290,
    body: "#d98a4e",
    dark: "#a85f2b",
    light: "#fff4e6",
    ink: "#3d2614",
    get call() {
      return t("species.dog_call");
    },
    sprites: DOG_SHEET,
    paw: DOG_PAW,
  },
});

/** The call of a species; a word from outside the type barks, so that a call is never lost. */
export function callSound(species: string): CallSound {
  return Object.hasOwn(SPECIES, species) ? SPECIES[species as Species].voice : DOG_VOICE;
}

/** The profile of a species, with a clear error for a key that is not one. */
export function speciesProfile(species: string): SpeciesProfile {
  const s = Object.hasOwn(SPECIES, species) ? SPECIES[species as Species] : undefined;
  if (!s) throw new Error(`unknown species "${species}" (expected "cat" or "dog")`);
  return s;
}

/**
 * The activity weights of a species adjusted for the pet's energy and
 * curiosity, the liveliness setting, the hour and whether a pointer is known.
 * Idle and groom keep their base weights.
 */
export function moodWeights(
  species: Species,
  pet: Pick<PetRecord, "energy" | "curious">,
  liveliness: Liveliness,
  hour: number,
  pointerKnown: boolean,
): Weights {
  const S = speciesProfile(species);
  const w: Weights = { ...S.weights };
  w.sleep *= 1.5 - pet.energy;
  w.zoom *= 0.3 + 1.4 * pet.energy;
  w.play *= 0.4 + 1.4 * pet.curious;
  w.walk *= 0.6 + pet.curious;
  if (liveliness === "calm") {
    w.sleep *= 1.4;
    w.zoom *= 0.5;
    w.walk *= 0.7;
    w.play *= 0.7;
  } else if (liveliness === "lively") {
    w.sleep *= 0.7;
    w.zoom *= 1.6;
    w.walk *= 1.3;
    w.play *= 1.4;
  }
  // Hour 5 is both twilight and night.
  const twilight = (hour >= 5 && hour < 8) || (hour >= 17 && hour < 20);
  const night = hour >= 22 || hour < 6;
  if (twilight) scaleWeights(w, S.twilight);
  if (night) scaleWeights(w, S.night);
  if (!pointerKnown) w.play = 0;
  return w;
}

function scaleWeights(w: Weights, by: Readonly<Partial<Weights>>): void {
  for (const k of ACTIVITIES) w[k] *= by[k] ?? 1;
}

/**
 * One activity drawn by weight. `r` in [0, 1) picks the point; a draw on a
 * boundary goes to the earlier key, and rounding that leaves a remainder
 * falls through to the last key.
 */
export function pickWeighted(weights: Readonly<Weights>, r: number = systemSource.random()): FreeActivity {
  let sum = 0;
  for (const k of ACTIVITIES) sum += weights[k];
  let rest = r * sum;
  for (const k of ACTIVITIES) {
    rest -= weights[k];
    if (rest <= 0) return k;
  }
  return ACTIVITIES[ACTIVITIES.length - 1];
}

function deepFreeze<T>(o: T): T {
  if (o && typeof o === "object" && !Object.isFrozen(o)) {
    Object.freeze(o);
    for (const v of Object.values(o)) deepFreeze(v);
  }
  return o;
}
