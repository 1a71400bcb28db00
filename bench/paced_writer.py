#!/usr/bin/env python3
"""Plays a receiver that sends status pages without pause: writes the page stream to the line's
far side at a set rate, or as fast as the line takes it, for a set time (however little the line takes), then prints what it
managed as JSON ({"sent": bytes, "seconds": s}).

    paced_writer.py FD RATE SECONDS      RATE in bytes per second; 0: unpaced

A process of its own, so that its pacing never waits on the measuring script's threads (and
theirs never on it). Paced bytes go out in small writes, as a serial line delivers them: at
most 256 bytes a write, one write every 2 ms at the low rates. A writer that falls behind by more
than 256 bytes drops the lost time instead of catching up in a burst, so what lands at once never
exceeds 512 bytes; the achieved rate shows any shortfall.
"""

import json
import os
import select
import sys
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pages  # noqa: E402

MOST_PER_WRITE = 256
UNPACED_WRITE = 1 << 16


def write_all(fd, data, end):
    """False when the line stopped taking bytes before `end` (the reader has stopped reading)."""
    view = memoryview(data)
    poller = select.poll()
    poller.register(fd, select.POLLOUT)
    while view:
        try:
            view = view[os.write(fd, view):]
        except BlockingIOError:
            left_ms = (end - time.perf_counter()) * 1000
            if left_ms <= 0:
                return False
            poller.poll(left_ms)
    return True


def main():
    fd, rate, seconds = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    os.set_blocking(fd, False)  # so that a line nobody reads any more cannot hold it past the end
    stream = pages.page_stream()
    # Twice over, so that any slice up to the stream's length can be taken without wrapping.
    doubled = stream + stream
    size = len(stream)
    position = 0
    sent = 0
    if rate <= 0:
        chunk = UNPACED_WRITE
        interval = 0.0
    else:
        chunk = int(max(1, min(MOST_PER_WRITE, rate / 500)))
        interval = chunk / rate
    # How far behind the writer may fall before it gives the time up: never more than
    # MOST_PER_WRITE bytes owed, so no catching up ever sends more than two writes' worth at once.
    most_behind = max(interval, MOST_PER_WRITE / rate) if rate > 0 else 0.0
    start = time.perf_counter()
    end = start + seconds
    due = start
    while True:
        now = time.perf_counter()
        if now >= end:
            break
        if now < due:
            if due - now > 0.0004:
                time.sleep(due - now - 0.0003)
            continue
        if not write_all(fd, doubled[position:position + chunk], end):
            break
        position = (position + chunk) % size
        sent += chunk
        due += interval
        if due < now - most_behind:
            due = now
    elapsed = time.perf_counter() - start
    json.dump({"sent": sent, "seconds": elapsed}, sys.stdout)


if __name__ == "__main__":
    main()
