// The reminder card's parts as the session's offer says: the same on every
// page, which only hands in its own elements.
import type { CardContent } from "./session";

/** An element the card shows or hides, or writes a text into. */
export interface CardPart {
  hidden: boolean;
  textContent: string | null;
}

/** The card's elements; a page without the "away" note or a name on its card leaves them out. */
export interface CardParts {
  bag: CardPart;
  hold: CardPart;
  later: CardPart;
  awayNote?: CardPart;
  name?: CardPart;
}

export function fillCard(parts: CardParts, c: CardContent): void {
  parts.bag.hidden = !c.bag;
  parts.hold.hidden = !c.hold;
  if (parts.awayNote) {
    parts.awayNote.hidden = !c.away;
    parts.awayNote.textContent = c.awayText;
  }
  parts.later.hidden = !c.later;
  if (parts.name) parts.name.textContent = c.name;
}
