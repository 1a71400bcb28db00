#!/usr/bin/python3
"""One run of an unpacked velk against an unpacked velk-receiver, as a user would make it.

    run_installed.py ROOT WORK VERSION

ROOT is the folder the package was unpacked into, WORK a folder holding VELK.SET. The script
starts ROOT/usr/bin/velk-receiver with its line linked as WORK/COM1 (through WORK/line), runs ROOT/usr/bin/velk in
WORK on an 80 x 30 pseudo-terminal, and checks in turn: the banner with VERSION and the settings
line reach the screen; *CLS and then a status poll reach the line (the simulator's log); the
page comes back onto the screen; Escape ends velk with status 0 and the terminal given back.
Every wait has its own deadline; the simulator is stopped however the run ends.
"""

import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time

ROWS, COLUMNS = 30, 80
# Control sequences and the UTF-8 the renderer draws with are stripped before looking for text;
# blanks are ignored too, since only cells that changed are drawn.
SEQUENCE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[@-Z\\-_])")


def squeezed(data):
    return re.sub(rb"\s+", b"", SEQUENCE.sub(b"", data))


class Failed(Exception):
    pass


class Run:
    def __init__(self, root, work):
        self.root, self.work = root, work
        self.receiver = None
        self.monitor = None
        self.master = None
        self.screen = b""
        self.log_path = os.path.join(work, "line.log")

    def start_receiver(self):
        # The simulator links its line in a folder of its own, and WORK/COM1 leads to that link:
        # should the simulator go, COM1 dangles, so velk can never fall back to a real port.
        line_dir = os.path.join(self.work, "line")
        os.mkdir(line_dir)
        self.receiver = subprocess.Popen(
            [os.path.join(self.root, "usr/bin/velk-receiver"), "--link", line_dir,
             "--log", self.log_path, "--seed", "7"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.work, "receiver.err"), "wb"))
        os.symlink(os.path.join("line", "COM1"), os.path.join(self.work, "COM1"))
        self.wait_for("the simulator's line as COM1",
                      lambda: os.path.exists(os.path.join(self.work, "COM1")), 15,
                      watch=self.receiver)

    def start_monitor(self):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        environment = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
        environment["TERM"] = "xterm-256color"
        self.monitor = subprocess.Popen(
            [os.path.join(self.root, "usr/bin/velk")], cwd=self.work, env=environment,
            stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)

    def pump(self, seconds):
        """Reads what velk draws for up to SECONDS; answers nothing."""
        ready, _, _ = select.select([self.master], [], [], seconds)
        if ready:
            try:
                self.screen += os.read(self.master, 65536)
            except OSError:  # EIO: velk has gone and the terminal is closed
                time.sleep(seconds)

    def wait_for(self, what, condition, seconds, watch=None):
        deadline = time.monotonic() + seconds
        while not condition():
            if watch is not None and watch.poll() is not None:
                raise Failed(f"waiting for {what}: the program ended with status {watch.returncode}")
            if time.monotonic() > deadline:
                raise Failed(f"no {what} within {seconds} s")
            if self.master is not None:
                self.pump(0.05)
            else:
                time.sleep(0.05)

    def on_screen(self, text):
        return squeezed(text.encode()) in squeezed(self.screen)

    def line_log(self):
        try:
            with open(self.log_path, "rb") as log:
                return log.read()
        except FileNotFoundError:
            return b""

    def sent(self, command):
        # The log holds the bytes velk sent, a read a line, with their times in front.
        received = b"".join(line.split(b" ", 1)[1] if b" " in line else b""
                            for line in self.line_log().splitlines())
        return command.encode() + b"\\r" in received

    def stop(self):
        for process in (self.monitor, self.receiver):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.master is not None:
            os.close(self.master)
            self.master = None


def main():
    root, work, version = sys.argv[1:4]
    # Stopped from outside (a time limit): still stop velk and the simulator on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("package check: stopped from outside"))
    run = Run(root, work)
    try:
        run.start_receiver()
        run.start_monitor()
        step = "the banner with velk " + version
        run.wait_for(step, lambda: run.on_screen("Simple QEM VELK Status monitor")
                     and run.on_screen("velk " + version + ","), 20, watch=run.monitor)
        print("package check: banner shown:", step)
        run.wait_for("settings line", lambda: run.on_screen("Set for Z3815A at 9600 on COM1"), 20,
                     watch=run.monitor)
        print("package check: settings line shown")
        run.wait_for("*CLS on the line", lambda: run.sent("*CLS"), 20, watch=run.monitor)
        print("package check: *CLS reached the receiver")
        run.wait_for("status poll on the line", lambda: run.sent(":SYST:STAT?"), 40,
                     watch=run.monitor)
        print("package check: a status poll reached the receiver")
        shown = len(run.screen)
        run.wait_for("status page on the screen",
                     lambda: len(squeezed(run.screen[shown:])) > 200, 20, watch=run.monitor)
        print("package check: the status page came back onto the screen")
        os.write(run.master, b"\x1b")
        deadline = time.monotonic() + 15
        while run.monitor.poll() is None:
            if time.monotonic() > deadline:
                raise Failed("velk did not end within 15 s of Escape")
            run.pump(0.05)
        run.pump(0.2)
        if run.monitor.returncode != 0:
            raise Failed(f"velk ended with status {run.monitor.returncode} after Escape")
        if b"\x1b[?1049l" not in run.screen[-200:]:
            raise Failed("velk did not leave the alternate screen at the end")
        print("package check: Escape ended velk with status 0, terminal given back")
        return 0
    except Failed as failure:
        print("package check FAILED:", failure, file=sys.stderr)
        print("what velk drew (last 2000 bytes, escapes shown):", file=sys.stderr)
        print(repr(run.screen[-2000:]), file=sys.stderr)
        print("what reached the receiver:", repr(run.line_log()[-1000:]), file=sys.stderr)
        try:
            with open(os.path.join(work, "receiver.err"), "rb") as err:
                print("simulator's messages:", err.read().decode(errors="replace"),
                      file=sys.stderr)
        except OSError:
            pass
        return 1
    finally:
        run.stop()


if __name__ == "__main__":
    sys.exit(main())
