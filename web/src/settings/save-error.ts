// What the settings page says when the shell could not store a change: the
// shell's own reason, next to the control that was changed, until a save
// goes through. The startup notice tells what happened to an unusable file.

import { t } from "../i18n/i18n";

/** The shell answers a failed command with its error text; anything else is shown as text too. */
export function saveFailedText(error: unknown): string {
  const reason = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  return t("settings.save_failed", { reason });
}

/**
 * Where a control's message goes: the end of its field, or right after its
 * checkbox row. `host` is the field or row, one message each.
 */
export function messageSpot(control: Element): { host: Element; parent: Element; before: Node | null } | null {
  const field = control.closest(".field");
  if (field) return { host: field, parent: field, before: null };
  const row = control.closest(".check");
  if (row && row.parentElement) return { host: row, parent: row.parentElement, before: row.nextSibling };
  return null;
}

export class SaveErrors {
  private readonly shown = new Map<Element, HTMLElement>();

  constructor(private readonly doc: Document) {}

  show(control: Element, error: unknown): void {
    const spot = messageSpot(control);
    if (!spot) return;
    let el = this.shown.get(spot.host);
    if (!el) {
      el = this.doc.createElement("p");
      el.className = "save-error";
      el.setAttribute("role", "alert");
      spot.parent.insertBefore(el, spot.before);
      this.shown.set(spot.host, el);
    }
    el.textContent = saveFailedText(error);
  }

  /** A save went through: the store is writable again, every message goes. */
  clear(): void {
    for (const el of this.shown.values()) el.remove();
    this.shown.clear();
  }
}
