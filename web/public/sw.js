// Offline worker: placeholder until the phone page lands.
self.addEventListener("install", () => self.skipWaiting());
