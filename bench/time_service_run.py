"""velkd's time service on a pseudo-terminal: the built velkd with --time-service against the
built receiver simulator, its samples sent to a datagram socket of this script's own in chrony's
SOCK refclock form (the script reads them as chronyd would), at each line speed for a few
minutes. No real serial device is opened.

Figures, at each speed:
- the arrival time stamp: each sample's host time (to the microsecond, as the datagram carries
  it) less the time the simulator began writing that code's first byte to the line (its
  --sent-log, on the same system clock): p50, p99 and the largest. That is the time stamp's delay
  and jitter as velkd adds them; the simulator's own lateness against the point of its second
  where it means to answer is given apart, since a real unit's is its hardware's.
- CPU over the run as a share of one core (schedstat, to the nanosecond), wake-ups per minute,
  samples per minute.

  python3 bench/time_service_run.py --velkd build-release/velkd \\
      --receiver build-release/velk-receiver [--seconds 120] [--speeds 9600,19200] [--json FILE]
"""

import argparse
import calendar
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

from velkd_run import proc_status, proc_times, switches

DELAY_S = 0.020  # velkd's default --time-delay, where the simulator answers
SAMPLE = struct.Struct("@qqdiiii")  # chrony's sock_sample on this machine: timeval, double, ints
SOCK_MAGIC = 0x534F434B
CODE = re.compile(rb"T2(\d{14})")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def decode(escaped):
    """The bytes of one --sent-log line (the simulator's escapes)."""
    out = bytearray()
    i = 0
    simple = {"r": 13, "n": 10, "t": 9, "\\": 92}
    while i < len(escaped):
        c = escaped[i]
        if c == "\\" and i + 1 < len(escaped):
            nxt = escaped[i + 1]
            if nxt == "x":
                out.append(int(escaped[i + 2:i + 4], 16))
                i += 4
                continue
            out.append(simple.get(nxt, ord(nxt)))
            i += 2
            continue
        out.append(ord(c))
        i += 1
    return bytes(out)


def code_send_times(path):
    """For each second a T2 code named: when its first byte's write began, in ns."""
    stream = bytearray()
    stamps = []  # the write's time of each byte of the stream
    with open(path) as f:
        for line in f:
            stamp, _, escaped = line.rstrip("\n").partition(" ")
            seconds, _, nanos = stamp.partition(".")
            at = int(seconds) * 1_000_000_000 + int(nanos)
            chunk = decode(escaped)
            stream += chunk
            stamps += [at] * len(chunk)
    sent = {}
    for match in CODE.finditer(stream):
        d = match.group(1).decode()
        named = calendar.timegm((int(d[0:4]), int(d[4:6]), int(d[6:8]), int(d[8:10]),
                                 int(d[10:12]), int(d[12:14]), 0, 0, 0))
        sent.setdefault(named, stamps[match.start()])
    return sent


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p * (len(ordered) - 1) + 0.5))]


