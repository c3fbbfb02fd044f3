// What every part of the page shares: its elements by id, a status line's state and words, and
// names, addresses and times as the page shows them.
"use strict";

const BriskUi = (() => {
  const $ = (id) => document.getElementById(id);

  function setStatus(element, state, text) {
    element.dataset.state = state;
    element.textContent = text;
  }

  // Each conversion and each check counts up, so that a script can tell a new result from the last.
  const countUp = (element) => { element.dataset.count = String(Number(element.dataset.count || 0) + 1); };

  // A tape name is bytes; the Oric shows them as its own characters, close to ASCII.
  const shownName = (name) => name === "" ? "(no name)" : `"${name}"`;

  const hex4 = (v) => "$" + v.toString(16).toUpperCase().padStart(4, "0");
  const clock = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, "0")}`;

  // "one program", "3 programs": the count and its word.
  function plural(n, one, many) { return `${n === 1 ? "one" : n} ${n === 1 ? one : many}`; }

  return { $, setStatus, countUp, shownName, hex4, clock, plural };
})();
