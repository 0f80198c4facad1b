// The _kelp extension: the directory reads of series_read, with the interpreter lock
// released while they run, and their columns handed to numpy without a copy.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "metastock/error_text.h"
#include "ms_file/master_record.h"
#include "python/column_block.h"
#include "python/datetime_ns.h"
#include "python/series_read.h"

namespace py = pybind11;

namespace {

// A one-dimensional array over rows values of data, which the array then owns.
template <class T>
py::array adopt(ColumnArray<T> data, int64_t rows, const char* dtype) {
    T* const raw = data.release();
    // The capsule becomes the array's base, so pybind11 wraps the block in place instead of
    // copying it. The block is freed when the last array or view that holds the capsule is gone.
    const py::capsule owner(raw, [](void* p) { free_column_block(p); });
    // The stride comes from T but the element type from dtype, so the two must have the same size:
    // int64_t with "M8[ns]", for example.
    return py::array(py::dtype(dtype), {static_cast<py::ssize_t>(rows)},
                     {static_cast<py::ssize_t>(sizeof(T))}, raw, owner);
}

// Python reads these fields by position, so their order is part of the interface. Texts go out as
// undecoded bytes, and a zero barsize or kind becomes empty bytes rather than a NUL byte.
py::tuple entry_tuple(const MasterRecord& mr, int64_t rows) {
    return py::make_tuple(py::bytes(mr.c_symbol), py::bytes(mr.c_long_name),
                          py::bytes(&mr.barsize, mr.barsize != 0 ? 1 : 0), mr.from_date, mr.to_date,
                          mr.file_number, py::bytes(mr.file_name), mr.field_bitset,
                          mr.record_number, py::bytes(&mr.kind, mr.kind != 0 ? 1 : 0), rows);
}

py::list texts(const std::vector<std::string>& lines) {
    py::list list;
    for (const std::string& line : lines) list.append(py::bytes(line));
    return list;
}

// Leaves request.datetime alone; read_directory sets it afterwards. An argument given as None
// arrives as an empty optional and stays one.
SeriesRequest make_request(std::string path, std::optional<std::string> columns,
                           std::optional<std::string> date_from, std::optional<int32_t> fdat,
                           std::optional<std::string> exclude_older_than, int index_mask,
                           bool float_volume, bool float_openint) {
    SeriesRequest request;
    request.path = std::move(path);
    request.columns = std::move(columns);
    request.date_from = std::move(date_from);
    request.fdat = fdat;
    request.exclude_older_than = std::move(exclude_older_than);
    request.index_mask = index_mask;
    request.float_volume = float_volume;
    request.float_openint = float_openint;
    return request;
}

// (warnings, error or None, result or None); the caller turns them into Python's own.
py::tuple read_directory(std::string path, std::optional<std::string> columns, bool datetime,
                         std::optional<std::string> date_from, std::optional<int32_t> fdat,
                         std::optional<std::string> exclude_older_than, int index_mask,
                         bool float_volume, bool float_openint) {
    SeriesRequest request =
        make_request(std::move(path), std::move(columns), std::move(date_from), fdat,
                     std::move(exclude_older_than), index_mask, float_volume, float_openint);
    request.datetime = datetime;
    SeriesColumns r;
    std::vector<std::string> warnings;
    ErrorText error;
    bool ok;
    {
        // Nothing in this block may touch a Python object: request owns C++ copies of the
        // arguments, and the results are C++ objects too. The lock is taken again at the closing
        // brace, before the first tuple is built, and also if the read throws.
        const py::gil_scoped_release unlocked;
        ok = read_series(request, r, warnings, error);
    }
    // Warnings collected before the failure are still handed over.
    if (!ok) return py::make_tuple(texts(warnings), py::bytes(error.text()), py::none());

    py::dict result;
    result["ts_columns"] = r.columns.ts_columns;
    result["ts_symbol_columns"] = r.columns.ts_symbol_columns;
    py::list entries;
    for (const SeriesEntry& e : r.entries) entries.append(entry_tuple(e.record, e.rows));
    result["entries"] = entries;
    // A column left null by the read gets no key in the result. Each one present is moved out of r
    // and has r.rows values.
    if (r.datetime) result["datetime"] = adopt(std::move(r.datetime), r.rows, "M8[ns]");
    if (r.date) result["date"] = adopt(std::move(r.date), r.rows, "M8[ns]");
    if (r.time) result["time"] = adopt(std::move(r.time), r.rows, "m8[ns]");
    // In the order of r.number; volume and openint must stay at 4 and 5, where the loop over
    // r.whole looks for them.
    static const char* const NAMES[PRICE_NUMBER_COUNT] = {"open",  "high",   "low",
                                                          "close", "volume", "openint"};
    for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) {
        if (r.number[j]) result[NAMES[j]] = adopt(std::move(r.number[j]), r.rows, "f8");
    }
    // Volume and openint as integers. An int64 has no NaN, so a bool array under "volume_missing"
    // or "openint_missing" goes with the values.
    for (int j = 0; j < 2; ++j) {
        if (!r.whole[j]) continue;
        result[NAMES[4 + j]] = adopt(std::move(r.whole[j]), r.rows, "i8");
        result[(std::string(NAMES[4 + j]) + "_missing").c_str()] =
            adopt(std::move(r.missing[j]), r.rows, "?");
    }
    return py::make_tuple(texts(warnings), py::none(), result);
}

