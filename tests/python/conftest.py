"""What the Python module's tests share."""

import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def cli():
    """Runs velmorin-cli with arguments and stdin text and returns its stdout
    lines; None when the build has no command line (VELMORIN_CLI unset)."""
    path = os.environ.get("VELMORIN_CLI")
    if not path:
        return None

    def run(*args, stdin=""):
        done = subprocess.run([path, *args], input=stdin.encode(), capture_output=True, check=False)
        assert done.returncode == 0, done.stderr.decode(errors="replace")
        return done.stdout.decode().splitlines()

    return run
