// The checker's own thread: it runs the WebAssembly check, so that the page stays responsive.
// Messages in, one per worker: { name, rate, channels: [Float32Array, ...] } as the browser
// decoded them, or { name, blob, header } for a WAV file (a File or a Blob) read here, its
// header as briskWavHeader read it.
// Messages out: { type: "ready", threads }, { type: "progress", done, total } (seconds of the
// recording), { type: "done", status, report, reportJson, histogram, channel, tapRead, heapBytes, threads },
// { type: "failed", message }.
// The module asks for the recording a chunk at a time (Module.readFrames), as often as it passes
// over it (Module.restartFrames), and keeps no more of it than the checker needs.
// Where the page is cross-origin isolated, the worker runs the build with threads (brisktone-mt.js)
// and the check runs on as many threads as the device has cores, at most 8, as the command line's
// --jobs runs it; elsewhere on this worker's one thread (brisktone.js).
"use strict";

// A WAV file of integer or float samples, as the command line's reader reads it: values over
// 2^(bits-1) (8 bits: unsigned, 128 the middle), floats as they are. briskWavHeader reads its
// header from the file's first bytes (head) and the file's length: { rate, format, channels,
// frames, code, bits, dataAt }, or null for any other file, which the browser then decodes.
function briskWavHeader(head, length) {
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  const tag = (at) => String.fromCharCode(head[at], head[at + 1], head[at + 2], head[at + 3]);
  if (head.length < 12 || tag(0) !== "RIFF" || tag(8) !== "WAVE") return null;
  let format = null, data = null;
  for (let at = 12; at + 8 <= head.length;) {
    const size = view.getUint32(at + 4, true);
    if (tag(at) === "fmt " && size >= 16 && at + 24 <= head.length) {
      let code = view.getUint16(at + 8, true);
      // WAVE_FORMAT_EXTENSIBLE: the real code opens the sub-format's GUID.
      if (code === 0xFFFE && size >= 40 && at + 34 <= head.length) code = view.getUint16(at + 32, true);
      format = { code, channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true),
                 bits: view.getUint16(at + 22, true) };
    } else if (tag(at) === "data") {
      // A recording cut short holds less than its header says: what it holds is read.
      data = { at: at + 8, size: Math.min(size, length - at - 8) };
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (!format || !data || format.channels < 1) return null;
  const { code, channels, rate, bits } = format;
  const integer = code === 1 && [8, 16, 24, 32].includes(bits), float = code === 3 && (bits === 32 || bits === 64);
  if (!integer && !float) return null;
  return { rate, format: `WAV, ${bits}-bit ${float ? "float" : "integer"} samples`, channels, code, bits,
           frames: Math.floor(data.size / (bits / 8 * channels)), dataAt: data.at };
}

// The samples of a WAV file that briskWavHeader has read, read from the file (a Blob) in the
// worker: { rate, format, channels, frames, read(into, from, count), readAhead(into, from, count) },
// read writing count interleaved frames from frame from into a Float32Array, readAhead the same
// without blocking (a promise; into a function giving the array once the frames are there).
function briskWavSamples(header, blob) {
  const { channels, bits, code } = header;
  const width = bits / 8, frameBytes = width * channels;
  // The samples' own types, where the platform's byte order is the file's (little-endian).
  const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  const View = !littleEndian ? null : code === 3 ? (bits === 32 ? Float32Array : Float64Array)
    : bits === 8 ? Uint8Array : bits === 16 ? Int16Array : bits === 32 ? Int32Array : null;
  const scale = code === 3 ? 1 : bits === 8 ? 1 / 128 : 1 / 2 ** (bits - 1), offset = bits === 8 ? 128 : 0;
  // samples values of the file's bytes from byte at of buffer (a frame's start), as floats into into.
  function convert(buffer, at, into, samples) {
    if (View) {
      const x = new View(buffer, at, samples);
      for (let i = 0; i < samples; ++i) into[i] = (x[i] - offset) * scale;
      return;
    }
    const view = new DataView(buffer, at, samples * width);
    for (let i = 0, b = 0; i < samples; ++i, b += width) {
      into[i] = code === 3 ? (bits === 32 ? view.getFloat32(b, true) : view.getFloat64(b, true))
        : bits === 8 ? (view.getUint8(b) - 128) / 128
        : bits === 16 ? view.getInt16(b, true) / 32768
        : bits === 24 ? ((view.getUint8(b) | view.getUint8(b + 1) << 8 | view.getUint8(b + 2) << 16) << 8 >> 8) / 8388608
        : view.getInt32(b, true) / 2147483648;
    }
  }

  // Slices of a few megabytes: few reads, little held. Each read is a new buffer, which waits
  // for the collector; readAhead reads into one buffer, again and again.
  const SLICE = Math.max(1, Math.floor((4 << 20) / frameBytes)) * frameBytes;
  const reader = new FileReaderSync();
  let sliceAt = 0, slice = new ArrayBuffer(0);
  // Where the bytes from at on lie in the slice held, a new slice read when they lie outside it.
  // Slices start on a frame, so that a typed array can view the samples in place.
  function offsetOf(at, length) {
    if (at < sliceAt || at + length > sliceAt + slice.byteLength) {
      sliceAt = at;
      slice = reader.readAsArrayBuffer(blob.slice(at, at + Math.max(SLICE, length)));
    }
    return at - sliceAt;
  }
  function read(into, from, count) {
    const at = offsetOf(header.dataAt + from * frameBytes, count * frameBytes);
    convert(slice, at, into, count * channels);
  }

  // The file as a stream from where the last readAhead ended: another place starts another stream.
  let stream = null, streamAt = -1, bytes = new ArrayBuffer(0);
  async function readAhead(into, from, count) {
    if (count === 0) return;
    const at = header.dataAt + from * frameBytes, length = count * frameBytes;
    if (!stream || streamAt !== at) {
      if (stream) stream.cancel().catch(() => {});
      stream = null;
      try {
        stream = blob.slice(at).stream().getReader({ mode: "byob" });
      } catch (e) {
        // A browser whose files are no byte streams: read as the one-thread check reads.
        read(into(), from, count);
        return;
      }
      streamAt = at;
    }
    if (bytes.byteLength < length) bytes = new ArrayBuffer(length);
    for (let filled = 0; filled < length;) {
      const { value, done } = await stream.read(new Uint8Array(bytes, filled, length - filled));
      if (done) throw new Error("the file ends before its frames");
      bytes = value.buffer;  // the same memory, handed back
      filled += value.byteLength;
    }
    streamAt += length;
    convert(bytes, 0, into(), count * channels);
  }
  return { rate: header.rate, format: header.format, channels, frames: header.frames, read, readAhead };
}

// The channels the browser decoded, read as a WAV file's are: interleaved, count frames from frame from.
function briskDecoded(rate, channels) {
  const count = channels.length;
  const frames = Math.min(...channels.map((c) => c.length));
  function read(into, from, n) {
    for (let c = 0; c < count; ++c) {
      const samples = channels[c];
      for (let i = 0; i < n; ++i) into[i * count + c] = samples[from + i];
    }
  }
  return { rate, format: "decoded by the browser", channels: count, frames, read };
}

// The programs the last check read, as the TAP file the command line's --save-tap writes:
// { bytes (a copy, out of the module's memory heap), programs, doubtful }, or null when none was read.
function briskTapReadOf(mod, heap) {
  const programs = mod._bt_tap_read_programs();
  if (programs === 0) return null;
  const bytes = new Uint8Array(heap.buffer, mod._bt_tap_read(), mod._bt_tap_read_size()).slice();
  return { bytes, programs, doubtful: mod._bt_tap_read_doubtful() };
}

// The threads a check runs on where the worker can share its memory with threads of its own.
function briskCheckThreads(scope) {
  const shared = !!scope.crossOriginIsolated && typeof SharedArrayBuffer === "function";
  return shared ? Math.max(1, Math.min(8, scope.navigator.hardwareConcurrency || 1)) : 1;
}

// The worker's whole work, given the module's factory and the threads it runs the check on (more
// than one: the factory is the build with threads); a function of its own, so that a page opened
// from its folder (where a worker cannot load a script by name) can start it from its source text.
function briskCheckWorker(scope, makeModule, threads = 1, moduleUrl = undefined) {
  let pending = null;
  let mod = null;

  function post(status, heap, count) {
    const tapRead = briskTapReadOf(mod, heap);
    scope.postMessage({ type: "done", status, report: mod.UTF8ToString(mod._bt_report()),
                        reportJson: mod.UTF8ToString(mod._bt_report_json()),
                        histogram: mod.UTF8ToString(mod._bt_histogram()),
                        channel: { channels: count, channel: mod._bt_channel_checked(), identical: !!mod._bt_identical() },
                        tapRead, heapBytes: heap.buffer.byteLength, threads }, tapRead ? [tapRead.bytes.buffer] : []);
  }

  function check(job) {
    const { name } = job;
    const wav = !!job.blob;
    const audio = wav ? briskWavSamples(job.header, job.blob) : briskDecoded(job.rate, job.channels);
    const count = audio.channels;
    let at = 0;
    // The module's memory as of now (heap): a thread of the check may have grown it.
    mod.readFrames = (pointer, frames, heap) => {
      const n = Math.max(0, Math.min(frames, audio.frames - at));
      audio.read(new Float32Array((heap || mod.HEAPF32).buffer, pointer, n * count), at, n);
      at += n;
      return n;
    };
    // The same without blocking the worker's thread, where the reader can: into(n) is then the
    // module's memory as n interleaved floats from pointer.
    mod.readFramesAhead = !audio.readAhead ? null : (pointer, frames, heapNow) => {
      const n = Math.max(0, Math.min(frames, audio.frames - at));
      const from = at;
      at += n;
      return audio.readAhead(() => new Float32Array(heapNow().buffer, pointer, n * count), from, n).then(() => n);
    };
    mod.restartFrames = () => { at = 0; };
    // The checker chooses the channel as the command line does, from every channel.
    const types = ["string", "number", "number", "number", "string", "number"];
    const args = [name, count, audio.rate, audio.frames, audio.format, wav ? 1 : 0];
    if (threads === 1) {
      post(mod.ccall("bt_check", "number", types, args), mod.HEAPF32, count);
      return;
    }
    // On a thread of the module's: this one stays free to read the recording for it.
    mod.onCheckDone = (status, failure, heap) => {
      if (status < 0) scope.postMessage({ type: "failed", message: mod.UTF8ToString(failure) });
      else post(status, heap, count);
    };
    mod.ccall("bt_check_threads", null, [...types, "number"], [...args, threads]);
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
    // The module's threads load the module by its address: not this worker's.
    mainScriptUrlOrBlob: moduleUrl,
  }).then((m) => {
    mod = m;
    scope.postMessage({ type: "ready", threads });
    if (pending) run(pending);
  }, (e) => scope.postMessage({ type: "failed", message: "the checker did not start: " + e }));
}

if (typeof WorkerGlobalScope !== "undefined" && self instanceof WorkerGlobalScope) {
  const threads = briskCheckThreads(self);
  const script = threads > 1 ? "brisktone-mt.js" : "brisktone.js";
  importScripts(script);
  briskCheckWorker(self, BrisktoneModule, threads, new URL(script, self.location.href).href);
}
