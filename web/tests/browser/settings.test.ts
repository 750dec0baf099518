// The settings page as built, in Chromium: outside the shell (local storage and
// the broadcast channel), in its phone form, and in the shell behind a fake
// marker that records every command.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { until, useSession } from "./harness";

const session = useSession();
let ctx: BrowserContext;

const defaults = {
  species: "cat", name: "咪咪", intervalMin: 30, breakMin: 3, timing: "active", dismiss: "feed",
  size: "m", activity: "normal", sound: "remind", autoQuiet: true, strict: false,
};
const DESKTOP_SIZE = { viewport: { width: 460, height: 720 } };
const ANDROID_UA = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120 Mobile Safari/537.36";

async function open(path = "/settings.html"): Promise<Page> {
  const page = await ctx.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  (page as Page & { errors: string[] }).errors = errors;
  await page.goto(session.site.origin + path);
  await until("the page's script to start", () => page.evaluate(() => "nappity" in globalThis), Boolean);
  await firstRender(page);
  return page;
}

/** What the form shows: each segment's pressed value, the fields, the note. */
function view(page: Page) {
  return page.evaluate(() => {
    const pressed: Record<string, string | null> = {};
    for (const seg of document.querySelectorAll<HTMLElement>("[data-key]:not(input)")) {
      pressed[seg.dataset.key!] = seg.querySelector<HTMLElement>("[aria-pressed=true]")?.dataset.v ?? null;
    }
    const box = (sel: string) => document.querySelector<HTMLInputElement>(sel)!;
    return {
      pressed,
      name: box("#name").value,
      slider: box("#interval").value,
      ivTxt: document.getElementById("ivTxt")!.textContent,
      autoQuiet: box("[data-key=autoQuiet]").checked,
      strict: box("[data-key=strict]").checked,
      hint: document.getElementById("dismissHint")!.textContent,
      rests: document.getElementById("rests")!.textContent,
      saved: document.getElementById("saved")!.textContent,
    };
  });
}

/** The first render follows the load of the settings. */
const firstRender = (page: Page) =>
  until("the form's first render", () => page.evaluate(() => document.querySelectorAll("[data-key] [aria-pressed=true]").length), (n) => n > 0);
const stored = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("nappity.settings") ?? "null"));
const shownNote = (page: Page) => until("the saved note", () => page.textContent("#saved"), (t) => t === "已儲存");
const nameIs = (page: Page, name: string) => until(`the name field to read ${name}`, () => page.inputValue("#name"), (v) => v === name);
const storedHas = (page: Page, key: string, value: unknown) =>
  until(`the stored ${key} to be ${value}`, () => stored(page), (s) => s?.[key] === value);

