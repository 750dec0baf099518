// What the reminder sheet offers, and the native reminder left behind when
// the page goes to the background.
import { dismissAllows, type Settings } from "../shell/bridge";
import type { Mode } from "../pet/brain";

export interface SheetView {
  bag: boolean;
  hold: boolean;
  away: boolean;
  awayText: string;
  later: boolean;
}

export function sheetView(settings: Pick<Settings, "dismiss" | "breakMin">, canSnooze: boolean): SheetView {
  const d = settings.dismiss;
  return {
    bag: dismissAllows(d, "feed"),
    hold: dismissAllows(d, "key"),
    away: dismissAllows(d, "away"),
    awayText: `把手機蓋上，或 ${settings.breakMin} 分鐘不碰手機，牠就會睡在你的手機上。`,
    later: canSnooze,
  };
}

export interface NativeReminder {
  at: number;
  title: string;
  body: string;
}

export interface BackgroundState {
  hasHost: boolean;
  /** The floating pet is on and reminds by itself. */
  floating: boolean;
  due: number | null;
  mode: Mode;
  name: string;
}

/** The reminder to hand to the host as the page goes to the background, if any. */
export function backgroundReminder(s: BackgroundState): NativeReminder | null {
  if (!s.hasHost || s.floating || s.due === null || s.mode !== "free") return null;
  return { at: s.due, title: `${s.name}在等你休息`, body: "起來喝口水、看看遠方吧。點我讓牠回去。" };
}
