#!/usr/bin/env python3
"""Prints the key under which a clean clang-tidy result for one file is kept.

    tidy_key.py ROOT DB FILE TIDY

A file's findings depend on the text clang-tidy reads (the file with every
header it includes, as the compiler's preprocessor yields it), on the flags, on
the checks and on clang-tidy's own version; the key hashes exactly those. The
checkout's own path is written out of the text and the flags, so a clone in
another folder finds what an earlier run proved. Exits non-zero (and prints
nothing) when the file cannot be preprocessed: the caller then runs clang-tidy,
which reports the failure itself.
"""
import hashlib
import json
import shlex
import subprocess
import sys

root, db, source, tidy = sys.argv[1:5]
with open(db, encoding="utf-8") as f:
    entry = next((e for e in json.load(f) if e["file"] == source), None)
if entry is None:
    sys.exit(1)
args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])

# The same flags, without the output; preprocessed by the clang that clang-tidy is built on.
flags = []
skip = False
for a in args[1:]:
    if skip:
        skip = False
    elif a in ("-o", "-MF", "-MT", "-MQ"):
        skip = True
    elif a not in ("-c", "-MD", "-MMD"):
        flags.append(a)
run = subprocess.run(["clang++-16", "-E", *flags], cwd=entry["directory"], capture_output=True, check=False)
if run.returncode != 0:
    sys.exit(1)

version = subprocess.run([tidy, "--version"], capture_output=True, check=False).stdout
key = hashlib.sha256()
for part in (version, open(f"{root}/.clang-tidy", "rb").read(), " ".join(flags).encode(), run.stdout):
    key.update(part.replace(root.encode(), b"@ROOT@"))
    key.update(b"\0")
print(key.hexdigest())
