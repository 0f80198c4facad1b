"""The package's own behaviour: options by name, many directories, threads, no pandas."""

import concurrent.futures
import os
import random
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import kelp
from conftest import SAMPLE, call, run_program
from metastock_fixture import Security, master_image, price_image, write_directory
from test_equivalence import compare, dates, extended, layouts, numbers


def test_columns_as_list_text_or_number_select_alike():
    by_list = kelp.read(SAMPLE, columns=["symbol", "date", "close"])
    by_text = kelp.read(SAMPLE, columns="Symbol; DATE close")
    by_number = kelp.read(SAMPLE, columns=0o1011)
    for frame in (by_text, by_number):
        pd.testing.assert_frame_equal(frame, by_list)
    assert list(by_list.columns) == ["symbol", "date", "close"]


def test_datetime_token_joins_the_program_columns():
    frame = kelp.read(SAMPLE, columns=["datetime", "close"])
    assert list(frame.columns) == ["datetime", "close"]
    edited = kelp.read(SAMPLE, columns=["+datetime", "-date", "-time"])
    assert list(edited.columns) == ["symbol", "datetime", "open", "high", "low", "close",
                                    "volume", "openint"]
    pd.testing.assert_frame_equal(edited, kelp.read(SAMPLE))
    assert list(kelp.read(SAMPLE, columns="datetime").columns) == ["datetime"]


def test_failures_raise_with_the_program_text(tmp_path):
    with pytest.raises(kelp.KelpError) as e:
        kelp.read(str(tmp_path / "nowhere"))
    assert str(e.value) == run_program(str(tmp_path / "nowhere"))[2]
    with pytest.raises(kelp.KelpError, match="^data file not referenced by master files$"):
        kelp.symbols(SAMPLE, fdat=2**40)
    with pytest.raises(ValueError):
        kelp.read(SAMPLE, ignore="index")
    with pytest.raises(ValueError):
        kelp.read(SAMPLE + "\0x")


def test_warnings_keep_their_order_and_category(tmp_path):
    securities = [Security(i, f"S{i}", fields=5) for i in (1, 2, 3)]
    path = write_directory(str(tmp_path / "d"), {
        "MASTER": master_image(securities), "F2.DAT": b"\0\0\x09\0"})
    with pytest.warns(kelp.KelpWarning) as caught:
        frame = kelp.read(path)
    assert [str(w.message) for w in caught] == [
        "missing data file: F1.dat (or .mwd)", "fdat file unusable: F2.DAT",
        "missing data file: F3.dat (or .mwd)"]
    assert len(frame) == 0


def test_find_directories_lists_every_data_folder_sorted(tmp_path):
    for folder, index in [("b/Stocks", "MASTER"), ("a", "emaster"), ("a/x/y", "XMaster"),
                          ("c/empty", None), ("c/other", "master.bak")]:
        os.makedirs(tmp_path / folder, exist_ok=True)
        if index:
            (tmp_path / folder / index).write_bytes(b"")
    os.symlink(tmp_path, tmp_path / "c" / "loop")
    assert kelp.find_directories(tmp_path) == [
        str(tmp_path / "a"), str(tmp_path / "a/x/y"), str(tmp_path / "b/Stocks")]
    assert kelp.find_directories(tmp_path / "c") == []


def test_threads_give_the_single_threaded_results(tmp_path):
    jobs = [(layouts(str(tmp_path / "l")), {"columns": "all"}),
            (extended(str(tmp_path / "e")), {"ignore": "emaster", "float_volume": True}),
            (numbers(str(tmp_path / "n")), {"date_from": "2024-01-02"}),
            (SAMPLE, {"fdat": 3, "columns": "all,-time"})]
    expected = [kelp.read(path, **options) for path, options in jobs]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for _ in range(10):
            futures = [pool.submit(kelp.read, path, **options) for path, options in jobs]
            for future, frame in zip(futures, expected):
                pd.testing.assert_frame_equal(future.result(), frame)


def test_read_arrays_needs_no_pandas():
    script = (
        "import sys; sys.modules['pandas'] = None\n"
        "import kelp\n"
        f"a = kelp.read_arrays({SAMPLE!r})\n"
        "assert 'pandas' not in [m for m in sys.modules if sys.modules[m] is not None]\n"
        "print(len(a['close']), a['datetime'].dtype, a['volume'].dtype,"
        " int(a['openint'].mask.sum()), a['symbol'][0])\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    frame = kelp.read(SAMPLE)
    assert done.stdout.split() == [str(len(frame)), "datetime64[ns]", "int64",
                                   str(int(frame.openint.isna().sum())), frame.symbol[0]]


def test_read_arrays_match_the_frame(tmp_path):
    path = dates(str(tmp_path / "d"))
    frame = kelp.read(path, columns="all,datetime", ignore="master")
    arrays = kelp.read_arrays(path, columns="all,datetime", ignore="master")
    for name, array in arrays.items():
        if isinstance(array, np.ma.MaskedArray):
            assert list(array.mask) == list(frame[name].isna())
            assert list(array.compressed()) == list(frame[name].dropna())
        elif array.dtype == object:
            assert list(array) == list(frame[name].astype(str))
        else:
            np.testing.assert_array_equal(array, frame[name].to_numpy())


def mutated(rng, image):
    out = bytearray(image)
    for _ in range(rng.randrange(1, 8)):
        choice = rng.random()
        if choice < 0.6 and out:
            out[rng.randrange(len(out))] = rng.randrange(256)
        elif choice < 0.8:
            del out[rng.randrange(len(out) + 1):]
        else:
            out += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
    return bytes(out)


@pytest.mark.parametrize("seed", range(40))
def test_damaged_directories_read_as_the_program_reads_them(tmp_path, seed):
    rng = random.Random(seed)
    names = sorted(os.listdir(SAMPLE))
    files = {}
    for name in names:
        with open(os.path.join(SAMPLE, name), "rb") as f:
            image = f.read()
        files[name] = mutated(rng, image) if rng.random() < 0.4 else image
    path = write_directory(str(tmp_path / "d"), files)
    out, warned, error = run_program(path, columns="all")
    frame, frame_warned, frame_error = call(kelp.read, path, columns="all")
    assert (frame_warned, frame_error) == (warned, error)
    if error is None:
        compare(frame, out)
