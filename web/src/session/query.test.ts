import { expect, test } from "vitest";
import { readQuery } from "./query";

test.each([
  ["", 1, false],
  ["?speed=60", 60, false],
  ["?speed=0", 1, false],
  ["?speed=0.5", 1, false],
  ["?speed=-5", 1, false],
  ["?speed=fast", 1, false],
  ["?speed=", 1, false],
  ["?speed=Infinity", 1, false],
  ["?remind", 1, true],
  ["?speed=2.5&remind=1", 2.5, true],
])("query %j gives speed %d, remind %s", (search, speed, remind) => {
  expect(readQuery(search)).toEqual({ speed, remind });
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
  expect(readQuery(search).speed).toBe(speed);
});

test("remind is asked for by its mere presence", () => {
  expect(["?remind", "?speed=5&remind=", "?speed=5"].map((s) => readQuery(s).remind)).toEqual([true, true, false]);
});
