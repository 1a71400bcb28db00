"""Figures taken in rounds, the programs in turn within each round, so that a noisy minute on a
shared machine falls on all of them alike; each figure is the median over the rounds, with its
spread (lowest and highest round). A target is judged on the median of the per-round ratios.

  scroll lines  text streaming in at the bottom of the screen, one line at a time: terminal
                bytes and CPU per line, once the screen is full (each line scrolls it)
  paced CPU     CPU per received kB with every program paced at the same rate
"""

import os
import statistics
import sys
import time

from sessions import Session, Usage

# A line of text as a receiver's listing brings it: 64 characters and CR LF.
LINE_WIDTH = 64
LINE_GAP_S = 0.001  # one line a millisecond: each arrives on its own, and is drawn on its own


def spread(values):
    """(median, lowest, highest) of the values that are there; Nones where there are none."""
    values = [v for v in values if v is not None]
    if not values:
        return None, None, None
    return statistics.median(values), min(values), max(values)


def ratios(mine, theirs):
    return [a / b for a, b in zip(mine, theirs) if a is not None and b]


def log(*parts):
    print("  ..", *parts, file=sys.stderr, flush=True)


def text_line(n):
    head = b"line %06d " % n
    return head + bytes(32 + (n + i) % 95 for i in range(LINE_WIDTH - len(head))) + b"\r\n"


def settle(session, quiet_s=0.2):
    time.sleep(0.3)
    session.terminal_drain.wait_quiet(quiet_s, 3.0)


def scroll_run(kind, velk, lines, finish):
    """One run: the screen filled with lines first, then `lines` more one at a time; the bytes
    and CPU (schedstat) per line over those."""
    s = Session(kind, velk_binary=velk, interval=3600)
    s.drain()
    s.wait_ready()
    fd = s.line.master
    for n in range(40):  # past the bottom of the text window: every line from here scrolls
        os.write(fd, text_line(n))
        time.sleep(LINE_GAP_S)
    settle(s)
    start = Usage(s.pid)
    before = s.terminal_drain.count
    begun = time.perf_counter()
    for n in range(lines):
        due = begun + n * LINE_GAP_S
        now = time.perf_counter()
        if due > now:
            time.sleep(due - now)
        os.write(fd, text_line(40 + n))
    settle(s)
    run = {"lines": lines}
    if s.alive():
        d = Usage(s.pid).since(start)
        run["cpu_us_per_line"] = d["run_s"] * 1e6 / lines
    run["bytes_per_line"] = (s.terminal_drain.count - before) / lines
    finish(s, run)
    return run


def measure_scroll_lines(velk, programs, rounds, lines, results, finish):
    log("scroll lines: %d rounds of %d lines each, %s in turn" % (rounds, lines,
                                                                ", ".join(programs)))
    per = {kind: [] for kind in programs}
    for round_number in range(rounds):
        for kind in programs:
            per[kind].append(scroll_run(kind, velk, lines, finish))
    for kind in programs:
        r = results.setdefault(kind, {})
        runs = per[kind]
        r["scroll_runs"] = runs
        r["scroll_bytes_per_line"] = spread([x.get("bytes_per_line") for x in runs])
        r["scroll_cpu_us_per_line"] = spread([x.get("cpu_us_per_line") for x in runs])
        r["restore_ms"] = r.get("restore_ms", []) + [y for x in runs for y in x["restore_ms"]]
        log("scroll lines %s: %.1f bytes, %.1f us a line (medians)" % (
            kind, r["scroll_bytes_per_line"][0] or 0, r["scroll_cpu_us_per_line"][0] or 0))


def measure_paced_cpu(velk, programs, rate, seconds, rounds, results, stream_run, label):
    """CPU per received kB of every program under the page stream at `rate`, `rounds` times in
    turn. Stored under `label` in each program's results."""
    log("paced CPU at %.0f B/s: %d rounds of %s in turn" % (rate, rounds, ", ".join(programs)))
    per = {kind: [] for kind in programs}
    for round_number in range(rounds):
        for kind in programs:
            per[kind].append(stream_run(kind, velk, rate, seconds))
    for kind in programs:
        r = results.setdefault(kind, {})
        runs = per[kind]
        values = [x.get("cpu_us_per_kb") for x in runs]
        r[label] = {"rate": rate, "cpu_us_per_kb": values, "spread": spread(values),
                    "achieved": [x["achieved"] for x in runs], "ok": [x.get("ok") for x in runs]}
        r["restore_ms"] = r.get("restore_ms", []) + [y for x in runs for y in x["restore_ms"]]
        for key in ("vm_hwm_kib", "private_dirty_kib"):
            r[key] = max([r.get(key, 0)] + [x.get(key, 0) for x in runs])
    if "velk" in per:
        for kind in programs:
            if kind != "velk":
                mine = per["velk"]
                theirs = per[kind]
                r = results["velk"][label]
                r["ratio_to_" + kind] = spread(ratios([x.get("cpu_us_per_kb") for x in mine],
                                                      [x.get("cpu_us_per_kb") for x in theirs]))


def load_note():
    """The machine's load while the figures were taken (1, 5 and 15 minute averages)."""
    try:
        return "load average %.1f %.1f %.1f on %d cores" % (os.getloadavg() + (os.cpu_count(),))
    except OSError:
        return None

