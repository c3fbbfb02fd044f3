// The converter's WAV files as the page uses them: their samples, where each program lies in
// them, and 16-bit WAV files of rendered audio.
"use strict";

const BriskWav = (() => {
  const SILENCE = 128;
  // The converter ends every program with 15000 samples of silence; inside a program the
  // longest silence is 500 samples.
  const PROGRAM_GAP = 10000;

  function text(bytes, at, length) {
    return String.fromCharCode(...bytes.subarray(at, at + length));
  }

  function le(bytes, at, length) {
    let v = 0;
    for (let i = length - 1; i >= 0; --i) v = v * 256 + bytes[at + i];
    return v;
  }

  // The sample bytes of an 8-bit mono WAV file, and its rate.
  function samplesOf(bytes) {
    if (bytes.length < 12 || text(bytes, 0, 4) !== "RIFF" || text(bytes, 8, 4) !== "WAVE") return null;
    let rate = 0;
    for (let at = 12; at + 8 <= bytes.length;) {
      const size = le(bytes, at + 4, 4);
      const tag = text(bytes, at, 4);
      if (tag === "fmt ") rate = le(bytes, at + 12, 4);
      if (tag === "data") return { rate, samples: bytes.subarray(at + 8, Math.min(bytes.length, at + 8 + size)) };
      at += 8 + size + (size & 1);
    }
    return null;
  }

  // Each program's stretch of samples: where its signal begins and ends, and where playback
  // may pause after it (the middle of the silence that follows it, or the end of the file).
  function programSpans(samples) {
    const spans = [];
    let signalBegin = -1, signalEnd = -1, runStart = -1, playBegin = 0;
    const close = (runFrom, runTo) => {
      if (signalBegin < 0) return;
      const cut = runTo >= samples.length ? samples.length : runFrom + Math.floor((runTo - runFrom) / 2);
      spans.push({ playBegin, signalBegin, signalEnd, cut });
      playBegin = cut;
      signalBegin = -1;
    };
    for (let i = 0; i < samples.length; ++i) {
      if (samples[i] === SILENCE) {
        if (runStart < 0) runStart = i;
        continue;
      }
      if (runStart >= 0 && i - runStart >= PROGRAM_GAP) close(runStart, i);
      runStart = -1;
      if (signalBegin < 0) signalBegin = i;
      signalEnd = i + 1;
    }
    close(runStart < 0 ? samples.length : runStart, samples.length);
    return spans;
  }

  // A 16-bit mono PCM WAV file of samples from -1 to 1.
  function encode16(samples, rate) {
    const data = samples.length * 2;
    const out = new Uint8Array(44 + data);
    const view = new DataView(out.buffer);
    const tag = (at, s) => { for (let i = 0; i < 4; ++i) out[at + i] = s.charCodeAt(i); };
    tag(0, "RIFF"); view.setUint32(4, 36 + data, true); tag(8, "WAVE");
    tag(12, "fmt "); view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
    view.setUint32(24, rate, true); view.setUint32(28, rate * 2, true); view.setUint16(32, 2, true);
    view.setUint16(34, 16, true);
    tag(36, "data"); view.setUint32(40, data, true);
    for (let i = 0; i < samples.length; ++i) {
      const v = Math.max(-1, Math.min(1, samples[i]));
      view.setInt16(44 + 2 * i, Math.round(v * 32767), true);
    }
    return out;
  }

  return { samplesOf, programSpans, encode16, PROGRAM_GAP };
})();

if (typeof module !== "undefined") module.exports = BriskWav;
