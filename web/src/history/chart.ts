// The break history as a picture: the last 7 or 30 days as stacked bars (one
// colour per way home), today's count and the longest streak. Drawn as plain
// SVG by the page, in the page's language and the desktop's date format; a
// visually hidden table names every day and its counts for screen readers.
import "./chart.css";
import { language, t, type Language } from "../i18n/i18n";
import { breaksOf, dayDate, dayKey, lastDays, longestStreak, readHistory, type DayRecord, type History } from "./store";

export type Span = 7 | 30;
export const SPANS: readonly Span[] = [7, 30];

const SVG = "http://www.w3.org/2000/svg";
const HEIGHT = 168;
const TOP = 18;
const BOTTOM = 38;
const LEFT = 24;
const RIGHT = 12;
/** Below this the bars would not read; the picture scrolls instead. */
const MIN_WIDTH = 280;

const KINDS = [
  { field: "kibble", key: "history.kibble" },
  { field: "hold", key: "history.hold" },
  { field: "away", key: "history.away" },
] as const;

export interface HistoryChartOptions {
  /** The history as stored now. */
  read?: () => History;
  /** Today's day key. */
  today?: () => string;
  lang?: () => Language;
  /** The picture's width when the page has not laid it out (a hidden panel). */
  fallbackWidth?: number;
}

function svg<K extends keyof SVGElementTagNameMap>(name: K, attrs: Record<string, string | number>, text?: string): SVGElementTagNameMap[K] {
  const el = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  if (text !== undefined) el.textContent = text;
  return el;
}

function html<K extends keyof HTMLElementTagNameMap>(name: K, cls?: string, text?: string): HTMLElementTagNameMap[K] {
  const el = document.createElement(name);
  if (cls) el.className = cls;
  if (text !== undefined) el.textContent = text;
  return el;
}

/** A round top for the axis: 1, 2, 4, 5, 10, 20, 40, 50, … at or above `n`. */
export function axisTop(n: number): number {
  if (n <= 1) return 1;
  let step = 1;
  for (;;) {
    for (const m of [1, 2, 4, 5]) if (m * step >= n) return m * step;
    step *= 10;
  }
}

/** Which days of a span get a date under their bar: every one of a week, every fifth of a month ending today. */
function labelled(i: number, n: number): boolean {
  return n <= 7 || (n - 1 - i) % 5 === 0;
}

export class HistoryChart {
  readonly root: HTMLElement;
  span: Span = 7;
  private readonly summary = html("p", "hist-sum");
  private readonly spanButtons: HTMLButtonElement[] = [];
  private readonly picture = html("div", "hist-pic");
  private readonly legend = html("p", "hist-legend");
  private readonly table = html("table", "hist-table");
  private readonly read: () => History;
  private readonly today: () => string;
  private readonly lang: () => Language;
  private readonly fallbackWidth: number;
  private readonly title = html("h2", "hist-title");
  private readonly group = html("div", "seg hist-span");

  constructor(root: HTMLElement, opts: HistoryChartOptions = {}) {
    this.root = root;
    this.read = opts.read ?? (() => readHistory());
    this.today = opts.today ?? (() => dayKey(new Date()));
    this.lang = opts.lang ?? language;
    this.fallbackWidth = opts.fallbackWidth ?? 360;
    root.classList.add("hist");
    this.group.setAttribute("role", "group");
    for (const span of SPANS) {
      const b = html("button");
      b.type = "button";
      b.dataset.span = String(span);
      b.addEventListener("click", () => this.show(span));
      this.spanButtons.push(b);
      this.group.append(b);
    }
    const head = html("div", "hist-head");
    head.append(this.title, this.group);
    this.picture.setAttribute("aria-hidden", "true");
    // Tables ignore a width of one pixel: the box around it is what is hidden.
    const hidden = html("div", "visually-hidden");
    hidden.append(this.table);
    root.replaceChildren(head, this.summary, this.picture, this.legend, hidden);
  }

  show(span: Span): void {
    this.span = span;
    this.render();
  }

  /** Draws everything again from the stored history. */
  render(): void {
    const lang = this.lang();
    const tx = (key: Parameters<typeof t>[0], args = {}) => t(key, args, lang);
    const days = this.read();
    const today = this.today();
    const shown = lastDays(days, this.span, today);

    this.title.textContent = tx("history.title");
    this.group.setAttribute("aria-label", tx("history.span"));
    for (const b of this.spanButtons) {
      b.textContent = tx("history.span_days", { days: b.dataset.span ?? "" });
      b.setAttribute("aria-pressed", String(b.dataset.span === String(this.span)));
    }

    const todays = breaksOf(days.get(today) ?? { kibble: 0, hold: 0, away: 0, snoozed: 0, workMin: 0 });
    const streak = longestStreak(days);
    const todayEl = html("span", "hist-today", tx("history.today", { count: todays }));
    const streakEl = html("span", "hist-streak", tx(streak === 1 ? "history.streak_one" : "history.streak", { count: streak }));
    this.summary.replaceChildren(todayEl, streakEl);

    this.legend.replaceChildren(
      ...KINDS.map((k) => {
        const item = html("span", `hist-key hist-${k.field}`);
        item.append(html("i"), document.createTextNode(tx(k.key)));
        return item;
      }),
    );

    this.picture.replaceChildren(this.draw(shown, today, lang));
    this.fillTable(shown, lang);
  }

