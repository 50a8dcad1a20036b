#!/usr/bin/env python3
"""Writes a JSON list of records shaped like the service's API answers.

    make_records.py SIZE_MB [OUT]   (OUT defaults to standard output)

Records carry UUID ids, names, an "active"/"inactive" status, RFC 3339
timestamps, small nested objects, lists and numbers, in compact JSON with
the keys unsorted, as an API sends them. The output is the same for the same
size (fixed seed).
"""
import json
import random
import sys
import uuid

WORDS = ["alpha", "bravo", "delta", "echo", "gamma", "kilo", "lima", "nova", "orion", "sierra"]
REGIONS = ["eu-central", "eu-west", "us-east", "us-west", "ap-south"]


def timestamp(rng):
    return "2024-%02d-%02dT%02d:%02d:%02dZ" % (
        rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))


def record(rng, i):
    return {
        "id": str(uuid.UUID(int=rng.getrandbits(128), version=4)),
        "name": "%s-%s-%d" % (rng.choice(WORDS), rng.choice(WORDS), i),
        "status": rng.choice(["active", "inactive"]),
        "created_at": timestamp(rng),
        "updated_at": timestamp(rng),
        "region": rng.choice(REGIONS),
        "version": "1.%d.%d" % (rng.randint(26, 31), rng.randint(0, 9)),
        "node_count": rng.randint(0, 500),
        "cpu_usage": round(rng.random() * 100, rng.randint(1, 6)),
        "memory_bytes": rng.randint(1 << 30, 1 << 40),
        "enabled": rng.random() < 0.5,
        "description": None if rng.random() < 0.3 else "Cluster for the %s team <%s>" % (
            rng.choice(WORDS), rng.choice(WORDS)),
        "labels": {"env": rng.choice(["prod", "staging", "dev"]), "team": rng.choice(WORDS),
                   "cost-center": str(rng.randint(1000, 9999))},
        "owner": {"id": str(uuid.UUID(int=rng.getrandbits(128), version=4)),
                  "email": "%s@example.com" % rng.choice(WORDS)},
        "tags": [rng.choice(WORDS) for _ in range(rng.randint(0, 4))],
        "endpoints": [{"port": rng.choice([80, 443, 6443]), "public": rng.random() < 0.5}],
    }


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    target = int(float(sys.argv[1]) * 1024 * 1024)
    out = open(sys.argv[2], "w") if len(sys.argv) > 2 else sys.stdout
    rng = random.Random(7)
    out.write("[")
    written, i = 1, 0
    while written < target:
        text = json.dumps(record(rng, i), separators=(",", ":"))
        if i:
            out.write(",")
            written += 1
        out.write(text)
        written += len(text)
        i += 1
    out.write("]")
    out.close()


if __name__ == "__main__":
    main()
