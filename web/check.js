// Checking a recording on the page: the file decoded where the browser must, handed to the
// check's worker, its progress shown, Cancel, and the result passed to the findings view and to
// the download of the TAP read.
"use strict";

const BriskChecking = (() => {
  const { $, setStatus, countUp, clock } = BriskUi;
  const WAV_RATE = BriskPlayer.WAV_RATE;
  let checking = null;  // the name of the recording being checked
  let checks = 0;       // counts the checks begun: a later one takes over from an earlier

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

  function showProgress(done, total) {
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

  // A lossy format's samples are its decoder's: where the signal was near full scale, a decoder
  // may give peaks beyond it, keep them (as the command line's reader does) or limit them to full
  // scale (a peak of exactly 0 dBFS). The report says so after its level, laid out as its own lines.
  const LOSSLESS = ["WAV", "FLAC"];
  // A paragraph as the report's own: indented two spaces, lines of at most 100 characters.
  function paragraph(text) {
    const lines = [];
    for (const word of text.split(" ")) {
      if (lines.length && lines[lines.length - 1].length + 1 + word.length <= 100) lines[lines.length - 1] += " " + word;
      else lines.push("  " + word);
    }
    return lines;
  }

  function withDecodingNote(report, format, level) {
    if (LOSSLESS.includes(format)) return report;
    let note = `Decoded by this browser${format ? ` (${format})` : ""}, not by the command line's reader: the ` +
      "samples of a lossy format are its decoder's, and decoders differ in level, above all past full scale.";
    if (level && Math.abs(level.peak_dbfs) < 1e-6) {
      note += " This browser's decoder limits the samples to full scale: the command line's reader keeps the " +
        "peaks beyond it, and may read this file louder, and clipped otherwise.";
    }
    const lines = report.split("\n");
    let at = lines.findIndex((line) => line.startsWith("  Level: "));
    if (at < 0) return report + note;
    // After the level's own advice, if any.
    while (++at < lines.length && /^  (The signal is clipped|loudness, bass boost|The level is very low)/.test(lines[at]));
    lines.splice(at, 0, ...paragraph(note));
    return lines.join("\n");
  }

  // A check of a recording (a File, or a Blob of the WAV converted).
  async function check(name, blob) {
    const run = ++checks;
    BriskCheck.cancel();
    await checkNow(name, blob, run);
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
  function cancel() {
    if (!checking) return;
    const name = checking;
    ++checks;
    BriskCheck.cancel();
    setChecking(null);
    setStatus($("check-status"), "cancelled", `The check of ${name} was cancelled.`);
    countUp($("check-status"));
  }

  // The rates the checker reads, as the command line's reader takes them (the classic tape tools
  // write 4800 Hz): a file decoded by the browser is decoded at its own rate within them.
  const LOWEST_RATE = 4800, HIGHEST_RATE = 768000;

  // A WAV file's header lies in its first bytes, unless chunks before its samples are longer.
  const HEAD = 1 << 20;

  // The header of a WAV file the worker can read itself, or null.
  async function wavHeaderOf(blob) {
    const head = new Uint8Array(await blob.slice(0, HEAD).arrayBuffer());
    const header = briskWavHeader(head, blob.size);
    if (header || blob.size <= HEAD || BriskAudioRate.formatOf(head) !== "WAV") return header;
    return briskWavHeader(new Uint8Array(await blob.arrayBuffer()), blob.size);
  }

  // Anything but a WAV file the browser decodes, here: Web Audio has no decoder in a worker.
  // decodeAudioData resamples to its context's rate: it is asked for the file's own.
  async function decodedAudio(bytes, rate, name, run) {
    let decoded;
    try {
      decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.buffer);
    } catch (e) {
      if (run === checks) setStatus($("check-status"), "error", `${name}: the browser cannot decode this file as audio (WAV, FLAC, Ogg or MP3).`);
      return null;
    }
    if (run !== checks) return null;
    return { rate, channels: await channelsOf(decoded) };
  }

  async function checkNow(name, blob, run) {
    const began = performance.now();
    setChecking(name);
    setStatus($("check-status"), "working", `Checking ${name}...`);
    BriskFindings.hide();
    BriskTapRead.clear();
    $("chart-box").hidden = true;
    $("check-threads").hidden = true;
    let result, ownRate, rate, format;
    try {
      // A WAV file is read in the worker, a slice at a time: the page's thread reads its header only.
      const header = await wavHeaderOf(blob);
      if (run !== checks) return;
      const bytes = header ? null : new Uint8Array(await blob.arrayBuffer());
      if (run !== checks) return;
      ownRate = header ? header.rate : BriskAudioRate.rateOf(bytes);
      format = header ? "WAV" : BriskAudioRate.formatOf(bytes);
      rate = header || (ownRate >= LOWEST_RATE && ownRate <= HIGHEST_RATE) ? ownRate : WAV_RATE;
      const audio = header ? { blob, header } : await decodedAudio(bytes, rate, name, run);
      if (!audio || run !== checks) return;
      result = await BriskCheck.start(name, audio, showProgress);
    } catch (e) {
      if (run === checks) setStatus($("check-status"), "error", `${name} could not be checked: ${e.message}`);
      return;
    } finally {
      if (run === checks) setChecking(null);
    }
    const { histogram, channel, heapBytes, threads } = result;
    result.report = withDecodingNote(result.report, format, result.findings.level);
    // From the choice of the file to the result, and the worker's memory, for scripts/web.sh measure.
    $("check-status").dataset.ms = (performance.now() - began).toFixed(0);
    $("check-status").dataset.heapBytes = String(heapBytes);
    $("check-status").dataset.workers = String(threads);
    showThreads(threads);
    BriskFindings.show(result);
    BriskTapRead.show(name, result.tapRead);
    setStatus($("check-status"), "done", (ownRate === rate
      ? `${name} checked at ${rate} Hz, its own rate.`
      : `${name} checked at ${rate} Hz, as the browser resampled it: ` + (ownRate
        ? `its own rate, ${ownRate} Hz, is outside the ${LOWEST_RATE} to ${HIGHEST_RATE} Hz the checker reads.`
        : "its own rate could not be read from the file.")) + channelNote(channel) +
      (LOSSLESS.includes(format) ? "" : " The browser decoded it: its level may differ from the command line's (the report says why)."));
    $("chart-box").hidden = !histogram.counts;
    if (histogram.counts) BriskChart.draw($("chart"), histogram);
  }

  // Which check ran: on threads as the command line's, or on one where the page cannot share memory.
  function showThreads(threads) {
    const note = $("check-threads");
    note.hidden = false;
    note.textContent = threads > 1
      ? `Checked on ${threads} threads, as brisktone-check --jobs ${threads} checks.`
      : "Checked on one thread, as brisktone-check --jobs 1 checks: " + (self.crossOriginIsolated
        ? "this device has one core."
        : location.protocol === "file:"
          ? "a page opened from its folder cannot share memory between threads."
          : "this page is not cross-origin isolated, so it cannot share memory between threads (it is from its " +
            "next load on, where this browser keeps the page's offline copy).");
  }

  async function chooseRecording(file) {
    if (file) await check(file.name, file);
  }

  $("check-cancel").addEventListener("click", cancel);

  return { check, choose: chooseRecording };
})();
