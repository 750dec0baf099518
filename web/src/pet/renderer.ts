// Draws one pet per call: from the species' sprite sheet once it has loaded,
// otherwise from a vector figure in the species' colours.

/** A frame rectangle in sheet pixels: left, top, width, height. */
export type FrameRect = readonly [number, number, number, number];

export type FrameList =
  | "walk" | "run" | "paw" | "sleep" | "belly" | "eat" | "loaf" | "groom" | "crouch" | "leap" | "held";

export interface SpriteSheet {
  src: string;
  frames: Record<FrameList, readonly FrameRect[]>;
  paw: { reach: number; lift: number };
}

export const CAT_SHEET: SpriteSheet = {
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
  paw: { reach: 38, lift: 6.4 },
};

export const DOG_SHEET: SpriteSheet = {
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
  paw: { reach: 36, lift: 14.7 },
};
