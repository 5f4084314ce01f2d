"""End-to-end runs of the Windows programs under Wine, in an 80x25
pseudo-terminal (Wine draws the console there and turns key presses into
console input events), driven by keys as the POSIX end-to-end tests are.

Environment: PM_WINE_RUN and PM_WINEPREFIX (the runner and its prefix),
PM_WIN_CONSOLE (plurimet-console.exe, with plurimet.exe beside it),
PM_HOLD_FILE (hold_file.exe, which holds a file open), PM_TALL_CONSOLE
(tall_console.exe, which runs the program in a 9001-row console), PM_WORK_FOLDER (the
name of the folder the run works in, "work" by default) and, for
the byte-for-byte comparison, PM_POSIX_CONSOLE (the POSIX build's
plurimet-console, with its plurimet beside it).
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Session, answer_dialog  # noqa: E402
from test_run import write_table  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
WINE_RUN = os.environ.get("PM_WINE_RUN", "")
PREFIX = os.environ.get("PM_WINEPREFIX", "")
WIN_CONSOLE = os.environ.get("PM_WIN_CONSOLE", "")
HOLD_FILE = os.environ.get("PM_HOLD_FILE", "")
TALL_CONSOLE = os.environ.get("PM_TALL_CONSOLE", "")
POSIX_CONSOLE = os.environ.get("PM_POSIX_CONSOLE", "")
C_TEMP = os.path.join(PREFIX, "drive_c", "temp")
RESULT_FILES = ["plurimet.csv", "plurimet.txt", "temp.txt", "results2.txt", "labels.csv",
                "plurimet.dbf", "journals.dbf", "mtrx_rel.dbf"]


def wait_until_raw(s, timeout=30):
    """Waits until Wine has put the terminal in raw mode (no echo, no line
    editing): keys typed before that would be echoed and held by the
    terminal's own line discipline instead of reaching the console."""
    end = time.time() + timeout
    while time.time() < end:
        lflag = termios.tcgetattr(s.slave)[3]
        if not lflag & (termios.ECHO | termios.ICANON):
            return
        s.pump(0.05)
    raise AssertionError("the terminal never left line mode")


def start(s, name, count):
    """Answers the dialog once the program shows it and can take keys."""
    s.wait_for("variables")
    wait_until_raw(s)
    answer_dialog(s, name, count)


def run_dialog(program, work, env=None, keys=None, name="journals", count="8"):
    """Runs program in work, answers the dialog (journals, 8), then presses
    each key once its text is shown; returns the session after the program
    ended."""
    s = Session(work, program=program, env=env)
    with s:
        start(s, name, count)
        for shown, key in keys or []:
            if not s.wait_for(shown, timeout=60):
                raise AssertionError(f"{shown!r} never shown; screen:\n{s.text()}")
            s.screen_before_key = s.text()
            s.send(key)
        s.code = s.finish(timeout=120)
        s.final_text = s.text()
    return s


