#!/usr/bin/env python3
"""Checks a desktop entry of the launcher: `check_desktop_entry.py ENTRY [--like REFERENCE]`.

The entry must pass desktop-file-validate with no error and no warning. With --like, the
keys that say what the program is and how the desktop shows it (name, comment, icon,
categories, window class) must be the same as in REFERENCE, so that the system
installation's entry and the one the AppImage writes show the launcher alike.
"""
import subprocess
import sys

SHARED_KEYS = ("Type", "Name", "Comment", "Icon", "Categories", "Terminal", "StartupWMClass")


def entry_keys(path):
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("[") and line.endswith("]"):
                group = line[1:-1]
            elif group == "Desktop Entry" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return keys


def main(args):
    if len(args) not in (1, 3) or (len(args) == 3 and args[1] != "--like"):
        print(__doc__, file=sys.stderr)
        return 2
    entry = args[0]
    result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    complaints = [line for line in (result.stdout + result.stderr).splitlines()
                  if "error:" in line or "warning:" in line]
    if result.returncode != 0 or complaints:
        print("FAIL: desktop-file-validate %s:\n%s%s" % (entry, result.stdout, result.stderr))
        return 1
    if len(args) == 3:
        mine, reference = entry_keys(entry), entry_keys(args[2])
        differ = [key for key in SHARED_KEYS if mine.get(key) != reference.get(key)]
        if differ:
            print("FAIL: %s and %s differ in %s" % (entry, args[2], ", ".join(
                "%s (%r, %r)" % (key, mine.get(key), reference.get(key)) for key in differ)))
            return 1
    print("PASS: %s" % entry)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
