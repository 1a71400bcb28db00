#!/usr/bin/env python3
"""Whole-program figures of velk beside picocom and tio (and cat, for latency), all on
pseudo-terminals in the same run; prints the table of bench/README.md.

    whole_program.py --velk build-release/velk [--micro micro.json] [--json out.json] [--quick]

Phases, in order (bench/README.md says what each figure means):
  idle       velk, picocom and tio side by side on quiet lines for 60 s
  latency    one byte on the line to its glyph on the terminal, 7 rounds of 150 samples, the
             four programs taken in turn so that whatever else the machine does falls on all of
             them alike; medians over the rounds, with their spread
  pages      terminal bytes for an unchanged page, one changed field and a full repaint
  scroll     text streaming in at the bottom, a line at a time: bytes and CPU per scrolled line,
             5 rounds of the three programs in turn
  headroom   velk under paced page streams, stepped up until it fails; then the peers unpaced;
             then all three paced alike (at velk's highest rate, and at 192 kB/s), in rounds
A program's memory and its time from SIGTERM to a restored terminal are taken at the end of each
of its runs.
"""

import argparse
import json
import os
import random
import select
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, HERE)
import interleaved  # noqa: E402
import pages  # noqa: E402
import sessions  # noqa: E402
from sessions import Session, Usage  # noqa: E402

PEERS = ["picocom", "tio"]
# velk's report of a failure ends in this; no page holds it.
FAILURE_MARK = b"overflow"
# Glyphs for the latency samples: none of them occurs in the control sequences velk sends for
# a one-cell change (digits, ';', '[', 'A'-'H', 'm'), so the first one seen is the glyph.
SAMPLE_GLYPHS = b"abcdefghijklnopqrstuvwxyz"
CURSOR_LEFT = b"\x1d"  # byte 29: velk's cursor one cell back, so that each sample hits one cell


def log(*parts):
    print("  ..", *parts, file=sys.stderr, flush=True)


def have(program):
    return any(os.access(os.path.join(d, program), os.X_OK)
               for d in os.environ.get("PATH", "").split(os.pathsep))


def finish(session, result):
    """Memory, then SIGTERM and the time to a restored terminal, into `result`."""
    if session.alive():
        result["vm_hwm_kib"], result["private_dirty_kib"] = sessions.memory_kib(session.pid)
    restored_ms, status = session.stop()
    result.setdefault("restore_ms", []).append(restored_ms)
    result["exit_status"] = status
    session.close()
    return status


# ---------------------------------------------------------------------------------------- idle

def measure_idle(velk, programs, seconds, results):
    log("idle: %s side by side for %d s" % (", ".join(programs), seconds))
    running = {}
    for kind in programs:
        s = Session(kind, velk_binary=velk, interval=3)
        s.drain(line_times=kind == "velk")
        running[kind] = s
    for s in running.values():
        s.wait_ready()
    # Past velk's first poll (3 s), which clears the banner: the steady state from then on.
    time.sleep(3.5)
    start = {kind: Usage(s.pid) for kind, s in running.items()}
    polls_before = {kind: len(s.line_drain.reads or []) for kind, s in running.items()}
    time.sleep(seconds)
    for kind, s in running.items():
        r = results.setdefault(kind, {})
        if not s.alive():
            r["idle_error"] = "ended during the idle run"
            continue
        d = Usage(s.pid).since(start[kind])
        r["idle_cpu_percent"] = 100.0 * d["cpu_s"] / d["seconds"]
        r["idle_run_percent"] = 100.0 * d["run_s"] / d["seconds"]
        r["idle_wakeups_per_s"] = d["switches"] / d["seconds"]
        if kind == "velk":
            reads = s.line_drain.reads[polls_before[kind]:]
            r["idle_polls"], r["poll_send_ms"] = poll_sends(reads)
            r["idle_wakeups_per_poll"] = d["switches"] / max(1, r["idle_polls"])
            r["idle_seconds"] = d["seconds"]
        finish(s, r)


