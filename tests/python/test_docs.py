"""Every example in the module's docstrings runs and shows what it says, and
every public name has one."""

import doctest
import os

import numpy as np

import velmorin

PUBLIC = ["code", "sheet", "grid", "codes", "bounds", "parents", "convert", "neighbours", "cover", "Sheet", "Grid",
          "plane_codes", "plane_grid", "PlaneGrid"]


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
    for cls in (velmorin.Sheet, velmorin.Grid, velmorin.PlaneGrid):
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
    class's public members; the stub's own aids (type aliases, a protocol)
    start with "_" and the module has no such names."""
    import ast

    stub = ast.parse(open(os.path.join(os.path.dirname(velmorin.__file__), "velmorin.pyi"), encoding="utf-8").read())
    functions = {n.name for n in stub.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: n for n in stub.body if isinstance(n, ast.ClassDef)}
    aliases = {n.target.id for n in stub.body if isinstance(n, ast.AnnAssign) and n.target.id != "__version__"}
    module = {name for name in dir(velmorin) if not name.startswith("_")}
    declared = {name for name in functions | set(classes) if not name.startswith("_")}
    assert declared == module
    aids = (functions | set(classes) | aliases) - declared
    assert aids and all(name.startswith("_") and not hasattr(velmorin, name) for name in aids), aids
    for name in ("Sheet", "Grid", "PlaneSheet", "PlaneGrid"):
        declared = {n.name for n in classes[name].body if isinstance(n, ast.FunctionDef) and not n.name.startswith("_")}
        real = {m for m in vars(getattr(velmorin, name)) if not m.startswith("_")}
        assert declared == real, name


def test_signatures():
    """inspect.signature() reads every function and method, with the stub's
    parameters."""
    import ast
    import inspect

    stub = ast.parse(open(os.path.join(os.path.dirname(velmorin.__file__), "velmorin.pyi"), encoding="utf-8").read())

    def stub_parameters(node):
        a = node.args
        return [p.arg for p in a.posonlyargs + a.args] + ["*"] * bool(a.kwonlyargs) + [p.arg for p in a.kwonlyargs]

    def real_parameters(function):
        out, star = [], False
        for p in inspect.signature(function).parameters.values():
            if p.kind is p.KEYWORD_ONLY and not star:
                out.append("*")
                star = True
            out.append(p.name)
        return out

    checked = 0
    for node in stub.body:
        if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            assert real_parameters(getattr(velmorin, node.name)) == stub_parameters(node), node.name
            checked += 1
        if isinstance(node, ast.ClassDef) and node.name in ("Sheet", "Grid", "PlaneSheet", "PlaneGrid"):
            for member in node.body:
                properties = any(isinstance(d, ast.Name) and d.id == "property" for d in getattr(member, "decorator_list", []))
                if isinstance(member, ast.FunctionDef) and not member.name.startswith("_") and not properties:
                    attribute = getattr(getattr(velmorin, node.name), member.name)
                    assert real_parameters(attribute) == stub_parameters(member), member.name
                    checked += 1
    assert checked >= 16
    assert str(inspect.signature(velmorin.code)) == "(scale, lon, lat, *, old=False)"
    assert str(inspect.signature(velmorin.Sheet)) == "(code)"
    assert str(inspect.signature(velmorin.sheet("J50").neighbours)) == "()"
    # the signature line is not part of the text help() shows
    assert velmorin.code.__doc__.startswith("The code of the sheet")
