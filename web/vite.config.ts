import { defineConfig } from "vitest/config";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Plugin } from "vite";

const here = import.meta.dirname;

// Named chunks: each shared module family gets its own file so the page set
// keeps the same roles whatever the pages import.
const groups: { name: string; test: RegExp }[] = [
  { name: "core", test: /[\\/]src[\\/]shell[\\/]core\.ts$/ },
  { name: "event", test: /[\\/]src[\\/]shell[\\/]event\.ts$/ },
  // The autostart switch keeps the plain "index" name of a plugin entry.
  { name: "index", test: /[\\/]src[\\/]shell[\\/]autostart\.ts$/ },
  // The texts travel with the bridge: every page loads that chunk.
  { name: "platform", test: /[\\/]src[\\/](shell[\\/]bridge\.ts$|i18n[\\/])/ },
  { name: "sound", test: /[\\/]src[\\/]voice\.ts$/ },
  { name: "due", test: /[\\/]src[\\/]mobile[\\/]due\.ts$/ },
  // The history's store is written by every pet page; its chart is drawn only where it is shown.
  { name: "history", test: /[\\/]src[\\/]history[\\/]store\.ts$/ },
  { name: "chart", test: /[\\/]src[\\/]history[\\/]chart\.ts$/ },
  { name: "android", test: /[\\/]src[\\/]android[\\/]/ },
  { name: "dismiss", test: /[\\/]src[\\/](pet|break|session)[\\/]/ },
];

const catalog = (lang: string): Record<string, string> =>
  JSON.parse(readFileSync(resolve(here, "src/i18n", `${lang}.json`), "utf8"));

// The phone pages' manifest, built from the catalogs so its names cannot
// drift from the pages' texts. Its own language is Traditional Chinese;
// English rides in the localized members, which browsers that know them
// pick by the user's languages and others ignore.
function webManifest(): Record<string, unknown> {
  const zh = catalog("zh-Hant");
  const en = catalog("en");
  return {
    name: zh["app.name"],
    name_localized: { en: en["app.name"] },
    short_name: "Nappity",
    description: zh["app.phone_tagline"],
    description_localized: { en: en["app.phone_tagline"] },
    lang: "zh-Hant",
    start_url: "/mobile.html",
    scope: "/",
    display: "standalone",
    orientation: "portrait",
    background_color: "#f6efe4",
    theme_color: "#2f7d6d",
    icons: [
      { src: "/icons/icon-192.png", sizes: "192x192", type: "image/png" },
      { src: "/icons/icon-512.png", sizes: "512x512", type: "image/png" },
      { src: "/icons/maskable-512.png", sizes: "512x512", type: "image/png", purpose: "maskable" },
    ],
  };
}

function manifestFile(): Plugin {
  return {
    name: "nappity-manifest",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "manifest.webmanifest", source: JSON.stringify(webManifest(), null, 2) + "\n" });
    },
  };
}

export default defineConfig({
  plugins: [manifestFile()],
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
