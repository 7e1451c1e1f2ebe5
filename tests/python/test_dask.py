"""The README's Dask recipe on a small frame, on a local distributed cluster
of worker processes: the sheet column equals the command line's codes of the
same points (its `code` verb reading them from stdin), or, in a build without
the command line, the toolkit's codes of the points' texts, which is how the
command line reads them."""

import os

import dask.dataframe as dd
import numpy as np
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import dask_sheets
import velmorin


@pytest.fixture(scope="module")
def client():
    # the worker processes import velmorin and the recipe as this process does
    os.environ["PYTHONPATH"] = os.pathsep.join(
        p for p in (os.path.dirname(velmorin.__file__), os.path.dirname(dask_sheets.__file__),
                    os.environ.get("PYTHONPATH", "")) if p)
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with Client(cluster) as c:
            yield c


def points():
    """Survey-like points with six decimals, and points on the 1:5000 and
    1:500 edges that a decimal can write (binary fractions, exact floats)."""
    rng = np.random.default_rng(11)
    lon = np.round(rng.uniform(73, 135, 3000), 6)
    lat = np.round(rng.uniform(18, 54, 3000), 6)
    edge_lon = rng.integers(73 * 128, 135 * 128, 500) / 128
    edge_lat = rng.integers(18 * 64, 54 * 64, 500) / 64
    return pd.DataFrame({"id": np.arange(3500), "lon": np.concatenate([lon, edge_lon]),
                         "lat": np.concatenate([lat, edge_lat])})


@pytest.mark.parametrize("scale,old", [(5000, False), (500, False), (10000, True)])
def test_recipe_equals_the_command_line(client, cli, scale, old):
    df = points()
    ddf = dd.from_pandas(df, npartitions=6)
    out = dask_sheets.add_sheet_column(ddf, scale, old=old).compute()
    text = dask_sheets.add_sheet_column(ddf, scale, old=old, as_str=True).compute()
    assert out.columns.tolist() == text.columns.tolist() == ["id", "lon", "lat", "sheet"]
    assert out["id"].tolist() == df["id"].tolist()
    assert out["sheet"].dtype == velmorin.codes(scale, [], [], old=old).dtype  # bytes, no objects
    assert text["sheet"].dtype == object
    texts = [(repr(x), repr(y)) for x, y in zip(df["lon"].tolist(), df["lat"].tolist())]
    if cli is not None:
        args = ["code", "--scale", str(scale), *(["--old"] if old else [])]
        expected = cli(*args, stdin="".join(f"{x} {y}\n" for x, y in texts))
    else:
        expected = [velmorin.code(scale, x, y, old=old) for x, y in texts]
    assert text["sheet"].tolist() == expected
    assert [c.decode() for c in out["sheet"].tolist()] == expected


def test_refused_points_are_empty_or_none(client):
    df = pd.DataFrame({"lon": [114.5625, np.nan, 190.0, 114.5625], "lat": [39.375, 39.375, 39.375, 99.0]})
    ddf = dd.from_pandas(df, npartitions=2)
    out = dask_sheets.add_sheet_column(ddf, 5000, column="s5000").compute()
    assert out["s5000"].tolist() == [b"J50H030019", b"", b"", b""]
    out = dask_sheets.add_sheet_column(ddf, 5000, column="s5000", as_str=True).compute()
    assert out["s5000"].tolist() == ["J50H030019", None, None, None]
