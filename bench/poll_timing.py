"""Poll timing: velk against a quiet pseudo-terminal line with a 3 s interval, for a few minutes.

Every ":SYST:STAT?" that reaches the line is stamped with the monotonic clock when its first
byte arrives. With UpdateSeconds 3 each interval must be 55 ticks of 65536 / 1193182 s
(3.0209 s), and the last query must stand within one tick of where 55-tick steps from the
first put it: the count never drifts. No real serial device is opened.

  python3 bench/poll_timing.py --velk build-release/velk [--seconds 180]
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import tempfile
import termios
import time
import tty

TICK_S = 65536 / 1193182
QUERY = b":SYST:STAT?\r"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velk", required=True)
    parser.add_argument("--seconds", type=float, default=180)
    args = parser.parse_args()
    args.velk = os.path.abspath(args.velk)

    folder = tempfile.mkdtemp(prefix="velk-poll-")
    line_master, line_slave = os.openpty()
    tty.setraw(line_master)
    os.symlink(os.ttyname(line_slave), os.path.join(folder, "COM1"))
    with open(os.path.join(folder, "VELK.SET"), "wb") as f:
        f.write(b"1\r\n9600\r\n3\r\n0\r\nGPS\r\n")

    pid, terminal = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        os.chdir(folder)
        os.execv(args.velk, [args.velk])

    starts = []
    received = b""
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([line_master, terminal], [], [], 0.5)
        now = time.monotonic()
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if fd != line_master:
                continue  # the screen is read and thrown away
            for byte in data:
                if byte == QUERY[0] and (not received or received.endswith(b"\r")):
                    starts.append(now)
                received += bytes([byte])
            received = received[-64:]

    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    shutil.rmtree(folder, ignore_errors=True)

    if len(starts) < 2:
        print("poll timing: fewer than two polls seen")
        return 1
    ticks = [(b - a) / TICK_S for a, b in zip(starts, starts[1:])]
    span = (starts[-1] - starts[0]) / TICK_S
    expected = 55 * (len(starts) - 1)
    print(f"poll timing over {args.seconds:.0f} s, UpdateSeconds 3: {len(starts)} polls, "
          f"intervals {min(ticks):.2f} to {max(ticks):.2f} ticks (55 expected, "
          f"{55 * TICK_S:.4f} s), last poll {span - expected:+.2f} ticks from 55-tick steps")
    return 0 if all(abs(t - 55) < 1 for t in ticks) and abs(span - expected) < 1 else 1


if __name__ == "__main__":
    raise SystemExit(main())
