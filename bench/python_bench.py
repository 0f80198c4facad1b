"""Speed and memory of the Python module against pandas.read_csv of the program's output.

    /usr/bin/python3 bench/python_bench.py BUILD_DIR [WORK]

BUILD_DIR is a Release build made with -DKELP_BUILD_BENCH=ON (it holds kelp, the module
under python/ and bench/make_bench_dir); WORK (default $TMPDIR/kelp-python-bench) receives
the generated directories and the program's output, and is kept between runs. Prints each
figure with its target; exit status 3 when a target is missed.
"""

import concurrent.futures
import os
import subprocess
import sys
import time

REPS = int(os.environ.get("REPS", "5"))
CPU = int(os.environ.get("CPU", "2"))


def best_of(reps, function):
    best = float("inf")
    for _ in range(reps):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def mbf_words(values):
    """MBF singles of float32 values (no zeros or subnormals among them)."""
    import numpy as np
    bits = np.asarray(values, dtype=np.float32).view(np.uint32)
    exponent = (bits >> 23) & 0xFF
    return ((exponent + 2) << 24) | ((bits >> 31) << 23) | (bits & 0x7FFFFF)


def write_wide_directory(path, securities, rows):
    """MASTER with `securities` daily 7-field securities of `rows` records each: weekdays
    from 1990 on, a random walk of prices, whole volumes."""
    import numpy as np
    os.makedirs(path)
    days = np.arange(np.datetime64("1990-01-01"), np.datetime64("1990-01-01") + rows * 2)
    days = days[np.is_busday(days)][:rows]
    years = days.astype("M8[Y]").astype(int) + 1970
    months = days.astype("M8[M]").astype(int) % 12 + 1
    mdays = (days - days.astype("M8[M]")).astype(int) + 1
    dates = (years - 1900) * 10000 + months * 100 + mdays
    rng = np.random.default_rng(20050103)
    master = bytearray(53 * (securities + 1))
    master[0] = master[2] = securities
    for n in range(1, securities + 1):
        close = 50 + np.cumsum(rng.normal(0, 0.5, rows)).clip(-45, None)
        record = np.empty((rows + 1, 7), dtype=np.uint32)
        record[0] = 0
        record[0, 0] = (rows + 1) << 16
        columns = [dates, close + 0.1, close + 0.5, close - 0.5, close,
                   rng.integers(1000, 10**6, rows), rng.integers(1, 10**4, rows)]
        for j, column in enumerate(columns):
            record[1:, j] = mbf_words(column)
        record.astype("<u4").tofile(os.path.join(path, f"F{n}.DAT"))
        at = 53 * n
        master[at] = n
        master[at + 3], master[at + 4] = 28, 7
        master[at + 7:at + 23] = f"Wide {n}".ljust(16).encode()
        master[at + 33] = ord("D")
        master[at + 36:at + 50] = f"W{n:04d}".ljust(14).encode()
    with open(os.path.join(path, "MASTER"), "wb") as f:
        f.write(master)


def generate(build, work):
    """1000 securities of 2000 rows (255 MASTER/EMASTER and 745 XMASTER) four times, and 255
    securities of 65,000 rows."""
    make = os.path.join(build, "bench", "make_bench_dir")
    dirs = {f"x1000_{i}": os.path.join(work, f"x1000_{i}") for i in range(1, 5)}
    for path in dirs.values():
        if not os.path.isdir(path):
            subprocess.run([make, path, "745", "2000000"], check=True,
                           stdout=subprocess.DEVNULL)
    dirs["m255x65000"] = os.path.join(work, "m255x65000")
    if not os.path.isdir(dirs["m255x65000"]):
        write_wide_directory(dirs["m255x65000"], 255, 65000)
    return dirs


def program_output(build, work, name, path):
    out = os.path.join(work, name + ".tsv")
    if not os.path.exists(out):
        with open(out, "wb") as f:
            subprocess.run([os.path.join(build, "kelp"), path], stdout=f, check=True)
    return out


def read_csv_frame(pandas, tsv):
    """What a user writes to get the default frame from the program's text."""
    frame = pandas.read_csv(tsv, sep="\t", dtype={"symbol": "category"})
    frame.insert(1, "datetime", pandas.to_datetime(frame.pop("date"), format="%Y-%m-%d")
                 + pandas.to_timedelta(frame.pop("time")))
    return frame


PEAK_SCRIPT = """
import sys, kelp, pandas
def status(key):
    for line in open('/proc/self/status'):
        if line.startswith(key):
            return int(line.split()[1]) * 1024
kelp.read(sys.argv[2])
with open('/proc/self/clear_refs', 'w') as f:
    f.write('5')
base = status('VmRSS:')
frame = kelp.read(sys.argv[1])
print(status('VmHWM:') - base, frame.memory_usage(deep=True).sum())
"""


def peak_memory(build, path):
    """Peak above the baseline of an interpreter with pandas loaded, and the frame's size."""
    sample = os.path.join(os.path.dirname(__file__), "..", "examples", "sample")
    done = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, path, sample], check=True,
                          capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.path.join(build, "python")))
    peak, frame = map(int, done.stdout.split())
    return peak, frame


def main():
    build = os.path.abspath(sys.argv[1])
    work = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.environ.get("TMPDIR", "/tmp"), "kelp-python-bench")
    os.makedirs(work, exist_ok=True)
    sys.path.insert(0, os.path.join(build, "python"))
    import kelp
    import pandas

    dirs = generate(build, work)
    missed = []

    def report(what, value, target, met):
        print(f"{what:58s} {value:>10s}   target {target:>8s}  {'met' if met else 'MISSED'}")
        if not met:
            missed.append(what)

    for name in ("x1000_1", "m255x65000"):
        path = dirs[name]
        tsv = program_output(build, work, name, path)
        rows = len(kelp.read_arrays(path, columns="close")["close"])
        reps = REPS if rows < 5_000_000 else 2
        t_read = best_of(reps, lambda: kelp.read(path))
        t_csv = best_of(1 if rows > 5_000_000 else 3, lambda: read_csv_frame(pandas, tsv))
        print(f"{name}: {rows:,} rows; kelp.read {t_read * 1000:.0f} ms, "
              f"pandas.read_csv {t_csv * 1000:.0f} ms")
        report(f"{name}: kelp.read against read_csv, times faster", f"{t_csv / t_read:.1f}",
               "20", t_csv / t_read >= 20)

        affinity = os.sched_getaffinity(0)
        os.sched_setaffinity(0, {CPU})
        t_arrays = best_of(reps, lambda: kelp.read_arrays(path))
        os.sched_setaffinity(0, affinity)
        rate = rows / t_arrays / 1e6
        report(f"{name}: read_arrays on one core, M rows/s", f"{rate:.1f}", "25", rate >= 25)

        peak, frame = peak_memory(build, path)
        report(f"{name}: peak above baseline / memory_usage(deep=True)",
               f"{peak / frame:.2f}", "1.5", peak / frame <= 1.5)

    four = [dirs[f"x1000_{i}"] for i in range(1, 5)]
    t_one = best_of(REPS, lambda: [kelp.read(d) for d in four])
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        t_four = best_of(REPS, lambda: list(pool.map(kelp.read, four)))
    print(f"four directories: one thread {t_one * 1000:.0f} ms, four threads "
          f"{t_four * 1000:.0f} ms")
    report("four directories: four threads against one, times faster",
           f"{t_one / t_four:.1f}", "3", t_one / t_four >= 3)
    return 3 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
