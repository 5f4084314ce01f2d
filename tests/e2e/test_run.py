"""End-to-end runs of plurimet-console in an 80 x 25 pseudo-terminal, with a
stand-in engine first in PATH. Every file the run leaves is checked byte for
byte or field by field."""
import csv
import fcntl
import io
import os
import shutil
import struct
import time
import unittest

from harness import Session, Workspace, answer_dialog, read_table

HEADER = ('"LABEL","DIV_STAR","DIV","TRUE","RAO","SIMPSON","SHANNON","VARIETY",'
          '"DISPAR","GINI","N_GINI","SUM","NSUB","VERTEXNR"')

# Engine results for three variables, and the exported lines they become.
RESULTS = [
    "0.123456789,0.5,1.25,0.2,0.4,0.69,0.75,0.33,0.1,0.05,6,2",
    "1.5,0.25,2,0.5,0.6,1.1,0.5,0.8,0.3,0.15,12,3",
    "0,0,1,0,0,0,0.25,0,0,0,4,1",
]
EXPORTED = [
    "0.123456789,0.500000,1.250000,0.200000,0.400000,0.690000,0.750000,0.330000,0.100000,0.050000,6,2",
    "1.500000000,0.250000,2.000000,0.500000,0.600000,1.100000,0.500000,0.800000,0.300000,0.150000,12,3",
    "0.000000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.250000,0.000000,0.000000,0.000000,4,1",
]

MATRIX = b"1,2,3\r\n0,0,0\r\n4,0,6\r\n"


def readf(*path):
    with open(os.path.join(*path), "rb") as f:
        return f.read()


