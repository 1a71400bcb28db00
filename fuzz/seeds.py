#!/usr/bin/env python3
# Writes the seed corpora of the fuzz targets (corpus/<target>/) from the cases of the unit
# test tables, in each target's input layout (see the head of each target). Run it after a
# change of layout; the files it writes are committed.
import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def settings_file(cap, fault, where, text):
    return bytes([cap, fault, where]) + text


def port_open(port, baud):
    return bytes([len(port)]) + port + baud


def keys(typed, enhanced=0):
    return bytes([enhanced]) + typed


def quiet(ms):
    return bytes([0xFF, ms])


def screen(operations, row=1, column=1):
    return bytes([0, row - 1, column - 1]) + b"".join(operations)


def text_op(kind, text):
    return bytes([kind, len(text)]) + text


def redirected(operations, row=1, column=1):
    return bytes([1, row - 1, column - 1]) + b"".join(
        bytes([line, len(text)]) + text for line, text in operations)


SAMPLE = b"1\r\n9600\r\n10\r\n0\r\nZ3815A\r\n"

SEEDS = {
    "settings_file_fuzzer": [
        settings_file(0, 0, 255, SAMPLE),
        settings_file(3, 1, 0, SAMPLE),
        settings_file(255, 0, 255, b"1,9600,10,0,Z3815A"),
        settings_file(1, 2, 255, b"1\r\n9600\r\n3 4\r\nZ3815A OPT 1\r\n"),
        settings_file(7, 0, 255, b"\"1\"\r\n\"96\r\n00\"\r\n  3.5  \r\n10,\r\n \"Z3815A\" x\r\n"),
        settings_file(0, 0, 255, b"1\n9600\n10\n0\nZ3815A\n"),
        settings_file(2, 0, 255, b"2\r\n19200\r\n&HA\r\n1D1\r\n  z3815a\t \r\n"),
        settings_file(5, 0, 255, b"1\r\n9600\r\n7.5%\r\n0\r\nX\r\n"),
        settings_file(5, 0, 255, b"1\r\n9600\r\n1E39\r\n0\r\nX\r\n"),
        settings_file(0, 0, 255, b"1\r\n9600\r\n10\r\n\x1a0\r\nZ3815A\r\n"),
        settings_file(0, 0, 255, b"\r\n\r\n\r\n\r\n\r\n"),
        settings_file(1, 0, 255, b"1\x00\r\n96\x0000\r\n1\t2\r\n-&H10\r\n\"a,b\r\nc\"\r\n"),
        settings_file(0, 0, 255, b"1\r\n9600\r\n10\r\n0\r\n"),
        settings_file(0, 0, 255, b"1\r\n9600\r\n3\r\n0\r\n" + b"M" * 32768 + b"\r\n"),
    ],
    "convert_number_fuzzer": [
        b"10", b"1E1", b"1D1", b"&HA", b"&HFFFF", b"&HFFFF&", b"&O17", b"&17", b"7.5%",
        b"32767%", b"-32768%", b"2147483647&", b"1E39", b"3.4028235E+38", b".5", b"5.",
        b"1\t2", b"abc", b"-", b"1.17549435E-38", b"123456789012345678901234", b"1e-50",
        b"  +1.5e+3#", b"\n-2.25d-1!", b"&H123456789", b"3x",
    ],
    "port_open_text_fuzzer": [
        port_open(b"1", b"9600"),
        port_open(b"2", b" 9600 "),
        port_open(b"3", b"9600"),
        port_open(b"", b""),
        port_open(b"1", b"96 00"),
        port_open(b"1:", b"9600"),
        port_open(b"1", b"9600,N,8,1"),
        port_open(b"1", b"19200"),
        port_open(b"1", b"65536"),
        port_open(b"1", b"9" * 110),
        b"\x00COM1:9600,N,8,1,RS,CS0,DS0,CD0,OP0,BIN,PE,RB512,TB512",
        b"\x00com2: 9 6 0 0 , n ,\t8 , 1 , r s , C S 0 , d s\t0 ",
        b"\x00COM1:9600,N,8,1,RS,CS0,DS0,LF",
    ],
    "key_decoder_fuzzer": [
        keys(b"abc\r\x7f\x00\x03"),
        keys(b"\x1b[A\x1b[B\x1bOP\x1b[1;5D\x1b[Z\x1b[15~\x1b[24;2~"),
        keys(b"\x1b" + quiet(50) + b"\x1bx\x1b\x1b[A"),
        keys(b"\x1b[" + quiet(60) + b"\x1bO" + quiet(60) + b"\x1bP" + quiet(60)),
        keys("é€α≡░".encode() + b"\xc3\x28\xe2\x82"),
        keys("α≡".encode(), enhanced=1),
        keys(b"\x1b]0;title\x07\x1bP$q\x1b\\\x1b_apc\x1b\\"),
        keys(b"\x1b[200~pasted\x1b[201~\x1b[M !!\x1b[<0;1;1M"),
        keys(b"\x1b[[A\x1b[2$\x1b[5^\x1bOa"),
        keys(b"\x1b[" + b"1;" * 80 + b"A"),
    ],
    "screen_fuzzer": [
        screen([text_op(0, b"hello"), text_op(1, b"world"), text_op(0, b"x" * 80)]),
        screen([text_op(0, b"\tA\t\tB"), text_op(0, b"\x07\x0b\x1c\x1d\x1e\x1f"),
                text_op(0, b"\x0c")], row=29, column=75),
        screen([text_op(0, b"row 30"), text_op(1, b""), text_op(0, b"\x1f\x1f")], row=30),
        screen([text_op(2, b"\r\nreport\r\n"), bytes([3, 28, 79]), text_op(0, b"\r\r\r")]),
        screen([bytes([4]), text_op(0, bytes(range(128))), text_op(0, bytes(range(128, 256)))],
               row=15, column=40),
        redirected([(0, b"a\rb\nc\x00d"), (1, b"line"), (0, b"\t" * 12 + b"z" * 90)]),
    ],
    "export_text_fuzzer": [
        b"2026-12-20T23:41:20.123Z", b"1797810080.123", b"-1.5", b"2024-02-29",
        b"Locked to GPS, \"at last\"\r\n", bytes(range(256)),
        "\u00e9t\u00e9 \u20ac".encode() + b"\xc3\x28\xed\xa0\x80\xf8",
        b"\x80\xb0\xdb SYNCHRONIZATION ... [ Outputs Valid ]\x1b[2J\x00",
    ],
}