def poll_sends(reads):
    """From the line's reads: how many polls went out, and how long the median one took from its
    first character to its CR."""
    durations = []
    first = None
    for t, data in reads:
        for byte in data:
            if byte == ord(":") and first is None:
                first = t
            elif byte == 13 and first is not None:
                durations.append((t - first) / 1e6)
                first = None
    return len(durations), (statistics.median(durations) if durations else None)


# ------------------------------------------------------------------------------------- latency

def drain_now(fd):
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    while poller.poll(0):
        try:
            os.read(fd, 1 << 16)
        except OSError:
            return


# With cores to spare the terminal side is watched without sleeping, so that the figure holds
# the programs' time and not this script's own wake-up; on a small machine that would take a
# core from the program measured, and a sleeping wait is used instead.
SPIN = len(os.sched_getaffinity(0)) >= 4


def one_sample(session, glyph, poller):
    drain_now(session.terminal.master)
    fd = session.terminal.master
    start = time.perf_counter_ns()
    os.write(session.line.master, bytes([glyph]))
    deadline = start + 1e9
    while True:
        if not poller.poll(0 if SPIN else 1000):
            if time.perf_counter_ns() > deadline:
                return None
            continue
        data = os.read(fd, 1 << 16)
        if glyph in data:
            return (time.perf_counter_ns() - start) / 1000.0


