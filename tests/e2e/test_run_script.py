"""scripts/run.sh, the newcomer's whole run: built programs, the example, the
real engine, in an 80 x 25 pseudo-terminal; then the block the script shows
after the program has ended. The build directory comes from
PLURIMET_BUILD_DIR (the test's own build tree, which the script only brings
up to date)."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import Session, answer_dialog

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "run.sh")
BUILD = os.environ.get("PLURIMET_BUILD_DIR", "")

HEADER = ('"LABEL","DIV_STAR","DIV","TRUE","RAO","SIMPSON","SHANNON","VARIETY",'
          '"DISPAR","GINI","N_GINI","SUM","NSUB","VERTEXNR"')
COLS = 80


def csv_rows(data):
    """The lines of a plurimet.csv as (label, [12 measures]); the label is
    everything in front of the last 13 fields, without its quotes."""
    rows = []
    for line in data.rstrip(b"\x1a").split(b"\r\n"):
        fields = line.decode("latin-1").rsplit(",", 13)
        rows.append((fields[0].strip('"'), [f.strip('"') for f in fields[1:13]]))
    return rows


class ScriptRun(unittest.TestCase):
    def setUp(self):
        if not BUILD:
            self.skipTest("PLURIMET_BUILD_DIR names no build directory")
        self.root = tempfile.mkdtemp(prefix="pm-runsh-")
        self.scratch = os.path.join(self.root, "scratch")
        os.mkdir(os.path.join(self.root, "tmp"))
        self.env = {"PLURIMET_BUILD_DIR": BUILD, "PLURIMET_SCRATCH": self.scratch,
                    "TMPDIR": os.path.join(self.root, "tmp")}

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_script(self, name, count, after=None, program=SCRIPT):
        with Session(self.root, rows=25, cols=COLS, env=self.env, program=program) as s:
            s.wait_for("variables", timeout=600)  # after the (up-to-date) build
            answer_dialog(s, name, count)
            if after:
                after(s)
            code = s.finish(timeout=120)
            self.assertTrue(s.mode_restored())
        runs = os.listdir(self.scratch)
        self.assertEqual(len(runs), 1, runs)
        return code, s, os.path.join(self.scratch, runs[0])

    def assertBlockStart(self, s, rundir):
        """The block begins with the directory, wrapped as the terminal shows
        it, and returns the row after it."""
        start = next(i for i, l in enumerate(s.screen.display) if l.startswith("Run directory: "))
        text = "Run directory: " + rundir
        chunks = [text[i:i + COLS] for i in range(0, len(text), COLS)]
        self.assertEqual([l.rstrip() for l in s.screen.display[start:start + len(chunks)]], chunks)
        return start, start + len(chunks)

    def test_example_run_ends_with_the_results_in_view(self):
        code, s, rundir = self.run_script("journals", "8")
        self.assertEqual(code, 0, s.stderr())
        rows = s.screen.display
        start, after = self.assertBlockStart(s, rundir)

        # Below what the program left: the wait message with the echoed
        # header and the copy step's line, then blank lines, then the block.
        wait = next(i for i, l in enumerate(rows) if l.startswith("      Please, wait >> "))
        self.assertEqual(rows[wait][22:] + rows[wait + 1][:58], HEADER)
        self.assertEqual(rows[wait + 2].rstrip(), "        1 file(s) copied.")
        self.assertGreater(start, wait + 3)
        self.assertEqual([l.strip() for l in rows[wait + 3:start]], [""] * (start - wait - 3))

        present = [f for f in ("plurimet.csv", "plurimet.dbf", "labels.csv")
                   if os.path.exists(os.path.join(rundir, f))]
        self.assertEqual(present, ["plurimet.csv", "plurimet.dbf", "labels.csv"])
        self.assertEqual(rows[after].rstrip(), "Result files:  " + " ".join(present))

        # The table: as many whole measure columns as fit 80 columns, the
        # label first; the first result line is the engine's result for the
        # example's first journal.
        with open(os.path.join(rundir, "plurimet.csv"), "rb") as f:
            csv = csv_rows(f.read())
        self.assertEqual(len(csv), 9)
        title = rows[after + 1].rstrip()
        self.assertTrue(title.startswith("First lines of plurimet.csv ("), title)
        shown = int(title.split("(")[1].split()[0])
        self.assertGreaterEqual(shown, 3)
        self.assertEqual(rows[after + 2].split(), ["LABEL"] + csv[0][1][:shown])
        for k in (1, 2, 8):
            label, measures = csv[k]
            line = rows[after + 2 + k]
            self.assertTrue(line.startswith(label + "  "), (label, line))
            self.assertEqual(line[len(label):].split(), measures[:shown], line)
        self.assertEqual(csv[1][0], "Journal of Applied Ecology")
        # One more measure would not have fit.
        width = len(rows[after + 2].rstrip())
        self.assertLessEqual(width, COLS)
        self.assertGreater(width + 1 + max(len(csv[0][1][shown]), *(len(r[1][shown]) for r in csv[1:])), COLS)
        self.assertEqual(rows[after + 11].strip(), "")
        self.assertNotIn("exit status", s.text())

    def test_failed_run_names_its_exit_status(self):
        # The error report goes to the terminal too, as it does for a user;
        # the block starts below it, overwriting none of it.
        wrapper = os.path.join(self.root, "run-2to1.sh")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec "%s" 2>&1\n' % SCRIPT)
        os.chmod(wrapper, 0o755)
        code, s, rundir = self.run_script("nosuch", "2", program=wrapper,
                                          after=lambda s: (s.wait_for("Quit"), s.send("q")))
        self.assertEqual(code, 1)
        start, after = self.assertBlockStart(s, rundir)
        report = next(i for i, l in enumerate(s.screen.display) if l.startswith("Error DELIM/1001  Open error: "))
        self.assertTrue(s.screen.display[report].rstrip().endswith("(DOS Error 2)"), s.screen.display[report])
        # One "Called from" line per active operation, the run driver last.
        main = next(i for i, l in enumerate(s.screen.display) if l.startswith("Called from MAIN("))
        self.assertGreater(main, report)
        self.assertTrue(all(l.startswith("Called from ") for l in s.screen.display[report + 1:main]),
                        s.screen.display[report + 1:main])
        self.assertGreater(start, main)
        self.assertEqual([l.strip() for l in s.screen.display[main + 1:start]], [""] * (start - main - 1))
        self.assertEqual(s.screen.display[after].rstrip(), "Result files:  none")
        self.assertEqual(s.screen.display[after + 1].rstrip(), "plurimet-console ended with exit status 1.")


class ResultsTable(unittest.TestCase):
    """scripts/run.sh --results DIR on result files of every shape."""

    def show(self, csv, columns=None, files=()):
        d = tempfile.mkdtemp(prefix="pm-runsh-")
        self.addCleanup(shutil.rmtree, d, True)
        if csv is not None:
            with open(os.path.join(d, "plurimet.csv"), "wb") as f:
                f.write(csv)
        for name in files:
            open(os.path.join(d, name), "wb").close()
        env = dict(os.environ)
        env.pop("COLUMNS", None)
        if columns:
            env["COLUMNS"] = str(columns)
        out = subprocess.run([SCRIPT, "--results", d], env=env, stdout=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, check=True).stdout.decode("utf-8")
        lines = out.split("\n")
        self.assertEqual(lines[0], "Run directory: " + os.path.realpath(d))
        return lines[1:]

    def test_shapes(self):
        measures = ",".join(["0.500000"] * 10) + ",6,2"
        cases = [
            # label with commas and undoubled quotes; end byte after the last line
            (HEADER + '\r\n"Smith, Jones "x"",0.123456789,' + measures[9:] + ',1\x1a', None,
             ["LABEL", "Smith, Jones \"x\""]),
            # no end byte; a blank label; a control byte in a label
            (HEADER + '\r\n"",1.5,' + measures[9:] + ',1\r\n"a\x1b[31mb",2,' + measures[9:] + ',2', None,
             ["LABEL", "", "a?[31mb"]),
        ]
        for csv, columns, labels in cases:
            with self.subTest(csv=csv):
                lines = self.show(csv.encode("latin-1"), columns, files=("plurimet.dbf",))
                self.assertEqual(lines[0], "Result files:  plurimet.csv plurimet.dbf")
                self.assertEqual(lines[1], "First lines of plurimet.csv:")
                table = lines[2:2 + len(labels)]
                width = max(len(l) for l in labels)
                for label, line in zip(labels, table):
                    self.assertEqual(line[:width + 2].rstrip(), label)
                    self.assertEqual(len(line[width + 2:].split()), 12, line)
                self.assertEqual(table[0].split()[1:], [h.strip('"') for h in HEADER.split(",")[1:13]])
                self.assertEqual(lines[2 + len(labels):], [""])

    def test_cut_to_width_and_long_files(self):
        rows = ['"Journal number %d with a rather long name",0.123456789,0.5,1.25,0.2,0.4,0.69,0.75,'
                '0.33,0.1,0.05,6,2,%d' % (k, k) for k in range(1, 14)]
        # Label cut to 30, then DIV_STAR (11), DIV (3), TRUE (4): 52 columns;
        # RAO would need 56.
        lines = self.show(("\r\n".join([HEADER] + rows)).encode(), columns=55)
        self.assertEqual(lines[1], "First lines of plurimet.csv (3 of 12 measures fit the terminal):")
        self.assertEqual(lines[2], "LABEL                              DIV_STAR DIV TRUE")
        self.assertEqual(lines[3], "Journal number 1 with a rather  0.123456789 0.5 1.25")
        self.assertTrue(all(len(l) <= 55 for l in lines[2:13]))
        self.assertEqual(len([l for l in lines if l.startswith("Journal")]), 10)
        self.assertEqual(lines[13], "... and 3 more lines.")

    def test_missing_and_header_only(self):
        self.assertEqual(self.show(None), ["Result files:  none", ""])
        self.assertEqual(self.show(HEADER.encode())[1], "plurimet.csv holds the header line only.")
        self.assertEqual(self.show(b"")[1], "plurimet.csv is empty.")
        # A line cut short is shown as it stands, without its control bytes.
        lines = self.show((HEADER + '\r\n"Cut\x1b[2J short",0.5,1').encode())
        self.assertEqual(lines[3], '"Cut?[2J short",0.5,1')


if __name__ == "__main__":
    unittest.main()
