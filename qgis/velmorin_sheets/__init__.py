"""Velmorin sheets: China's national basic-scale map sheets in QGIS."""


def classFactory(iface):
    from .plugin import VelmorinSheetsPlugin
    return VelmorinSheetsPlugin(iface)
