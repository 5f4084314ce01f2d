"""Checks that every text file under a folder (all but the programs and the
tables) ends its lines with CR LF: no line feed without a carriage return
before it. Prints each file that has one and exits 1; prints the number of
text files checked otherwise.
  check_crlf.py FOLDER
"""
import os
import sys

BINARY = (".exe", ".dbf", ".dll")


def main(folder):
    bad, checked = [], 0
    for top, _, names in os.walk(folder):
        for name in sorted(names):
            if name.lower().endswith(BINARY):
                continue
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                data = f.read()
            checked += 1
            ends = data.count(b"\n")
            lone = ends - data.count(b"\r\n")
            if lone or ends == 0:
                bad.append(f"{os.path.relpath(path, folder)}: {lone} of {ends} line ends without CR")
    for line in bad:
        print("LF line ends:", line)
    if checked == 0:
        print("no text files under", folder)
        return 1
    if not bad:
        print(f"{checked} text files end their lines with CR LF")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
