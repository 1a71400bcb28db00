"""velkd's own figures: the built velkd recording the built receiver simulator with its
defaults (numbers every 10 s, the page every 60 s, 9600 bit/s 8N1) on a pseudo-terminal, for a
few minutes. From /proc: CPU over the whole run as a share of one core (from schedstat, to the nanosecond), wake-ups per minute
(context switches: each is the process going to sleep and being woken), peak RSS (VmHWM), and
CPU per poll cycle (CPU time over the polls recorded). No real serial device is opened.

  python3 bench/velkd_run.py --velkd build-release/velkd --receiver build-release/velk-receiver
      [--seconds 180] [--json FILE]
"""

import argparse
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time


def proc_times(pid):
    """CPU seconds of every thread so far, to the nanosecond (schedstat, not clock ticks)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e9


def proc_status(pid):
    status = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.strip()
    return status


def switches(pid):
    s = proc_status(pid)
    return int(s["voluntary_ctxt_switches"]) + int(s["nonvoluntary_ctxt_switches"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkd", required=True)
    parser.add_argument("--receiver", required=True)
    parser.add_argument("--seconds", type=float, default=180)
    parser.add_argument("--json")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="velkd-bench-")
    receiver = subprocess.Popen(
        [args.receiver, "--link", folder, "--print-path"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    receiver.stdout.readline()
    velkd = subprocess.Popen(
        [args.velkd, "--device", os.path.join(folder, "COM1"), "--data", folder, "--name",
         "bench"], stderr=subprocess.DEVNULL)
    try:
        time.sleep(5)  # connected, the first poll and page done
        cpu0, sw0, t0 = proc_times(velkd.pid), switches(velkd.pid), time.monotonic()
        time.sleep(args.seconds)
        cpu1, sw1, t1 = proc_times(velkd.pid), switches(velkd.pid), time.monotonic()
        hwm_kib = int(proc_status(velkd.pid)["VmHWM"].split()[0])
    finally:
        velkd.send_signal(signal.SIGTERM)
        status = velkd.wait(timeout=30)
        receiver.send_signal(signal.SIGTERM)
        receiver.wait(timeout=30)

    db = sqlite3.connect(os.path.join(folder, "bench.sqlite"))
    polls = db.execute("SELECT count(*) FROM samples").fetchone()[0]
    polls_in_window = db.execute(
        "SELECT count(*) FROM samples WHERE time_ms >= (SELECT min(time_ms) FROM samples) + 5000"
    ).fetchone()[0]
    integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
    db.close()
    shutil.rmtree(folder, ignore_errors=True)

    elapsed = t1 - t0
    figures = {
        "seconds": round(elapsed, 1),
        "cpu_percent_of_one_core": round(100 * (cpu1 - cpu0) / elapsed, 3),
        "wakeups_per_minute": round((sw1 - sw0) * 60 / elapsed),
        "peak_rss_mib": round(hwm_kib / 1024, 2),
        "polls": polls,
        "cpu_ms_per_poll": round(1000 * (cpu1 - cpu0) / max(1, polls_in_window), 3),
        "exit_status": status,
        "integrity": integrity,
    }
    print("velkd with its defaults (10 s numbers, 60 s page, 9600 8N1) against velk-receiver")
    print(f"  CPU {figures['cpu_percent_of_one_core']} % of one core over "
          f"{figures['seconds']} s (target < 0.1 %)")
    print(f"  wake-ups per minute {figures['wakeups_per_minute']}")
    print(f"  peak RSS {figures['peak_rss_mib']} MiB (target < 12 MiB)")
    print(f"  CPU per poll cycle {figures['cpu_ms_per_poll']} ms ({polls} polls)")
    print(f"  SIGTERM: exit status {status}, database {integrity}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=2)


if __name__ == "__main__":
    main()
