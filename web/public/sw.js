// Offline worker of the phone pages: network first, the last copy when the
// network fails.
const CACHE = "nappity-v1";
const SHELL = ["/mobile.html", "/settings.html", "/manifest.webmanifest", "/icons/icon-192.png"];

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(SHELL))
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
