"""The Processing provider "Velmorin" (algorithm ids velmorin:...)."""

from qgis.core import QgsProcessingProvider
from qgis.PyQt.QtGui import QIcon

from .algorithms import ALGORITHMS, ICON_PATH


class VelmorinProvider(QgsProcessingProvider):

    def id(self):
        return "velmorin"

    def name(self):
        return "Velmorin"

    def longName(self):
        return "Velmorin: China's map sheets · 国家基本比例尺地形图分幅"

    def icon(self):
        return QIcon(ICON_PATH)

    def loadAlgorithms(self):
        for algorithm in ALGORITHMS:
            self.addAlgorithm(algorithm())
