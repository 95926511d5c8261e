#!/usr/bin/env python3
"""A small web site for crawl tests, served on 127.0.0.1.

Run as a program it serves the routes of a JSON manifest and prints
"PORT <n>" on its first line of standard output once it listens:

    crawl_server.py --manifest routes.json [--log requests.jsonl]
                    [--tls DIR] [--port N]

The manifest is read again whenever its file changes (write a new file and
rename it over the old one), so a test can change the site between crawls.
Every request is appended to the log as one JSON line. A second instance is
"another site": another port, its own manifest and log.

Imported, CrawlServer starts and stops such a process and reads its log, and
generate_site() writes the manifest of a linked site of many pages. The
manifest format is described in /work/notes/crawl_server.md and below.

Manifest:
    {"routes": {"/path": ROUTE, "POST /login": ROUTE, "/docs/*": ROUTE},
     "delay": seconds before every answer (optional),
     "not_found": ROUTE used when no route matches (optional)}

A request looks up "METHOD target", then "METHOD path", then "target", then
"path" (target keeps the query string), then the longest "prefix*" key (with
or without the method). HEAD uses the GET route and sends no body.

ROUTE (every field optional):
    status        answer status (200)
    reason        reason phrase (the standard one)
    status_line   the whole first line, sent as given (for broken servers)
    headers       {"Name": "value"} or [["Name", "value"], ...] (repeats)
    body          text body (UTF-8); body_b64: bytes in base64;
    body_file     bytes read from this path
    delay         seconds to wait before the answer
    chunked       true: Transfer-Encoding chunked
    chunk_size    bytes written at a time (whole body)
    chunk_delay   seconds between those writes (a slow body)
    no_length     true: no Content-Length, the connection closes after the body
    truncate      send only this many body bytes, then close the connection
    raw_b64       send these bytes as the whole answer, then close
    set_cookies   ["name=value; Path=/", ...] sent as Set-Cookie headers
    require_cookie  "name=value" the Cookie header must hold, else
                  cookie_fail (a ROUTE; default 403)
    auth          "user:password" for Basic auth, else 401 with a challenge
    location_append  a Location header of the asked path followed by this
                  text (with status 302: a redirect chain without end)

A route key may also begin with "HEAD " to answer HEAD otherwise than GET.
"""
import argparse
import base64
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from temp_folder import TempFolder

HERE = os.path.dirname(os.path.abspath(__file__))


