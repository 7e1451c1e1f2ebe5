"""Runs the plugin's tests with the interpreter QGIS uses.

Usage: run_tests.py CORE MODULE_BUILT [pytest arguments].

CORE "compiled": the plugin computes with the compiled velmorin module of
this build (MODULE_BUILT 1: it must then import; 0: the module is not part
of this build, and the script exits with 77, which CTest shows as skipped).
CORE "python": the module is removed (no import of it can succeed, in this
process or in the QGIS processes the tests start), so that the plugin runs
on its own pure-Python core, as on a QGIS where the module cannot load.
"""

import importlib.abc
import os
import sys

import pytest


class NoCompiledModule(importlib.abc.MetaPathFinder):
    """Makes "import velmorin" fail as on a machine without the module."""

    def find_spec(self, name, path=None, target=None):
        if name == "velmorin" or name.startswith("velmorin.") or name.endswith(".lib.velmorin"):
            raise ModuleNotFoundError("No module named {!r}".format(name), name=name)
        return None


if __name__ == "__main__":
    core, built = sys.argv[1], sys.argv[2] == "1"
    if core == "python":
        sys.meta_path.insert(0, NoCompiledModule())
        os.environ["VELMORIN_SHEETS_CORE"] = "python"  # for the processes the tests start
    else:
        try:
            import velmorin  # noqa: F401
        except ImportError as error:
            if built:
                print("velmorin does not import: {}".format(error), file=sys.stderr)
                sys.exit(1)
            print("skipped: this build has no velmorin module ({})".format(error), file=sys.stderr)
            sys.exit(77)
    sys.exit(pytest.main(["-q", "-p", "no:cacheprovider"] + sys.argv[3:]))
