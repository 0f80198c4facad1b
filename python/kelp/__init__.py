"""MetaStock price-data directories straight into pandas and numpy.

The reads are kelp's own: the same securities, rows, values, warnings and errors as the
``kelp`` program with the same options, decoded in C++ without the interpreter lock.
"""

import os
import re
import warnings

import numpy as np

from . import _kelp

__all__ = ["KelpError", "KelpWarning", "read", "read_arrays", "symbols",
           "find_directories"]


class KelpError(Exception):
    """A read failed; the message is the program's error text."""


class KelpWarning(UserWarning):
    """A warning the program would print, without its "warning: " prefix."""


# Symbol columns in output order: name, bit, and the per-entry field they show.
_SYMBOL_COLUMNS = ("symbol", "long_name", "barsize", "from_date", "to_date",
                   "file_number", "file_name", "field_bitset", "record_number", "kind")
_TEXT_COLUMNS = {"symbol", "long_name", "barsize", "file_name", "kind"}
_DATE_COLUMNS = {"from_date", "to_date"}
_INTEGER_DTYPES = {"file_number": np.uint16, "field_bitset": np.uint8,
                   "record_number": np.uint16}
# Time-series columns in output order with their field bits.
_SERIES_COLUMNS = (("date", 0x01), ("time", 0x80), ("open", 0x20), ("high", 0x02),
                   ("low", 0x04), ("close", 0x08), ("volume", 0x10), ("openint", 0x40))
_DEFAULT_COLUMNS = "symbol,open,high,low,close,volume,openint"
_INDEX_BITS = {"master": _kelp.INDEX_MASTER, "emaster": _kelp.INDEX_EMASTER,
               "xmaster": _kelp.INDEX_XMASTER}
_INDEX_NAMES = {"master", "emaster", "xmaster"}


def _columns_text(columns):
    """The -f text of columns and whether a datetime column is asked for.

    None is the default frame: symbol, datetime and the six numbers. Otherwise columns are
    the program's (a list of tokens, or the same text, or a BITSET number), and the extra
    token "datetime" adds the date plus the time of day.
    """
    if columns is None:
        return _DEFAULT_COLUMNS, True
    if isinstance(columns, (int, np.integer)) and not isinstance(columns, bool):
        return str(int(columns)), False
    tokens = [columns] if isinstance(columns, str) else list(columns)
    if not all(isinstance(t, str) for t in tokens):
        raise TypeError("columns must be a text, a list of texts or a number")
    text = ",".join(tokens)
    words = [w for w in re.split(r"[,;: \t\n]+", text) if w]
    if not any(w.lstrip("+").lstrip("-").lower() == "datetime" for w in words):
        return text, False
    # "datetime" is no program token: take it out, and keep what the first word decides
    # (a signed first word edits the defaults, any other starts from nothing).
    datetime = False
    kept = ["+none" if words[0][0] in "+-" else "none"]
    for word in words:
        name = word.lstrip("+")
        if name.lower() == "datetime":
            datetime = True
        elif name.lower() == "-datetime":
            datetime = False
        else:
            kept.append(word)
    return ",".join(kept), datetime


def _index_mask(ignore):
    if ignore is None:
        return 7
    names = [ignore] if isinstance(ignore, str) else list(ignore)
    mask = 7
    for name in names:
        if name.lower() not in _INDEX_NAMES:
            raise ValueError(f"ignore takes master, emaster and xmaster, not {name!r}")
        mask &= ~_INDEX_BITS[name.lower()]
    return mask


def _path_bytes(path):
    path = os.fsencode(path)
    if b"\0" in path:
        raise ValueError("path holds a NUL character")
    return path


def _optional_text(value, name):
    if value is None:
        return None
    if not isinstance(value, str):
        value = str(value)
    if "\0" in value:
        raise ValueError(f"{name} holds a NUL character")
    return value.encode()


def _fdat(value):
    if value is None:
        return None
    value = int(value)
    # The program reads --fdat as an int32; anything beyond names no data file.
    return max(min(value, 2**31 - 1), -2**31)


def _finish(outcome, stacklevel):
    """Sends the warnings, in order, then raises the error or returns the result."""
    texts, error, result = outcome
    for text in texts:
        warnings.warn(text.decode("utf-8", "surrogateescape"), KelpWarning,
                      stacklevel=stacklevel + 1)
    if error is not None:
        raise KelpError(error.decode("utf-8", "surrogateescape"))
    return result


def _read(path, columns, date_from, fdat, exclude_older_than, ignore, float_volume,
          float_openint):
    text, datetime = _columns_text(columns)
    return _finish(_kelp.read(
        _path_bytes(path), text.encode(), datetime, _optional_text(date_from, "date_from"),
        _fdat(fdat), _optional_text(exclude_older_than, "exclude_older_than"),
        _index_mask(ignore), bool(float_volume), bool(float_openint)), 3), datetime


