#!/usr/bin/env python3
"""Lays out the companion extension once per GNOME Shell module system:
OUT/43 (legacy imports, GNOME Shell 43 and 44) and OUT/45 (ES modules, 45 on).
Each is a complete extension folder with the same uuid; the package installs
both and links the one for the installed GNOME Shell (gnome-extension-link).

    gnome-extension/assemble.py OUT
"""
import json
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))

# Folder (the first GNOME Shell it runs on) → the versions its metadata lists
# and whether its files are ES modules. 45 to 48 are the releases whose
# changes for extensions were read against what the companion calls.
VARIANTS = {
    "43": (["43", "44"], False),
    "45": (["45", "46", "47", "48"], True),
}


def read(name):
    with open(os.path.join(here, name), encoding="utf-8") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(out):
    base = json.loads(read("metadata.json"))
    logic = read("companion.js")
    # What the legacy importer exports: the file's top-level `var`s.
    names = re.findall(r"^var (\w+)", logic, re.M)
    if not names:
        raise SystemExit("assemble.py: companion.js exports nothing")
    for folder, (versions, module) in VARIANTS.items():
        dest = os.path.join(out, folder)
        os.makedirs(dest, exist_ok=True)
        write(os.path.join(dest, "metadata.json"),
              json.dumps({**base, "shell-version": versions}, indent=2, ensure_ascii=False) + "\n")
        write(os.path.join(dest, "extension.js"), read(os.path.join(folder, "extension.js")))
        if module:
            logic_out = logic + f"\nexport {{{', '.join(names)}}};\n"
        else:
            logic_out = logic
        write(os.path.join(dest, "companion.js"), logic_out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__.strip())
    main(sys.argv[1])
