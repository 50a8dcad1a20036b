#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/.

The seeds are committed, so a clone alone can fuzz and replay; run this again
only to renew them. Documents and queries come from the JMESPath compliance
suite (tests/data/jmespath-compliance) and from forms the module tests use;
each seed is small (the fuzzer grows inputs itself).

    python3 fuzz/make_seeds.py
"""
import hashlib
import json
import pathlib
import random

root = pathlib.Path(__file__).resolve().parent.parent
corpus = root / "fuzz" / "corpus"
suite = root / "tests" / "data" / "jmespath-compliance"
MAX_SEED = 4096
PER_TARGET = 40


def write(target, seeds):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    kept = 0
    for seed in seeds:
        data = seed.encode() if isinstance(seed, str) else seed
        if len(data) > MAX_SEED:
            continue
        name = hashlib.sha1(data).hexdigest()[:16]
        (folder / name).write_bytes(data)
        kept += 1
    print(f"{target}: {kept} seeds")


def compliance_cases():
    cases = []
    for f in sorted(suite.glob("*.json")):
        if f.name == "benchmarks.json":
            continue
        for group in json.loads(f.read_text()):
            for case in group["cases"]:
                cases.append((case["expression"], group["given"]))
    return cases


def sample(items, n, seed):
    rng = random.Random(seed)
    items = list(items)
    rng.shuffle(items)
    return items[:n]


cases = compliance_cases()
documents = []
for _, given in cases:
    text = json.dumps(given)
    if text not in documents:
        documents.append(text)
json_odd = [
    '{"a": 1.5e300, "b": -0, "c": 12345678901234567890, "d": 1E-7, "e": "\\u00e9\\ud83d\\ude00"}',
    '[null, true, false, "", "<&>", "\\u2028", 9007199254740993]',
    '{"dup": 1, "dup": 2, "Dup": 3}',
    '  {"nested": [[[[[{"x": [1, 2, {"y": null}]}]]]]]}  ',
    '"\\"\\\\\\/\\b\\f\\n\\r\\t"',
]
write("json", sample(documents, PER_TARGET - len(json_odd), 1) + json_odd)

jmespath_seeds = [expr + "\n" + json.dumps(given) for expr, given in sample(cases, PER_TARGET, 2)]
jmespath_seeds += [
    "[?status=='active'].name\n" + json.dumps([{"status": "active", "name": "a", "x": 1}, {"status": "gone"}]),
    "items[*].{id: id, n: length(tags)}\n" + json.dumps({"items": [{"id": 1, "tags": ["a"]}, {"id": 2, "tags": []}]}),
    "sort_by(@, &age)[0].name\n" + json.dumps([{"age": 3, "name": "c"}, {"age": 1, "name": "a"}]),
]
write("jmespath", jmespath_seeds)

yaml_seeds = [
    "a: 1\nb: [x, y]\nc:\n  d: null\n  e: 'yes'\n",
    "- &anchor {k: v}\n- *anchor\n- !!str 12\n",
    "key: |\n  line one\n  line two\n",
    "empty:\nlist: []\nmap: {}\nfloat: .inf\nnan: .NaN\nhex: 0x1F\noct: 0o17\n",
    "\"quoted: key\": \"tab\\there\"\n? complex\n: value\n",
    "apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster:\n    server: https://1.2.3.4\n",
    "---\nfirst: doc\n---\nsecond: doc\n",
    "a2: 1\na10: 2\n'': empty key\n~: tilde\n",
]
yaml_seeds += sample(documents, PER_TARGET - len(yaml_seeds), 3)
write("yaml", yaml_seeds)

cli_seeds = [
    "clusters\nget\nid-1\n--all",
    "-o\njson\nclusters\nget",
    "--output-format=yaml\nclustres",
    "-vojson\nclusters\nshow\n--count=0x1F\n--\n-o\nx",
    "clusters\nget\n--tags\na,b\n--names\nx,y\n--timeout\n1h30m\n--ratio\n1e3",
    "--timeout=1.5us\n-c\n-7\n-r\nNaN",
    "/usr/bin/docker-credential-norvane\nget",
    "clusters\n--help",
    "completion\nbash",
    "__complete\nclusters\ng",
    "help\nclusters\nget",
    "-o=\n-o\n--output-format\n--",
]
write("cli", cli_seeds)
