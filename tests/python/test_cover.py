"""cover() with shapely geometries, WKT, WKB and GeoJSON-like mappings:
shapes on sheet edges, holes, a multipolygon across a 1:1,000,000 edge,
lines and points, against a brute force over the bounding box's sheets."""

import numpy as np
import pytest
import shapely.geometry as geom
import shapely.wkt

import velmorin

H = 1 / 48  # 1:5000 height (1'15"); width 1/32 (1'52.5"), both exact floats
W = 1 / 32


def brute_force(shape, scale, old=False, touching=False):
    """Every sheet of the bounding box, tested by GEOS's exact predicates."""
    west, south, east, north = shape.bounds
    e = 1 / 28800  # one unit: sheets that only touch the bounding box are candidates too
    found = []
    for s in velmorin.grid(scale, max(west - e, 0), min(east + e, 180), max(south - e, 0), min(north + e, 88), old=old):
        box = geom.box(s.west, s.south, s.east, s.north)
        if shape.geom_type in ("Polygon", "MultiPolygon"):
            meets = box.intersects(shape) if touching else box.relate_pattern(shape, "T********")
        elif shape.geom_type in ("LineString", "MultiLineString"):
            meets = box.intersects(shape) if touching else box.intersection(shape).length > 0
        else:
            meets = box.intersects(shape)
        if meets:
            found.append(s)
    return [s.code for s in sorted(found, key=lambda s: (s.column, s.row))]


def codes_of(geometry, scale, **kw):
    return velmorin.cover(geometry, scale, as_str=True, **kw).tolist()


SQUARE = geom.box(116 + W, 40 + H, 116 + 3 * W, 40 + 3 * H)  # exactly on 1:5000 edges
HOLED = geom.Polygon([(116, 40), (116 + 6 * W, 40), (116 + 6 * W, 40 + 6 * H), (116, 40 + 6 * H)],
                     [[(116 + W, 40 + H), (116 + 4 * W, 40 + H), (116 + 4 * W, 40 + 4 * H), (116 + W, 40 + 4 * H)]])
ACROSS = geom.MultiPolygon([geom.box(113.98, 39.99, 114.01, 40.02), geom.box(114.1, 40.1, 114.11, 40.11)])


def test_square_on_sheet_edges():
    inside = codes_of(SQUARE, 5000)
    assert inside == ["K50H191066", "K50H190066", "K50H191067", "K50H190067"]
    assert inside == brute_force(SQUARE, 5000)
    around = codes_of(SQUARE, 5000, touching=True)
    assert len(around) == 16 and set(inside) < set(around)
    assert around == brute_force(SQUARE, 5000, touching=True)


def test_hole_holds_whole_sheets():
    got = codes_of(HOLED, 5000)
    assert len(got) == 36 - 9 and got == brute_force(HOLED, 5000)
    # in the hole: one on the hole's ring, one in its middle
    assert "K50H191066" not in got and "K50H190067" not in got
    touching = codes_of(HOLED, 5000, touching=True)
    assert "K50H191066" in touching and "K50H190067" not in touching
    assert touching == brute_force(HOLED, 5000, touching=True)


def test_multipolygon_across_a_million_edge():
    got = codes_of(ACROSS, 10000)
    assert {c[:3] for c in got} == {"J49", "J50", "K49", "K50"}
    assert got == brute_force(ACROSS, 10000)
    old = codes_of(ACROSS, 10000, old=True)
    assert old == brute_force(ACROSS, 10000, old=True)
    assert [velmorin.sheet(c).convert().code for c in old] == got


def test_lines_and_points():
    along = geom.LineString([(116 + W, 40 + H), (116 + 3 * W, 40 + H)])  # on a row edge
    assert codes_of(along, 5000) == ["K50H191066", "K50H191067"]  # the row north of it
    assert codes_of(along, 5000, touching=True) == brute_force(along, 5000, touching=True)
    assert len(codes_of(along, 5000, touching=True)) == 8
    corner = geom.Point(116 + W, 40 + H)
    assert codes_of(corner, 5000) == [velmorin.code(5000, 116 + W, 40 + H)] == ["K50H191066"]
    assert codes_of(corner, 5000, touching=True) == brute_force(corner, 5000, touching=True)
    assert len(codes_of(corner, 5000, touching=True)) == 4