describe("outside the shell", () => {
  test("every change saves at once and reaches another open page", async () => {
    ctx = await session.context(DESKTOP_SIZE);
    const a = await open();
    const b = await open();
    // a background tab gets few animation frames, and clicks wait for them
    await a.bringToFront();
    expect(await view(a)).toEqual({
      pressed: { species: "cat", size: "m", activity: "normal", breakMin: "3", timing: "active", dismiss: "feed", sound: "remind" },
      name: "咪咪", slider: "30", ivTxt: "30", autoQuiet: true, strict: false,
      hint: "從提醒卡片上的飼料袋拖一顆飼料給牠，牠吃完就會滿足地回去睡覺。", rests: "0", saved: "",
    });
    expect(await a.isVisible("#back")).toBe(false);
    expect(await a.isVisible("#floatSection")).toBe(false);
    expect(await a.isDisabled("#autostart")).toBe(true);

    await a.click("text=奶油小狗");
    await shownNote(a);
    expect(await stored(a)).toEqual({ ...defaults, species: "dog", name: "奶茶" });
    await nameIs(b, "奶茶");
    expect((await view(b)).pressed.species).toBe("dog");

    // the user's own name, committed by leaving the field, with blanks dropped
    await a.fill("#name", "  小黑 ");
    await a.press("#name", "Tab");
    await nameIs(a, "小黑");
    await a.click("text=橘貓");
    await a.click("[data-key=dismiss] >> text=都可以");
    await a.click("[data-key=breakMin] >> text=10 分");
    await a.click("text=嚴格模式：被抓住時游標變慢，像被牠拖住");
    await a.click("text=番茄鐘 25");
    await storedHas(a, "intervalMin", 25);
    const want = { ...defaults, species: "cat", name: "小黑", dismiss: "any", breakMin: 10, strict: true, intervalMin: 25 };
    expect(await stored(a)).toEqual(want);
    expect(await view(a)).toMatchObject({ slider: "25", ivTxt: "25", strict: true, hint: "以上任一種都可以讓牠回去。" });
    await until("the other page's interval to read 25", () => b.textContent("#ivTxt"), (t) => t === "25");
    expect(await view(b)).toMatchObject({ name: "小黑", strict: true, pressed: { species: "cat", dismiss: "any", breakMin: "10" } });

    // an emptied name becomes the species' default; Enter commits too
    await a.click("text=奶油小狗");
    await a.fill("#name", "");
    await a.press("#name", "Enter");
    await storedHas(a, "name", "奶茶");
    expect(await a.inputValue("#name")).toBe("奶茶");

    // the slider follows the keys and saves each step
    await a.focus("#interval");
    await a.keyboard.press("ArrowRight");
    await storedHas(a, "intervalMin", 30);
    expect(await a.textContent("#ivTxt")).toBe("30");

    // "now" tells the other pages; quit does nothing here
    await b.evaluate(() => {
      const w = globalThis as typeof globalThis & { heard: unknown[] };
      w.heard = [];
      new BroadcastChannel("nappity").onmessage = (e) => w.heard.push(e.data);
    });
    await a.click("#now");
    await until("the other page to hear the reminder asked for", () => b.evaluate(() => (globalThis as typeof globalThis & { heard: unknown[] }).heard), (h) => h.length > 0);
    expect(await b.evaluate(() => (globalThis as typeof globalThis & { heard: unknown[] }).heard)).toEqual([{ type: "tray-action", payload: "remind-now" }]);
    await a.click("#quit");
    expect(a.url()).toBe(session.site.origin + "/settings.html");
    expect(await a.isVisible("#quit")).toBe(true);
    expect((a as Page & { errors: string[] }).errors).toEqual([]);
  });

  test("a stored interval outside the slider's range shows its own number", async () => {
    ctx = await session.context(DESKTOP_SIZE);
    await ctx.addInitScript(() => localStorage.setItem("nappity.settings", JSON.stringify({ intervalMin: 200, dismiss: "away" })));
    const page = await open();
    expect(await view(page)).toMatchObject({ slider: "120", ivTxt: "200", pressed: { dismiss: "away" } });
    expect((await view(page)).hint).toContain("游標");
  });

  test("the rest count follows what the overlay page stores: every 5 s and at focus", async () => {
    ctx = await session.context(DESKTOP_SIZE);
    const page = await ctx.newPage();
    await page.clock.install();
    await page.goto(session.site.origin + "/settings.html");
    await firstRender(page);
    const storeRests = (count: number) =>
      page.evaluate((c) => localStorage.setItem("nappity.rests", JSON.stringify({ date: new Date().toLocaleDateString("sv"), count: c })), count);

    await storeRests(4);
    await page.clock.runFor(4000);
    expect(await page.textContent("#rests")).toBe("0");
    await page.clock.runFor(1000);
    expect(await page.textContent("#rests")).toBe("4");

    await storeRests(5);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    expect(await page.textContent("#rests")).toBe("5");
  });
});

