"""Every example in the module's docstrings runs and shows what it says, and
every public name has one."""

import doctest

import numpy as np

import velmorin

PUBLIC = ["code", "sheet", "grid", "codes", "bounds", "cover", "Sheet", "Grid"]


def test_docstring_examples():
    finder = doctest.DocTestFinder()
    tests = finder.find(velmorin, globs={"velmorin": velmorin, "np": np})
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for test in tests:
        runner.run(test)
    result = runner.summarize(verbose=False)
    assert result.failed == 0 and result.attempted >= 40
    with_examples = {t.name for t in tests if t.examples}
    for name in PUBLIC:
        assert f"velmorin.{name}" in with_examples, name
    for cls in (velmorin.Sheet, velmorin.Grid):
        for attr, value in vars(cls).items():
            if not attr.startswith("_") and getattr(value, "__doc__", None):
                assert f"velmorin.{cls.__name__}.{attr}" in with_examples, attr