def percentile(values, p):
    ordered = sorted(values)
    k = (len(ordered) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def measure_latency(velk, programs, samples, rounds, results):
    log("latency: %d rounds of %d samples each of %s, taken in turn" % (
        rounds, samples, ", ".join(programs)))
    # No poll falls among the samples (a poll's paced send holds reception up by design; its
    # length is the "poll send" figure of the idle run).
    running = {kind: Session(kind, velk_binary=velk, interval=3600) for kind in programs}
    for s in running.values():
        s.drain()
    for s in running.values():
        s.wait_ready()
        s.stop_drains()
    pollers = {}
    for kind, s in running.items():
        p = select.poll()
        p.register(s.terminal.master, select.POLLIN)
        pollers[kind] = p
    times = {kind: [] for kind in programs}
    by_round = {kind: [[] for _ in range(rounds)] for kind in programs}
    order = list(programs)
    rng = random.Random(1)
    for i in range(samples * rounds):
        rng.shuffle(order)
        glyph = SAMPLE_GLYPHS[i % len(SAMPLE_GLYPHS)]
        for kind in order:
            s = running[kind]
            t = one_sample(s, glyph, pollers[kind])
            if t is not None:
                times[kind].append(t)
                by_round[kind][i // samples].append(t)
            if kind == "velk":
                os.write(s.line.master, CURSOR_LEFT)
            # Apart, so that no sample queues behind the last one's work.
            time.sleep(0.0005 + rng.random() * 0.001)
    round_p50 = {kind: [percentile(t, 50) if t else None for t in by_round[kind]]
                 for kind in programs}
    for kind, s in running.items():
        r = results.setdefault(kind, {})
        t = times[kind]
        r["latency_samples"] = len(t)
        r["latency_round_p50_us"] = round_p50[kind]
        r["latency_p50_spread"] = interleaved.spread(round_p50[kind])
        if "cat" in round_p50 and kind != "cat":
            r["latency_p50_to_cat"] = interleaved.spread(
                interleaved.ratios(round_p50[kind], round_p50["cat"]))
        if t:
            r["latency_p50_us"] = r["latency_p50_spread"][0]
            r["latency_p90_us"] = percentile(t, 90)
            r["latency_p99_us"] = percentile(t, 99)
        if kind != "cat":
            finish(s, r)
        else:
            s.close()


# --------------------------------------------------------------------------------------- pages

def settle(session, quiet_s=0.2):
    """Until the program has drawn what it was sent: some time for it to start, then quiet."""
    time.sleep(0.3)
    session.terminal_drain.wait_quiet(quiet_s, 3.0)


# velk's port keeps 512 bytes: a page must reach it as a serial line brings it, a piece at a
# time, never in one 1864-byte write (which it would rightly report as an overflow).
PAGE_PIECE = 64
PAGE_RATE = 19200.0  # bytes per second: ten times the line at 19200 bit/s, held for 10 s


def send_paced(fd, data, rate=PAGE_RATE, piece=PAGE_PIECE):
    start = time.perf_counter()
    for i in range(0, len(data), piece):
        due = start + i / rate
        now = time.perf_counter()
        if due > now:
            time.sleep(due - now)
        os.write(fd, data[i:i + piece])


def quiet_count(session, data):
    before = session.terminal_drain.count
    send_paced(session.line.master, data)
    settle(session)
    return session.terminal_drain.count - before


def measure_pages(velk, programs, results):
    log("pages: terminal bytes per page")
    base = 12 * 3600
    page = pages.HOME + pages.status_page(base, interval="+12345.6")
    changed = pages.HOME + pages.status_page(base, interval="-9876.54")
    for kind in programs:
        s = Session(kind, velk_binary=velk, interval=3600)
        s.drain()
        s.wait_ready()
        r = results.setdefault(kind, {})
        r["page_input_bytes"] = len(page)
        r["page_first_bytes"] = quiet_count(s, page)
        r["page_unchanged_bytes"] = quiet_count(s, page)
        r["page_field_bytes"] = quiet_count(s, changed)
        if kind == "velk":
            # A resize (here to the same size) makes velk forget what the terminal shows and paint
            # every cell again: its full repaint.
            before = s.terminal_drain.count
            s.proc.send_signal(signal.SIGWINCH)
            settle(s)
            r["page_full_bytes"] = s.terminal_drain.count - before
        finish(s, r)


# ------------------------------------------------------------------------------------ headroom

def stream_run(kind, velk, rate, seconds, interval=3600):
    """One run of `kind` under the page stream at `rate` bytes per second (0: unpaced)."""
    s = Session(kind, velk_binary=velk, interval=interval)
    s.drain(watch=FAILURE_MARK if kind == "velk" else None)
    s.wait_ready()
    start = Usage(s.pid)
    out_before = s.terminal_drain.count
    started_ns = time.monotonic_ns()
    writer = subprocess.Popen([sys.executable, os.path.join(HERE, "paced_writer.py"),
                               str(s.line.master), str(rate), str(seconds)],
                              stdout=subprocess.PIPE, pass_fds=(s.line.master,))
    sent = json.loads(writer.communicate()[0])
    if s.alive():
        settle(s)
    d = Usage(s.pid).since(start) if s.alive() else None
    out = s.terminal_drain.count - out_before
    run = {"rate": rate, "seconds": sent["seconds"], "sent": sent["sent"],
           "achieved": sent["sent"] / sent["seconds"], "out": out}
    if d is not None:
        run["cpu_s"] = d["run_s"]
        run["cpu_us_per_kb"] = d["run_s"] * 1e6 / max(1e-9, sent["sent"] / 1000.0)
        run["switches"] = d["switches"]
    if kind == "velk":
        # One more line after the stream: a byte lost at its very end is reported when the next
        # one is read. A failure ends velk with exit status 1 once SIGTERM ends its prompt.
        try:
            os.write(s.line.master, pages.HOME + b"end of stream\r")
        except BlockingIOError:
            pass
        time.sleep(0.3)
        if s.terminal_drain.watch_ns is not None:
            run["failed_after_s"] = (s.terminal_drain.watch_ns - started_ns) / 1e9
    run["alive"] = s.alive()
    status = finish(s, run)
    run["ok"] = (status == 0 and run["alive"] and "failed_after_s" not in run and
                 (rate <= 0 or run["achieved"] >= 0.97 * rate))
    return run


def velk_steps(velk, quick, interval):
    """Rates of 1.92 kB/s (the line at 19200 bit/s) and ten times more at each step, doubling once
    past 1.92 MB/s, until a step fails; then the geometric middle between the last rate that held
    and the first that did not, twice."""
    runs = []
    rate = 1920.0
    last_ok, first_bad = None, None
    while rate <= 80e6:
        seconds = 3 if quick else (5 if rate < 10000 else 10)
        run = stream_run("velk", velk, rate, seconds, interval)
        runs.append(run)
        log("velk %9.0f B/s for %2d s: %s" % (rate, seconds, describe(run)))
        if not run["ok"]:
            first_bad = rate
            break
        last_ok = rate
        rate = rate * 10 if rate < 1.92e6 else rate * 2
    for _ in range(0 if quick else 2):
        if last_ok is None or first_bad is None:
            break
        middle = (last_ok * first_bad) ** 0.5
        run = stream_run("velk", velk, middle, 10, interval)
        runs.append(run)
        log("velk %9.0f B/s for 10 s: %s" % (middle, describe(run)))
        if run["ok"]:
            last_ok = middle
        else:
            first_bad = middle
    return runs, last_ok, first_bad


def describe(run):
    if run["ok"]:
        return "held (%.0f B/s sent)" % run["achieved"]
    if "failed_after_s" in run:
        return "failed after %.2f s (buffer overflow)" % run["failed_after_s"]
    if not run.get("alive"):
        return "ended"
    return "fell behind (%.0f B/s sent)" % run["achieved"]


PACED_RATE = 192000.0  # bytes per second: the rate at which every program's CPU per kB is compared


def measure_headroom(velk, peers, quick, results):
    log("headroom: velk under paced page streams, no poll during the stream")
    r = results.setdefault("velk", {})
    runs, last_ok, first_bad = velk_steps(velk, quick, 3600)
    r["headroom_runs"] = runs
    r["sustained_rate"] = last_ok
    r["first_failing_rate"] = first_bad
    best = [run for run in runs if run["ok"] and run["rate"] == last_ok]
    if best:
        b = best[-1]
        r["sustained_cpu_us_per_kb"] = b.get("cpu_us_per_kb")
        r["sustained_out_per_in"] = b["out"] / max(1, b["sent"])
        for key in ("vm_hwm_kib", "private_dirty_kib"):
            if key in b:
                r["stream_" + key] = b[key]
    r["restore_ms"] = r.get("restore_ms", []) + [x for run in runs for x in run["restore_ms"]]
    r["vm_hwm_kib"] = max([r.get("vm_hwm_kib", 0)] + [run.get("vm_hwm_kib", 0) for run in runs])
    r["private_dirty_kib"] = max([r.get("private_dirty_kib", 0)] +
                                 [run.get("private_dirty_kib", 0) for run in runs])

    log("headroom: velk with a poll every 3 s")
    polled = []
    for rate in (1920.0, 19200.0, 192000.0):
        run = stream_run("velk", velk, rate, 3 if quick else 4.5, interval=3)
        polled.append(run)
        log("velk %9.0f B/s, polled: %s" % (rate, describe(run)))
        if not run["ok"]:
            break
    r["polled_runs"] = polled
    held = [run["rate"] for run in polled if run["ok"]]
    r["polled_sustained_rate"] = max(held) if held else None

    for kind in peers:
        p = results.setdefault(kind, {})
        log("headroom: %s unpaced" % kind)
        run = stream_run(kind, velk, 0, 3 if quick else 5)
        p["unpaced_run"] = run
        p["sustained_rate"] = run["out"] / run["seconds"]
        p["sustained_cpu_us_per_kb"] = run.get("cpu_us_per_kb")
        p["sustained_out_per_in"] = run["out"] / max(1, run["sent"])
        for key in ("vm_hwm_kib", "private_dirty_kib"):
            p[key] = max(p.get(key, 0), run.get(key, 0))
        p["restore_ms"] = p.get("restore_ms", []) + run["restore_ms"]

    # All paced alike, in rounds: at velk's highest rate, and at 100 times a 19200 bit/s line.
    programs = ["velk"] + list(peers)
    if last_ok:
        interleaved.measure_paced_cpu(velk, programs, last_ok, 3 if quick else 4,
                                      2 if quick else 3, results, stream_run, "paced_fast")
    interleaved.measure_paced_cpu(velk, programs, PACED_RATE, 3 if quick else 4,
                                  2 if quick else 5, results, stream_run, "paced_192k")


def measure_scroll(velk, peers, quick, results):
    interleaved.measure_scroll_lines(velk, ["velk"] + list(peers), 2 if quick else 5,
                                     300 if quick else 1000, results, finish)


# --------------------------------------------------------------------------------------- table

def fmt(value, digits=1):
    if value is None:
        return "-"
    if isinstance(value, str):
        return value
    if abs(value) >= 1e6:
        return "%.2fM" % (value / 1e6)
    if abs(value) >= 1e4:
        return "%.1fk" % (value / 1e3)
    return ("%%.%df" % digits) % value


def ratio(a, b):
    if a is None or b is None or isinstance(a, str) or isinstance(b, str):
        return "-"
    if b == 0:
        return "inf" if a else "1.00"
    return "%.2f" % (a / b)


def restore_figure(r):
    samples = r.get("restore_ms", [])
    values = [x for x in samples if x is not None]
    if samples and len(values) < len(samples):
        return "never"  # at least once the terminal was left as the program had set it
    return max(values) if values else None


def table(results, peers, micro):
    v = results.get("velk", {})
    cat = results.get("cat", {})

    def peer(kind, key):
        return results.get(kind, {}).get(key)

    def kb(rate):
        return None if rate is None else rate / 1000.0

    cat_p50 = cat.get("latency_p50_us")

    def median_of(key, label=None):
        """The median of a figure taken in rounds."""
        def get(r):
            value = r.get(key) if label is None else r.get(label, {}).get(key)
            return value[0] if value else None
        return get

    def paced_met(label):
        # Judged on the median of the rounds' ratios to picocom's run of the same round.
        def met(_):
            ratio_spread = v.get(label, {}).get("ratio_to_picocom")
            return ratio_spread is not None and ratio_spread[0] is not None and \
                ratio_spread[0] <= 1.0
        return met

    rows = [
        # figure, key or function, digits, target text, met (True/False/None)
        ("idle CPU, % of one core (60 s)", "idle_cpu_percent", 3, "< 0.1",
         lambda x: x < 0.1),
        ("idle wake-ups per second", "idle_wakeups_per_s", 2,
         "<= %.2f" % (1 / 3.0), lambda x: x <= 1 / 3.0 + 1e-9),
        ("latency p50, us (cat: %s)" % fmt(cat_p50), "latency_p50_us", 1, "<= 1.1 cat",
         lambda x: (v.get("latency_p50_to_cat") or [None])[0] is not None and
         v["latency_p50_to_cat"][0] <= 1.1),
        ("latency p99, us (cat: %s)" % fmt(cat.get("latency_p99_us")), "latency_p99_us", 1,
         "< 1000", lambda x: x < 1000),
        ("sustained rate, kB/s (peers unpaced)", lambda r: kb(r.get("sustained_rate")), 1,
         ">= 5000", lambda x: x >= 5000),
        ("CPU per kB (ms per MB), at that rate, us", "sustained_cpu_us_per_kb", 1,
         "<= picocom", lambda x: peer("picocom", "sustained_cpu_us_per_kb") is not None and
         x <= peer("picocom", "sustained_cpu_us_per_kb")),
        ("CPU per kB, all paced at velk's rate, us", median_of("spread", "paced_fast"), 1,
         "<= picocom", paced_met("paced_fast")),
        ("CPU per kB, all paced at 192 kB/s, us", median_of("spread", "paced_192k"), 1,
         "<= picocom", paced_met("paced_192k")),
        ("terminal bytes per input byte", "sustained_out_per_in", 3, "", None),
        ("bytes per page: unchanged", "page_unchanged_bytes", 0, "", None),
        ("bytes per page: one 8-char field", "page_field_bytes", 0, "", None),
        ("bytes per page: full repaint", "page_full_bytes", 0, "", None),
        ("bytes per scrolled line (64 chars)", median_of("scroll_bytes_per_line"), 1, "", None),
        ("CPU per scrolled line, us", median_of("scroll_cpu_us_per_line"), 1, "", None),
        ("peak resident (VmHWM), KiB", "vm_hwm_kib", 0, "< 4096", lambda x: x < 4096),
        ("private dirty, KiB", "private_dirty_kib", 0, "< 1024", lambda x: x < 1024),
        ("SIGTERM to restored terminal, ms", restore_figure, 2, "< 50", lambda x: x < 50),
    ]
    header = ["figure", "velk", "target", "met"]
    for kind in peers:
        header += [kind, "velk/" + kind]
    lines = []
    body = []
    for name, key, digits, target, met in rows:
        def get(r, key=key):
            return key(r) if callable(key) else r.get(key)
        value = get(v)
        ok = "-" if met is None or value is None else ("yes" if met(value) else "NO")
        row = [name, fmt(value, digits), target, ok]
        for kind in peers:
            pr = results.get(kind, {})
            pv = get(pr)
            if key == "page_full_bytes":
                pv = pr.get("page_unchanged_bytes")  # a peer passes every page through as it is
            if pr.get("unavailable"):
                row += [pr["unavailable"], "-"]
            else:
                row += [fmt(pv, digits), ratio(value, pv)]
        body.append(row)
    widths = [max(len(str(x[i])) for x in [header] + body) for i in range(len(header))]
    for row in [header] + body:
        cells = [str(c).ljust(widths[i]) if i == 0 else str(c).rjust(widths[i])
                 for i, c in enumerate(row)]
        lines.append("  ".join(cells))
    lines.insert(1, "-" * len(lines[0]))

    notes = []
    if v.get("idle_run_percent") is not None:
        notes.append("idle CPU from schedstat (ns), % of one core: " + ", ".join(
            "%s %.4f" % (kind, results[kind]["idle_run_percent"])
            for kind in ["velk"] + list(peers) if "idle_run_percent" in results.get(kind, {})))
    if v.get("poll_send_ms") is not None:
        notes.append("velk idle: %d polls in %.0f s, %.1f wake-ups a poll; a poll's paced send "
                     "takes %.1f ms on the line" % (v.get("idle_polls", 0), v.get("idle_seconds", 0),
                                                    v.get("idle_wakeups_per_poll", 0),
                                                    v["poll_send_ms"]))
    runs = v.get("headroom_runs", [])
    if runs:
        steps = ", ".join("%s %s" % (fmt(run["rate"] / 1000.0, 1), "held" if run["ok"] else
                                     ("failed %.2fs" % run["failed_after_s"]
                                      if "failed_after_s" in run else "failed"))
                          for run in runs)
        notes.append("velk paced steps (kB/s): " + steps)
    if v.get("polled_runs"):
        steps = ", ".join("%s %s" % (fmt(run["rate"] / 1000.0, 1), "held" if run["ok"] else
                                     "failed") for run in v["polled_runs"])
        notes.append("velk with a poll every 3 s (kB/s): " + steps)
    for kind in peers:
        pr = results.get(kind, {})
        if "unpaced_run" in pr:
            run = pr["unpaced_run"]
            notes.append("%s unpaced: %s kB in, %s kB out in %.1f s" % (
                kind, fmt(run["sent"] / 1000.0), fmt(run["out"] / 1000.0), run["seconds"]))
    if cat_p50 is not None:
        notes.append("latency p90, us: " + ", ".join(
            "%s %s" % (kind, fmt(results.get(kind, {}).get("latency_p90_us")))
            for kind in ["cat", "velk"] + list(peers)))
        notes.append("latency: the terminal side watched %s; cat copies the same line to the "
                     "same kind of terminal" % ("without sleeping" if SPIN else "in poll()"))
    def spread_text(value, digits=1):
        if not value or value[0] is None:
            return "-"
        return "%s (%s-%s)" % (fmt(value[0], digits), fmt(value[1], digits), fmt(value[2], digits))

    if v.get("latency_p50_spread"):
        notes.append("latency p50 over %d rounds, median (lowest-highest round), us: " % len(
            v.get("latency_round_p50_us", [])) + ", ".join(
            "%s %s" % (kind, spread_text(results.get(kind, {}).get("latency_p50_spread")))
            for kind in ["cat", "velk"] + list(peers)) +
            "; velk/cat per round %s" % spread_text(v.get("latency_p50_to_cat"), 2))
    for label in ("paced_fast", "paced_192k"):
        if label in v:
            notes.append("CPU per kB paced at %s kB/s, %d rounds, median (lowest-highest), us: "
                         % (fmt(v[label]["rate"] / 1000.0), len(v[label]["cpu_us_per_kb"])) +
                         ", ".join("%s %s" % (kind, spread_text(results[kind][label]["spread"]))
                                   for kind in ["velk"] + list(peers)
                                   if label in results.get(kind, {})) +
                         "; velk/picocom per round %s" % spread_text(
                             v[label].get("ratio_to_picocom"), 2))
    if v.get("scroll_bytes_per_line"):
        notes.append("scrolled lines (%d rounds), median (lowest-highest): " % len(
            v.get("scroll_runs", [])) + ", ".join(
            "%s %s bytes, %s us" % (kind,
                                    spread_text(results[kind].get("scroll_bytes_per_line")),
                                    spread_text(results[kind].get("scroll_cpu_us_per_line")))
            for kind in ["velk"] + list(peers) if "scroll_runs" in results.get(kind, {})))
    if results.get("load"):
        notes.append("machine: " + results["load"])
    if "page_input_bytes" in v:
        notes.append("a page on the line: %d bytes (VT, 23 lines of 79 characters, CR LF)"
                     % v["page_input_bytes"])

    out = ["velk benchmark (%s, %d cores)" % (time.strftime("%Y-%m-%d %H:%M"), os.cpu_count()),
           ""] + lines + [""] + ["  " + n for n in notes]
    if micro:
        out += ["", "microbenchmarks (Google Benchmark, Release)"]
        out += micro_lines(micro)
    return "\n".join(out)


def micro_lines(micro):
    lines = []
    rows = []
    for b in micro.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        unit = b.get("time_unit", "ns")
        extra = []
        for key, value in b.items():
            if key in ("bytes_per_second", "items_per_second"):
                extra.append("%s %s/s" % (fmt(value, 1), "B" if key[0] == "b" else "items"))
            elif key not in ("name", "run_name", "run_type", "repetitions", "repetition_index",
                             "threads", "iterations", "real_time", "cpu_time", "time_unit",
                             "family_index", "per_family_instance_index", "aggregate_name",
                             "aggregate_unit", "label", "error_occurred", "error_message"):
                extra.append("%s %s" % (key, fmt(value, 0)))
        rows.append([b["name"], "%.1f %s" % (b["cpu_time"], unit), "  ".join(extra)])
    if not rows:
        return ["  (none ran)"]
    w0 = max(len(r[0]) for r in rows)
    w1 = max(len(r[1]) for r in rows)
    for r in rows:
        lines.append("  %s  %s  %s" % (r[0].ljust(w0), r[1].rjust(w1), r[2]))
    return lines


# ---------------------------------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velk", required=True)
    parser.add_argument("--micro", help="Google Benchmark JSON output to add to the table")
    parser.add_argument("--json", help="where to write every figure as JSON")
    parser.add_argument("--quick", action="store_true", help="short runs, for trying the script")
    parser.add_argument("--only",
                        help="comma-separated phases: idle,latency,pages,scroll,headroom")
    args = parser.parse_args()

    results = {}
    peers = []
    for kind in PEERS:
        if have(kind):
            peers.append(kind)
        else:
            results[kind] = {"unavailable": "not installed"}
    phases = (args.only or "idle,latency,pages,scroll,headroom").split(",")
    started = time.monotonic()
    load_before = interleaved.load_note()
    if "idle" in phases:
        measure_idle(args.velk, ["velk"] + peers, 10 if args.quick else 60, results)
    if "latency" in phases:
        measure_latency(args.velk, ["cat", "velk"] + peers, 50 if args.quick else 150,
                        2 if args.quick else 7, results)
    if "pages" in phases:
        measure_pages(args.velk, ["velk"] + peers, results)
    if "scroll" in phases:
        measure_scroll(args.velk, peers, args.quick, results)
    if "headroom" in phases:
        measure_headroom(args.velk, peers, args.quick, results)
    results["load"] = "%s at the start, %s at the end" % (load_before, interleaved.load_note())
    log("whole-program runs took %.0f s" % (time.monotonic() - started))

    micro = None
    if args.micro and os.path.exists(args.micro):
        with open(args.micro) as f:
            micro = json.load(f)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    print(table(results, PEERS, micro))


if __name__ == "__main__":
    main()
