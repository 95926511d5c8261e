"""Runs the search program as a web server would: one request per process.

The data folder is a fresh copy of a fixture folder under a unique temporary
folder, and the program is started with argv[0] inside it (as a server
starts a CGI script), so tests run in parallel without sharing files.
"""
import os
import shutil
import subprocess
from dataclasses import dataclass

from temp_folder import TempFolder

FORM_TYPE = "application/x-www-form-urlencoded"


@dataclass
class Response:
    status: int
    stdout: bytes
    stderr: bytes

    @property
    def text(self):
        return self.stdout.decode("utf-8", "replace")

    def fields(self):
        """The "name=value" lines of a probe's output, as a dict."""
        out = {}
        for line in self.text.splitlines():
            if "=" in line:
                name, value = line.split("=", 1)
                out[name] = value
        return out


class DataFolder:
    """A temporary copy of tests/fixtures/search/<fixture> (or an empty
    folder), removed on exit."""

    def __init__(self, fixtures_dir, fixture=None):
        self.temp = TempFolder("vesk_cgi_")
        self.root = self.temp.path
        self.path = os.path.join(self.root, "site")
        if fixture:
            shutil.copytree(os.path.join(fixtures_dir, fixture), self.path)
        else:
            os.mkdir(self.path)

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(os.path.join(self.path, name), mode) as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.temp.remove()


def run_cgi(program, folder=None, *, method="GET", query=None, body=None,
            content_type=None, content_length=None, remote_addr=None,
            script_name=None, args=(), argv0=None, cwd=None, timeout=60):
    """Runs `program` for one request.

    folder: the data folder (its path, or an object with the path as
    `path`, such as a DataFolder); argv[0] becomes "<folder>/search.cgi" unless
    argv0 is given. body: the POST body on standard input; content_length
    defaults to its length. Unset values stay out of the environment.
    """
    env = {k: v for k, v in os.environ.items()
           if k not in ("REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE",
                        "CONTENT_LENGTH", "REMOTE_ADDR", "SCRIPT_NAME")}
    if method is not None:
        env["REQUEST_METHOD"] = method
    if query is not None:
        env["QUERY_STRING"] = query
    if body is not None and isinstance(body, str):
        body = body.encode("utf-8")
    if content_type is None and method == "POST":
        content_type = FORM_TYPE
    if content_type is not None:
        env["CONTENT_TYPE"] = content_type
    if content_length is None and body is not None:
        content_length = str(len(body))
    if content_length is not None:
        env["CONTENT_LENGTH"] = content_length
    if remote_addr is not None:
        env["REMOTE_ADDR"] = remote_addr
    if script_name is not None:
        env["SCRIPT_NAME"] = script_name
    if argv0 is None:
        argv0 = os.path.join(getattr(folder, "path", folder) if folder else os.getcwd(), "search.cgi")
    proc = subprocess.run([argv0, *args], executable=os.path.abspath(program), env=env,
                          input=body if body is not None else b"",
                          capture_output=True, cwd=cwd, timeout=timeout)
    return Response(proc.returncode, proc.stdout, proc.stderr)
