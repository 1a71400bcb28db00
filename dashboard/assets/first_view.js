// The range the history opens on. A range asked in the address (#hours=720, #hours=all) is
// kept; otherwise the last day, or, while the record is shorter than a day, the whole record,
// so that a new install's first minutes fill the plots instead of a sliver at the right end of
// 24 hours. The note beside the history says since when velkd has been recording.
"use strict";

window.velkFirstView = (function () {
  const DAY_MS = 24 * 3600 * 1000;
  const SHORTEST_MS = 10 * 60 * 1000;  // a record of seconds is shown on ten minutes

  // The range's key ("all" or hours as a string) from the address's hash and the record's
  // extent ({first_ms, last_ms}, either null for an empty record).
  function choose(hash, record, offered) {
    const asked = (/hours=(\w+)/.exec(hash) || [])[1];
    if (asked && offered.includes(asked)) return asked;
    if (record.first_ms === null || record.last_ms === null) return "all";
    return record.last_ms - record.first_ms < DAY_MS ? "all" : "24";
  }

  // The start of the whole record's range ending at `end`.
  function start(record, end) {
    const first = record.first_ms ?? end;
    return Math.min(first, end - SHORTEST_MS);
  }

  return { choose: choose, start: start };
})();
