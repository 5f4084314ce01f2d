"""End-to-end harness: runs plurimet-console in a pseudo-terminal of a given
size in a scratch directory, with a stand-in engine first in PATH, types keys,
and gives the screen (through a terminal emulator), standard error, the exit
code and the terminal's mode afterwards.

The program under test comes from the environment variable PLURIMET_CONSOLE.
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
import time

import pyte

PROGRAM = os.environ.get("PLURIMET_CONSOLE", "")

# Stand-in engine: records the engine input it was given, then writes the
# results file named by STANDIN_RESULTS (or nothing, when unset).
STANDIN_ENGINE = r"""#!/bin/sh
cp "${TMPDIR:-/tmp}/f3.txt" "$STANDIN_LOG/f3-seen.txt" 2>/dev/null
pwd > "$STANDIN_LOG/engine-cwd.txt"
if [ -n "$STANDIN_RESULTS" ]; then cp "$STANDIN_RESULTS" results2.txt; fi
exit 0
"""


class Session:
    """One run of the program. Use as a context manager."""

    def __init__(self, workdir, rows=25, cols=80, env=None, term="xterm-256color", preexec=None, program=None):
        self.workdir = workdir
        self.rows, self.cols = rows, cols
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.initial_mode = termios.tcgetattr(slave)
        self.master, self.slave = master, slave
        full_env = dict(os.environ)
        full_env["TERM"] = term
        full_env.update(env or {})
        self.stderr_path = os.path.join(tempfile.mkdtemp(), "stderr")
        self.stderr_file = open(self.stderr_path, "wb")

        def child_setup():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if preexec:
                preexec()

        self.proc = subprocess.Popen([program or PROGRAM], stdin=slave, stdout=slave, stderr=self.stderr_file,
                                     cwd=workdir, env=full_env, preexec_fn=child_setup, close_fds=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)
        self.stderr_file.close()

    # --- output ---
    def pump(self, seconds=0.05):
        end = time.time() + seconds
        while True:
            left = end - time.time()
            r, _, _ = select.select([self.master], [], [], max(left, 0))
            if r:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return
                if not data:
                    return
                self.raw += data
                self.stream.feed(data)
                # Answer a cursor-position query as a terminal would.
                if b"\x1b[6n" in data:
                    y, x = self.screen.cursor.y, self.screen.cursor.x
                    os.write(self.master, f"\x1b[{y + 1};{x + 1}R".encode())
            elif left <= 0:
                return

    def wait_for(self, text, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            self.pump(0.05)
            if text in self.text():
                return True
            if self.proc.poll() is not None:
                self.pump(0.1)
                return text in self.text()
        raise AssertionError(f"timed out waiting for {text!r}; screen:\n{self.text()}")

    def text(self):
        return "\n".join(self.screen.display)

    def line(self, row):
        return self.screen.display[row]

    def cursor(self):
        return self.screen.cursor.y, self.screen.cursor.x

    # --- input ---
    def send(self, data, settle=0.15):
        if isinstance(data, str):
            data = data.encode("latin-1")
        os.write(self.master, data)
        self.pump(settle)

    def signal(self, sig):
        self.proc.send_signal(sig)

    def finish(self, timeout=60):
        end = time.time() + timeout
        while self.proc.poll() is None and time.time() < end:
            self.pump(0.05)
        if self.proc.poll() is None:
            raise AssertionError(f"program did not end; screen:\n{self.text()}")
        self.pump(0.1)
        self.stderr_file.flush()
        return self.proc.returncode

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def mode_restored(self):
        now = termios.tcgetattr(self.slave)
        return now == self.initial_mode


class Workspace:
    """A scratch working directory, a temporary directory and the stand-in
    engine's directory."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="pm-e2e-")
        self.work = os.path.join(self.root, "work")
        self.tmp = os.path.join(self.root, "tmp")
        self.bin = os.path.join(self.root, "bin")
        self.log = os.path.join(self.root, "log")
        for d in (self.work, self.tmp, self.bin, self.log):
            os.mkdir(d)
        engine = os.path.join(self.bin, "plurimet")
        with open(engine, "w") as f:
            f.write(STANDIN_ENGINE)
        os.chmod(engine, 0o755)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write(self, name, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(os.path.join(self.work, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(os.path.join(self.work, name))

    def results(self, lines):
        """Makes the stand-in engine write these lines as results2.txt."""
        path = os.path.join(self.root, "results2.standin")
        with open(path, "wb") as f:
            f.write(b"".join(l.encode() + b"\r\n" for l in lines))
        return path

    def env(self, results=None, tmp=None):
        e = {
            "PATH": self.bin + ":" + os.environ.get("PATH", ""),
            "TMPDIR": self.tmp if tmp is None else tmp,
            "STANDIN_LOG": self.log,
        }
        if results:
            e["STANDIN_RESULTS"] = results
        return e

    def session(self, results=None, tmp=None, **kw):
        return Session(self.work, env=self.env(results, tmp), **kw)


def answer_dialog(s, name, count):
    """Types the two dialog fields; a full field moves on by itself."""
    s.wait_for("variables")
    s.send(name + ("" if len(name) >= 8 else "\r"))
    s.send(count + ("" if len(count) >= 10 else "\r"))


def read_table(data):
    """Parses a table file: (header dict, fields, records as (deleted, {name: text}))."""
    n = struct.unpack_from("<I", data, 4)[0]
    hlen, rlen = struct.unpack_from("<HH", data, 8)
    fields = []
    pos = 32
    offset = 1
    while pos < hlen - 1 and data[pos] != 0x0D:
        name = data[pos:pos + 11].split(b"\0")[0].decode("latin-1")
        ftype = chr(data[pos + 11])
        length, dec = data[pos + 16], data[pos + 17]
        if ftype == "C":
            length, dec = length + 256 * dec, 0
        fields.append((name, ftype, length, dec, offset))
        offset += length
        pos += 32
    records = []
    for k in range(n):
        rec = data[hlen + k * rlen: hlen + (k + 1) * rlen]
        values = {f[0]: rec[f[4]:f[4] + f[2]].decode("latin-1") for f in fields}
        records.append((rec[:1] == b"*", values))
    header = {"version": data[0], "count": n, "hlen": hlen, "rlen": rlen, "size": len(data)}
    return header, [(f[0], f[1], f[2], f[3]) for f in fields], records
