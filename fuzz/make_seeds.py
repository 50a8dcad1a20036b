#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/.

The seeds are committed, so a clone alone can fuzz and replay; run this again
only to renew them. Documents and queries come from the JMESPath compliance
suite (tests/data/jmespath-compliance) and from forms the module tests use;
each seed is small (the fuzzer grows inputs itself).

    python3 fuzz/make_seeds.py
"""
import gzip
import hashlib
import io
import json
import pathlib
import random
import tarfile

root = pathlib.Path(__file__).resolve().parent.parent
corpus = root / "fuzz" / "corpus"
suite = root / "tests" / "data" / "jmespath-compliance"
MAX_SEED = 4096
PER_TARGET = 40


pending = {}


def write(target, seeds):
    pending.setdefault(target, []).extend(seeds)


def flush(target, seeds):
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

config_seeds = [
    '{"output-format": "json", "server": "https://api.example", "nested": {"Key": [1, 2.5, null]}}',
    "output-format: yaml\nregistry_servers:\n  - a.example\n  - b.example\nverbose: true\n",
    'output-format = "table"\n[http]\ntimeout = "30s"\nretries = 3\nwhen = 1979-05-27T07:32:00Z\n[[hosts]]\nname = "a"\n',
    "# settings\nexport NORVANE_SERVER=https://x\nQUOTED=\"a $NORVANE_SERVER b\"\nSINGLE='lit $X'\nA.B=1\nEMPTY=\n",
    "a.b.c = 1\n\"key with spaces\" = 'v'\narr = [1, [2, 3], {x = 1}]\ninf = inf\nnan = nan\n",
    "KEY=value # comment\nMULTI=\"line1\\nline2\"\n${X}=y\n",
    "",
    "null",
    "[1, 2]",
    # The lines `auth use-profile` rewrites in place, in each form.
    '# mine\nverbose: false\nprofile: dev   # work\n"Profile": x\napi:\n  profile: inner\n',
    '"profile" = \'dev\' # work\r\nverbose = false\r\n\r\n# the API\r\n[api]\r\nprofile = "inner"\r\n',
    "# shell\nexport PROFILE=dev # c\nprofile: 'x y'\n",
]
write("config", config_seeds)

auth_seeds = [
    '{"profiles": {"default": {"type": "token", "token_id": "id", "token_secret": "s"}, "team": {"organization_id": "o"}}}',
    '{"profiles": {"Fuzz": {"x": 1}, "other": null}, "Extra": [1, {"a": null}]}',
    '{"profiles": {"fuzz": null}}',
    '{"profiles": "not an object"}',
    '{"a": 1, "A": 2}',
    '{"profiles": {"p": {"k": 1, "K": 2}}}',
    '{"profiles":{"default":{"token":"t","type":"Bearer","expires":"2030-01-01T00:00:00Z","refresh":"r"}},'
    '"env":{"0123abcd":{"token":"e","expires":"0001-01-01T00:00:00Z"}}}',
    '{"profiles": {"fuzz": {"token": "old", "expires": "2020-01-01T00:00:00.5+02:00"}, "x.y": {"token": "dotted"}}}',
    "",
    "{}",
    "{\"deep\": " * 30 + "1" + "}" * 30,
]
write("auth", auth_seeds)

kubeconfig_seeds = [
    "fuzz-context\napiVersion: v1\nkind: Config\ncurrent-context: other\nclusters:\n- name: c-fuzz\n  cluster:\n"
    "    server: https://old\n    certificate-authority-data: QUJD\n- name: keep\n  cluster:\n    server: https://keep\n"
    "contexts:\n- name: fuzz-context\n  context:\n    cluster: c-fuzz\n    user: fuzz-context\n"
    "- name: fuzz-context\n  context:\n    cluster: second\n    user: u\nusers:\n- name: fuzz-context\n  user:\n"
    "    token: abc\n- name: other\n  user:\n    exec:\n      command: aws\n      args: [eks, get-token]\n"
    "preferences: {}\nextensions:\n- name: ext\n  extension: {a: 1}\nx-unknown: {kept: [1, 2]}\n",
    "\n",
    "ctx\n{\"apiVersion\":\"v1\",\"clusters\":null,\"users\":[],\"contexts\":[{\"name\":\"ctx\",\"context\":{}}]}",
    "ctx\nclusters:\n- name: c\n  cluster:\n    server: 1234\n    insecure-skip-tls-verify: true\n    proxy-url: http://p\n",
    "weird: name\nusers:\n- name: 'weird: name'\n  user:\n    username: u\n    password: p\n    auth-provider:\n"
    "      name: oidc\n      config: {a: b}\n",
]
write("kubeconfig", kubeconfig_seeds)

docker_seeds = [
    '{\n\t"auths": {\n\t\t"registry.example": {\n\t\t\t"auth": "dXNlcjpwYXNz"\n\t\t}\n\t},\n\t"credHelpers": {\n'
    '\t\t"gcr.io": "gcloud",\n\t\t"x.example": null\n\t},\n\t"credsStore": "desktop",\n\t"big": 12345678901234567890.50\n}\n',
    '{"credHelpers": {"0a1b2c3d-0000-4000-8000-000000000001.eu.nvrg.norvane.cloud": "old"}, "auths": {}}',
    "0a1b2c3d-0000-4000-8000-000000000001.eu.nvrg.norvane.cloud\n",
    "0a1b2c3d-0000-4000-8000-00000000000c.na.nvrg.norvane.cloud:443\r\nignored\n",
    "registry.example.com:5000",
    "0A1B2C3D-0000-4000-8000-000000000001.example\n",
    "null",
    '{"auths": null, "credHelpers": {"a": 1}}',
    "",
]
write("docker", docker_seeds)

mcp_seeds = [
    b"\x05\xff" + b'{"jsonrpc":"2.0","id":7,"method":"tools/list"}\n{"jsonrpc":"2.0","method":"notifications/x"}\n',
    b"\x01\x40" + b'{"id":9007199254740993,"method":"m","params":{"b":[1.0,-0,2E3],"a":"x y\\t"}}\r\n',
    b"\x03\x10" + b'{"id":"<&>","method":"a<b","params":{"s":"<b>&\xe2\x80\xa8"}}\n',
    b"\x10\xff" + b"event: message\ndata: {\"progress\":1}\n\nevent: message\nid: 2\ndata: {\"result\":{}}\n\n",
    b"\x02\xff" + b"  data:  x y \t\r\n\xc2\xa0data: {}\xe3\x80\x80\xc2\x85\n: ping\n",
    b"\x07\x08" + b"short\nthis line is too long\n",
    b"\x3f\xff" + b'{"\\u0069d":5,"meth\\u006fd":"m","par\\"ams":1}\nnot json\n[1,2]\n{"method":5}\n',
]
write("mcp", mcp_seeds)

multipart_seeds = [
    b"name\x00value\x00file.json",
    b'quo"te\x00v\x00back\\slash\x00line\r\nbreak\x00evil"; filename="x.txt',
    b"body\x00{\"password\": \"p\", \"nested\": {\"client_secret\": \"s\"}}\x00a b.yaml",
    b"\x00\x00..",
    b"\xc3\xa9t\xc3\xa9\x00\xff\xfe\x00--boundary\r\n\r\n",
]
write("multipart", multipart_seeds)

console_seeds = [
    '{"level":"warn","caller":"/src/auth/token_cache.cpp:42","time":"2024-01-01T00:00:00Z",'
    '"message":"failed to persist token to cache","error":"open /x: permission denied"}',
    '{"level":"debug","caller":"a/log.cpp:7","message":"Making request","url":"https://api.x/v1?a=b","payload":"{\\"a\\":1}"}',
    '{"level":"info","caller":"x.cpp:1","message":"m","spaced":"two words","n":1.50,"big":12345678901234567890,'
    '"ok":true,"nil":null,"obj":{"b":[1,2.0]},"utf":"\u00e9","tab":"a\\tb"}',
    '{"level":"error","caller":"x.cpp:1","message":{"a":1},"error":{"code":5}}',
    '{"level":"warn","message":"line one\\nline two\\u001b[31mred\\u0007","error":"a\\rb"}',
    '{"level":"info\\u001b]0;title\\u0007","caller":"\\u009b2J","message":"m","k\\u001b":"v"}',
    '{"message":"no level"}',
    "[1]",
]
write("console", console_seeds)

provision_seeds = [
    b"https://10.0.0.1:6443\x00node-1\x00aws:///eu-west-1a/i-123\x00abcdef.0123456789abcdef\x00LS0tLS1CRUdJTg==\x00"
    b"node.kubernetes.io/pool\x00gpu\x00dedicated\x00\x00NoSchedule\x0010.96.0.10\x00ghcr.io/x/pause:3.8\x00cpu\x00500m\x00"
    b"tskey-abc\x00tag:k8s\x00https://hs.example\x00arn:aws:iam::1:role/r\x00projects/1/wip\x00http://169.254.169.254\x00"
    b"1.30.1\x001.7.19\x001.66.0\x00install",
    b"yes\x00no\x00~\x00null\x00- item\x00key: value\x00'quoted'\x00\"dq\"\x00# comment\x00&anchor\x00*alias\x00"
    b"multi\nline\x00 leading\x00trailing \x00\t\x001e3\x000x1F\x00true\x00:\x00?\x00{a: b}\x00[1]\x00%x\x00@x\x00`x",
    b'NAME="Debian GNU/Linux"\nID=debian\nVERSION_ID="12"\nPRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\n'
    b"ID_LIKE='rhel fedora'\n# comment\nBAD LINE\n=novalue\nESC=a\\ b\\\"c # trailing\nMIX=\"a\"'b'c\n",
    b"ActiveState=active\nSubState=running\nExecMainStatus=0\n  Spaced = value  \nNoEquals\nEmpty=\nA=b=c\n",
]
write("provision", provision_seeds)


# More seeds from the suite's documents, in the forms each reader takes.
maps = [json.loads(d) for d in documents if d.startswith("{")]
small_maps = [m for m in maps if len(json.dumps(m)) < 600]


def dotenv(m):
    return "".join(f"{k.upper() or 'EMPTY'}={json.dumps(v) if not isinstance(v, str) else v}\n" for k, v in m.items())


write("config", [json.dumps(m, indent=2) for m in sample(small_maps, 12, 4)])
write("config", [dotenv(m) for m in sample(small_maps, 8, 5)])
write("config", ["[table]\n" + "".join(f'"{k}" = {json.dumps(str(v))}\n' for k, v in m.items()) for m in sample(small_maps, 6, 6)])

write("auth", [json.dumps({"profiles": {"default": {"type": "token"}, "p": m}, "other": m}) for m in sample(small_maps, 12, 7)])
write("auth", [json.dumps({"profiles": {"fuzz": m}}, indent=2) for m in sample(small_maps, 8, 8)])

names = ["fuzz-context", "ctx: with colon", "", "c-fuzz", "\u00e9t\u00e9", "a b", "#x", "-dash", "null", "0x1F"]
for i, m in enumerate(sample(small_maps, 20, 9)):
    entry = {"name": names[i % len(names)], "context": {"cluster": "c-fuzz", "user": "u", "extensions": [{"name": "e", "extension": m}]}}
    cfg = {"apiVersion": "v1", "kind": "Config", "contexts": [entry], "clusters": [{"name": "c-fuzz", "cluster": {"server": "s"}}],
           "users": [{"name": names[i % len(names)], "user": {"token": "t"}}], "x-top": m}
    write("kubeconfig", [names[(i + 1) % len(names)] + "\n" + json.dumps(cfg)])

write("docker", [json.dumps({"auths": {"r.example": m}, "credHelpers": {"h.example": "x"}, "other": m}, indent="\t")
                 for m in sample(small_maps, 20, 10)])
write("docker", ["%s.%s\n" % ("0a1b2c3d-0000-4000-8000-00000000000" + str(i), host)
                 for i, host in enumerate(["eu.nvrg.norvane.cloud", "x:443", "", "a.b.c"])])

write("mcp", [bytes([i % 64, 255]) + (json.dumps({"jsonrpc": "2.0", "id": i, "method": "tools/call", "params": m}) + "\n").encode()
              for i, m in enumerate(sample(small_maps, 16, 11))])
write("mcp", [bytes([3, 255]) + "".join(f"event: message\ndata: {json.dumps(m)}\n\n" for m in ms).encode()
              for ms in [sample(small_maps, 3, 12), sample(small_maps, 2, 13)]])

odd = ["a", 'q"uote', "back\\slash", "cr\rlf\n", "t\tab", "\u00e9", "", " ", "--", "name=\"x\"", "%0D", "semi;colon"]
write("multipart", [("\0".join(odd[i:i + 4] + [odd[(i + 5) % len(odd)].replace("/", "")])).encode() for i in range(len(odd))])
write("multipart", [f"body\0{json.dumps(m)}\0f.json".encode() for m in sample(small_maps, 12, 14)])

write("console", [json.dumps(dict({"level": lvl, "caller": "src/x/y.cpp:12", "message": "msg"}, **m))
                  for lvl, m in zip(["debug", "info", "warn", "error", "trace", "fatal"] * 4, sample(small_maps, 24, 15))])

os_release = [
    'ID=ubuntu\nID_LIKE=debian\nVERSION_ID="22.04"\nPRETTY_NAME="Ubuntu 22.04.4 LTS"\n',
    'ID="rhel"\nID_LIKE="fedora"\nVERSION_ID="9.3"\nPRETTY_NAME="Red Hat Enterprise Linux 9.3 (Plow)"\n',
    "ID=arch\nBUILD_ID=rolling\nANSI_COLOR=\"38;2;23;147;209\"\nHOME_URL=\"https://archlinux.org/\"\n",
    'ID=opensuse-leap\nID_LIKE="suse opensuse"\nVERSION_ID="15.5"\nCPE_NAME="cpe:/o:opensuse:leap:15.5"\n',
    "ID=\"a\\\"b\\$c\\`d\\\\e\"\nX='it'\\''s'\n  INDENTED=1 \r\n",
]
write("provision", [t.encode() for t in os_release])
props = ["MainPID=123\nActiveState=failed\nResult=exit-code\n", "LoadState=not-found\n\n\nX=\n", "Id=a.service\r\nNames=a.service b.service\r\n"]
write("provision", [t.encode() for t in props])
write("provision", [("\0".join(odd[i:] + odd[:i])).encode() for i in range(len(odd))])

def tar_gz(entries, gnu=False):
    """A gzip'd tar of (name, type, data-or-link) entries, as GitHub's archives are made."""
    buf = io.BytesIO()
    fmt = tarfile.GNU_FORMAT if gnu else tarfile.PAX_FORMAT
    with tarfile.open(fileobj=buf, mode="w:gz", format=fmt, compresslevel=9) as out:
        for name, kind, payload in entries:
            info = tarfile.TarInfo(name)
            info.type = kind
            if kind == tarfile.REGTYPE:
                info.size = len(payload)
                out.addfile(info, io.BytesIO(payload))
            else:
                info.linkname = payload if isinstance(payload, str) else ""
                out.addfile(info)
    return buf.getvalue()


top = "agents-1a2b/"
power = [(top + ".kiro-power/plugin.json", tarfile.REGTYPE, b'{"name":"norvane","version":"1.0.0"}'),
         (top + ".kiro-power/mcp.json", tarfile.REGTYPE, b'{"mcpServers":{}}'),
         (top + "skills/", tarfile.DIRTYPE, ""),
         (top + "skills/deploy/SKILL.md", tarfile.REGTYPE, b"# Deploy\n")]
write("power", [
    tar_gz(power),
    tar_gz(power, gnu=True),
    tar_gz(power + [(top + "skills/../../../outside/x", tarfile.REGTYPE, b"x"),
                    ("/skills/abs.md", tarfile.REGTYPE, b"abs"),
                    (top + "skills/link", tarfile.SYMTYPE, "../../../outside/secret"),
                    (top + "skills/link/x", tarfile.REGTYPE, b"through?"),
                    (top + "skills/hard", tarfile.LNKTYPE, "/etc/passwd"),
                    (top + "skills/fifo", tarfile.FIFOTYPE, "")]),
    tar_gz([(top + ".kiro-power/plugin.json", tarfile.SYMTYPE, "../README.md"),
            (top + "README.md", tarfile.REGTYPE, b"{}"),
            (top + "skills/a.md", tarfile.REGTYPE, b"a")]),
    tar_gz([(top + "skills/big.bin", tarfile.REGTYPE, b"\0" * (2 << 20))] + power),
])


def gnu_sparse_tar_gz(name, real_size):
    """One old-style GNU sparse file: 512 bytes at the end of `real_size`, the rest a hole."""
    header = bytearray(512)

    def put(at, text):
        header[at:at + len(text)] = text

    def octal(v, width):
        return format(v, "o").rjust(width - 1, "0").encode()

    put(0, name.encode())
    put(100, octal(0o644, 8))
    put(108, octal(0, 8))
    put(116, octal(0, 8))
    put(124, octal(512, 12))
    put(136, octal(0, 12))
    header[156] = ord("S")
    put(257, b"ustar  \0")
    put(386, octal(real_size - 512, 12))
    put(398, octal(512, 12))
    put(483, octal(real_size, 12))
    put(148, b"        ")
    put(148, octal(sum(header), 7) + b"\0")
    return gzip.compress(bytes(header) + b"x" * 512 + bytes(1024), mtime=0)


write("power", [gnu_sparse_tar_gz(top + "skills/bomb", 1 << 30)])

# The service's list answers shell completion reads, and the lists it keeps.
complete_key = "profiles.default\nhttp://127.0.0.1/v1\nlist-clusters"
write("complete", [
    json.dumps([{"id": "b5f2c1d0", "name": "production"}, {"id": "0c9d8e7f", "name": "staging"}]),
    json.dumps({"region": "eu", "tags": [{"name": "v1.4.0", "pushed_at": "2026-10-02T11:20:00Z"}, {"name": "latest"}]}),
    json.dumps({"id": "T1", "messages": [{"attachments": [{"id": "a1", "filename": "kubelet.log"}]}, {"attachments": []}]}),
    json.dumps({"status": "success", "data": ["app", "level", "k8s_namespace_name"]}),
    json.dumps([{"region": "eu", "name": "robot", "host": "eu.h"}, {"region": "na", "name": "t", "host": "na.h"}]),
    json.dumps([{"email": "dana@x", "first_name": "Dana", "last_name": "Weber", "id": 7}]),
    json.dumps([{"id": "c\u001b]0;x"}, {"id": "two words"}, {"id": "c3", "name": "a\u0007b\tc"}, {"id": "c3"}]),
    json.dumps({"key": complete_key, "fetched": 1800000000000, "candidates": [["b5f2", "production"], ["0c9d", ""]]}),
])

for target, seeds in pending.items():
    flush(target, seeds)
