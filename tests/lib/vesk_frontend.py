"""A stand-in for the engine's front end, for tests.

It attaches the engine's System V segments by their ftok keys, takes the lock
words with a real atomic compare-and-exchange (libatomic), writes commands and
reads the status block, the statistics and the log buffer. Every offset below
is typed from the protocol's own tables, not taken from the engine's headers,
so a test through this module checks the engine's layout from the outside.

Use as a module (FrontEnd, EngineProcess, claim_ipc_id) or from the command
line: `vesk_frontend.py dump --folder F --id N` prints the status block and
the log as JSON.
"""

import argparse
import ctypes
import ctypes.util
import fcntl
import json
import os
import struct
import subprocess
import sys
import tempfile
import time

STATUS_SIZE = 23974
LOG_SIZE = 15001
LOG_USABLE = 15000

# Status block words.
LOCK_STATUS = 0
LOCK_LOG = 4
HEARTBEAT = 12
COMMAND = 16
START_OPTION_1 = 20
START_OPTION_2 = 24
PAGE_COUNT = 28
PAGE_DATA_SIZE = 32
STATE = 36
TEXT = 48
TEXT_SIZE = 2084
THREAD_COUNT = 2132
THREAD_DOWNLOADED = 2136
THREAD_TOTAL = 2176
THREAD_STATE = 2216
THREAD_URLS = 2256
THREAD_URLS_SIZE = 20840
MAX_THREADS = 10

# Statistics: (name, offset, width); every field is a zero-terminated text
# except the binary array of extension counts.
STATISTICS = [
    ("files_indexed", 23096, 12),
    ("errors", 23108, 12),
    ("warnings", 23120, 12),
    ("broken_links", 23132, 12),
    ("urls_visited", 23144, 12),
    ("urls_in_queue", 23156, 12),
    ("bytes_scanned", 23168, 22),
    ("extension_counts", 23190, 400),
    ("files_no_extension", 23590, 12),
    ("emails_indexed", 23602, 12),
    ("unique_words", 23614, 12),
    ("avg_unique_words", 23626, 12),
    ("start_points_indexed", 23638, 12),
    ("start_points_total", 23650, 12),
    ("start_time", 23662, 32),
    ("elapsed_time", 23694, 32),
    ("peak_physical_mb", 23726, 22),
    ("peak_virtual_mb", 23748, 22),
    ("reserved", 23770, 12),
    ("pages_processed", 23782, 12),
    ("variant_words", 23794, 12),
    ("variant_warnings", 23806, 12),
    ("files_skipped", 23818, 12),
    ("files_filtered", 23830, 12),
    ("files_downloaded", 23842, 12),
    ("words_added", 23854, 12),
    ("total_words", 23866, 12),
    ("avg_words", 23878, 12),
    ("dictionary_words", 23890, 12),
    ("start_point_pages", 23902, 12),
    ("page_words", 23914, 12),
    ("spelling_entries", 23926, 12),
    ("configured_extensions", 23938, 12),
    ("recommended_links", 23950, 12),
    ("skip_reason", 23962, 12),
]

# Commands and states used by the tests.
CMD_PAUSE, CMD_RESUME, CMD_STOP, CMD_QUIT, CMD_START = 1, 2, 3, 4, 5
CMD_LOAD_PAGE_LIST = 8
STATE_PAUSED = 16
STATE_WAITING_FOR_QUIT = 17

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
_libc.ftok.restype = ctypes.c_int
_libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
_libc.shmget.restype = ctypes.c_int
_libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_libc.shmat.restype = ctypes.c_void_p
_libc.shmdt.argtypes = [ctypes.c_void_p]
_libc.shmdt.restype = ctypes.c_int
_libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
_libc.shmctl.restype = ctypes.c_int