def _entry_values(entries, name, encoding):
    """One value per entry of a symbol column, as a numpy array."""
    index = _SYMBOL_COLUMNS.index(name)
    values = [e[index] for e in entries]
    if name in _TEXT_COLUMNS:
        if name in ("file_name", "kind", "barsize"):
            return np.array([v.decode("latin-1") for v in values], dtype=object)
        return np.array([v.decode(encoding, "replace") for v in values], dtype=object)
    if name in _DATE_COLUMNS:
        return _kelp.date_ns(np.array(values, dtype=np.int32))
    return np.array(values, dtype=_INTEGER_DTYPES[name])


def _selected_symbol_columns(bits):
    return [name for i, name in enumerate(_SYMBOL_COLUMNS) if bits >> i & 1]


def _series_names(result, datetime):
    names = []
    if datetime:
        names.append("datetime")
    names += [name for name, bit in _SERIES_COLUMNS if result["ts_columns"] & bit]
    return names


def read_arrays(path, columns=None, date_from=None, fdat=None, exclude_older_than=None,
                ignore=None, float_volume=False, float_openint=False, encoding="cp1252"):
    """The export as a dict of numpy arrays, one per column, in column order.

    Texts are object arrays of str, dates datetime64[ns], times timedelta64[ns], prices
    float64 (NaN for a field the file lacks); volume and openint are int64 masked arrays
    (masked where the file lacks the field), or float64 with float_volume/float_openint.
    """
    result, datetime = _read(path, columns, date_from, fdat, exclude_older_than, ignore,
                             float_volume, float_openint)
    entries = result["entries"]
    counts = np.array([e[-1] for e in entries], dtype=np.int64)
    arrays = {}
    for name in _selected_symbol_columns(result["ts_symbol_columns"]):
        arrays[name] = _kelp.repeat(_entry_values(entries, name, encoding), counts)
    for name in _series_names(result, datetime):
        if name + "_missing" in result:
            arrays[name] = np.ma.MaskedArray(result[name], mask=result[name + "_missing"])
        else:
            arrays[name] = result[name]
    return arrays


def _category_column(values, counts, pandas):
    """A categorical of per-entry texts, one row per record, built from codes."""
    categories, codes = np.unique(values.astype(str), return_inverse=True) \
        if len(values) else (np.array([], dtype=object), np.array([], dtype=np.int64))
    code_type = np.int8 if len(categories) < 2**7 else \
        np.int16 if len(categories) < 2**15 else np.int32
    row_codes = _kelp.repeat(codes.astype(code_type), counts)
    return pandas.Categorical.from_codes(row_codes,
                                         pandas.Index(categories.astype(object), dtype=object))


def read(path, columns=None, date_from=None, fdat=None, exclude_older_than=None, ignore=None,
         float_volume=False, float_openint=False, encoding="cp1252"):
    """The export as a pandas DataFrame.

    Default columns: symbol (categorical), datetime (datetime64[ns]), open, high, low,
    close (float64), volume, openint (Int64). Options mirror the command line by name.
    A failure raises KelpError, each of the program's warnings arrives as a KelpWarning.
    """
    import pandas

    result, datetime = _read(path, columns, date_from, fdat, exclude_older_than, ignore,
                             float_volume, float_openint)
    entries = result["entries"]
    counts = np.array([e[-1] for e in entries], dtype=np.int64)
    data = {}
    for name in _selected_symbol_columns(result["ts_symbol_columns"]):
        values = _entry_values(entries, name, encoding)
        if name in _TEXT_COLUMNS:
            data[name] = _category_column(values, counts, pandas)
        else:
            data[name] = _kelp.repeat(values, counts)
    for name in _series_names(result, datetime):
        if name + "_missing" in result:
            data[name] = pandas.arrays.IntegerArray(result[name], result[name + "_missing"])
        else:
            data[name] = result[name]
    rows = int(counts.sum())
    return pandas.DataFrame(data, index=pandas.RangeIndex(rows), copy=False)


def symbols(path, columns=None, date_from=None, fdat=None, exclude_older_than=None,
            ignore=None, encoding="cp1252"):
    """The symbol listing (-s) as a DataFrame, one row per selected security."""
    import pandas

    if columns is not None:
        columns, _ = _columns_text(columns)
        columns = columns.encode()
    symbol_columns, entries = _finish(_kelp.symbols(
        _path_bytes(path), columns, _optional_text(date_from, "date_from"), _fdat(fdat),
        _optional_text(exclude_older_than, "exclude_older_than"), _index_mask(ignore)), 2)
    data = {}
    for name in _selected_symbol_columns(symbol_columns):
        values = _entry_values(entries, name, encoding)
        if name in _TEXT_COLUMNS:
            data[name] = _category_column(values, np.ones(len(values), dtype=np.int64),
                                          pandas)
        else:
            data[name] = values
    return pandas.DataFrame(data, index=pandas.RangeIndex(len(entries)))


def find_directories(root):
    """Every data directory under root (root included): each folder holding a MASTER,
    EMASTER or XMASTER file in any letter case, sorted. Symbolic links to folders are not
    followed, so a link loop cannot hang the walk."""
    found = []
    for folder, _, files in os.walk(root):
        if any(f.lower() in _INDEX_NAMES for f in files):
            found.append(folder)
    return sorted(found)
