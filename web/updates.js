// Offline and installable through the service worker, and told of a new build: the page stays on
// the build it was loaded from, and offers to reload into the new one.
"use strict";

const BriskUpdates = (() => {
  const { $ } = BriskUi;
  // How often an open page asks the server for a new build, besides whenever it is shown again.
  const EVERY = 30 * 60 * 1000;
  let registration = null;

  function hello() {
    const worker = navigator.serviceWorker.controller;
    if (worker) worker.postMessage({ type: "hello" });
  }

  function heard(e) {
    const m = e.data;
    if (!m || m.type !== "build") return;
    document.body.dataset.build = m.yours;
    $("update-note").hidden = m.yours === m.newest;
  }

  // Resolves once the server has been asked (a new build then installs, and tells the page).
  function check() {
    return registration ? registration.update().catch(() => { /* offline: asked again later */ }) : Promise.resolve();
  }

  // From a web server only: a page opened from its folder has no service worker.
  function start() {
    if (!("serviceWorker" in navigator) || !location.protocol.startsWith("http")) return;
    navigator.serviceWorker.addEventListener("message", heard);
    navigator.serviceWorker.addEventListener("controllerchange", hello);
    // The worker and what it imports straight from the server when asked: the browser's HTTP
    // cache would hide a new build.
    navigator.serviceWorker.register("sw.js", { updateViaCache: "none" }).then((r) => {
      registration = r;
      hello();
    }).catch(() => { /* the page works without it */ });
    document.addEventListener("visibilitychange", () => { if (document.visibilityState === "visible") check(); });
    setInterval(check, EVERY);
    $("update-reload").addEventListener("click", () => location.reload());
  }

  return { start, check };
})();
