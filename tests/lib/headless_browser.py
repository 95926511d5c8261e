"""Headless chromium for the tests that render pages: where it is, and one
run with a fresh profile."""
import os
import shutil
import subprocess

from temp_folder import TempFolder


def chromium():
    """The chromium program, or None when it is not installed."""
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def run_browser(browser, url, *mode):
    """One headless run with a fresh profile; answers (exit status, stdout)."""
    with TempFolder("vesk_chromium_") as profile:
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # chromium refuses to run as root with its sandbox
        proc = subprocess.run([browser, *flags, *mode, url], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        return proc.returncode, proc.stdout.decode("utf-8", "replace")
