"""The frame and the program agree: rows, every value, warnings and errors.

Each case is a directory (the bundled sample or one written here) and options given alike
to kelp.read and to the built kelp binary.
"""

import math
import os

import numpy as np
import pandas as pd
import pytest

import kelp
from conftest import SAMPLE, call, run_program
from metastock_fixture import (Security, data_file_name, emaster_image, master_image,
                               price_image, write_directory, xmaster_image)

# The program writes magnitudes of 2^64 and above as this fixed text.
CAP = "4294967295"
FIELD_ORDER = (0x01, 0x80, 0x20, 0x02, 0x04, 0x08, 0x10, 0x40)


def layouts(path):
    """All eight MASTER layouts, daily and intraday, one security each."""
    securities, files = [], {}
    for i, (period, fields) in enumerate(
            [(p, f) for p in "DI" for f in (5, 6, 7, 8)], start=1):
        s = Security(i, f"L{period}{fields}", name=f"Layout {period}{fields}",
                     period=period, fields=fields)
        securities.append(s)
        rows = []
        for k in range(3):
            value = {0x01: 20240102 + k, 0x80: 93015 + 100 * k,  # times with seconds
                     0x20: 10.25 + k, 0x02: 11.5 + k, 0x04: 9.75 - k, 0x08: 10.0 + k / 8,
                     0x10: 1000 * (k + 1) + 0.5, 0x40: 2 * k + 0.5}
            rows.append([value[bit] for bit in FIELD_ORDER if s.field_bitset() & bit])
        files[data_file_name(i)] = price_image(s.field_bitset(), rows)
    files["MASTER"] = master_image(securities)
    return write_directory(path, files)


def extended(path):
    """EMASTER beside MASTER, and XMASTER with F256.MWD and above; names in cp1252."""
    main = [Security(1, "EM1", name="Short", long_name="Soci\u00e9t\u00e9 G\u00e9n\u00e9rale",
                     fields=7),
            Security(2, "EM2", name="Odd", bitset=0x59, fields=4)]  # date, close, volume, openint
    extra = [Security(256, "XM256", name="Extra \u00e4\u00f6\u00fc", bitset=0xFF,
                      from_date=20240102, to_date=20240103),
             Security(300, "XM300", name="Extra two", bitset=0x1F)]
    files = {"MASTER": master_image(main), "EMASTER": emaster_image(main),
             "XMASTER": xmaster_image(extra),
             "F1.DAT": price_image(0x7F, [[20240102, 1, 2, 0.5, 1.5, 100, 7]]),
             "F2.DAT": price_image(0x59, [[20240102, 3.25, 12, 1], [20240103, 3.5, 13, 2]]),
             "F256.MWD": price_image(0xFF, [[20240102, 235959, 1, 2, 3, 4, 5, 6],
                                            [20240103, 0, 1, 2, 3, 4, 5, 6]]),
             "F300.MWD": price_image(0x1F, [[20240104, 5, 4, 4.5, 9]])}
    return write_directory(path, files)


def numbers(path):
    """Negative prices and volumes at the rounding edges, exact and capped."""
    volumes = [0.5, 1.5, 2.5, -0.5, -1.5, 0.49999997, 16777217.0, 2.0**53 + 2**30,
               2.0**62, 2.0**63, -2.0**63, 2.0**64, -2.0**70, 1e30, 1e38]
    rows = [[20240102, -1.5, -0.000005, -123456.78125, -0.0000049, v, -v / 3]
            for v in volumes]
    s = Security(1, "NUM", fields=7)
    files = {"MASTER": master_image([s]), "F1.DAT": price_image(0x7F, rows)}
    return write_directory(path, files)


