// The check's headline: the text report's result line, worded from the findings of the JSON
// report as the text report words it, with the reason and what to do when there is one.
"use strict";

const BriskHeadline = (() => {
  // The ROMs judged, worded as the text report words them.
  function romsJudged(roms) {
    const list = roms.judged.length < 2 ? roms.judged.join("")
      : roms.judged.slice(0, -1).join(", ") + " and " + roms.judged[roms.judged.length - 1];
    const one = roms.judged.length === 1;
    if (roms.real) return list + (one ? " (real ROM)" : " (real ROMs)");
    return list + (one ? ` (the stand-in for ${list})` : " (the stand-ins for both)");
  }

  const percent = (x) => `${(Math.abs(x) * 100).toFixed(1)}%`;

  // "loads at 35 of 40 start phases on ROM 1.0, 38 of 40 on ROM 1.1": the ROMs where some failed.
  function phasesText(phases) {
    return phases.filter((t) => t.loaded !== t.tried)
      .map((t, i) => (i === 0 ? `loads at ${t.loaded} of ${t.tried} start phases on ` : `${t.loaded} of ${t.tried} on `) + t.rom)
      .join(", ");
  }

  const failing = (b) => b.verdict === "will not load" || b.verdict === "not reached";

  // Where the first block that will not load goes wrong, as its verdict in the text report says it.
  function failureOf(f) {
    const b = (f.blocks || []).find((block) => block.verdict === "will not load");
    if (!b || !b.cause) return null;
    if (b.cause.kind === "never asked for" || b.cause.kind === "typed too late") return `${b.cause.text}.`;
    return `At ${b.cause.at_seconds.toFixed(3)} s, in ${b.cause.program}, ${b.cause.text}.`;
  }

  // The player's speed, as the report says it: what to change, or else what was measured.
  function playerAdvice(f) {
    if (f.player_off) {
      return `The player is too ${f.player_off > 0 ? "fast" : "slow"} by ` +
        `${f.margins && f.margins.state === "found" ? "" : "about "}${percent(f.player_off)}.`;
    }
    const t = f.timing;
    if (!t || !t.measurable || t.snapped || !t.shifted || Math.abs(t.player_speed) < 0.0005 || t.asked_speed !== 1) return null;
    return `The player runs ${percent(t.player_speed)} ${t.player_speed > 0 ? "fast" : "slow"}.`;
  }

  // The block that comes nearest the loader's limits, as its verdict says it.
  function nearestOf(f) {
    const near = (f.blocks || []).filter((b) => b.verdict === "loads only just")
      .sort((a, b) => a.nearest_limit_us - b.nearest_limit_us)[0];
    if (!near) return null;
    return `Block ${near.number}${near.name === null ? "" : ` "${near.name}"`}: periods come within ` +
      `${near.nearest_limit_us.toFixed(1)} us of the loader's limits.`;
  }

  // One headline per status: { kind (loads, may fail, only just, will not load, cannot be read),
  // state (the status styling's), result (the result line), advice (the reason and the fix, or
  // nothing) }.
  function of(f) {
    const shown = ofFindings(f);
    // The words are the text report's own result line, where the findings carry it.
    if (f.status !== "unreadable" && f.result) shown.result = f.result[0].toUpperCase() + f.result.slice(1);
    // A file below 8000 Hz loads only on the player that holds each sample: said whatever the verdict.
    if (f.status !== "unreadable" && f.low_rate) shown.advice = [...shown.advice, f.low_rate.split(/\s+/).join(" ")];
    return shown;
  }

  function ofFindings(f) {
    if (f.status === "unreadable")
      return { kind: "cannot be read", state: "error", result: `This file cannot be read: ${f.error}.`, advice: [] };
    const roms = romsJudged(f.roms);
    const blocks = f.blocks || [];
    if (f.status === "loads") return { kind: "loads", state: "done", result: `Every block loads on ${roms}.`, advice: [] };
    const player = playerAdvice(f);
    const advice = (...lines) => lines.filter((line) => line);
    if (f.all_load && f.rom_10_may_stop) {
      return { kind: "may fail", state: "warning",
        result: `Every block loads on ${roms}, but it may fail on ROM 1.0, which stops the BASIC program at Ready ` +
          "after its first CLOAD: check with --roms to see the whole session.",
        advice: advice("On ROM 1.0 convert with -p (Long pause, above) and type CLOAD\"\" for each part.", player) };
    }
    if (f.all_load) {
      return { kind: "only just", state: "warning", advice: advice(nearestOf(f), player),
        result: `Every block loads at every start phase tried, but only just, with no margin: it may fail; judged on ${roms}.` };
    }
    if (f.no_tape_signal)
      return { kind: "will not load", state: "error", result: "This file will not load: no Oric tape signal found.", advice: [] };
    if (f.silent) {
      return { kind: "will not load", state: "error", advice: [],
        result: "This file will not load: it is silent; check that the player plays and that the recording's input is on." };
    }
    if (blocks.length && !blocks.some(failing)) {
      return { kind: "may fail", state: "warning", advice: advice(player),
        result: `This file may fail: ${phasesText(f.phases)}; judged on ${roms}.` };
    }
    return { kind: "will not load", state: "error", result: `This file will not load; judged on ${roms}.`,
      advice: advice(failureOf(f), player) };
  }

  return { of, romsJudged };
})();
