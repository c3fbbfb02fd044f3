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

process.exit(failures ? 1 : 0);
