"""A fresh temporary folder for a test, removed with all it holds at the end.

    with TempFolder("vesk_x_") as tmp:      # tmp is the folder's path
        ...
    self.tmp = temp_folder(self, "vesk_x_")  # removed at the test's clean-up
    cls.tmp = temp_folder(cls, "vesk_x_")    # in setUpClass: at the class's

The folder is readable by all (mode 0755): the web server and the converters
the engine starts may run as other users. `run_folders` makes the two
folders of an engine run inside it.
"""
import os
import shutil
import tempfile


class TempFolder:
    def __init__(self, prefix="vesk_test_"):
        self.path = tempfile.mkdtemp(prefix=prefix)
        os.chmod(self.path, 0o755)

    def join(self, *names):
        return os.path.join(self.path, *names)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def __enter__(self):
        return self.path

    def __exit__(self, *_exc):
        self.remove()


def temp_folder(case, prefix="vesk_test_"):
    """A TempFolder's path, removed at the clean-up of case: a test (from
    setUp or a test method) or a test class (from setUpClass, so also when
    setUpClass fails part way)."""
    folder = TempFolder(prefix)
    if isinstance(case, type):
        case.addClassCleanup(folder.remove)
    else:
        case.addCleanup(folder.remove)
    return folder.path


def run_folders(tmp):
    """Makes site/ (the folder an engine run reads) and out/ (its output
    folder) inside tmp; answers (site, out)."""
    site, out = os.path.join(tmp, "site"), os.path.join(tmp, "out")
    os.makedirs(site)
    os.makedirs(out)
    return site, out
