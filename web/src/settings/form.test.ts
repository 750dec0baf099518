import { expect, test } from "vitest";
import { HOLD_SECONDS } from "../break/dismiss";
import { dismissHint, formRules, pageForm } from "./form";

const DESKTOP_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const ANDROID_UA = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120 Mobile Safari/537.36";

test.each([
  { inShell: false, ua: DESKTOP_UA, search: "", want: "desktop" },
  { inShell: false, ua: ANDROID_UA, search: "", want: "phone" },
  { inShell: false, ua: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", search: "", want: "phone" },
  { inShell: false, ua: "Mozilla/5.0 (IPAD; CPU OS 17_0)", search: "", want: "phone" },
  { inShell: false, ua: "mozilla/5.0 (ipod touch)", search: "", want: "phone" },
  // the shell is the desktop, whatever its agent string says
  { inShell: true, ua: ANDROID_UA, search: "", want: "desktop" },
  { inShell: true, ua: DESKTOP_UA, search: "?m", want: "phone" },
  { inShell: false, ua: DESKTOP_UA, search: "?x=1&m=0", want: "phone" },
  { inShell: false, ua: DESKTOP_UA, search: "?mm", want: "desktop" },
])("agent $ua, in shell $inShell, address $search: $want form", ({ inShell, ua, search, want }) => {
  expect(pageForm(inShell, ua, search)).toBe(want);
});

test("phone form: back link, short titles, the phone page reminds", () => {
  expect(formRules("phone", false)).toEqual({
    bodyClass: "mobile",
    showBack: true,
    soundTitle: "聲音",
    awayLabel: "把手機放下",
    now: { go: "/mobile.html?remind" },
    quitWorks: false,
    autostartUsable: false,
  });
});

test("desktop form: the overlay page reminds; quit and autostart need the shell", () => {
  const shell = formRules("desktop", true);
  expect(shell).toMatchObject({ bodyClass: null, showBack: false, soundTitle: "聲音與勿擾", awayLabel: "真的離開電腦" });
  expect(shell.now).toEqual({ trayAction: "remind-now" });
  expect([shell.quitWorks, shell.autostartUsable]).toEqual([true, true]);
  const preview = formRules("desktop", false);
  expect([preview.quitWorks, preview.autostartUsable]).toEqual([false, false]);
});

test("dismiss hints differ by form only for key and away", () => {
  for (const d of ["feed", "any"]) expect(dismissHint(d, "phone")).toBe(dismissHint(d, "desktop"));
  expect(dismissHint("key", "desktop")).toContain("空白鍵");
  const s = HOLD_SECONDS;
  expect(dismissHint("key", "phone")).toBe(`長按「我去休息了」${s} 秒，這 ${s} 秒本身就是一個停頓。`);
  expect(dismissHint("away", "desktop")).toContain("游標");
  expect(dismissHint("away", "phone")).toContain("手機");
  for (const d of ["", "ANY", "toString", "__proto__"]) expect(dismissHint(d, "desktop")).toBe("");
});
