"""The plane sheet algorithms: a 1:500 grid of an extent in EPSG:4527 and
the plane sheets of a layer, from the zone and from CGCS2000 degrees,
against the module; without the compiled module, the reason."""

import pytest


def plane_layer(wkt, authid):
    from qgis.core import QgsFeature, QgsGeometry, QgsVectorLayer
    layer = QgsVectorLayer("Polygon?crs=" + authid, "district", "memory")
    feature = QgsFeature()
    feature.setGeometry(QgsGeometry.fromWkt(wkt))
    layer.dataProvider().addFeatures([feature])
    return layer


def compiled():
    from velmorin_sheets import sheets
    return hasattr(sheets.module(), "plane_grid")


TRIANGLE = "POLYGON ((39500250 4400250, 39500750 4400250, 39500250 4400750, 39500250 4400250))"


def test_plane_grid(run):
    parameters = {"EXTENT": "39500000,39500500,4400000,4400400 [EPSG:4527]", "PLANE_CRS": "EPSG:4527",
                  "GRID": 0, "SCALE": 500, "NUMBERING": 0, "OUTPUT": "memory:"}
    if not compiled():
        from qgis.core import QgsProcessingException
        with pytest.raises(QgsProcessingException, match="need the compiled velmorin module"):
            run("velmorin:planegrid", parameters)
        return
    result = run("velmorin:planegrid", parameters)
    layer = result["OUTPUT"]
    assert result["COUNT"] == 4
    assert layer.crs().authid() == "EPSG:4527"
    assert [f["code"] for f in layer.getFeatures()] == [
        "4400.25-39500.00", "4400.25-39500.25", "4400.00-39500.00", "4400.00-39500.25"]
    first = next(layer.getFeatures())
    assert [first[n] for n in ("x_min", "y_min", "x_max", "y_max")] == [4400250, 39500000, 4400500, 39500250]
    assert first.geometry().boundingBox().toString(0) == "39500000,4400250 : 39500250,4400500"
    parameters.update({"NUMBERING": 3})
    assert [f["code"] for f in run("velmorin:planegrid", parameters)["OUTPUT"].getFeatures()] == [
        "A-1", "A-2", "B-1", "B-2"]
    parameters.update({"NUMBERING": 2, "PREFIX": "XX", "GRID": 1})  # rectangular 200 x 250 m: 2 x 2
    assert [f["code"] for f in run("velmorin:planegrid", parameters)["OUTPUT"].getFeatures()] == [
        "XX-1", "XX-2", "XX-3", "XX-4"]


def test_plane_grid_refuses_ten_million_sheets_unless_told(run):
    """The module's grid is lazy: a province's 1:500 grid (16 million sheets,
    some 6 GB) was listed and written without a question."""
    if not compiled():
        pytest.skip("plane sheets need the compiled module")
    parameters = {"EXTENT": "39000000,40000000,4000000,5000000 [EPSG:4527]", "PLANE_CRS": "EPSG:4527",
                  "SCALE": 500, "NUMBERING": 3, "OUTPUT": "memory:"}
    with pytest.raises(Exception, match="16,000,000 sheets"):
        run("velmorin:planegrid", parameters)


def test_plane_cover_from_zone_and_degrees(run):
    from qgis.core import QgsCoordinateReferenceSystem, QgsCoordinateTransform, QgsGeometry, QgsProject
    zone = plane_layer(TRIANGLE, "EPSG:4527")
    if not compiled():
        from qgis.core import QgsProcessingException
        with pytest.raises(QgsProcessingException, match="need the compiled velmorin module"):
            run("velmorin:planecover", {"INPUT": zone, "PLANE_CRS": "EPSG:4527", "SCALE": 500, "OUTPUT": "memory:"})
        return
    import velmorin
    expected = velmorin.plane_cover(TRIANGLE, 500)
    assert expected == ["4400.50-39500.25", "4400.25-39500.25", "4400.25-39500.50"]
    geometry = QgsGeometry.fromWkt(TRIANGLE)
    geometry.transform(QgsCoordinateTransform(QgsCoordinateReferenceSystem("EPSG:4527"),
                                              QgsCoordinateReferenceSystem("EPSG:4490"), QgsProject.instance()))
    degrees = plane_layer(geometry.asWkt(17), "EPSG:4490")
    for layer in (zone, degrees):
        result = run("velmorin:planecover", {"INPUT": layer, "PLANE_CRS": "EPSG:4527", "GRID": 0, "SCALE": 500,
                                             "NUMBERING": 0, "TOUCHING": False, "OUTPUT": "memory:"})
        assert [f["code"] for f in result["OUTPUT"].getFeatures()] == expected
    result = run("velmorin:planecover", {"INPUT": zone, "PLANE_CRS": "EPSG:4527", "GRID": 0, "SCALE": 500,
                                         "NUMBERING": 1, "TOUCHING": True, "OUTPUT": "memory:"})
    assert len(list(result["OUTPUT"].getFeatures())) == 13
    # a survey's own origin moves every sheet edge
    shifted = velmorin.plane_cover(TRIANGLE, 500, origin=(100.5, 0.25))
    assert shifted != expected
    result = run("velmorin:planecover", {"INPUT": zone, "PLANE_CRS": "EPSG:4527", "SCALE": 500, "ORIGIN_X": 100.5,
                                         "ORIGIN_Y": 0.25, "OUTPUT": "memory:"})
    assert [f["code"] for f in result["OUTPUT"].getFeatures()] == shifted
    assert next(result["OUTPUT"].getFeatures())["x_min"] % 250 == 100.5


def locate(text):
    from qgis.core import QgsFeedback, QgsLocatorContext
    from velmorin_sheets.plane_locator import PlaneSheetLocatorFilter
    found = []
    locator_filter = PlaneSheetLocatorFilter(None)
    locator_filter.resultFetched.connect(found.append)
    locator_filter.fetchResults(text, QgsLocatorContext(), QgsFeedback())
    return [(r.displayString, r.description) for r in found]


@pytest.mark.parametrize("text, expected", [
    ("500 4410.00-39512.50", [("4410.00-39512.50", "1:500 square · x 4410000 – 4410250 m, y 39512500 – 39512750 m")]),
    ("1:1000 6230.0-10.0", [("6230.0-10.0", "1:1,000 square · x 6230000 – 6230500 m, y 10000 – 10500 m")]),
    ("10.0-21.0", [("10.0-21.0", "1:2,000 square · x 10000 – 11000 m, y 21000 – 22000 m"),
                   ("10.0-21.0", "1:1,000 square · x 10000 – 10500 m, y 21000 – 21500 m")]),
    ("10.40-27.75 rect", [("10.40-27.75", "1:500 rectangular · x 10400 – 10600 m, y 27750 – 28000 m")]),
    ("20-60-IV-III-II", [("20-60-IV-III-II", "1:500 square · x 20250 – 20500 m, y 61250 – 61500 m")]),
])
def test_plane_locator(qgis_app, text, expected):
    assert locate(text) == (expected if compiled() else [])


@pytest.mark.parametrize("text", ["10.40-27.75", "21-60", "K50H192065", "500 116 40", "", "250 20-60"])
def test_plane_locator_ignores_other_text(qgis_app, text):
    assert locate(text) == []
