import { describe, expect, test } from "vitest";
import { PetPress, type PressBrain, type PressRules } from "./press";

const OVERLAY: PressRules = { dragStart: 6, refusedPickUp: "press", secondPress: "carry" };
const PHONE: PressRules = { dragStart: 8, refusedPickUp: "drag", secondPress: "fresh" };

/** A pet at 100,100 (hit within 20 px) whose brain notes what it was asked; `free` says whether it can be picked up. */
function setUp(rules: PressRules, free = true) {
  const log: string[] = [];
  const state = { free, held: false };
  const brain: PressBrain = {
    hit: (x, y) => Math.hypot(x - 100, y - 100) <= 20,
    pickUp: () => {
      log.push("pickUp");
      state.held = state.free;
      return state.free;
    },
    dragTo: (x, y) => log.push(`dragTo ${x},${y}`),
    drop: () => {
      log.push("drop");
      state.held = false;
    },
  };
  const press = new PetPress(brain, rules, () => log.push("tap"));
  return { press, log, state };
}

describe("a press on the pet", () => {
  test.each([
    ["overlay", OVERLAY],
    ["phone", PHONE],
  ] as const)("%s: a miss is no press, a still press is a tap, other pointers are ignored", (_, rules) => {
    const { press, log } = setUp(rules);
    expect(press.down(300, 100, 1)).toBe(false);
    press.up(1);
    expect(log).toEqual([]);
    expect(press.down(100, 90, 1)).toBe(true);
    press.move(100 + rules.dragStart, 90, 1); // as far as the threshold, not past it
    press.move(300, 300, 2);
    press.up(2);
    expect([press.dragging, log]).toEqual([false, []]);
    press.up(1);
    expect([press.press, press.dragging, log]).toEqual([null, false, ["tap"]]);
  });

  test.each([
    ["overlay", OVERLAY],
    ["phone", PHONE],
  ] as const)("%s: moving past the threshold picks the pet up, carries it and drops it on release", (_, rules) => {
    const { press, log } = setUp(rules);
    press.down(100, 100, 3);
    press.move(100, 100 + rules.dragStart + 1, 3);
    press.move(140, 60, 3);
    expect(press.dragging).toBe(true);
    press.up(3);
    expect([press.press, press.dragging, log]).toEqual([
      null,
      false,
      ["pickUp", `dragTo 100,${100 + rules.dragStart + 1}`, "dragTo 140,60", "drop"],
    ]);
  });

  test("a pet that cannot be picked up: the overlay keeps trying and pats on release; the phone gives up the tap", () => {
    const overlay = setUp(OVERLAY, false);
    overlay.press.down(100, 100, 1);
    overlay.press.move(120, 100, 1);
    overlay.press.move(130, 100, 1);
    expect(overlay.press.dragging).toBe(false);
    overlay.state.free = true; // the reminder ended meanwhile
    overlay.press.move(140, 100, 1);
    overlay.press.up(1);
    expect(overlay.log).toEqual(["pickUp", "pickUp", "pickUp", "dragTo 140,100", "drop"]);

    const stuck = setUp(OVERLAY, false);
    stuck.press.down(100, 100, 1);
    stuck.press.move(120, 100, 1);
    stuck.press.up(1);
    expect(stuck.log).toEqual(["pickUp", "tap"]);

    const phone = setUp(PHONE, false);
    phone.press.down(100, 100, 1);
    phone.press.move(120, 100, 1);
    phone.press.move(130, 100, 1);
    phone.press.up(1);
    expect(phone.log).toEqual(["pickUp", "dragTo 120,100", "dragTo 130,100", "drop"]);
  });

  test("a second pointer on the carried pet: the overlay hands the pet on, the phone starts a new press", () => {
    for (const [rules, want] of [
      [OVERLAY, ["pickUp", "dragTo 130,100", "dragTo 101,101", "drop"]],
      [PHONE, ["pickUp", "dragTo 130,100", "tap"]],
    ] as const) {
      const { press, log } = setUp(rules);
      press.down(100, 100, 1);
      press.move(130, 100, 1);
      expect(press.down(100, 100, 2)).toBe(true);
      press.move(101, 101, 2);
      press.up(1); // not the press any more
      press.up(2);
      expect(log).toEqual(want);
    }
  });
});
