"""A sheet-code column on a Dask DataFrame of points: the README's recipe.

Each partition is a pandas DataFrame; velmorin.codes() codes its two float
columns in one call (numpy in, numpy out, the GIL released). The column it
adds is the result itself, fixed-width bytes ("S10" at 1:5000), empty (b"")
where a point is refused (NaN, outside the series): no Python object per
row, so a partition costs little more than the codes. With as_str=True the
column holds str objects instead, None where refused, as most pandas code
expects of text, at several times the cost. Dask runs one call per
partition, on every worker.

Example:
    >>> import dask.dataframe as dd, pandas as pd
    >>> points = dd.from_pandas(pd.DataFrame({"lon": [114.5625, 200.0], "lat": [39.375, 1.0]}), npartitions=1)
    >>> add_sheet_column(points, 5000).compute()["sheet"].tolist()
    [b'J50H030019', b'']
    >>> add_sheet_column(points, 5000, as_str=True).compute()["sheet"].tolist()
    ['J50H030019', None]
"""

import pandas as pd
import velmorin

def with_sheet_column(df, scale, lon="lon", lat="lat", column="sheet", old=False, as_str=False):
    c = velmorin.codes(scale, df[lon].to_numpy(), df[lat].to_numpy(), old=old, as_str=as_str)
    if as_str:
        return df.assign(**{column: pd.Series(c.data, index=df.index, dtype=object).where(~c.mask, None)})
    return df.assign(**{column: c.data})  # refused points are empty codes

def add_sheet_column(ddf, scale, *, lon="lon", lat="lat", column="sheet", old=False, as_str=False):
    kind = object if as_str else velmorin.codes(scale, [], [], old=old).dtype
    meta = {**ddf.dtypes.to_dict(), column: kind}
    return ddf.map_partitions(with_sheet_column, scale, lon, lat, column, old, as_str, meta=meta)
