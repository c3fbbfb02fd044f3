// The checker's own thread: it runs the WebAssembly check, so that the page stays responsive.
// Messages in, one per worker: { name, rate, channels: [Float32Array, ...] } as the browser
// decoded them, or { name, wav: ArrayBuffer } for a WAV file briskWav reads here.
// Messages out: { type: "ready" }, { type: "progress", done, total } (seconds of the recording),
// { type: "done", status, report, reportJson, histogram, channel, heapBytes }, { type: "failed", message }.
"use strict";

// A WAV file of integer or float samples, read as the command line's reader reads it: values over
// 2^(bits-1) (8 bits: unsigned, 128 the middle), floats as they are. Decoding it here keeps a long
// recording's decoding off the page's thread. Returns { rate, format, channels } (channels null when
// headerOnly), or null for any other file, which the browser then decodes.
function briskWav(bytes, headerOnly) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
  if (bytes.length < 12 || tag(0) !== "RIFF" || tag(8) !== "WAVE") return null;
  let format = null, data = null;
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = view.getUint32(at + 4, true);
    if (tag(at) === "fmt " && size >= 16 && at + 24 <= bytes.length) {
      let code = view.getUint16(at + 8, true);
      // WAVE_FORMAT_EXTENSIBLE: the real code opens the sub-format's GUID.
      if (code === 0xFFFE && size >= 40 && at + 34 <= bytes.length) code = view.getUint16(at + 32, true);
      format = { code, channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true),
                 bits: view.getUint16(at + 22, true) };
    } else if (tag(at) === "data") {
      // A recording cut short holds less than its header says: what it holds is read.
      data = { at: at + 8, size: Math.min(size, bytes.length - at - 8) };
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (!format || !data || format.channels < 1) return null;
  const { code, channels: count, rate, bits } = format;
  const integer = code === 1 && [8, 16, 24, 32].includes(bits), float = code === 3 && (bits === 32 || bits === 64);
  if (!integer && !float) return null;
  const name = `WAV, ${bits}-bit ${float ? "float" : "integer"} samples`;
  if (headerOnly) return { rate, format: name, channels: null };
  const width = bits / 8, frames = Math.floor(data.size / (width * count));
  const channels = [];
  for (let c = 0; c < count; ++c) channels.push(new Float32Array(frames));
  const read = float ? (bits === 32 ? (at) => view.getFloat32(at, true) : (at) => view.getFloat64(at, true))
    : bits === 8 ? (at) => (bytes[at] - 128) / 128
    : bits === 16 ? (at) => view.getInt16(at, true) / 32768
    : bits === 24 ? (at) => ((bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) << 8 >> 8) / 8388608
    : (at) => view.getInt32(at, true) / 2147483648;
  for (let i = 0, at = data.at; i < frames; ++i)
    for (let c = 0; c < count; ++c, at += width) channels[c][i] = read(at);
  return { rate, format: name, channels };
}

// The worker's whole work, given the module's factory; a function of its own, so that a page opened
// from its folder (where a worker cannot load a script by name) can start it from its source text.
function briskCheckWorker(scope, makeModule) {
  let pending = null;
  let mod = null;

  function check(job) {
    const { name } = job;
    const { rate, channels, format } = job.wav ? briskWav(new Uint8Array(job.wav), false)
      : { ...job, format: "decoded by the browser" };
    job.wav = null;
    const count = channels.length;
    mod.ccall("bt_begin", null, ["number", "number", "string"], [count, rate, format]);
    for (let c = 0; c < count; ++c) {
      const pointer = mod._bt_channel(c, channels[c].length);
      new Float32Array(mod.HEAPF32.buffer, pointer, channels[c].length).set(channels[c]);
      channels[c] = null;  // the module's now: this copy goes
    }
    // The checker chooses the channel as the command line does, from every channel.
    const channel = mod._bt_choose();
    const status = mod.ccall("bt_check", "number", ["string"], [name]);
    scope.postMessage({ type: "done", status, report: mod.UTF8ToString(mod._bt_report()),
                        reportJson: mod.UTF8ToString(mod._bt_report_json()),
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

  scope.onmessage = (e) => {
    if (mod) run(e.data);
    else pending = e.data;
  };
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
