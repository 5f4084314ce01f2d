"""Fault suite: the real front end in an 80 x 25 pseudo-terminal, one fault at
a time. For each case: no crash, the failure shown as it should be, the exit
code, every table file left complete and the terminal restored."""
import os
import resource
import shutil
import signal
import struct
import threading
import time
import unittest

from harness import Session, Workspace, answer_dialog, read_table
from test_run import MATRIX, RESULTS, readf, write_table

TABLES = ("temp.dbf", "TEMP2.dbf", "mat.dbf", "mtrx_rel.dbf", "div_temp.dbf", "plurimet.dbf", "t_nodes.dbf")


def parents(path):
    """Every directory above path, up to the root."""
    path = os.path.realpath(path)
    while os.path.dirname(path) != path:
        path = os.path.dirname(path)
        yield path


def big_matrix(rows, cols):
    line = ",".join(str((i % 7) + 1) for i in range(cols)).encode() + b"\r\n"
    return line * rows


def wait_for_file(s, path, timeout=20):
    """Reads the program's output until path exists."""
    end = time.time() + timeout
    while not os.path.exists(path):
        if time.time() > end or s.proc.poll() is not None:
            raise AssertionError(f"{path} never appeared; screen:\n{s.text()}")
        s.pump(0.02)


class SlowMatrix:
    """The matrix file as a named pipe that the test fills: the import can
    read no further than the rows written so far, so a signal sent between
    two parts is certain to arrive while the import runs."""

    def __init__(self, path, rows, cols):
        os.mkfifo(path)
        self.path, self.rows, self.line = path, rows, big_matrix(1, cols)
        self.first_part = threading.Event()
        self.go_on = threading.Event()
        self.thread = threading.Thread(target=self._write, daemon=True)
        self.thread.start()

    def _write(self, first=1000):
        try:
            with open(self.path, "wb") as pipe:  # waits for the program to open it
                pipe.write(self.line * first)
                pipe.flush()
                self.first_part.set()
                self.go_on.wait(60)
                for _ in range(first, self.rows, 100):
                    pipe.write(self.line * 100)
        except BrokenPipeError:
            pass  # the program stopped reading
        finally:
            self.first_part.set()

    def wait_first_part(self, s, timeout=20):
        """Reads the program's output until the first rows have gone into the pipe."""
        end = time.time() + timeout
        while not self.first_part.is_set():
            if time.time() > end:
                raise AssertionError(f"the import never read the matrix; screen:\n{s.text()}")
            s.pump(0.02)

    def write_the_rest(self):
        self.go_on.set()

    def join(self):
        self.thread.join(60)
        if self.thread.is_alive():
            raise AssertionError("the matrix writer is still blocked")


