// A press on the pet: a tap pats it, a press that moves far enough carries it.
import type { PetBrain } from "../pet/brain";

export type PressBrain = Pick<PetBrain, "hit" | "pickUp" | "dragTo" | "drop">;

export interface PressRules {
  /** How far, in CSS pixels, a press moves before it carries the pet. */
  dragStart: number;
  /**
   * When the brain will not pick the pet up (it is not free): "press" keeps a
   * press (tried again at the next move, a tap when released); "drag" carries
   * nothing yet ends as a drag all the same, so the release is no tap.
   */
  refusedPickUp: "press" | "drag";
  /**
   * A second pointer pressing the pet while the first still holds it:
   * "carry" hands the carried pet on to it, "fresh" starts a new press.
   */
  secondPress: "carry" | "fresh";
}

export class PetPress {
  press: { x: number; y: number; id: number } | null = null;
  dragging = false;

  constructor(
    private readonly brain: PressBrain,
    private readonly rules: PressRules,
    private readonly onTap: () => void,
  ) {}

  /** A pointer goes down; true when it is on the pet and the page should capture it. */
  down(x: number, y: number, id: number): boolean {
    if (!this.brain.hit(x, y)) return false;
    if (this.rules.secondPress === "fresh") this.dragging = false;
    this.press = { x, y, id };
    return true;
  }

  move(x: number, y: number, id: number): void {
    const pr = this.press;
    if (!pr || pr.id !== id) return;
    if (!this.dragging && Math.hypot(x - pr.x, y - pr.y) > this.rules.dragStart) {
      const picked = this.brain.pickUp();
      this.dragging = picked || this.rules.refusedPickUp === "drag";
    }
    if (this.dragging) this.brain.dragTo(x, y);
  }

  /** The pointer comes up or is cancelled: the carried pet drops, an unmoved press is a tap. */
  up(id: number): void {
    const pr = this.press;
    if (!pr || pr.id !== id) return;
    if (this.dragging) this.brain.drop();
    else this.onTap();
    this.dragging = false;
    this.press = null;
  }
}
