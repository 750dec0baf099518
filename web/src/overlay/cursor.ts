// The cursor feed: where the desktop's pointer is, from the shell's reports
// or by asking the shell, and what follows from it: the pet's aim, clicks
// taken or let through, a reminding pet following onto another monitor and
// the held cursor slowed in strict mode.
import type { PetBrain } from "../pet/brain";
import type { Monitor, PhysicalPosition } from "../shell/core";
import type { HoldControls } from "./card";
import type { MonitorFit } from "./monitor";
import { outsideArea, toPage, type PagePoint } from "./geometry";

export const CURSOR_FAST_MS = 33;
export const CURSOR_SLOW_MS = 120;
const STRICT_FACTOR = 0.45;
const STRICT_DEADBAND = 2;

/** What the feed needs of the shell; every call may fail. */
export interface CursorShell {
  readonly inShell: boolean;
  cursorPosition(): Promise<PhysicalPosition>;
  monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
  setIgnoreCursorEvents(ignore: boolean): Promise<unknown>;
  setCursorPosition(x: number, y: number): Promise<unknown>;
  /** Asks the shell to look at the cursor every `ms` milliseconds. */
  cursorWatch?(ms: number): Promise<unknown>;
  /** The cursor moved: its desktop position in physical pixels. */
  onCursorMoved?(cb: (at: unknown) => void): unknown;
}

export interface CursorDeps {
  shell: CursorShell;
  scheduler: { now(): number; setTimeout(fn: () => void, ms: number): void };
  brain: PetBrain;
  monitor: MonitorFit;
  controls: HoldControls;
  card: { readonly hidden: boolean; near(x: number, y: number): boolean; place(a?: PagePoint): void };
  page: { width(): number; readonly hiding: boolean };
  /** Strict mode is on: a held cursor is pulled back. */
  strict(): boolean;
  /** The pet is being carried by the pointer. */
  dragging(): boolean;
  /** Something changed that pictures sent ahead may not show. */
  poke(): void;
}

export class CursorFeed {
  private lastCursor: PagePoint | null = null;
  private clickThrough: boolean | null = null;
  private source: "poll" | "event" = "poll";
  /** The cursor's last desktop position from the shell's events. */
  private cursorAt: PhysicalPosition | null = null;
  private stepping = false;
  private stepAgain = false;
  private lastStepTime = -Infinity;
  private watchMs: number | null = null;
  private watchBusy = false;
  private watchOff = false;
  // Reused by every cursor step, so polling allocates no points of its own.
  private readonly point: PagePoint = { x: 0, y: 0 };

  constructor(private readonly d: CursorDeps) {}

  /** Where the feed last put the pointer, in page coordinates. */
  get last(): Readonly<PagePoint> | null {
    return this.lastCursor;
  }

  /** The click-through value last sent to the shell; null when unknown. */
  get lastClickThrough(): boolean | null {
    return this.clickThrough;
  }

  /** Cursor steps come from polling the shell, or from its cursor-moved events once it watches the cursor. */
  get cursorSource(): "poll" | "event" {
    return this.source;
  }

  /** Subscribes to the shell's reports where it makes them, and polls until the shell has taken the watch. */
  start(): void {
    this.watchCursor();
    this.scheduleCursor();
  }

  delay(): number {
    const b = this.d.brain;
    if (b.mode === "remind" || this.d.dragging()) return CURSOR_FAST_MS;
    // With the shell's reports a moving pointer is seen within the slow period
    // anyway, and frames step at the last position as the pet moves under it:
    // only a pet that chases the pointer needs it sooner.
    if (this.source === "event") return b.pet.state === "play" ? CURSOR_FAST_MS : CURSOR_SLOW_MS;
    return b.resting ? CURSOR_SLOW_MS : CURSOR_FAST_MS;
  }

  private readonly cursorLoop = (): void => {
    // Once the shell watches the cursor, polling ends for good.
    if (this.source === "event") return;
    this.stepping = true;
    this.lastStepTime = this.d.scheduler.now();
    this.step().then(this.polled, this.polled);
  };

  private readonly polled = (): void => {
    this.stepped();
    if (this.source === "poll") this.scheduleCursor();
  };

  private readonly scheduleCursor = (): void => {
    this.d.scheduler.setTimeout(this.cursorLoop, this.delay());
  };

  private watchCursor(): void {
    const shell = this.d.shell;
    if (!shell.inShell || !shell.onCursorMoved || !shell.cursorWatch) {
      this.watchOff = true;
      return;
    }
    shell.onCursorMoved((at) => this.moved(at));
    this.updateWatch();
  }

  /** Tells the shell how often to look at the cursor whenever the wanted period changes. */
  private updateWatch(): void {
    const watch = this.d.shell.cursorWatch;
    const ms = this.delay();
    if (this.watchOff || !watch || this.watchBusy || ms === this.watchMs) return;
    this.watchBusy = true;
    this.watchMs = ms;
    watch(ms).then(
      () => {
        this.watchBusy = false;
        // The shell reports every move from now on. Where it sees the pointer
        // only over the overlay's own surfaces (Wayland) it has nothing to say
        // until the pointer comes over them, and polling it would ask the same
        // unknown place several times a second for as long as the pet rests.
        this.source = "event";
        this.updateWatch();
      },
      () => {
        // The shell keeps its own period, or has no reports and the loop polls on.
        this.watchBusy = false;
        this.watchOff = true;
      },
    );
  }

