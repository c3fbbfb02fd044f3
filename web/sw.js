// Keeps every file of the page, so that it opens with no network once visited (and installs on a
// phone's home screen). precache.js, written by scripts/web.sh build, lists the files and a
// version that changes with any of them: a new version is a new cache.
"use strict";
importScripts("precache.js");

const CACHE = "brisktone-" + BRISK_PRECACHE.version;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(BRISK_PRECACHE.files)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith("brisktone-") && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// From the cache first: the page must not wait on a network that is not there.
self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(caches.open(CACHE).then((cache) =>
    cache.match(event.request, { ignoreSearch: true }).then((hit) => hit || fetch(event.request))));
});
