// The page: converting a TAP file, playing the WAV, checking a recording.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);
  const WAV_RATE = BriskPlayer.WAV_RATE;
  let mod = null;
  let tap = null;        // { name, bytes }
  let converted = null;  // { name, bytes, samples, spans, programs, url }

  const str = (pointer) => mod.UTF8ToString(pointer);
  const hex4 = (v) => "$" + v.toString(16).toUpperCase().padStart(4, "0");
  const clock = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, "0")}`;
  const seconds = (samples) => `${(samples / WAV_RATE).toFixed(1)} s`;

  function setStatus(element, state, text) {
    element.dataset.state = state;
    element.textContent = text;
  }

  // A tape name is bytes; the Oric shows them as its own characters, close to ASCII.
  const shownName = (name) => name === "" ? "(no name)" : `"${name}"`;

  // ---------- Convert ----------

  // The loader page as typed or pasted: trimmed, one or two hexadecimal digits (a "$" before
  // them allowed); null when it is not that. The converter then refuses a page as ever.
  function typedPage() {
    const text = $("opt-page").value.trim().replace(/^\$/, "");
    return /^[0-9A-Fa-f]{1,2}$/.test(text) ? text.toUpperCase() : null;
  }

  // The options as the command line takes them; null while the page typed is not a page.
  function options() {
    const list = [];
    if ($("opt-s").checked) list.push("-s");
    if ($("opt-p").checked) list.push("-p");
    if ($("opt-m").checked) list.push("-m");
    if ($("opt-page-mode").value === "page") {
      const page = typedPage();
      if (page === null) return null;
      list.push("-r" + page);
    }
    return list.join(" ");
  }

  // The converter reads and writes these names: a file's own name, "-p.tap" say, is no option.
  const TAP_FILE = "input.tap", WAV_FILE = "output.wav";

  const wavNameOf = (tapName) => (/\.tap$/i.test(tapName) ? tapName.slice(0, -4) : tapName) + ".wav";

  function clearTapeFolder() {
    for (const entry of mod.FS.readdir("/tape")) if (entry !== "." && entry !== "..") mod.FS.unlink("/tape/" + entry);
  }

  // Each conversion and each check counts up, so that a script can tell a new result from the last.
  const countUp = (element) => { element.dataset.count = String(Number(element.dataset.count || 0) + 1); };

  function convert() {
    if (!mod || !tap) return;
    convertNow();
    countUp($("convert-status"));
  }

  function convertNow() {
    player.stop();
    const chosen = options();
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

    if (converted && converted.url) URL.revokeObjectURL(converted.url);
    converted = null;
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

  // "1 program", "3 programs": the count and its word.
  function plural(n, one, many) { return `${n === 1 ? "one" : n} ${n === 1 ? one : many}`; }

  function showResult(c) {
    $("convert-result").hidden = !c;
    $("play-button").disabled = !c;
    $("check-converted").disabled = !c;
    player.load(c ? c.samples : null, c ? c.spans : []);
    $("play-message").hidden = true;
    $("play-button").textContent = "Play";
    pausedAfter = -1;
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
    $("download").href = c.url;
    $("download").download = c.name;
    $("download-48k").disabled = false;
    tick(0);
  }

  async function chooseTap(file) {
    if (!file) return;
    const began = performance.now();
    tap = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    convert();
    // From the choice of the file to the page showing the result, for scripts/web.sh measure.
    $("convert-status").dataset.ms = (performance.now() - began).toFixed(1);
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

  // ---------- Play ----------

  const player = new BriskPlayer.Player({ tick, paused, ended });
  let pausedAfter = -1;  // the program after which playback waits for the user, or -1

  function playableProgram(index) {
    const programs = converted.programs.filter((p) => !p.alc);
    return programs[index] || { name: "", autorun: 0 };
  }

  function tick(t) {
    if (!converted) {
      $("stop-button").disabled = true;
      return;
    }
    const duration = player.duration;
    $("progress").value = duration > 0 ? t / duration : 0;
    $("elapsed").textContent = clock(t);
    $("remaining").textContent = clock(Math.max(0, duration - t));
    const i = player.programAt(t);
    const shown = player.playing || t > 0;
    const count = converted.spans.length;
    $("now-playing").textContent = !shown || i < 0 ? "Nothing playing."
      : !player.playing && pausedAfter >= 0 ? `Paused after program ${pausedAfter + 1} of ${count}: ${shownName(playableProgram(pausedAfter).name)}`
      : `Program ${i + 1} of ${count}: ${shownName(playableProgram(i).name)}`;
    $("stop-button").disabled = !shown;
    $("play-button").disabled = player.playing;
  }

  function paused(i) {
    pausedAfter = i;
    const p = playableProgram(i);
    const next = playableProgram(i + 1);
    const message = $("play-message");
    message.hidden = false;
    const after = `tap Play for program ${i + 2}, ${shownName(next.name)}.`;
    // A part that does not start itself may still be asked for by the part before it.
    message.textContent = `Program ${i + 1}, ${shownName(p.name)}, has been sent. ` +
      (p.autorun ? "It starts itself. " : "It does not start itself. ") +
      `If the Oric shows Ready, type CLOAD"" and press RETURN; then ${after}`;
    $("play-button").textContent = `Play program ${i + 2}`;
  }

  function ended() {
    $("play-message").hidden = false;
    const count = converted.spans.length;
    $("play-message").textContent = count === 1 ? "Done: the program has been played." : `Done: all ${count} programs played.`;
    $("play-button").textContent = "Play";
  }

  // What is known of each case, with the rates it applies to. contextRate: what the page's
  // AudioContext runs at, once it exists.
  function showRates(deviceRate, contextRate) {
    if (!deviceRate) return;
    let note;
    if (contextRate && contextRate !== WAV_RATE) {
      const measured = BriskMeasured.rendered[contextRate];
      note = `This browser would not play at ${WAV_RATE} Hz: the page plays at ${contextRate} Hz, the device's rate, ` +
        "its own exact rendering of the WAV's waveform at that rate (the browser converts nothing). " +
        (measured ? `Measured: at ${contextRate} Hz this rendering loads on an emulated Oric (ROM 1.0 and 1.1), ` +
          `with the margins of the ${WAV_RATE} Hz file.`
          : `This rendering has been measured at ${BriskMeasured.renderedRates()} Hz, not at ${contextRate} Hz.`);
    } else if (deviceRate !== WAV_RATE) {
      note = `Your device's audio runs at ${deviceRate} Hz: the page plays at ${WAV_RATE} Hz and the browser converts ` +
        `that to ${deviceRate} Hz itself, which this page cannot see or measure. Keep the device quiet while it plays ` +
        "(no other sound, no busy apps) and its sound effects off. If the Oric fails to load, try the WAV for a 48 kHz " +
        "player on a player that plays it as it is.";
    } else {
      note = `Your device plays at ${WAV_RATE} Hz, the WAV's own rate: nothing is converted, the Oric hears the WAV exactly.`;
    }
    $("rate-note").textContent = note;
  }

  $("play-button").addEventListener("click", () => {
    if (!converted) return;
    $("play-message").hidden = true;
    $("play-button").textContent = "Play";
    pausedAfter = -1;
    player.play($("stop-each").checked);
    const { ctx, deviceRate } = player.context();
    showRates(deviceRate, ctx.sampleRate);
  });
  // Ticked or unticked during play: the pause comes, or goes, at the end of the program playing.
  $("stop-each").addEventListener("change", () => {
    player.stopAtEachProgram($("stop-each").checked);
    saveOptions();
  });
  $("stop-button").addEventListener("click", () => {
    pausedAfter = -1;
    player.stop();
    $("play-message").hidden = true;
    $("play-button").textContent = "Play";
  });

  // ---------- Check ----------

  // Each channel copied out of the decoded audio for the worker, a slice at a time so that no
  // task of the page's runs long.
  async function channelsOf(buffer) {
    const SLICE = 1 << 20;
    const channels = [];
    for (let c = 0; c < buffer.numberOfChannels; ++c) {
      const data = new Float32Array(buffer.length);
      for (let from = 0; from < buffer.length; from += SLICE) {
        buffer.copyFromChannel(data.subarray(from, Math.min(from + SLICE, buffer.length)), c, from);
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
      channels.push(data);
    }
    return channels;
  }

  function showCheckProgress(done, total) {
    const bar = $("check-progress");
    bar.value = total > 0 ? Math.min(1, done / total) : 0;
    bar.dataset.done = String(done);
    setStatus($("check-status"), "working", `Checking ${checking}: ${clock(done)} of ${clock(total)} read.`);
  }

  // What the check read, when the recording has more than one channel.
  function channelNote(channel) {
    if (!channel || channel.channels < 2) return "";
    if (channel.identical) return ` Its ${channel.channels} channels are identical: they are read as one.`;
    const side = channel.channels === 2 ? (channel.channel === 0 ? " (left)" : " (right)") : "";
    return ` Of its ${channel.channels} channels, channel ${channel.channel + 1}${side} reads best: it is the one checked.`;
  }

  // The state the page's status styling shows for each of the checker's statuses.
  const FINDINGS_STATE = { "loads": "done", "may fail": "warning", "fails": "error", "unreadable": "error" };

  // The ROMs judged, worded as the text report words them.
  function romsJudged(roms) {
    const list = roms.judged.length < 2 ? roms.judged.join("")
      : roms.judged.slice(0, -1).join(", ") + " and " + roms.judged[roms.judged.length - 1];
    const one = roms.judged.length === 1;
    if (roms.real) return list + (one ? " (real ROM)" : " (real ROMs)");
    return list + (one ? ` (the stand-in for ${list})` : " (the stand-ins for both)");
  }

  // The findings of the JSON report in a box: the status, the ROMs, each block and the margins.
  // Every text from the report goes in as text, never as markup.
  function showFindings(f) {
    const box = $("findings");
    setStatus($("findings-status"), FINDINGS_STATE[f.status] || "error", f.status);
    $("findings-status").dataset.status = f.status;
    $("findings-roms").textContent = f.error ? f.error
      : f.roms ? `Judged on ${romsJudged(f.roms)}.` : "";
    const body = $("findings-blocks").tBodies[0];
    body.replaceChildren();
    for (const b of f.blocks || []) {
      const row = body.insertRow();
      row.dataset.verdict = b.verdict;
      const cause = b.cause ? b.cause.text : "";
      for (const text of [String(b.number), b.name === null ? "(not read)" : shownName(b.name), b.verdict, cause])
        row.insertCell().textContent = text;
    }
    $("findings-blocks").hidden = !(f.blocks && f.blocks.length);
    const m = f.margins;
    const pct = (x) => `${(Math.abs(x) * 100).toFixed(1)}%`;
    $("findings-margins").textContent = !m ? ""
      : m.state === "found" ? `Margins: loads from ${pct(m.slow)} slow to ${pct(m.fast)} fast.`
      : m.state === "none" ? "Margins: none; the processor's phase decides how some periods read."
      : "Margins: not found.";
    box.hidden = false;
  }

  let checking = null;  // the name of the recording being checked
  let checks = 0;        // counts the checks begun: a later one takes over from an earlier

  async function check(name, bytes) {
    const run = ++checks;
    BriskCheck.cancel();
    await checkNow(name, bytes, run);
    // A check that another took over from has nothing to show.
    if (run === checks) countUp($("check-status"));
  }

  function setChecking(name) {
    checking = name;
    $("check-cancel").hidden = !name;
    $("check-progress").hidden = !name;
    if (name) {
      $("check-progress").removeAttribute("value");
      delete $("check-progress").dataset.done;
    }
  }

  // Whatever the check is doing (decoding, handing over, checking), it stops and shows nothing.
  function cancelCheck() {
    if (!checking) return;
    const name = checking;
    ++checks;
    BriskCheck.cancel();
    setChecking(null);
    setStatus($("check-status"), "cancelled", `The check of ${name} was cancelled.`);
    countUp($("check-status"));
  }

  async function checkNow(name, bytes, run) {
    const began = performance.now();
    setChecking(name);
    setStatus($("check-status"), "working", `Checking ${name}...`);
    for (const id of ["verdict", "findings", "chart-box", "report-box"]) $(id).hidden = true;
    // A WAV file is read in the worker; anything else the browser decodes, here: Web Audio has
    // no decoder in a worker. decodeAudioData resamples to its context's rate: at the file's own.
    const wav = briskWav(bytes);
    const ownRate = wav ? wav.rate : BriskAudioRate.rateOf(bytes);
    const rate = wav || (ownRate >= 8000 && ownRate <= 384000) ? ownRate : WAV_RATE;
    let result;
    try {
      let audio;
      if (wav) {
        audio = { wav: bytes.slice().buffer };
      } else {
        let decoded;
        try {
          decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.slice().buffer);
        } catch (e) {
          if (run === checks) setStatus($("check-status"), "error", `${name}: the browser cannot decode this file as audio (WAV, FLAC, Ogg or MP3).`);
          return;
        }
        if (run !== checks) return;
        audio = { rate, channels: await channelsOf(decoded) };
        decoded = null;
      }
      if (run !== checks) return;
      result = await BriskCheck.start(name, audio, showCheckProgress);
      audio = null;
    } catch (e) {
      if (run === checks) setStatus($("check-status"), "error", `${name} could not be checked: ${e.message}`);
      return;
    } finally {
      if (run === checks) setChecking(null);
    }
    const { status, report, findings, histogram, channel, heapBytes } = result;
    // From the choice of the file to the result, and the worker's memory, for scripts/web.sh measure.
    $("check-status").dataset.ms = (performance.now() - began).toFixed(0);
    $("check-status").dataset.heapBytes = String(heapBytes);
    showFindings(findings);
    $("report").textContent = report;
    // The summary says it in short: on a small screen the full report waits folded.
    $("report-box").open = !window.matchMedia("(max-width: 420px)").matches;
    $("report-box").hidden = false;
    setStatus($("check-status"), "done", (ownRate === rate
      ? `${name} checked at ${rate} Hz, its own rate.`
      : `${name} checked at ${rate} Hz, as the browser resampled it: ` + (ownRate
        ? `its own rate, ${ownRate} Hz, is outside the 8000 to 384000 Hz the checker reads.`
        : "its own rate could not be read from the file.")) + channelNote(channel));
    const verdict = $("verdict");
    verdict.hidden = false;
    verdict.dataset.status = String(status);
    const failure = report.split("\n").find((line) => line.includes("WILL NOT LOAD"));
    verdict.textContent = status === 0 ? "Every block loads." :
      status === 1 ? "This file will not load." + (failure ? " " + failure.trim().replace(/^verdict: WILL NOT LOAD\. /, "") : "") :
      "This file cannot be checked.";
    $("chart-box").hidden = !histogram.counts;
    if (histogram.counts) BriskChart.draw($("chart"), histogram);
  }

  async function chooseRecording(file) {
    if (file) await check(file.name, new Uint8Array(await file.arrayBuffer()));
  }

  // ---------- Wiring ----------

  // The value emptied once read: choosing the same file again is a change, and converts again.
  $("tap-input").addEventListener("change", (e) => {
    const file = e.target.files[0];
    e.target.value = "";
    chooseTap(file);
  });
  $("check-input").addEventListener("change", (e) => chooseRecording(e.target.files[0]));
  $("download-48k").addEventListener("click", download48k);
  $("check-converted").addEventListener("click", () => converted && check(converted.name, converted.bytes));
  $("check-cancel").addEventListener("click", cancelCheck);
  // A change of option converts again, which stops playback: during play, ask first, and put
  // the option back when the answer is no.
  const optionIds = ["opt-s", "opt-p", "opt-m", "opt-page-mode", "opt-page"];
  const optionState = () => optionIds.map((id) => $(id).type === "checkbox" ? $(id).checked : $(id).value);

  // The options and the wait after each program, as they were at the last visit.
  const SAVED = "brisktone-options";
  const remembered = [...optionIds, "stop-each"];
  function saveOptions() {
    try {
      localStorage.setItem(SAVED, JSON.stringify(Object.fromEntries(remembered.map((id) =>
        [id, $(id).type === "checkbox" ? $(id).checked : $(id).value]))));
    } catch (e) { /* storage refused (private mode): nothing remembered */ }
  }
  try {
    const saved = JSON.parse(localStorage.getItem(SAVED) || "{}");
    for (const id of remembered) {
      if (!(id in saved)) continue;
      if ($(id).type === "checkbox") $(id).checked = saved[id] === true; else $(id).value = String(saved[id]);
    }
    if ($("opt-page-mode").selectedIndex < 0) $("opt-page-mode").value = "auto";
  } catch (e) { /* nothing saved, or not readable */ }
  $("opt-page").disabled = $("opt-page-mode").value !== "page";
  let lastOptions = optionState();
  // The options in a few words, for the folded box.
  function showOptions() {
    const words = [];
    if ($("opt-s").checked) words.push("standard speed");
    if ($("opt-p").checked) words.push("long pause");
    if ($("opt-m").checked) words.push("multipart booster");
    if ($("opt-page-mode").value === "page") words.push("loader page " + $("opt-page").value.trim());
    $("options-summary").textContent = words.length ? words.join(", ") : "none (F16 speed, the default)";
  }

  function optionChanged() {
    if (player.playing && !window.confirm("Changing an option converts the file again and stops playback. Stop playing and convert?")) {
      optionIds.forEach((id, i) => {
        if ($(id).type === "checkbox") $(id).checked = lastOptions[i]; else $(id).value = lastOptions[i];
      });
    }
    $("opt-page").disabled = $("opt-page-mode").value !== "page";
    const now = optionState();
    const changed = now.some((v, i) => v !== lastOptions[i]);
    lastOptions = now;
    showOptions();
    saveOptions();
    if (changed) convert();
  }
  for (const id of optionIds) $(id).addEventListener("change", optionChanged);
  showOptions();

  // On a phone, the boxes a user reads once start folded: Download and Play stay on the first screen.
  if (window.matchMedia("(max-width: 40rem)").matches) {
    for (const id of ["options-box", "programs-box", "console-box"]) $(id).open = false;
  }
  for (const [section, handler] of [["convert", chooseTap], ["check", chooseRecording]]) {
    const area = $(section);
    area.addEventListener("dragover", (e) => { e.preventDefault(); area.classList.add("over"); });
    area.addEventListener("dragleave", () => area.classList.remove("over"));
    area.addEventListener("drop", (e) => {
      e.preventDefault();
      area.classList.remove("over");
      handler(e.dataTransfer.files[0]);
    });
  }

  showRates(BriskPlayer.deviceRate(), 0);
  setStatus($("convert-status"), "loading", "Loading the converter...");
  // The band-limited waveform of 8-bit samples at another rate, from the WebAssembly module.
  function rebuild(samples, rate) {
    const input = mod._malloc(Math.max(1, samples.length));
    mod.HEAPU8.set(samples, input);
    const count = mod._bt_render(input, samples.length, rate);
    mod._free(input);
    const at = mod._bt_rendered() >> 2;
    return mod.HEAPF32.slice(at, at + count);
  }

  BrisktoneModule().then((m) => {
    mod = m;
    BriskPlayer.setRebuild(rebuild);
    mod.FS.mkdir("/tape");
    mod.FS.chdir("/tape");
    setStatus($("convert-status"), "ready", "Choose a TAP file.");
    BriskCheck.warm();
    document.body.dataset.ready = "true";
  });

  // Offline and installable: from a web server only (a page opened from its folder has no worker).
  if ("serviceWorker" in navigator && location.protocol.startsWith("http")) {
    navigator.serviceWorker.register("sw.js").catch(() => { /* the page works without it */ });
  }

  // For the page's tests and for anyone curious: the rendered playback at any rate.
  window.brisktone = {
    converted: () => converted,
    renderPlayback: (rate) => BriskPlayer.render(converted.samples, rate),
    // As if the browser refused a context at the WAV's rate and gave one at rate.
    askContextRate: (rate) => { BriskPlayer.askRate(rate); player.closeContext(); },
    playerBuffer: () => player.buffer,
    playing: () => player.playing,
    showPause: (i) => paused(i),
    showRates,
  };
})();
