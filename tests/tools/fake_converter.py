#!/usr/bin/env python3
"""A stand-in for every converter program, linked under each program's name
in a test plugins folder.

Each call appends one line to calls.txt beside the link: the program name
and its arguments separated by 0x1F, then 0x1E and the open descriptors
separated by commas. Then it obeys control.json there (missing: exit
0), keyed by program name, "*" for all:
    {"pdftotext_x64": {"status": 3, "signal": "TERM", "delay": 2.5,
                       "output": "text for the output file",
                       "stdout": "text on standard output"}}
"output" is written where the program would write its text: pdftotext its
last argument, odt2txt its --output= file, docxtract its second argument,
swf2html the argument after -o, djvutxt its last argument; exiftool, wpd2text
and unrtf print to standard
output, which the engine redirects into the output file.
"""
import json
import os
import signal
import sys
import time



def open_descriptors():
    found = []
    for fd in range(256):
        try:
            os.fstat(fd)
            found.append(fd)
        except OSError:
            pass
    return found


fds = open_descriptors()  # before this script opens anything
name = os.path.basename(sys.argv[0])
folder = os.path.dirname(os.path.abspath(sys.argv[0]))
args = sys.argv[1:]
with open(os.path.join(folder, "calls.txt"), "a") as f:
    f.write("\x1f".join([name] + args) + "\x1e" + ",".join(str(fd) for fd in fds) + "\n")

control = {}
try:
    with open(os.path.join(folder, "control.json")) as f:
        every = json.load(f)
    control = dict(every.get("*", {}))
    control.update(every.get(name, {}))
except FileNotFoundError:
    pass


def output_path():
    if name.startswith("pdftotext"):
        return args[-1]
    if name.startswith("odt2txt"):
        return next(a[len("--output="):] for a in args if a.startswith("--output="))
    if name.startswith("docxtract"):
        return args[1]
    if name.startswith("swf2html"):
        return args[args.index("-o") + 1]
    if name.startswith("djvutxt"):
        return args[-1]
    return None


if control.get("delay"):
    time.sleep(float(control["delay"]))
if "output" in control:
    target = output_path()
    if target is None:
        sys.stdout.write(control["output"])
    else:
        with open(target, "w") as f:
            f.write(control["output"])
if "stdout" in control:
    sys.stdout.write(control["stdout"])
sys.stdout.flush()
if control.get("signal"):
    os.kill(os.getpid(), getattr(signal, "SIG" + control["signal"]))
    time.sleep(5)
sys.exit(int(control.get("status", 0)))
