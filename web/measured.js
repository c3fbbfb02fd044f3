// What was measured of the page's playback, for its rate note. scripts/web.sh test measures the
// rendering again and fails when it differs.
"use strict";

const BriskMeasured = {
  // The page's own rendering at these rates, in the Oric bench with the real ROMs 1.0 and 1.1:
  // every program loads, with the 44100 Hz file's margins.
  rendered: { 48000: true, 96000: true },
  renderedRates() { return Object.keys(this.rendered).join(" and "); },
};
