#!/usr/bin/env python3
"""The engine loads the example configuration at start-up, and a missing
configuration file ends it with exit status 3.

usage: config_load_test.py ENGINE EXAMPLE_VCFG
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
import engine_run  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

ENGINE = EXAMPLE = None


def run_engine(udp, config):
    """Runs the engine in console mode on an IPC id of its own."""
    return engine_run.run_engine(ENGINE, udp, config, timeout=120, before_config=[])


class ConfigLoad(e2e_main.Checks, unittest.TestCase):
    def setUp(self):
        self.tmp = temp_folder(self, "vesk_cfg_e2e_")

    def test_example_file_is_loaded(self):
        docs = os.path.join(self.tmp, "docs")
        out = os.path.join(self.tmp, "out")
        os.makedirs(docs)
        os.makedirs(out)
        with open(os.path.join(docs, "a.html"), "w") as f:
            f.write("<html><title>a</title><body>hello</body></html>\n")
        config = os.path.join(self.tmp, "offline.vcfg")
        with open(EXAMPLE, "rb") as src, open(config, "wb") as dst:
            dst.write(src.read())
            # A later line of a key wins: point the example at this folder.
            dst.write(("#STARTDIR:%s\n#OUTDIR:%s\n" % (docs, out)).encode())

        loaded = run_engine(self.tmp, config)
        text = loaded.stdout.decode(errors="replace")
        self.expect("Config file loaded: " + config in text, "no 'Config file loaded' line:\n" + text)
        self.expect(loaded.returncode == 0, "exit status %d with the example file" % loaded.returncode)

    def test_missing_file_ends_with_status_3(self):
        missing = os.path.join(self.tmp, "missing.vcfg")
        result = run_engine(self.tmp, missing)
        text = result.stdout.decode(errors="replace")
        self.expect("File not found (%s) - Config file not loaded" % missing in text, "no 'File not found' line:\n" + text)
        self.expect(result.returncode == 3, "exit status %d for a missing file, not 3" % result.returncode)


if __name__ == "__main__":
    e2e_main.main(globals(), positional=("engine", "example"))