def test_every_geometry_form_gives_the_same_cover():
    expected = codes_of(HOLED, 5000)
    forms = [HOLED, HOLED.wkt, HOLED.wkb, bytearray(HOLED.wkb), memoryview(HOLED.wkb), HOLED.__geo_interface__,
             {"type": "Feature", "properties": {"n": 1}, "geometry": HOLED.__geo_interface__},
             {"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {}, "geometry": HOLED.__geo_interface__}]},
             velmorin.sheet("K50G096033")]  # a Sheet has __geo_interface__ too
    for form in forms[:-1]:
        assert codes_of(form, 5000) == expected, type(form)
    assert len(codes_of(forms[-1], 5000)) == 4
    got = velmorin.cover(HOLED, 5000)
    assert got.dtype == np.dtype("S10") and got.tolist() == [c.encode() for c in expected]
    assert velmorin.cover(SQUARE, 5000, old=True).dtype == np.dtype("S15")


def test_random_polygons_against_brute_force():
    rng = np.random.default_rng(5)
    for _ in range(8):
        centre = rng.uniform([100, 30], [120, 45])
        angles = np.sort(rng.uniform(0, 2 * np.pi, 12))
        radius = rng.uniform(0.02, 0.12, 12)
        ring = [(centre[0] + r * np.cos(a), centre[1] + r * np.sin(a)) for a, r in zip(angles, radius)]
        # some vertices on sheet edges
        ring = [(round(x * 32) / 32, y) if i % 3 == 0 else (x, y) for i, (x, y) in enumerate(ring)]
        shape = geom.Polygon(ring)
        assert shape.is_valid
        for touching in (False, True):
            assert codes_of(shape, 5000, touching=touching) == brute_force(shape, 5000, touching=touching)


def test_outside_the_series_and_refusals():
    # Wholly outside the series: refused, never answered with no sheet.
    with pytest.raises(ValueError, match="wholly outside the series"):
        codes_of("POLYGON ((-10 -10, -5 -10, -5 -5, -10 -10))", 1000000)
    clipped = codes_of(geom.box(179.9, 87.9, 181, 89), 1000000)
    assert clipped == ["V60A001001"]
    with pytest.raises(ValueError, match="empty"):
        velmorin.cover("POLYGON EMPTY", 5000)
    with pytest.raises(ValueError, match="well-known text"):
        velmorin.cover("POLYGON ((1 1, 2 2", 5000)
    with pytest.raises(ValueError, match="well-known binary"):
        velmorin.cover(b"\x01\x03", 5000)
    with pytest.raises(ValueError, match="GeoJSON"):
        velmorin.cover({"type": "Nothing"}, 5000)
    with pytest.raises(ValueError, match="1:2000 is not a scale of the old standard"):
        velmorin.cover(SQUARE, 2000, old=True)
    for wrong in (5, None, [SQUARE], 1.5):
        with pytest.raises(TypeError):
            velmorin.cover(wrong, 5000)


class Raising:
    @property
    def __geo_interface__(self):
        raise RuntimeError("no connection to the database")


@pytest.mark.parametrize(
    "geometry,error,text",
    [
        ("POINT (nan 40)", ValueError, "the geometry: a coordinate is not a finite number"),
        ("LINESTRING (116 40, inf 41)", ValueError, "the geometry: a coordinate is not a finite number"),
        ("POLYGON ((116 40, 117 40, 117 1e999, 116 40))", ValueError, "the geometry: a coordinate is not a finite number"),
        ({"type": "Point", "coordinates": [float("nan"), 40.0]}, ValueError,
         "the geometry: a coordinate is not a finite number"),
        ({"type": "Feature", "properties": {"area": float("nan")},
          "geometry": {"type": "Polygon", "coordinates": [[[116, 40], [117, 40], [117, float("inf")], [116, 40]]]}},
         ValueError, "the geometry: a coordinate is not a finite number"),
        (geom.Polygon([(116, 40), (117, 40), (117, float("nan"))]), ValueError,
         "the geometry: a coordinate is not a finite number"),
        ("POINT (116 40)\x00POINT (1 1)", ValueError,
         "the geometry: the well-known text holds a NUL character (at character 15), which no well-known text has"),
        ("POINT (116 40\udc80)", ValueError,
         "the well-known text holds a lone surrogate (U+DC80) at character 14: it is not text (a surrogate escape of an undecodable byte?)"),
    ],
)
def test_what_is_wrong_with_a_geometry(geometry, error, text):
    with pytest.raises(error) as caught:
        velmorin.cover(geometry, 5000)
    assert str(caught.value) == text


def test_an_exception_of_geo_interface_is_the_callers():
    with pytest.raises(RuntimeError, match="no connection to the database") as caught:
        velmorin.cover(Raising(), 5000)
    assert any("__geo_interface__" in note for note in caught.value.__notes__)
    # a mapping's properties may hold NaN
    feature = {"type": "Feature", "properties": {"area": float("nan")}, "geometry": SQUARE.__geo_interface__}
    assert codes_of(feature, 5000) == codes_of(SQUARE, 5000)


def test_min_share_drops_slivers():
    # the square on 1:5000 edges, pushed two units (1/4", about 8 m) past its
    # east and north edges: the sheets beyond are met by slivers of 0.22% and
    # 0.33% of their area (vertices are read by the coordinate rule, so a
    # push below 1/8" would be no push at all)
    d = 2 / 28800
    pushed = geom.box(116 + W, 40 + H, 116 + 3 * W + d, 40 + 3 * H + d)
    exact = codes_of(SQUARE, 5000)
    assert len(codes_of(pushed, 5000)) == 9
    assert codes_of(pushed, 5000, min_share=0.005) == exact
    # the column and row beyond stay at 0.1%, the corner sheet (0.0007%) goes
    assert codes_of(pushed, 5000, min_share=0.001) == [c for c in codes_of(pushed, 5000) if c != "K50H189068"]
    assert codes_of(geom.box(116 + W, 40 + H, 116 + 3 * W + 1e-10, 40 + 3 * H + 1e-6), 5000) == exact
    assert codes_of(SQUARE, 5000, min_share=0.999) == exact
    with pytest.raises(ValueError):
        velmorin.cover(pushed, 5000, min_share=1.0)
    with pytest.raises(ValueError):
        velmorin.cover(pushed, 5000, min_share=0.1, touching=True)
    for wrong in (True, "0.1", None):
        with pytest.raises(TypeError, match="min_share must be a float"):
            velmorin.cover(pushed, 5000, min_share=wrong)