STATUS_TESTDATA = os.path.join(HERE, "..", "status", "testdata")


def status_pages():
    pages = []
    for name in sorted(os.listdir(STATUS_TESTDATA)):
        with open(os.path.join(STATUS_TESTDATA, name), "rb") as page:
            pages.append(page.read())
    return pages


def framed(command, lost, line, before=b""):
    return bytes([len(command), 1 if lost else 0, len(before)]) + command + before + line


FIELD = os.path.join(HERE, "..", "tests", "field")


def field_pages():
    """The real units' pages, every line end CR LF as the units send them."""
    pages = []
    for name in sorted(os.listdir(FIELD)):
        if name.endswith(".txt"):
            with open(os.path.join(FIELD, name), "rb") as page:
                pages.append(page.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
    return pages


SEEDS["reply_framer_fuzzer"] = [
    framed(b":SYNC:TFOM?", False, b":SYNC:TFOM?\r\n+3\r\nscpi > "),
    framed(b":SYNC:TFOM?", False, b"+3\r\nscpi > "),
    framed(b":FOO?", False, b":FOO?\r\nE-113> "),
    framed(b":SYNC:TINT?", False, b"E-230> "),
    framed(b"*IDN?", False, b"E-362> ", b"SYMMETRICOM,Z3805A,3625A02931,1.01.03-A\r\nscpi > "),
    framed(b":SYNC:FFOM?", False, b":SYNC:FFOM?\r\n+0\r\nscpi > ", b"scpi > \x07noise\r\n"),
    framed(b":SYNC:TINT?", True, b"TINT?\r\n+1.2E-008\r\nscpi > ", b":SYNC::SYNC:"),
    framed(b":PTIM:TCOD?", False, b"T2200702042004323100034\r\nscpi > "),
    framed(b":SYNC:TFOM?", False, b":SYNC:TFOM?\r\n\xab\x33\r\nscpi > "),
    framed(b":SYST:STAT?", True, b":SYST:STAT?\r\nline one\r\nline tw"),
    framed(b"*IDN?", False, b"*IDN?\nA,B,C,D\rscpi > +5\r\n"),
] + [framed(b":SYST:STAT?", False, b":SYST:STAT?\r\n" + page.replace(b"\n", b"\r\n") + b"scpi > ")
     for page in status_pages()[:3]] + [
    framed(b":SYST:STAT?", False, echo + page + b"scpi > ")
    for page in field_pages() for echo in (b":SYST:STAT?\r\n", b"")]

SEEDS["replies_fuzzer"] = [
    b"+3", b"-230", b"+1.2E-008", b"-2.60128E+001", b".5", b"1E999", b"9.91E37", b"+14,1",
    b"+5.58000E-005,0", b"HEWLETT-PACKARD,Z3815A,3735A00123,SW Rev 1.20",
    b"+0,\"No error\"", b"-100,\"say \"\"hi\"\", then\"",
    b"\"T2202612202354003000036\"", b"\"T22016123123596090-1147\"", b"\"T1#H4A3B2C1D\"",
    b"\"T1#H4A3B2C1D30000B7\"", b"\"T220260229235400300003E\"",
    b"T2200702042004323100034", b"T220061227144502310003E", b"T1#H3337DCA732000B4",
    b"SYMMETRICOM,Z3805A,3625A02931,1.01.03-A", b"HEWLETT-PACKARD,58503A,0000A00000,3704-C",
    b"+6.00000E+002,0", b"+4.320E-004,0", b"-1.045E-007", b"+436061",
]

SEEDS["status_page_fuzzer"] = status_pages() + field_pages()

# Rules, the host clock's error, then lines: a step of the clocks (in 10 ms) and a reply; "H"
# notes a holdover of that many seconds, "L" the line lent to velk.
SEEDS["time_code_fuzzer"] = [
    b"\x04\x00\x64T2202603151200053000034\n\x64T2202603151200063000035\n",
    b"\x34\x32\x64\"T2200702042004323100034\"\n\x6cT2200702042004333100034\n",
    b"\x04\x00\x00T22026063012000532+0031\n\x32H\n\x64T22026063012000632+0032\n",
    b"\x09\xf0\x64T1#H3337DCA732000B4\n\x64T22026123123596030-0040\n\x64T2202701010000003000026\n",
    b"\x04\x00\x64T2202603151200053000034\n\x32L\n\xc8T2202603151200083000037\n",
]

# The monitor's side of a session with the simulator; FFh and a byte: a pause of that many
# tenths of a second (a day a second on the receiver's clock).
SEEDS["receiver_session_fuzzer"] = [
    b"*CLS\r:SYST:STAT?\r",
    b":SYNC:TFOM?\r:SYNC:FFOM?\r\xff\x0a:SYNC:TINT?\r:SYST:ERR?\r",
    b":PTIM:TCOD:FORM F2\r:PTIM:TCOD?\r\xff\x32:SYNC:HOLD:DUR?\r:SYNC:HOLD:TUNC:PRED?\r",
    b"*C\x00\rLS\r\x7f\x08bogus 1\r\xff\xff\xff\x01:syst:stat?\r",
    b"at 1 antenna off\nat 2 antenna on\nat 3 mode holdover\nat 4 silent\n",
    b"at 1.5 send \\x41\\r\\n\nat 0 speak\n",
]


def main():
    for target, seeds in SEEDS.items():
        directory = os.path.join(HERE, "corpus", target)
        os.makedirs(directory, exist_ok=True)
        for seed in seeds:
            name = hashlib.sha1(seed).hexdigest()
            with open(os.path.join(directory, name), "wb") as out:
                out.write(seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
