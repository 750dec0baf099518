// Where the floating window sits on the screen: a small square that follows
// the pet, or a band across the bottom while the reminder sheet is open. The
// host is told only when that changes.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const WINDOW_SIDE = 180;
export const SHEET_HEIGHT = 420;
// The square reaches this far below the ground point, in figure units, for the shadow and the bowl.
const BELOW_FEET = 30;

export interface RectPet {
  x: number;
  y: number;
  scale: number;
}

export function windowRect(pet: RectPet, screen: { w: number; h: number }, sheetOpen: boolean): Rect {
  if (sheetOpen) return { x: 0, y: screen.h - SHEET_HEIGHT, w: screen.w, h: SHEET_HEIGHT };
  return {
    x: Math.round(pet.x - WINDOW_SIDE / 2),
    y: Math.round(pet.y - WINDOW_SIDE + BELOW_FEET * pet.scale),
    w: WINDOW_SIDE,
    h: WINDOW_SIDE,
  };
}

export interface Placement {
  /** The host must be told: the rectangle differs from the last one sent. */
  moved: boolean;
  /** The size differs too, so the canvas must follow. */
  resized: boolean;
}

/** Keeps the rectangle in force and the key of the last one sent to the host. */
export class WindowPlacer {
  rect: Rect = { x: 0, y: 0, w: WINDOW_SIDE, h: WINDOW_SIDE };
  private sentKey = "";

  place(next: Rect): Placement {
    const key = `${next.x},${next.y},${next.w},${next.h}`;
    if (key === this.sentKey) return { moved: false, resized: false };
    // The first placement sizes the canvas whatever the starting rectangle said.
    const resized = this.sentKey === "" || next.w !== this.rect.w || next.h !== this.rect.h;
    this.sentKey = key;
    this.rect = next;
    return { moved: true, resized };
  }
}
