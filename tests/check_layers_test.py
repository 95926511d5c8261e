#!/usr/bin/env python3
"""scripts/check-layers over small trees with planted includes, and over the
repository itself.

usage: check_layers_test.py CHECK_LAYERS REPOSITORY
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None
REPOSITORY = None


def run(root):
    return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


def plant(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


# Includes every layer may make: its own folder, the ones below, the shared
# folders and system headers.
CLEAN = {
    "engine/core/a.h": '#pragma once\n#include <cstdint>\n#include "layout/index_layout.h"\n',
    "engine/core/a.cpp": '#include "engine/core/a.h"\n#include "textkeys/keys.h"\n',
    "engine/index/b.cpp": '#include "engine/core/a.h"\n#include "engine/index/b.h"\n',
    "engine/extract/c.cpp": '#include "engine/index/b.h"\n',
    "engine/crawl/d.cpp": '#include "engine/extract/c.h"\n#include "engine/core/a.h"\n',
    "engine/app/main.cpp": '#include "engine/crawl/d.h"\n#include "engine/app/e.h"\n',
    "search/s.cpp": '#include "layout/index_layout.h"\n#include "search/t.h"\n',
    # Reading with fopen is fine, and so are unit tests.
    "engine/index/read.cpp": 'FILE* f = std::fopen(path, "rb");\n',
    "engine/index/read_test.cpp": 'FILE* f = std::fopen(path, "wb");\n',
    "layout/l.h": '#pragma once\n#include <cstdint>\n#include "textkeys/keys.h"\n',
    "textkeys/keys.cpp": '#include "textkeys/keys.h"\n#include "layout/l.h"\n',
    "docxtract/x.cpp": '#include "docxtract/y.h"\n#include <zlib.h>\n',
    # Unit tests anywhere may take the shared test tools.
    "docxtract/x_test.cpp": '#include "docxtract/x.h"\n#include "tests/lib/temp_folder.h"\n',
    "layout/l_test.cpp": '#include "tests/lib/temp_folder.h"\n',
    "textkeys/keys_test.cpp": '#include "tests/lib/temp_folder.h"\n',
    "search/s_test.cpp": '#include "tests/lib/temp_folder.h"\n',
    "engine/core/a_test.cpp": '#include "tests/lib/temp_folder.h"\n',
    "tests/t.cpp": '#include "engine/app/e.h"\n#include "search/t.h"\n',  # test tools may use any folder
    "bench/b.cpp": '#include "engine/crawl/d.h"\n',
}


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            result = run(root)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout, "")

    def test_planted_includes_fail_with_their_line(self):
        cases = [
            ("engine/core/up.cpp", '#include "engine/core/a.h"\n#include "engine/index/b.h"\n', 2),
            ("engine/index/up.h", '#pragma once\n\n  #  include "engine/crawl/d.h"\n', 3),
            ("engine/extract/up.cpp", '#include "engine/app/e.h"\n', 1),
            ("engine/crawl/up_test.cpp", '#include "engine/app/engine_control.h"\n', 1),
            ("engine/index/other.cpp", '#include "engine/misc/thing.h"\n', 1),
            ("search/up.cpp", '#include "search/t.h"\n#include "engine/core/a.h"\n', 2),
            # Written files are made safely, never with fopen.
            ("engine/index/out.cpp", '#include <cstdio>\nFILE* f = std::fopen(path.c_str(), "wb");\n', 2),
            ("engine/crawl/log.cpp", 'FILE* f = fopen(p, "a");\n', 1),
            ("engine/core/rw.cpp", 'FILE* f = fopen(p, "r+b");\n', 1),
            ("layout/up.h", '#pragma once\n#include "engine/core/a.h"\n', 2),
            ("layout/up.cpp", '#include "search/t.h"\n', 1),
            ("textkeys/up.cpp", '#include "textkeys/keys.h"\n#include "engine/index/b.h"\n', 2),
            ("textkeys/up_test.cpp", '#include "search/t.h"\n', 1),
            ("docxtract/up.cpp", '#include "docxtract/y.h"\n#include "layout/l.h"\n', 2),
            ("docxtract/up.h", '#include "engine/app/e.h"\n', 1),
            ("docxtract/up_test.cpp", '#include "textkeys/keys.h"\n', 1),
            # Only unit tests take the test tools, and only those of tests/lib/.
            ("docxtract/tool.cpp", '#include "tests/lib/temp_folder.h"\n', 1),
            ("layout/tool.h", '#pragma once\n#include "tests/lib/temp_folder.h"\n', 2),
            ("textkeys/tool_test.cpp", '#include "tests/fuzz/fuzz_support.h"\n', 1),
        ]
        for rel, text, line in cases:
            with self.subTest(rel=rel), tempfile.TemporaryDirectory() as root:
                plant(root, CLEAN)
                plant(root, {rel: text})
                result = run(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                offending = text.splitlines()[line - 1].strip()
                self.assertTrue(result.stdout.startswith(f"{rel}:{line}: {offending} ("), result.stdout)
                self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)

    def test_every_offence_is_listed(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            plant(root, {"engine/core/two.cpp": '#include "engine/extract/c.h"\n#include "engine/crawl/d.h"\n'})
            result = run(root)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(len(result.stdout.splitlines()), 2, result.stdout)

    def test_repository_passes(self):
        result = run(REPOSITORY)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    SCRIPT, REPOSITORY = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