def run(args, speed):
    folder = tempfile.mkdtemp(prefix="velkd-time-bench-")
    sent_log = os.path.join(folder, "sent.log")
    sock_path = os.path.join(folder, "chrony.sock")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(sock_path)
    sock.setblocking(False)
    receiver = subprocess.Popen(
        [args.receiver, "--link", folder, "--print-path", "--sent-log", sent_log],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    receiver.stdout.readline()
    velkd = subprocess.Popen(
        [args.velkd, "--device", os.path.join(folder, "COM1"), "--data", folder, "--name",
         "bench", "--speed", str(speed), "--listen", f"127.0.0.1:{free_port()}",
         "--time-service", "--chrony-sock", sock_path], stderr=subprocess.DEVNULL)
    samples = []  # (arrival ns, offset s)

    def take():
        while True:
            try:
                data = sock.recv(256)
            except BlockingIOError:
                return
            if len(data) != SAMPLE.size:
                continue
            sec, usec, offset, _pulse, _leap, _pad, magic = SAMPLE.unpack(data)
            if magic == SOCK_MAGIC:
                samples.append((sec * 1_000_000_000 + usec * 1000, offset))

    try:
        end = time.monotonic() + 5  # connected, the first poll and page done
        while time.monotonic() < end:
            take()
            time.sleep(0.2)
        samples.clear()
        cpu0, sw0, t0 = proc_times(velkd.pid), switches(velkd.pid), time.monotonic()
        end = t0 + args.seconds
        while time.monotonic() < end:
            take()
            time.sleep(0.2)
        cpu1, sw1, t1 = proc_times(velkd.pid), switches(velkd.pid), time.monotonic()
        take()
        hwm_kib = int(proc_status(velkd.pid)["VmHWM"].split()[0])
    finally:
        velkd.send_signal(signal.SIGTERM)
        status = velkd.wait(timeout=30)
        receiver.send_signal(signal.SIGTERM)
        receiver.wait(timeout=30)
        sock.close()

    sent = code_send_times(sent_log)
    shutil.rmtree(folder, ignore_errors=True)
    delays_us = []
    own_lateness_us = []
    for arrival_ns, offset in samples:
        # The true time the sample gives is the named second less the delay.
        named = round(arrival_ns / 1e9 + offset + DELAY_S)
        if named not in sent:
            continue
        delays_us.append((arrival_ns - sent[named]) / 1000)
        own_lateness_us.append((sent[named] - (named - DELAY_S) * 1e9) / 1000)
    elapsed = t1 - t0
    figures = {
        "speed": speed,
        "seconds": round(elapsed, 1),
        "samples_per_minute": round(len(samples) * 60 / elapsed, 1),
        "samples_matched": len(delays_us),
        "stamp_delay_p50_us": round(percentile(delays_us, 0.5), 1) if delays_us else None,
        "stamp_delay_p99_us": round(percentile(delays_us, 0.99), 1) if delays_us else None,
        "stamp_delay_max_us": round(max(delays_us), 1) if delays_us else None,
        "simulator_late_p50_us": round(percentile(own_lateness_us, 0.5), 1)
        if own_lateness_us else None,
        "simulator_late_p99_us": round(percentile(own_lateness_us, 0.99), 1)
        if own_lateness_us else None,
        "cpu_percent_of_one_core": round(100 * (cpu1 - cpu0) / elapsed, 3),
        "wakeups_per_minute": round((sw1 - sw0) * 60 / elapsed),
        "peak_rss_mib": round(hwm_kib / 1024, 2),
        "exit_status": status,
    }
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkd", required=True)
    parser.add_argument("--receiver", required=True)
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--speeds", default="9600,19200")
    parser.add_argument("--json")
    args = parser.parse_args()
    results = []
    print("velkd --time-service --chrony-sock against velk-receiver on a pseudo-terminal "
          "(defaults otherwise)")
    for speed in (int(s) for s in args.speeds.split(",")):
        f = run(args, speed)
        results.append(f)
        print(f"  {speed} bit/s, {f['seconds']} s: {f['samples_per_minute']} samples a minute "
              f"({f['samples_matched']} matched to their codes)")
        print(f"    arrival stamp less the code's send: p50 {f['stamp_delay_p50_us']} us, "
              f"p99 {f['stamp_delay_p99_us']} us, largest {f['stamp_delay_max_us']} us "
              f"(target p99 < 1000 us)")
        print(f"    the simulator's send less its point in the second: p50 "
              f"{f['simulator_late_p50_us']} us, p99 {f['simulator_late_p99_us']} us")
        print(f"    CPU {f['cpu_percent_of_one_core']} % of one core (target < 0.2 %), "
              f"{f['wakeups_per_minute']} wake-ups a minute, peak RSS {f['peak_rss_mib']} MiB, "
              f"exit status {f['exit_status']}")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(results, out, indent=2)


if __name__ == "__main__":
    main()