class Manifest:
    """The manifest file, read again when its identity or time changes."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.stamp = None
        self.data = {"routes": {}}

    def get(self):
        with self.lock:
            try:
                st = os.stat(self.path)
                stamp = (st.st_ino, st.st_mtime_ns, st.st_size)
                if stamp != self.stamp:
                    with open(self.path, "rb") as f:
                        self.data = json.loads(f.read().decode("utf-8"))
                    self.stamp = stamp
            except (OSError, ValueError) as e:
                sys.stderr.write("crawl_server: manifest %s: %s\n" % (self.path, e))
            return self.data


def find_route(manifest, method, target):
    routes = manifest.get("routes", {})
    path = target.split("?", 1)[0]
    lookup = "GET" if method == "HEAD" else method
    keys = (lookup + " " + target, lookup + " " + path, target, path)
    if method == "HEAD":
        keys = ("HEAD " + target, "HEAD " + path) + keys
    for key in keys:
        if key in routes:
            return routes[key]
    best, best_len = None, -1
    for key, route in routes.items():
        if not key.endswith("*"):
            continue
        pattern = key[:-1]
        if " " in pattern:
            m, pattern = pattern.split(" ", 1)
            if m != lookup:
                continue
        if target.startswith(pattern) and len(pattern) > best_len:
            best, best_len = route, len(pattern)
    return best


def route_body(route):
    if "body_b64" in route:
        return base64.b64decode(route["body_b64"])
    if "body_file" in route:
        with open(route["body_file"], "rb") as f:
            return f.read()
    return route.get("body", "").encode("utf-8")


def route_headers(route):
    headers = route.get("headers", {})
    if isinstance(headers, dict):
        headers = list(headers.items())
    out = [(str(n), str(v)) for n, v in headers]
    for c in route.get("set_cookies", []):
        out.append(("Set-Cookie", c))
    return out


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 10  # probes may leave idle connections behind
    server_version = "VeskCrawlTest/1"

    def log_message(self, format, *args):  # noqa: A002 - quiet by default
        pass

    def setup(self):
        # Head and body go out as separate writes: without this, Nagle's
        # rule and the client's delayed ACK add 40 ms to every answer.
        try:
            self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(self.timeout)
            try:
                self.request.do_handshake()
            except (ssl.SSLError, OSError):
                self.close_connection = True
                self.rfile = self.wfile = None
                return
        super().setup()

    def handle(self):
        if self.rfile is None:
            return
        try:
            super().handle()
        except (ConnectionError, socket.timeout, ssl.SSLError, OSError):
            pass

    def finish(self):
        if self.rfile is None:
            return
        try:
            super().finish()
        except OSError:
            pass

    def do_GET(self):
        self.answer()

    do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_GET

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length and length.isdigit():
            return self.rfile.read(int(length))
        return b""

    def log_request_line(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("latin-1"),
            "time": time.time(),
        }
        self.server.write_log(entry)

    def answer(self):
        body_in = self.read_body()
        self.log_request_line(body_in)
        manifest = self.server.manifest.get()
        route = find_route(manifest, self.command, self.path)
        if route is None:
            route = manifest.get("not_found", {"status": 404, "body": "<html><body>Not found</body></html>",
                                               "headers": {"Content-Type": "text/html"}})
        if "auth" in route:
            expected = "Basic " + base64.b64encode(route["auth"].encode("utf-8")).decode("ascii")
            if self.headers.get("Authorization") != expected:
                route = {"status": 401, "headers": {"WWW-Authenticate": 'Basic realm="vesk"',
                                                    "Content-Type": "text/html"},
                         "body": "<html><body>Login needed</body></html>"}
        if "require_cookie" in route:
            cookies = [c.strip() for c in self.headers.get("Cookie", "").split(";")]
            if route["require_cookie"] not in cookies:
                route = route.get("cookie_fail", {"status": 403, "body": "<html><body>No cookie</body></html>",
                                                  "headers": {"Content-Type": "text/html"}})
        delay = float(manifest.get("delay", 0)) + float(route.get("delay", 0))
        if delay > 0:
            time.sleep(delay)
        self.send_route(route)

    def send_route(self, route):
        if "raw_b64" in route:
            self.wfile.write(base64.b64decode(route["raw_b64"]))
            self.wfile.flush()
            self.close_connection = True
            return
        status = int(route.get("status", 200))
        body = route_body(route)
        headers = route_headers(route)
        names = {n.lower() for n, _ in headers}
        chunked = bool(route.get("chunked"))
        no_length = bool(route.get("no_length"))
        truncate = route.get("truncate")
        if "status_line" in route:
            first = route["status_line"]
        else:
            reason = route.get("reason")
            if reason is None:
                try:
                    reason = HTTPStatus(status).phrase
                except ValueError:
                    reason = "Unknown"
            first = "HTTP/1.1 %d %s" % (status, reason)
        if "location_append" in route:
            headers = headers + [("Location", self.path.split("?", 1)[0] + route["location_append"])]
        lines = [first]
        lines += ["%s: %s" % (n, v) for n, v in headers]
        if "date" not in names:
            lines.append("Date: " + self.date_time_string())
        if "server" not in names:
            lines.append("Server: " + self.server_version)
        if chunked:
            lines.append("Transfer-Encoding: chunked")
        elif not no_length and "content-length" not in names:
            lines.append("Content-Length: %d" % len(body))
        if no_length or truncate is not None:
            lines.append("Connection: close")
            self.close_connection = True
        head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1", "replace")
        self.wfile.write(head)
        if self.command == "HEAD" or status in (204, 304) or 100 <= status < 200:
            self.wfile.flush()
            return
        if truncate is not None:
            body = body[: int(truncate)]
        size = int(route.get("chunk_size", 0)) or max(len(body), 1)
        pause = float(route.get("chunk_delay", 0))
        for start in range(0, len(body), size):
            piece = body[start:start + size]
            if chunked:
                piece = b"%x\r\n" % len(piece) + piece + b"\r\n"
            self.wfile.write(piece)
            self.wfile.flush()
            if pause > 0 and start + size < len(body):
                time.sleep(pause)
        if chunked and truncate is None:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, address, manifest, log_path):
        super().__init__(address, Handler)
        self.manifest = manifest
        self.log_lock = threading.Lock()
        self.log_file = open(log_path, "a", encoding="utf-8") if log_path else None

    def write_log(self, entry):
        if self.log_file is None:
            return
        line = json.dumps(entry, ensure_ascii=True)
        with self.log_lock:
            self.log_file.write(line + "\n")
            self.log_file.flush()

    def handle_error(self, request, client_address):
        pass  # a client that hangs up is not the server's concern


def make_test_ca(folder):
    """A CA and a server certificate for 127.0.0.1 and localhost in folder:
    ca.pem, server.pem, server.key. Kept when they exist already."""
    os.makedirs(folder, exist_ok=True)
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert, key = os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")
    if all(os.path.exists(p) for p in (ca, cert, key)):
        return ca
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *args: subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,  # noqa: E731
                                       stderr=subprocess.DEVNULL)
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "3", "-subj", "/CN=Vesk Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    csr = os.path.join(folder, "server.csr")
    run("req", "-new", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "3", "-extfile", ext)
    return ca


def serve(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--log")
    parser.add_argument("--tls", metavar="DIR", help="serve HTTPS with a test CA made in DIR")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args(argv)
    server = Server(("127.0.0.1", args.port), Manifest(args.manifest), args.log)
    if args.tls:
        make_test_ca(args.tls)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(args.tls, "server.pem"), os.path.join(args.tls, "server.key"))
        server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


class CrawlServer:
    """One server process for a test; use as a context manager. Without a
    folder of the caller's, its manifest and request log live in a
    temporary folder of its own, removed at the end."""

    def __init__(self, manifest, tls=False, folder=None):
        self.temp = None if folder else TempFolder("vesk_crawl_server_")
        self.folder = folder or self.temp.path
        self.manifest_path = os.path.join(self.folder, "manifest.json")
        self.log_path = os.path.join(self.folder, "requests.jsonl")
        self.tls_dir = os.path.join(self.folder, "tls") if tls else None
        self.set_manifest(manifest)
        cmd = [sys.executable, os.path.abspath(__file__), "--manifest", self.manifest_path, "--log", self.log_path]
        if self.tls_dir:
            cmd += ["--tls", self.tls_dir]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode("ascii", "replace").split()
        if len(line) != 2 or line[0] != "PORT":
            self.__exit__()
            raise RuntimeError("crawl server did not start")
        self.port = int(line[1])

    @property
    def base_url(self):
        return "%s://127.0.0.1:%d" % ("https" if self.tls_dir else "http", self.port)

    @property
    def ca_path(self):
        return os.path.join(self.tls_dir, "ca.pem") if self.tls_dir else None

    def set_manifest(self, manifest):
        tmp = self.manifest_path + ".new"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(manifest, f)
        os.replace(tmp, self.manifest_path)

    def requests(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def clear_log(self):
        open(self.log_path, "w").close()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc and self.proc.stdout:
            self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        if self.temp is not None:
            self.temp.remove()


def html_page(title, words, links, size=0):
    """A small HTML page: a title, the words, links; padded to about size bytes."""
    anchors = "".join('<a href="%s">%s</a>\n' % (href, text) for href, text in links)
    text = "<p>%s</p>\n" % " ".join(words)
    page = "<html><head><title>%s</title></head><body>\n%s%s" % (title, text, anchors)
    filler = "lorem ipsum dolor sit amet consectetur adipiscing elit "
    pad = ""
    while size and len(page) + len(pad) + 20 < size:
        pad += filler
    if pad:
        page += "<p>%s</p>\n" % pad[: max(0, size - len(page) - 20)]
    return page + "</body></html>\n"


def generate_site(pages, links_per_page=8, page_size=0, prefix="/p"):
    """Routes of a site of pages "/p<i>.html" (i from 0; /p0.html also at "/"),
    page i linking to pages (i*links + k + 1) for k < links (a tree, so every
    page is reachable from the root) and holding the unique word "uniqword<i>"."""
    routes = {}
    for i in range(pages):
        links = []
        for k in range(links_per_page):
            j = i * links_per_page + k + 1
            if j < pages:
                links.append(("%s%d.html" % (prefix, j), "page %d" % j))
        body = html_page("Page %d" % i, ["uniqword%d" % i], links, page_size)
        routes["%s%d.html" % (prefix, i)] = {"headers": {"Content-Type": "text/html"}, "body": body}
    routes["/"] = routes["%s0.html" % prefix]
    return routes


if __name__ == "__main__":
    serve(sys.argv[1:])