describe("phone form", () => {
  test.each([
    { what: "a phone browser", ua: ANDROID_UA, path: "/settings.html" },
    { what: "m in the address", ua: undefined, path: "/settings.html?m" },
  ])("$what: desktop-only fields hidden, back shown, now opens the phone page reminding", async ({ ua, path }) => {
    ctx = await session.context({ viewport: { width: 390, height: 844 }, ...(ua ? { userAgent: ua } : {}) });
    await ctx.addInitScript(() => localStorage.setItem("nappity.settings", JSON.stringify({ dismiss: "away" })));
    const page = await open(path);
    expect(await page.evaluate(() => document.body.classList.contains("mobile"))).toBe(true);
    for (const sel of ["[data-key=timing]", "[data-key=autoQuiet]", "[data-key=strict]", "#autostart", "#quit", "text=計時方式"]) {
      expect(await page.isVisible(sel), sel).toBe(false);
    }
    expect(await page.isVisible("#back")).toBe(true);
    expect(await page.getAttribute("#back", "href")).toBe("/mobile.html");
    expect(await page.textContent("#soundTitle")).toBe("聲音");
    expect(await page.textContent("#awayBtn")).toBe("把手機放下");
    expect((await view(page)).hint).toBe("把手機蓋上，或不碰手機到建議休息長度，牠會睡在你的手機上，你拿起來時打個哈欠才走。");
    await page.click("#now");
    await page.waitForURL(session.site.origin + "/mobile.html?remind");
  });

  test("with the Android bridge, the floating switch asks the host and reads it back", async () => {
    ctx = await session.context({ viewport: { width: 390, height: 844 }, userAgent: ANDROID_UA });
    await ctx.addInitScript(() => {
      const w = globalThis as typeof globalThis & { hostCalls: unknown[]; hostFloating: boolean };
      w.hostCalls = [];
      w.hostFloating = false;
      (w as unknown as Record<string, unknown>).NappityNative = {
        isFloating: () => (w.hostCalls.push("isFloating"), w.hostFloating),
        // the host switches a moment later, as a real overlay service starts
        setFloating: (on: boolean) => (w.hostCalls.push(["setFloating", on]), setTimeout(() => (w.hostFloating = on), 100)),
      };
    });
    const page = await open();
    const pressedF = () => page.evaluate(() => document.querySelector<HTMLElement>("#floatSeg [aria-pressed=true]")?.dataset.f);
    expect(await page.isVisible("#floatSection")).toBe(true);
    expect(await pressedF()).toBe("0");
    await page.click("text=浮在其他 App 上");
    await until("the floating switch to read on", pressedF, (f) => f === "1");
    expect(await page.evaluate(() => (globalThis as typeof globalThis & { hostCalls: unknown[] }).hostCalls)).toEqual([
      "isFloating", ["setFloating", true], "isFloating",
    ]);
  });
});