// Follows read_directory's return convention, but the result is a pair: the symbol column bits and
// the list of entries.
py::tuple list_directory(std::string path, std::optional<std::string> columns,
                         std::optional<std::string> date_from, std::optional<int32_t> fdat,
                         std::optional<std::string> exclude_older_than, int index_mask) {
    const SeriesRequest request =
        make_request(std::move(path), std::move(columns), std::move(date_from), fdat,
                     std::move(exclude_older_than), index_mask, false, false);
    std::vector<MasterRecord> entries;
    uint16_t symbol_columns = 0;
    std::vector<std::string> warnings;
    ErrorText error;
    bool ok;
    {
        const py::gil_scoped_release unlocked;
        ok = list_symbols(request, entries, &symbol_columns, warnings, error);
    }
    if (!ok) return py::make_tuple(texts(warnings), py::bytes(error.text()), py::none());
    py::list rows;
    // No row count comes with a listing; 0 keeps the tuple the same shape as in read_directory.
    for (const MasterRecord& mr : entries) rows.append(entry_tuple(mr, 0));
    return py::make_tuple(texts(warnings), py::none(), py::make_tuple(symbol_columns, rows));
}

// datetime64[ns] of YYYYMMDD dates, by the rule of the price columns.
py::array date_ns(const py::array_t<int32_t, py::array::c_style | py::array::forcecast>& dates) {
    // Counts the elements of all dimensions, so the result is one-dimensional whatever the shape
    // of dates. A value that is no calendar date becomes NaT.
    const py::ssize_t n = dates.size();
    ColumnArray<int64_t> out = make_column<int64_t>(static_cast<size_t>(n));
    const int32_t* const in = dates.data();
    for (py::ssize_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = date_to_ns(in[i], 0);
    return adopt(std::move(out), n, "M8[ns]");
}

// Each value repeated counts[i] times, in order: the per-security columns of a frame. numpy's
// own repeat copies element by element; this copies each run whole.
py::array repeat_runs(
    const py::array& given,
    const py::array_t<int64_t, py::array::c_style | py::array::forcecast>& counts) {
    // The copies below step through memory by item size, which needs contiguous values; a strided
    // slice is copied here first. ensure returns a null array instead of throwing, hence the test
    // that follows.
    const py::array values = py::array::ensure(given, py::array::c_style);
    if (!values || values.ndim() != 1 || values.size() != counts.size()) {
        throw py::value_error("one count for each value of a one-dimensional array");
    }
    const int64_t* const n = counts.data();
    py::ssize_t total = 0;
    for (py::ssize_t i = 0; i < counts.size(); ++i) {
        // Must be settled before the copying, where a negative count would turn into a huge
        // size_t.
        if (n[i] < 0) throw py::value_error("negative count");
        total += n[i];
    }
    py::array out(values.dtype(), std::vector<py::ssize_t>{total});
    prefault_block(out.mutable_data(), static_cast<size_t>(out.nbytes()));
    const size_t item = static_cast<size_t>(values.itemsize());
    // Object elements are pointers that own a reference, so copying their bytes is not enough.
    // Reference counts need the interpreter lock, so this branch returns before the lock is
    // released.
    if (values.dtype().kind() == 'O') {
        PyObject* const* const in = static_cast<PyObject* const*>(values.data());
        PyObject** dst = static_cast<PyObject**>(out.mutable_data());
        for (py::ssize_t i = 0; i < values.size(); ++i) {
            if (n[i] == 0) continue;
            // A fresh object array holds null pointers (read as None): nothing to release.
            for (int64_t k = 0; k < n[i]; ++k) Py_XDECREF(dst[k]);
            // Takes the references for the whole run at once: a value with count 3 gains three,
            // one for each slot filled below.
            if (in[i] != nullptr) Py_SET_REFCNT(in[i], Py_REFCNT(in[i]) + n[i]);
            std::fill_n(dst, n[i], in[i]);
            dst += n[i];
        }
        return out;
    }
    // For other types an item is plain bytes of any width. The pointers and the size are fetched
    // while the lock is still held, leaving only raw memory for the unlocked part.
    const char* const in = static_cast<const char*>(values.data());
    char* const dst = static_cast<char*>(out.mutable_data());
    const py::ssize_t size = values.size();
    {
        const py::gil_scoped_release unlocked;
        size_t at = 0;
        for (py::ssize_t i = 0; i < size; ++i) {
            const size_t run = static_cast<size_t>(n[i]) * item;
            // The first memcpy writes a whole item, which for an empty run at the end would land
            // past the array.
            if (run == 0) continue;
            // One copy, then the filled part doubled until the run is full.
            std::memcpy(dst + at, in + static_cast<size_t>(i) * item, item);
            // A count of 10 grows from 1 to 2, 4 and 8 items, then min cuts the last step to 2. A
            // step is never longer than the filled part, so source and target do not overlap, as
            // memcpy requires.
            for (size_t filled = item; filled < run;) {
                const size_t step = std::min(filled, run - filled);
                std::memcpy(dst + at + filled, dst + at, step);
                filled += step;
            }
            at += run;
        }
    }
    return out;
}

}  // namespace

// The module name must match the name the extension is imported by. No argument has a default, so
// a caller passes every one, with None for an absent optional.
PYBIND11_MODULE(_kelp, m) {
    m.doc() = "MetaStock price-data directories as numpy columns";
    m.def("read", &read_directory, py::arg("path"), py::arg("columns"), py::arg("datetime"),
          py::arg("date_from"), py::arg("fdat"), py::arg("exclude_older_than"),
          py::arg("index_mask"), py::arg("float_volume"), py::arg("float_openint"));
    m.def("symbols", &list_directory, py::arg("path"), py::arg("columns"), py::arg("date_from"),
          py::arg("fdat"), py::arg("exclude_older_than"), py::arg("index_mask"));
    m.def("date_ns", &date_ns, py::arg("dates"));
    m.def("repeat", &repeat_runs, py::arg("values"), py::arg("counts"));
    m.attr("INDEX_MASTER") = INDEX_MASTER;
    m.attr("INDEX_EMASTER") = INDEX_EMASTER;
    m.attr("INDEX_XMASTER") = INDEX_XMASTER;
}
