"""Runs the plugin's tests with the interpreter QGIS uses.

Usage: run_tests.py MODULE_BUILT [pytest arguments]. MODULE_BUILT is 1
when the build makes the velmorin module: it must then import. With 0 (the
module is not part of this build) the tests cannot run and the script exits
with 77, which CTest shows as skipped.
"""

import sys

import pytest

if __name__ == "__main__":
    built = sys.argv[1] == "1"
    try:
        import velmorin  # noqa: F401
    except ImportError as error:
        if built:
            print("velmorin does not import: {}".format(error), file=sys.stderr)
            sys.exit(1)
        print("skipped: this build has no velmorin module ({})".format(error), file=sys.stderr)
        sys.exit(77)
    sys.exit(pytest.main(["-q", "-p", "no:cacheprovider"] + sys.argv[2:]))
