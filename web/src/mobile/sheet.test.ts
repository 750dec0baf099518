import { describe, expect, test } from "vitest";
import { backgroundReminder, sheetView, type BackgroundState } from "./sheet";
import { speedFrom, wantsRemind } from "./query";

describe("sheet", () => {
  test.each([
    { dismiss: "feed", bag: true, hold: false, away: false },
    { dismiss: "key", bag: false, hold: true, away: false },
    { dismiss: "away", bag: false, hold: false, away: true },
    { dismiss: "any", bag: true, hold: true, away: true },
  ] as const)("dismiss $dismiss", ({ dismiss, ...shown }) => {
    const v = sheetView({ dismiss, breakMin: 5 }, true);
    expect({ bag: v.bag, hold: v.hold, away: v.away }).toEqual(shown);
    expect(v.awayText).toBe("把手機蓋上，或 5 分鐘不碰手機，牠就會睡在你的手機上。");
  });

  test("the snooze button goes once the snoozes are used", () => {
    expect(sheetView({ dismiss: "feed", breakMin: 3 }, true).later).toBe(true);
    expect(sheetView({ dismiss: "feed", breakMin: 3 }, false).later).toBe(false);
  });
});

describe("native reminder on going to the background", () => {
  const base: BackgroundState = { hasHost: true, floating: false, due: 1_700_000_000_000, mode: "free", name: "奶茶" };

  test("a free pet with a due time hands it to the host", () => {
    expect(backgroundReminder(base)).toEqual({
      at: 1_700_000_000_000,
      title: "奶茶在等你休息",
      body: "起來喝口水、看看遠方吧。點我讓牠回去。",
    });
  });

  test.each([
    ["no host", { hasHost: false }],
    ["the floating pet is on", { floating: true }],
    ["no due time", { due: null }],
    ["the pet is reminding", { mode: "remind" }],
  ] as const)("%s: nothing", (_, change) => {
    expect(backgroundReminder({ ...base, ...change })).toBeNull();
  });
});

test.each([
  ["", 1],
  ["?speed=60", 60],
  ["?speed=2.5&remind", 2.5],
  ["?speed=0.5", 1],
  ["?speed=-3", 1],
  ["?speed=fast", 1],
  ["?speed=", 1],
  ["?speed=Infinity", 1],
])("address %j runs at speed %d", (search, speed) => {
  expect(speedFrom(search)).toBe(speed);
});

test("remind is asked for by its mere presence", () => {
  expect([wantsRemind("?remind"), wantsRemind("?speed=5&remind="), wantsRemind("?speed=5")]).toEqual([true, true, false]);
});
