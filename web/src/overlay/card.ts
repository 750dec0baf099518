// Where the reminder card stands: beside the cursor the pet holds on to, and
// along with it when the held cursor has gone far, but never from under a
// hand at work.
import type { CardContent } from "../session/session";
import { cardPlacement, distanceToRect, withinRect, type PagePoint, type Rect } from "./geometry";
import type { Rect4 } from "./layer";

/** The reminder card element. */
export interface CardView {
  readonly hidden: boolean;
  fill(content: CardContent): void;
  setName(name: string): void;
  open(): void;
  close(): void;
  /** Bounding rectangle in page pixels. */
  rect(): Rect;
  moveTo(left: number, top: number): void;
}

/** The kibble drag and hold button of the card. */
export interface HoldControls {
  readonly feeding: boolean;
  readonly holding: boolean;
  startHold(): void;
  stopHold(completed?: boolean): void;
}

/** What placing the card reads of the pet. */
export interface CardPet {
  readonly anchor: PagePoint | null;
  readonly pet: { readonly x: number };
  target(): PagePoint;
}

export interface CardDeps {
  card: CardView;
  page: { width(): number; height(): number };
  pet: CardPet;
  controls: HoldControls;
  /** What the card offers now. */
  content(): CardContent;
}

const CARD_REACH = 4;
const CARD_FOLLOW = 360;

export class CardPlacer {
  constructor(private readonly d: CardDeps) {}

  get hidden(): boolean {
    return this.d.card.hidden;
  }

  show(): void {
    const card = this.d.card;
    card.fill(this.d.content());
    if (card.hidden) {
      card.open();
      this.place();
    }
  }

  place(a = this.d.pet.anchor ?? this.d.pet.target()): void {
    const { card, page, pet } = this.d;
    const r = card.rect();
    const { left, top } = cardPlacement(a, pet.pet.x, r.width, r.height, page.width(), page.height());
    card.moveTo(left, top);
  }

  /**
   * A card left far behind by the held cursor (`at`, the last one seen) moves
   * along, but never under a hand at work, nor from under a pointer that has
   * come back to it (the pet may not have caught up with that pointer yet: it
   * does not chase onto the card).
   */
  follow(at: PagePoint | null): void {
    const c = this.d.controls;
    const a = this.d.pet.anchor;
    if (this.d.card.hidden || c.holding || c.feeding || !a || (at && this.near(at.x, at.y))) return;
    if (distanceToRect(this.d.card.rect(), a.x, a.y) > CARD_FOLLOW) this.place();
  }

  hide(): void {
    this.d.card.close();
    this.d.controls.stopHold();
  }

  near(x: number, y: number): boolean {
    const card = this.d.card;
    return !card.hidden && withinRect(card.rect(), x, y, CARD_REACH);
  }

  /** Rectangle as the shell's layer takes it, or null while the card is hidden. */
  args(): Rect4 | null {
    const card = this.d.card;
    if (card.hidden) return null;
    const r = card.rect();
    return [r.left, r.top, r.width, r.height];
  }
}
