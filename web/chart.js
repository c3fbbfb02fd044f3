// The checker's period histogram as an SVG chart: a bar per bin of measured periods over bands
// that show the loader's classes.
"use strict";

const BriskChart = (() => {
  const NS = "http://www.w3.org/2000/svg";
  const W = 600, H = 220, TOP = 22, BOTTOM = 24;

  function el(name, attributes, text) {
    const e = document.createElementNS(NS, name);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // Heights on a square-root scale: the short periods far outnumber the long ones.
  function draw(container, histogram) {
    container.textContent = "";
    const counts = histogram.counts || [];
    if (counts.length === 0) return;
    const svg = el("svg", { viewBox: `0 0 ${W} ${H}`, role: "img", "aria-label": "histogram of measured periods" });
    const bin = W / counts.length;
    const top = Math.sqrt(Math.max(1, ...counts));
    const plot = H - TOP - BOTTOM;
    for (let i = 0; i < counts.length;) {
      let j = i;
      while (j < counts.length && histogram.classes[j] === histogram.classes[i]) ++j;
      const c = histogram.classes[i];
      svg.append(el("rect", { x: i * bin, y: TOP, width: (j - i) * bin, height: plot, class: `band band${c % 2}` }));
      svg.append(el("text", { x: (i + j) / 2 * bin, y: TOP - 6, class: "class-label" }, String(c)));
      i = j;
    }
    counts.forEach((n, i) => {
      if (n === 0) return;
      const h = Math.max(1, Math.sqrt(n) / top * plot);
      svg.append(el("rect", { x: i * bin + 0.5, y: TOP + plot - h, width: Math.max(1, bin - 1), height: h, class: "bar" }));
    });
    for (let us = histogram.from_us; us <= histogram.from_us + counts.length * histogram.bin_us; us += 40) {
      const x = (us - histogram.from_us) / histogram.bin_us * bin;
      svg.append(el("text", { x, y: H - 6, class: "axis-label" }, `${us}`));
    }
    container.append(svg);
  }

  return { draw };
})();
