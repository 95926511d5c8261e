"""Console runs of the real engine for end-to-end tests.

`write_config` points an example configuration at a test's folders and
`replace_extensions` gives it a list of file extensions of the test's own;
`run_engine` runs the engine on an IPC id of the test's own (claimed from
the shared pool), and `own_ipc_id` / `remove_segments` give a test that
drives the engine itself the same id and clean-up. The engine's console
lines carry a "[hh:mm:ss] " prefix that `log_lines` drops.
"""
import contextlib
import os
import subprocess
import time

import vesk_frontend as vf

BOM = b"\xef\xbb\xbf"


def write_config(example, path, keys, lines=None, extra=(), bom=True):
    """Writes the example to path with CRLF line ends: a line that starts
    with a key of `keys` (such as "#OUTDIR:") gets that key's value (the
    first key that matches, in order), a line equal to a key of `lines` is
    replaced by its value, and `extra` follows the example's lines. The
    example's byte-order mark is dropped; bom writes one."""
    lines = lines or {}
    written = []
    with open(example, "rb") as f:
        for line in f.read().decode("utf-8-sig").splitlines():
            for key, value in keys.items():
                if line.startswith(key):
                    line = key + value
                    break
            else:
                line = lines.get(line, line)
            written.append(line)
    written += list(extra)
    with open(path, "wb") as f:
        f.write((BOM if bom else b"") + "\r\n".join(written).encode() + b"\r\n")


def replace_extensions(path, extensions, after=()):
    """Rewrites the configuration at path (as write_config writes it) with
    `extensions` (lines such as ".html|FILETYPE:0") in place of its
    extension list and the lines of `after` right behind the list."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8-sig")
    head, rest = text.split("#EXTENSIONS_START\r\n", 1)
    tail = rest.split("#EXTENSIONS_END\r\n", 1)[1]
    lines = ["#EXTENSIONS_START"] + list(extensions) + ["#EXTENSIONS_END"] + list(after)
    with open(path, "wb") as f:
        f.write(BOM + (head + "\r\n".join(lines) + "\r\n" + tail).encode())


def remove_segments(front):
    """Removes every segment that carries one of the keys of front (a
    vesk_frontend.FrontEnd); on an id of the test's own they are its."""
    for key in (front.status_key, front.log_key, front.page_key):
        vf.remove_segment(key)


@contextlib.contextmanager
def own_ipc_id(program_folder):
    """A claimed IPC id for the engine of program_folder and a FrontEnd for
    its keys, as (id, front); at the end front is detached and the segments
    left on the id are removed."""
    ipc_id = vf.claim_ipc_id(program_folder)
    front = vf.FrontEnd(program_folder, ipc_id)
    try:
        yield ipc_id, front
    finally:
        front.detach()
        remove_segments(front)


def run_engine(engine, udp, config, timeout, before_id=(), before_config=("-o",)):
    """Runs `engine -c BEFORE_ID -p ID -udp UDP BEFORE_CONFIG CONFIG` on an
    IPC id of its own and answers the finished process, stdout and stderr
    together; removes the segments it leaves (a failed start ends it before
    its shutdown)."""
    folder = os.path.dirname(os.path.abspath(engine))
    with own_ipc_id(folder) as (ipc_id, _front):
        return subprocess.run([engine, "-c"] + list(before_id) + ["-p", str(ipc_id), "-udp", udp]
                              + list(before_config) + [config],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)


def converter_app(app, plugins, tools, engine):
    """An APPDATAPATH folder whose plugins/ links the build's converters and
    the Flash stand-in (named without the 64-bit mark for the 32-bit
    engine); answers app."""
    os.makedirs(os.path.join(app, "plugins"))
    for name in os.listdir(plugins):
        os.symlink(os.path.realpath(os.path.join(plugins, name)), os.path.join(app, "plugins", name))
    swf = "swf2html_x64" if os.path.basename(engine) == "VeskEngine64" else "swf2html"
    os.symlink(os.path.join(tools, "swf2html_standin.py"), os.path.join(app, "plugins", swf))
    return app


def run_checked(engine, udp, config, out, timeout=240):
    """run_engine, then the run's console text; a RuntimeError with its end
    when the run failed or wrote no settings file into out."""
    result = run_engine(engine, udp, config, timeout)
    log = result.stdout.decode("utf-8", "replace")
    if result.returncode != 0 or not os.path.exists(os.path.join(out, "settings.vdat")):
        raise RuntimeError("engine run failed (%d):\n%s" % (result.returncode, log[-4000:]))
    return log


def log_lines(result):
    """The console lines of a finished run without their "[hh:mm:ss] " prefix."""
    lines = []
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("[") and "] " in line:
            line = line.split("] ", 1)[1]
        lines.append(line)
    return lines


def wait_for(predicate, what, timeout):
    """Polls predicate until it gives a true value, which it returns; an
    AssertionError naming `what` after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)
