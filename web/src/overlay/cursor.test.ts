import { describe, expect, test, vi } from "vitest";
import { monitor, overlay } from "./testing";

describe("cursor loop", () => {
  test("polls every 33 ms while reminding, carried or busy, and every 120 ms at rest", () => {
    const o = overlay();
    const b = o.c.brain;
    b.settle(b.pet.x, 20);
    expect(o.c.cursor.delay()).toBe(120);
    o.c.petPress.dragging = true;
    expect(o.c.cursor.delay()).toBe(33);
    o.c.petPress.dragging = false;
    b.begin("walk");
    expect(o.c.cursor.delay()).toBe(33);
    b.settle(b.pet.x, 20);
    b.say("…");
    expect(o.c.cursor.delay()).toBe(33);
    b.pet.bubble = null;
    b.remind();
    expect(o.c.cursor.delay()).toBe(33);
  });

  test("the next step is scheduled only after a step ends, failing or not", async () => {
    const o = overlay();
    await o.c.start();
    o.fail.add("cursorPosition");
    const first = o.timeouts.shift()!;
    first.fn();
    expect(o.timeouts.filter((t) => t.ms !== 800)).toHaveLength(0);
    await new Promise((r) => setTimeout(r, 0));
    expect(o.timeouts.map((t) => t.ms)).toEqual([120]);
  });

  test("click-through: taken over the pet and near the card, let through elsewhere, sent only on change", async () => {
    const o = overlay();
    const p = o.c.brain.pet;
    const sent = () => o.calls.filter((c) => c[0] === "setIgnoreCursorEvents").map((c) => c[1]);
    const at = async (x: number, y: number) => {
      o.at.cursor = { x, y };
      await o.c.cursor.step();
    };
    await at(100, 100);
    await at(110, 100);
    await at(p.x, p.y - 20);
    o.page.hiding = true;
    await at(p.x, p.y - 21);
    o.page.hiding = false;
    o.cardState.hidden = false;
    Object.assign(o.cardState, { left: 300, top: 100 });
    await at(296, 100);
    await at(295, 100);
    o.c.petPress.dragging = true;
    await at(50, 50);
    expect(sent()).toEqual([true, false, true, false, true, false]);
  });

  test("the brain's pointer follows the cursor, stays still during a hold or near the card, and is lost beside the page", async () => {
    const o = overlay();
    const ptr = () => ({ ...o.c.brain.pointer });
    const at = async (x: number, y: number) => {
      o.at.cursor = { x, y };
      await o.c.cursor.step();
    };
    await at(400, 900);
    expect(ptr()).toEqual({ x: 400, y: 900 }); // below the work area still counts
    o.controls.holding = true;
    await at(500, 300);
    expect(ptr()).toEqual({ x: 400, y: 900 });
    o.controls.holding = false;
    o.cardState.hidden = false;
    Object.assign(o.cardState, { left: 480, top: 200 });
    await at(500, 300);
    expect(ptr()).toEqual({ x: 400, y: 900 });
    o.cardState.hidden = true;
    await at(500, -1);
    expect(ptr()).toEqual({ x: null, y: null });
  });

  describe("monitor chase", () => {
    const twoMonitors = () => {
      const o = overlay();
      o.monitors.push(monitor(1280, 0), monitor(-1280, 0));
      o.grabbing();
      return o;
    };

    test("to a monitor on the right: the window moves there and the pet enters at its left edge", async () => {
      const o = twoMonitors();
      o.at.cursor = { x: 1500, y: 300 };
      await o.c.cursor.step();
      expect(o.calls).toEqual([["cursorPosition"], ["monitorFromPoint", 1500, 300], ["setPosition", 1280, 0], ["setSize", 1280, 760]]);
      expect(o.c.monitor.area.x).toBe(1280);
      expect([o.c.brain.pet.x, o.c.brain.pet.state]).toEqual([24, "approach"]);
      await o.c.cursor.step();
      expect(o.c.brain.pointer).toEqual({ x: 220, y: 300 });
    });

    test("the cursor landing where the card stood on the old page is still chased, and the card moves beside it", async () => {
      const o = twoMonitors();
      o.c.showCard();
      const card = o.cardState;
      // The card's page place, as the cursor arrives on the new monitor.
      const spot = { x: 1280 + card.left + card.width / 2, y: card.top + card.height / 2 };
      o.at.cursor = spot;
      await o.c.cursor.step();
      const want = { x: spot.x - 1280, y: spot.y };
      expect(o.c.brain.pointer).toEqual(want);
      for (let i = 0; i < 400 && o.c.brain.pet.state !== "grab"; i++) o.c.brain.update(0.02);
      const a = o.c.brain.anchor!;
      expect(o.c.brain.pet.state).toBe("grab");
      expect(Math.hypot(a.x - want.x, a.y - want.y)).toBeLessThan(26);
      expect(o.c.card.near(want.x, want.y)).toBe(false);
    });

    test("to a monitor on the left: the pet enters at the right edge", async () => {
      const o = twoMonitors();
      o.at.cursor = { x: -10, y: 300 };
      await o.c.cursor.step();
      expect(o.c.monitor.area.x).toBe(-1280);
      expect(o.c.brain.pet.x).toBe(1280 - 24);
    });

    test("the taskbar of the same monitor moves nothing and the pet heads for the cursor's x", async () => {
      const o = twoMonitors();
      o.at.cursor = { x: 700, y: 780 };
      await o.c.cursor.step();
      expect(o.names()).toEqual(["cursorPosition", "monitorFromPoint", "setIgnoreCursorEvents"]);
      expect(o.c.brain.pointer).toEqual({ x: 700, y: 780 });
    });

    test("a pet ready for a reminder comes along and sits at the edge it enters by, reaching for nothing yet", async () => {
      const o = overlay();
      o.monitors.push(monitor(1280, 0));
      o.c.brain.getReady();
      o.at.cursor = { x: 1500, y: 300 };
      await o.c.cursor.step();
      expect(o.c.monitor.area.x).toBe(1280);
      expect([o.c.brain.pet.x, o.c.brain.pet.state, o.c.brain.reaching]).toEqual([24, "ready", false]);
    });

    test("a snoozing pet or a free one does not follow", async () => {
      const o = twoMonitors();
      o.c.snoozeFromCard();
      o.at.cursor = { x: 1500, y: 300 };
      await o.c.cursor.step();
      o.c.brain.standDown();
      for (let i = 0; i < 300 && o.c.brain.mode === "remind"; i++) o.c.brain.update(0.05);
      await o.c.cursor.step();
      expect(o.names()).not.toContain("monitorFromPoint");
      expect(o.c.monitor.area.x).toBe(0);
    });

    test("a failed move keeps the area, tells the pet nothing and is tried again; steps during a move end at once", async () => {
      const o = twoMonitors();
      o.at.cursor = { x: 1500, y: 300 };
      o.fail.add("setSize");
      const x = o.c.brain.pet.x;
      await o.c.cursor.step();
      expect([o.c.monitor.area.x, o.c.monitor.switching, o.c.brain.pet.x]).toEqual([0, false, x]);
      o.fail.delete("setSize");
      const moving = o.c.cursor.step();
      await Promise.resolve();
      await Promise.resolve();
      expect(o.c.monitor.switching).toBe(true);
      const reads = () => o.names().filter((n) => n === "cursorPosition").length;
      const during = reads();
      await o.c.cursor.step();
      expect(reads()).toBe(during);
      await moving;
      expect([o.c.monitor.area.x, o.c.monitor.switching, o.c.brain.pet.x]).toEqual([1280, false, 24]);
    });
  });

  describe("strict mode", () => {
    const strict = async () => {
      const o = overlay({ settings: { strict: true } });
      o.grabbing();
      o.at.cursor = { x: 600, y: 300 };
      await o.c.cursor.step();
      o.calls.length = 0;
      return o;
    };

    test("a 10 px move puts the cursor back at 4.5 px; 2 px pass", async () => {
      const o = await strict();
      o.at.cursor = { x: 610, y: 300 };
      await o.c.cursor.step();
      expect(o.calls).toEqual([["cursorPosition"], ["setCursorPosition", 604.5, 300]]);
      expect(o.c.brain.pointer).toEqual({ x: 604.5, y: 300 });
      o.calls.length = 0;
      o.at.cursor = { x: 606.5, y: 300 };
      await o.c.cursor.step();
      expect(o.names()).not.toContain("setCursorPosition");
      expect(o.c.cursor.last).toEqual({ x: 606.5, y: 300 });
    });

    test("where the pointer cannot be moved, the pet follows it as it is", async () => {
      const o = await strict();
      o.fail.add("setCursorPosition");
      o.at.cursor = { x: 640, y: 300 };
      await o.c.cursor.step();
      expect(o.names()).toContain("setCursorPosition");
      expect(o.c.brain.pointer).toEqual({ x: 640, y: 300 });
      expect(o.c.cursor.last).toEqual({ x: 640, y: 300 });
    });

    test("over the card, or without strict, nothing is slowed", async () => {
      const o = await strict();
      o.cardState.hidden = false;
      Object.assign(o.cardState, { left: 640, top: 200 });
      o.at.cursor = { x: 650, y: 300 };
      await o.c.cursor.step();
      const loose = overlay();
      loose.grabbing();
      loose.at.cursor = { x: 600, y: 300 };
      await loose.c.cursor.step();
      loose.at.cursor = { x: 700, y: 300 };
      await loose.c.cursor.step();
      expect([...o.names(), ...loose.names()]).not.toContain("setCursorPosition");
    });
  });
});

