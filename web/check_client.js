// The page's side of the check's worker: start a check, hear its progress, cancel it.
"use strict";

const BriskCheck = (() => {
  let blobUrl = null;

  // A page opened from its folder may not start a worker from a file: it starts one from the
  // source it has already loaded, the module's and the worker's own.
  function newWorker() {
    if (location.protocol !== "file:") return new Worker("check_worker.js");
    if (!blobUrl) {
      const text = "\"use strict\";\nvar _scriptDir;\nvar BrisktoneModule = " + BrisktoneModule.toString() + ";\n" +
        briskWavHeader.toString() + "\n" + briskWavSamples.toString() + "\n" + briskDecoded.toString() + "\n" + briskTapReadOf.toString() + "\n" + briskCheckWorker.toString() + "\nbriskCheckWorker(self, BrisktoneModule);\n";
      blobUrl = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
    }
    return new Worker(blobUrl);
  }

  class Cancelled extends Error {
    constructor() { super("cancelled"); this.cancelled = true; }
  }

  // One worker per check, so that its memory goes with it; the next one starts while the page waits.
  let spare = null;
  let running = null;  // { worker, reject }

  function warm() {
    if (!spare) spare = newWorker();
  }

  function stop() {
    if (!running) return;
    running.worker.terminate();
    running = null;
    warm();
  }

  // Checks audio: { rate, channels } (Float32Arrays, one per channel) as the browser decoded it,
  // handed over and empty after; or { blob, header }, a WAV file (a File or a Blob) and its header
  // as briskWavHeader read it, which the worker reads a slice at a time.
  // onProgress(done, total) in seconds of the recording. Resolves to
  // { status, report, findings (the JSON report, parsed), histogram, channel, tapRead (the
  // programs read as a TAP file, as briskTapReadOf gives them), heapBytes (the worker's memory at the
  // end), threads (that the check ran on) }; rejects
  // with .cancelled set when cancelled.
  function start(name, audio, onProgress) {
    cancel();
    warm();
    const worker = spare;
    spare = null;
    return new Promise((resolve, reject) => {
      running = { worker, reject };
      worker.onmessage = (e) => {
        const m = e.data;
        if (!running || running.worker !== worker) return;
        if (m.type === "progress") {
          if (onProgress) onProgress(m.done, m.total);
        } else if (m.type === "done") {
          stop();
          resolve({ status: m.status, report: m.report, findings: JSON.parse(m.reportJson),
                    histogram: JSON.parse(m.histogram),
                    channel: m.channel, tapRead: m.tapRead, heapBytes: m.heapBytes, threads: m.threads });
        } else if (m.type === "failed") {
          stop();
          reject(new Error(m.message));
        }
      };
      worker.onerror = (e) => {
        e.preventDefault();
        stop();
        reject(new Error(e.message || "the checker stopped"));
      };
      const given = audio.blob ? [] : audio.channels.map((c) => c.buffer);
      worker.postMessage({ name, ...audio }, given);
    });
  }

  // Ends the running check at once; its promise rejects as cancelled.
  function cancel() {
    if (!running) return false;
    const { reject } = running;
    stop();
    reject(new Cancelled());
    return true;
  }

  return { start, cancel, warm, running: () => running !== null };
})();
