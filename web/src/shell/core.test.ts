import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import * as core from "./core";
import * as autostart from "./autostart";

// The native side's command table, so a renamed command cannot slip past.
const nativeCommands = readFileSync(resolve(import.meta.dirname, "../../../src/app/commands.cpp"), "utf8");

describe("shell commands used by the pages", () => {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  afterEach(() => {
    delete (globalThis as Record<string, unknown>).__NAPPITY__;
    calls.length = 0;
  });
  /** A stand-in shell that answers every command with null and keeps what it was asked. */
  const recordCalls = () => {
    (globalThis as Record<string, unknown>).__NAPPITY__ = {
      invoke: (command: string, args?: Record<string, unknown>) => {
        calls.push([command, args]);
        return Promise.resolve(null);
      },
      listen: () => () => {},
      emit: () => {},
    };
  };

  it("exist on the native side under the names and arguments it decodes", async () => {
    recordCalls();
    await core.cursorPosition();
    await core.monitorFromPoint(1, 2);
    await core.primaryMonitor();
    await core.setPosition({ x: 3, y: 4 });
    await core.setSize({ width: 5, height: 6 });
    await core.show();
    await core.setIgnoreCursorEvents(true);
    await core.setCursorPosition(7, 8);
    await autostart.isEnabled();
    await autostart.enable();
    await autostart.disable();
    for (const [command, args] of calls) {
      expect(nativeCommands).toContain(`{"${command}",`);
      for (const key of Object.keys(args ?? {})) expect(nativeCommands).toContain(`"${key}"`);
    }
    expect(calls[3]).toEqual(["window_set_position", { x: 3, y: 4 }]);
    expect(calls[7]).toEqual(["window_set_cursor_position", { x: 7, y: 8 }]);
  });

  it("hand the pet layer a frame with its later pictures, and without the key when there are none", async () => {
    recordCalls();
    const ops = [["save"], ["restore"]] as const;
    const then = [{ in: 200, box: [1, 2, 3, 4], ops }];
    await core.petFrame({ box: [0, 0, 5, 5], card: null, ops, then });
    await core.petFrame({ box: null, card: [1, 1, 2, 2], reach: true, ops: [], then: [] });
    expect(calls).toEqual([
      ["pet_frame", { box: [0, 0, 5, 5], card: null, reach: false, ops, then }],
      ["pet_frame", { box: null, card: [1, 1, 2, 2], reach: true, ops: [] }],
    ]);
  });

  it("reject without a shell", async () => {
    await expect(core.show()).rejects.toThrow("not running in the shell");
  });
});