describe("in the shell", () => {
  // A fake shell: it answers saves with a cleaned record (breaks cut to 5 min)
  // and records every command and event. It sends no settings-changed of its
  // own, so what the form shows after a save comes from the answer.
  async function shellPage(opts: { autostart?: boolean | "fail"; notice?: string } = {}) {
    ctx = await session.context({ ...DESKTOP_SIZE, userAgent: ANDROID_UA });
    await ctx.addInitScript((o) => {
      const w = globalThis as unknown as Record<string, unknown> & { shell: { calls: unknown[]; failSave: boolean; slow: boolean; autostart: boolean; fire(e: string, p: unknown): void } };
      const listeners: Record<string, ((p: unknown) => void)[]> = {};
      let record = {
        species: "cat", name: "小黑", intervalMin: 45, breakMin: 3, timing: "wall", dismiss: "key",
        size: "m", activity: "normal", sound: "remind", autoQuiet: false, strict: false,
      };
      w.shell = {
        calls: [],
        failSave: false,
        slow: false,
        autostart: o.autostart === true,
        fire: (e, p) => (listeners[e] ?? []).forEach((cb) => cb(p)),
      };
      w.__NAPPITY__ = {
        invoke: async (command: string, args: Record<string, unknown>) => {
          w.shell.calls.push([command, args]);
          switch (command) {
            case "get_settings": return record;
            case "save_settings": {
              if (w.shell.slow) await new Promise((r) => setTimeout(r, 200));
              if (w.shell.failSave) throw "settings.json: read-only file system";
              const s = args.settings as typeof record;
              record = { ...s, breakMin: Math.min(s.breakMin, 5) };
              return record;
            }
            case "autostart_is_enabled":
              if (o.autostart === "fail") throw "no autostart";
              return w.shell.autostart;
            case "settings_notice": return o.notice ?? null;
            case "autostart_enable": w.shell.autostart = true; return null;
            case "autostart_disable": w.shell.autostart = false; return null;
            default: return null;
          }
        },
        listen: (event: string, cb: (p: unknown) => void) => {
          (listeners[event] ??= []).push(cb);
          return () => {};
        },
        emit: (event: string, payload: unknown) => w.shell.calls.push(["emit", event, payload]),
      };
    }, opts);
    return open();
  }
  type ShellWin = typeof globalThis & { shell: { calls: unknown[]; failSave: boolean; slow: boolean; autostart: boolean; fire(e: string, p: unknown): void } };
  const calls = (page: Page) => page.evaluate(() => (globalThis as ShellWin).shell.calls);
  const callsOf = (page: Page, command: string) => calls(page).then((c) => c.filter((x) => (x as unknown[])[0] === command).length);
  const saveCount = (page: Page) => callsOf(page, "save_settings");
  const asked = (page: Page) => callsOf(page, "autostart_is_enabled");
  const clearCalls = (page: Page) => page.evaluate(() => void ((globalThis as ShellWin).shell.calls.length = 0));

  test("a change sends the whole record and the form shows the cleaned answer", async () => {
    const page = await shellPage({ autostart: true });
    // the shell is the desktop even with a phone's agent string
    expect(await page.isVisible("#quit")).toBe(true);
    expect(await view(page)).toMatchObject({ name: "小黑", ivTxt: "45", autoQuiet: false, pressed: { timing: "wall", dismiss: "key" } });
    expect((await view(page)).hint).toContain("空白鍵");
    await until("the autostart box ticked", () => page.isChecked("#autostart"), (on) => on);
    await clearCalls(page);

    await page.click("[data-key=breakMin] >> text=10 分");
    await shownNote(page);
    expect(await calls(page)).toEqual([["save_settings", { settings: {
      species: "cat", name: "小黑", intervalMin: 45, breakMin: 10, timing: "wall", dismiss: "key",
      size: "m", activity: "normal", sound: "remind", autoQuiet: false, strict: false,
    } }]]);
    expect((await view(page)).pressed.breakMin).toBe("5");

    // a record from another page's save is shown at once
    await page.evaluate(() => (globalThis as ShellWin).shell.fire("settings-changed", {
      species: "dog", name: "奶茶", intervalMin: 60, breakMin: 1, timing: "active", dismiss: "feed",
      size: "l", activity: "calm", sound: "off", autoQuiet: true, strict: true,
    }));
    expect(await view(page)).toMatchObject({ name: "奶茶", ivTxt: "60", strict: true, pressed: { species: "dog", size: "l", sound: "off" } });

    await clearCalls(page);
    await page.click("#now");
    await page.click("#autostart");
    await until("autostart turned off and read back", async () => ({ checked: await page.isChecked("#autostart"), calls: await calls(page) }), (v) => !v.checked && v.calls.length >= 3);
    await page.click("#autostart");
    await until("autostart turned on and read back", () => calls(page), (c) => c.length >= 5);
    expect(await page.isChecked("#autostart")).toBe(true);
    await page.click("#quit");
    await until("the quit command", () => calls(page), (c) => c.length >= 6);
    expect(await calls(page)).toEqual([
      ["emit", "tray-action", "remind-now"],
      ["autostart_disable", {}], ["autostart_is_enabled", {}],
      ["autostart_enable", {}], ["autostart_is_enabled", {}],
      ["quit_app", {}],
    ]);
  });

  test("a failing save puts the control back and shows the shell's reason beside it until a save goes through", async () => {
    const page = await shellPage({ notice: "設定檔無法讀取，已改用預設設定。原本的檔案保留在：/home/u/settings.json.broken-1" });
    // the start-up notice, asked for once
    await until("the start-up notice", () => page.isVisible("#notice"), (on) => on);
    expect(await page.textContent("#notice")).toBe("設定檔無法讀取，已改用預設設定。原本的檔案保留在：/home/u/settings.json.broken-1");
    expect((await calls(page)).filter((c) => (c as unknown[])[0] === "settings_notice").length).toBe(1);

    await page.evaluate(() => void ((globalThis as ShellWin).shell.failSave = true));
    const before = await view(page);
    await page.click("[data-key=size] >> text=大");
    await page.click("[data-key=strict]");
    await page.fill("#name", "阿花");
    await page.press("#name", "Tab");
    await until("three saves", () => saveCount(page), (n) => n === 3);
    await until("three save errors", () => page.locator(".save-error").count(), (n) => n === 3);
    expect(await view(page)).toEqual(before);
    // each message sits with its own control: in its field, or right after its checkbox row
    const spots = await page.evaluate(() => [...document.querySelectorAll(".save-error")].map((e) => [
      e.parentElement!.classList.contains("field")
        ? e.parentElement!.querySelector<HTMLElement>("[data-key], input")!.dataset.key ?? e.parentElement!.querySelector("input")!.id
        : e.previousElementSibling!.querySelector<HTMLInputElement>("input")!.dataset.key,
      e.textContent,
    ]));
    const reason = "這項變更沒有儲存：settings.json: read-only file system";
    expect(spots.sort()).toEqual([["name", reason], ["size", reason], ["strict", reason]]);
    expect(await page.textContent("#saved")).toBe("");

    // the next save is laid over the record in force, and clears every message
    await page.evaluate(() => void ((globalThis as ShellWin).shell.failSave = false));
    await page.click("[data-key=activity] >> text=活潑");
    await shownNote(page);
    expect(await view(page)).toMatchObject({ name: "小黑", strict: false, pressed: { species: "cat", size: "m", activity: "lively" } });
    expect(await page.locator(".save-error").count()).toBe(0);
  });

  test("a second change made while the first save is on its way keeps both", async () => {
    const page = await shellPage();
    await page.evaluate(() => void ((globalThis as ShellWin).shell.slow = true));
    await page.click("[data-key=species] >> text=奶油小狗");
    await page.click("[data-key=size] >> text=大");
    await until("two saves", () => saveCount(page), (n) => n === 2);
    await until("the size to read 大", () => page.evaluate(() => document.querySelector("[data-key=size] [aria-pressed=true]")?.textContent), (t) => t === "大");
    const saves = (await calls(page)).filter((c) => (c as unknown[])[0] === "save_settings") as [string, { settings: Record<string, unknown> }][];
    expect(saves.map(([, a]) => [a.settings.species, a.settings.size])).toEqual([["dog", "m"], ["dog", "l"]]);
    expect((await view(page)).pressed).toMatchObject({ species: "dog", size: "l" });
  });

  test("an autostart facility that fails shows the box not ticked and never troubles the user", async () => {
    const page = await shellPage({ autostart: "fail" });
    await until("the autostart question", () => asked(page), (n) => n > 0);
    expect(await page.isChecked("#autostart")).toBe(false);
    expect(await page.isDisabled("#autostart")).toBe(false);
    await page.click("#autostart");
    await until("the autostart question asked again", () => asked(page), (n) => n === 2);
    // it cannot be asked again: the box keeps what the user set
    expect(await page.isChecked("#autostart")).toBe(true);
    expect((page as Page & { errors: string[] }).errors).toEqual([]);
  });
});
