import { defineConfig } from "vitest/config";
import { resolve } from "node:path";

const here = import.meta.dirname;

// Named chunks: each shared module family gets its own file so the page set
// keeps the same roles whatever the pages import.
const groups: { name: string; test: RegExp }[] = [
  { name: "core", test: /[\\/]src[\\/]shell[\\/]core\.ts$/ },
  { name: "event", test: /[\\/]src[\\/]shell[\\/]event\.ts$/ },
  // The autostart switch keeps the plain "index" name of a plugin entry.
  { name: "index", test: /[\\/]src[\\/]shell[\\/]autostart\.ts$/ },
  { name: "platform", test: /[\\/]src[\\/]shell[\\/]bridge\.ts$/ },
  { name: "sound", test: /[\\/]src[\\/]voice\.ts$/ },
  { name: "due", test: /[\\/]src[\\/]mobile[\\/]due\.ts$/ },
  { name: "android", test: /[\\/]src[\\/]android[\\/]/ },
  { name: "dismiss", test: /[\\/]src[\\/](pet|break)[\\/]/ },
];

export default defineConfig({
  root: here,
  base: "/",
  publicDir: resolve(here, "public"),
  build: {
    outDir: resolve(here, "dist"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: false,
    sourcemap: false,
    rolldownOptions: {
      input: {
        index: resolve(here, "index.html"),
        settings: resolve(here, "settings.html"),
        mobile: resolve(here, "mobile.html"),
        float: resolve(here, "float.html"),
      },
      output: {
        codeSplitting: {
          groups: groups.map((g, i) => ({ ...g, priority: 100 - i })),
        },
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