def dates(path):
    """Dates that are no calendar date or lie outside datetime64[ns], and odd times."""
    stored = [20240229, 20230229, 20241301, 20240100, 19000000, 16000101, 22620411, 22620412,
              29991231, 17000101]
    rows = [[d, t, 1, 2, 0.5, 1.5, 10, 1]
            for d, t in zip(stored, [0, 235959, 240000, 126000, 93075, 1, 2, 3, 4, 5])]
    rows.append([("bits", 0), 0, 1, 2, 3, 4, 5, 6])  # a zero date: 1900-00-00
    rows.append([("bits", 0x98800000), 0, 1, 2, 3, 4, 5, 6])  # negative: -8388608
    s = Security(1, "DAT", period="I", fields=8)
    nodate = Security(2, "NODATE", bitset=0x3E, fields=5)  # no date field at all
    files = {"MASTER": master_image([s]), "EMASTER": emaster_image([s, nodate]),
             "F1.DAT": price_image(0xFF, rows),
             "F2.DAT": price_image(0x3E, [[1, 2, 3, 4, 5], [6, 7, 8, 9, 10]])}
    return write_directory(path, files)


def damaged(path):
    """A missing file, a file shorter than its count, one with trailing bytes, a broken
    index record, and an EMASTER that disagrees with MASTER."""
    securities = [Security(i, f"S{i}", fields=5) for i in range(1, 6)]
    good = price_image(0x1F, [[20240102, 2, 1, 1.5, 10], [20240103, 3, 2, 2.5, 20]])
    files = {"MASTER": master_image(securities),
             "EMASTER": emaster_image(securities[:3]),
             "F1.DAT": good, "F3.DAT": good[:-3], "F4.DAT": good + b"\x01" * 10,
             "F5.DAT": good[:4]}
    master = bytearray(files["MASTER"])
    master[2 * 53 + 3] = 0  # record 2: no record length
    files["MASTER"] = bytes(master)
    return write_directory(path, files)


def dated(path):
    """Files modified at different times, for --exclude-older-than."""
    securities = [Security(i, f"T{i}", fields=5) for i in (1, 2, 3)]
    files = {"MASTER": master_image(securities)}
    for i in (1, 2, 3):
        files[data_file_name(i)] = price_image(0x1F, [[20240102, i, i, i, i]])
    write_directory(path, files)
    for i, year in zip((1, 2, 3), (2019, 2021, 2023)):
        stamp = pd.Timestamp(f"{year}-06-01 12:00").timestamp()
        os.utime(os.path.join(path, data_file_name(i)), (stamp, stamp))
    return path


def not_a_file(path):
    securities = [Security(1, "A", fields=5), Security(2, "B", fields=5)]
    write_directory(path, {"MASTER": master_image(securities),
                           "F1.DAT": price_image(0x1F, [[20240102, 1, 1, 1, 1]])})
    os.mkdir(os.path.join(path, "F2.DAT"))
    return path


BUILDERS = {"sample": None, "layouts": layouts, "extended": extended, "numbers": numbers,
            "dates": dates, "damaged": damaged, "dated": dated, "not_a_file": not_a_file}

ALL = "all"
CASES = [
    ("sample", {}),
    ("sample", {"columns": ALL}),
    ("sample", {"columns": ALL, "fdat": 3}),
    ("sample", {"columns": "symbol,date,close", "date_from": "2024-03-28"}),
    ("sample", {"columns": "-time", "ignore": "emaster"}),
    ("sample", {"columns": ALL, "ignore": ["xmaster", "master"]}),
    ("sample", {"columns": "0777", "float_volume": True, "float_openint": True}),
    ("sample", {"columns": "01777"}),
    ("sample", {"columns": ["+file_name", "-volume"]}),
    ("sample", {"columns": "long_name"}),
    ("layouts", {}),
    ("layouts", {"columns": ALL}),
    ("layouts", {"columns": ALL, "float_volume": True}),
    ("extended", {"columns": ALL}),
    ("extended", {"columns": ALL, "ignore": "emaster"}),
    ("extended", {"columns": ALL, "date_from": "2024-01-03"}),
    ("numbers", {"columns": ALL}),
    ("numbers", {"columns": ALL, "float_volume": True}),
    ("numbers", {"columns": ALL, "float_openint": True}),
    ("dates", {}),
    ("dates", {"columns": ALL}),
    ("dates", {"columns": ALL, "date_from": "2024-01-01"}),
    ("dates", {"columns": ALL, "ignore": "master"}),
    ("dates", {"ignore": "master", "date_from": "2024-01-01"}),
    ("damaged", {"columns": ALL}),
    ("damaged", {"columns": ALL, "fdat": 3}),
    ("dated", {"columns": ALL, "exclude_older_than": "2021-01-01"}),
    ("dated", {"columns": ALL, "exclude_older_than": "-2021-01-01 00:00:00"}),
    ("not_a_file", {}),
    # Failures, in the program's order of checks.
    ("sample", {"columns": "symbol,bogus"}),
    ("sample", {"columns": "-1"}),
    ("sample", {"columns": "none"}),
    ("sample", {"fdat": 99}),
    ("sample", {"date_from": "2024-13-01"}),
    ("sample", {"exclude_older_than": "2024-01-01 12:00"}),
    ("sample", {"columns": "bogus", "fdat": 99}),
    ("sample", {"ignore": ["master", "emaster", "xmaster"]}),
]


