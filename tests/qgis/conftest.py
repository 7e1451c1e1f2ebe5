"""One headless QGIS for the whole test run, with Processing and the
Velmorin provider loaded, as the plugin's tests need them."""

import os
import sys

import pytest

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import QgsApplication  # noqa: E402

QGIS_PLUGINS = "/usr/share/qgis/python/plugins"


@pytest.fixture(scope="session")
def qgis_app():
    QgsApplication.setPrefixPath("/usr", True)
    app = QgsApplication([], True)
    app.initQgis()
    if QGIS_PLUGINS not in sys.path:
        sys.path.append(QGIS_PLUGINS)
    from processing.core.Processing import Processing
    Processing.initialize()
    from velmorin_sheets.provider import VelmorinProvider
    provider = VelmorinProvider()
    assert QgsApplication.processingRegistry().addProvider(provider)
    yield app
    QgsApplication.processingRegistry().removeProvider(provider)
    app.exitQgis()


@pytest.fixture
def run(qgis_app):
    """processing.run, headless."""
    import processing
    return processing.run
