// On a phone the only signs of the user are touches and how the phone lies:
// a phone laid face down means the user has gone.
import { t } from "../i18n/i18n";

/** Tilt beyond this either way is face down, degrees. */
export const FACE_DOWN_BETA = 150;
/** Idle seconds reported while face down: longer than any break. */
export const FACE_DOWN_IDLE = 1_000_000;

/** A missing tilt (no sensor, desktop browser) counts as lying flat face up. */
export function isFaceDown(beta: number | null | undefined): boolean {
  return Math.abs(beta ?? 0) > FACE_DOWN_BETA;
}

/** Remembers how the phone lies and reports only the turns. */
export class FaceWatch {
  down = false;

  /** "down" or "up" when the phone has just turned over, null otherwise. */
  see(beta: number | null | undefined): "down" | "up" | null {
    const down = isFaceDown(beta);
    if (down === this.down) return null;
    this.down = down;
    return down ? "down" : "up";
  }
}

/** Seconds without the user, before the page's speed factor. */
export function idleSeconds(faceDown: boolean, now: number, lastActivity: number): number {
  if (faceDown) return FACE_DOWN_IDLE;
  return Math.max(0, (now - lastActivity) / 1000);
}

/** The pet asleep on a phone lying face down dims the whole screen. */
export function nightView(faceDown: boolean, brain: { readonly onBreak: boolean }, name: string): { shown: boolean; text: string } {
  return { shown: faceDown && brain.onBreak, text: t("phone.night", { name }) };
}
