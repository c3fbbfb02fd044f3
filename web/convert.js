// Converting a TAP file on the page: the WebAssembly converter run as the command line runs it,
// its output shown, the programs of the tape listed, and the WAV offered for download.
"use strict";

const BriskConvert = (() => {
  const { $, setStatus, countUp, shownName, hex4, plural } = BriskUi;
  const WAV_RATE = BriskPlayer.WAV_RATE;
  let mod = null;
  let tap = null;        // { name, bytes }
  let converted = null;  // { name, bytes, samples, spans, programs, url }

  const str = (pointer) => mod.UTF8ToString(pointer);
  const seconds = (samples) => `${(samples / WAV_RATE).toFixed(1)} s`;

  // The converter reads and writes these names: a file's own name, "-p.tap" say, is no option.
  const TAP_FILE = "input.tap", WAV_FILE = "output.wav";

  const wavNameOf = (tapName) => (/\.tap$/i.test(tapName) ? tapName.slice(0, -4) : tapName) + ".wav";

  function clearTapeFolder() {
    for (const entry of mod.FS.readdir("/tape")) if (entry !== "." && entry !== "..") mod.FS.unlink("/tape/" + entry);
  }

  function convert() {
    if (!mod || !tap) return;
    convertNow();
    countUp($("convert-status"));
  }

  // The last result goes before any new one is tried: a failure leaves nothing of it to play or download.
  function forget() {
    if (converted && converted.url) URL.revokeObjectURL(converted.url);
    converted = null;
  }

  function convertNow() {
    BriskPlay.stop();
    forget();
    const chosen = BriskSettings.commandLine();
    const pageNote = $("page-note");
    pageNote.hidden = chosen !== null;
    if (chosen === null) {
      pageNote.textContent = `"${$("opt-page").value}" is not a page: type one or two hexadecimal digits, for instance 9F.`;
      setStatus($("convert-status"), "error", `${tap.name} was not converted: the loader page is not a page.`);
      showResult(null);
      return;
    }
    const began = performance.now();
    clearTapeFolder();
    mod.FS.writeFile(TAP_FILE, tap.bytes);
    const wavName = wavNameOf(tap.name);
    const status = mod.ccall("bt_convert", "number", ["string", "string", "string"], [chosen, TAP_FILE, WAV_FILE]);
    // What the converter printed, with the names the user knows.
    const consoleText = str(mod._bt_console()).replaceAll(TAP_FILE, tap.name).replaceAll(WAV_FILE, wavName);
    const bytes = status === 0 ? mod.FS.readFile(WAV_FILE) : null;
    const programs = JSON.parse(str(mod.ccall("bt_programs", "number", ["string"], [TAP_FILE])));
    clearTapeFolder();
    const milliseconds = performance.now() - began;

    $("console").textContent = consoleText;
    $("console-box").hidden = false;
    if (status !== 0) {
      setStatus($("convert-status"), "error", `${tap.name} was not converted: the converter's message is below.`);
      showResult(null);
      return;
    }
    const wav = BriskWav.samplesOf(bytes);
    const spans = BriskWav.programSpans(wav.samples);
    const url = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
    converted = { name: wavName, bytes, samples: wav.samples, spans, programs, url, milliseconds };
    if (spans.length === 0) {
      URL.revokeObjectURL(url);
      converted = null;
      setStatus($("convert-status"), "empty",
        `${tap.name} holds no Oric program (is it a TAP file?): the WAV would be silence only.`);
      showResult(null);
      return;
    }
    const doubts = doubtsAbout(programs);
    if (doubts.length) {
      setStatus($("convert-status"), "warning", `${tap.name} converted, but it may not be a good tape image: ` +
        doubts.join("; ") + ".");
    } else {
      setStatus($("convert-status"), "done", `${tap.name} converted in ${Math.round(milliseconds)} ms.`);
    }
    showResult(converted);
  }

  // What makes a tape image look wrong, as the list of its programs shows it.
  const MOST_PROGRAMS = 40;
  function doubtsAbout(programs) {
    const doubts = [];
    const backwards = programs.filter((p) => p.end < p.start).length;
    if (backwards) doubts.push(`${plural(backwards, "program ends", "programs end")} before ${backwards > 1 ? "they start" : "it starts"}`);
    const short = programs.filter((p) => p.size < p.declared).length;
    if (short) doubts.push(`${plural(short, "program is", "programs are")} cut short (fewer bytes in the file than ${short > 1 ? "their" : "its"} addresses declare)`);
    if (programs.length > MOST_PROGRAMS) doubts.push(`it holds ${programs.length} programs, more than a tape usually does`);
    // eslint-disable-next-line no-control-regex
    const odd = programs.filter((p) => /[\x00-\x1F\x7F-\uFFFF]/.test(p.name)).length;
    if (odd) doubts.push(`${plural(odd, "name holds", "names hold")} control bytes`);
    return doubts;
  }

  // Play, Download and the 48 kHz download are on while a result is shown, and only then.
  function showResult(c) {
    $("convert-result").hidden = !c;
    $("check-converted").disabled = !c;
    $("download-48k").disabled = !c;
    const download = $("download");
    if (c) {
      download.href = c.url;
      download.download = c.name;
      download.removeAttribute("aria-disabled");
    } else {
      download.removeAttribute("href");
      download.setAttribute("aria-disabled", "true");
    }
    BriskPlay.load(c);
    if (!c) return;
    const body = $("programs").tBodies[0];
    body.textContent = "";
    let span = 0;
    c.programs.forEach((p, i) => {
      const row = body.insertRow();
      const load = p.alc ? "skipped (ALC correction, not needed)" :
        span < c.spans.length ? seconds(c.spans[span].signalEnd - c.spans[span].signalBegin) : "";
      if (!p.alc) ++span;
      const size = p.size === p.declared ? `${p.size}` : `${p.declared} (only ${p.size} in the file)`;
      const cells = [i + 1, shownName(p.name), `${hex4(p.start)}–${hex4(p.end)}`,
        `${size} ${p.type & 0x80 ? "machine code" : "BASIC"}`, p.autorun ? "yes" : "no", load];
      for (const text of cells) row.insertCell().textContent = text;
    });
    $("wav-summary").textContent =
      `${c.name}: ${c.bytes.length.toLocaleString("en")} bytes, plays for ${seconds(c.samples.length)}.`;
  }

  async function choose(file) {
    if (!file) return;
    const began = performance.now();
    tap = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    convert();
    // From the choice of the file to the page showing the result, for scripts/web.sh measure.
    $("convert-status").dataset.ms = (performance.now() - began).toFixed(1);
  }

  // The band-limited waveform of 8-bit samples at another rate, from the WebAssembly module.
  function rebuild(samples, rate) {
    const input = mod._malloc(Math.max(1, samples.length));
    mod.HEAPU8.set(samples, input);
    const count = mod._bt_render(input, samples.length, rate);
    mod._free(input);
    const at = mod._bt_rendered() >> 2;
    return mod.HEAPF32.slice(at, at + count);
  }

  // The same signal for a player that runs at 48 kHz: its own rendering, 16-bit, so that the
  // player's conversion (often a crude one) has nothing to do.
  const RENDER_RATE = 48000;
  function download48k() {
    if (!converted) return;
    const bytes = BriskWav.encode16(rebuild(converted.samples, RENDER_RATE), RENDER_RATE);
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
    link.download = converted.name.replace(/\.wav$/, "") + "-48kHz.wav";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // The module loaded: the converter has a folder of its own to work in.
  function ready(m) {
    mod = m;
    BriskPlayer.setRebuild(rebuild);
    mod.FS.mkdir("/tape");
    mod.FS.chdir("/tape");
    setStatus($("convert-status"), "ready", "Choose a TAP file.");
  }

  return { ready, choose, convert, download48k, current: () => converted };
})();
