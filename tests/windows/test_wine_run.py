"""End-to-end runs of the Windows programs under Wine, in an 80x25
pseudo-terminal (Wine draws the console there and turns key presses into
console input events), driven by keys as the POSIX end-to-end tests are.

Environment: PM_WINE_RUN and PM_WINEPREFIX (the runner and its prefix),
PM_WIN_CONSOLE (plurimet-console.exe, with plurimet.exe beside it),
PM_HOLD_FILE (hold_file.exe, which holds a file open), PM_TALL_CONSOLE
(tall_console.exe, which runs the program in a 9001-row console),
PM_BREAK_AT_START (break_at_start.exe, which sends a control event while
the program takes the console), PM_CRASH_PROBE (crash_probe.exe, which
faults), PM_LEFT_ALONE (left_alone.exe, which leaves the program alone in its
console with its input from a file), PM_WORK_FOLDER (the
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
BREAK_AT_START = os.environ.get("PM_BREAK_AT_START", "")
CRASH_PROBE = os.environ.get("PM_CRASH_PROBE", "")
LEFT_ALONE = os.environ.get("PM_LEFT_ALONE", "")
POSIX_CONSOLE = os.environ.get("PM_POSIX_CONSOLE", "")
C_TEMP = os.path.join(PREFIX, "drive_c", "temp")
RESULT_FILES = ["plurimet.csv", "plurimet.txt", "temp.txt", "results2.txt", "labels.csv",
                "plurimet.dbf", "journals.dbf", "mtrx_rel.dbf"]


# What a console of the program's own (its window closes with it) shows at
# the end, before it waits for a key.
CLOSE_NOTICE = "Press any key to close this window"


def write_runner(path, *command, shell=True, stdin=None):
    """Writes a script that runs a Windows program under Wine: from the
    command interpreter (cmd /c, as a user at a prompt starts it, sharing its
    console) or, with shell=False, alone in the terminal's console (as
    Explorer starts it, the program then the console's only process); stdin
    names a file to redirect the program's input from."""
    program, *args = command
    if shell:
        program, args = "cmd", ["/c", "Z:" + program.replace("/", "\\")] + list(args)
    quoted = " ".join(f'"{a}"' for a in [WINE_RUN, PREFIX, program] + list(args))
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nexec {quoted}" + (f' <"{stdin}"' if stdin else "") + "\n")
    os.chmod(path, 0o755)
    return path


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
        # The runner: the program started from cmd, as one path.
        self.program = write_runner(os.path.join(self.root, "plurimet-console"), WIN_CONSOLE)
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

    def run_tall(self, mode):
        """Runs the program through tall_console.exe in a console of 9001 rows
        with a window of about 30; returns its status and report lines."""
        runner = write_runner(os.path.join(self.root, "tall"), TALL_CONSOLE, WIN_CONSOLE, "view.txt", mode,
                              shell=False)
        s = Session(self.work, program=runner)
        with s:
            code = s.finish(timeout=300)
        with open(os.path.join(self.work, "view.txt")) as f:
            return code, f.read().strip().splitlines()

    def assert_ends_below_last_output(self, end):
        """The end line of tall_console.exe: the cursor stands at the start of
        the line after the lowest row that shows anything, inside the window
        the user sees (so that cmd's prompt and any report follow the last
        screen)."""
        words = end.split()
        row, col = (int(n) for n in words[2].split(","))
        wtop, wbottom = (int(n) for n in words[4].split(".."))
        last = int(words[6])
        self.assertEqual((row, col), (last + 1, 0), end)
        self.assertTrue(wtop <= row <= wbottom, end)

    def test_box_in_view_of_a_tall_console(self):
        # The Windows 10 console's default: 9001 rows of buffer, a window of
        # about 30. The failure box, centred on the whole buffer, must be
        # inside the window while it waits (tall_console.exe reads the window
        # and answers the dialog and the box itself); after Quit the cursor
        # is back below the program's last screen.
        if not TALL_CONSOLE:
            self.skipTest("no tall_console.exe")
        shutil.rmtree(C_TEMP, ignore_errors=True)
        code, report = self.run_tall("quit")
        os.makedirs(C_TEMP, exist_ok=True)
        self.assertEqual(code, 0, report)
        box, window = report[0].split()[1], report[0].split()[3]
        top, bottom = (int(n) for n in box.split(".."))
        self.assertGreater(top, 4000, report)  # centred on the whole buffer
        wtop, wbottom = (int(n) for n in window.split(".."))
        self.assertTrue(wtop <= top and bottom <= wbottom, report)
        self.assert_ends_below_last_output(report[1])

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
        program = write_runner(os.path.join(self.root, "alone-console"),
                               os.path.join(alone, os.path.basename(WIN_CONSOLE)))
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

    def test_every_end_of_a_tall_console_is_below_the_last_screen(self):
        if not TALL_CONSOLE:
            self.skipTest("no tall_console.exe")
        os.makedirs(C_TEMP, exist_ok=True)
        for name, mode, engine in (("normal end", "run", None), ("Alt+C", "cancel", None),
                                   ("failure message", "run", "@exit /b 1\r\n")):
            with self.subTest(name):
                shutil.rmtree(self.work)
                shutil.copytree(EXAMPLES, self.work)
                if engine:
                    with open(os.path.join(self.work, "plurimet.bat"), "w") as f:
                        f.write(engine)
                code, report = self.run_tall(mode)
                self.assertEqual(code, 0, report)
                self.assert_ends_below_last_output(report[-1])

    def test_break_while_the_console_is_taken(self):
        # A control event in the moment the program switches the console's
        # input mode and code page (a 9001-row buffer makes the start long)
        # is the program's to handle: it ends as a cancel does, with the
        # console as it was found.
        if not BREAK_AT_START:
            self.skipTest("no break_at_start.exe")
        runner = write_runner(os.path.join(self.root, "break"), BREAK_AT_START, WIN_CONSOLE, "break.txt",
                              shell=False)
        s = Session(self.work, program=runner)
        with s:
            code = s.finish(timeout=300)
        with open(os.path.join(self.work, "break.txt")) as f:
            report = f.read().strip()
        self.assertEqual(code, 0, report)
        self.assertTrue(report.startswith("exit 0x0 "), report)

    def test_a_console_of_its_own_waits_for_a_key_at_every_end(self):
        # Started alone in its console (as Explorer starts it: Wine's console
        # in the terminal then holds this process only), the program waits
        # for a key before it ends, whatever the end, so that the last screen
        # and the report can be read before the window closes.
        alone = write_runner(os.path.join(self.root, "alone"), WIN_CONSOLE, shell=False)
        for name, setup, keys, expected in (
                ("normal end", lambda: os.makedirs(C_TEMP, exist_ok=True), [], 0),
                ("Quit", lambda: shutil.rmtree(C_TEMP, ignore_errors=True), [("Quit", "q")], 1),
                ("failed engine", lambda: self.add_failing_engine(), [], 1),
                ("Alt+C", None, None, 0)):
            with self.subTest(name):
                shutil.rmtree(self.work)
                shutil.copytree(EXAMPLES, self.work)
                if setup:
                    setup()
                s = Session(self.work, program=alone)
                with s:
                    if keys is None:
                        self.assertTrue(s.wait_for("variables"))
                        wait_until_raw(s)
                        s.send("\x1bc")  # Alt+C as the terminal sends it
                    else:
                        start(s, "journals", "8")
                        for shown, key in keys:
                            self.assertTrue(s.wait_for(shown, timeout=60), s.text())
                            s.send(key)
                    self.assertTrue(s.wait_for(CLOSE_NOTICE, timeout=120), s.text())
                    self.assertIsNone(s.proc.poll(), "ended without waiting for the key")
                    s.send("x")
                    self.assertEqual(s.finish(timeout=60), expected, s.text())
        os.makedirs(C_TEMP, exist_ok=True)

    def test_a_fault_in_a_console_of_its_own_waits_for_a_key(self):
        # The processor-fault report too stays until a key is pressed.
        if not CRASH_PROBE:
            self.skipTest("no crash_probe.exe")
        probe = write_runner(os.path.join(self.root, "probe"), CRASH_PROBE, "console", shell=False)
        s = Session(self.work, program=probe)
        with s:
            self.assertTrue(s.wait_for(CLOSE_NOTICE, timeout=60), s.text())
            self.assertIsNone(s.proc.poll(), "ended without waiting for the key")
            s.send("x")
            s.finish(timeout=60)
        self.assertIn(b"Unrecoverable error 6005: Exception error: invalid memory access", s.stderr())

    def add_failing_engine(self):
        os.makedirs(C_TEMP, exist_ok=True)
        with open(os.path.join(self.work, "plurimet.bat"), "w") as f:
            f.write("@exit /b 1\r\n")

    def test_no_wait_for_a_key_when_input_is_not_the_console(self):
        # A script that starts the program with its input from a file: the
        # run ends without waiting, though the program is alone in its
        # console (left_alone.exe types the answers and leaves the console
        # before the program runs; a wait would never end).
        if not LEFT_ALONE:
            self.skipTest("no left_alone.exe")
        os.makedirs(C_TEMP, exist_ok=True)
        keys = os.path.join(self.root, "input.txt")
        with open(keys, "wb") as f:
            f.write(b"")
        runner = write_runner(os.path.join(self.root, "left"), LEFT_ALONE, WIN_CONSOLE, keys, shell=False)
        s = Session(self.work, program=runner)
        with s:
            code = s.finish(timeout=300)
            self.assertNotIn(CLOSE_NOTICE, s.text())
        self.assertEqual(code, 0, s.text())
        self.assertTrue(os.path.exists(os.path.join(self.work, "plurimet.csv")))


if __name__ == "__main__":
    unittest.main()