# The lock words need a real compare-and-exchange, which libatomic exports.
_atomic = ctypes.CDLL("libatomic.so.1")
_cas32 = getattr(_atomic, "__atomic_compare_exchange_4")
_cas32.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int, ctypes.c_int]
_cas32.restype = ctypes.c_bool
_store32 = getattr(_atomic, "__atomic_store_4")
_store32.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int]
_store32.restype = None

IPC_CREAT = 0o1000
IPC_EXCL = 0o2000
IPC_RMID = 0
SEQ_CST = 5


def ftok(path, ipc_id):
    key = _libc.ftok(os.fsencode(path), ipc_id)
    if key == -1:
        raise OSError(ctypes.get_errno(), "ftok failed", path)
    return key


def segment_id(key):
    """The segment id of key, or None when there is none."""
    shm = _libc.shmget(key, 0, 0)
    return None if shm == -1 else shm


def remove_segment(key):
    shm = segment_id(key)
    if shm is not None:
        _libc.shmctl(shm, IPC_RMID, None)


def create_segment(key, size):
    """Creates (exclusively) and returns the segment id; used to plant segments."""
    shm = _libc.shmget(key, size, IPC_CREAT | IPC_EXCL | 0o600)
    if shm == -1:
        raise OSError(ctypes.get_errno(), "shmget failed")
    return shm


class Segment:
    def __init__(self, key, size):
        self.shm = segment_id(key)
        if self.shm is None:
            raise OSError(ctypes.get_errno(), "no segment for key 0x%08x" % (key & 0xFFFFFFFF))
        address = _libc.shmat(self.shm, None, 0)
        if address in (None, ctypes.c_void_p(-1).value):
            raise OSError(ctypes.get_errno(), "shmat failed")
        self.address = address
        self.size = size

    def read(self, offset, length):
        assert 0 <= offset and offset + length <= self.size
        return ctypes.string_at(self.address + offset, length)

    def write(self, offset, data):
        assert 0 <= offset and offset + len(data) <= self.size
        ctypes.memmove(self.address + offset, data, len(data))

    def u32(self, offset):
        return struct.unpack("<I", self.read(offset, 4))[0]

    def put_u32(self, offset, value):
        self.write(offset, struct.pack("<I", value & 0xFFFFFFFF))

    def try_take(self, offset):
        expected = ctypes.c_uint32(0)
        return _cas32(self.address + offset, ctypes.byref(expected), 1, SEQ_CST, SEQ_CST)

    def release(self, offset):
        _store32(self.address + offset, 0, SEQ_CST)

    def detach(self):
        if self.address is not None:
            _libc.shmdt(self.address)
            self.address = None


def _text(raw):
    return raw.split(b"\0", 1)[0].decode("utf-8", "replace")


def engine_file(program_folder):
    """The engine's program file in a program folder: VeskEngine64, or the
    32-bit VeskEngine; it keys the status block."""
    for name in ("VeskEngine64", "VeskEngine"):
        if os.path.isfile(os.path.join(program_folder, name)):
            return name
    return "VeskEngine64"


