"""Preloaded by the forkserver of a cluster started by kvor.batch: imports ``distributed``
with the name ``snappy`` hidden (see kvor._batch_dask), so that forked workers inherit it."""

from kvor._batch_dask import import_distributed

import_distributed()
