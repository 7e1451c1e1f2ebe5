"""The plane sheets in the module: the textbook numbers, the coordinate rule
for floats, ints and texts, strict reading, and the cover of a boundary in
EPSG:4527 metres against a shapely brute force."""

import random

import pytest
import shapely.geometry
import shapely.wkt

import velmorin


def test_textbook_numbers():
    assert velmorin.plane_code(1000, 6230000, 10000) == "6230.0-10.0"
    top = velmorin.plane_sheet("20-60", 5000)
    assert [c.number for c in top.children(2000)] == ["21.0-60.0", "21.0-61.0", "20.0-60.0", "20.0-61.0"]
    assert [c.basic for c in top.children(2000)] == ["20-60-I", "20-60-II", "20-60-III", "20-60-IV"]
    assert len(top.children(1000)) == 16 and len(top.children(500)) == 64
    assert velmorin.plane_sheet("20-60-IV-III-II", numbering="basic").number == "20.25-61.25"
    assert velmorin.plane_code(500, 10400, 27750, grid="rect") == "10.40-27.75"
    # A zone's easting keeps its zone number; the same place without it.
    assert velmorin.plane_code(500, 4410000, 39512500) == "4410.00-39512.50"
    assert velmorin.plane_code(500, 4410000, 512500) == "4410.00-512.50"


@pytest.mark.parametrize(
    "x, number",
    [
        (20000, "20.00-60.00"),
        ("19999.9999", "20.00-60.00"),  # 1e-4 m below the edge: on it
        ("19999.9998", "19.75-60.00"),
        (20000 - 0.00005, "20.00-60.00"),
        (20000 - 0.0002, "19.75-60.00"),
        (19999, "19.75-60.00"),
    ],
)
def test_rule_at_an_edge(x, number):
    assert velmorin.plane_code(500, x, 60000) == number


def test_refusals():
    with pytest.raises(ValueError, match="write 1:1000 square numbers as 6230.0-10.0"):
        velmorin.plane_sheet("6230-10", 1000)
    with pytest.raises(ValueError, match="not a plane sheet scale"):
        velmorin.plane_code(10000, 0, 0)
    with pytest.raises(ValueError, match="beyond the plane domain"):
        velmorin.plane_code(500, 1e10, 0)
    with pytest.raises(ValueError, match="basic numbers name square sheets only"):
        velmorin.plane_code(500, 0, 0, grid="rect", numbering="basic")
    with pytest.raises(TypeError):
        velmorin.plane_code(500, None, 0)
    with pytest.raises(ValueError, match="outside the area"):
        velmorin.plane_code(500, 0, 0, numbering="rowcol", area=(60000, 60750, 20000, 21000))


def brute_force(shape, scale, grid, touching):
    """Every sheet of the shape's box (widened by a sheet) whose
    intersection with it has an area (polygons) or a length inside (lines)."""
    west, south, east, north = shape.bounds
    numbers = []
    for s in velmorin.plane_grid(scale, west - 500, east + 500, south - 500, north + 500, grid=grid):
        box = shapely.geometry.box(s.y_min, s.x_min, s.y_max, s.x_max)
        if touching:
            hit = box.intersects(shape)
        elif shape.geom_type in ("Polygon", "MultiPolygon"):
            hit = box.intersection(shape).area > 0
        else:
            hit = box.intersection(shape).difference(box.exterior).length > 0
        if hit:
            numbers.append(s.number)
    return numbers


def random_polygon(rng):
    """A star-shaped polygon in EPSG:4527 metres with some vertices on the
    250 m grid, some off it."""
    import math

    cx, cy = 39500000 + rng.randrange(0, 4000), 4400000 + rng.randrange(0, 4000)
    points = []
    for i in range(rng.randrange(3, 12)):
        a = 2 * math.pi * i / 12 + rng.random() * 0.4
        r = rng.uniform(200, 1500)
        x, y = cx + r * math.cos(a), cy + r * math.sin(a)
        if rng.random() < 0.5:
            x, y = round(x / 250) * 250, round(y / 250) * 250
        points.append((x, y))
    polygon = shapely.geometry.Polygon(points)
    return polygon if polygon.is_valid and polygon.area > 0 else None


@pytest.mark.parametrize("grid", ["square", "rect"])
@pytest.mark.parametrize("scale", [5000, 2000, 1000, 500])
def test_cover_against_shapely(grid, scale):
    rng = random.Random(scale)
    tried = 0
    while tried < 12:
        polygon = random_polygon(rng)
        if polygon is None:
            continue
        tried += 1
        for touching in (False, True):
            expected = brute_force(polygon, scale, grid, touching)
            assert velmorin.plane_cover(polygon, scale, grid=grid, touching=touching) == expected, polygon.wkt
            assert velmorin.plane_cover(polygon.wkt, scale, grid=grid, touching=touching) == expected
    line = shapely.geometry.LineString([(39500000, 4400500), (39501000, 4400500), (39501500, 4401000)])
    assert velmorin.plane_cover(line, scale, grid=grid) == brute_force(line, scale, grid, False)


def test_sheet_values():
    s = velmorin.PlaneSheet("20.00-60.00", 500)
    assert s == velmorin.plane_sheet("20.00-60.00", 500) and hash(s) == hash(velmorin.plane_sheet("20.00-60.00", 500))
    assert s.__geo_interface__["type"] == "Polygon"
    assert shapely.geometry.shape(s).area == 250 * 250
    assert [n is None for n in velmorin.plane_sheet("-1000000-0", 5000).neighbours()][4] is True
    assert {str(p) for p in s.parents()} == {"20-60", "20.0-60.0"}


def test_readme_examples():
    """The README's plane sheet section shows what the module gives."""
    import doctest
    import os

    readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md"), encoding="utf-8").read()
    section = readme.split("## Plane sheets for large-scale surveys\n", 1)[1].split("\n## ", 1)[0]
    blocks = [b.split("```", 1)[0] for b in section.split("```python\n")[1:]]
    test = doctest.DocTestParser().get_doctest("\n".join(blocks), {}, "README plane", "README.md", 0)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0 and len(test.examples) >= 6
