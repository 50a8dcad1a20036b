#!/usr/bin/env python3
"""Exits with a message unless the JSON documents in the files given are equal
(parsed, so layout and key order may differ).

    same_json.py FIRST OTHER...
"""
import json
import sys

first, *others = [json.load(open(p)) for p in sys.argv[1:]]
for path, other in zip(sys.argv[2:], others):
    if other != first:
        sys.exit(f"answers differ: {sys.argv[1]} vs {path}")
