// The saved note after a save: each save shows it again and clears it
// 1500 ms after the last one.

import { t } from "../i18n/i18n";

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
};

export const SAVED_SHOWN_MS = 1500;

export class SavedNote {
  private pending: unknown = null;

  constructor(
    private readonly show: (text: string) => void,
    private readonly timers: Timers = realTimers,
  ) {}

  saved(): void {
    this.show(t("settings.saved"));
    if (this.pending !== null) this.timers.clearTimeout(this.pending);
    this.pending = this.timers.setTimeout(() => {
      this.pending = null;
      this.show("");
    }, SAVED_SHOWN_MS);
  }
}
