// The reminder card's hands-on ways to send the pet home: drag a kibble from
// the bag onto the pet, or hold the rest button for HOLD_SECONDS.
import type { ReleaseKind } from "../domain";
import hold from "./hold.json";

/** What the controls need of the pet brain. */
export interface DismissBrain {
  readonly pet: { readonly x: number; readonly y: number; readonly scale: number };
  /** The pet holds the cursor or leaps after it. */
  readonly clinging: boolean;
  release(kind: Exclude<ReleaseKind, "away">): void;
}

export interface DismissElements {
  /** Only its hidden state is read. */
  card: HTMLElement;
  bag: HTMLElement;
  hold: HTMLElement;
  /** The progress bar inside the hold button. */
  fill: HTMLElement;
}

/** The kibble under the pointer during one drag from the bag. */
export interface KibbleView {
  /** Under the pointer at this point of the page. */
  moveTo(x: number, y: number): void;
  /** Eaten: gone at once. */
  eaten(): void;
  /** Dropped off the pet: it sinks and fades for MISS_FADE_MS. */
  missed(): void;
}

export interface DismissOptions {
  /** Added to pointer coordinates to give the brain's coordinates. */
  origin?: () => { x: number; y: number };
  /** Called on every frame of a hold. */
  onTick?: () => void;
  /** Makes the kibble of each drag; an element of the page by default. */
  kibble?: () => KibbleView;
}

/** How long the rest button is held; the texts that say it read it too. */
export const HOLD_SECONDS: number = hold.seconds;
export const HOLD_MS = HOLD_SECONDS * 1000;
export const MISS_FADE_MS = 420;

/** The kibble as an element of the page (styled by kibble.css). */
export function pageKibble(): KibbleView {
  const el = document.createElement("div");
  el.className = "kibble";
  let shown = false;
  return {
    moveTo(x, y) {
      el.style.left = `${x}px`;
      el.style.top = `${y}px`;
      if (!shown) document.body.append(el);
      shown = true;
    },
    eaten: () => el.remove(),
    missed() {
      el.classList.add("miss");
      setTimeout(() => el.remove(), MISS_FADE_MS);
    },
  };
}
// The pet's mouth and body sit this far above its feet, in figure units.
const HIT_LIFT = 20;
const HIT_RADIUS = 60;

export class DismissControls {
  private feedingNow = false;
  private holdingNow = false;
  private holdStart = 0;
  private frame = 0;

  constructor(
    private readonly brain: DismissBrain,
    private readonly els: DismissElements,
    private readonly opts: DismissOptions = {},
  ) {
    els.bag.addEventListener("pointerdown", (e) => this.startFeed(e));
    const stop = () => this.stopHold();
    els.hold.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      // A touch captures itself to the button, which would keep a finger slid
      // off it from ever leaving; without the capture it leaves like a mouse.
      if (els.hold.hasPointerCapture(e.pointerId)) els.hold.releasePointerCapture(e.pointerId);
      this.startHold();
    });
    els.hold.addEventListener("pointerup", stop);
    els.hold.addEventListener("pointerleave", stop);
    els.hold.addEventListener("pointercancel", stop);
    // A long press on a touch screen would open a menu instead of holding.
    els.hold.addEventListener("contextmenu", (e) => e.preventDefault());
  }

  get feeding(): boolean {
    return this.feedingNow;
  }

  get holding(): boolean {
    return this.holdingNow;
  }

  startHold(): void {
    if (this.holdingNow || this.els.card.hidden) return;
    this.holdingNow = true;
    this.holdStart = performance.now();
    this.holdStep();
  }

  stopHold(completed = false): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.holdingNow = false;
    this.els.fill.style.width = "0%";
    if (completed) this.brain.release("key");
  }

  private holdStep = (): void => {
    this.frame = 0;
    const progress = Math.min(1, (performance.now() - this.holdStart) / HOLD_MS);
    this.els.fill.style.width = `${progress * 100}%`;
    this.opts.onTick?.();
    // onTick may have ended the hold (hiding the card does).
    if (!this.holdingNow) return;
    if (progress >= 1) this.stopHold(true);
    else this.frame = requestAnimationFrame(this.holdStep);
  };

  private startFeed(down: PointerEvent): void {
    down.preventDefault();
    this.feedingNow = true;
    const kibble = (this.opts.kibble ?? pageKibble)();
    const place = (e: PointerEvent) => kibble.moveTo(e.clientX, e.clientY);
    place(down);

    const end = (e: PointerEvent) => {
      window.removeEventListener("pointermove", place);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      this.feedingNow = false;
      if (e.type === "pointerup" && this.hits(e.clientX, e.clientY)) {
        kibble.eaten();
        this.brain.release("feed");
      } else {
        kibble.missed();
      }
    };
    window.addEventListener("pointermove", place);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  }

  /** A drop counts only near the pet while it holds (or chases) the cursor. */
  private hits(x: number, y: number): boolean {
    const o = this.opts.origin?.() ?? { x: 0, y: 0 };
    const p = this.brain.pet;
    const dx = x + o.x - p.x;
    const dy = y + o.y - (p.y - HIT_LIFT * p.scale);
    return Math.hypot(dx, dy) < HIT_RADIUS * p.scale && this.brain.clinging;
  }
}
