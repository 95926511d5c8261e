"""The real VeskEngine64 driven through its shared-memory link by the
front-end double (tests/lib/vesk_frontend.py).

Usage: frontlink_protocol_test.py <program folder> [unittest args]
"""

import glob
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import engine_run  # noqa: E402
import vesk_frontend as vf  # noqa: E402
from crawl_server import CrawlServer  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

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


def write_config(folder, mode=0, extra_lines=()):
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
    text += "".join(line + "\r\n" for line in extra_lines).encode("utf-8")
    with open(path, "wb") as f:
        f.write(text)
    return path


def wait_for(predicate, what, timeout=20.0):
    return engine_run.wait_for(predicate, what, timeout)


def write_site(folder, count, words=20):
    """Adds count pages to the site of write_config; answers the "Indexing ..."
    line of every file of the site in walk order."""
    site = os.path.join(folder, "site")
    os.makedirs(site, exist_ok=True)
    filler = " ".join("w%d" % i for i in range(words))
    for i in range(count):
        with open(os.path.join(site, "p%05d.html" % i), "w") as f:
            f.write("<html><head><title>Page %d</title></head><body>%s n%d</body></html>"
                    % (i, filler, i))
    return ["Indexing " + os.path.join(site, name) for name in sorted(os.listdir(site))]


class EngineCase(unittest.TestCase):
    """One engine per test, with its own id, user data folder and segments."""

    def setUp(self):
        self.folder = temp_folder(self, "vesk_front_")
        self.ipc_id = vf.claim_ipc_id(PROGRAM_FOLDER)
        self.front = vf.FrontEnd(PROGRAM_FOLDER, self.ipc_id)
        self.engines = []
        self.log = []

    def tearDown(self):
        for engine in self.engines:
            engine.kill()
        self.front.detach()
        # The id is ours: whatever segment still carries its keys came from this test.
        engine_run.remove_segments(self.front)

    def start(self, mode=0, extra=(), attach=True, config_lines=()):
        config = write_config(self.folder, mode, config_lines)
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

    def send_while_log_held(self, *commands):
        # Holding lock word 1 stops the run at its first log line, so the run
        # is still active when the later commands arrive.
        self.assertTrue(self.front.status.try_take(vf.LOCK_LOG))
        try:
            for command in commands:
                self.front.send(command)
                self.command_taken()
        finally:
            self.front.status.release(vf.LOCK_LOG)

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
        self.send_while_log_held(vf.CMD_START, vf.CMD_START)
        self.wait_log("Core engine has already started", kind=13)
        self.wait_state(vf.STATE_WAITING_FOR_QUIT)
        texts = [r["text"] for r in self.read_log()]
        self.assertEqual(sum(t.startswith("Start indexing (offline mode)") for t in texts), 1)
        self.assertIn("INDEX SUMMARY", texts)
        self.quit(engine)

    def test_quit_during_a_run_ends_the_process_at_once(self):
        engine = self.start()
        self.send_while_log_held(vf.CMD_START, vf.CMD_QUIT)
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
        page = {"headers": {"Content-Type": "text/html"},
                "body": "<html><head><title>Page</title></head><body>front end words</body></html>"}
        home = dict(page, body='<html><body>home <a href="/page.html">page</a></body></html>')
        with CrawlServer({"routes": {"/": home, "/page.html": page}}) as server:
            start = server.base_url + "/"
            engine = self.start(mode=1, config_lines=["#SPIDERURL:" + start, "#BASEURL:" + start])
            self.front.send(vf.CMD_START)
            self.wait_state(vf.STATE_WAITING_FOR_QUIT)
        texts = [r["text"] for r in self.read_log()]
        summary = texts[texts.index("INDEX SUMMARY"):]
        self.assertEqual(summary[:5], ["INDEX SUMMARY", "Files indexed: 2", "Files skipped: 0",
                                       "Files filtered: 0", "Files downloaded: 2"])
        self.quit(engine)


