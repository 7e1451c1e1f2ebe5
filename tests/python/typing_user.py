"""A user's script against the installed module, which mypy --strict
passes: every function, the classes and the numpy results, typed."""

import numpy as np
import numpy.typing as npt

import velmorin


def sheets_of(lon: npt.NDArray[np.float64], lat: npt.NDArray[np.float64]) -> list[str]:
    codes = velmorin.codes(5000, lon, lat, as_str=True)
    return [str(c) for c in np.asarray(codes).tolist()]


s: velmorin.Sheet = velmorin.sheet(velmorin.code(5000, 116.0, "39/22/30"))
north: float = s.north
around: list[str] = [n.code for n in s.neighbours() if n is not None]
g: velmorin.Grid = velmorin.grid(np.int64(5000), 116, 117, 39, 40)
first: velmorin.Sheet = g[0]
part: velmorin.Grid = g[1:5]
west, east, south, north_edges = velmorin.bounds(np.array(["J50H030019"]))
parents = velmorin.parents(["J50H030019"], 100000)
converted = velmorin.convert(np.array([b"J-50-14"]))
cover = velmorin.cover("POINT (116 40)", 5000, touching=True)
plane: velmorin.PlaneGrid = velmorin.plane_grid(500, 60000, 61000, 20000, 21000, grid="rect")
last_plane: velmorin.PlaneSheet = plane[-1]
every_other: velmorin.PlaneGrid = plane[::2]
position: int = plane.index(last_plane)
numbers = velmorin.plane_codes(1000, np.array([6230000.0]), [10000], numbering="basic", as_str=True)
print(sheets_of(np.array([116.0]), np.array([40.0])), north, around, first, len(part), west, parents, converted, cover)
print(last_plane.number, len(every_other), position, plane.rows, numbers.mask)
