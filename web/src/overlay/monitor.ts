// The overlay window over one monitor's work area: where it goes at start-up
// and when a reminding pet follows the cursor onto another monitor.
import type { Monitor, PhysicalPosition, PhysicalSize } from "../shell/core";
import { areaOf, type Area } from "./geometry";

/** What fitting the window needs of the shell; every call may fail. */
export interface MonitorShell {
  cursorPosition(): Promise<PhysicalPosition>;
  monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
  setPosition(p: PhysicalPosition): Promise<unknown>;
  setSize(s: PhysicalSize): Promise<unknown>;
  show(): Promise<unknown>;
}

export class MonitorFit {
  private covered: Area;
  private moving = false;

  /** `resized` runs once the window has its new size. */
  constructor(
    private readonly shell: MonitorShell,
    start: Area,
    private readonly resized: () => void,
  ) {
    this.covered = start;
  }

  /** The work area the window covers. */
  get area(): Area {
    return this.covered;
  }

  /** A move to another monitor is under way. */
  get switching(): boolean {
    return this.moving;
  }

  /** Fits the window to the monitor under the cursor (else the primary one) and shows it. */
  async placeWindow(): Promise<void> {
    const { shell } = this;
    let at: PhysicalPosition | null = null;
    try {
      at = await shell.cursorPosition();
    } catch {
      at = null;
    }
    let monitor: Monitor | null = null;
    if (at) monitor = await shell.monitorFromPoint(at.x, at.y).catch(() => null);
    if (!monitor) monitor = await shell.primaryMonitor().catch(() => null);
    // Without a monitor, or when fitting fails, the window keeps the place the
    // shell gave it: a pet on a smaller window beats no pet at all.
    if (monitor) await this.fit(monitor).catch(() => {});
    await shell.show().catch(() => {});
  }

  async fit(m: Monitor): Promise<void> {
    const before = this.covered;
    const area = areaOf(m);
    this.covered = area;
    try {
      await this.shell.setPosition({ x: area.x, y: area.y });
      await this.shell.setSize({ width: area.width, height: area.height });
    } catch (e) {
      // The window did not get there: keep the area it covers, so a later step tries again.
      this.covered = before;
      throw e;
    }
    this.resized();
  }

  /** The window follows the cursor onto `m`; false when it did not get there. */
  async switchTo(m: Monitor): Promise<boolean> {
    this.moving = true;
    try {
      await this.fit(m);
      return true;
    } catch {
      return false;
    } finally {
      this.moving = false;
    }
  }
}
