import { describe, expect, test, vi } from "vitest";
import { cancelReminder, isFloating, phoneHost, scheduleReminder, vibrate, type PhoneHost } from "./phone";

describe("vibration", () => {
  test("goes to the host when there is one, not to the browser", () => {
    const host = { vibrate: vi.fn() };
    const nav = { vibrate: vi.fn(() => true) };
    vibrate(40, host, nav);
    expect(host.vibrate).toHaveBeenCalledWith(40);
    expect(nav.vibrate).not.toHaveBeenCalled();
  });

  test("goes to the browser without a host", () => {
    const nav = { vibrate: vi.fn(() => true) };
    vibrate(12, null, nav);
    expect(nav.vibrate).toHaveBeenCalledWith(12);
  });

  test.each([
    ["a host that throws", { vibrate: () => { throw new Error("no motor"); } }, undefined],
    ["a host without vibrate", {}, undefined],
    ["a browser that throws", null, { vibrate: () => { throw new Error("blocked"); } }],
    ["a browser without vibrate", null, {}],
    ["no navigator", null, undefined],
  ])("%s stays still without an error", (_, host, nav) => {
    expect(() => vibrate(30, host as PhoneHost | null, nav as never)).not.toThrow();
  });
});

describe("host operations", () => {
  test("the host object is taken only when there is one", () => {
    const h = { isFloating: () => true };
    expect(phoneHost(h)).toBe(h);
    expect(phoneHost(undefined)).toBeNull();
    expect(phoneHost(null)).toBeNull();
    expect(phoneHost("NappityNative")).toBeNull();
  });

  test("the due time reaches the host in whole milliseconds", () => {
    const host = { scheduleReminder: vi.fn(), cancelReminder: vi.fn() };
    scheduleReminder(host, 1_700_000_000_123.6, "咪咪在等你休息", "body");
    cancelReminder(host);
    expect(host.scheduleReminder).toHaveBeenCalledWith(1_700_000_000_124, "咪咪在等你休息", "body");
    expect(host.cancelReminder).toHaveBeenCalledOnce();
  });

  test("failing or missing host calls are swallowed", () => {
    const broken: PhoneHost = {
      scheduleReminder: () => { throw new Error("x"); },
      cancelReminder: () => { throw new Error("x"); },
      isFloating: () => { throw new Error("x"); },
    };
    expect(() => scheduleReminder(broken, 1, "t", "b")).not.toThrow();
    expect(() => cancelReminder(broken)).not.toThrow();
    expect(isFloating(broken)).toBe(false);
    expect(isFloating({})).toBe(false);
    expect(isFloating(null)).toBe(false);
    expect(isFloating({ isFloating: () => true })).toBe(true);
  });
});
