import { describe, expect, test } from "vitest";
import { CardPlacer } from "./card";
import { overlay } from "./testing";

describe("reminder card", () => {
  test("the paw closing shows and places the card; the dismiss setting picks its parts", () => {
    const o = overlay({ settings: { dismiss: "feed", name: "小黑" } });
    o.grabbing();
    expect(o.cardState.hidden).toBe(false);
    expect(o.cardState.content).toMatchObject({ bag: true, hold: false, away: false, later: true, name: "小黑" });
    // The pet came from the left, so the card goes on the cursor's right.
    const a = o.c.brain.anchor!;
    expect(o.c.brain.pet.x).toBeLessThan(a.x);
    expect([o.cardState.left, o.cardState.top]).toEqual([a.x + 70, a.y - 110]);
  });

  test("after two snoozes the later button is gone", () => {
    const o = overlay();
    for (let i = 0; i < 2; i++) {
      o.grabbing();
      o.c.snoozeFromCard();
      expect(o.cardState.hidden).toBe(true);
    }
    o.grabbing();
    expect(o.cardState.content?.later).toBe(false);
  });

  test("the card stays while the anchor is within 360 px, and never moves during a hold, a drag or under the pointer", () => {
    const o = overlay();
    o.grabbing();
    const a = o.c.brain.anchor!;
    Object.assign(o.cardState, { left: a.x + 360, top: a.y - 10, moves: 0 });
    o.c.card.follow(null);
    expect(o.cardState.moves).toBe(0);
    o.cardState.left = a.x + 361;
    o.controls.holding = true;
    o.c.card.follow(null);
    o.controls.holding = false;
    o.controls.feeding = true;
    o.c.card.follow(null);
    expect(o.cardState.moves).toBe(0);
    o.controls.feeding = false;
    // A pointer back on the card, the pet still far: the card stays under it.
    o.c.card.follow({ x: a.x + 400, y: a.y });
    expect(o.cardState.moves).toBe(0);
    o.c.card.follow({ x: a.x, y: a.y });
    expect(o.cardState.moves).toBe(1);
  });

  test("hiding the card stops a hold without completing it", () => {
    const o = overlay();
    o.grabbing();
    o.c.brain.release("feed");
    expect(o.cardState.hidden).toBe(true);
    expect(o.controls.stopHold).toHaveBeenCalledWith();
  });
});

describe("the card's place on its own", () => {
  const placer = (hidden: boolean, anchor: { x: number; y: number } | null) => {
    const moves: [number, number][] = [];
    const card = {
      hidden,
      fill: () => {},
      setName: () => {},
      open: () => {},
      close: () => {},
      rect: () => ({ left: 10, top: 20, width: 288, height: 220 }),
      moveTo: (l: number, t: number) => void moves.push([l, t]),
    };
    const pet = { anchor, pet: { x: 300 }, target: () => ({ x: 600, y: 400 }) };
    const controls = { feeding: false, holding: false, startHold: () => {}, stopHold: () => {} };
    const p = new CardPlacer({ card, page: { width: () => 1280, height: () => 760 }, pet, controls, content: () => { throw new Error("unused"); } });
    return { p, moves };
  };

  test("beside the anchor, else beside where the pet runs to, on the side away from the pet", () => {
    const held = placer(false, { x: 500, y: 300 });
    held.p.place();
    const going = placer(false, null);
    going.p.place();
    expect([held.moves, going.moves]).toEqual([[[570, 190]], [[670, 290]]]);
  });

  test("the layer gets its rectangle only while it is shown; the pointer is near within 4 px", () => {
    const shown = placer(false, null).p;
    expect(shown.args()).toEqual([10, 20, 288, 220]);
    expect([shown.near(6, 20), shown.near(5, 20)]).toEqual([true, false]);
    const hidden = placer(true, null).p;
    expect([hidden.args(), hidden.near(20, 30)]).toEqual([null, false]);
  });
});
