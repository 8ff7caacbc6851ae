#!/usr/bin/env python3
"""Prints each failed test of a ctest run with its first report, or the end of its output.

The full run log is long; CI systems often keep only its tail, so the test
script repeats the failures here, at the very end.
  print-test-failures.py BUILD_DIR [LINES]
"""
import pathlib
import re
import sys


FIRST_REPORT = re.compile(r": Failure$|==ERROR:|WARNING: ThreadSanitizer|runtime error:|Segmentation")


def outputs(log_text):
    """Maps each test name to the output that ctest logged for it."""
    found = {}
    for match in re.finditer(
        r'^\d+/\d+ Testing: (?P<name>.+?)\n.*?^Output:\n-+\n(?P<out>.*?)^<end of output>',
        log_text,
        re.M | re.S,
    ):
        found[match["name"]] = match["out"]
    return found


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    keep = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    temporary = build / "Testing" / "Temporary"
    failed_log = temporary / "LastTestsFailed.log"
    if not failed_log.exists():
        return
    names = [line.split(":", 1)[1] for line in failed_log.read_text().splitlines() if ":" in line]
    logged = outputs((temporary / "LastTest.log").read_text(errors="replace"))
    for name in names:
        print(f"--- {build.name}: {name}")
        lines = logged.get(name, "(no output logged)\n").splitlines()
        # The first assertion or sanitizer report says most; otherwise the end does.
        first = next((i for i, line in enumerate(lines) if FIRST_REPORT.search(line)), None)
        shown = lines[first : first + keep] if first is not None else lines[-keep:]
        for line in shown:
            print("    " + line[:200])


if __name__ == "__main__":
    main()
