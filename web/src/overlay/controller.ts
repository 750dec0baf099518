// The overlay page's wiring: the pet's session, the status step, the tray and
// the settings, and the parts that each do one job: the window over a
// monitor (monitor.ts), the cursor feed (cursor.ts), the reminder card's
// place (card.ts) and the drawing loop with its pictures ahead (pacer.ts).
// The page hands in the DOM and the shell through the small views below, so
// all of this runs and is tested without a document.
import type { PetBrain } from "../pet/brain";
import type { Species } from "../domain";
import type { RandomSource } from "../pet/random";
import type { BreakTimer } from "../break/timer";
import type { KibbleView } from "../break/dismiss";
import { dismissAllows, type Settings, type SystemStatus } from "../shell/bridge";
import { usableScale } from "./geometry";
import { isHiding, isQuiet, statusText } from "../session/status";
import { PetSession } from "../session/session";
import { PetPress } from "../session/press";
import type { PageQuery } from "../session/query";
import { CardPlacer, type CardView, type HoldControls } from "./card";
import { CursorFeed, type CursorShell } from "./cursor";
import { MonitorFit, type MonitorShell } from "./monitor";
import { LayerPacer, type LayerShell, type PageView } from "./pacer";

export type { CardContent } from "../session/session";
export type { CardView, HoldControls } from "./card";
export type { KibbleSpot, PageView } from "./pacer";

/** What the page needs of the shell and of the bridge; every call may fail. */
export interface OverlayShell extends MonitorShell, CursorShell, LayerShell {
  readonly inShell: boolean;
  loadSettings(): Promise<Settings>;
  readSystemStatus(): Promise<SystemStatus>;
  setTrayStatus(text: string, paused: boolean): Promise<void>;
  countRest(): void;
  playCall(species: Species): void;
  onSettingsChanged(cb: (s: Settings) => void): unknown;
  onTrayAction(cb: (action: string) => void): unknown;
  /** The machine woke from a sleep: `{ secs }` slept. */
  onSystemSlept?(cb: (payload: unknown) => void): unknown;
}

export interface Scheduler {
  /** Monotonic milliseconds. */
  now(): number;
  setTimeout(fn: () => void, ms: number): void;
  setInterval(fn: () => void, ms: number): void;
  requestFrame(fn: (now: number) => void): void;
}

export interface OverlayDeps {
  shell: OverlayShell;
  view: PageView;
  card: CardView;
  scheduler: Scheduler;
  query: PageQuery;
  /** `kibble` makes the dragged kibble: on the shell's layer while the pet is drawn there. */
  makeControls(brain: PetBrain, kibble: () => KibbleView): HoldControls;
  random?: RandomSource;
}

export const STATUS_MS = 1000;
export const REMIND_AFTER_MS = 800;
// A pause is checked this long after it should have become long enough (the idle time's own step).
const PAUSE_CHECK_SLACK_MS = 50;
const DRAG_START = 6;
const BACK_IDLE_SECS = 1.5;

export class OverlayController {
  readonly session: PetSession;
  readonly brain: PetBrain;
  readonly timer: BreakTimer;
  readonly controls: HoldControls;
  readonly petPress: PetPress;
  readonly monitor: MonitorFit;
  readonly card: CardPlacer;
  readonly cursor: CursorFeed;
  readonly pacer: LayerPacer;

  private status: SystemStatus = { idleSecs: null, fullscreen: false, inCall: false };
  private pausedNow = false;
  private lastStatusTime: number;
  private pauseCheck = false;

  constructor(private readonly d: OverlayDeps) {
    const start = d.scheduler.now();
    this.lastStatusTime = start;
    this.session = new PetSession(
      {
        countRest: () => d.shell.countRest(),
        playCall: (species) => d.shell.playCall(species),
        onGrab: (grabbing) => {
          if (!grabbing) return this.card.hide();
          const wasUp = !this.card.hidden;
          this.showCard();
          // A fresh grab while the card is up: the pet came onto another monitor.
          if (wasUp) this.card.place();
        },
      },
      { speed: d.query.speed, start, random: d.random, awayText: "card.away" },
    );
    this.brain = this.session.brain;
    this.timer = this.session.timer;
    this.monitor = new MonitorFit(
      d.shell,
      { x: 0, y: 0, width: d.view.width(), height: d.view.height(), scale: usableScale(d.view.pixelRatio()) },
      () => this.resizeCanvas(),
    );
    // The kibble is made at a drag's start, when the drawing loop has long begun.
    this.controls = d.makeControls(this.brain, () => this.pacer.kibble());
    this.card = new CardPlacer({ card: d.card, page: d.view, pet: this.brain, controls: this.controls, content: () => this.session.card() });
    this.pacer = new LayerPacer({
      shell: d.shell,
      view: d.view,
      scheduler: d.scheduler,
      session: this.session,
      card: this.card,
      pressed: () => this.petPress.press !== null,
      paused: () => this.pausedNow,
      pointer: () => this.cursor.last,
      moved: () => this.card.follow(this.cursor.last),
      drawn: (now) => this.cursor.afterFrame(now),
    });
    this.cursor = new CursorFeed({
      shell: d.shell,
      scheduler: d.scheduler,
      brain: this.brain,
      monitor: this.monitor,
      controls: this.controls,
      card: this.card,
      page: d.view,
      strict: () => this.settings.strict,
      dragging: () => this.petPress.dragging,
      poke: () => this.pacer.poke(),
    });
    this.petPress = new PetPress(this.brain, { dragStart: DRAG_START, refusedPickUp: "press", secondPress: "carry" }, () =>
      this.session.pat(),
    );
  }

  get paused(): boolean {
    return this.pausedNow;
  }

  get settings(): Settings {
    return this.session.settings;
  }

  // ---------- start-up ----------

