// The sample rate an audio file was recorded at, read from its header, so that the browser can
// decode it at that rate instead of resampling it; and the format's name.
"use strict";

const BriskAudioRate = (() => {
  const ascii = (b, at, s) => [...s].every((c, i) => b[at + i] === c.charCodeAt(0));

  function wavRate(b) {
    for (let at = 12; at + 16 <= b.length;) {
      const size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | b[at + 7] << 24;
      if (ascii(b, at, "fmt ")) return (b[at + 12] | b[at + 13] << 8 | b[at + 14] << 16 | b[at + 15] << 24) >>> 0;
      if (size < 0) return 0;
      at += 8 + size + (size & 1);
    }
    return 0;
  }

  // STREAMINFO is the first metadata block; its rate is 20 bits after 10 bytes of sizes.
  const flacRate = (b) => b.length >= 21 ? (b[18] << 12 | b[19] << 4 | b[20] >> 4) : 0;

  // The first Ogg page holds the codec's identification header.
  function oggRate(b) {
    if (b.length < 27) return 0;
    const packet = 27 + b[26];
    if (ascii(b, packet, "\x01vorbis")) return (b[packet + 12] | b[packet + 13] << 8 | b[packet + 14] << 16 | b[packet + 15] << 24) >>> 0;
    if (ascii(b, packet, "OpusHead")) return 48000;  // Opus always decodes at 48 kHz
    return 0;
  }

  const MP3_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

  function mp3Rate(b) {
    let at = 0;
    if (ascii(b, 0, "ID3") && b.length >= 10) at = 10 + ((b[6] & 127) << 21 | (b[7] & 127) << 14 | (b[8] & 127) << 7 | (b[9] & 127));
    for (const limit = Math.min(b.length - 3, at + 65536); at < limit; ++at) {
      if (b[at] !== 0xFF || (b[at + 1] & 0xE0) !== 0xE0) continue;
      const version = (b[at + 1] >> 3) & 3, layer = (b[at + 1] >> 1) & 3, index = (b[at + 2] >> 2) & 3;
      if (version === 1 || layer === 0 || index === 3) continue;
      return MP3_RATES[version][index];
    }
    return 0;
  }

  // 0 when the format or its rate is not recognised.
  function rateOf(bytes) {
    const b = bytes;
    if (ascii(b, 0, "RIFF") && ascii(b, 8, "WAVE")) return wavRate(b);
    if (ascii(b, 0, "fLaC")) return flacRate(b);
    if (ascii(b, 0, "OggS")) return oggRate(b);
    return mp3Rate(b);
  }

  // The format's name, as far as its first bytes tell: "WAV", "FLAC", "Ogg Vorbis", "Opus", "MP3" or "".
  function formatOf(bytes) {
    const b = bytes;
    if (ascii(b, 0, "RIFF") && ascii(b, 8, "WAVE")) return "WAV";
    if (ascii(b, 0, "fLaC")) return "FLAC";
    if (ascii(b, 0, "OggS") && b.length >= 27) {
      const packet = 27 + b[26];
      return ascii(b, packet, "\x01vorbis") ? "Ogg Vorbis" : ascii(b, packet, "OpusHead") ? "Opus" : "Ogg";
    }
    return mp3Rate(b) ? "MP3" : "";
  }

  return { rateOf, formatOf };
})();

if (typeof module !== "undefined") module.exports = BriskAudioRate;
