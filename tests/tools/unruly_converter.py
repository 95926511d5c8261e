#!/usr/bin/env python3
"""A PDF converter that misbehaves, for tests: pdftotext's command line
(... IN OUT); what it does is the first word of IN:
  hang       sleeps for ever
  floodfile  writes its output file without end
  floodout   writes two lines, then standard output without end
  setsid     starts a child in a session of its own that sleeps for ever
             (its arguments carry the word "unruly-orphan" and IN's folder),
             then converts like "fine"
  fine       writes a small page holding IN's second word
"""
import os
import subprocess
import sys
import time


def main(argv):
    in_path, out_path = argv[-2], argv[-1]
    with open(in_path) as f:
        words = f.read().split()
    what = words[0] if words else "fine"
    if what == "hang":
        while True:
            time.sleep(60)
    if what == "floodfile":
        chunk = "floodfileword " * 4096
        with open(out_path, "w") as f:
            while True:
                f.write(chunk)
    if what == "floodout":
        sys.stdout.write("unruly line one\nunruly line two\n")
        chunk = "x" * 65536 + "\n"
        while True:
            sys.stdout.write(chunk)
    if what == "setsid":
        subprocess.Popen([sys.executable, "-c", "import time\nwhile True: time.sleep(60)", "unruly-orphan",
                          os.path.dirname(os.path.abspath(in_path))],
                         start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out_path, "w") as f:
        f.write("<html><body>%s</body></html>\n" % (words[1] if len(words) > 1 else "empty"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
