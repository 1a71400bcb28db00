"""A program under measurement: started on two pseudo-terminals, its figures read from /proc.

The "line" pair stands for the serial line: its far side (the master) plays the receiver, and
the program opens the near side as its port. The "terminal" pair stands for the user's
terminal, 30 rows by 80 columns: the program's standard input, output and error are its near
side, and the far side is read and thrown away, or timed. No real serial device is opened.
"""

import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import tty

ROWS, COLUMNS = 30, 80
LEAVE_ALTERNATE_SCREEN = b"\x1b[?1049l"


class Pty:
    def __init__(self, rows=None, columns=None, raw=False):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        if rows is not None:
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        if raw:
            tty.setraw(self.slave)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Drain(threading.Thread):
    """Reads a descriptor until stopped, counting the bytes; keeps the last `keep` of them and,
    when asked, the time of each read, so that a measurement can look back at what came."""

    def __init__(self, fd, keep=4096, times=False, watch=None):
        super().__init__(daemon=True)
        self.fd = fd
        self.keep = keep
        self.count = 0
        self.tail = bytearray()
        self.last_ns = time.monotonic_ns()
        self.reads = [] if times else None
        # The first time `watch` came (velk's failure report, say), in monotonic nanoseconds.
        self.watch = watch
        self.watch_ns = None
        self._halt = threading.Event()
        self._lock = threading.Lock()

    def run(self):
        poller = select.poll()
        poller.register(self.fd, select.POLLIN)
        while not self._halt.is_set():
            if not poller.poll(50):
                continue
            try:
                data = os.read(self.fd, 1 << 16)
            except OSError:  # every near side closed (EIO): nothing more can come
                break
            if not data:
                break
            now = time.monotonic_ns()
            with self._lock:
                self.count += len(data)
                self.last_ns = now
                if self.watch is not None and self.watch_ns is None:
                    if self.watch in bytes(self.tail[-len(self.watch):]) + data:
                        self.watch_ns = now
                if self.keep:
                    self.tail += data
                    del self.tail[:-self.keep]
                if self.reads is not None:
                    self.reads.append((now, data))

    def snapshot(self):
        with self._lock:
            return self.count, bytes(self.tail), self.last_ns

    def wait_quiet(self, quiet_s, limit_s):
        """Until nothing has come for `quiet_s`, or `limit_s` has passed."""
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            _, _, last = self.snapshot()
            if time.monotonic_ns() - last >= quiet_s * 1e9:
                return True
            time.sleep(quiet_s / 4)
        return False

    def stop(self):
        self._halt.set()
        self.join(1)


def _proc(pid, name):
    with open("/proc/%d/%s" % (pid, name)) as f:
        return f.read()


def _tasks(pid):
    try:
        return os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []


