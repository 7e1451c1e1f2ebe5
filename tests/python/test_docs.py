"""Every example in the module's docstrings runs and shows what it says, and
every public name has one."""

import doctest
import os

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


def test_readme_examples():
    """The README's Python section shows what the module gives."""
    readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md"), encoding="utf-8").read()
    section = readme.split("## Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = [b.split("```", 1)[0] for b in section.split("```python\n")[1:]]
    test = doctest.DocTestParser().get_doctest("\n".join(blocks), {}, "README Python", "README.md", 0)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0 and len(test.examples) >= 15


def test_readme_recipe_is_the_tested_one():
    """The README's Dask recipe is python/examples/dask_sheets.py, which
    test_dask.py runs."""
    here = os.path.dirname(__file__)
    readme = open(os.path.join(here, "..", "..", "README.md"), encoding="utf-8").read()
    recipe = readme.split("**Dask.**", 1)[1].split("```python\n", 1)[1].split("\n# ", 1)[0].strip()
    tested = open(os.path.join(here, "..", "..", "python", "examples", "dask_sheets.py"), encoding="utf-8").read()
    assert recipe.startswith("import pandas") and recipe in tested


def test_stub_names_the_module():
    """velmorin.pyi declares exactly the module's functions and classes, and each
    class's public members."""
    import ast

    stub = ast.parse(open(os.path.join(os.path.dirname(velmorin.__file__), "velmorin.pyi"), encoding="utf-8").read())
    functions = {n.name for n in stub.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: n for n in stub.body if isinstance(n, ast.ClassDef)}
    module = {name for name in dir(velmorin) if not name.startswith("_")}
    typing_aids = {"GeoInterface"}  # classes of the stub alone
    assert functions | (set(classes) - typing_aids) == module
    for name in ("Sheet", "Grid"):
        declared = {n.name for n in classes[name].body if isinstance(n, ast.FunctionDef) and not n.name.startswith("_")}
        real = {m for m in vars(getattr(velmorin, name)) if not m.startswith("_")}
        assert declared == real, name