def is_calendar_text(text):
    try:
        return pd.Timestamp(text).strftime("%Y-%m-%d") == text
    except ValueError:
        return False


def date_text(value):
    return None if pd.isna(value) else pd.Timestamp(value).strftime("%Y-%m-%d")


def time_text(value):
    if pd.isna(value):
        return None
    seconds = int(pd.Timedelta(value).total_seconds())
    return f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


def price_matches(value, text):
    """A float column against the program's five decimals; NaN stands for -0.00000."""
    if math.isnan(value):
        return text == "-0.00000"
    if abs(value) >= 2.0**64:
        return text == ("-" if value < 0 else "") + CAP + ".00000"
    return "%.5f" % value == text.lstrip("-") if value == 0 else "%.5f" % value == text


def whole_matches(value, text):
    """An Int64 column against the program's whole number."""
    if value is pd.NA:
        # The file lacks the field (-0), or the value holds no int64 (at least 2^63, or
        # from 2^64 on the fixed text).
        return text == "-0" or text.lstrip("-") == CAP or len(text.lstrip("-")) >= 19
    return int(text) == value


def check_value(name, value, text):
    if name in ("date", "from_date", "to_date"):
        shown = date_text(value)
        assert shown == text if shown is not None else not is_calendar_text(text), (name, text)
    elif name == "time":
        shown = time_text(value)
        assert shown == text if shown is not None else text == "00:00:00" or (
            int(text[:2]) > 23 or int(text[3:5]) > 59 or int(text[6:]) > 59), text
    elif name in ("open", "high", "low", "close") or isinstance(value, float):
        assert price_matches(value, text), (name, value, text)
    elif name in ("volume", "openint"):
        assert whole_matches(value, text), (name, value, text)
    elif name in ("symbol", "long_name"):
        assert text.encode("latin-1").decode("cp1252", "replace") == value, (name, value, text)
    else:
        assert str(value) == text, (name, value, text)


def compare(frame, out):
    lines = out.decode("latin-1").split("\n")
    assert lines[-1] == ""
    header, rows = lines[0].split("\t"), [line.split("\t") for line in lines[1:-1]]
    names = list(frame.columns)
    if "datetime" in names:
        # The default frame: datetime stands for the program's date and time.
        assert header[:2] == ["symbol", "date"] and names[:2] == ["symbol", "datetime"]
        for value, row in zip(frame["datetime"], rows):
            if pd.isna(value):
                assert not is_calendar_text(row[1]) or row[2] != "00:00:00" or \
                    not 1678 <= int(row[1][:4]) <= 2261
            else:
                assert pd.Timestamp(value).strftime("%Y-%m-%d %H:%M:%S") == \
                    f"{row[1]} {row[2]}"
        header = [header[0]] + header[3:]
        rows = [[row[0]] + row[3:] for row in rows]
        names = [names[0]] + names[2:]
    assert names == header
    assert len(frame) == len(rows)
    for name, column in zip(names, zip(*rows)):
        for value, text in zip(frame[name], column):
            check_value(name, value, text)