  /** A cursor-moved event: one cursor step at that position. */
  moved(at: unknown): void {
    const p = at as Partial<PhysicalPosition> | null;
    if (typeof p !== "object" || p === null || !Number.isFinite(p.x) || !Number.isFinite(p.y)) return;
    this.source = "event";
    this.cursorAt = { x: p.x as number, y: p.y as number };
    this.stepAt();
  }

  /** A step at the last reported position; one step at a time, a report during a step runs one more after it. */
  private stepAt(): void {
    const at = this.cursorAt;
    if (!at) return;
    if (this.stepping) {
      this.stepAgain = true;
      return;
    }
    this.stepping = true;
    this.lastStepTime = this.d.scheduler.now();
    this.step(at).then(this.stepped, this.stepped);
  }

  private readonly stepped = (): void => {
    this.stepping = false;
    this.d.poke();
    this.updateWatch();
    if (this.stepAgain) {
      this.stepAgain = false;
      this.stepAt();
    }
  };

  /**
   * With reports, a still cursor sends none, but the pet moves under it: each
   * frame runs a step at the last position at the cursor loop's period.
   */
  afterFrame(now: number): void {
    if (this.source === "event" && !this.stepping && now - this.lastStepTime >= this.delay()) this.stepAt();
    this.updateWatch();
  }

  /** One cursor step: at the given desktop position, or at the one the shell answers. */
  async step(at?: PhysicalPosition): Promise<void> {
    const { shell, monitor, card } = this.d;
    if (!shell.inShell || monitor.switching) return;
    const c = at ?? (await shell.cursorPosition());
    const area = monitor.area;
    const pt = toPage(area, c.x, c.y, this.point);
    const b = this.d.brain;

    // A ready pet comes along too, so that it waits where the user can see it.
    if (outsideArea(area, c.x, c.y) && (b.reminding || b.ready)) {
      const m = await shell.monitorFromPoint(c.x, c.y);
      if (m && (m.workArea.position.x !== area.x || m.workArea.position.y !== area.y)) {
        const fromLeft = m.workArea.position.x > area.x;
        // The pet enters at the edge that faces the monitor it came from.
        if (await monitor.switchTo(m)) {
          // The cursor is where the pet runs to now, even where the card stood
          // on the old monitor's page; the card then moves beside it.
          const p = toPage(monitor.area, c.x, c.y, this.point);
          b.aimAt(p.x, p.y);
          this.lastCursor = { x: p.x, y: p.y };
          b.arriveFrom(fromLeft ? "left" : "right");
          if (!card.hidden) card.place(b.target());
        }
        return;
      }
    }

    const last = this.lastCursor;
    if (this.d.strict() && last && b.holding && !card.near(pt.x, pt.y)) {
      const dx = pt.x - last.x;
      const dy = pt.y - last.y;
      const nx = last.x + dx * STRICT_FACTOR;
      const ny = last.y + dy * STRICT_FACTOR;
      // A desktop that lets no program move the pointer (Wayland): the pet follows it as it is.
      if (Math.hypot(dx, dy) > STRICT_DEADBAND && (await shell.setCursorPosition(nx, ny).then(() => true, () => false))) {
        last.x = nx;
        last.y = ny;
        // The cursor is there now; a step before the shell reports it must not pull it again.
        const now = monitor.area;
        if (this.cursorAt) this.cursorAt = { x: now.x + nx * now.scale, y: now.y + ny * now.scale };
        this.setPointer(nx, ny);
        return;
      }
    }

    if (last) {
      last.x = pt.x;
      last.y = pt.y;
    } else {
      this.lastCursor = { x: pt.x, y: pt.y };
    }
    this.setPointer(pt.x, pt.y);
    await this.setClickThrough(!this.wantsPointer(pt.x, pt.y));
  }

  /** The pointer over the page: the pet aims at it, but not during a hold, nor at the card. */
  setPointer(x: number, y: number): void {
    const c = this.d.controls;
    if (c.feeding || c.holding || this.d.card.near(x, y)) return;
    if (x >= 0 && x <= this.d.page.width() && y >= 0) this.d.brain.aimAt(x, y);
    else this.d.brain.aimAt(null, null);
  }

  /** The page takes clicks there: on the pet, the card, or during a drag or a hold. */
  wantsPointer(x: number, y: number): boolean {
    const c = this.d.controls;
    if (this.d.dragging() || c.feeding || c.holding || this.d.card.near(x, y)) return true;
    if (this.d.page.hiding) return false;
    return this.d.brain.hit(x, y);
  }

  /** Sends the click-through value to the shell only when it changes. */
  async setClickThrough(ignore: boolean): Promise<void> {
    if (!this.d.shell.inShell || ignore === this.clickThrough) return;
    this.clickThrough = ignore;
    try {
      await this.d.shell.setIgnoreCursorEvents(ignore);
    } catch {
      // Unknown now: the next step sends its value again.
      if (this.clickThrough === ignore) this.clickThrough = null;
    }
  }
}
