"""One tree read with threads and on Dask's distributed scheduler equals the frames of
kelp.read per directory, concatenated."""

import concurrent.futures
import shutil

import pandas as pd
import pytest

import kelp
from conftest import SAMPLE
from test_equivalence import extended, layouts, numbers

distributed = pytest.importorskip("distributed")
dask_dataframe = pytest.importorskip("dask.dataframe")


def vendor_tree(root):
    shutil.copytree(SAMPLE, root / "Stocks")
    layouts(str(root / "Futures" / "Daily"))
    extended(str(root / "Futures" / "Intraday"))
    numbers(str(root / "Other"))
    (root / "Readme").mkdir()
    return kelp.find_directories(root)


def same(frame):
    frame = frame.reset_index(drop=True)
    return frame.assign(symbol=frame.symbol.astype(str))


def test_threads_and_distributed_equal_the_concatenation(tmp_path):
    dirs = vendor_tree(tmp_path)
    assert len(dirs) == 4
    expected = same(pd.concat([kelp.read(d) for d in dirs], ignore_index=True))

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        threaded = same(pd.concat(pool.map(kelp.read, dirs), ignore_index=True))
    pd.testing.assert_frame_equal(threaded, expected)

    # Loopback only, two worker processes; the context managers end the cluster.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        frame = dask_dataframe.from_map(kelp.read, dirs)
        result = client.compute(frame).result(timeout=120)
    pd.testing.assert_frame_equal(same(result), expected)
