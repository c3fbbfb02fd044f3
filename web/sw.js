// Keeps every file of the page, so that it opens with no network once visited (and installs on a
// phone's home screen). precache.js, written by scripts/web.sh build, lists the files and a
// version that changes with any of them: each version, a build, has a cache of its own.
// A new build's worker takes over at once, so that the next page loaded is the new build's; a
// page already open, and the workers it starts, go on being served from the build they were
// loaded from, until no page of that build is open and its cache goes.
"use strict";
importScripts("precache.js");

const PREFIX = "brisktone-";
const VERSION = BRISK_PRECACHE.version;
const CACHE = PREFIX + VERSION;
// The build of each open page and worker, where the next build's worker finds it too.
const CLIENTS = "brisktone-clients";

const clientKey = (id) => new Request("clients/" + encodeURIComponent(id));
const known = new Map();  // client id to build, as far as this worker has seen or read

async function buildOf(clientId) {
  if (!clientId) return VERSION;
  if (!known.has(clientId)) {
    const hit = await caches.match(clientKey(clientId), { cacheName: CLIENTS });
    known.set(clientId, hit ? await hit.text() : VERSION);
  }
  return known.get(clientId);
}

async function remember(clientId, build) {
  known.set(clientId, build);
  await (await caches.open(CLIENTS)).put(clientKey(clientId), new Response(build));
}

// Forgets the clients gone, and deletes the cache of every build that no open client was loaded from.
async function dropClosedBuilds() {
  const open = new Set((await self.clients.matchAll({ type: "all", includeUncontrolled: true })).map((c) => c.id));
  const inUse = new Set([VERSION]);
  const store = await caches.open(CLIENTS);
  for (const request of await store.keys()) {
    const id = decodeURIComponent(request.url.slice(request.url.lastIndexOf("/") + 1));
    if (open.has(id)) {
      inUse.add(await (await store.match(request)).text());
    } else {
      known.delete(id);
      await store.delete(request);
    }
  }
  const names = await caches.keys();
  await Promise.all(names.filter((n) => n.startsWith(PREFIX) && n !== CLIENTS && !inUse.has(n.slice(PREFIX.length)))
    .map((n) => caches.delete(n)));
}

async function tell(client) {
  client.postMessage({ type: "build", yours: await buildOf(client.id), newest: VERSION });
}

self.addEventListener("install", (event) => {
  // From the server, not from the browser's HTTP cache, which may still hold the last build's files.
  const fresh = BRISK_PRECACHE.files.map((f) => new Request(f, { cache: "reload" }));
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(fresh)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    // A page open before any worker came (a first visit) was loaded from the server of now.
    const open = await self.clients.matchAll({ type: "all", includeUncontrolled: true });
    for (const client of open) {
      if (!(await caches.match(clientKey(client.id), { cacheName: CLIENTS }))) await remember(client.id, VERSION);
    }
    await self.clients.claim();
    await dropClosedBuilds();
    // Every open page learns that there is a new build.
    for (const client of await self.clients.matchAll({ type: "window" })) await tell(client);
  })());
});

// A page asks which build it is, and whether there is a newer one.
self.addEventListener("message", (event) => {
  if (!event.data || event.data.type !== "hello" || !event.source) return;
  event.waitUntil(tell(event.source).then(dropClosedBuilds));
});

// Every response says that the page is cross-origin isolated, as its own server may not: from the
// second load on, the page may share memory with the check's threads.
function isolated(response) {
  if (response.type === "opaque" || response.status === 0) return response;
  const headers = new Headers(response.headers);
  headers.set("Cross-Origin-Opener-Policy", "same-origin");
  headers.set("Cross-Origin-Embedder-Policy", "require-corp");
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

// From the cache first: the page must not wait on a network that is not there. A page loaded now
// is the newest build's; anything else, a worker's script among them, is of its client's build.
async function respond(event) {
  const request = event.request;
  const build = request.mode === "navigate" ? VERSION : await buildOf(event.clientId);
  if (event.resultingClientId) event.waitUntil(remember(event.resultingClientId, build));
  const hit = await caches.match(request, { cacheName: PREFIX + build, ignoreSearch: true });
  return isolated(hit || await fetch(request));
}

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(respond(event));
});
