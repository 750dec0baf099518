import { expect, test } from "vitest";
import { readAutostart, switchAutostart, type AutostartFacility } from "./autostart";

function facility(opts: { on?: boolean; failRead?: boolean; failSwitch?: boolean; answer?: unknown } = {}) {
  const calls: string[] = [];
  let on = opts.on ?? false;
  const f: AutostartFacility = {
    isEnabled: async () => {
      calls.push("isEnabled");
      if (opts.failRead) throw "no autostart folder";
      return (opts.answer ?? on) as boolean;
    },
    enable: async () => {
      calls.push("enable");
      if (opts.failSwitch) throw "read-only";
      on = true;
      return null;
    },
    disable: async () => {
      calls.push("disable");
      if (opts.failSwitch) throw "read-only";
      on = false;
      return null;
    },
  };
  return { f, calls };
}

test("reading: the facility's state, not ticked when it fails or answers no boolean", async () => {
  expect(await readAutostart(facility({ on: true }).f)).toBe(true);
  expect(await readAutostart(facility({ on: false }).f)).toBe(false);
  expect(await readAutostart(facility({ failRead: true }).f)).toBe(false);
  expect(await readAutostart(facility({ answer: "yes" }).f)).toBe(false);
});

test.each([
  { what: "switching on", opts: { on: false }, want: true, calls: ["enable", "isEnabled"], shows: true },
  { what: "switching off", opts: { on: true }, want: false, calls: ["disable", "isEnabled"], shows: false },
  // the switch failed: the box shows what really holds
  { what: "a failed switch", opts: { on: false, failSwitch: true }, want: true, calls: ["enable", "isEnabled"], shows: false },
  // cannot ask again: the box keeps what the user set
  { what: "a failed second asking", opts: { on: true, failRead: true }, want: false, calls: ["disable", "isEnabled"], shows: false },
  { what: "a failed second asking (on)", opts: { on: false, failRead: true }, want: true, calls: ["enable", "isEnabled"], shows: true },
])("$what", async ({ opts, want, calls, shows }) => {
  const { f, calls: seen } = facility(opts);
  expect(await switchAutostart(f, want)).toBe(shows);
  expect(seen).toEqual(calls);
});