class FaultCase(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()

    def tearDown(self):
        self.ws.cleanup()

    def assertTablesComplete(self):
        for name in TABLES + ("labels.dbf",):
            path = os.path.join(self.ws.work, name)
            if not os.path.exists(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if name == "labels.dbf" and getattr(self, "labels_damaged", False):
                continue
            self.assertGreaterEqual(len(data), 33, name)
            n = struct.unpack_from("<I", data, 4)[0]
            hlen, rlen = struct.unpack_from("<HH", data, 8)
            self.assertEqual(len(data), hlen + rlen * n + 1, name)
            self.assertEqual(data[-1:], b"\x1a", name)

    def finish(self, s, code):
        self.assertEqual(s.finish(), code, s.stderr())
        self.assertTrue(s.mode_restored(), "terminal left in raw mode")
        self.assertNotIn(b"Unrecoverable", s.stderr())
        self.assertTablesComplete()


class DiskFaults(FaultCase):
    def test_file_size_limit_while_tables_are_written(self):
        self.ws.write("mat.txt", big_matrix(400, 60))  # TEMP2.dbf grows past the limit
        limit = 256 * 1024

        def limit_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        with self.ws.session(preexec=limit_files) as s:
            answer_dialog(s, "mat", "60")
            s.wait_for("Quit", timeout=60)
            self.assertIn("Write error", s.text())
            self.assertIn("(DOS Error 112)", s.text())
            s.send("q")
            self.assertEqual(s.finish(), 1)
            self.assertTrue(s.mode_restored())
        self.assertIn(b"(DOS Error 112)", s.stderr())
        self.assertTablesComplete()

    @unittest.skipUnless(os.getuid() == 0, "needs to switch to an unprivileged user")
    def test_read_only_working_directory(self):
        self.ws.write("mat.txt", MATRIX)
        os.chmod(self.ws.root, 0o755)
        os.chmod(self.ws.tmp, 0o777)
        os.chmod(self.ws.log, 0o777)
        # The unprivileged user may not be able to enter the checkout (a
        # clone under a private home directory): it runs a copy of the
        # program from the workspace, which it can reach.
        program = os.path.join(self.ws.root, "program", "plurimet-console")
        os.mkdir(os.path.dirname(program), 0o755)
        shutil.copy(os.environ["PLURIMET_CONSOLE"], program)
        os.chmod(program, 0o755)
        blocked = [d for d in parents(self.ws.root) if os.stat(d).st_mode & 0o001 == 0]
        if blocked:
            self.skipTest("the workspace lies under %s, which other users cannot enter" % blocked[0])

        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)

        with Session(self.ws.work, env=self.ws.env(), preexec=as_nobody, program=program) as s:
            s.wait_for("Quit")
            self.assertIn("Create error: temp.dbf", s.text())
            self.assertIn("(DOS Error 5)", s.text())
            s.send("q")
            self.assertEqual(s.finish(), 1)
            self.assertTrue(s.mode_restored())
        self.assertTrue(s.stderr().startswith(b"\r\nError DBFNTX/1004  Create error: temp.dbf (DOS Error 5)"))


class EngineFaults(FaultCase):
    EARLIER_CSV = b'"LABEL","SUM"\r\n"v1",999'

    def engine(self, script):
        with open(os.path.join(self.ws.bin, "plurimet"), "w") as f:
            f.write("#!/bin/sh\n" + script)

    def run_with_engine(self, script, results2_before=None, keys=None, code=0, results=None):
        self.engine(script)
        self.ws.write("mat.txt", MATRIX)
        if results2_before is not None:
            self.ws.write("results2.txt", results2_before)
        with self.ws.session(results=results) as s:
            answer_dialog(s, "mat", "3")
            if keys:
                keys(s)
            self.finish(s, code)
        return s

    def assertNothingAssembled(self, s, what):
        """The run ends with exit code 1 after the engine: the wait message,
        then what happened and that no results were assembled, on the screen
        and on standard error; no result file of an earlier run is left."""
        self.assertEqual(s.line(20)[5:22], " Please, wait >> ")
        self.assertEqual(s.line(21).rstrip(), what)
        self.assertEqual(s.line(22).rstrip(), "No results were assembled.")
        # After what the shell itself wrote there, if anything.
        self.assertTrue(s.stderr().endswith(b"\r\n" + what.encode() + b"\r\nNo results were assembled."),
                        s.stderr())
        for name in ("plurimet.csv", "plurimet.dbf", "div_temp.dbf", "t_nodes.dbf", "temp.txt"):
            self.assertFalse(self.ws.exists(name), name)
        # The rest of the run is as it was: the placeholders, the engine input.
        self.assertEqual(self.ws.read("results.txt"), b"mat\x1a")
        self.assertEqual(readf(self.ws.tmp, "f3.txt"), b"1,2,3\r\n0,0,0\r\n4,0,6")

    def earlier_results(self):
        """What an earlier run left: its result files and its engine results."""
        self.ws.write("plurimet.csv", self.EARLIER_CSV)
        write_table(os.path.join(self.ws.work, "plurimet.dbf"), [("LABEL", "C", 50, 0)], [("v1",)])
        return b"".join(l.encode() + b"\r\n" for l in RESULTS)

    def test_engine_missing(self):
        # A front end alone in its directory, and no engine in PATH.
        alone = os.path.join(self.ws.root, "alone")
        os.mkdir(alone)
        shutil.copy(os.environ["PLURIMET_CONSOLE"], alone)
        os.remove(os.path.join(self.ws.bin, "plurimet"))
        self.ws.write("mat.txt", MATRIX)
        self.ws.write("results2.txt", self.earlier_results())
        env = self.ws.env()
        env["PATH"] = self.ws.bin + ":/usr/bin:/bin"
        with Session(self.ws.work, env=env, program=os.path.join(alone, "plurimet-console")) as s:
            answer_dialog(s, "mat", "3")
            self.finish(s, 1)
        self.assertNothingAssembled(s, "The engine plurimet was not found on PATH or beside plurimet-console.")

    def test_engine_fails(self):
        cases = [
            ("crash", "kill -SEGV $$\n", "The engine plurimet was ended by signal 11."),
            ("exit 1", 'cp "$STANDIN_RESULTS" results2.txt\nexit 1\n', "The engine plurimet ended with status 1."),
            ("no results written", "exit 0\n", "The engine plurimet ended without writing results2.txt."),
        ]
        for name, script, what in cases:
            with self.subTest(name):
                for f in os.listdir(self.ws.work):
                    os.remove(os.path.join(self.ws.work, f))
                earlier = self.earlier_results()
                s = self.run_with_engine(script, results2_before=earlier, code=1, results=self.ws.results(RESULTS))
                self.assertNothingAssembled(s, what)

    def test_engine_failing_without_earlier_results_keeps_the_placeholder(self):
        s = self.run_with_engine("exit 2\n", code=1)
        self.assertNothingAssembled(s, "The engine plurimet ended with status 2.")
        self.assertEqual(self.ws.read("results2.txt"), b"mat\x1a")

    def test_engine_hangs_until_interrupted(self):
        started = os.path.join(self.ws.log, "engine-started")

        def interrupt(s):
            wait_for_file(s, started)  # the engine has the terminal
            s.send(b"\x03")  # Ctrl+C reaches the engine, not the front end
        # The marker is made by the process that then waits, once it has
        # the default Ctrl+C action. Made by the shell before it starts a
        # sleep, a Ctrl+C could come while the shell forks, be taken by the
        # shell's own handler in the child, and leave the sleep running.
        waits = 'exec perl -e \'open my $f, ">", shift; close $f; sleep 600\' "$STANDIN_LOG/engine-started"\n'
        s = self.run_with_engine(waits, keys=interrupt, code=1)
        self.assertNothingAssembled(s, "The engine plurimet was ended by signal 2.")

    def test_terminal_closed_while_the_engine_runs(self):
        # The whole process group is signalled, as when the terminal closes:
        # the engine dies, and the results of an earlier run must not be
        # passed off as this run's.
        self.engine('touch "$STANDIN_LOG/engine-started"\nexec sleep 600\n')
        self.ws.write("mat.txt", MATRIX)
        self.ws.write("results2.txt", b"".join(l.encode() + b"\r\n" for l in RESULTS))
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                started = os.path.join(self.ws.log, "engine-started")
                if os.path.exists(started):
                    os.remove(started)
                with self.ws.session() as s:
                    answer_dialog(s, "mat", "3")
                    wait_for_file(s, started)
                    os.killpg(s.proc.pid, sig)
                    self.finish(s, 1)
                for name in ("plurimet.dbf", "plurimet.csv", "div_temp.dbf", "t_nodes.dbf"):
                    self.assertFalse(self.ws.exists(name), name)

    def test_engine_that_turns_echo_off(self):
        # The end gives back the mode found at start-up, not the one the
        # engine left (finish checks the mode).
        self.run_with_engine('stty -echo\ncp "$STANDIN_RESULTS" results2.txt\n', results=self.ws.results(RESULTS))
        self.assertTrue(self.ws.read("plurimet.csv").startswith(b'"LABEL"'))

    def test_odd_results_the_import_reads(self):
        # One line per variable, but values past the twelfth, short lines,
        # LF line ends, a line of megabytes: read as the import reads them.
        cases = {
            "too many values": b"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n" * 3,
            "too few values": b"0.5,0.25\r\n" * 3,
            "bare LF": b"0.1,0.2\n0.3,0.4\n0.5,0.6\n",
            "a 10 MB line": b"1," * (5 * 1024 * 1024) + b"\r\n1\r\n2\r\n",
        }
        for name, data in cases.items():
            with self.subTest(name):
                path = os.path.join(self.ws.root, "odd-results")
                with open(path, "wb") as f:
                    f.write(data)
                self.run_with_engine('cp "%s" results2.txt\n' % path)
                _, fields, recs = read_table(self.ws.read("plurimet.dbf"))
                self.assertEqual(len(fields), 14)
                self.assertEqual(len(recs), 3)
                self.assertEqual(self.ws.read("plurimet.csv").count(b"\r\n"), 3)
        _, _, recs = read_table(self.ws.read("plurimet.dbf"))
        self.assertEqual([r[1]["DIV_STAR"].strip() for r in recs], ["1.000000000", "1.000000000", "2.000000000"])

    def test_results_that_are_not_this_runs(self):
        # Another line count than variables, or a value that is no number:
        # another program wrote them, or another run. Nothing is assembled.
        good = [l.encode() for l in RESULTS]
        cases = [
            ("too few lines", b"\r\n".join(good[:2]) + b"\r\n",
             "results2.txt ends after line 2 of the 3 variables."),
            ("too many lines", b"\r\n".join(good + good[:1]) + b"\r\n",
             "results2.txt, line 4: more lines than the 3 variables."),
            ("nan", b"\r\n".join([good[0], b"0.1,nan,1,0,0,0,1,0,0,0,4,1", good[2]]) + b"\r\n",
             'results2.txt, line 2: value 2, "nan", is not a number.'),
            ("inf and words", b"\r\n".join(good[:2] + [b"inf,abc,1,0,0,0,1,0,0,0,4,1"]) + b"\r\n",
             'results2.txt, line 3: value 1, "inf", is not a number.'),
        ]
        for name, data, what in cases:
            with self.subTest(name):
                for f in os.listdir(self.ws.work):
                    os.remove(os.path.join(self.ws.work, f))
                path = os.path.join(self.ws.root, "bad-results")
                with open(path, "wb") as f:
                    f.write(data)
                s = self.run_with_engine('cp "%s" results2.txt\n' % path, code=1)
                self.assertNothingAssembled(s, what)


class LabelFaults(FaultCase):
    def labels(self, data):
        with open(os.path.join(self.ws.work, "labels.dbf"), "wb") as f:
            f.write(data)
        self.labels_damaged = True

    def good_labels(self, fields=(("LABEL", "C", 20, 0),), records=(("a",), ("b",), ("c",))):
        path = os.path.join(self.ws.root, "labels.dbf")
        write_table(path, list(fields), list(records))
        with open(path, "rb") as f:
            return f.read()

    def run_to_box(self, expect):
        self.ws.write("mat.txt", MATRIX)
        s = self.ws.session(results=self.ws.results(RESULTS))
        answer_dialog(s, "mat", "3")
        s.wait_for("Quit")
        self.assertIn(expect, s.text())
        return s

    def test_truncated(self):
        self.labels(self.good_labels()[:20])
        with self.run_to_box("Read error: labels.dbf") as s:
            s.send("q")
            self.finish(s, 1)

    def test_wrong_version_byte(self):
        data = bytearray(self.good_labels())
        data[0] = 0x04
        self.labels(bytes(data))
        with self.run_to_box("Corruption detected: labels.dbf") as s:
            s.send("q")
            self.finish(s, 1)

    def test_numeric_label(self):
        self.labels(self.good_labels(fields=(("LABEL", "N", 5, 0),), records=(("1",), ("2",))))
        with self.run_to_box("Error BASE/1100  Argument error: TRIM") as s:
            self.assertNotIn("Retry", s.text())
            s.send("q")
            self.finish(s, 1)

    def test_no_label_field(self):
        self.labels(self.good_labels(fields=(("NAME", "C", 10, 0),), records=(("x",),)))
        with self.run_to_box("Error BASE/1003  Variable does not exist: LABEL") as s:
            s.send("q")
            self.finish(s, 1)
        self.assertTrue(s.stderr().startswith(b"\r\nError BASE/1003  Variable does not exist: LABEL\r\nCalled from "))

    def test_hundred_thousand_records(self):
        records = [("label %d" % i,) for i in range(100000)]
        self.labels(self.good_labels(records=records))
        self.labels_damaged = False
        self.ws.write("mat.txt", MATRIX)
        with self.ws.session(results=self.ws.results(RESULTS)) as s:
            answer_dialog(s, "mat", "3")
            self.finish(s, 0)
        _, _, recs = read_table(self.ws.read("plurimet.dbf"))
        self.assertEqual([r[1]["LABEL"].rstrip() for r in recs], ["label 0", "label 1", "label 2"])
        self.assertEqual(self.ws.read("labels.csv").count(b"\r\n"), 99999)


class Signals(FaultCase):
    def test_terminate_during_each_key_wait(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            for where in ("dialog", "over-limit wait", "empty-column wait"):
                with self.subTest(signal=sig.name, where=where):
                    self.ws.write("mat.txt", b"1,0\r\n")
                    with self.ws.session() as s:
                        s.wait_for("variables")
                        if where == "over-limit wait":
                            answer_dialog(s, "mat", "5000")
                            s.wait_for("Press any key")
                        elif where == "empty-column wait":
                            answer_dialog(s, "mat", "2")
                            s.wait_for("Press any key")
                        s.signal(sig)
                        self.finish(s, 1)

    def test_terminate_during_import(self):
        rows = 20000
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                for name in os.listdir(self.ws.work):
                    os.remove(os.path.join(self.ws.work, name))
                matrix = SlowMatrix(os.path.join(self.ws.work, "mat.txt"), rows, 200)
                with self.ws.session() as s:
                    answer_dialog(s, "mat", "200")
                    matrix.wait_first_part(s)
                    s.signal(sig)
                    matrix.write_the_rest()
                    self.finish(s, 1)
                matrix.join()
                # Stopped inside the import, with the table closed complete,
                # and nothing made from it after the request.
                _, _, recs = read_table(self.ws.read("TEMP2.dbf"))
                self.assertGreaterEqual(len(recs), 1)
                self.assertLess(len(recs), rows)
                for name in ("mat.dbf", "mtrx_rel.dbf", "plurimet.csv"):
                    self.assertFalse(self.ws.exists(name), name)

    def test_kill_during_import_then_fresh_run(self):
        matrix = SlowMatrix(os.path.join(self.ws.work, "mat.txt"), 20000, 200)
        with self.ws.session() as s:
            answer_dialog(s, "mat", "200")
            matrix.wait_first_part(s)
            s.signal(signal.SIGKILL)
            matrix.write_the_rest()
            s.finish()
        matrix.join()
        os.remove(os.path.join(self.ws.work, "mat.txt"))
        self.ws.write("mat.txt", MATRIX)
        with self.ws.session(results=self.ws.results(RESULTS)) as s:
            answer_dialog(s, "mat", "3")
            self.finish(s, 0)
        self.assertEqual(self.ws.read("plurimet.csv").count(b"\r\n"), 3)


class ActiveOperations(FaultCase):
    """The "Called from" and "Cancelled at: " lines name every active
    operation by its own name, innermost first, down to the run driver."""

    MODULE = "plurimet-console"

    def test_lines_for_each_operation(self):
        numeric_labels = os.path.join(self.ws.root, "numeric-labels.dbf")
        write_table(numeric_labels, [("LABEL", "N", 5, 0)], [("1",), ("2",)])
        wide = b"999999999.6,1\r\n1,1\r\n"  # 1000000000 does not fit the integer matrix
        cases = [
            ("cancel in the form", b"1,1\r\n", None, "", b"\x1bc",
             "\r\nCancelled at: READMODAL (0)\r\nMAIN (22) in %s\r\n" % self.MODULE, 0),
            ("cancel at the over-limit wait", b"1,1\r\n", "5000", "Press any key", b"\x1bc",
             "\r\nCancelled at: __WAIT (0)\r\nMAIN (28) in %s\r\n" % self.MODULE, 0),
            ("cancel at the empty-column wait", b"1,0\r\n", "2", "Press any key", b"\x1bc",
             "\r\nCancelled at: __WAIT (0)\r\nMAIN (95) in %s\r\n" % self.MODULE, 0),
            ("quit in an append", wide, "2", "Quit", b"q",
             "\r\nError DBFNTX/1021  Data width error: V1\r\nCalled from __DBAPP(0)  \r\nCalled from MAIN(68)  ", 1),
            ("cancel in the box of an append", wide, "2", "Quit", b"\x1bc",
             "\r\nCancelled at: ALERT (0)\r\nDEFERROR (0)\r\n__DBAPP (0)\r\nMAIN (68) in %s\r\n" % self.MODULE, 0),
            ("quit in TRIM", MATRIX, "3", "Quit", b"q",
             "\r\nError BASE/1100  Argument error: TRIM\r\nCalled from TRIM(0)  \r\nCalled from MAIN(163)  ", 1),
        ]
        for name, matrix, count, wait, keys, expected, code in cases:
            with self.subTest(name):
                for f in os.listdir(self.ws.work):
                    os.remove(os.path.join(self.ws.work, f))
                self.ws.write("mat.txt", matrix)
                if name == "quit in TRIM":
                    shutil.copy(numeric_labels, os.path.join(self.ws.work, "labels.dbf"))
                with self.ws.session(results=self.ws.results(RESULTS)) as s:
                    if count is None:
                        s.wait_for("variables")
                    else:
                        answer_dialog(s, "mat", count)
                        s.wait_for(wait)
                    s.send(keys)
                    self.finish(s, code)
                self.assertEqual(s.stderr().decode("latin-1"), expected)


class Terminals(unittest.TestCase):
    def test_terminal_kinds_and_sizes(self):
        for term in ("xterm-256color", "screen-256color", "linux"):
            for rows, cols in ((25, 80), (50, 132)):
                with self.subTest(term=term, size=(rows, cols)):
                    ws = Workspace()
                    try:
                        ws.write("mat.txt", MATRIX)
                        with ws.session(results=ws.results(RESULTS), rows=rows, cols=cols, term=term) as s:
                            answer_dialog(s, "mat", "3")
                            self.assertEqual(s.finish(), 0)
                            self.assertTrue(s.mode_restored())
                            self.assertEqual(s.line(20)[5:22], " Please, wait >> ")
                        self.assertTrue(ws.read("plurimet.csv").startswith(b'"LABEL"'))
                    finally:
                        ws.cleanup()

    def test_tiny_terminal_uses_the_line_form(self):
        ws = Workspace()
        try:
            with ws.session(rows=4, cols=40) as s:
                s.pump(0.5)
                s.send("mat\r2\r")
                s.wait_for("(Quit, Retry, Default)")
                s.send("q")
                self.assertEqual(s.finish(), 1)
                self.assertTrue(s.mode_restored())
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
