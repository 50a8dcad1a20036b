#!/usr/bin/env python3
"""GitHub on loopback for the coding-agent tests.

Serves every bare repository OWNER/NAME.git under --root over git's smart
HTTP protocol (clone, fetch) through `git http-backend`, at /OWNER/NAME and
/OWNER/NAME.git, the way github.com answers both. Anything else is 404, so a
request that was meant for the real GitHub shows up as a failure, not a hang.

Listens on 127.0.0.1 on a free port and prints the port and a line feed on
standard output once it accepts connections, so a test can wait for that line.
Each request is logged on standard error.
"""

import argparse
import http.server
import os
import re
import subprocess
import sys

GIT_PATH = re.compile(r"^/([^/]+)/([^/]+?)(?:\.git)?(/(?:info/refs|git-upload-pack|HEAD|objects/.*))$")


class Handler(http.server.BaseHTTPRequestHandler):
    root = ""

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        sys.stderr.write(format % args + "\n")

    def repo(self, owner, name):
        path = os.path.join(self.root, owner, name + ".git")
        return path if os.path.isdir(path) else None

    def do_GET(self):
        self.route()

    def do_POST(self):
        self.route()

    def route(self):
        path, _, query = self.path.partition("?")
        m = GIT_PATH.match(path)
        if m and self.repo(m.group(1), m.group(2)):
            return self.git_backend(m.group(1), m.group(2), m.group(3), query)
        self.reply(404, b"not found\n")

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def request_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline().strip():  # trailers up to the empty line
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def git_backend(self, owner, name, rest, query):
        body = self.request_body()
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "GIT_PROJECT_ROOT": self.root,
            "GIT_HTTP_EXPORT_ALL": "1",
            "PATH_INFO": "/%s/%s.git%s" % (owner, name, rest),
            "QUERY_STRING": query,
            "REQUEST_METHOD": self.command,
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(len(body)),
            "REMOTE_ADDR": self.client_address[0],
        }
        if self.headers.get("Content-Encoding"):
            env["HTTP_CONTENT_ENCODING"] = self.headers["Content-Encoding"]
        if self.headers.get("Git-Protocol"):
            env["GIT_PROTOCOL"] = self.headers["Git-Protocol"]
        done = subprocess.run(["git", "http-backend"], input=body, env=env, capture_output=True)
        # A CGI answer: header lines, an empty line, the body.
        head, blank, payload = done.stdout.partition(b"\r\n\r\n")
        if not blank:
            head, blank, payload = done.stdout.partition(b"\n\n")
        if done.returncode != 0 and not blank:
            return self.reply(500, done.stderr)
        status, headers = 200, []
        for line in head.decode("latin-1").splitlines():
            key, _, value = line.partition(":")
            if key.lower() == "status":
                status = int(value.split()[0])
            elif key:
                headers.append((key, value.strip()))
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="directory holding OWNER/NAME.git")
    args = parser.parse_args()
    Handler.root = os.path.abspath(args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
