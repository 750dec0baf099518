import { describe, expect, test } from "vitest";
import type { Monitor } from "../shell/core";
import { MonitorFit, type MonitorShell } from "./monitor";
import { monitor } from "./testing";

/** A fit over a shell that notes its calls; `fail` names the calls that fail. */
function fitting(fail: string[] = [], under: Monitor | null = monitor(1280, 0, 1920, 1040, 1.5), primary: Monitor | null = monitor(0, 0)) {
  const calls: unknown[][] = [];
  const answer = <T>(name: string, args: unknown[], value: T): Promise<T> => {
    calls.push([name, ...args]);
    return fail.includes(name) ? Promise.reject(new Error(name)) : Promise.resolve(value);
  };
  const shell: MonitorShell = {
    cursorPosition: () => answer("cursorPosition", [], { x: 1500, y: 400 }),
    monitorFromPoint: (x, y) => answer("monitorFromPoint", [x, y], under),
    primaryMonitor: () => answer("primaryMonitor", [], primary),
    setPosition: (p) => answer("setPosition", [p.x, p.y], null),
    setSize: (s) => answer("setSize", [s.width, s.height], null),
    show: () => answer("show", [], null),
  };
  let resized = 0;
  const fit = new MonitorFit(shell, { x: 0, y: 0, width: 800, height: 600, scale: 1 }, () => void resized++);
  return { fit, calls, resized: () => resized };
}

describe("monitor fitting", () => {
  test("the window covers the work area of the monitor under the cursor, at its scale, then is shown", async () => {
    const f = fitting();
    await f.fit.placeWindow();
    expect(f.calls).toEqual([["cursorPosition"], ["monitorFromPoint", 1500, 400], ["setPosition", 1280, 0], ["setSize", 1920, 1040], ["show"]]);
    expect([f.fit.area, f.resized()]).toEqual([{ x: 1280, y: 0, width: 1920, height: 1040, scale: 1.5 }, 1]);
  });

  test.each([
    ["no monitor under the cursor: the primary one", [], null, ["primaryMonitor", "setPosition", "setSize", "show"], 0],
    ["a failing size: the window is shown where it is", ["setSize"], monitor(1280, 0), ["setPosition", "setSize", "show"], 0],
    ["a failing show is no error", ["show"], null, ["primaryMonitor", "setPosition", "setSize", "show"], 0],
  ] as const)("%s", async (_name, fail, under, after, x) => {
    const f = fitting([...fail], under);
    await expect(f.fit.placeWindow()).resolves.toBeUndefined();
    expect(f.calls.map((c) => c[0]).slice(2)).toEqual(after);
    expect(f.fit.area.x).toBe(x);
  });

  test("a move to another monitor: switching while under way; a failed one keeps the area and resizes nothing", async () => {
    const f = fitting(["setPosition"]);
    const failed = f.fit.switchTo(monitor(1280, 0));
    expect(f.fit.switching).toBe(true);
    expect(await failed).toBe(false);
    expect([f.fit.switching, f.fit.area.x, f.resized()]).toEqual([false, 0, 0]);
    await expect(f.fit.fit(monitor(1280, 0))).rejects.toThrow("setPosition");
    expect(f.fit.area.x).toBe(0);
  });
});
