// Offline worker of the phone pages: network first, the last copy when the
// network fails.
const CACHE = "nappity-v1";
const SHELL = ["/mobile.html", "/settings.html", "/manifest.webmanifest", "/icons/icon-192.png"];

// A first visit loads the pages' scripts before this worker runs, so they
// never pass through it. They are found from the shell pages (entry script
// and style sheet, then every chunk a script imports) and kept at install,
// with the pet pictures, so that the first visit already works offline.
const LINKED = /(?:src|href)="(\/assets\/[^"?#]+)"/g;
const IMPORTED = /["'`]\.\/([\w.-]+\.js)["'`]/g;
const PICTURES = ["/pets/cat.webp", "/pets/dog.webp", "/icons/apple-touch-icon.png"];
const MOST_ASSETS = 64;

async function keepAssets(cache) {
  const queue = [];
  for (const page of ["/mobile.html", "/settings.html"]) {
    const res = await cache.match(page);
    if (res) for (const m of (await res.text()).matchAll(LINKED)) queue.push(m[1]);
  }
  const seen = new Set();
  while (queue.length > 0 && seen.size < MOST_ASSETS) {
    const path = queue.shift();
    if (seen.has(path)) continue;
    seen.add(path);
    const res = await fetch(path);
    if (!res.ok) continue;
    if (path.endsWith(".js")) {
      for (const m of (await res.clone().text()).matchAll(IMPORTED)) queue.push(`/assets/${m[1]}`);
    }
    await cache.put(path, res);
  }
  await Promise.all(PICTURES.map((path) => fetch(path).then((res) => (res.ok ? cache.put(path, res) : undefined))));
}

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(SHELL).then(() => keepAssets(cache).catch(() => {})))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((n) => n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener("fetch", (event) => {
  const req = event.request;
  if (req.method !== "GET" || new URL(req.url).origin !== self.location.origin) return;
  event.respondWith(
    fetch(req).then(
      (res) => {
        // Only good answers replace the offline copy: a passing server error
        // must not become what the page shows offline.
        if (!res.ok) return res;
        // Not waited for; a copy the cache refuses (a partial answer) is just not kept.
        const copy = res.clone();
        caches
          .open(CACHE)
          .then((cache) => cache.put(req, copy))
          .catch(() => {});
        return res;
      },
      (err) =>
        caches.match(req, { ignoreSearch: true }).then((hit) => {
          if (hit) return hit;
          throw err;
        }),
    ),
  );
});