@pytest.mark.parametrize("directory,options", CASES,
                         ids=[f"{d}-{i}" for i, (d, _) in enumerate(CASES)])
def test_frame_equals_program(tmp_path, directory, options):
    path = SAMPLE if BUILDERS[directory] is None else BUILDERS[directory](str(tmp_path / "d"))
    out, warned, error = run_program(path, **options)
    frame, frame_warned, frame_error = call(kelp.read, path, **options)
    assert frame_warned == warned
    assert frame_error == error
    if error is None:
        compare(frame, out)
        arrays, _, _ = call(kelp.read_arrays, path, **options)
        assert list(arrays) == list(frame.columns)
        assert all(len(a) == len(frame) for a in arrays.values())


@pytest.mark.parametrize("directory,options", [
    ("sample", {}), ("sample", {"columns": "symbol,kind", "fdat": 2}),
    ("extended", {}), ("extended", {"ignore": "xmaster"}), ("damaged", {}),
    ("dated", {"exclude_older_than": "2021-01-01"}), ("sample", {"columns": "date,close"}),
    ("sample", {"date_from": "2024-02-30"}), ("sample", {"date_from": "10000-01-01"})])
def test_symbols_equal_listing(tmp_path, directory, options):
    path = SAMPLE if BUILDERS[directory] is None else BUILDERS[directory](str(tmp_path / "d"))
    out, warned, error = run_program(path, "-s", **options)
    listing, listing_warned, listing_error = call(kelp.symbols, path, **options)
    assert (listing_warned, listing_error) == (warned, error)
    if error is None:
        compare(listing, out)


def test_default_dtypes_do_not_depend_on_the_data(tmp_path):
    expected = {"symbol": "category", "datetime": "datetime64[ns]", "open": "float64",
                "high": "float64", "low": "float64", "close": "float64", "volume": "Int64",
                "openint": "Int64"}
    for build in (layouts, dates, damaged):
        frame = call(kelp.read, build(str(tmp_path / build.__name__)))[0]
        assert {k: str(v) for k, v in frame.dtypes.items()} == expected
    empty = call(kelp.read, SAMPLE, date_from="2100-01-01")[0]
    assert len(empty) == 0
    assert {k: str(v) for k, v in empty.dtypes.items()} == expected


def test_absent_fields_are_missing_never_zero(tmp_path):
    frame = call(kelp.read, layouts(str(tmp_path / "d")), columns=ALL)[0]
    d5 = frame[frame.symbol == "LD5"]
    assert d5.open.isna().all() and d5.openint.isna().all() and d5.time.isna().all()
    assert (d5.volume == 1000 * np.arange(1, 4)).all()  # 1000.5, 2000.5, 3000.5: ties to even
    i5 = frame[frame.symbol == "LI5"]
    assert i5.volume.isna().all() and not i5.time.isna().any()
    assert list(i5.time.dt.total_seconds()) == [34215, 34275, 34335]
    nodate = call(kelp.read, dates(str(tmp_path / "e")), fdat=2, ignore="master")[0]
    assert nodate.datetime.isna().all() and list(nodate.close) == [4.0, 9.0]


def test_names_decode_with_the_encoding(tmp_path):
    path = extended(str(tmp_path / "d"))
    listing = call(kelp.symbols, path)[0]
    assert list(listing.long_name)[:1] == ["Soci\u00e9t\u00e9 G\u00e9n\u00e9rale"]
    assert "Extra \u00e4\u00f6\u00fc" in list(listing.long_name)
    greek = call(kelp.symbols, path, encoding="cp1253")[0]
    assert list(greek.long_name)[0] == "Soci\u03b9t\u03b9 G\u03b9n\u03b9rale"
    ascii_only = call(kelp.symbols, path, encoding="ascii")[0]
    assert list(ascii_only.long_name)[0] == "Soci\ufffdt\ufffd G\ufffdn\ufffdrale"
