"""Prints "passed failed" from a JUnit report of pytest, CTest or GoogleTest, counted per case.

A failure or an error fails a case; a case disabled on purpose (CTest) or skipped by pytest counts
neither way; one its runner says did not run, or did not complete (GoogleTest's skips and disabled
tests), fails. An unreadable report is one failure; with --none-fails, so is one without a case.
"""

import sys
import xml.etree.ElementTree as ET


def count(cases):
    passed = failed = 0
    for c in cases:
        status, result = c.get("status"), c.get("result")
        if c.find("failure") is not None or c.find("error") is not None:
            failed += 1
        elif status == "disabled":
            continue
        elif status not in (None, "run") or result not in (None, "completed"):
            failed += 1
        elif c.find("skipped") is None:
            passed += 1
    return passed, failed


def main(args):
    none_fails = "--none-fails" in args
    paths = [a for a in args if a != "--none-fails"]
    if len(paths) != 1:
        sys.exit("usage: junit_count.py [--none-fails] REPORT")
    try:
        cases = list(ET.parse(paths[0]).getroot().iter("testcase"))
    except (OSError, ET.ParseError):
        print(0, 1)
        return
    passed, failed = count(cases)
    print(passed, 1 if none_fails and passed + failed == 0 else failed)


if __name__ == "__main__":
    main(sys.argv[1:])