def cpu_seconds(pid):
    """utime + stime of every thread, from /proc/PID/stat (clock ticks, 10 ms here)."""
    fields = _proc(pid, "stat").rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_ns(pid):
    """Time on a CPU in nanoseconds, summed over the threads (/proc/.../schedstat): the same
    figure as cpu_seconds, without its 10 ms steps."""
    total = 0
    for task in _tasks(pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def context_switches(pid):
    """Voluntary plus involuntary context switches of every thread: each is a wake-up."""
    total = 0
    for task in _tasks(pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def memory_kib(pid):
    """(VmHWM, Private_Dirty) in KiB."""
    hwm = 0
    for line in _proc(pid, "status").splitlines():
        if line.startswith("VmHWM:"):
            hwm = int(line.split()[1])
    dirty = 0
    for line in _proc(pid, "smaps_rollup").splitlines():
        if line.startswith("Private_Dirty:"):
            dirty += int(line.split()[1])
    return hwm, dirty


class Usage:
    """CPU and wake-ups of a process from one moment to another."""

    def __init__(self, pid):
        self.pid = pid
        self.t = time.monotonic()
        self.cpu = cpu_seconds(pid)
        self.ns = run_ns(pid)
        self.switches = context_switches(pid)

    def since(self, earlier):
        return {
            "seconds": self.t - earlier.t,
            "cpu_s": self.cpu - earlier.cpu,
            "run_s": (self.ns - earlier.ns) / 1e9,
            "switches": self.switches - earlier.switches,
        }


class Session:
    """One program on its own line and terminal. `kind` is velk, picocom, tio or cat."""

    def __init__(self, kind, velk_binary=None, interval=3, speed=9600, model="58503B"):
        self.kind = kind
        self.dir = tempfile.mkdtemp(prefix="velk-bench.")
        # Raw, so that a program that leaves the line's settings alone (cat, picocom --noinit)
        # gets every byte at once, as velk, which sets raw mode itself, does.
        self.line = Pty(raw=True)
        # Non-blocking, so that no write of ours can hang on a program that stopped reading.
        os.set_blocking(self.line.master, False)
        self.terminal = Pty(ROWS, COLUMNS)
        self.original_termios = termios.tcgetattr(self.terminal.slave)
        self.uses_alternate_screen = kind == "velk"
        stdin = self.terminal.slave
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
               "HOME": self.dir, "LANG": "C.UTF-8"}  # HOME: no user's configuration is read
        if kind == "velk":
            os.symlink(self.line.path, os.path.join(self.dir, "COM1"))
            with open(os.path.join(self.dir, "VELK.SET"), "wb") as f:
                f.write(b"1\r\n%d\r\n%d\r\n0\r\n%s\r\n" % (speed, interval, model.encode()))
            argv = [os.path.abspath(velk_binary)]
        elif kind == "picocom":
            argv = ["picocom", "-b", str(speed), "--noinit", "--noreset", "-q", self.line.path]
        elif kind == "tio":
            argv = ["tio", "-b", str(speed), self.line.path]
        elif kind == "cat":
            argv = ["cat"]
            stdin = self.line.slave
        else:
            raise ValueError(kind)

        def become_session_leader():
            # The terminal as the controlling terminal, as in a real login: SIGWINCH and
            # hang-ups reach the program, and tcsetattr on it behaves as it does there.
            os.setsid()
            fcntl.ioctl(1, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(argv, stdin=stdin, stdout=self.terminal.slave,
                                     stderr=self.terminal.slave, cwd=self.dir, env=env,
                                     preexec_fn=become_session_leader, close_fds=True)
        self.pid = self.proc.pid
        self.terminal_drain = None
        self.line_drain = None

    def drain(self, line_times=False, watch=None):
        """Reads and throws away both far sides in the background from now on."""
        self.terminal_drain = Drain(self.terminal.master, watch=watch)
        self.line_drain = Drain(self.line.master, times=line_times)
        self.terminal_drain.start()
        self.line_drain.start()

    def stop_drains(self):
        for d in (self.terminal_drain, self.line_drain):
            if d is not None:
                d.stop()
        self.terminal_drain = self.line_drain = None

    def wait_ready(self, limit_s=5.0):
        """Until the program's start-up output has come and the terminal has been quiet for a
        while (velk: banner and settings line; picocom and tio: their greeting)."""
        self.terminal_drain.wait_quiet(0.3, limit_s)
        return self.alive()

    def alive(self):
        return self.proc.poll() is None

    def terminal_restored(self):
        return termios.tcgetattr(self.terminal.slave) == self.original_termios

    def stop(self, limit_s=3.0):
        """SIGTERM, then the time until the terminal is given back: its settings as before the
        start and, for a program that used it, the alternate screen left. Returns (ms or None,
        exit status). The drains must be stopped: this reads the terminal itself."""
        self.stop_drains()
        seen = b""
        left = not self.uses_alternate_screen
        restored_ms = None
        start = time.monotonic_ns()
        self.proc.send_signal(signal.SIGTERM)
        poller = select.poll()
        poller.register(self.terminal.master, select.POLLIN)
        line_poller = self.line.master
        while time.monotonic_ns() - start < limit_s * 1e9:
            # Looked at every 0.1 ms or so: poll() itself would round its wait up to 1 ms.
            if poller.poll(0):
                try:
                    data = os.read(self.terminal.master, 1 << 16)
                except OSError:
                    data = b""
                if LEAVE_ALTERNATE_SCREEN in seen + data:
                    left = True
                seen = (seen + data)[-16:]  # a sequence split across two reads
            else:
                time.sleep(0.0001)
            # The line too: a program that drains its output before it ends must not wait on us.
            try:
                r, _, _ = select.select([line_poller], [], [], 0)
                if r:
                    os.read(line_poller, 1 << 16)
            except OSError:
                pass
            if left and self.terminal_restored():
                restored_ms = (time.monotonic_ns() - start) / 1e6
                break
        try:
            status = self.proc.wait(limit_s)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        return restored_ms, status

    def close(self):
        self.stop_drains()
        if self.alive():
            self.proc.kill()
            self.proc.wait()
        self.line.close()
        self.terminal.close()
        shutil.rmtree(self.dir, ignore_errors=True)
