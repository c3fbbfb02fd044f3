// How the page's own playback, rendered offline at each output rate, loads on the emulated Oric
// with the real ROMs 1.0 and 1.1. scripts/web.sh test measures it again and fails when it differs.
"use strict";

const BriskMeasured = {
  44100: { loads: true },
  48000: { loads: false },
};
