"""China's national basic-scale topographic map sheets, exactly (type stub)."""

from collections.abc import Iterator, Mapping, Sequence
from typing import Any, Literal, Protocol, SupportsFloat, SupportsIndex, overload

import numpy as np
import numpy.typing as npt

__version__: str

# An angle: float degrees (the 1/8" unit whose nearest float it is, else its
# exact value truncated toward zero to 1/8"), int degrees, or a text
# ("114.5625", "114/33/45", "114/33/54.375").
Angle = SupportsFloat | SupportsIndex | str | bytes

class GeoInterface(Protocol):
    @property
    def __geo_interface__(self) -> Mapping[str, Any]: ...

# WKT, WKB, a GeoJSON-like mapping or anything with __geo_interface__
# (shapely, GeoPandas), in CGCS2000 (EPSG:4490) degrees.
Geometry = str | bytes | bytearray | memoryview | Mapping[str, Any] | GeoInterface

Ring = tuple[tuple[float, float], tuple[float, float], tuple[float, float], tuple[float, float], tuple[float, float]]

class Sheet:
    """One map sheet: a standard, a scale and its place in the series."""

    def __init__(self, code: str | bytes) -> None: ...
    @property
    def code(self) -> str: ...
    @property
    def scale(self) -> int: ...
    @property
    def standard(self) -> Literal["new", "old"]: ...
    @property
    def column(self) -> int: ...
    @property
    def row(self) -> int: ...
    @property
    def west(self) -> float: ...
    @property
    def east(self) -> float: ...
    @property
    def south(self) -> float: ...
    @property
    def north(self) -> float: ...
    @property
    def west_dms(self) -> str: ...
    @property
    def east_dms(self) -> str: ...
    @property
    def south_dms(self) -> str: ...
    @property
    def north_dms(self) -> str: ...
    def neighbours(
        self,
    ) -> tuple[
        Sheet | None, Sheet | None, Sheet | None, Sheet | None, Sheet | None, Sheet | None, Sheet | None, Sheet | None
    ]:
        """N, NE, E, SE, S, SW, W, NW; None past the series' edges."""
    def parents(self) -> list[Sheet]:
        """Every larger scale's sheet that holds this one, 1:1,000,000 first."""
    def convert(self) -> Sheet:
        """The same sheet in the other standard; ValueError at 1:2000, 1:1000, 1:500."""
    def polygon(self) -> Ring:
        """SW, SE, NE, NW, SW as (lon, lat) degrees."""
    @property
    def __geo_interface__(self) -> dict[str, Any]: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Grid(Sequence[Sheet]):
    """The sheets of one scale that cover a box, made on demand."""

    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, i: SupportsIndex) -> Sheet: ...
    @overload
    def __getitem__(self, s: slice) -> Grid: ...
    def __iter__(self) -> Iterator[Sheet]: ...
    def __contains__(self, sheet: object) -> bool: ...
    def index(self, sheet: Sheet) -> int: ...  # type: ignore[override]
    def count(self, sheet: object) -> int: ...
    def line(self, i: SupportsIndex) -> str:
        """Element i as the count page's numbered line."""
    @property
    def scale(self) -> int: ...
    @property
    def standard(self) -> Literal["new", "old"]: ...
    @property
    def columns(self) -> int: ...
    @property
    def rows(self) -> int: ...

class GridIterator(Iterator[Sheet]):
    def __next__(self) -> Sheet: ...

def code(scale: int, lon: Angle, lat: Angle, *, old: bool = False) -> str:
    """The code of the sheet of `scale` that holds the point."""

def sheet(code: str | bytes) -> Sheet:
    """Reads a code of either standard; ValueError with the reason."""

def grid(scale: int, west: Angle, east: Angle, south: Angle, north: Angle, *, old: bool = False) -> Grid:
    """The sheets of `scale` that cover a box, lazily."""

def codes(
    scale: int, lon_array: npt.ArrayLike, lat_array: npt.ArrayLike, *, old: bool = False, as_str: bool = False
) -> np.ma.MaskedArray[Any, np.dtype[np.bytes_] | np.dtype[np.str_]]:
    """The code of each point; refused points masked."""

def bounds(
    code_array: npt.ArrayLike,
) -> tuple[
    np.ma.MaskedArray[Any, np.dtype[np.float64]],
    np.ma.MaskedArray[Any, np.dtype[np.float64]],
    np.ma.MaskedArray[Any, np.dtype[np.float64]],
    np.ma.MaskedArray[Any, np.dtype[np.float64]],
]:
    """West, east, south and north in degrees of each code; refused codes masked."""

def cover(
    geometry: Geometry, scale: int, *, old: bool = False, touching: bool = False, as_str: bool = False
) -> np.ndarray[Any, np.dtype[np.bytes_] | np.dtype[np.str_]]:
    """The codes of the sheets a shape meets, in the count page's order."""
