// Sends the pet's frames to the shell's native layer: only a picture that
// differs from the last one sent, one frame on the way at a time (a newer
// frame replaces one still waiting), and gives up on the layer when the shell
// cannot take frames at all.
import type { Box } from "../domain";
import type { DisplayOp } from "../pet/recorder";

export type Rect4 = [x: number, y: number, w: number, h: number];

/** A later picture of a frame, which the shell shows on its own `in` ms after the frame. */
export interface LaterPicture {
  in: number;
  box: Rect4 | null;
  ops: readonly DisplayOp[];
}

/** The arguments of the shell command that draws a frame. */
export interface PetFrame {
  box: Rect4 | null;
  card: Rect4 | null;
  /** The pet is after the pointer: a shell that sees the pointer only over its window takes it everywhere. */
  reach?: boolean;
  ops: readonly DisplayOp[];
  /** Pictures to show later, in time order, until the next frame comes. */
  then?: readonly LaterPicture[];
  /** The frame's picture and its later ones start again every this many ms, until the next frame comes. */
  loop?: number;
}

/** Why the page draws its own canvas again. */
export type LayerLoss = "unsupported" | "refused" | "lost";

// A frame refused this many times in a row means every frame would be: the
// page's own canvas then shows the pet instead of a layer frozen on one frame.
export const REFUSALS_BEFORE_GIVING_UP = 5;

export const EMPTY_FRAME: PetFrame = Object.freeze({ box: null, card: null, ops: Object.freeze([]) as readonly DisplayOp[] });

export const boxArgs = (b: Box): Rect4 => [b.x, b.y, b.w, b.h];

function sameRect(a: Rect4 | null, b: Rect4 | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a[0] === b[0] && a[1] === b[1] && a[2] === b[2] && a[3] === b[3];
}

/** Two pictures that look the same: the same box and the same drawing. */
export function samePicture(a: Pick<PetFrame, "box" | "ops">, b: Pick<PetFrame, "box" | "ops">): boolean {
  if (!sameRect(a.box, b.box) || a.ops.length !== b.ops.length) return false;
  for (let i = 0; i < a.ops.length; i++) {
    const x = a.ops[i], y = b.ops[i];
    if (x.length !== y.length) return false;
    for (let j = 0; j < x.length; j++) if (x[j] !== y[j]) return false;
  }
  return true;
}

export function sameFrame(a: PetFrame, b: PetFrame): boolean {
  if (a === b) return true;
  // Later pictures may still be playing: what the shell shows is not known here.
  if (a.then?.length || b.then?.length || a.loop || b.loop) return false;
  return sameRect(a.card, b.card) && !a.reach === !b.reach && samePicture(a, b);
}

/**
 * The shell refuses a frame it cannot draw with a text saying so; any other
 * failure (an older shell's unknown command, a window without a layer, the
 * bridge itself) means there is no layer to draw on.
 */
export function isRefusal(e: unknown): boolean {
  return typeof e === "string" && e.startsWith("frame refused");
}

export class LayerSender {
  /** What the next frame is compared with: the frame last sent, on its way or taken. */
  private base: PetFrame | null = null;
  /** The last frame the shell took; a refused frame does not replace it. */
  private taken: PetFrame | null = null;
  private waiting: PetFrame | null = null;
  private busy = false;
  private refusals = 0;
  private stopped = false;

  constructor(
    private readonly send: (frame: PetFrame) => Promise<unknown>,
    private readonly onLoss: (why: LayerLoss) => void,
  ) {}

  get active(): boolean {
    return !this.stopped;
  }

  /** Offers this frame's picture; it goes to the shell only when it differs from the last one sent. */
  offer(frame: PetFrame): void {
    if (this.stopped) return;
    const changed = this.base === null || !sameFrame(frame, this.base);
    if (this.busy) {
      // The newest picture wins; one equal to the frame on its way needs nothing more.
      this.waiting = changed ? frame : null;
      return;
    }
    if (changed) this.post(frame);
  }

  /** The shell's layer is gone: nothing more is sent. */
  stop(): void {
    this.stopped = true;
    this.waiting = null;
  }

  private post(frame: PetFrame): void {
    this.busy = true;
    this.base = frame;
    this.send(frame).then(
      () => {
        this.taken = frame;
        this.refusals = 0;
        this.next();
      },
      (e: unknown) => {
        if (this.stopped) return;
        if (!isRefusal(e)) return this.lose("unsupported");
        this.base = this.taken;
        if (++this.refusals >= REFUSALS_BEFORE_GIVING_UP) {
          // Empty the layer, so the last frame it took does not stay beside the canvas's pet.
          void this.send(EMPTY_FRAME).catch(() => {});
          return this.lose("refused");
        }
        this.next();
      },
    );
  }

  private next(): void {
    this.busy = false;
    const w = this.waiting;
    this.waiting = null;
    if (w) this.offer(w);
  }

  private lose(why: LayerLoss): void {
    this.stop();
    this.onLoss(why);
  }
}
