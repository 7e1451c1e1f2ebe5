"""Draws docs/plane_grid.png: the 1:500 square sheets that cover a district's
boundary in EPSG:4527, as velmorin-cli cover --grid square writes them,
labelled by number in QGIS over the boundary.

    xvfb-run -a /usr/bin/python3 scripts/plane_picture.py BUILD/cli/velmorin-cli docs/plane_grid.png
"""

import os
import subprocess
import sys
import tempfile

from osgeo import ogr, osr
from qgis.core import (
    QgsApplication,
    QgsCoordinateReferenceSystem,
    QgsFillSymbol,
    QgsMapRendererParallelJob,
    QgsMapSettings,
    QgsPalLayerSettings,
    QgsRectangle,
    QgsTextFormat,
    QgsVectorLayer,
    QgsVectorLayerSimpleLabeling,
)
from qgis.PyQt.QtCore import QSize
from qgis.PyQt.QtGui import QColor, QFont

# A district's boundary in Gauss-Krueger zone 39 (easting with the zone number).
BOUNDARY = [
    (39512130.0, 4410080.0), (39513310.0, 4410020.0), (39513720.0, 4410540.0), (39513420.0, 4411060.0),
    (39512880.0, 4411180.0), (39512540.0, 4410790.0), (39512060.0, 4410860.0), (39511890.0, 4410420.0),
    (39512130.0, 4410080.0),
]


def write_boundary(path):
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(4527)
    data = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    layer = data.CreateLayer("district", crs, ogr.wkbPolygon)
    ring = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in BOUNDARY:
        ring.AddPoint_2D(x, y)
    polygon = ogr.Geometry(ogr.wkbPolygon)
    polygon.AddGeometry(ring)
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetGeometry(polygon)
    layer.CreateFeature(feature)
    data = None


def main(cli, output):
    work = tempfile.mkdtemp()
    boundary = os.path.join(work, "district.gpkg")
    sheets = os.path.join(work, "sheets_500.gpkg")
    write_boundary(boundary)
    subprocess.run([cli, "cover", "--grid", "square", "--scale", "500", boundary, "-o", sheets], check=True)

    app = QgsApplication([], False)
    app.initQgis()
    grid = QgsVectorLayer(sheets, "1:500 sheets", "ogr")
    area = QgsVectorLayer(boundary, "district", "ogr")
    assert grid.isValid() and area.isValid()
    grid.setRenderer(grid.renderer().clone())
    grid.renderer().setSymbol(QgsFillSymbol.createSimple(
        {"color": "230,240,250,255", "outline_color": "40,80,160,255", "outline_width": "0.4"}))
    area.renderer().setSymbol(QgsFillSymbol.createSimple(
        {"color": "0,0,0,0", "outline_color": "200,30,30,255", "outline_width": "1.0"}))
    label = QgsPalLayerSettings()
    label.fieldName = "code"
    label.placement = QgsPalLayerSettings.OverPoint
    text = QgsTextFormat()
    text.setFont(QFont("DejaVu Sans"))
    text.setSize(7.5)
    text.setColor(QColor(20, 40, 90))
    label.setFormat(text)
    grid.setLabeling(QgsVectorLayerSimpleLabeling(label))
    grid.setLabelsEnabled(True)

    settings = QgsMapSettings()
    settings.setLayers([area, grid])
    settings.setDestinationCrs(QgsCoordinateReferenceSystem("EPSG:4527"))
    extent = QgsRectangle(grid.extent())
    extent.grow(60)
    settings.setExtent(extent)
    settings.setOutputSize(QSize(1500, 1000))
    settings.setBackgroundColor(QColor(255, 255, 255))
    job = QgsMapRendererParallelJob(settings)
    job.start()
    job.waitForFinished()
    job.renderedImage().save(output, "PNG")
    print(output, grid.featureCount(), "sheets")
    # The layers go before QGIS does (else its teardown touches them).
    del job, settings, grid, area
    app.exitQgis()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