class WineRun(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pm-wine-")
        # The runner: wine-run.sh with the prefix and the program, as one path.
        self.program = os.path.join(self.root, "plurimet-console")
        with open(self.program, "w") as f:
            f.write(f'#!/bin/sh\nexec "{WINE_RUN}" "{PREFIX}" "{WIN_CONSOLE}"\n')
        os.chmod(self.program, 0o755)
        # PM_WORK_FOLDER names the run's folder (the release tests give one
        # outside the ANSI code page).
        self.work = os.path.join(self.root, os.environ.get("PM_WORK_FOLDER", "work"))
        shutil.copytree(EXAMPLES, self.work)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def read(self, work, name):
        with open(os.path.join(work, name), "rb") as f:
            return f.read()

    def test_normal_run_with_labels(self):
        os.makedirs(C_TEMP, exist_ok=True)
        s = run_dialog(self.program, self.work)
        self.assertEqual(s.code, 0, s.final_text)
        f3 = self.read(C_TEMP, "f3.txt")
        self.assertTrue(f3.startswith(b"12,0,3,1,0,7,2,0\r\n"), f3[:40])
        csv = self.read(self.work, "plurimet.csv")
        self.assertTrue(csv.startswith(b'"LABEL","DIV_STAR"'), csv[:40])
        self.assertEqual(len(csv.split(b"\r\n")), 9)  # the header and the eight journals
        if not POSIX_CONSOLE:
            self.skipTest("no POSIX build to compare the result files with")
        posix_work = os.path.join(self.root, "posix")
        shutil.copytree(EXAMPLES, posix_work)
        tmp = os.path.join(self.root, "tmp")
        os.mkdir(tmp)
        p = run_dialog(POSIX_CONSOLE, posix_work, env={"TMPDIR": tmp})
        self.assertEqual(p.code, 0, p.final_text)
        self.assertEqual(self.read(tmp, "f3.txt"), f3)
        for name in RESULT_FILES:
            win, posix = self.read(self.work, name), self.read(posix_work, name)
            if name.endswith(".dbf"):
                # The header's date of last update (bytes 1-3) is today's on both.
                win, posix = win[:1] + win[4:], posix[:1] + posix[4:]
            self.assertEqual(win, posix, name)

    def test_missing_c_temp(self):
        shutil.rmtree(C_TEMP, ignore_errors=True)
        s = run_dialog(self.program, self.work, keys=[("Quit", "q")])
        self.assertIn("Create error", s.screen_before_key)
        self.assertIn("(DOS Error 3)", s.screen_before_key)
        self.assertEqual(s.code, 1, s.final_text)
        self.assertFalse(os.path.exists(C_TEMP))
        os.makedirs(C_TEMP, exist_ok=True)

    def test_box_in_view_of_a_tall_console(self):
        # The Windows 10 console's default: 9001 rows of buffer, a window of
        # about 30. The failure box, centred on the whole buffer, must be
        # inside the window while it waits (tall_console.exe reads the window
        # and answers the dialog and the box itself).
        if not TALL_CONSOLE:
            self.skipTest("no tall_console.exe")
        shutil.rmtree(C_TEMP, ignore_errors=True)
        runner = os.path.join(self.root, "tall")
        with open(runner, "w") as f:
            f.write(f'#!/bin/sh\nexec "{WINE_RUN}" "{PREFIX}" "{TALL_CONSOLE}" "{WIN_CONSOLE}" view.txt\n')
        os.chmod(runner, 0o755)
        s = Session(self.work, program=runner)
        with s:
            code = s.finish(timeout=300)
        os.makedirs(C_TEMP, exist_ok=True)
        with open(os.path.join(self.work, "view.txt")) as f:
            report = f.read().strip()
        self.assertEqual(code, 0, report)
        box, window = report.split()[1], report.split()[3]
        top, bottom = (int(n) for n in box.split(".."))
        self.assertGreater(top, 4000, report)  # centred on the whole buffer
        wtop, wbottom = (int(n) for n in window.split(".."))
        self.assertTrue(wtop <= top and bottom <= wbottom, report)

    def test_empty_column_stop(self):
        os.makedirs(C_TEMP, exist_ok=True)
        with open(os.path.join(self.work, "mat.txt"), "wb") as f:
            f.write(b"1,0,3\r\n2,0,1\r\n")
        s = run_dialog(self.program, self.work, name="mat", count="3", keys=[("Press any key", "q")])
        self.assertIn("empty column; please correct.         2", s.screen_before_key)
        self.assertEqual(s.code, 0, s.final_text)
        self.assertFalse(os.path.exists(os.path.join(self.work, "plurimet.csv")))

    def test_missing_matrix_file_default(self):
        s = run_dialog(self.program, self.work, name="mat", count="2",
                       keys=[("Default", "d"), ("Press any key", "\r")])
        self.assertIn("empty column; please correct.         1", s.screen_before_key)
        self.assertEqual(s.code, 0, s.final_text)

    def test_held_table_retry(self):
        # A table that another program holds: the open fails with the
        # system's code 32; once the holder lets go, Retry carries on.
        holder = subprocess.Popen([WINE_RUN, PREFIX, HOLD_FILE, "journals.dbf"], cwd=self.work,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"HELD")
            s = Session(self.work, program=self.program)
            with s:
                start(s, "journals", "8")
                self.assertTrue(s.wait_for("Retry", timeout=60), s.text())
                self.assertIn("(DOS Error 32)", s.text())
                holder.stdin.close()
                holder.wait(timeout=60)
                s.send("r")
                code = s.finish(timeout=120)
        finally:
            if holder.poll() is None:
                holder.kill()
            holder.wait()
            holder.stdout.close()
        self.assertEqual(code, 0)
        self.assertTrue(os.path.exists(os.path.join(self.work, "plurimet.csv")))

    def test_held_earlier_result_file_is_left_as_it_was(self):
        # An earlier run's result file is held by another program: it can be
        # neither erased nor replaced, so it keeps its bytes; the run says it
        # is an earlier run's, still exports the labels, and fails.
        os.makedirs(C_TEMP, exist_ok=True)
        with open(os.path.join(self.work, "plurimet.csv"), "wb") as f:
            f.write(b"older results")
        holder = subprocess.Popen([WINE_RUN, PREFIX, HOLD_FILE, "plurimet.csv"], cwd=self.work,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"HELD")
            s = run_dialog(self.program, self.work)
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()
        self.assertEqual(s.code, 1, s.final_text)
        self.assertEqual(self.read(self.work, "plurimet.csv"), b"older results")
        self.assertIn("        0 file(s) copied.", s.final_text)
        self.assertIn("plurimet.csv is an earlier run's: it could not be erased.", s.final_text)
        self.assertIn(b"plurimet.csv was not made: The process cannot access the file", s.stderr())
        self.assertFalse(os.path.exists(os.path.join(self.work, "plurimet.csv.part")))
        self.assertTrue(self.read(self.work, "labels.csv").startswith(b'"Journal of Applied Ecology"'))

    def test_matrix_with_lf_line_ends(self):
        # The example with LF line ends, as written on Linux and macOS, gives
        # the same engine input and result file as with CR LF.
        os.makedirs(C_TEMP, exist_ok=True)
        s = run_dialog(self.program, self.work)
        self.assertEqual(s.code, 0, s.final_text)
        f3, csv_crlf = self.read(C_TEMP, "f3.txt"), self.read(self.work, "plurimet.csv")
        lf = os.path.join(self.root, "lf")
        shutil.copytree(EXAMPLES, lf)
        with open(os.path.join(lf, "journals.txt"), "wb") as f:
            f.write(self.read(EXAMPLES, "journals.txt").replace(b"\r\n", b"\n"))
        s = run_dialog(self.program, lf)
        self.assertEqual(s.code, 0, s.final_text)
        self.assertEqual(self.read(C_TEMP, "f3.txt"), f3)
        self.assertEqual(self.read(lf, "plurimet.csv"), csv_crlf)

    def test_label_holding_a_double_quote_is_read_back_whole(self):
        os.makedirs(C_TEMP, exist_ok=True)
        labels = ["Journal %d" % k for k in range(1, 9)]
        labels[2] = 'x",5'
        write_table(os.path.join(self.work, "labels.dbf"), [("LABEL", "C", 40, 0)], [(l,) for l in labels])
        s = run_dialog(self.program, self.work)
        self.assertEqual(s.code, 0, s.final_text)
        data = self.read(self.work, "plurimet.csv").decode("latin-1")
        rows = list(csv.reader(io.StringIO(data, newline="")))
        self.assertEqual([len(r) for r in rows], [14] * 9)
        self.assertEqual([r[0] for r in rows[1:]], labels)
        self.assertIn('\r\n"Journal 2",', data)  # labels without a quote as before

    def test_results_that_are_not_this_runs(self):
        # A plurimet.bat in the folder stands in for another program of the
        # engine's name: its results2.txt has too few lines, too many, or a
        # value that is no number. Nothing is assembled.
        good = b"0.5,0.25,2,0.5,0.6,1.1,0.5,0.8,0.3,0.15,12,3\r\n"
        for name, data, what in (
                ("too few lines", good * 7, "results2.txt ends after line 7 of the 8 variables."),
                ("too many lines", good * 9, "results2.txt, line 9: more lines than the 8 variables."),
                ("nan", good * 4 + b"0.1,nan,1,0,0,0,1,0,0,0,4,1\r\n" + good * 3,
                 'results2.txt, line 5: value 2, "nan", is not a number.')):
            with self.subTest(name):
                shutil.rmtree(self.work)
                shutil.copytree(EXAMPLES, self.work)
                with open(os.path.join(self.work, "other-results.txt"), "wb") as f:
                    f.write(data)
                with open(os.path.join(self.work, "plurimet.bat"), "w") as f:
                    f.write("@copy /y other-results.txt results2.txt > nul\r\n")
                self.engine_failure(self.program, what)

    def test_two_runs_at_once(self):
        # Run A's engine (the real one, behind a plurimet.bat in A's folder
        # that waits for the file gate-go) has started; meanwhile a second
        # run in the same folder, and a run in another folder sharing
        # C:\temp, fail visibly. A then ends with its own figures.
        os.makedirs(C_TEMP, exist_ok=True)
        alone = os.path.join(self.root, "alone")
        shutil.copytree(EXAMPLES, alone)
        s = run_dialog(self.program, alone)
        self.assertEqual(s.code, 0, s.final_text)
        expected = self.read(alone, "plurimet.csv")
        engine = "Z:" + os.path.join(os.path.dirname(WIN_CONSOLE), "plurimet.exe").replace("/", "\\")
        with open(os.path.join(self.work, "plurimet.bat"), "w") as f:
            f.write("@echo off\r\necho started> gate-started\r\n:wait\r\n"
                    "if not exist gate-go goto wait\r\n\"%s\"\r\n" % engine)
        other = os.path.join(self.root, "other")
        shutil.copytree(EXAMPLES, other)
        with open(os.path.join(other, "journals.txt"), "wb") as f:
            f.write(self.read(EXAMPLES, "journals.txt").replace(b"0,", b"1,"))
        a = Session(self.work, program=self.program)
        with a:
            start(a, "journals", "8")
            end = time.time() + 60
            while not os.path.exists(os.path.join(self.work, "gate-started")):
                if time.time() > end or a.proc.poll() is not None:
                    raise AssertionError("the engine of run A never started; screen:\n" + a.text())
                a.pump(0.05)
            same = run_dialog(self.program, self.work)
            self.assertEqual(same.code, 1, same.final_text)
            self.assertIn("Another run in this folder has not ended yet; the engine was not run.", same.final_text)
            shared = run_dialog(self.program, other, keys=[("Quit", "d")])
            self.assertIn("(DOS Error 32)", shared.screen_before_key)
            self.assertEqual(shared.code, 1, shared.final_text)
            self.assertIn(b"was not written; the engine was not run.", shared.stderr())
            self.assertFalse(os.path.exists(os.path.join(other, "plurimet.csv")))
            with open(os.path.join(self.work, "gate-go"), "w"):
                pass
            self.assertEqual(a.finish(timeout=120), 0, a.text())
        self.assertEqual(self.read(self.work, "plurimet.csv"), expected)

    def test_label_holding_0x1a_keeps_every_row(self):
        # The program joins the result file itself: cmd.exe's text-mode copy
        # would stop at the 0x1A of the second label and drop six rows.
        os.makedirs(C_TEMP, exist_ok=True)
        labels = [("Journal %d" % k,) for k in range(1, 9)]
        labels[1] = ("arrow \x1a here",)
        write_table(os.path.join(self.work, "labels.dbf"), [("LABEL", "C", 40, 0)], labels)
        s = run_dialog(self.program, self.work)
        self.assertEqual(s.code, 0, s.final_text)
        rows = self.read(self.work, "plurimet.csv").split(b"\r\n")
        self.assertEqual(len(rows), 9)
        self.assertEqual(rows[2].split(b",")[0], b'"arrow \x1a here"')
        self.assertEqual([r.split(b",")[-1] for r in rows[1:]], [str(k).encode() for k in range(1, 9)])
        self.assertIn("        1 file(s) copied.", s.final_text)

    def engine_failure(self, program, what):
        """A run whose engine fails, with an earlier run's results in the
        folder: exit status 1, what happened on the screen and on standard
        error, and no result file left to pass for this run's."""
        os.makedirs(C_TEMP, exist_ok=True)
        with open(os.path.join(self.work, "plurimet.csv"), "wb") as f:
            f.write(b'"LABEL","SUM"\r\n"earlier",1')
        with open(os.path.join(self.work, "results2.txt"), "wb") as f:
            f.write(b"0.5,0.25,2,0.5,0.6,1.1,0.5,0.8,0.3,0.15,12,3\r\n" * 8)
        s = run_dialog(program, self.work)
        self.assertEqual(s.code, 1, s.final_text)
        self.assertIn(" Please, wait >> ", s.final_text)
        self.assertIn(what, s.final_text)
        self.assertIn("No results were assembled.", s.final_text)
        self.assertIn((what + "\r\nNo results were assembled.").encode(), s.stderr())
        for name in ("plurimet.csv", "plurimet.dbf", "div_temp.dbf"):
            self.assertFalse(os.path.exists(os.path.join(self.work, name)), name)

    def test_engine_missing(self):
        # The front end alone in its folder: cmd.exe finds no plurimet (9009).
        alone = os.path.join(self.root, "alone")
        os.mkdir(alone)
        shutil.copy(WIN_CONSOLE, alone)
        program = os.path.join(self.root, "alone-console")
        with open(program, "w") as f:
            f.write(f'#!/bin/sh\nexec "{WINE_RUN}" "{PREFIX}" "{os.path.join(alone, os.path.basename(WIN_CONSOLE))}"\n')
        os.chmod(program, 0o755)
        self.engine_failure(program, "The engine plurimet was not found on PATH or beside plurimet-console.")

    def test_engine_failing(self):
        # A plurimet.bat in the working folder comes before the bundled
        # engine (cmd.exe looks in the current folder first). A crashed
        # program leaves its exception code as its status.
        for name, script, what in (
                ("exit 1", "@echo 0.5,0.25> results2.txt\r\n@exit /b 1\r\n",
                 "The engine plurimet ended with status 1."),
                ("crash", "@exit /b -1073741819\r\n", "The engine plurimet ended with status 0xC0000005."),
                ("no results written", "@exit /b 0\r\n", "The engine plurimet ended without writing results2.txt.")):
            with self.subTest(name):
                shutil.rmtree(self.work)
                shutil.copytree(EXAMPLES, self.work)
                with open(os.path.join(self.work, "plurimet.bat"), "w") as f:
                    f.write(script)
                self.engine_failure(self.program, what)

    def test_no_console_to_be_had(self):
        # Without a terminal Wine can neither attach nor allocate a console.
        done = subprocess.run([WINE_RUN, PREFIX, WIN_CONSOLE], cwd=self.work, stdin=subprocess.DEVNULL,
                              capture_output=True, start_new_session=True, timeout=120)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, b"\r\nUnrecoverable error 10001: Can't allocate console\r\n")

    def test_alt_c_cancels(self):
        s = Session(self.work, program=self.program)
        with s:
            self.assertTrue(s.wait_for("variables"))
            wait_until_raw(s)
            s.send("\x1bc")  # Alt+C as the terminal sends it
            code = s.finish(timeout=60)
            self.assertIn("Cancelled at:", s.text() + s.stderr().decode("latin-1"))
        self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
