"""The real VeskEngine64 driven through its shared-memory link by the
front-end double (tests/lib/vesk_frontend.py).

Usage: frontlink_protocol_test.py <program folder> [unittest args]
"""

import glob
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import vesk_frontend as vf  # noqa: E402

PROGRAM_FOLDER = None
ENGINE = None

EXAMPLE_CONFIG = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                              "examples", "offline.vcfg")

# Appended to the example: a later line of a key wins.
OVERRIDES = [
    "#STARTDIR:{site}",
    "#OUTDIR:{out}",
    "#CURRENTMODE:{mode}",
    "#SPIDERURL:http://127.0.0.1:9/",
    "#LOGDEBUGMODE:1",
]


def write_config(folder, mode=0):
    site = os.path.join(folder, "site")
    out = os.path.join(folder, "out")
    os.makedirs(site, exist_ok=True)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(site, "page.html"), "w") as f:
        f.write("<html><head><title>Page</title></head><body>front end words</body></html>")
    path = os.path.join(folder, "run.vcfg")
    with open(EXAMPLE_CONFIG, "rb") as f:
        text = f.read()
    if not text.endswith(b"\n"):
        text += b"\r\n"
    text += "".join(line.format(site=site, out=out, mode=mode) + "\r\n"
                    for line in OVERRIDES).encode("utf-8")
    with open(path, "wb") as f:
        f.write(text)
    return path


