// The check's result as the page shows it: the headline, the findings of the JSON report in a
// box (the status, the ROMs, each block and the margins), and the full text report below.
// Every text from a report goes in as text, never as markup.
"use strict";

const BriskFindings = (() => {
  const { $, setStatus, shownName } = BriskUi;

  // The state the page's status styling shows for each of the checker's statuses.
  const FINDINGS_STATE = { "loads": "done", "may fail": "warning", "fails": "error", "unreadable": "error" };

  function showBox(f) {
    setStatus($("findings-status"), FINDINGS_STATE[f.status] || "error", f.status);
    $("findings-status").dataset.status = f.status;
    $("findings-roms").textContent = f.error ? f.error
      : f.roms ? `Judged on ${BriskHeadline.romsJudged(f.roms)}.` : "";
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
    $("findings").hidden = false;
  }

  // The headline, coloured by its state; the exit status kept for scripts.
  function showHeadline(status, findings) {
    const headline = BriskHeadline.of(findings);
    const verdict = $("verdict");
    verdict.hidden = false;
    verdict.dataset.status = String(status);
    verdict.dataset.state = headline.state;
    verdict.dataset.kind = headline.kind;
    $("verdict-result").textContent = headline.result;
    $("verdict-advice").textContent = headline.advice.join(" ");
    $("verdict-advice").hidden = headline.advice.length === 0;
  }

  // A check's result: its exit status, its text report and its findings (the JSON report, parsed).
  function show({ status, report, findings }) {
    showBox(findings);
    $("report").textContent = report;
    // The summary says it in short: on a small screen the full report waits folded.
    $("report-box").open = !window.matchMedia("(max-width: 420px)").matches;
    $("report-box").hidden = false;
    showHeadline(status, findings);
  }

  // Nothing shown while a check runs.
  function hide() {
    for (const id of ["verdict", "findings", "report-box"]) $(id).hidden = true;
  }

  return { show, hide };
})();