class RealRun(EngineCase):
    """Offline runs over a generated tree, watched through the link."""

    def indexing_lines(self):
        return [t for t in (r["text"] for r in self.read_log()) if t.startswith("Indexing /")]

    def wait_line_starting(self, text, kind):
        # Run start and end lines carry the time after the text.
        wait_for(lambda: any(r["text"].startswith(text) and r["type"] == kind
                             for r in self.read_log()), "log line %r" % text)

    def wait_passes(self, count):
        target = self.heartbeat() + count
        wait_for(lambda: self.heartbeat() >= target, "%d loop passes" % count)

    def test_stop_while_paused_ends_the_run_as_partial(self):
        engine = self.start()
        expected = write_site(self.folder, 3000)
        self.send_while_log_held(vf.CMD_START, vf.CMD_PAUSE)
        self.wait_state(vf.STATE_PAUSED)
        self.wait_log("Indexing paused. Waiting to be resumed...", kind=7)
        self.wait_passes(3)
        held = len(self.indexing_lines())
        self.wait_passes(3)
        self.assertEqual(len(self.indexing_lines()), held, "the walk went on while paused")
        self.assertIsNone(engine.proc.poll())

        self.front.send(vf.CMD_STOP)
        self.wait_line_starting("Partial indexing completed (stopped by user)", kind=10)
        self.wait_state(vf.STATE_WAITING_FOR_QUIT)
        self.assertIsNone(engine.proc.poll(), "the engine must wait for the quit command")
        status = self.status()
        self.assertEqual(status["command"], 0)  # the run's exit command was taken

        texts = [r["text"] for r in self.read_log()]
        self.assertFalse([t for t in texts if t.startswith("Indexing completed")])
        self.assertNotIn("Indexing failed", texts)
        stop_at = texts.index("Core engine stopping...")
        end_at = next(i for i, t in enumerate(texts)
                      if t.startswith("Partial indexing completed (stopped by user)"))
        self.assertLess(stop_at, end_at)
        # The walk finishes at most the file it woke up on.
        after_stop = [t for t in texts[stop_at:end_at] if t.startswith("Indexing /")]
        self.assertLessEqual(len(after_stop), 1, after_stop)
        indexed = [t for t in texts if t.startswith("Indexing /")]
        self.assertEqual(indexed, expected[:len(indexed)])
        self.assertLess(len(indexed), len(expected))
        self.assertIn("INDEX SUMMARY", texts[end_at:])
        self.assertIn("Files indexed: %d" % len(indexed), texts[end_at:])
        self.assertEqual(status["statistics"]["files_indexed"], str(len(indexed)))
        self.quit(engine)

    def test_reader_that_keeps_up_gets_every_record_of_a_long_run_once(self):
        engine = self.start()
        expected = write_site(self.folder, 500, words=400)
        self.front.send(vf.CMD_START)
        records = []
        passes = 0
        while True:
            records += self.front.read_log()  # raises on a garbled record
            passes += 1
            if passes % 50 == 0 and self.status()["state"] == vf.STATE_WAITING_FOR_QUIT:
                records += self.front.read_log()
                break
            time.sleep(0.001)
        texts = [r["text"] for r in records]
        self.assertGreater(sum(16 + len(t.encode()) for t in texts), 2 * vf.LOG_USABLE)
        self.assertEqual([t for t in texts if t.startswith("Indexing /")], expected)
        self.assertEqual(sum(t.startswith("Start indexing (offline mode)") for t in texts), 1)
        self.assertEqual(texts.count("INDEX SUMMARY"), 1)
        self.quit(engine)

    def test_unread_buffer_keeps_the_newest_records_from_offset_0(self):
        engine = self.start()
        expected = write_site(self.folder, 500)
        self.front.send(vf.CMD_START)
        self.wait_state(vf.STATE_WAITING_FOR_QUIT)
        records = self.front.read_log()  # raises on a garbled record
        self.assertEqual(records[0]["offset"], 0)
        end = records[-1]["offset"] + 16 + len(records[-1]["text"].encode())
        self.assertLessEqual(end, vf.LOG_USABLE)
        texts = [r["text"] for r in records]
        # The start of the run was overwritten; what is left runs on without
        # a gap to the run's last lines.
        self.assertFalse([t for t in texts if t.startswith("Start indexing")])
        indexed = [t for t in texts if t.startswith("Indexing /")]
        self.assertGreater(len(indexed), 0)
        self.assertEqual(indexed, expected[len(expected) - len(indexed):])
        first = texts.index(indexed[0])
        self.assertEqual(texts[first:first + len(indexed)], indexed)
        self.assertIn("INDEX SUMMARY", texts)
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
        stale = vf.create_segment(self.front.status_key, vf.STATUS_SIZE)
        # Attaching to the stale segment before the engine looks at it would
        # keep it from being removed: wait for the engine's own block first.
        engine = self.start(extra=["-d"], attach=False)
        wait_for(lambda: engine.proc.poll() is not None or
                 (vf.segment_id(self.front.status_key) not in (None, stale) and
                  vf.segment_id(self.front.log_key) is not None),
                 "the engine's own segments")
        self.assertIsNone(engine.proc.poll(), "engine ended early")
        self.front.attach()
        wait_for(lambda: self.heartbeat() > 0 or engine.proc.poll() is not None, "the first control-loop pass")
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
    ENGINE = os.path.join(PROGRAM_FOLDER, vf.engine_file(PROGRAM_FOLDER))
    unittest.main()