describe("cursor reports from the shell", () => {
  const reads = (o: ReturnType<typeof overlay>) => o.names().filter((n) => n === "cursorPosition").length;

  test("a watch the shell takes ends polling, though no report has come yet; each report is a step; the watch period follows the pet", async () => {
    const o = overlay({ layer: true, reports: true });
    await o.c.start();
    expect(o.calls).toContainEqual(["cursorWatch", 120]);
    // A desktop that shows the pointer only over the overlay reports nothing until it comes over it.
    await o.advance(2000);
    expect(reads(o)).toBeLessThanOrEqual(1);
    expect(o.c.cursor.cursorSource).toBe("event");
    const p = o.c.brain.pet;
    o.calls.length = 0;
    o.layer.moved!({ x: p.x, y: p.y - 20 });
    await o.settle();
    expect(o.calls).toEqual([["setIgnoreCursorEvents", false]]);
    expect(o.c.brain.pointer).toEqual({ x: p.x, y: p.y - 20 });
    o.c.brain.begin("walk");
    await o.advance(2000);
    expect(reads(o)).toBe(0);
    // A walk needs no faster reads than the reports bring; a pet chasing the pointer does.
    expect(o.calls).not.toContainEqual(["cursorWatch", 33]);
    o.c.brain.begin("play");
    await o.advance(200);
    expect(o.calls).toContainEqual(["cursorWatch", 33]);
  });

  test("a still cursor is checked again as the pet moves under it, at the loop's period, without asking the shell", async () => {
    const o = overlay({ layer: true, reports: true });
    await o.c.start();
    const p = o.c.brain.pet;
    o.layer.moved!({ x: p.x - 300, y: p.y - 20 });
    await o.settle();
    expect(o.c.cursor.lastClickThrough).toBe(true);
    const step = vi.spyOn(o.c.cursor, "step");
    o.calls.length = 0;
    p.x -= 300;
    await o.advance(1000);
    expect(o.calls).toContainEqual(["setIgnoreCursorEvents", false]);
    expect(reads(o)).toBe(0);
    // A resting pet: frames every 100 ms, a step every 120 ms at most.
    expect(step.mock.calls.length).toBeGreaterThanOrEqual(4);
    expect(step.mock.calls.length).toBeLessThanOrEqual(9);
  });

  test("reports during a step run one more step with the newest position; malformed reports are ignored", async () => {
    const o = overlay({ reports: true });
    await o.c.start();
    const step = vi.spyOn(o.c.cursor, "step");
    for (const bad of [null, "1,2", { x: "1", y: 2 }, { x: NaN, y: 0 }, { y: 3 }]) o.layer.moved!(bad);
    expect(step).not.toHaveBeenCalled();
    o.layer.moved!({ x: 10, y: 10 });
    o.layer.moved!({ x: 20, y: 20 });
    o.layer.moved!({ x: 30, y: 30 });
    await o.settle();
    expect(step.mock.calls).toEqual([[{ x: 10, y: 10 }], [{ x: 30, y: 30 }]]);
  });

  test("strict mode pulls a 10 px move back to 4.5 px once; frames before the shell reports the new place pull no more", async () => {
    const o = overlay({ layer: true, reports: true, settings: { strict: true } });
    await o.c.start();
    o.grabbing();
    o.layer.moved!({ x: 600, y: 300 });
    await o.settle();
    o.layer.moved!({ x: 610, y: 300 });
    await o.advance(300);
    expect(o.calls.filter((c) => c[0] === "setCursorPosition")).toEqual([["setCursorPosition", 604.5, 300]]);
  });

  test("without reports (a shell with no cursor watch) the loop polls on", async () => {
    const o = overlay({ reports: true });
    o.fail.add("cursorWatch");
    await o.c.start();
    o.c.brain.begin("walk");
    await o.advance(1000);
    expect(reads(o)).toBeGreaterThan(8);
    expect(o.names().filter((n) => n === "cursorWatch")).toHaveLength(1);
  });
});

describe("click-through", () => {
  test("a value the shell did not take is sent again on the next step; one it took is not", async () => {
    const o = overlay();
    const sent = () => o.calls.filter((c) => c[0] === "setIgnoreCursorEvents").map((c) => c[1]);
    o.fail.add("setIgnoreCursorEvents");
    await o.c.cursor.step();
    expect(o.c.cursor.lastClickThrough).toBeNull();
    o.fail.delete("setIgnoreCursorEvents");
    await o.c.cursor.step();
    await o.c.cursor.step();
    expect(sent()).toEqual([true, true]);
    expect(o.c.cursor.lastClickThrough).toBe(true);
  });
});
