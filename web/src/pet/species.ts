// The two species and how a free pet picks what to do next.

import type { PetRecord } from "./brain";
import type { FreeActivity, Liveliness, Species } from "../domain";
import { systemSource } from "./random";
import { t } from "../i18n/i18n";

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

export interface SpeciesProfile {
  readonly label: string;
  readonly weights: Readonly<Weights>;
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
  const w: Weights = { ...speciesProfile(species).weights };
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
  // Cats are crepuscular; dogs sleep through the night. Hour 5 is both.
  const twilight = (hour >= 5 && hour < 8) || (hour >= 17 && hour < 20);
  const night = hour >= 22 || hour < 6;
  if (species === "cat" && twilight) w.zoom *= 2.2;
  if (species === "dog" && night) {
    w.sleep *= 1.6;
    w.zoom *= 0.5;
  }
  if (!pointerKnown) w.play = 0;
  return w;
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
