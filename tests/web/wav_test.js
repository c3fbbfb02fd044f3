// The page's pure functions under node: where each program lies in a WAV, and the rate that
// audio file headers declare.
"use strict";
const assert = require("assert");
const path = require("path");
const BriskWav = require(path.join(__dirname, "../../web/wav.js"));
const BriskAudioRate = require(path.join(__dirname, "../../web/audio_rate.js"));

let failures = 0;
function test(name, body) {
  try {
    body();
    console.log("ok  " + name);
  } catch (e) {
    ++failures;
    console.log("FAIL " + name + "\n" + e.message);
  }
}

// Samples from runs: [level, count], ...
const samples = (...runs) => Uint8Array.from(runs.flatMap(([v, n]) => Array(n).fill(v)));
const S = 128, LOW = 48, HIGH = 208;

test("program spans", () => {
  const cases = [
    { what: "no signal", wav: samples([S, 3000]), spans: [] },
    { what: "one program, its silence to the end", wav: samples([S, 3000], [LOW, 10], [HIGH, 20], [S, 15000]),
      spans: [{ playBegin: 0, signalBegin: 3000, signalEnd: 3030, cut: 18030 }] },
    { what: "a short silence inside a program", wav: samples([S, 100], [LOW, 5], [S, 500], [HIGH, 5], [S, 15000]),
      spans: [{ playBegin: 0, signalBegin: 100, signalEnd: 610, cut: 15610 }] },
    { what: "two programs, cut in the middle of the silence between", wav:
      samples([S, 10], [LOW, 4], [S, 15000], [HIGH, 4], [S, 15000]),
      spans: [{ playBegin: 0, signalBegin: 10, signalEnd: 14, cut: 7514 },
              { playBegin: 7514, signalBegin: 15014, signalEnd: 15018, cut: 30018 }] },
    { what: "a silence just too short to part programs", wav:
      samples([LOW, 4], [S, BriskWav.PROGRAM_GAP - 1], [HIGH, 4]),
      spans: [{ playBegin: 0, signalBegin: 0, signalEnd: BriskWav.PROGRAM_GAP + 7, cut: BriskWav.PROGRAM_GAP + 7 }] },
  ];
  for (const c of cases) assert.deepStrictEqual(BriskWav.programSpans(c.wav), c.spans, c.what);
});

test("samples of a WAV file and a 16-bit encoding", () => {
  const encoded = BriskWav.encode16(Float32Array.from([0, 0.5, -1, 2]), 48000);
  assert.strictEqual(encoded.length, 44 + 8);
  const view = new DataView(encoded.buffer);
  assert.deepStrictEqual([0, 1, 2, 3].map((i) => view.getInt16(44 + 2 * i, true)), [0, 16384, -32767, 32767]);
  assert.strictEqual(BriskAudioRate.rateOf(encoded), 48000);
  assert.strictEqual(BriskWav.samplesOf(encoded).rate, 48000);
  assert.strictEqual(BriskWav.samplesOf(encoded).samples.length, 8);
  assert.strictEqual(BriskWav.samplesOf(Uint8Array.from([1, 2, 3])), null);
});

test("rate from each format's header", () => {
  const bytes = (...parts) => Uint8Array.from(parts.flatMap((p) => typeof p === "string" ? [...p].map((c) => c.charCodeAt(0)) : p));
  const le32 = (v) => [v & 255, v >> 8 & 255, v >> 16 & 255, v >>> 24];
  const cases = [
    // STREAMINFO: 10 bytes of block and frame sizes, then 20 bits of rate (22050 = 0x05622).
    { what: "FLAC", file: bytes("fLaC", [0, 0, 0, 34], Array(10).fill(0), [0x05, 0x62, 0x20, 0]), rate: 22050 },
    { what: "Ogg Vorbis", file: bytes("OggS", Array(22).fill(0), [1], [30], "\x01vorbis", le32(0), [2], le32(32000)), rate: 32000 },
    { what: "Ogg Opus", file: bytes("OggS", Array(22).fill(0), [1], [19], "OpusHead", [1, 2]), rate: 48000 },
    // MPEG-1 layer III, sample rate index 1: 48000 Hz.
    { what: "MP3", file: bytes([0xFF, 0xFB, 0x94, 0x00]), rate: 48000 },
    { what: "MP3 after an ID3 tag", file: bytes("ID3", [3, 0, 0, 0, 0, 0, 2], [0, 0], [0xFF, 0xF3, 0x80, 0]), rate: 22050 },
    { what: "not audio", file: bytes("hello, world"), rate: 0 },
  ];
  for (const c of cases) assert.strictEqual(BriskAudioRate.rateOf(c.file), c.rate, c.what);
});

// The check's worker reads a WAV file's frames without blocking as it reads them blocking: the
// same floats for every sample format, frames read on from where the last ended, a jump back
// (a pass over the file again), and a browser whose files are no streams.
async function readAheadTest() {
  const vm = require("vm");
  const fs = require("fs");
  // FileReaderSync, as a worker has it, for node's Blob: only the blocking reader uses it.
  const held = new Map();
  const context = { FileReaderSync: class { readAsArrayBuffer(b) { return held.get(b); } }, Float32Array, Uint8Array,
                    Uint16Array, Int16Array, Int32Array, Float64Array, DataView, ArrayBuffer, Math, Error, String, Promise };
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(path.join(__dirname, "../../web/check_worker.js"), "utf8"), context);
  // A Blob whose slices the stub above reads at once.
  const fileOf = (bytes, streams) => {
    const blob = new Blob([bytes]);
    return { slice(from, to) {
      const part = streams ? blob.slice(from, to) : {};
      held.set(part, bytes.slice(from, to === undefined ? bytes.length : to).buffer);
      return part;
    } };
  };
  const formats = [{ code: 1, bits: 8 }, { code: 1, bits: 16 }, { code: 1, bits: 24 }, { code: 1, bits: 32 },
                   { code: 3, bits: 32 }, { code: 3, bits: 64 }];
  const channels = 3, frames = 1000, dataAt = 44;
  const reads = [[0, 300], [300, 1], [301, 499], [800, 200], [0, 250], [250, 750]];
  for (const { code, bits } of formats) {
    const bytes = new Uint8Array(dataAt + frames * channels * bits / 8).map((_, i) => (i * 7919 + 13) & 255);
    if (code === 3) {  // floats that are numbers: no NaN to compare
      const view = new DataView(bytes.buffer);
      for (let at = dataAt, i = 0; at < bytes.length; at += bits / 8, ++i)
        if (bits === 32) view.setFloat32(at, Math.sin(i) * 1.5, true); else view.setFloat64(at, Math.sin(i) * 1.5, true);
    }
    const header = { rate: 44100, format: "WAV", channels, frames, code, bits, dataAt };
    for (const streams of [true, false]) {
      const audio = context.briskWavSamples(header, fileOf(bytes, streams));
      for (const [from, count] of reads) {
        const blocking = new Float32Array(count * channels), ahead = new Float32Array(count * channels);
        audio.read(blocking, from, count);
        await audio.readAhead(() => ahead, from, count);
        assert.deepStrictEqual(ahead, blocking, `${bits}-bit ${code === 3 ? "float" : "integer"}, frames ${from} on, ` +
                               (streams ? "as a stream" : "without streams"));
      }
    }
  }
}

readAheadTest().then(() => console.log("ok  frames read ahead as they are read"), (e) => {
  ++failures;
  console.log("FAIL frames read ahead as they are read\n" + e.message);
}).then(() => process.exit(failures ? 1 : 0));
