"""The program run on the same data the module is given, written as text,
and the module's results written in the program's csv form, to compare
their bytes."""
import subprocess

import numpy as np


def fixed(value, decimals):
    """A value as the program prints it: fixed notation, no sign on a zero."""
    text = "%.*f" % (decimals, value)
    if text.startswith("-") and not text.strip("-0."):
        text = text[1:]
    return text


def format_csv(result):
    """A result DataFrame written as the program's csv output (-c)."""
    extra = list(result.columns[13:])
    lines = ['"LABEL","DIV_STAR","DIV","TRUE","RAO","SIMPSON","SHANNON","VARIETY","DISPAR","GINI","N_GINI",'
             '"SUM","NSUB","VERTEXNR"' + "".join(',"%s"' % name for name in extra)]
    for label, row in zip(result.index, result.itertuples(index=False)):
        fields = ['"%s"' % str(label).replace('"', '""'), fixed(row[0], 9)]
        fields += [fixed(v, 6) for v in row[1:10]]
        fields += ["%d" % row[10], "%d" % row[11], "%d" % row[12]]
        fields += [fixed(v, 9) for v in row[13:]]
        lines.append(",".join(fields))
    return "\r\n".join(lines).encode()


def run_program(program, tmp_path, *, grid=None, triples=None, labels=None, matrix_text=None, distance=False,
                row_names=None, alpha=None, beta=None, q=None):
    """Runs `plurimet -c` on the data written as text; returns the bytes of
    its csv output."""
    args = [program, "-c", "-o", str(tmp_path / "out.csv")]
    if grid is not None:
        text = "".join(",".join(str(int(v)) for v in row) + "\r\n" for row in np.asarray(grid))
        args += ["-i", str(tmp_path / "in.txt")]
    else:
        text = "".join('"%s","%s",%d\n' % (str(r).replace('"', '""'), str(c).replace('"', '""'), int(n))
                       for r, c, n in zip(*triples))
        args += ["-t", "-i", str(tmp_path / "in.txt")]
    (tmp_path / "in.txt").write_text(text)
    if labels is not None:
        (tmp_path / "labels.txt").write_text("".join("%s\n" % label for label in labels))
        args += ["-l", str(tmp_path / "labels.txt")]
    if matrix_text is not None:
        (tmp_path / "matrix.csv").write_text(matrix_text)
        args += ["-d" if distance else "-s", str(tmp_path / "matrix.csv")]
    if row_names is not None:
        (tmp_path / "rows.txt").write_text("".join("%s\n" % name for name in row_names))
        args += ["-r", str(tmp_path / "rows.txt")]
    if alpha is not None:
        args += ["-a", repr(alpha)]
    if beta is not None:
        args += ["-b", repr(beta)]
    if q is not None:
        args += ["-q", ",".join("inf" if v == float("inf") else repr(v) for v in q)]
    done = subprocess.run(args, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return (tmp_path / "out.csv").read_bytes()


def square_text(names, matrix):
    """A square matrix file: the corner, the names, then a row per name."""
    quoted = ['"%s"' % n.replace('"', '""') for n in names]
    lines = ["," + ",".join(quoted)]
    for name, row in zip(quoted, matrix):
        lines.append(name + "," + ",".join(repr(float(v)) for v in row))
    return "\n".join(lines) + "\n"
