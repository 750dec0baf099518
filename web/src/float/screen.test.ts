import { describe, expect, test } from "vitest";
import { readScreen } from "./screen";

const inner = { w: 412, h: 915 };
const fallback = { w: 412, h: 915, top: 24, bottom: 48 };

describe("the screen the window moves over", () => {
  test("the host's report is used as it stands", () => {
    const host = { screen: () => JSON.stringify({ w: 390, h: 844, top: 47, bottom: 34 }) };
    expect(readScreen(host, inner)).toEqual({ w: 390, h: 844, top: 47, bottom: 34 });
  });

  test("a report without the unused top keeps the default top", () => {
    expect(readScreen({ screen: () => '{"w":390,"h":844,"bottom":0}' }, inner)).toEqual({ w: 390, h: 844, top: 24, bottom: 0 });
  });

  test.each([
    ["no host", null],
    ["a host without screen", {}],
    ["screen throwing", { screen: () => { throw new Error("bridge gone"); } }],
    ["text that is not JSON", { screen: () => "390x844" }],
    ["JSON that is not an object", { screen: () => "[390,844]" }],
    ["JSON null", { screen: () => "null" }],
    ["an answer that is not text", { screen: () => ({ w: 390, h: 844, bottom: 34 }) as unknown as string }],
    ["the height missing", { screen: () => '{"w":390,"top":24,"bottom":34}' }],
    ["the bottom bar missing", { screen: () => '{"w":390,"h":844,"top":24}' }],
    ["a width as text", { screen: () => '{"w":"390","h":844,"top":24,"bottom":34}' }],
    ["a zero width", { screen: () => '{"w":0,"h":844,"top":24,"bottom":34}' }],
    ["a negative bottom bar", { screen: () => '{"w":390,"h":844,"top":24,"bottom":-1}' }],
  ])("%s: the viewport with top 24 and bottom 48", (_, host) => {
    expect(readScreen(host, inner)).toEqual(fallback);
  });
});