def write_table(path, fields, records, deleted=()):
    """Writes a small table file (C and N fields) the way any writer would."""
    hlen = 32 * len(fields) + 34
    rlen = 1 + sum(f[2] for f in fields)
    out = bytearray(struct.pack("<BBBBIHH20s", 3, 124, 1, 1, len(records), hlen, rlen, b""))
    for name, ftype, length, dec in fields:
        out += name.encode().ljust(11, b"\0") + ftype.encode() + b"\0" * 4 + bytes([length % 256, dec if ftype == "N" else length // 256]) + b"\0" * 14
    out += b"\r\0"
    for i, rec in enumerate(records):
        out += b"*" if i in deleted else b" "
        for (name, ftype, length, dec), value in zip(fields, rec):
            text = value.encode("latin-1")[:length]
            out += text.ljust(length) if ftype == "C" else text.rjust(length)
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


class RunCase(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()

    def tearDown(self):
        self.ws.cleanup()

    def assertTableComplete(self, name):
        data = self.ws.read(name)
        header, _, _ = read_table(data)
        self.assertEqual(data[-1:], b"\x1a", name)
        self.assertEqual(header["size"], header["hlen"] + header["rlen"] * header["count"] + 1, name)

    def run_normal(self, results=RESULTS, matrix=MATRIX, name="mat", count="3"):
        self.ws.write(name + ".txt", matrix)
        with self.ws.session(results=self.ws.results(results)) as s:
            answer_dialog(s, name, count)
            code = s.finish()
            self.assertTrue(s.mode_restored())
            return code, s


class NormalRun(RunCase):
    def test_run_without_labels(self):
        code, s = self.run_normal()
        self.assertEqual(code, 0, s.stderr())
        self.assertEqual(s.stderr(), b"")
        ws = self.ws

        # The engine was given every row, zero rows included, as integers,
        # without the last line end and end byte.
        self.assertEqual(readf(ws.log, "f3-seen.txt"), b"1,2,3\r\n0,0,0\r\n4,0,6")
        self.assertEqual(readf(ws.tmp, "f3.txt"), b"1,2,3\r\n0,0,0\r\n4,0,6")
        self.assertEqual(readf(ws.log, "engine-cwd.txt").decode().strip(), os.path.realpath(ws.work))

        self.assertEqual(ws.read("plurimet.txt"), HEADER.encode() + b"\r\n")
        lines = ['"v%d",%s,%d' % (k + 1, EXPORTED[k], k + 1) for k in range(3)]
        self.assertEqual(ws.read("temp.txt"), "".join(l + "\r\n" for l in lines).encode() + b"\x1a")
        self.assertEqual(ws.read("plurimet.csv"), ("\r\n".join([HEADER] + lines)).encode())
        self.assertEqual(ws.read("results.txt"), b"mat\x1a")

        # The matrix table lost its zero row; the integer matrix kept it.
        _, fields, recs = read_table(ws.read("mat.dbf"))
        self.assertEqual(fields, [("V1", "N", 15, 5), ("V2", "N", 15, 5), ("V3", "N", 15, 5)])
        self.assertEqual([r[1]["V1"] for r in recs], ["        1.00000", "        4.00000"])
        _, fields, recs = read_table(ws.read("mtrx_rel.dbf"))
        self.assertEqual(fields, [("V1", "N", 9, 0), ("V2", "N", 9, 0), ("V3", "N", 9, 0)])
        self.assertEqual([r[1]["V3"] for r in recs], ["        3", "        0", "        6"])
        _, _, recs = read_table(ws.read("TEMP2.dbf"))
        self.assertEqual(len(recs), 3)

        _, fields, recs = read_table(ws.read("plurimet.dbf"))
        self.assertEqual([f[0] for f in fields], [h.strip('"') for h in HEADER.split(",")])
        self.assertEqual([(f[2], f[3]) for f in fields][:9],
                         [(50, 0), (15, 9), (8, 6), (8, 6), (8, 6), (8, 6), (8, 6), (16, 6), (16, 6)])
        self.assertEqual([r[1]["LABEL"].rstrip() for r in recs], ["v1", "v2", "v3"])
        self.assertEqual([r[1]["VERTEXNR"] for r in recs], ["         1", "         2", "         3"])
        _, fields, recs = read_table(ws.read("div_temp.dbf"))
        self.assertEqual(fields[0], ("DIV_STAR", "N", 12, 9))
        self.assertEqual(recs[0][1]["DIV_STAR"], " 0.123456789")
        _, fields, recs = read_table(ws.read("t_nodes.dbf"))
        self.assertEqual([f[0] for f in fields], ["NODE", "TMINUS", "TPLUS", "TDIFF", "ABBR", "SHORT", "VERTNR"])
        self.assertEqual(len(recs), 3)
        self.assertTrue(all(set(v) == {" "} for r in recs for v in r[1].values()))
        _, fields, recs = read_table(ws.read("temp.dbf"))
        self.assertEqual([r[1]["FIELD_NAME"].rstrip() for r in recs],
                         ["node", "tminus", "tplus", "tdiff", "abbr", "short", "vertnr"])
        for t in ("mat.dbf", "mtrx_rel.dbf", "TEMP2.dbf", "plurimet.dbf", "div_temp.dbf", "t_nodes.dbf", "temp.dbf"):
            self.assertTableComplete(t)
        self.assertFalse(ws.exists("labels.txt"))
        self.assertFalse(ws.exists("labels.csv"))

        # The wait message, with the header echoed right after it, then what
        # the copy command prints.
        self.assertEqual(s.line(20)[:22], " " * 5 + " Please, wait >> ")
        echoed = s.line(20)[22:] + s.line(21)
        self.assertTrue(echoed.startswith(HEADER[:58]), echoed)
        self.assertEqual(s.line(22).rstrip(), "        1 file(s) copied.")

    def test_run_with_labels(self):
        long_label = "A journal with a very long name that goes past fifty characters"
        write_table(os.path.join(self.ws.work, "labels.dbf"),
                    [("LABEL", "C", 70, 0), ("CODE", "N", 4, 0)],
                    [(long_label, "7"), ("  Second, deleted", "12")], deleted={1})
        code, s = self.run_normal()
        self.assertEqual(code, 0, s.stderr())
        _, _, recs = read_table(self.ws.read("plurimet.dbf"))
        self.assertEqual([r[1]["LABEL"] for r in recs],
                         [long_label[:50], "  Second, deleted".ljust(50), " " * 50])
        self.assertEqual([r[1]["VERTEXNR"].strip() for r in recs], ["1", "2", "3"])
        csv = self.ws.read("plurimet.csv").split(b"\r\n")
        self.assertEqual(csv[1].split(b",")[0], b'"' + long_label[:50].encode() + b'"')
        self.assertEqual(csv[3].split(b",")[0], b'""')
        # The deleted record gives no line in the label export.
        self.assertEqual(self.ws.read("labels.txt"), ('"%s",7' % long_label).encode())
        self.assertEqual(self.ws.read("labels.csv"), self.ws.read("labels.txt"))

    def test_second_run_replaces_files_but_keeps_placeholders(self):
        self.ws.write("results.txt", b"earlier")
        code, _ = self.run_normal()
        self.assertEqual(code, 0)
        first = self.ws.read("plurimet.csv")
        code, _ = self.run_normal(results=RESULTS[:2], count="2", matrix=b"1,2\r\n3,4\r\n")
        self.assertEqual(code, 0)
        self.assertEqual(self.ws.read("results.txt"), b"earlier")
        self.assertNotEqual(self.ws.read("plurimet.csv"), first)
        self.assertEqual(self.ws.read("plurimet.csv").count(b"\r\n"), 2)


class CopyStep(RunCase):
    def test_result_file_that_cannot_be_made_is_reported(self):
        # A directory of the result file's name: the copy says why and that
        # nothing was copied; the labels are still exported, and the run
        # ends with exit code 1 and the reason on standard error.
        write_table(os.path.join(self.ws.work, "labels.dbf"), [("LABEL", "C", 10, 0)], [("a",), ("b",), ("c",)])
        os.mkdir(os.path.join(self.ws.work, "plurimet.csv"))
        code, s = self.run_normal()
        self.assertEqual(code, 1, s.stderr())
        rows = [s.line(r).rstrip() for r in range(s.rows)]
        at = rows.index("Access is denied.")
        self.assertEqual(rows[at + 1], "        0 file(s) copied.")
        self.assertTrue(rows[at - 1].endswith('"VERTEXNR"'), rows)  # right below the header line
        self.assertTrue(os.path.isdir(os.path.join(self.ws.work, "plurimet.csv")))
        self.assertEqual(s.stderr(), b"\r\nplurimet.csv was not made: Access is denied.")
        self.assertEqual(self.ws.read("labels.csv"), b'"a"\r\n"b"\r\n"c"')
        self.assertFalse(self.ws.exists("plurimet.csv.part"))

    def test_an_earlier_result_file_held_open_is_left_as_it_was(self):
        # Another program reads an earlier run's plurimet.csv (a shared
        # lock): it can be neither erased nor replaced, so it stays byte for
        # byte, and the run says it is an earlier run's and fails.
        earlier = b'"LABEL","SUM"\r\n"v1",999'
        self.ws.write("plurimet.csv", earlier)
        with open(os.path.join(self.ws.work, "plurimet.csv"), "rb") as holder:
            fcntl.flock(holder, fcntl.LOCK_SH)
            code, s = self.run_normal()
        self.assertEqual(code, 1, s.stderr())
        self.assertEqual(self.ws.read("plurimet.csv"), earlier)
        rows = [s.line(r).rstrip() for r in range(s.rows)]
        reason = "The process cannot access the file because it is being used by another process."
        at = rows.index(reason)
        self.assertEqual(rows[at + 1:at + 3],
                         ["        0 file(s) copied.", "plurimet.csv is an earlier run's: it could not be erased."])
        self.assertEqual(s.stderr(), ("\r\nplurimet.csv was not made: " + reason +
                                      "\r\nplurimet.csv is an earlier run's: it could not be erased.").encode())
        self.assertFalse(self.ws.exists("plurimet.csv.part"))


class LineEnds(RunCase):
    def test_a_matrix_with_lf_line_ends_gives_the_same_results_as_with_cr_lf(self):
        # With the real engine: the same matrix written with LF line ends (as
        # on Linux and macOS) and with CR LF gives the same engine input and
        # the same result file.
        engine = os.path.join(os.path.dirname(os.environ["PLURIMET_CONSOLE"]), "plurimet")
        os.remove(os.path.join(self.ws.bin, "plurimet"))
        shutil.copy(engine, self.ws.bin)
        matrix = b"1,2,3\n0,0,0\n4,0,6\n7,1,0\n"
        results = {}
        for name, data in (("crlf", matrix.replace(b"\n", b"\r\n")), ("lf", matrix)):
            self.ws.write(name + ".txt", data)
            with self.ws.session() as s:
                answer_dialog(s, name, "3")
                self.assertEqual(s.finish(), 0, s.stderr())
            self.assertEqual(readf(self.ws.tmp, "f3.txt"), b"1,2,3\r\n0,0,0\r\n4,0,6\r\n7,1,0")
            results[name] = self.ws.read("plurimet.csv")
        self.assertEqual(results["lf"], results["crlf"])
        self.assertEqual(results["lf"].count(b"\r\n"), 3)
        self.assertNotIn(b"0.000000000,0.000000,1.000000", results["lf"])  # no degenerate row


class QuotedLabels(RunCase):
    def test_a_label_holding_a_double_quote_is_read_back_whole(self):
        labels = ['x",5', 'plain label', 'say "hi"']
        write_table(os.path.join(self.ws.work, "labels.dbf"), [("LABEL", "C", 20, 0)], [(l,) for l in labels])
        code, s = self.run_normal()
        self.assertEqual(code, 0, s.stderr())
        data = self.ws.read("plurimet.csv")
        rows = list(csv.reader(io.StringIO(data.decode("latin-1"), newline="")))
        self.assertEqual(len(rows), 4)
        self.assertEqual([len(r) for r in rows], [14] * 4)
        self.assertEqual([r[0] for r in rows[1:]], labels)
        self.assertEqual([r[-1] for r in rows[1:]], ["1", "2", "3"])
        # A label without a quote is written as before, byte for byte.
        self.assertEqual(data.split(b"\r\n")[2].split(b",")[0], b'"plain label"')
        self.assertEqual(data.split(b"\r\n")[1].split(b",5")[0], b'"x""')
        self.assertEqual(list(csv.reader(io.StringIO(self.ws.read("labels.csv").decode(), newline=""))),
                         [[l] for l in labels])


class LongValues(RunCase):
    """A value whose text is longer than its numeric field is read whole: it
    is stored as its number, or as asterisks when that does not fit, in the
    matrix import and in the import of the engine's results."""

    def test_long_texts_in_the_matrix_and_a_total_too_wide_for_sum(self):
        # The real engine, found beside the front end: column 1 adds up to
        # 2,000,000,001, which the engine writes whole and SUM (N(8,0)) cannot
        # hold; column 2 holds 19 characters for the 15 of N(15,5).
        engine = os.path.join(os.path.dirname(os.environ["PLURIMET_CONSOLE"]), "plurimet")
        self.assertTrue(os.path.exists(engine), "the engine is built beside the front end")
        os.remove(os.path.join(self.ws.bin, "plurimet"))
        self.ws.write("mat.txt", b"999999999,0000000000000123456,1\r\n999999999,1,1\r\n3,2,1\r\n")
        with self.ws.session() as s:
            answer_dialog(s, "mat", "3")
            code = s.finish()
        self.assertEqual(code, 0, s.stderr())
        _, _, recs = read_table(self.ws.read("mat.dbf"))
        self.assertEqual(recs[0][1]["V2"], "   123456.00000")
        self.assertEqual(readf(self.ws.tmp, "f3.txt").split(b"\r\n")[0], b"999999999,123456,1")
        results = self.ws.read("results2.txt").split(b"\r\n")
        self.assertEqual(results[0].split(b",")[10], b"2000000001")
        _, _, recs = read_table(self.ws.read("div_temp.dbf"))
        self.assertEqual([r[1]["SUM"] for r in recs], ["********", "  123459", "       3"])
        _, _, recs = read_table(self.ws.read("plurimet.dbf"))
        self.assertEqual([r[1]["SUM"] for r in recs], ["********", "  123459", "       3"])
        rows = self.ws.read("plurimet.csv").split(b"\r\n")
        self.assertEqual([r.split(b",")[11] for r in rows[1:]], [b"********", b"123459", b"3"])

    def test_engine_values_longer_than_their_fields(self):
        # The stand-in's results: a total of 2,000,000,001, a count with
        # leading zeros that fits, a measure with trailing blanks.
        lines = ["0.5,0.25,2,0.5,0.6,1.1,0.5,0.8,0.3,0.15,2000000001,3",
                 "0.5,0.25,2,0.5,0.6,1.1,0.5,0.8,0.3,0.15,000000000012,0000000000007",
                 "0.500000000000000000000,0.25,2,0.5,0.6,1.1,0.5,0.8,0.3,0.15,4     ,1"]
        code, s = self.run_normal(results=lines)
        self.assertEqual(code, 0, s.stderr())
        _, _, recs = read_table(self.ws.read("plurimet.dbf"))
        self.assertEqual([(r[1]["SUM"], r[1]["NSUB"]) for r in recs],
                         [("********", "       3"), ("      12", "       7"), ("       4", "       1")])
        self.assertEqual(recs[2][1]["DIV_STAR"], "    0.500000000")
        rows = self.ws.read("plurimet.csv").split(b"\r\n")
        self.assertEqual([r.split(b",")[11] for r in rows[1:]], [b"********", b"12", b"4"])


class LabelEndByte(RunCase):
    def test_a_label_holding_0x1a_keeps_every_result_row(self):
        write_table(os.path.join(self.ws.work, "labels.dbf"), [("LABEL", "C", 10, 0)],
                    [("first",), ("arrow\x1a",), ("third",)])
        code, s = self.run_normal()
        self.assertEqual(code, 0, s.stderr())
        rows = self.ws.read("plurimet.csv").split(b"\r\n")
        self.assertEqual(rows[0], HEADER.encode())
        self.assertEqual([r.split(b",")[0] for r in rows[1:]], [b'"first"', b'"arrow\x1a"', b'"third"'])
        self.assertEqual([r.split(b",")[-1] for r in rows[1:]], [b"1", b"2", b"3"])
        self.assertEqual(self.ws.read("plurimet.csv")[-1:], b"3")  # no end byte, no line end
        self.assertEqual(s.line(22).rstrip(), "        1 file(s) copied.")


# The real engine behind a gate: it marks that it started, and with
# GATE_WHEN=before or after it waits, before or after the real engine ran,
# until the test writes a line into the FIFO GATE_FIFO.
GATED_ENGINE = r"""#!/bin/sh
touch "$GATE_LOG/$GATE_NAME-before"
if [ "$GATE_WHEN" = before ]; then read go < "$GATE_FIFO"; fi
"$REAL_ENGINE"
status=$?
touch "$GATE_LOG/$GATE_NAME-after"
if [ "$GATE_WHEN" = after ]; then read go < "$GATE_FIFO"; fi
exit $status
"""

MATRIX_A = b"1,2,3\r\n0,0,0\r\n4,0,6\r\n"
MATRIX_B = b"5,1,1\r\n2,2,9\r\n1,7,3\r\n"


def wait_for_path(s, path, timeout=20):
    """Reads the program's output until path exists."""
    end = time.time() + timeout
    while not os.path.exists(path):
        if time.time() > end or s.proc.poll() is not None:
            raise AssertionError(f"{path} never appeared; screen:\n{s.text()}")
        s.pump(0.02)


class TwoRuns(RunCase):
    """Two runs at once with the real engine, in one folder or sharing the
    temporary directory. One of them may fail visibly; neither may end with
    exit code 0 and figures that are not its own."""

    def setUp(self):
        super().setUp()
        with open(os.path.join(self.ws.bin, "plurimet"), "w") as f:
            f.write(GATED_ENGINE)
        self.real_engine = os.path.join(os.path.dirname(os.environ["PLURIMET_CONSOLE"]), "plurimet")
        self.fifo = os.path.join(self.ws.root, "gate")
        os.mkfifo(self.fifo)

    def env(self, tmp, name, when=None):
        e = self.ws.env(tmp=tmp)
        e.update(REAL_ENGINE=self.real_engine, GATE_LOG=self.ws.log, GATE_NAME=name, GATE_FIFO=self.fifo)
        if when:
            e["GATE_WHEN"] = when
        return e

    def folder(self, name, matrix_name, matrix):
        path = os.path.join(self.ws.root, name)
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, matrix_name + ".txt"), "wb") as f:
            f.write(matrix)
        return path

    def alone(self):
        """plurimet.csv of matrix A run alone."""
        work = self.folder("alone", "mata", MATRIX_A)
        tmp = os.path.join(self.ws.root, "alone-tmp")
        os.mkdir(tmp)
        with Session(work, env=self.env(tmp, "alone")) as s:
            answer_dialog(s, "mata", "3")
            self.assertEqual(s.finish(), 0, s.stderr())
        return readf(work, "plurimet.csv")

    def release(self):
        with open(self.fifo, "w") as gate:
            gate.write("go\n")

    def test_two_runs_in_one_folder(self):
        expected = self.alone()
        for case, other_tmp in (("same temporary directory", self.ws.tmp), ("own temporary directories", None)):
            with self.subTest(case):
                work = self.folder("work-" + str(other_tmp is None), "mata", MATRIX_A)
                with open(os.path.join(work, "matb.txt"), "wb") as f:
                    f.write(MATRIX_B)
                if other_tmp is None:
                    other_tmp = os.path.join(self.ws.root, "tmp2")
                    os.mkdir(other_tmp)
                # Run A's engine has written its results and waits; run B
                # starts in the same folder meanwhile.
                with Session(work, env=self.env(self.ws.tmp, "a1", "after")) as a:
                    answer_dialog(a, "mata", "3")
                    wait_for_path(a, os.path.join(self.ws.log, "a1-after"))
                    with Session(work, env=self.env(other_tmp, "b1")) as b:
                        answer_dialog(b, "matb", "3")
                        self.assertEqual(b.finish(), 1, b.stderr())
                        what = "Another run in this folder has not ended yet; the engine was not run."
                        self.assertEqual(b.stderr(), ("\r\n" + what + "\r\nNo results were assembled.").encode())
                        self.assertEqual(b.line(21).rstrip(), what)
                    self.assertFalse(os.path.exists(os.path.join(self.ws.log, "b1-before")), "B ran no engine")
                    self.release()
                    self.assertEqual(a.finish(), 0, a.stderr())
                self.assertEqual(readf(work, "plurimet.csv"), expected)

    def test_two_runs_sharing_the_temporary_directory(self):
        expected = self.alone()
        work_a = self.folder("a", "mata", MATRIX_A)
        work_b = self.folder("b", "matb", MATRIX_B)
        # Run A's engine has started but not yet read its input; run B, in
        # another folder, exports its own input to the same place meanwhile.
        with Session(work_a, env=self.env(self.ws.tmp, "a2", "before")) as a:
            answer_dialog(a, "mata", "3")
            wait_for_path(a, os.path.join(self.ws.log, "a2-before"))
            with Session(work_b, env=self.env(self.ws.tmp, "b2")) as b:
                answer_dialog(b, "matb", "3")
                self.assertTrue(b.wait_for("Quit"), b.text())
                f3 = os.path.join(self.ws.tmp, "f3.txt")
                self.assertIn("Create error:", b.text())
                self.assertIn(f3, b.text())
                self.assertIn("(DOS Error 32)", b.text())
                # Passed over, the export leaves B without an engine input of
                # its own: its engine is not run on A's.
                b.send("d")
                self.assertEqual(b.finish(), 1, b.stderr())
                what = "The engine input " + f3 + " was not written; the engine was not run."
                self.assertTrue(b.stderr().endswith(("\r\n" + what + "\r\nNo results were assembled.").encode()),
                                b.stderr())
            self.release()
            self.assertEqual(a.finish(), 0, a.stderr())
        self.assertEqual(readf(work_a, "plurimet.csv"), expected)
        self.assertEqual(readf(self.ws.tmp, "f3.txt"), b"1,2,3\r\n0,0,0\r\n4,0,6")
        self.assertFalse(os.path.exists(os.path.join(work_b, "plurimet.csv")))
        self.assertFalse(os.path.exists(os.path.join(self.ws.log, "b2-before")), "B ran no engine")


MOUSE_ON = b"\x1b[?1000h"


class ReservedNames(RunCase):
    """The base name temp names the structure table's file: the matrix table
    temp.dbf is open when the structure table is to be made again, so the
    erase is refused and the creation fails with the file in use (32)."""

    def start_temp_run(self, s):
        answer_dialog(s, "temp", "3")
        s.wait_for("Quit")
        text = s.text()
        self.assertIn("Error DBFNTX/1004  Create error: temp.dbf", text)
        self.assertIn("(DOS Error 32)", text)
        self.assertIn("Retry", text)
        self.assertIn("Default", text)

    def assertMatrixIntact(self, s):
        self.assertNotIn("empty column", s.text())
        self.assertTableComplete("temp.dbf")
        _, fields, recs = read_table(self.ws.read("temp.dbf"))
        self.assertEqual(fields, [("V1", "N", 15, 5), ("V2", "N", 15, 5), ("V3", "N", 15, 5)])
        self.assertEqual([r[1]["V3"] for r in recs], ["        3.00000", "        0.00000", "        6.00000"])
        self.assertEqual(self.ws.read("temp.txt"), MATRIX)  # the input is never touched
        self.assertFalse(self.ws.exists("plurimet.csv"))

    def test_quit(self):
        self.ws.write("temp.txt", MATRIX)
        with self.ws.session() as s:
            self.start_temp_run(s)
            s.send("q")
            self.assertEqual(s.finish(), 1)
            self.assertTrue(s.mode_restored())
            self.assertTrue(s.stderr().startswith(
                b"\r\nError DBFNTX/1004  Create error: temp.dbf (DOS Error 32)\r\nCalled from "), s.stderr())
            self.assertMatrixIntact(s)

    def test_retry_then_default(self):
        self.ws.write("temp.txt", MATRIX)
        with self.ws.session() as s:
            self.start_temp_run(s)
            shown = s.raw.count(MOUSE_ON)
            s.send("r")
            # The step is tried again and fails again: the same box anew.
            end = time.time() + 20
            while s.raw.count(MOUSE_ON) == shown and time.time() < end:
                s.pump(0.05)
            s.pump(0.2)
            self.assertEqual(s.raw.count(MOUSE_ON), shown + 1)
            self.assertIn("Create error: temp.dbf", s.text())
            self.assertIn("(DOS Error 32)", s.text())
            # Default: no structure table is made, so the next step opens the
            # matrix table as temp and finds no FIELD_LEN to set; that failure
            # offers no way on.
            s.send("d")
            s.wait_for("Variable does not exist: FIELD_LEN")
            self.assertIn("Error BASE/1003", s.text())
            self.assertNotIn("Default", s.text())
            s.send("q")
            self.assertEqual(s.finish(), 1)
            self.assertTrue(s.mode_restored())
            self.assertTrue(s.stderr().startswith(b"\r\nError BASE/1003  Variable does not exist: FIELD_LEN"))
            self.assertMatrixIntact(s)

    def test_engine_input_held_by_another_run(self):
        # Another run's engine input in the shared temporary directory is
        # held (here by a reader's shared lock): it is neither erased nor
        # replaced, and the export says the file is in use.
        self.ws.write("mat.txt", MATRIX)
        f3 = os.path.join(self.ws.tmp, "f3.txt")
        with open(f3, "wb") as f:
            f.write(b"another run")
        with open(f3, "rb") as holder:
            fcntl.flock(holder, fcntl.LOCK_SH)
            with self.ws.session() as s:
                answer_dialog(s, "mat", "3")
                s.wait_for("Quit")
                self.assertIn("Error DELIM/1004  Create error:", s.text())
                self.assertIn(f3, s.text())
                self.assertIn("(DOS Error 32)", s.text())
                s.send("q")
                self.assertEqual(s.finish(), 1)
        self.assertEqual(readf(f3), b"another run")


class LabelTypes(RunCase):
    def test_label_field_must_be_character(self):
        # Any other type fails as a number does: TRIM gets no text.
        for ftype, length, value in (("N", 5, "1"), ("D", 8, "20240115"), ("M", 10, "         1"),
                                     ("L", 1, "T"), ("F", 6, "1.5"), ("I", 4, "abcd")):
            with self.subTest(ftype):
                write_table(os.path.join(self.ws.work, "labels.dbf"), [("LABEL", ftype, length, 0)],
                            [(value,), (value,), (value,)])
                self.ws.write("mat.txt", MATRIX)
                with self.ws.session(results=self.ws.results(RESULTS)) as s:
                    answer_dialog(s, "mat", "3")
                    s.wait_for("Quit")
                    self.assertIn("Error BASE/1100  Argument error: TRIM", s.text())
                    self.assertNotIn("Retry", s.text())
                    self.assertNotIn("Default", s.text())
                    s.send("q")
                    self.assertEqual(s.finish(), 1)
                    self.assertTrue(s.stderr().startswith(b"\r\nError BASE/1100  Argument error: TRIM\r\n"))
                self.assertTableComplete("plurimet.dbf")

    def test_label_table_claiming_more_descriptors_than_it_holds(self):
        # Four descriptor slots claimed, one there, and a 0x0D right after it.
        path = os.path.join(self.ws.work, "labels.dbf")
        write_table(path, [("LABEL", "C", 2, 0)], [("hi",)])
        data = bytearray(readf(path))
        struct.pack_into("<H", data, 8, 32 * 4 + 34)
        with open(path, "wb") as f:
            f.write(data)
        self.ws.write("mat.txt", MATRIX)
        with self.ws.session(results=self.ws.results(RESULTS)) as s:
            answer_dialog(s, "mat", "3")
            s.wait_for("Quit")
            self.assertIn("Error DBFNTX/1012  Corruption detected: labels.dbf", s.text())
            s.send("q")
            self.assertEqual(s.finish(), 1)
        self.assertEqual(readf(path), bytes(data))


class Stops(RunCase):
    def test_empty_column_stop(self):
        self.ws.write("mat.txt", b"1,0,3\r\n2,0,1\r\n")
        with self.ws.session() as s:
            answer_dialog(s, "mat", "3")
            s.wait_for("Press any key")
            self.assertEqual(s.line(5)[1:40], "empty column; please correct.         2")
            self.assertEqual(s.line(11)[:28], "Press any key to continue...")
            s.send("q")
            self.assertEqual(s.finish(), 0)
            self.assertTrue(s.mode_restored())
        self.assertFalse(self.ws.exists("plurimet.csv"))
        self.assertFalse(os.path.exists(os.path.join(self.ws.tmp, "f3.txt")))
        for t in ("mat.dbf", "mtrx_rel.dbf", "TEMP2.dbf", "temp.dbf"):
            self.assertTableComplete(t)

    def test_column_empty_once_zero_rows_are_removed(self):
        # Column 2 sums to -5 over every row but to 0 over the rows that stay:
        # the column test counts only the rows the zero-row test keeps.
        self.ws.write("mat.txt", b"1,0,3\r\n5,-5,0\r\n2,0,1\r\n")
        with self.ws.session() as s:
            answer_dialog(s, "mat", "3")
            s.wait_for("Press any key")
            self.assertEqual(s.line(5)[1:40], "empty column; please correct.         2")
            s.send("q")
            self.assertEqual(s.finish(), 0)

    def test_over_limit_then_valid_count(self):
        self.ws.write("mat.txt", MATRIX)
        with self.ws.session(results=self.ws.results(RESULTS)) as s:
            answer_dialog(s, "mat", "1024")
            s.wait_for("Press any key")
            text = s.text()
            self.assertIn("The maximum number of variables is 1023.", text)
            self.assertIn("/software/largeset", text)
            self.assertIn("for larger sets.", text)
            s.send(" ")
            s.wait_for("Filename without the extension .txt")
            self.assertEqual(s.line(10)[44:52], "        ")  # fresh, blank fields
            answer_dialog(s, "mat", "3")
            self.assertEqual(s.finish(), 0)
        self.assertTrue(self.ws.exists("plurimet.csv"))

    def test_zero_variables_and_missing_matrix_table_quit(self):
        with self.ws.session() as s:
            answer_dialog(s, "mat", "0")
            s.wait_for("Quit")
            self.assertIn("Open error", s.text())
            s.send("q")
            self.assertEqual(s.finish(), 1)
            self.assertTrue(s.mode_restored())
            err = s.stderr()
        self.assertTrue(err.startswith(b"\r\nError DBFNTX/1001  Open error: mat.dbf (DOS Error 2)"), err)
        self.assertIn(b"\r\nCalled from MAIN(", err)

    def test_missing_matrix_file_quit(self):
        with self.ws.session() as s:
            answer_dialog(s, "mat", "2")
            s.wait_for("Quit")
            self.assertIn("Error DELIM/1001  Open error: mat.txt", s.text())
            self.assertIn("(DOS Error 2)", s.text())
            s.send("q")
            self.assertEqual(s.finish(), 1)
            err = s.stderr()
        self.assertTrue(err.startswith(b"\r\nError DELIM/1001  Open error: mat.txt (DOS Error 2)"), err)
        self.assertTrue(err.endswith(b"  "), err)
        self.assertTableComplete("TEMP2.dbf")

    def test_missing_matrix_file_default(self):
        with self.ws.session() as s:
            answer_dialog(s, "mat", "2")
            s.wait_for("Default")
            s.send("d")
            s.wait_for("Press any key")
            self.assertIn("empty column; please correct.         1", s.text())
            s.send("\r")
            self.assertEqual(s.finish(), 0)
        _, _, recs = read_table(self.ws.read("mat.dbf"))
        self.assertEqual(recs, [])

    def test_missing_temporary_directory(self):
        self.ws.write("mat.txt", MATRIX)
        missing = os.path.join(self.ws.root, "no-such-dir")
        with self.ws.session(tmp=missing) as s:
            answer_dialog(s, "mat", "3")
            s.wait_for("Quit")
            self.assertIn("Create error", s.text())
            self.assertIn("(DOS Error 3)", s.text())
            s.send("q")
            self.assertEqual(s.finish(), 1)
        self.assertFalse(os.path.exists(missing))
        self.assertTableComplete("mtrx_rel.dbf")

    def test_value_too_wide_for_integer_matrix(self):
        self.ws.write("mat.txt", b"999999999.5,1\r\n2,3\r\n")
        with self.ws.session(results=self.ws.results(RESULTS[:2])) as s:
            answer_dialog(s, "mat", "2")
            s.wait_for("Default")
            self.assertIn("Data width error", s.text())
            s.send("d")
            self.assertEqual(s.finish(), 0)
        _, _, recs = read_table(self.ws.read("mtrx_rel.dbf"))
        self.assertEqual(recs[0][1]["V1"], "*********")
        self.assertEqual(readf(self.ws.log, "f3-seen.txt").split(b"\r\n")[0][:9], b"*********")


if __name__ == "__main__":
    unittest.main()
