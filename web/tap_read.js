// The programs a check read, offered as a TAP file: the bytes the command line's --save-tap
// writes of the same recording, doubtful bytes and all.
"use strict";

const BriskTapRead = (() => {
  const { $, plural } = BriskUi;
  let url = null;

  // Nothing to download: before a check's result, after one that read no program, and while
  // another check runs or once it has failed.
  function clear() {
    if (url) URL.revokeObjectURL(url);
    url = null;
    const link = $("download-tap");
    link.removeAttribute("href");
    link.setAttribute("aria-disabled", "true");
    $("tap-read").hidden = true;
  }

  // A TAP file named after the recording it was read from.
  const tapNameOf = (name) => name.replace(/\.[^./]*$/, "") + ".tap";

  // tapRead: { bytes, programs, doubtful } from the check's worker, or null.
  function show(recordingName, tapRead) {
    clear();
    if (!tapRead) return;
    url = URL.createObjectURL(new Blob([tapRead.bytes], { type: "application/octet-stream" }));
    const link = $("download-tap");
    link.href = url;
    link.download = tapNameOf(recordingName);
    link.removeAttribute("aria-disabled");
    const holds = `The TAP file holds the ${plural(tapRead.programs, "program", "programs")} read, as ` +
      "brisktone-check --save-tap writes it.";
    $("tap-read-note").textContent = tapRead.doubtful === 0 ? holds
      : `${holds} ${tapRead.doubtful === 1 ? "One byte of it is" : `${tapRead.doubtful} bytes of it are`} doubtful (the report lists ` +
        `${tapRead.doubtful === 1 ? "it" : "each"} with its program and address): the TAP is written all the ` +
        `same, with what was read there. Another take of the tape may settle ${tapRead.doubtful === 1 ? "it" : "them"}: ` +
        "brisktone-check --save-tap with every take.";
    $("tap-read-note").dataset.doubtful = String(tapRead.doubtful);
    $("tap-read").hidden = false;
  }

  return { show, clear };
})();