  private draw(shown: { key: string; day: DayRecord }[], today: string, lang: Language): SVGSVGElement {
    const width = Math.max(MIN_WIDTH, Math.floor(this.picture.clientWidth) || this.fallbackWidth);
    const n = shown.length;
    const plotW = width - LEFT - RIGHT;
    const plotH = HEIGHT - TOP - BOTTOM;
    const slot = plotW / n;
    const barW = Math.max(3, Math.min(34, slot * (n <= 7 ? 0.56 : 0.7)));
    const most = Math.max(0, ...shown.map((d) => breaksOf(d.day)));
    const top = axisTop(most);
    const y = (v: number) => TOP + plotH - (v / top) * plotH;

    const root = svg("svg", { class: "hist-svg", width, height: HEIGHT, viewBox: `0 0 ${width} ${HEIGHT}` });
    // Grid: the base line, the middle and the top, each with its count.
    for (const v of top >= 2 ? [0, top / 2, top] : [0, top]) {
      const gy = Math.round(y(v)) + 0.5;
      root.append(svg("line", { class: v === 0 ? "hist-base" : "hist-grid", x1: LEFT, x2: width - RIGHT, y1: gy, y2: gy }));
      root.append(svg("text", { class: "hist-axis", x: LEFT - 5, y: gy + 3.5, "text-anchor": "end" }, String(v)));
    }

    const weekday = new Intl.DateTimeFormat(lang, { weekday: "short" });
    const date = new Intl.DateTimeFormat(lang, { month: "numeric", day: "numeric" });
    shown.forEach(({ key, day }, i) => {
      const cx = LEFT + slot * (i + 0.5);
      const x = cx - barW / 2;
      let base = 0;
      for (const k of KINDS) {
        const v = day[k.field];
        if (v <= 0) continue;
        const y0 = y(base);
        const y1 = y(base + v);
        root.append(svg("rect", { class: `hist-bar hist-${k.field}`, x: x.toFixed(1), y: y1.toFixed(1), width: barW.toFixed(1), height: (y0 - y1).toFixed(1) }));
        base += v;
      }
      const isToday = key === today;
      if (n <= 7 && base > 0) {
        root.append(svg("text", { class: "hist-count", x: cx.toFixed(1), y: (y(base) - 4).toFixed(1), "text-anchor": "middle" }, String(base)));
      }
      if (labelled(i, n)) {
        const d = dayDate(key)!;
        const cls = isToday ? "hist-label hist-now" : "hist-label";
        if (n <= 7) root.append(svg("text", { class: cls, x: cx.toFixed(1), y: HEIGHT - BOTTOM + 15, "text-anchor": "middle" }, weekday.format(d)));
        root.append(svg("text", { class: cls, x: cx.toFixed(1), y: HEIGHT - BOTTOM + (n <= 7 ? 30 : 16), "text-anchor": "middle" }, date.format(d)));
      }
    });

    if (most === 0) {
      root.append(svg("text", { class: "hist-empty", x: LEFT + plotW / 2, y: TOP + plotH / 2, "text-anchor": "middle" }, t("history.empty", {}, lang)));
    }
    return root;
  }

  private fillTable(shown: { key: string; day: DayRecord }[], lang: Language): void {
    const tx = (key: Parameters<typeof t>[0], args = {}) => t(key, args, lang);
    const full = new Intl.DateTimeFormat(lang, { weekday: "short", year: "numeric", month: "long", day: "numeric" });
    const caption = html("caption", undefined, tx("history.caption", { days: shown.length }));
    const head = html("thead");
    const hr = html("tr");
    for (const key of ["history.col_day", "history.col_breaks", "history.kibble", "history.hold", "history.away", "history.col_snoozed", "history.col_work"] as const) {
      const th = html("th", undefined, tx(key));
      th.scope = "col";
      hr.append(th);
    }
    head.append(hr);
    const body = html("tbody");
    // Newest first: the day a reader most likely wants comes first.
    for (const { key, day } of [...shown].reverse()) {
      const tr = html("tr");
      tr.dataset.day = key;
      const th = html("th", undefined, full.format(dayDate(key)!));
      th.scope = "row";
      tr.append(th);
      for (const v of [breaksOf(day), day.kibble, day.hold, day.away, day.snoozed, day.workMin]) tr.append(html("td", undefined, String(v)));
      body.append(tr);
    }
    this.table.replaceChildren(caption, head, body);
  }
}
