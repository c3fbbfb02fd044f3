// The checker's own thread: it runs the WebAssembly check, so that the page stays responsive.
// Messages in: { name, rate, channels: [Float32Array, ...] }, one per worker.
// Messages out: { type: "ready" }, { type: "progress", done, total } (seconds of the recording),
// { type: "done", status, report, histogram, channel }, { type: "failed", message }.
"use strict";

// The worker's whole work, given the module's factory; a function of its own, so that a page opened
// from its folder (where a worker cannot load a script by name) can start it from its source text.
function briskCheckWorker(scope, makeModule) {
  let pending = null;
  let mod = null;

  function check({ name, rate, channels }) {
    const frames = channels.length ? channels[0].length : 0;
    // The checker chooses the channel as the command line does: it takes every channel, interleaved.
    const pointer = mod._bt_audio(frames, channels.length);
    const heap = new Float32Array(mod.HEAPF32.buffer, pointer, frames * channels.length);
    const count = channels.length;
    for (let c = 0; c < count; ++c) {
      const data = channels[c];
      for (let i = 0, j = c; i < frames; ++i, j += count) heap[j] = data[i];
      channels[c] = null;  // given back as the check runs
    }
    const status = mod.ccall("bt_check", "number", ["string", "number"], [name, rate]);
    scope.postMessage({ type: "done", status, report: mod.UTF8ToString(mod._bt_report()),
                        histogram: mod.UTF8ToString(mod._bt_histogram()), channel: mod.UTF8ToString(mod._bt_channel()) });
  }

  function run(job) {
    try {
      check(job);
    } catch (e) {
      scope.postMessage({ type: "failed", message: String(e && e.message || e) });
    }
  }

  // A few progress messages a second are enough for the page, and cost it nothing.
  let shown = -Infinity;
  function progress(done, total) {
    const now = performance.now();
    if (now - shown < 100 && done < total) return;
    shown = now;
    scope.postMessage({ type: "progress", done, total });
  }

  scope.onmessage = (e) => { if (mod) run(e.data); else pending = e.data; };
  makeModule({
    onCheckProgress: progress,
  }).then((m) => {
    mod = m;
    scope.postMessage({ type: "ready" });
    if (pending) run(pending);
  }, (e) => scope.postMessage({ type: "failed", message: "the checker did not start: " + e }));
}

if (typeof WorkerGlobalScope !== "undefined" && self instanceof WorkerGlobalScope) {
  importScripts("brisktone.js");
  briskCheckWorker(self, BrisktoneModule);
}
