// Playing the converted WAV on the page: Play and Stop, the program playing, the wait after each
// program, and what is known of the rate the device plays at.
"use strict";

const BriskPlay = (() => {
  const { $, shownName, clock } = BriskUi;
  const WAV_RATE = BriskPlayer.WAV_RATE;
  const player = new BriskPlayer.Player({ tick, paused, ended });
  let shown = null;      // the conversion whose WAV plays: { programs, spans, samples }
  let pausedAfter = -1;  // the program after which playback waits for the user, or -1

  function playableProgram(index) {
    const programs = shown.programs.filter((p) => !p.alc);
    return programs[index] || { name: "", autorun: 0 };
  }

  function tick(t) {
    if (!shown) {
      $("stop-button").disabled = true;
      return;
    }
    const duration = player.duration;
    $("progress").value = duration > 0 ? t / duration : 0;
    $("elapsed").textContent = clock(t);
    $("remaining").textContent = clock(Math.max(0, duration - t));
    const i = player.programAt(t);
    const playing = player.playing || t > 0;
    const count = shown.spans.length;
    $("now-playing").textContent = !playing || i < 0 ? "Nothing playing."
      : !player.playing && pausedAfter >= 0 ? `Paused after program ${pausedAfter + 1} of ${count}: ${shownName(playableProgram(pausedAfter).name)}`
      : `Program ${i + 1} of ${count}: ${shownName(playableProgram(i).name)}`;
    $("stop-button").disabled = !playing;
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
    const count = shown.spans.length;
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

  // The conversion to play from the start, or null for none.
  function load(c) {
    shown = c;
    $("play-button").disabled = !c;
    player.load(c ? c.samples : null, c ? c.spans : []);
    $("play-message").hidden = true;
    $("play-button").textContent = "Play";
    pausedAfter = -1;
    if (c) tick(0);
  }

  $("play-button").addEventListener("click", () => {
    if (!shown) return;
    $("play-message").hidden = true;
    $("play-button").textContent = "Play";
    pausedAfter = -1;
    player.play($("stop-each").checked);
    const { ctx, deviceRate } = player.context();
    showRates(deviceRate, ctx.sampleRate);
  });
  // Ticked or unticked during play: the pause comes, or goes, at the end of the program playing.
  $("stop-each").addEventListener("change", () => player.stopAtEachProgram($("stop-each").checked));
  $("stop-button").addEventListener("click", () => {
    pausedAfter = -1;
    player.stop();
    $("play-message").hidden = true;
    $("play-button").textContent = "Play";
  });

  return {
    load, showRates, paused,
    stop: () => player.stop(),
    playing: () => player.playing,
    // For the page's tests: as if the browser refused a context at the WAV's rate and gave one at rate.
    askContextRate: (rate) => { BriskPlayer.askRate(rate); player.closeContext(); },
    buffer: () => player.buffer,
  };
})();
