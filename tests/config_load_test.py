#!/usr/bin/env python3
"""The engine loads the example configuration at start-up, and a missing
configuration file ends it with exit status 3.

usage: config_load_test.py ENGINE EXAMPLE_VCFG
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import engine_run  # noqa: E402
from temp_folder import TempFolder  # noqa: E402


def run_engine(engine, udp, config):
    """Runs the engine in console mode on an IPC id of its own."""
    return engine_run.run_engine(engine, udp, config, timeout=120, before_config=[])


def main():
    engine, example = sys.argv[1], sys.argv[2]
    failures = []
    with TempFolder("vesk_cfg_e2e_") as tmp:
        docs = os.path.join(tmp, "docs")
        out = os.path.join(tmp, "out")
        os.makedirs(docs)
        os.makedirs(out)
        with open(os.path.join(docs, "a.html"), "w") as f:
            f.write("<html><title>a</title><body>hello</body></html>\n")
        config = os.path.join(tmp, "offline.vcfg")
        with open(example, "rb") as src, open(config, "wb") as dst:
            dst.write(src.read())
            # A later line of a key wins: point the example at this folder.
            dst.write(("#STARTDIR:%s\n#OUTDIR:%s\n" % (docs, out)).encode())

        loaded = run_engine(engine, tmp, config)
        text = loaded.stdout.decode(errors="replace")
        if "Config file loaded: " + config not in text:
            failures.append("no 'Config file loaded' line:\n" + text)
        if loaded.returncode != 0:
            failures.append("exit status %d with the example file" % loaded.returncode)

        missing = os.path.join(tmp, "missing.vcfg")
        result = run_engine(engine, tmp, missing)
        text = result.stdout.decode(errors="replace")
        if "File not found (%s) - Config file not loaded" % missing not in text:
            failures.append("no 'File not found' line:\n" + text)
        if result.returncode != 3:
            failures.append("exit status %d for a missing file, not 3" % result.returncode)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
