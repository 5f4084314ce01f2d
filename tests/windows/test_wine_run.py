"""End-to-end runs of the Windows programs under Wine, in an 80x25
pseudo-terminal (Wine draws the console there and turns key presses into
console input events), driven by keys as the POSIX end-to-end tests are.

Environment: PM_WINE_RUN and PM_WINEPREFIX (the runner and its prefix),
PM_WIN_CONSOLE (plurimet-console.exe, with plurimet.exe beside it) and, for
the byte-for-byte comparison, PM_POSIX_CONSOLE (the POSIX build's
plurimet-console, with its plurimet beside it).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Session, answer_dialog  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
WINE_RUN = os.environ.get("PM_WINE_RUN", "")
PREFIX = os.environ.get("PM_WINEPREFIX", "")
WIN_CONSOLE = os.environ.get("PM_WIN_CONSOLE", "")
POSIX_CONSOLE = os.environ.get("PM_POSIX_CONSOLE", "")
C_TEMP = os.path.join(PREFIX, "drive_c", "temp")
RESULT_FILES = ["plurimet.csv", "plurimet.txt", "temp.txt", "results2.txt", "labels.csv",
                "plurimet.dbf", "journals.dbf", "mtrx_rel.dbf"]


def run_dialog(program, work, env=None, keys=None):
    """Runs program in work, answers the dialog (journals, 8); returns the
    session after the program ended."""
    s = Session(work, program=program, env=env)
    with s:
        answer_dialog(s, "journals", "8")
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
        self.work = os.path.join(self.root, "work")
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

    def test_alt_c_cancels(self):
        s = Session(self.work, program=self.program)
        with s:
            self.assertTrue(s.wait_for("variables"))
            s.send("\x1bc")  # Alt+C as the terminal sends it
            code = s.finish(timeout=60)
            self.assertIn("Cancelled at:", s.text() + s.stderr().decode("latin-1"))
        self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
