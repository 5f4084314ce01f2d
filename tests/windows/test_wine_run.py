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
