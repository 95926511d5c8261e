"""Runs a private Apache httpd for one test: the search program behind a real
web server.

Everything lives in a fresh temporary folder: ServerRoot, PidFile, logs,
the configuration and a copy of the data folder with the search program as
search.cgi. The server listens on 127.0.0.1 only, on a port picked free at
start, so tests run in parallel. As root the children run as www-data, as a
Debian server would.

    with ApacheServer(search_binary, data_folder) as server:
        status, headers, body = server.get("vesk_query=alpha")
"""
import http.client
import os
import pwd
import shutil
import signal
import socket
import subprocess
import time
import urllib.parse

from temp_folder import TempFolder

APACHE = shutil.which("apache2") or "/usr/sbin/apache2"
MODULES = "/usr/lib/apache2/modules"
SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests


def available():
    """Whether Apache and the modules this server loads are installed."""
    return (os.access(APACHE, os.X_OK)
            and all(os.path.exists(os.path.join(MODULES, m)) for m in
                    ("mod_mpm_prefork.so", "mod_cgi.so", "mod_alias.so", "mod_authz_core.so")))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


CONFIG = """\
ServerRoot "{root}"
PidFile "{root}/logs/httpd.pid"
Mutex file:{root}/logs default
Listen 127.0.0.1:{port}
ServerName 127.0.0.1
LoadModule mpm_prefork_module {modules}/mod_mpm_prefork.so
LoadModule authz_core_module {modules}/mod_authz_core.so
LoadModule alias_module {modules}/mod_alias.so
LoadModule cgi_module {modules}/mod_cgi.so
{user}
StartServers 2
MinSpareServers 2
MaxSpareServers 8
MaxRequestWorkers 32
ErrorLog "{root}/logs/error.log"
LogLevel warn
DocumentRoot "{root}/htdocs"
<Directory />
  Require all denied
  AllowOverride None
</Directory>
ScriptAlias /vesk/ "{site}/"
<Directory "{site}">
  Options +ExecCGI
  Require all granted
</Directory>
"""


class ApacheServer:
    """A private server over a copy of `data_folder` (or an empty folder)."""

    def __init__(self, search_binary, data_folder=None, timeout=30):
        self.search_binary = search_binary
        self.data_folder = data_folder
        self.timeout = timeout
        self.root = None
        self.proc = None
        self.port = None

    # ---- set-up ---------------------------------------------------------
    def __enter__(self):
        self.temp = TempFolder("vesk_httpd_")
        self.root = self.temp.path
        self.site = os.path.join(self.root, "site")
        if self.data_folder:
            shutil.copytree(self.data_folder, self.site)
        else:
            os.mkdir(self.site)
        self.script = os.path.join(self.site, "search.cgi")
        shutil.copy(self.search_binary, self.script)
        os.chmod(self.script, 0o755)
        for d in ("logs", "htdocs", os.path.join("site", "logs")):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        user = ""
        if os.geteuid() == 0:
            user = "User www-data\nGroup www-data"
            www = pwd.getpwnam("www-data")
            # The server's children write the search log; the server itself
            # (still root) writes its own logs.
            for dirpath, dirnames, filenames in os.walk(self.site):
                os.chmod(dirpath, 0o755)
                for f in filenames:
                    p = os.path.join(dirpath, f)
                    os.chmod(p, os.stat(p).st_mode | 0o444)
            os.chown(os.path.join(self.site, "logs"), www.pw_uid, www.pw_gid)
        self.port = free_port()
        self.conf = os.path.join(self.root, "httpd.conf")
        with open(self.conf, "w") as f:
            f.write(CONFIG.format(root=self.root, port=self.port, modules=MODULES,
                                  site=self.site, user=user))
        self.proc = subprocess.Popen([APACHE, "-f", self.conf, "-DFOREGROUND"],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self._wait_ready()
        return self

    def _wait_ready(self):
        # Bounded: the server either answers within the time-out or the test fails.
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                out = self.proc.stdout.read().decode("utf-8", "replace")
                raise RuntimeError("apache2 ended at start-up: %s%s" % (out, self.error_log()))
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("apache2 did not listen on port %d" % self.port)

    def __exit__(self, *exc):
        if self.proc is not None and self.proc.poll() is None:
            # The server's own pid: a graceful stop ends its children too.
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc is not None and self.proc.stdout:
            self.proc.stdout.close()
        self.temp.remove()

    # ---- requests -------------------------------------------------------
    def error_log(self):
        try:
            with open(os.path.join(self.root, "logs", "error.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def request(self, method, target, body=None, headers=None):
        """One request; answers (status, headers as a dict, body bytes)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
        try:
            conn.request(method, target, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, resp.read()
        finally:
            conn.close()

    def get(self, query_string=""):
        target = "/vesk/search.cgi" + ("?" + query_string if query_string else "")
        return self.request("GET", target)

    def post(self, fields):
        body = urllib.parse.urlencode(fields) if not isinstance(fields, (str, bytes)) else fields
        return self.request("POST", "/vesk/search.cgi", body=body,
                            headers={"Content-Type": "application/x-www-form-urlencoded"})