class FrontEnd:
    """The reader side of the protocol for one engine (program folder + id)."""

    def __init__(self, program_folder, ipc_id, program_file=None):
        if program_file is None:
            program_file = engine_file(program_folder)
        # The engine makes the same empty key files and never replaces them,
        # so making them first gives the keys the engine will use.
        for name in (".VeskLogBuffer", ".VeskPageDataBuffer"):
            try:
                os.close(os.open(os.path.join(program_folder, name),
                                 os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
            except FileExistsError:
                pass
        self.status_key = ftok(os.path.join(program_folder, program_file), ipc_id)
        self.log_key = ftok(os.path.join(program_folder, ".VeskLogBuffer"), ipc_id)
        self.page_key = ftok(os.path.join(program_folder, ".VeskPageDataBuffer"), ipc_id)
        self.status = None
        self.log = None

    def attach(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.status = Segment(self.status_key, STATUS_SIZE)
                self.log = Segment(self.log_key, LOG_SIZE)
                return self
            except OSError:
                if self.status is not None:
                    self.status.detach()
                    self.status = None
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)

    def detach(self):
        for seg in (self.status, self.log):
            if seg is not None:
                seg.detach()
        self.status = self.log = None

    # Lock word 0.
    def lock(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not self.status.try_take(LOCK_STATUS):
            if time.monotonic() > deadline:
                raise TimeoutError("lock word 0 stays taken")
            time.sleep(0.01)

    def unlock(self):
        self.status.release(LOCK_STATUS)

    def send(self, command, option1=None, option2=None):
        self.lock()
        try:
            if option1 is not None:
                self.status.put_u32(START_OPTION_1, option1)
            if option2 is not None:
                self.status.put_u32(START_OPTION_2, option2)
            self.status.put_u32(COMMAND, command)
        finally:
            self.unlock()

    def read_status(self):
        """Everything the block holds, read under lock word 0."""
        self.lock()
        try:
            raw = self.status.read(0, STATUS_SIZE)
        finally:
            self.unlock()
        return decode_status(raw)

    def read_page_list(self):
        """After command 8: the (URL, title, description) of every listed page."""
        self.lock()
        try:
            count = self.status.u32(PAGE_COUNT)
            size = self.status.u32(PAGE_DATA_SIZE)
        finally:
            self.unlock()
        if count == 0:
            return []
        segment = Segment(self.page_key, size)
        try:
            return split_page_data(segment.read(0, size), count)
        finally:
            segment.detach()

    def read_log(self):
        """Takes word 1, reads the records, empties the buffer, releases."""
        deadline = time.monotonic() + 20.0
        while not self.status.try_take(LOCK_LOG):
            if time.monotonic() > deadline:
                raise TimeoutError("lock word 1 stays taken")
            time.sleep(0.01)
        try:
            raw = self.log.read(0, LOG_SIZE)
            self.log.put_u32(0, 0)
        finally:
            self.status.release(LOCK_LOG)
        return decode_log(raw)


def decode_status(raw):
    u32 = lambda off: struct.unpack_from("<I", raw, off)[0]
    count = u32(THREAD_COUNT)
    urls, offset = [], 0
    for _ in range(min(count, MAX_THREADS)):
        end = raw.index(b"\0", THREAD_URLS + offset, THREAD_URLS + THREAD_URLS_SIZE)
        urls.append(raw[THREAD_URLS + offset:end].decode("utf-8", "replace"))
        offset = end + 1 - THREAD_URLS
    stats = {}
    for name, off, width in STATISTICS:
        if name == "extension_counts":
            stats[name] = list(struct.unpack_from("<100I", raw, off))
        else:
            stats[name] = _text(raw[off:off + width])
    return {
        "lock_status": u32(LOCK_STATUS),
        "lock_log": u32(LOCK_LOG),
        "reserved8": u32(8),
        "heartbeat": u32(HEARTBEAT),
        "command": u32(COMMAND),
        "start_option_1": u32(START_OPTION_1),
        "start_option_2": u32(START_OPTION_2),
        "page_count": u32(PAGE_COUNT),
        "page_data_size": u32(PAGE_DATA_SIZE),
        "state": u32(STATE),
        "text": _text(raw[TEXT:TEXT + TEXT_SIZE]),
        "thread_count": count,
        "thread_downloaded": [u32(THREAD_DOWNLOADED + 4 * i) for i in range(MAX_THREADS)],
        "thread_total": [u32(THREAD_TOTAL + 4 * i) for i in range(MAX_THREADS)],
        "thread_state": [u32(THREAD_STATE + 4 * i) for i in range(MAX_THREADS)],
        "thread_urls": urls,
        "statistics": stats,
    }


def split_page_data(raw, count):
    texts = raw.split(b"\0")
    pages = []
    for i in range(count):
        url, title, desc = (t.decode("utf-8", "replace") for t in texts[3 * i:3 * i + 3])
        pages.append((url, title, desc))
    return pages


def decode_log(raw):
    """Records from offset 0 until a length of 0 or the end of the usable area."""
    records, offset = [], 0
    while offset + 16 <= LOG_USABLE:
        length, kind, stamp, mark = struct.unpack_from("<4I", raw, offset)
        if length == 0:
            break
        if mark != 100 or offset + 16 + length > LOG_USABLE:
            raise ValueError("bad log record at %d: %r" % (offset, (length, kind, stamp, mark)))
        text = raw[offset + 16:offset + 16 + length].decode("utf-8", "replace")
        records.append({"offset": offset, "type": kind, "time": stamp, "text": text})
        offset += 16 + length
    return records


# Shared ids for parallel tests: ftok keeps only the low 8 bits of the id, so
# tests claim one from a pool through a lock file held for the process's life.
# The pool stays clear of the fixed ids other end-to-end tests use (100-219).
_claims = []


def claim_ipc_id(program_folder, program_file=None, first=100, last=254):
    if program_file is None:
        program_file = engine_file(program_folder)
    lock_dir = os.path.join(tempfile.gettempdir(), "vesk-ipc-ids-%d" % os.getuid())
    os.makedirs(lock_dir, exist_ok=True)
    status_path = os.path.join(program_folder, program_file)
    for ipc_id in range(first, last + 1):
        fd = os.open(os.path.join(lock_dir, "%d.lock" % ipc_id), os.O_RDWR | os.O_CREAT, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        if segment_id(ftok(status_path, ipc_id)) is not None:
            os.close(fd)  # in use by an engine that did not claim it
            continue
        _claims.append(fd)
        return ipc_id
    raise RuntimeError("no free IPC id")


class EngineProcess:
    """One VeskEngine64 process with its own id and user data folder."""

    def __init__(self, engine, config, ipc_id, user_data, extra_args=(), console=False):
        args = [engine]
        if console:
            args.append("-c")
        args += ["-p", str(ipc_id), "-udp", user_data] + list(extra_args) + [config]
        self.args = args
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def wait(self, timeout=60):
        out, _ = self.proc.communicate(timeout=timeout)
        self.output = out.decode("utf-8", "replace")
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="action", required=True)
    dump = sub.add_parser("dump", help="print the status block and the log as JSON")
    dump.add_argument("--folder", required=True)
    dump.add_argument("--id", type=int, required=True)
    dump.add_argument("--program-file", default=None)
    dump.add_argument("--lines", action="store_true",
                      help="one name=value line per field instead of JSON")
    args = parser.parse_args()
    front = FrontEnd(args.folder, args.id, args.program_file).attach(timeout=5)
    try:
        status, log = front.read_status(), front.read_log()
        pages = front.read_page_list()
    finally:
        front.detach()
    if args.lines:
        sys.stdout.write(format_lines(status, log, pages))
    else:
        print(json.dumps({"status": status, "log": log, "pages": pages}))
    return 0


def format_lines(status, log, pages):
    """Statistics in table order, the block's other fields, the log, the pages."""
    out = []
    for name, _, _ in STATISTICS:
        value = status["statistics"][name]
        if name == "extension_counts":
            value = ",".join(map(str, value))
        out.append("%s=%s" % (name, value.rstrip("\n") if isinstance(value, str) else value))
    for name in ("lock_status", "lock_log", "heartbeat", "command", "start_option_1",
                 "start_option_2", "page_count", "page_data_size", "state", "text",
                 "thread_count"):
        out.append("%s=%s" % (name, status[name]))
    for i, url in enumerate(status["thread_urls"]):
        out.append("thread%d=%d,%d,%d,%s" % (i, status["thread_downloaded"][i],
                                              status["thread_total"][i],
                                              status["thread_state"][i], url))
    for r in log:
        out.append("log=%d|%d|%d|%s" % (r["offset"], r["type"], r["time"], r["text"]))
    for page in pages:
        out.append("page=%s|%s|%s" % page)
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    sys.exit(main())
