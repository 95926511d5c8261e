#!/usr/bin/env python3
"""Small HTTP servers on 127.0.0.1 for tests, each on a port the system picks.

  static FOLDER  serves the files of FOLDER (GET and HEAD)
  stall          accepts connections and never answers
  404            answers every request with 404 Not Found

Run as a program it prints "PORT <n>" on its first line and serves until
killed; tests may also start one in-process with start(kind, folder)."""
import http.server
import socket
import sys
import threading


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class _NotFound(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"not here\n"
        self.send_response(404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_HEAD = do_GET

    def log_message(self, *args):
        pass


class StallServer:
    """Listens and accepts, then holds every connection open in silence."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.server_address = self.sock.getsockname()
        self.held = []
        self._stop = False

    def serve_forever(self):
        self.sock.settimeout(0.5)
        while not self._stop:
            try:
                conn, _ = self.sock.accept()
                self.held.append(conn)
            except socket.timeout:
                continue
            except OSError:
                break

    def shutdown(self):
        self._stop = True

    def server_close(self):
        for c in self.held:
            c.close()
        self.sock.close()


def make(kind, folder=None):
    if kind == "static":
        handler = lambda *a, **k: _Quiet(*a, directory=folder, **k)
        return http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if kind == "404":
        return http.server.ThreadingHTTPServer(("127.0.0.1", 0), _NotFound)
    if kind == "stall":
        return StallServer()
    raise ValueError(kind)


def start(kind, folder=None):
    """Starts a server on a thread; answers (server, port). Stop it with
    server.shutdown(); server.server_close()."""
    server = make(kind, folder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]


def main():
    kind = sys.argv[1]
    server = make(kind, sys.argv[2] if len(sys.argv) > 2 else None)
    print("PORT", server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
