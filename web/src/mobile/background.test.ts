import { describe, expect, test } from "vitest";
import { backgroundReminder, type BackgroundState } from "./background";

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
