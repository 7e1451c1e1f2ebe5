"""China's national basic-scale topographic map sheets, exactly (type stub)."""

from collections.abc import Callable, Iterator, Mapping, Sequence
from typing import Any, Literal, Protocol, SupportsFloat, SupportsIndex, TypeAlias, final, overload

import numpy as np
import numpy.typing as npt

__version__: str

# The names that start with "_" are the stub's alone (the module has no
# such objects): the types of arguments and results.

# An angle: float degrees, int degrees, a numpy number, or a text
# ("114.5625", "114/33/45", "114/33/54.375").
_Angle: TypeAlias = SupportsFloat | SupportsIndex | str | bytes

class _GeoInterface(Protocol):
    @property
    def __geo_interface__(self) -> Mapping[str, Any]: ...

# WKT, WKB, a GeoJSON-like mapping or anything with __geo_interface__
# (shapely, GeoPandas), in CGCS2000 (EPSG:4490) degrees.
_Geometry: TypeAlias = str | bytes | bytearray | memoryview | Mapping[str, Any] | _GeoInterface

_Ring: TypeAlias = tuple[
    tuple[float, float], tuple[float, float], tuple[float, float], tuple[float, float], tuple[float, float]
]
# A scale's denominator: an int or a numpy integer (not a bool).
_Scale: TypeAlias = SupportsIndex
_Codes: TypeAlias = np.ma.MaskedArray[Any, np.dtype[np.bytes_] | np.dtype[np.str_]]

@final
class Sheet:
    """One map sheet: a standard, a scale and its place in the series."""

    def __new__(cls, code: str | bytes) -> Sheet: ...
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
    def polygon(self) -> _Ring:
        """SW, SE, NE, NW, SW as (lon, lat) degrees."""
    @property
    def __geo_interface__(self) -> dict[str, Any]: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __reduce__(self) -> tuple[type[Sheet], tuple[str]]: ...

@final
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

@final
class GridIterator(Iterator[Sheet]):
    def __next__(self) -> Sheet: ...

def code(scale: _Scale, lon: _Angle, lat: _Angle, *, old: bool = False) -> str:
    """The code of the sheet of `scale` that holds the point."""

def sheet(code: str | bytes) -> Sheet:
    """Reads a code of either standard; ValueError with the reason."""

def grid(scale: _Scale, west: _Angle, east: _Angle, south: _Angle, north: _Angle, *, old: bool = False) -> Grid:
    """The sheets of `scale` that cover a box, lazily."""

def codes(
    scale: _Scale,
    lon_array: npt.ArrayLike,
    lat_array: npt.ArrayLike,
    *,
    old: bool = False,
    as_str: bool = False,
    out: npt.NDArray[np.bytes_] | npt.NDArray[np.str_] | None = None,
) -> _Codes:
    """The code of each point; refused and masked points masked."""

def bounds(
    code_array: npt.ArrayLike,
) -> tuple[
    np.ma.MaskedArray[Any, np.dtype[np.float64]],
    np.ma.MaskedArray[Any, np.dtype[np.float64]],
    np.ma.MaskedArray[Any, np.dtype[np.float64]],
    np.ma.MaskedArray[Any, np.dtype[np.float64]],
]:
    """West, east, south and north in degrees of each code; refused codes masked."""

def parents(code_array: npt.ArrayLike, scale: _Scale, *, as_str: bool = False) -> _Codes:
    """The code of each code's sheet of the larger scale; masked where there is none."""

def convert(code_array: npt.ArrayLike, *, as_str: bool = False) -> _Codes:
    """Each code in the other standard; masked where there is none."""

def neighbours(code_array: npt.ArrayLike, *, as_str: bool = False) -> _Codes:
    """The eight neighbours of each code along a new last axis; masked where there is none."""

def cover(
    geometry: _Geometry,
    scale: _Scale,
    *,
    old: bool = False,
    touching: bool = False,
    min_share: float = 0.0,
    as_str: bool = False,
) -> np.ndarray[Any, np.dtype[np.bytes_] | np.dtype[np.str_]]:
    """The codes of the sheets a shape meets, in the count page's order."""

def clip(
    raster: str,
    scale: int,
    folder: str,
    *,
    old: bool = False,
    format: str = "COG",
    creation_options: list[str] = [],
    t_srs: str | None = None,
    resolution: float | None = None,
    resampling: str = "near",
    nodata: float | None = None,
    skip_existing: bool = False,
    overwrite: bool = False,
    jobs: int = 0,
    cache_mb: int = 0,
    index: bool = True,
    progress: Callable[[int, int], object] | None = None,
) -> dict[str, Any]:
    """A raster cut into one file per sheet, each on the sheet's neatline (as velmorin-cli clip)."""

