import os
import subprocess
import warnings

import pytest

import kelp

KELP_BINARY = os.environ.get("KELP_BINARY", "kelp")
SOURCE_DIR = os.environ.get(
    "KELP_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLE = os.path.join(SOURCE_DIR, "examples", "sample")


def program_arguments(columns=None, date_from=None, fdat=None, exclude_older_than=None,
                      ignore=(), float_volume=False, float_openint=False):
    args = []
    if columns is not None:
        args.append("-f" + (columns if isinstance(columns, str) else ",".join(columns)))
    if date_from is not None:
        args.append("--date-from=" + date_from)
    if fdat is not None:
        args.append(f"--fdat={fdat}")
    if exclude_older_than is not None:
        args.append("--exclude-older-than=" + exclude_older_than)
    for name in [ignore] if isinstance(ignore, str) else ignore:
        args.append("--ignore-" + name)
    if float_volume:
        args.append("--float-volume")
    if float_openint:
        args.append("--float-openint")
    return args


def run_program(path, *extra, **options):
    """stdout (bytes), the warning texts, the error text or None, of the built kelp."""
    done = subprocess.run([KELP_BINARY, *extra, *program_arguments(**options), path],
                          capture_output=True, timeout=120)
    lines = done.stderr.decode("utf-8", "surrogateescape").splitlines()
    # After an error the program points to --help; that line is the program's own.
    lines = [line for line in lines if not line.startswith("Try `")]
    warned = [line[len("warning: "):] for line in lines if line.startswith("warning: ")]
    errors = [line[len("error: "):] for line in lines if line.startswith("error: ")]
    assert done.returncode in (0, 2), done.stderr
    assert len(warned) + len(errors) == len(lines), done.stderr
    assert (done.returncode == 2) == bool(errors)
    return done.stdout, warned, errors[0] if errors else None


def call(function, *args, **kwargs):
    """(result or None, warning texts, error text or None) of a kelp function."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result, error = function(*args, **kwargs), None
        except kelp.KelpError as e:
            result, error = None, str(e)
    assert all(w.category is kelp.KelpWarning for w in caught)
    return result, [str(w.message) for w in caught], error


@pytest.fixture
def sample():
    return SAMPLE
