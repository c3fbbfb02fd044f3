// The conversion's options and the wait after each program: read as the command line takes them,
// said in a few words, and remembered from one visit to the next.
"use strict";

const BriskSettings = (() => {
  const { $ } = BriskUi;
  const OPTION_IDS = ["opt-s", "opt-p", "opt-m", "opt-page-mode", "opt-page"];
  // The options and the wait after each program, as they were at the last visit.
  const SAVED = "brisktone-options";
  const REMEMBERED = [...OPTION_IDS, "stop-each"];

  const valueOf = (id) => $(id).type === "checkbox" ? $(id).checked : $(id).value;
  function setValue(id, value) {
    if ($(id).type === "checkbox") $(id).checked = value === true; else $(id).value = String(value);
  }

  // The loader page as typed or pasted: trimmed, one or two hexadecimal digits (a "$" before
  // them allowed); null when it is not that. The converter then refuses a page as ever.
  function typedPage() {
    const text = $("opt-page").value.trim().replace(/^\$/, "");
    return /^[0-9A-Fa-f]{1,2}$/.test(text) ? text.toUpperCase() : null;
  }

  // The options as the command line takes them; null while the page typed is not a page.
  function commandLine() {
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

  function save() {
    try {
      localStorage.setItem(SAVED, JSON.stringify(Object.fromEntries(REMEMBERED.map((id) => [id, valueOf(id)]))));
    } catch (e) { /* storage refused (private mode): nothing remembered */ }
  }

  function restore() {
    try {
      const saved = JSON.parse(localStorage.getItem(SAVED) || "{}");
      for (const id of REMEMBERED) if (id in saved) setValue(id, saved[id]);
      if ($("opt-page-mode").selectedIndex < 0) $("opt-page-mode").value = "auto";
    } catch (e) { /* nothing saved, or not readable */ }
  }

  // The options in a few words, for the folded box.
  function summarize() {
    const words = [];
    if ($("opt-s").checked) words.push("standard speed");
    if ($("opt-p").checked) words.push("long pause");
    if ($("opt-m").checked) words.push("multipart booster");
    if ($("opt-page-mode").value === "page") words.push("loader page " + $("opt-page").value.trim());
    $("options-summary").textContent = words.length ? words.join(", ") : "none (F16 speed, the default)";
  }

  // The saved options put back, and every change heard: mayChange() is asked first and a no puts
  // the options back as they were; changed() follows any change that stays.
  function init({ mayChange, changed }) {
    restore();
    $("opt-page").disabled = $("opt-page-mode").value !== "page";
    let last = OPTION_IDS.map(valueOf);
    function optionChanged() {
      if (!mayChange()) OPTION_IDS.forEach((id, i) => setValue(id, last[i]));
      $("opt-page").disabled = $("opt-page-mode").value !== "page";
      const now = OPTION_IDS.map(valueOf);
      const different = now.some((v, i) => v !== last[i]);
      last = now;
      summarize();
      save();
      if (different) changed();
    }
    for (const id of OPTION_IDS) $(id).addEventListener("change", optionChanged);
    $("stop-each").addEventListener("change", save);
    summarize();
  }

  return { init, commandLine };
})();
