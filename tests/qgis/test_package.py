"""The plugin as the public plugin repository takes it: metadata.txt with
every field the repository asks for, and the zip the build makes, packed to
its rules (one top folder named as the plugin, no compiled file, no
__pycache__, a LICENSE); unpacked alone, as "Install from ZIP" does, the
plugin runs with no compiled module (its own core) and with one."""

import configparser
import os
import re
import subprocess
import sys
import zipfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "qgis", "velmorin_sheets")
ZIP = os.environ.get("VELMORIN_PLUGIN_ZIP", "")

# The fields the repository's upload checks ask for, and those it shows
# when they are there.
REQUIRED = ["name", "qgisMinimumVersion", "description", "about", "version", "author", "email", "repository"]
SHOWN = ["tracker", "homepage", "tags", "category", "icon", "changelog", "experimental", "deprecated",
         "hasProcessingProvider", "qgisMaximumVersion"]
# The project's own addresses
SITE = "https://velmorin.example.org/"

COMPILED = (".so", ".pyd", ".dll", ".dylib", ".pyc", ".pyo", ".exe", ".o", ".a", ".lib")


def metadata(text):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys keep their case
    parser.read_string(text)
    return parser["general"]


@pytest.fixture(scope="module")
def archive():
    if not ZIP or not os.path.exists(ZIP):
        pytest.fail("the build's velmorin_sheets.zip is missing: {!r}".format(ZIP))
    return zipfile.ZipFile(ZIP)


def test_metadata_has_every_field():
    with open(os.path.join(SOURCE, "metadata.txt"), encoding="utf-8") as stream:
        general = metadata(stream.read())
    for key in REQUIRED + SHOWN:
        assert general.get(key, "").strip(), key
    assert general["qgisMinimumVersion"] == "3.22"
    assert re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", general["version"])
    for key in ("homepage", "tracker", "repository"):
        assert general[key].startswith(SITE), key
    assert general["email"].endswith("@velmorin.invalid")
    assert general["hasProcessingProvider"] == "yes"
    assert general["experimental"] == "False" and general["deprecated"] == "False"
    assert "china" in general["tags"].split(",") and "图幅" in general["tags"].split(",")
    assert general["name[zh]"] and general["description[zh]"] and general["about[zh]"]
    assert os.path.exists(os.path.join(SOURCE, general["icon"]))
    # the version the changelog starts with is this one
    assert general["changelog"].strip().startswith(general["version"] + ":")


def test_about_names_every_algorithm(qgis_app):
    """The plugin manager's text named four of the provider's algorithms."""
    from qgis.core import QgsApplication
    with open(os.path.join(SOURCE, "metadata.txt"), encoding="utf-8") as stream:
        general = metadata(stream.read())
    names = [a.displayName() for a in QgsApplication.processingRegistry().providerById("velmorin").algorithms()]
    assert len(names) >= 9
    # a name may carry its Chinese after " · "
    english = [name.split(" · ")[0] for name in names]
    assert [name for name in english if '"{}"'.format(name) not in general["about"]] == []
    # the Chinese text names each as QGIS shows it in Chinese
    from xml.etree import ElementTree
    chinese = {m.findtext("source"): m.findtext("translation") for m in
               ElementTree.parse(os.path.join(SOURCE, "i18n", "velmorin_sheets_zh.ts")).iter("message")}
    in_chinese = [chinese.get(name, name.split(" · ")[-1]) for name in names]
    assert [name for name in in_chinese if "“{}”".format(name) not in general["about[zh]"]] == []


def test_zip_follows_the_repository_rules(archive):
    names = archive.namelist()
    assert all(name.startswith("velmorin_sheets/") for name in names)
    assert not [name for name in names if "__pycache__" in name or name.lower().endswith(COMPILED)]
    assert not [name for name in names if name.startswith("/") or ".." in name.split("/")]
    assert not [name for name in names if "/." in name]  # no .git, no editor files
    for needed in ["metadata.txt", "__init__.py", "LICENSE", "icon.png", "i18n/velmorin_sheets_zh.qm"]:
        assert "velmorin_sheets/" + needed in names, needed
    # every Python file of the plugin is packed
    sources = sorted(f for f in os.listdir(SOURCE) if f.endswith(".py"))
    assert sorted(n.split("/", 1)[1] for n in names if n.endswith(".py") and n.count("/") == 1) == sources
    assert os.path.getsize(ZIP) < 25 * 1024 * 1024
    general = metadata(archive.read("velmorin_sheets/metadata.txt").decode("utf-8"))
    assert "velmorin_sheets/" + general["icon"] in names


def run_unpacked(tmp_path, archive, environment):
    archive.extractall(tmp_path)
    script = ("import sys; sys.path.insert(0, {!r}); from velmorin_sheets import sheets; "
              "print(sheets.core_name()); print(sheets.module().code(5000, 111, 40)); "
              "print(sheets.module().__file__)").format(str(tmp_path))
    return subprocess.run([sys.executable, "-c", script], env=environment, capture_output=True, text=True,
                          check=True).stdout.split()


def test_zip_runs_without_the_compiled_module(tmp_path, archive):
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VELMORIN_SHEETS_CORE")}
    environment["VELMORIN_SHEETS_CORE"] = "python"  # as where no module is installed
    core, code, path = run_unpacked(tmp_path, archive, environment)
    assert (core, code) == ("python", "K49H192097")
    assert path.startswith(str(tmp_path / "velmorin_sheets"))


@pytest.mark.skipif(os.environ.get("VELMORIN_SHEETS_CORE") == "python", reason="the run without the compiled module")
def test_zip_uses_an_installed_compiled_module(tmp_path, archive):
    """Where QGIS's Python has the velmorin module (python3-velmorin), the
    unpacked plugin computes with it."""
    import velmorin
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(velmorin.__file__))
    core, code, path = run_unpacked(tmp_path, archive, environment)
    assert (core, code, path) == ("compiled", "K49H192097", velmorin.__file__)
