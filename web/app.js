// The page: its parts wired together, the WebAssembly module loaded, and the service worker
// started.
"use strict";

(() => {
  const { $, setStatus } = BriskUi;

  // The value emptied once read: choosing the same file again (a tape, or a recording made again
  // under the same name) is a change, and converts or checks again.
  for (const [id, handler] of [["tap-input", BriskConvert.choose], ["check-input", BriskChecking.choose]]) {
    $(id).addEventListener("change", (e) => {
      const file = e.target.files[0];
      e.target.value = "";
      handler(file);
    });
  }
  $("download-48k").addEventListener("click", BriskConvert.download48k);
  $("check-converted").addEventListener("click", () => {
    const c = BriskConvert.current();
    if (c) BriskChecking.check(c.name, new Blob([c.bytes]));
  });

  // A change of option converts again, which stops playback: during play, ask first, and put
  // the option back when the answer is no.
  BriskSettings.init({
    mayChange: () => !BriskPlay.playing() ||
      window.confirm("Changing an option converts the file again and stops playback. Stop playing and convert?"),
    changed: BriskConvert.convert,
  });

  // On a phone, the boxes a user reads once start folded: Download and Play stay on the first screen.
  if (window.matchMedia("(max-width: 40rem)").matches) {
    for (const id of ["options-box", "programs-box", "console-box"]) $(id).open = false;
  }
  for (const [section, handler] of [["convert", BriskConvert.choose], ["check", BriskChecking.choose]]) {
    const area = $(section);
    area.addEventListener("dragover", (e) => { e.preventDefault(); area.classList.add("over"); });
    area.addEventListener("dragleave", () => area.classList.remove("over"));
    area.addEventListener("drop", (e) => {
      e.preventDefault();
      area.classList.remove("over");
      handler(e.dataTransfer.files[0]);
    });
  }

  BriskPlay.showRates(BriskPlayer.deviceRate(), 0);
  setStatus($("convert-status"), "loading", "Loading the converter...");
  BrisktoneModule().then((m) => {
    BriskConvert.ready(m);
    BriskCheck.warm();
    document.body.dataset.ready = "true";
  });

  BriskUpdates.start();

  // For the page's tests and for anyone curious: the rendered playback at any rate.
  window.brisktone = {
    converted: BriskConvert.current,
    renderPlayback: (rate) => BriskPlayer.render(BriskConvert.current().samples, rate),
    // As if the browser refused a context at the WAV's rate and gave one at rate.
    askContextRate: BriskPlay.askContextRate,
    playerBuffer: BriskPlay.buffer,
    playing: BriskPlay.playing,
    showPause: BriskPlay.paused,
    showRates: BriskPlay.showRates,
    checkForUpdate: BriskUpdates.check,
  };
})();
