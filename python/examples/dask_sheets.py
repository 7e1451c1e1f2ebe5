"""A sheet-code column on a Dask DataFrame of points: the README's recipe.

Each partition is a pandas DataFrame; velmorin.codes() codes its two float
columns in one call (numpy in, numpy out, the GIL released), and the result
becomes a column of str, None where a point is refused (NaN, outside the
series). Dask runs one call per partition, on every worker.

Example:
    >>> import dask.dataframe as dd, pandas as pd
    >>> points = dd.from_pandas(pd.DataFrame({"lon": [114.5625], "lat": [39.375]}), npartitions=1)
    >>> add_sheet_column(points, 5000).compute()["sheet"].tolist()
    ['J50H030019']
"""

import pandas as pd
import velmorin

def with_sheet_column(df, scale, lon="lon", lat="lat", column="sheet", old=False):
    c = velmorin.codes(scale, df[lon].to_numpy(), df[lat].to_numpy(), old=old, as_str=True)
    return df.assign(**{column: pd.Series(c.data, index=df.index, dtype=object).where(~c.mask, None)})

def add_sheet_column(ddf, scale, *, lon="lon", lat="lat", column="sheet", old=False):
    meta = {**ddf.dtypes.to_dict(), column: object}
    return ddf.map_partitions(with_sheet_column, scale, lon, lat, column, old, meta=meta)
