// The checker's own thread: it runs the WebAssembly check, so that the page stays responsive.
// Messages in: { name, rate, channels: [Float32Array, ...] }, one per worker.
// Messages out: { type: "ready" }, { type: "progress", done, total } (seconds of the recording),
// { type: "done", status, report, histogram, channel, heapBytes }, { type: "failed", message }.
"use strict";

// The worker's whole work, given the module's factory; a function of its own, so that a page opened
// from its folder (where a worker cannot load a script by name) can start it from its source text.
function briskCheckWorker(scope, makeModule) {
  let pending = null;
  let mod = null;

  function check({ name, rate, channels }) {
    const count = channels.length;
    mod._bt_begin(count, rate);
    for (let c = 0; c < count; ++c) {
      const pointer = mod._bt_channel(c, channels[c].length);
      new Float32Array(mod.HEAPF32.buffer, pointer, channels[c].length).set(channels[c]);
      channels[c] = null;  // the module's now: this copy goes
    }
    // The checker chooses the channel as the command line does, from every channel.
    const channel = mod._bt_choose();
    const status = mod.ccall("bt_check", "number", ["string"], [name]);
    scope.postMessage({ type: "done", status, report: mod.UTF8ToString(mod._bt_report()),
                        histogram: mod.UTF8ToString(mod._bt_histogram()),
                        channel: { channels: count, channel, identical: !!mod._bt_identical() },
                        heapBytes: mod.HEAPF32.buffer.byteLength });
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
