"""Prints "passed failed" from a pytest JUnit report, counted per case: an error
in a fixture is a failure, a skipped case neither; an unreadable report is one
failure."""

import sys
import xml.etree.ElementTree as ET

try:
    cases = list(ET.parse(sys.argv[1]).getroot().iter("testcase"))
except (OSError, ET.ParseError):
    print(0, 1)
    sys.exit()
passed = failed = 0
for c in cases:
    if c.find("failure") is not None or c.find("error") is not None:
        failed += 1
    elif c.find("skipped") is None:
        passed += 1
print(passed, failed)
