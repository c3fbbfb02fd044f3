// The checker's period histogram as an SVG chart: a bar per bin of measured periods, over bands
// that show the loader's classes, with the period written for each class marked.
"use strict";

const BriskChart = (() => {
  const NS = "http://www.w3.org/2000/svg";
  const W = 600, H = 220, TOP = 4, BOTTOM = 4;
  const SAMPLE_US = 1e6 / 44100;  // a class n is written as n samples of the WAV

  function el(name, attributes, text) {
    const e = document.createElementNS(NS, name);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // The bands: runs of bins of one class, each class once. Past the longest class the timer
  // wraps and the classes start again: those periods are no class of the loader's.
  function bands(classes) {
    const out = [];
    const seen = new Set();
    for (let i = 0; i < classes.length;) {
      let j = i;
      while (j < classes.length && classes[j] === classes[i]) ++j;
      if (seen.has(classes[i])) break;
      seen.add(classes[i]);
      out.push({ cls: classes[i], from: i, to: j });
      i = j;
    }
    return out;
  }

  // Heights on a square-root scale: the short periods far outnumber the long ones. Every label
  // is inside the plot, anchored so that none runs past its edges.
  function draw(container, histogram) {
    container.textContent = "";
    const counts = histogram.counts || [];
    if (counts.length === 0) return;
    const svg = el("svg", { viewBox: `0 0 ${W} ${H}`, role: "img",
      "aria-label": "Histogram of the measured periods against the loader's classes" });
    const bin = W / counts.length;
    const xOf = (us) => (us - histogram.from_us) / histogram.bin_us * bin;
    const top = Math.sqrt(Math.max(1, ...counts));
    const plot = H - TOP - BOTTOM;
    for (const b of bands(histogram.classes)) {
      svg.append(el("rect", { x: b.from * bin, y: TOP, width: (b.to - b.from) * bin, height: plot,
        class: `band band${b.cls % 2}`, "data-class": b.cls }));
      svg.append(el("text", { x: (b.from + b.to) / 2 * bin, y: TOP + 14, class: "class-label" }, String(b.cls)));
      const written = b.cls * SAMPLE_US;
      svg.append(el("line", { x1: xOf(written), x2: xOf(written), y1: TOP + 18, y2: TOP + plot, class: "written",
        "data-us": written.toFixed(1) }));
    }
    counts.forEach((n, i) => {
      if (n === 0) return;
      const h = Math.max(1, Math.sqrt(n) / top * plot);
      svg.append(el("rect", { x: i * bin + 0.5, y: TOP + plot - h, width: Math.max(1, bin - 1), height: h, class: "bar" }));
    });
    const last = histogram.from_us + counts.length * histogram.bin_us;
    for (let us = histogram.from_us; us <= last; us += 40) {
      const anchor = us === histogram.from_us ? "start" : us === last ? "end" : "middle";
      svg.append(el("text", { x: xOf(us) + (anchor === "start" ? 3 : anchor === "end" ? -3 : 0), y: H - BOTTOM - 4,
        class: "axis-label", "text-anchor": anchor }, us === histogram.from_us ? `${us} µs` : `${us}`));
    }
    container.append(svg);
  }

  return { draw, bands };
})();
