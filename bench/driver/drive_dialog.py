"""Starts plurimet-console in a pseudo-terminal, answers the dialog with a
base name and a variable count, waits for the run to end and exits with the
program's exit code. Used by the whole-run benchmark.

usage: drive_dialog.py PROGRAM NAME COUNT
"""
import os
import pty
import select
import sys
import time


def main():
    program, name, count = sys.argv[1], sys.argv[2], sys.argv[3]
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(program, [program])
    seen = b""
    sent = False
    deadline = time.time() + 3600
    while time.time() < deadline:
        r, _, _ = select.select([fd], [], [], 0.1)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        if not sent and b"variables" in seen:
            time.sleep(0.05)
            # The name field takes 8 characters; a shorter name needs Enter.
            os.write(fd, name.encode() + (b"" if len(name) == 8 else b"\r"))
            os.write(fd, count.encode() + b"\r")
            sent = True
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            sys.exit(os.waitstatus_to_exitcode(status))
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