  async start(): Promise<void> {
    const { shell, scheduler } = this.d;
    await this.session.follow(shell, (s) => this.applySettings(s));
    shell.onTrayAction((a) => this.onTrayAction(a));
    shell.onSystemSlept?.((p) => this.systemSlept(p));
    if (shell.inShell) {
      // Fitted to a monitor and shown, the window lets clicks through until the pointer is over the pet.
      await this.monitor.placeWindow();
      await this.cursor.setClickThrough(true);
    }
    this.resizeCanvas();
    this.brain.settle(0.78 * this.brain.W, 20);
    this.cursor.start();
    scheduler.setInterval(() => void this.statusTick(), STATUS_MS);
    void this.statusTick();
    this.pacer.start();
    if (this.d.query.remind) scheduler.setTimeout(() => this.remindNow(), REMIND_AFTER_MS);
  }

  // ---------- settings and tray ----------

  applySettings(s: Settings): void {
    this.session.apply(s);
    this.d.card.setName(s.name);
    if (!this.card.hidden) this.showCard();
    // The species, its size, the name: pictures sent ahead show the old ones.
    this.pacer.poke(true);
  }

  onTrayAction(action: string): void {
    if (action === "remind-now") {
      this.remindNow();
    } else if (action === "toggle-pause") {
      this.pausedNow = !this.pausedNow;
      if (this.pausedNow) this.brain.standDown();
      // The tray's check mark and status line follow at once, not at the next tick.
      void this.reportStatus();
    } else if (action === "rest") {
      // The desktop notice's buttons, where the card may be out of sight: as the hold button and "later".
      if (!this.card.hidden) this.brain.release("key");
    } else if (action === "later") {
      if (!this.card.hidden && this.timer.canSnooze) this.snoozeFromCard();
    }
    this.pacer.poke(true);
  }

  /** Time asleep is time away: as long as the break, it is one. */
  systemSlept(payload: unknown): void {
    const secs = (payload as { secs?: unknown } | null)?.secs;
    if (typeof secs !== "number" || !Number.isFinite(secs) || secs < 0) return;
    // A pet released "away" counts the rest itself.
    if (this.session.slept(secs) === "rested") this.d.shell.countRest();
    this.pacer.poke(true);
  }

  readonly remindNow = (): void => {
    if (this.pausedNow) this.pausedNow = false;
    if (this.brain.counting) this.brain.remind();
    this.pacer.poke();
  };

  // ---------- card ----------

  showCard(): void {
    this.card.show();
  }

  snoozeFromCard(): void {
    this.session.snooze();
  }

  // ---------- pointer, keys ----------

  /** A press on the pet; true when the page should capture the pointer. */
  pointerDown(x: number, y: number, id: number): boolean {
    const capture = this.petPress.down(x, y, id);
    this.pacer.poke();
    return capture;
  }

  pointerMove(x: number, y: number, id: number): void {
    if (!this.d.shell.inShell) this.cursor.setPointer(x, y);
    this.petPress.move(x, y, id);
    this.pacer.poke();
  }

  pointerUp(id: number): void {
    this.petPress.up(id);
    this.pacer.poke();
  }

  /** A Space press starts the hold where holding is a way to rest; true when its default is prevented. */
  keyDown(code: string, repeat: boolean): boolean {
    if (code !== "Space" || repeat || !dismissAllows(this.settings.dismiss, "key")) return false;
    this.controls.startHold();
    this.pacer.poke();
    return true;
  }

  keyUp(code: string): void {
    if (code === "Space") this.controls.stopHold();
    this.pacer.poke();
  }

  // ---------- window ----------

  resizeCanvas(): void {
    const v = this.d.view;
    const w = v.width();
    const h = v.height();
    v.sizeSurface(w, h, usableScale(v.pixelRatio()));
    this.brain.resize(w, h);
    this.pacer.poke();
  }

  // ---------- status tick ----------

  async statusTick(): Promise<void> {
    const { shell, scheduler, view } = this.d;
    const now = scheduler.now();
    const elapsed = ((now - this.lastStatusTime) / 1000) * this.session.speed;
    this.lastStatusTime = now;
    // A pet the shell shows in a loop lives through the second before the status decides anything.
    this.pacer.tick(now);
    try {
      this.status = await shell.readSystemStatus();
    } catch {
      // the last status stays in force
    }
    const s = this.settings;
    const st = this.status;
    view.setHiding(isHiding(s.autoQuiet, st, this.brain.mode));
    const answer = this.session.tick({
      elapsed,
      idleSecs: st.idleSecs,
      quiet: isQuiet(s.autoQuiet, st),
      paused: this.pausedNow,
      backBelowSecs: BACK_IDLE_SECS,
    });
    if (answer === "remind") this.brain.remind();
    // A ready pet reaches the moment the pause is long enough, not up to a status step later.
    const pause = this.session.pauseIn(st.idleSecs);
    if (pause !== null && pause * 1000 < STATUS_MS && !this.pauseCheck) {
      this.pauseCheck = true;
      scheduler.setTimeout(() => {
        this.pauseCheck = false;
        void this.statusTick();
      }, pause * 1000 + PAUSE_CHECK_SLACK_MS);
    }
    this.pacer.poke();
    await this.reportStatus();
  }

  /** The countdown (or pause, or break) in the title and the tray. */
  private async reportStatus(): Promise<void> {
    const text = statusText({
      paused: this.pausedNow,
      reminding: this.brain.reminding,
      pending: this.timer.pending,
      waiting: this.brain.ready,
      left: this.timer.left,
    });
    this.d.view.setTitle(`Nappity · ${text}`);
    try {
      await this.d.shell.setTrayStatus(text, this.pausedNow);
    } catch {
      // the tray keeps its last text
    }
  }
}
