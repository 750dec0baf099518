import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { expect, test } from "vitest";
import { defaultSettings } from "./bridge";

// The native side writes these defaults into a new settings file; its unit tests check its
// table against the same file.
test("the page defaults are the native defaults", () => {
  const file = resolve(import.meta.dirname, "../../../src/settings/default_settings.json");
  expect(defaultSettings).toEqual(JSON.parse(readFileSync(file, "utf8")));
});
