"""The Processing provider "Velmorin" (algorithm ids velmorin:...)."""

from qgis.core import QgsProcessingProvider
from qgis.PyQt.QtGui import QIcon

from . import sheets
from .algorithms import ALGORITHMS, ICON_PATH
from .clip_algorithms import CLIP_ALGORITHMS
from .plane_algorithms import PLANE_ALGORITHMS
from .sheets import tr


class VelmorinProvider(QgsProcessingProvider):

    def __init__(self):
        super().__init__()
        sheets.ensure_translation()

    def id(self):
        return "velmorin"

    def name(self):
        return "Velmorin"

    def longName(self):
        return tr("Velmorin: China's map sheets")

    def icon(self):
        return QIcon(ICON_PATH)

    def loadAlgorithms(self):
        for algorithm in ALGORITHMS + CLIP_ALGORITHMS + PLANE_ALGORITHMS:
            self.addAlgorithm(algorithm())