def wait_for(predicate, what, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class EngineCase(unittest.TestCase):
    """One engine per test, with its own id, user data folder and segments."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vesk_front_")
        self.ipc_id = vf.claim_ipc_id(PROGRAM_FOLDER)
        self.front = vf.FrontEnd(PROGRAM_FOLDER, self.ipc_id)
        self.engines = []
        self.log = []

    def tearDown(self):
        for engine in self.engines:
            engine.kill()
        self.front.detach()
        # The id is ours: whatever segment still carries its keys came from this test.
        for key in (self.front.status_key, self.front.log_key, self.front.page_key):
            vf.remove_segment(key)
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, mode=0, extra=(), attach=True):
        config = write_config(self.folder, mode)
        mode_flag = ["-s"] if mode == 1 else ["-o"]
        engine = vf.EngineProcess(ENGINE, config, self.ipc_id, self.folder,
                                  mode_flag + list(extra))
        self.engines.append(engine)
        if attach:
            self.front.attach()
            wait_for(lambda: self.heartbeat() > 0 or engine.proc.poll() is not None,
                     "the first control-loop pass")
            self.assertIsNone(engine.proc.poll(), "engine ended early")
        return engine

    def heartbeat(self):
        return self.front.status.u32(vf.HEARTBEAT)

    def status(self):
        return self.front.read_status()

    def read_log(self):
        self.log += self.front.read_log()
        return self.log

    def wait_log(self, text, kind=None):
        def found():
            return any(r["text"] == text and (kind is None or r["type"] == kind)
                       for r in self.read_log())
        wait_for(found, "log line %r" % text)

    def wait_state(self, state):
        wait_for(lambda: self.status()["state"] == state, "state %d" % state)

    def command_taken(self):
        # A raw look at the command word without the lock: only to learn that
        # the loop has taken the command.
        wait_for(lambda: self.front.status.u32(vf.COMMAND) == 0, "the command to be taken")

    def send_and_wait_pass(self, command):
        before = self.heartbeat()
        self.front.send(command)
        self.command_taken()
        wait_for(lambda: self.heartbeat() > before, "the pass after the command")

    def quit(self, engine):
        self.front.send(vf.CMD_QUIT)
        self.assertEqual(engine.wait(), 0, engine.output)
        self.assertIsNone(vf.segment_id(self.front.status_key))
        self.assertIsNone(vf.segment_id(self.front.log_key))


class ControlProtocol(EngineCase):
    def test_pause_resume_then_stop_while_paused_ends_the_loop(self):
        engine = self.start()
        self.send_and_wait_pass(vf.CMD_PAUSE)
        self.wait_state(vf.STATE_PAUSED)
        self.wait_log("Indexing paused. Waiting to be resumed...", kind=7)
        self.send_and_wait_pass(vf.CMD_RESUME)
        self.wait_state(0)
        self.send_and_wait_pass(vf.CMD_PAUSE)
        self.wait_state(vf.STATE_PAUSED)
        self.front.send(vf.CMD_STOP)
        self.wait_state(vf.STATE_WAITING_FOR_QUIT)
        self.wait_log("Core engine stopping...", kind=13)
        self.assertIsNone(engine.proc.poll())
        self.quit(engine)

    def test_start_while_a_run_is_active_is_refused(self):
        engine = self.start()
        # Holding lock word 1 keeps the run at its first log line, so the run
        # stays active while the second start arrives.
        self.assertTrue(self.front.status.try_take(vf.LOCK_LOG))
        try:
            self.front.send(vf.CMD_START)
            self.command_taken()
            self.front.send(vf.CMD_START)
            self.command_taken()
        finally:
            self.front.status.release(vf.LOCK_LOG)
        self.wait_log("Core engine has already started", kind=13)
        self.wait_state(vf.STATE_WAITING_FOR_QUIT)
        texts = [r["text"] for r in self.read_log()]
        self.assertEqual(sum(t.startswith("Start indexing (offline mode)") for t in texts), 1)
        self.assertIn("INDEX SUMMARY", texts)
        self.quit(engine)

    def test_quit_during_a_run_ends_the_process_at_once(self):
        engine = self.start()
        self.assertTrue(self.front.status.try_take(vf.LOCK_LOG))
        try:
            self.front.send(vf.CMD_START)
            self.command_taken()
            self.front.send(vf.CMD_QUIT)
            self.command_taken()
        finally:
            self.front.status.release(vf.LOCK_LOG)
        self.assertEqual(engine.wait(), 0, engine.output)
        self.assertIsNone(vf.segment_id(self.front.status_key))
        self.assertIsNone(vf.segment_id(self.front.log_key))

    def test_unknown_commands_are_cleared_and_ignored(self):
        engine = self.start()
        for command in (0, 6, 42):
            with self.subTest(command=command):
                self.send_and_wait_pass(command)
                status = self.status()
                self.assertEqual(status["command"], 0)
                self.assertEqual(status["state"], 0)
                self.assertIsNone(engine.proc.poll())
        self.quit(engine)

    def test_page_list_command_resets_the_counts_and_reports_its_end(self):
        engine = self.start()
        self.front.lock()
        try:
            self.front.status.put_u32(vf.PAGE_COUNT, 77)
            self.front.status.put_u32(vf.PAGE_DATA_SIZE, 88)
            self.front.status.put_u32(vf.COMMAND, vf.CMD_LOAD_PAGE_LIST)
        finally:
            self.front.unlock()
        # The output folder holds no index, so the job ends as failed.
        self.wait_state(20)
        status = self.status()
        self.assertEqual((status["page_count"], status["page_data_size"]), (0, 0))
        self.assertEqual(self.front.read_page_list(), [])
        self.quit(engine)

    def test_held_status_lock_stops_the_heartbeat(self):
        engine = self.start()
        self.front.lock()
        try:
            held = self.front.status.u32(vf.HEARTBEAT)
            time.sleep(1.2)  # four loop intervals
            self.assertEqual(self.front.status.u32(vf.HEARTBEAT), held)
        finally:
            self.front.unlock()
        wait_for(lambda: self.heartbeat() > held, "the heartbeat to move again")
        self.quit(engine)

    def test_run_publishes_its_statistics_and_summary(self):
        engine = self.start()
        self.front.send(vf.CMD_START)
        self.wait_state(vf.STATE_WAITING_FOR_QUIT)
        status = self.status()
        stats = status["statistics"]
        self.assertNotEqual(stats["start_time"], "N/A")
        self.assertRegex(stats["start_time"], r"^\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}$")
        self.assertRegex(stats["elapsed_time"], r"^\d\d:\d\d:\d\d$")
        self.assertEqual(stats["reserved"], "0")
        self.assertEqual(stats["configured_extensions"], "9")  # examples/offline.vcfg
        self.assertGreater(int(stats["peak_physical_mb"]), 0)
        self.assertGreater(int(stats["peak_virtual_mb"]), 0)
        for name, _, _ in vf.STATISTICS:
            if name != "extension_counts":
                self.assertNotEqual(stats[name], "", name)
        texts = [r["text"] for r in self.read_log()]
        self.assertIn("INDEX SUMMARY", texts)
        self.assertIn("Errors: 0", texts)
        self.assertNotIn("Files downloaded: 0", texts)  # offline run
        self.quit(engine)

    def test_spider_run_summary_counts_downloads(self):
        engine = self.start(mode=1)
        self.front.send(vf.CMD_START)
        self.wait_state(vf.STATE_WAITING_FOR_QUIT)
        texts = [r["text"] for r in self.read_log()]
        summary = texts[texts.index("INDEX SUMMARY"):]
        self.assertEqual(summary[:5], ["INDEX SUMMARY", "Files indexed: 0", "Files skipped: 0",
                                       "Files filtered: 0", "Files downloaded: 0"])
        self.quit(engine)


class SegmentLifecycle(EngineCase):
    def test_second_engine_with_the_same_id_exits_10_and_leaves_the_first(self):
        first = self.start()
        second = vf.EngineProcess(ENGINE, write_config(self.folder), self.ipc_id, self.folder)
        self.engines.append(second)
        self.assertEqual(second.wait(), 10, second.output)
        self.assertIn("Error: Failed to create shared memory section", second.output)
        before = self.heartbeat()
        wait_for(lambda: self.heartbeat() > before, "the first engine's heartbeat")
        self.quit(first)

    def test_stale_segment_of_its_own_key_is_removed(self):
        vf.create_segment(self.front.status_key, vf.STATUS_SIZE)
        engine = self.start(extra=["-d"])
        logs = glob.glob(os.path.join(self.folder, "temp", "core_indexlog_*.txt"))
        self.assertEqual(len(logs), 1, logs)
        with open(logs[0], encoding="utf-8", errors="replace") as f:
            self.assertIn("Successfully cleaned up unattached shared memory segments.", f.read())
        self.quit(engine)

    def test_unrelated_segment_on_its_key_survives(self):
        foreign = vf.create_segment(self.front.log_key, 4096)
        engine = self.start(attach=False)
        self.assertEqual(engine.wait(), 10, engine.output)
        self.assertIn("Error: Failed to create shared log buffer", engine.output)
        self.assertEqual(vf.segment_id(self.front.log_key), foreign)


if __name__ == "__main__":
    PROGRAM_FOLDER = os.path.abspath(sys.argv.pop(1))
    ENGINE = os.path.join(PROGRAM_FOLDER, "VeskEngine64")
    unittest.main()
