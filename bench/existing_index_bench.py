#!/usr/bin/env python3
"""Benchmark of the jobs on an existing index: on the 20,000-page index that
search_bench.py --engine builds, the wall time of command 8 (page list into
the page-data buffer) and of command 9 deleting 1,000 listed pages, each
sent through the front-end protocol to a waiting engine.

usage: existing_index_bench.py --engine build/dist/VeskEngine64 [--pages 20000] [--delete 1000]

Not a test: ctest never runs it.
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
import search_bench  # noqa: E402
import vesk_frontend as vf  # noqa: E402


def timed_job(front, engine_path, config, root, ipc_id, command, extra=()):
    engine = vf.EngineProcess(engine_path, config, ipc_id, root, ["-o"] + list(extra))
    try:
        front.attach()
        deadline = time.monotonic() + 30
        while front.status.u32(vf.HEARTBEAT) == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        started = time.perf_counter()
        front.send(command)
        while front.status.u32(vf.COMMAND) != 0:
            time.sleep(0.002)
        while True:
            state = front.read_status()["state"]
            if state in (19, 20):
                break
            time.sleep(0.002)
        seconds = time.perf_counter() - started
        pages = front.read_page_list() if command == vf.CMD_LOAD_PAGE_LIST else None
        front.send(vf.CMD_QUIT)
        engine.wait(timeout=60)
        return state, seconds, pages
    finally:
        engine.kill()
        front.detach()
        for key in (front.status_key, front.log_key, front.page_key):
            vf.remove_segment(key)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--pages", type=int, default=20000)
    parser.add_argument("--delete", type=int, default=1000)
    args = parser.parse_args()
    with search_bench.EngineFolder(args.engine, args.pages) as folder:
        root = folder.root
        config = os.path.join(root, "bench.vcfg")
        program_folder = os.path.dirname(os.path.abspath(args.engine))
        ipc_id = vf.claim_ipc_id(program_folder)
        front = vf.FrontEnd(program_folder, ipc_id)
        state, seconds, pages = timed_job(front, args.engine, config, root, ipc_id, vf.CMD_LOAD_PAGE_LIST)
        print("command 8 (page list of %d pages): %.3f s, state %d" % (len(pages), seconds, state))
        listed = os.path.join(root, "delete.txt")
        with open(listed, "w") as f:
            for url, _, _ in pages[::max(1, len(pages) // args.delete)][:args.delete]:
                f.write(url + "\n")
        state, seconds, _ = timed_job(front, args.engine, config, root, ipc_id, 9, ["-deletepages", listed])
        print("command 9 (deleting %d listed pages): %.3f s, state %d" % (args.delete, seconds, state))
        state, seconds, pages = timed_job(front, args.engine, config, root, ipc_id, vf.CMD_LOAD_PAGE_LIST)
        print("command 8 after the deletion: %d pages, %.3f s" % (len(pages), seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
