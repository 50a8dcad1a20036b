#!/usr/bin/env python3
"""Checks that the folders under src/ include only what CMakeLists.txt says they stand on.

Each `nv_module(name DEPS ...)` line names the modules a folder stands on; it may
include from those and from what they stand on in turn. A module may only name
modules declared before it, so the list is also the order of the floors and can
hold no circle. Test files may reach further (their TEST_LIBS), so only
production sources are checked.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
cmake = (root / "CMakeLists.txt").read_text()

declared = {}  # module -> set of modules it names
order = []
for m in re.finditer(r"^nv_module\((\w+)(.*?)\)\s*$", cmake, re.M | re.S):
    name, rest = m.group(1), m.group(2)
    deps = re.search(r"DEPS((?:\s+nv_\w+)*)", rest)
    names = set(re.findall(r"nv_(\w+)", deps.group(1))) if deps else set()
    declared[name] = names
    order.append(name)

problems = []
for i, name in enumerate(order):
    for dep in declared[name]:
        if dep not in order[:i]:
            problems.append(f"{name} names {dep}, which is not a module declared below it")

below = {}  # module -> every module it stands on, directly or not
for name in order:
    below[name] = set(declared[name])
    for dep in declared[name]:
        below[name] |= below.get(dep, set())

include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
for name in order:
    folder = root / "src" / name
    for path in sorted(folder.rglob("*")):
        if path.suffix not in (".cpp", ".hpp") or path.stem.endswith("_test") or "_test_support" in path.stem:
            continue
        for used in sorted(set(include.findall(path.read_text(errors="replace")))):
            if used != name and used in declared and used not in below[name]:
                problems.append(f"{path.relative_to(root)} includes {used}/, which {name} does not stand on")

for p in problems:
    print(p)
if problems:
    sys.exit(1)
print(f"layers: {len(order)} modules, every include points down the declared floors")
