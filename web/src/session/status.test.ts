import { expect, test } from "vitest";
import { statusText } from "./status";

test("status text: pause first, then a reminder, then a held-back reminder, then the clock", () => {
  const base = { paused: false, reminding: false, pending: false, left: 1799.2 };
  expect(statusText(base)).toBe("30:00");
  expect(statusText({ ...base, pending: true })).toBe("會議後提醒");
  expect(statusText({ ...base, reminding: true, pending: true })).toBe("休息時間");
  // A snoozing pet is not reminding: the clock counts the snooze.
  expect(statusText({ ...base, reminding: false, left: 65 })).toBe("01:05");
  expect(statusText({ ...base, paused: true, reminding: true, pending: true })).toBe("已暫停");
});