def split(
    layer: str,
    scale: int,
    output: str,
    *,
    old: bool = False,
    format: str = "GPKG",
    layers: bool = False,
    cut: bool = True,
    field: str = "sheet",
    layer_name: str | None = None,
    where: str | None = None,
    skip_existing: bool = False,
    overwrite: bool = False,
    jobs: int = 0,
    index: bool = True,
    progress: Callable[[int, int], object] | None = None,
) -> dict[str, Any]:
    """A vector layer split by sheet, cut at each neatline (as velmorin-cli split)."""

# ---- plane sheets of large-scale surveys ----

_Metres: TypeAlias = float | int | str
_PlaneGrid: TypeAlias = Literal["square", "rect"]
_PlaneNumbering: TypeAlias = Literal["coords", "basic", "running", "rowcol"]
_PlaneRing: TypeAlias = tuple[
    tuple[float, float], tuple[float, float], tuple[float, float], tuple[float, float], tuple[float, float]
]

@final
class PlaneSheet:
    """One sheet of a plane grid: square or rectangular, 1:5000 to 1:500."""

    def __init__(
        self,
        number: str,
        scale: int | None = None,
        *,
        grid: _PlaneGrid = "square",
        origin: tuple[_Metres, _Metres] = (0, 0),
        numbering: _PlaneNumbering = "coords",
    ) -> None: ...
    @property
    def number(self) -> str: ...
    @property
    def basic(self) -> str | None: ...
    @property
    def scale(self) -> int: ...
    @property
    def grid(self) -> _PlaneGrid: ...
    @property
    def x_min(self) -> float: ...
    @property
    def y_min(self) -> float: ...
    @property
    def x_max(self) -> float: ...
    @property
    def y_max(self) -> float: ...
    def neighbours(self) -> list[PlaneSheet | None]: ...
    def parents(self) -> list[PlaneSheet]: ...
    def children(self, scale: int) -> list[PlaneSheet]: ...
    def polygon(self) -> _PlaneRing: ...
    @property
    def __geo_interface__(self) -> dict[str, Any]: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

@final
class PlaneGrid(Sequence[PlaneSheet]):
    """The plane sheets of one scale that cover a box, made on demand, row by row from the north."""

    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, i: SupportsIndex) -> PlaneSheet: ...
    @overload
    def __getitem__(self, s: slice) -> PlaneGrid: ...
    def __iter__(self) -> Iterator[PlaneSheet]: ...
    def __contains__(self, sheet: object) -> bool: ...
    def index(self, sheet: PlaneSheet) -> int: ...  # type: ignore[override]
    def count(self, sheet: object) -> int: ...
    @property
    def scale(self) -> int: ...
    @property
    def grid(self) -> _PlaneGrid: ...
    @property
    def columns(self) -> int: ...
    @property
    def rows(self) -> int: ...

@final
class PlaneGridIterator(Iterator[PlaneSheet]):
    def __next__(self) -> PlaneSheet: ...

def plane_code(
    scale: int,
    x: _Metres,
    y: _Metres,
    *,
    grid: _PlaneGrid = "square",
    origin: tuple[_Metres, _Metres] = (0, 0),
    numbering: _PlaneNumbering = "coords",
    area: tuple[_Metres, _Metres, _Metres, _Metres] | None = None,
    prefix: str = "",
) -> str:
    """The number of the plane sheet that holds the point (x north, y east, metres)."""

def plane_sheet(
    number: str,
    scale: int | None = None,
    *,
    grid: _PlaneGrid = "square",
    origin: tuple[_Metres, _Metres] = (0, 0),
    numbering: _PlaneNumbering = "coords",
    area: tuple[_Metres, _Metres, _Metres, _Metres] | None = None,
    prefix: str = "",
) -> PlaneSheet:
    """The PlaneSheet a number names, read strictly."""

def plane_grid(
    scale: int,
    west: _Metres,
    east: _Metres,
    south: _Metres,
    north: _Metres,
    *,
    grid: _PlaneGrid = "square",
    origin: tuple[_Metres, _Metres] = (0, 0),
) -> PlaneGrid:
    """The plane sheets that cover a box, row by row from the north, lazily."""

def plane_codes(
    scale: int,
    x: npt.ArrayLike,
    y: npt.ArrayLike,
    *,
    grid: _PlaneGrid = "square",
    origin: tuple[_Metres, _Metres] = (0, 0),
    numbering: _PlaneNumbering = "coords",
    area: tuple[_Metres, _Metres, _Metres, _Metres] | None = None,
    prefix: str = "",
    as_str: bool = False,
    out: npt.NDArray[np.bytes_] | npt.NDArray[np.str_] | None = None,
) -> _Codes:
    """The number of each point's plane sheet (x north, y east, metres); refused and masked points masked."""

def plane_cover(
    geometry: str | Mapping[str, Any] | _GeoInterface,
    scale: int,
    *,
    grid: _PlaneGrid = "square",
    origin: tuple[_Metres, _Metres] = (0, 0),
    touching: bool = False,
) -> list[str]:
    """The numbers of the plane sheets a shape meets, row by row from the north."""
