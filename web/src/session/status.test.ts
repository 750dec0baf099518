import { expect, test } from "vitest";
import { statusText } from "./status";

test("status text: pause first, then a reminder, then one waiting for a pause, then a held-back one, then the clock", () => {
  const base = { paused: false, reminding: false, pending: false, waiting: false, left: 1799.2 };
  expect(statusText(base)).toBe("30:00");
  expect(statusText({ ...base, pending: true })).toBe("會議後提醒");
  expect(statusText({ ...base, reminding: true, pending: true })).toBe("休息時間");
  // Due with the clock at 00:00, the pet waits for the user to pause.
  expect(statusText({ ...base, waiting: true, left: 0 })).toBe("該休息了，等你告一段落");
  // A snoozing pet is not reminding: the clock counts the snooze.
  expect(statusText({ ...base, reminding: false, left: 65 })).toBe("01:05");
  expect(statusText({ ...base, paused: true, reminding: true, pending: true })).toBe("已暫停");
  expect(statusText({ ...base, paused: true, waiting: true })).toBe("已暫停");
});
