// Which form the settings page takes and what changes with it.

export type Form = "desktop" | "phone";

const PHONE_AGENT = /android|iphone|ipad|ipod/i;

/**
 * The phone form: a phone browser outside the shell, or any page asked for it
 * with `m` in its address (the phone page's gear link, and previews).
 */
export function pageForm(inShell: boolean, userAgent: string, search: string): Form {
  if (new URLSearchParams(search).has("m")) return "phone";
  return !inShell && PHONE_AGENT.test(userAgent) ? "phone" : "desktop";
}

export interface FormRules {
  /** Class on the body: the style sheet hides the desktop-only fields by it. */
  bodyClass: string | null;
  showBack: boolean;
  soundTitle: string;
  awayLabel: string;
  /** What "立刻提醒一次" does: open the phone page reminding, or tell the overlay page. */
  now: { go: string } | { trayAction: string };
  /** Quit and the autostart switch only work with the shell behind them. */
  quitWorks: boolean;
  autostartUsable: boolean;
}

export function formRules(form: Form, inShell: boolean): FormRules {
  const phone = form === "phone";
  return {
    bodyClass: phone ? "mobile" : null,
    showBack: phone,
    soundTitle: phone ? "聲音" : "聲音與勿擾",
    awayLabel: phone ? "把手機放下" : "真的離開電腦",
    now: phone ? { go: "/mobile.html?remind" } : { trayAction: "remind-now" },
    quitWorks: inShell,
    autostartUsable: inShell,
  };
}

const HINTS: Record<string, Record<Form, string>> = {
  feed: {
    desktop: "從提醒卡片上的飼料袋拖一顆飼料給牠，牠吃完就會滿足地回去睡覺。",
    phone: "從提醒卡片上的飼料袋拖一顆飼料給牠，牠吃完就會滿足地回去睡覺。",
  },
  key: {
    desktop: "長按「我去休息了」2 秒（或點一下卡片後長按空白鍵），這 2 秒本身就是一個停頓。",
    phone: "長按「我去休息了」2 秒，這 2 秒本身就是一個停頓。",
  },
  away: {
    desktop: "真的離開電腦到建議休息長度，牠會睡在你的游標上，你回來時打個哈欠才走。",
    phone: "把手機蓋上，或不碰手機到建議休息長度，牠會睡在你的手機上，你拿起來時打個哈欠才走。",
  },
  any: {
    desktop: "以上任一種都可以讓牠回去。",
    phone: "以上任一種都可以讓牠回去。",
  },
};

/** The hint under the dismiss choice; empty for a value the page does not know. */
export function dismissHint(dismiss: string, form: Form): string {
  return Object.hasOwn(HINTS, dismiss) ? HINTS[dismiss][form] : "";
}
