"""Status pages in the receiver's shape, for the whole-program measurements.

A page is what the receiver answers to :SYST:STAT?: 23 lines of exactly 79 characters, each
ended by CR LF (1863 bytes). Consecutive seconds move the UTC time, the time interval, the
signal levels and the EFC figure, as the receiver simulator's pages do, so a stream of pages
changes a few dozen cells a page, never the whole screen.
"""

PAGE_LINES = 23
PAGE_WIDTH = 79
PAGE_BYTES = PAGE_LINES * (PAGE_WIDTH + 2)

# Byte 11 (VT) puts velk's cursor at row 1, column 1, as the cursor reset after a poll does: a
# stream of pages each led by it is drawn page over page, as in use, without a poll's pause.
HOME = b"\x0b"


def _noise(*values):
    """A small deterministic hash in 0..999, so that a page depends only on its arguments."""
    h = 2166136261
    for v in values:
        h = ((h ^ (v & 0xFFFFFFFF)) * 16777619) & 0xFFFFFFFF
    return h % 1000


def _line(text):
    if len(text) > PAGE_WIDTH:
        raise ValueError("page line too long: %r" % text)
    return text.ljust(PAGE_WIDTH)


def _spread(left, right):
    return left + " " * (PAGE_WIDTH - len(left) - len(right)) + right


def status_page(second, interval=None):
    """The page at `second` (seconds since midnight, UTC). `interval`, 8 characters, replaces the
    1PPS time interval field; with it left out the field follows the second like the rest."""
    if interval is None:
        interval = "%+8.1f" % ((_noise(second, 1) - 500) / 50.0)
    if len(interval) != 8:
        raise ValueError("the time interval field is 8 characters")
    hh, mm, ss = second // 3600 % 24, second // 60 % 60, second % 60
    tfom = 3 if _noise(second // 10, 2) < 800 else 4
    sats = [3, 6, 9, 14, 17, 19, 22, 28]
    others = [1, 11, 12, 24, 31]
    lines = [
        _spread("VELK SIMULATED GPS TIME & FREQUENCY REFERENCE    Receiver status", "[ Active ]"),
        "=" * PAGE_WIDTH,
        _spread("SYNCHRONISATION", "Outputs: valid"),
        _line("  Clock mode   >> Locked         Recovery        Holdover        Power-up"),
        _line("  Reference    TFOM %d    FFOM 0         1PPS time interval %s ns" %
              (tfom, interval)),
        _line("  Holdover     threshold 1.00 us   predicted   0.41 us/24 h   elapsed --"),
        "-" * PAGE_WIDTH,
        _line("ACQUISITION    tracking  8    not tracking  5    elevation mask 10 deg"),
        _line("  %-39s%s" % ("Tracking", "Not tracking")),
        _line("  %-39s%s" % ("PRN  Elev  Azim  C/N", "PRN  Elev  Azim  C/N")),
    ]
    for row in range(8):
        prn = sats[row]
        elevation = 15 + (prn * 7) % 70
        azimuth = (prn * 41 + second // 60) % 360
        level = 36 + elevation // 6 + _noise(second, prn) % 3
        left = "%3d  %4d  %4d  %3d" % (prn, elevation, azimuth, level)
        right = " " * 20
        if row < len(others):
            other = others[row]
            right = "%3d  %4d  %4d  %3s" % (other, (other * 3) % 10, (other * 29) % 360, " --")
        lines.append(_line("  %-39s%s" % (left, right)))
    lines += [
        _line("  UTC %02d:%02d:%02d  2024-03-15          1PPS synchronised to UTC" % (hh, mm, ss)),
        _line("  Position  N 48:51:29.76  E 002:17:40.03  height +35.0 m (surveyed)"),
        "-" * PAGE_WIDTH,
        _line("HEALTH MONITOR  supply OK  oven OK  oscillator OK  EFC %5.1f %%  GPS OK" %
              (48.0 + _noise(second, 3) / 1000.0)),
        _line("ALARMS  none"),
    ]
    assert len(lines) == PAGE_LINES and all(len(line) == PAGE_WIDTH for line in lines)
    return b"".join(line.encode("ascii") + b"\r\n" for line in lines)


def page_stream(pages=60, start=12 * 3600):
    """`pages` consecutive pages, each led by HOME, as one buffer to be sent round and round."""
    return b"".join(HOME + status_page(start + i) for i in range(pages))
