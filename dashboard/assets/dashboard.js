// velkd's dashboard: reads the JSON API of the velkd that served it and draws the header, the
// latest status page, the plots, the sky and the stability. Everything the receiver sent is
// put on the page as text (textContent), never as markup.
"use strict";

(function () {
  const HOUR = 3600 * 1000;
  const state = { hours: 24, end: null, plots: {}, drawn: {}, readouts: {}, snapshotText: "",
                  loading: {} };
  window.velkDashboard = state;

  function $(id) { return document.getElementById(id); }
  function text(id, value) { $(id).textContent = value; }

  async function getJson(path) {
    const response = await fetch(path, { cache: "no-store" });
    if (!response.ok) throw new Error(path + ": " + response.status);
    return response.json();
  }

  // Whole seconds as "1h 2m 14s", "10m 0s", "14s".
  function duration(seconds) {
    const s = Math.round(seconds);
    const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), rest = s % 60;
    return h > 0 ? h + "h " + m + "m " + rest + "s" : m > 0 ? m + "m " + rest + "s" : rest + "s";
  }

  function utc(ms) {
    return new Date(ms).toISOString().replace("T", " ").replace(/\.\d+Z$/, " UTC");
  }

  // A part's "loading" note is shown while its data is on the way, and goes once it is drawn
  // (also when the load failed: the console says why).
  async function whileLoading(id, work) {
    const note = $(id);
    state.loading[id] = (state.loading[id] || 0) + 1;
    note.hidden = false;
    try {
      return await work();
    } finally {
      state.loading[id] -= 1;
      if (state.loading[id] === 0) note.hidden = true;
    }
  }

  // ---- the header -------------------------------------------------------------------------
  function showSnapshot(s) {
    text("name", s.name || "velkd");
    document.title = (s.name || "velkd") + " - velkd";
    const id = s.identity;
    text("identity", id ? [id.maker, id.model, id.serial, id.firmware].filter(Boolean).join(" ") : "");
    $("name").title = $("identity").textContent;
    const badge = $("badge");
    badge.textContent = s.state;
    badge.className = "badge state-" + String(s.state).replace(/[^a-z]+/g, "-");
    badge.title = s.not_recording ? "nothing is recorded: " + s.not_recording : "";
    // Who holds the line when velkd does not: velk, or a line-port client from its address.
    const shared = $("shared");
    shared.hidden = s.line_shared !== true;
    shared.textContent = s.line_holder === "tcp" ? "line lent to a TCP client from " + s.line_holder_from
                                                 : "line shared with velk";
    const mqtt = $("mqtt");
    mqtt.hidden = typeof s.mqtt_connected !== "boolean";
    mqtt.textContent = s.mqtt_connected ? "MQTT connected" : "MQTT not connected";
    mqtt.classList.toggle("off", s.mqtt_connected === false);
    showTimeService(s.time_service);
    text("outputs", s.outputs_valid === true ? "valid" : s.outputs_valid === false ? "invalid" : "-");
    text("tfom", s.tfom ?? "-");
    text("ffom", s.ffom ?? "-");
    text("satellites", s.satellites_tracked ?? "-");
    // In holdover, how long so far; outside it, how long the last one lasted (a holdover that is
    // over is never shown as one now).
    text("holdover", s.holdover === true
      ? "now, " + (s.holdover_duration_s != null ? duration(s.holdover_duration_s) : "-")
      : s.last_holdover_duration_s > 0 ? "none now; the last lasted " + duration(s.last_holdover_duration_s)
      : s.holdover === false ? "none" : "-");
    // In holdover the time left; while locked what a holdover starting now would have.
    text("budget-title", s.receiver_state === "holdover" ? "Holdover budget" : "Could hold");
    text("budget", s.holdover_budget_text || "-");
    text("last-reply", s.last_reply_utc_ms ? utc(s.last_reply_utc_ms) : "-");
    showStale(s);
    if (s.utc_ms && (state.end === null || s.utc_ms + 1 > state.end)) state.end = s.utc_ms + 1;
  }

  // ---- the time service: its badge, and the host's clock offset as the snapshots bring it -------
  const OFFSET_POINTS = 3600;
  function showTimeService(t) {
    const badge = $("time-service");
    badge.hidden = !t;
    $("host-offset").hidden = !t;
    if (!t) return;
    badge.textContent = t.badge;
    badge.className = "badge " + (t.serving ? "time-serving" : "time-withheld");
    const points = state.hostOffset || (state.hostOffset = []);
    // One point per new sample: a poll's snapshot can carry the same figures again.
    if (typeof t.host_offset_s === "number" && t.samples !== state.offsetSamples) {
      state.offsetSamples = t.samples;
      points.push([new Date(), t.host_offset_s * 1e3]);
      if (points.length > OFFSET_POINTS) points.shift();
    }
    if (!window.Dygraph || points.length === 0) return;
    if (!state.offsetPlot) {
      state.offsetPlot = new Dygraph($("plot-host-offset"), points,
        { labels: ["time", "offset"], drawPoints: true, strokeWidth: 0, pointSize: 2 });
    } else if (points.length % 5 === 1) {
      state.offsetPlot.updateOptions({ file: points });
    }
  }

  // The snapshot without the time service's figures, which move between polls: the page and the
  // plots are read again only when something else changed.
  function withoutTime(text) {
    const s = JSON.parse(text);
    delete s.time_service;
    return JSON.stringify(s);
  }

  // With the line lost or the receiver silent the figures are the last reply's: they are
  // greyed and say when they were read, so that an old TFOM is not taken for the present one.
  function showStale(s) {
    const stale = s.figures_stale === true;
    $("figures").classList.toggle("stale", stale);
    const asOf = $("as-of");
    asOf.hidden = !stale;
    asOf.textContent = !stale ? "" : s.last_reply_utc_ms
      ? "as of " + new Date(s.last_reply_utc_ms).toISOString().slice(11, 19) + " UTC"
      : "no reply since velkd started";
    asOf.title = s.last_reply_utc_ms ? "the last reply heard, " + utc(s.last_reply_utc_ms) : "";
  }

  async function refreshSnapshot() {
    const s = await getJson("/api/snapshot");
    const changed = withoutTime(JSON.stringify(s)) !== withoutTime(state.snapshotText || "{}");
    state.snapshotText = JSON.stringify(s);
    showSnapshot(s);
    return changed;
  }

  // ---- the status page ----------------------------------------------------------------------
  async function refreshPage() {
    const p = await getJson("/api/page");
    $("page").textContent = p.lines.join("\n");
    text("page-time", p.time_ms ? utc(p.time_ms) + (p.complete ? "" : " (cut short)") : "no page yet");
  }

  // ---- the plots ----------------------------------------------------------------------------
  const PLOTS = [
    { id: "plot-ti", series: [["pps_ti_s", "1PPS TI", 1e9]] },
    { id: "plot-efc", series: [["efc_percent", "EFC", 1]] },
    { id: "plot-fom", series: [["tfom", "TFOM", 1], ["ffom", "FFOM", 1]], step: true },
    // In holdover the present uncertainty is what matters; the predicted one beside it.
    { id: "plot-unc", series: [["present_uncertainty_s", "Present", 1e6],
                               ["predicted_uncertainty_s", "Predicted", 1e6]] },
    { id: "plot-sats", series: [["satellites_tracked", "Tracked", 1]], step: true },
  ];

  function rows(samples, series) {
    const out = [];
    for (let i = 0; i < samples.t.length; i++) {
      const row = [new Date(samples.t[i])];
      for (const [name, , scale] of series) {
        const s = samples.series[name];
        row.push(s.mean[i] === null ? null : [s.min[i] * scale, s.mean[i] * scale, s.max[i] * scale]);
      }
      out.push(row);
    }
    return out;
  }

  // ---- the oscillator's ageing --------------------------------------------------------------
  const DAY = 24 * HOUR;

  // The fitted trend at `t` (ms): the last stretch's line, less the steps that came after `t`;
  // null before the analysed record.
  function trendAt(a, t) {
    if (!a || !a.known || t < a.first_ms) return null;
    let level = a.level_percent + a.drift_percent_per_day * (t - a.last_ms) / DAY;
    for (const step of a.steps) if (step.t > t) level -= step.size_percent;
    return level;
  }

  function day(ms) { return new Date(ms).toISOString().slice(0, 10); }

  function signed(v, digits) { return (v >= 0 ? "+" : "\u2212") + Math.abs(v).toFixed(digits); }

  // The words under the EFC plot: the drift, the ageing with the scale, the rail forecast with
  // its band, the steps and reversals.
  function describeAgeing(a) {
    if (!a.known) return "ageing: not known yet (two days of locked EFC are needed)";
    let words = "drift " + signed(a.drift_percent_per_day, 4) + " \u00b1 " +
      Number(a.drift_sigma_percent_per_day.toPrecision(2)) + " % a day";
    if (a.ageing_ratio_per_day !== null) {
      words += " (the oscillator ageing " + a.ageing_ratio_per_day.toExponential(1) + " \u00b1 " +
        a.ageing_sigma_ratio_per_day.toExponential(0) + " a day)";
    }
    if (a.rail_ms !== null) {
      words += "; reaches " + (a.rail_percent > 0 ? "+" : "\u2212") + "100 % about " + day(a.rail_ms) +
        " (" + day(a.rail_earliest_ms) + " to " + (a.rail_latest_ms !== null ? day(a.rail_latest_ms) : "never") + ")";
    } else {
      words += "; no end of range in sight (the drift is within its uncertainty of zero)";
    }
    for (const step of a.steps) words += "; step " + signed(step.size_percent, 3) + " % on " + utc(step.t);
    for (const r of a.reversals) {
      words += "; reversal on " + day(r.t) + " (" + signed(r.drift_before, 4) + " to " +
        signed(r.drift_after, 4) + " % a day)";
    }
    return words;
  }

  // The forecast: the trend from the last reading to the rail, with the band's fastest and
  // slowest lines, as [low, value, high] rows.
  function forecastRows(a) {
    if (!a.known || a.rail_ms === null) return [];
    const towards = a.rail_percent - a.level_percent;
    const fast = towards / Math.max(a.rail_earliest_ms - a.last_ms, 1);
    const slow = a.rail_latest_ms !== null ? towards / Math.max(a.rail_latest_ms - a.last_ms, 1) : 0;
    const mid = towards / Math.max(a.rail_ms - a.last_ms, 1);
    const end = a.rail_latest_ms !== null ? a.rail_latest_ms : a.last_ms + 2 * (a.rail_ms - a.last_ms);
    const clip = (v) => Math.max(-100, Math.min(100, v));
    const rows = [];
    for (let i = 0; i <= 60; i++) {
      const t = a.last_ms + (end - a.last_ms) * i / 60;
      const values = [slow, mid, fast].map((rate) => clip(a.level_percent + rate * (t - a.last_ms)));
      values.sort((x, y) => x - y);
      rows.push([new Date(t), values]);
    }
    return rows;
  }

  function showAgeing(a) {
    state.ageing = a;
    text("efc-ageing", describeAgeing(a));
    const rows = forecastRows(a);
    state.drawn.forecast = rows.length;
    $("efc-forecast").hidden = rows.length === 0;
    if (!rows.length) return;
    const options = { labels: ["time", "EFC trend"], customBars: true, labelsUTC: true,
                      valueRange: [-105, 105], ylabel: "EFC (%)",
                      highlightCallback: state.readouts["plot-efc-forecast"].highlightCallback,
                      unhighlightCallback: state.readouts["plot-efc-forecast"].unhighlightCallback };
    if (state.forecastPlot) state.forecastPlot.updateOptions(Object.assign({ file: rows }, options));
    else state.forecastPlot = new Dygraph($("plot-efc-forecast"), rows, options);
  }

  function shade(samples, events, steps) {
    return function (canvas, area, g) {
      const fill = function (periods, colour) {
        canvas.fillStyle = colour;
        for (const [start, end] of periods) {
          const left = g.toDomXCoord(start);
          const right = Math.max(g.toDomXCoord(end), left + 2);
          canvas.fillRect(left, area.y, right - left, area.h);
        }
      };
      fill(samples.holdover, "rgba(239, 108, 0, 0.25)");
      fill(samples.line_lost, "rgba(198, 40, 40, 0.25)");
      canvas.fillStyle = "rgba(21, 101, 192, 0.8)";
      for (const e of events) canvas.fillRect(g.toDomXCoord(e.t), area.y, 1, area.h);
      // The EFC's steps, as the ageing analysis found them.
      canvas.fillStyle = "rgba(106, 27, 154, 0.9)";
      for (const step of steps || []) canvas.fillRect(g.toDomXCoord(step.t) - 1, area.y, 3, area.h);
    };
  }

  function zoomAll(me, initial) {
    return function (minDate, maxDate) {
      if (initial) return;
      for (const g of Object.values(state.plots)) {
        if (g !== me()) g.updateOptions({ dateWindow: [minDate, maxDate] });
      }
    };
  }

  async function refreshHistory() {
    const end = state.end ?? Date.now();
    const from = state.hours === "all" ? velkFirstView.start(state.record, end)
      : Math.floor(end - state.hours * HOUR);
    const range = "from=" + from + "&to=" + Math.ceil(end);
    const [samples, events, ageing] = await Promise.all([
      getJson("/api/samples?" + range + "&points=1000"),
      getJson("/api/events?" + range),
      getJson("/api/ageing"),
    ]);
    state.samples = samples;
    showAgeing(ageing);
    for (const plot of PLOTS) {
      const data = rows(samples, plot.series);
      state.drawn[plot.id] = data.filter((r) => r.slice(1).some((v) => v !== null)).length;
      const trend = plot.id === "plot-efc";
      if (trend) {
        // The ageing's fitted trend beside the readings, where the analysis reaches.
        for (const row of data) {
          const v = trendAt(ageing, row[0].getTime());
          row.push(v === null ? null : [v, v, v]);
        }
        state.drawn.trend = data.filter((r) => r[r.length - 1] !== null).length;
      }
      const labels = ["time"].concat(plot.series.map((s) => s[1]));
      const options = {
        labels: trend ? labels.concat(["trend"]) : labels,
        customBars: true,
        stepPlot: !!plot.step,
        connectSeparatedPoints: false,
        labelsUTC: true,
        xlabel: "time (UTC)",
        xLabelHeight: 16,
        dateWindow: [from, end],
        underlayCallback: shade(samples, events.events, trend && ageing.known ? ageing.steps : []),
        zoomCallback: zoomAll(() => state.plots[plot.id], false),
        animatedZooms: false,
        highlightCallback: state.readouts[plot.id].highlightCallback,
        unhighlightCallback: state.readouts[plot.id].unhighlightCallback,
      };
      const shown = data.length ? data
        : [[new Date(from), ...plot.series.map(() => null), ...(trend ? [null] : [])]];
      if (state.plots[plot.id]) {
        state.plots[plot.id].updateOptions(Object.assign({ file: shown }, options));
      } else {
        state.plots[plot.id] = new Dygraph($(plot.id), shown, options);
        if (plot.series.length > 1) velkLegend(state.plots[plot.id], $(plot.id));
      }
    }
    showEvents(events);
  }

  function showEvents(events) {
    const list = $("events");
    list.replaceChildren();
    for (const e of events.events.slice().reverse()) {
      const item = document.createElement("li");
      const when = document.createElement("time");
      when.textContent = utc(e.t);
      item.append(when, document.createTextNode(e.text || e.kind + ": " + e.old + " -> " + e.new));
      list.append(item);
    }
    if (!events.events.length) {
      const item = document.createElement("li");
      item.textContent = "no events in this range";
      list.append(item);
    }
  }

  // ---- the sky ------------------------------------------------------------------------------
  function signalColour(signal, top) {
    if (signal === null || signal === undefined) return "#999";
    const f = Math.max(0, Math.min(1, signal / top));
    return "hsl(" + Math.round(f * 120) + ", 75%, 40%)";
  }

  function drawSky(sky) {
    const canvas = $("sky");
    const c = canvas.getContext("2d");
    const size = canvas.width;
    const mid = size / 2;
    const radius = mid - 24;
    c.clearRect(0, 0, size, size);
    c.strokeStyle = "#ccc";
    c.fillStyle = "#666";
    c.font = "11px sans-serif";
    for (const el of [0, 30, 60]) {
      c.beginPath();
      c.arc(mid, mid, radius * (90 - el) / 90, 0, 2 * Math.PI);
      c.stroke();
    }
    for (const [label, az] of [["N", 0], ["E", 90], ["S", 180], ["W", 270]]) {
      const [x, y] = place(az, -8);
      c.fillText(label, x - 4, y + 4);
    }
    function place(az, el) {
      const r = radius * (90 - el) / 90;
      const a = (az * Math.PI) / 180;
      return [mid + r * Math.sin(a), mid - r * Math.cos(a)];
    }
    // The signal's scale: SS up to 255, or C/N in dB-Hz (about 50 at best).
    let top = 0;
    for (const track of Object.values(sky.tracks)) for (const p of track) top = Math.max(top, p[3] ?? 0);
    top = top > 60 ? 255 : 50;
    velkSkyScale($("sky-scale"), top, signalColour);
    state.drawn.skyScaleTop = top;
    let drawn = 0;
    for (const track of Object.values(sky.tracks)) {
      for (const p of track) {
        const [x, y] = place(p[2], p[1]);
        c.fillStyle = signalColour(p[3], top);
        c.fillRect(x - 1, y - 1, 2, 2);
      }
    }
    for (const s of sky.now) {
      if (s.el === null || s.az === null) continue;
      const [x, y] = place(s.az, s.el);
      c.beginPath();
      c.arc(x, y, 9, 0, 2 * Math.PI);
      c.fillStyle = s.tracked ? signalColour(s.signal, top) : "#fff";
      c.fill();
      c.strokeStyle = "#333";
      c.stroke();
      c.fillStyle = s.tracked ? "#fff" : "#333";
      c.fillText(String(s.prn), x - (s.prn > 9 ? 6 : 3), y + 4);
      drawn++;
    }
    state.drawn.sky = drawn;
    // Signal against elevation, every observation with a signal.
    const points = [];
    for (const track of Object.values(sky.tracks)) {
      for (const p of track) if (p[3] !== null) points.push([p[1], p[3]]);
    }
    points.sort((a, b) => a[0] - b[0]);
    const options = { labels: ["elevation", "signal"], drawPoints: true, strokeWidth: 0, pointSize: 2,
                      xlabel: "elevation (deg)", ylabel: "signal", dateWindow: [0, 90],
                      highlightCallback: state.readouts.signal.highlightCallback,
                      unhighlightCallback: state.readouts.signal.unhighlightCallback };
    const shown = points.length ? points : [[0, null]];
    if (state.signalPlot) state.signalPlot.updateOptions(Object.assign({ file: shown }, options));
    else state.signalPlot = new Dygraph($("plot-signal"), shown, options);
    state.drawn.signal = points.length;
  }

  async function refreshSky() {
    drawSky(await getJson("/api/sky?hours=6"));
  }

  // ---- stability ----------------------------------------------------------------------------
  async function refreshAdev() {
    // The end to the last ten minutes, so that reloads ask the same range (velkd keeps the answer).
    const end = Math.floor((state.end ?? Date.now()) / 600000) * 600000;
    const a = await getJson("/api/adev?from=" + (end - 30 * 24 * HOUR) + "&to=" + end);
    // The four deviations on one log-log plot, each point with its interval as a bar: one row
    // per tau, [low, value, high] per deviation (TDEV in seconds), null where a curve has none.
    const keys = ["adev", "mdev", "tdev", "hdev"];
    // Only the points enough of the record backs: the longest taus of a curve rest on a
    // stretch or two of the record, however many overlapping terms they count.
    const curves = Object.fromEntries(Object.entries(a.deviations || {})
      .map(([k, points]) => [k, points.filter((p) => p.backed !== false)]));
    const taus = [...new Set(keys.flatMap((k) => (curves[k] || []).map((p) => p.tau_s)))]
      .sort((x, y) => x - y);
    const data = taus.map((tau) => [tau].concat(keys.map((k) => {
      const p = (curves[k] || []).find((q) => q.tau_s === tau);
      return p ? [p.low, p.value, p.high] : null;
    })));
    $("adev-label").textContent = a.label || "";
    const options = { labels: ["tau", "ADEV", "MDEV", "TDEV (s)", "HDEV"], logscale: true,
                      customBars: true,
                      axes: { x: { logscale: true },
                              y: { axisLabelWidth: 64, axisLabelFormatter: (v) => Number(v).toExponential(0) } },
                      drawPoints: true, pointSize: 3, xlabel: "tau (s)", ylabel: "deviation",
                      highlightCallback: state.readouts.adev.highlightCallback,
                      unhighlightCallback: state.readouts.adev.unhighlightCallback };
    const shown = data.length ? data : [[1, null]];
    if (state.adevPlot) state.adevPlot.updateOptions(Object.assign({ file: shown }, options));
    else {
      state.adevPlot = new Dygraph($("plot-adev"), shown, options);
      velkLegend(state.adevPlot, $("plot-adev"));
    }
    state.drawn.adev = data.length;
    const body = document.querySelector("#adev-table tbody");
    body.replaceChildren();
    const shownValue = (p) => p ? p.value.toExponential(2) : "";
    for (const tau of taus) {
      const row = document.createElement("tr");
      const at = Object.fromEntries(keys.map((k) => [k, (curves[k] || []).find((q) => q.tau_s === tau)]));
      const adev = at.adev || at.hdev;
      const noise = adev ? adev.noise + (adev.noise_measured ? "" : " (carried)") : "";
      for (const v of [tau, shownValue(at.adev), shownValue(at.mdev), shownValue(at.tdev),
                       shownValue(at.hdev), adev ? adev.terms : "", noise]) {
        const cell = document.createElement("td");
        cell.textContent = String(v);
        row.append(cell);
      }
      body.append(row);
    }
  }

  // ---- holdovers ----------------------------------------------------------------------------
  function microseconds(s) {
    return s === null || s === undefined ? "-" : (s * 1e6).toFixed(3) + " us";
  }

  async function refreshHoldovers() {
    const end = Math.floor((state.end ?? Date.now()) / 600000) * 600000;
    const h = await getJson("/api/holdovers?from=" + (end - 365 * 24 * HOUR) + "&to=" + end);
    const s = h.summary;
    text("holdover-summary", s.scored
      ? s.scored + " scored of " + s.holdovers + ", actual / predicted " + s.ratio.toFixed(2) +
        (s.spread ? " (spread \u00d7" + s.spread.toFixed(2) + ")" : "") + ", " + s.within +
        " within their prediction"
      : s.holdovers + " holdovers, none scored yet");
    const body = document.querySelector("#holdover-table tbody");
    body.replaceChildren();
    for (const r of h.holdovers.slice().reverse()) {
      const row = document.createElement("tr");
      const minutes = Math.round(r.duration_s / 60);
      for (const v of [utc(r.start_ms), Math.floor(minutes / 60) + " h " + (minutes % 60) + " min",
                       r.cause || "-", microseconds(r.predicted_s), microseconds(r.actual_s),
                       r.ratio === null ? "-" : r.ratio.toFixed(2)]) {
        const cell = document.createElement("td");
        cell.textContent = String(v);
        row.append(cell);
      }
      body.append(row);
    }
  }

  // ---- start and live updates ---------------------------------------------------------------
  function chooseRange() {
    for (const button of document.querySelectorAll("#ranges button")) {
      button.addEventListener("click", async function () {
        for (const b of document.querySelectorAll("#ranges button")) b.classList.remove("chosen");
        button.classList.add("chosen");
        state.hours = button.dataset.hours === "all" ? "all" : Number(button.dataset.hours);
        await whileLoading("history-loading", refreshHistory);
        document.body.dataset.range = String(state.hours);
      });
    }
  }

  function onSnapshotChange() {
    refreshPage().catch(report);
  }

  function report(error) { console.warn(String(error)); }

  // Live updates come through /api/live. While there is no stream (every place taken, 503, or
  // the stream lost) the page asks for the snapshot every few seconds instead, says so in the
  // header, and tries the stream again; the note goes once a stream is open again.
  const POLL_MS = 5000;
  const RETRY_MS = 10000;

  function liveNote(message) {
    const note = $("live-note");
    note.textContent = message;
    note.hidden = message === "";
  }

  function poll() {
    refreshSnapshot().then((changed) => changed && onSnapshotChange()).catch(report);
  }

  function startPolling(message) {
    liveNote(message);
    if (state.polling) return;
    state.polling = setInterval(poll, POLL_MS);
    poll();
  }

  function stopPolling() {
    if (state.polling) clearInterval(state.polling);
    state.polling = null;
    liveNote("");
  }

  function live() {
    if (!window.EventSource) {
      startPolling("no live updates in this browser: refreshing every 5 s");
      return;
    }
    const source = new EventSource("/api/live");
    state.live = source;
    source.addEventListener("open", stopPolling);
    source.addEventListener("snapshot", function (message) {
      const s = JSON.parse(message.data);
      const changed = withoutTime(message.data) !== withoutTime(state.snapshotText || "{}");
      state.snapshotText = message.data;
      showSnapshot(s);
      if (changed) onSnapshotChange();
    });
    source.addEventListener("error", function () {
      if (source.readyState === EventSource.CLOSED) {
        // Refused (every live place in use): the browser will not try again by itself.
        startPolling("live updates busy: refreshing every 5 s, trying again");
        setTimeout(live, RETRY_MS);
      } else {
        // Lost: the browser reconnects by itself meanwhile.
        startPolling("live updates lost: refreshing every 5 s, reconnecting");
      }
    });
  }

  // Dygraphs' own legend writes style attributes into its markup, which the page's content
  // security policy refuses; the plots show the value under the pointer in a line of text
  // of their own instead.
  function withoutInlineStyles() {
    Dygraph.PLUGINS = Dygraph.PLUGINS.filter((p) => p !== Dygraph.Plugins.Legend);
  }

  function readout(id) {
    const line = document.createElement("div");
    line.className = "readout";
    $(id).parentNode.append(line);
    return {
      highlightCallback: function (event, x, points) {
        const parts = [typeof x === "number" && x > 1e11 ? utc(x) : String(x)];
        for (const p of points) {
          if (p.yval !== null && !Number.isNaN(p.yval)) parts.push(p.name + " " + Number(p.yval).toPrecision(4));
        }
        line.textContent = parts.join("  ");
      },
      unhighlightCallback: function () { line.textContent = ""; },
    };
  }

  // The first view's range (first_view.js) from the record's extent, and since when velkd has
  // been recording. A record that cannot be read leaves the day.
  async function initialRange() {
    let record = { first_ms: null, last_ms: null };
    try {
      record = await getJson("/api/record");
      text("recording-since", record.first_ms === null ? "nothing recorded yet"
        : "recording since " + utc(record.first_ms));
    } catch (error) {
      report(error);
    }
    state.record = record;
    const buttons = [...document.querySelectorAll("#ranges button")];
    const key = velkFirstView.choose(location.hash, record, buttons.map((b) => b.dataset.hours));
    for (const b of buttons) b.classList.toggle("chosen", b.dataset.hours === key);
    state.hours = key === "all" ? "all" : Number(key);
    document.body.dataset.range = key;
  }

  async function start() {
    withoutInlineStyles();
    for (const plot of PLOTS) state.readouts[plot.id] = readout(plot.id);
    state.readouts["plot-efc-forecast"] = readout("plot-efc-forecast");
    state.readouts.signal = readout("plot-signal");
    state.readouts.adev = readout("plot-adev");
    chooseRange();
    velkPageFit.start();
    const started = performance.now();
    await Promise.all([refreshSnapshot(), initialRange()]);
    await Promise.all([refreshPage(), whileLoading("history-loading", refreshHistory),
                       whileLoading("sky-loading", refreshSky),
                       whileLoading("adev-loading", refreshAdev),
                       whileLoading("holdover-loading", refreshHoldovers)]);
    state.drawnMs = performance.now() - started;
    state.drawnAt = performance.now();  // since the navigation began
    document.body.dataset.drawn = "1";
    live();
    setInterval(function () { refreshHistory().catch(report); refreshSky().catch(report); }, 60000);
  }

  document.addEventListener("DOMContentLoaded", function () { start().catch(report); });
})();
