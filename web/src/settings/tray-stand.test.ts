import { describe, expect, it } from "vitest";
import { t } from "../i18n/i18n";
import { readTrayStatus, trayStandView } from "./tray-stand";

const PAUSE_TEXT = t("tray.pause");
const RESUME_TEXT = t("tray.resume");

describe("tray stand-in", () => {
  it.each([
    [{ text: "12:34", paused: false, tray: false }, { line: "距離下次休息：12:34", pauseLabel: PAUSE_TEXT, paused: false }],
    [{ text: "已暫停", paused: true, tray: false }, { line: "距離下次休息：已暫停", pauseLabel: RESUME_TEXT, paused: true }],
    [{ text: "12:34", paused: false, tray: true }, { line: null, pauseLabel: PAUSE_TEXT, paused: false }],
  ])("shows %o as %o", (status, view) => {
    expect(trayStandView(status)).toEqual(view);
  });

  it.each([null, "12:34", 3, {}, { text: 1, paused: false, tray: false }, { text: "1", paused: "no", tray: false }, { text: "1", paused: false }])(
    "refuses the payload %o",
    (payload) => expect(readTrayStatus(payload)).toBeNull(),
  );
});
