#!/bin/bash
# Builds the libFuzzer programs (clang 14, ASan + UBSan) and fuzzes every target at once for
# a fixed time, starting from the committed corpus (which is only read). Prints one line
# per target and a summary; exits non-zero when a target finds something or cannot run.
#
#     bash tests/fuzz/ci_fuzz.sh [BUILD_DIR]      (default _ci/build-fuzz)
#     FUZZ_SECONDS=60  FUZZ_WORK=BUILD_DIR/fuzz-work   (scratch corpus, logs, artifacts)
set -uo pipefail
cd "$(dirname "$0")/../.."
SRC=$(pwd)
BUILD=${1:-$SRC/_ci/build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
WORK=${FUZZ_WORK:-$BUILD/fuzz-work}
TARGETS=(master_file emaster_file xmaster_file index_dump data_file price_columns run_conversion)
declare -A MAX_LEN=([master_file]=16384 [emaster_file]=49408 [xmaster_file]=16384
                    [index_dump]=4096 [data_file]=8192 [price_columns]=8192 [run_conversion]=16384)

if ! cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DKELP_WERROR=ON \
        -DKELP_SANITIZE=ON -DKELP_FUZZ=ON >"$BUILD.configure.log" 2>&1 ||
   ! cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]/%/_fuzzer}" \
        >"$BUILD.build.log" 2>&1; then
    tail -30 "$BUILD.configure.log" "$BUILD.build.log" 2>/dev/null
    echo "fuzz: the fuzz targets do not build"
    exit 1
fi

rm -rf "$WORK"
mkdir -p "$WORK/artifacts" "$WORK/tmp"
pids=()
for t in "${TARGETS[@]}"; do
    mkdir -p "$WORK/corpus/$t"
    # The scratch corpus comes first: new inputs go there, never into the committed one.
    TMPDIR="$WORK/tmp" "$BUILD/fuzz/${t}_fuzzer" -max_total_time="$SECONDS_EACH" -timeout=10 \
        -max_len="${MAX_LEN[$t]}" -print_final_stats=1 -artifact_prefix="$WORK/artifacts/$t-" \
        "$WORK/corpus/$t" "$SRC/tests/fuzz/corpus/$t" </dev/null >"$WORK/$t.log" 2>&1 &
    pids+=($!)
done

findings=0
for i in "${!TARGETS[@]}"; do
    t=${TARGETS[$i]}
    wait "${pids[$i]}"
    rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$WORK/$t.log" | tail -1)
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$WORK/$t.log" | tail -1)
    found=$(find "$WORK/artifacts" -name "$t-*" | wc -l)
    if [ "$rc" -eq 0 ] && [ "$found" -eq 0 ]; then
        echo "fuzz $t: ${runs:-?} runs, ${cov:-no coverage line}, no finding"
    else
        findings=$((findings + 1))
        echo "fuzz $t: FINDING (exit $rc, ${runs:-?} runs); log $WORK/$t.log"
        grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$WORK/$t.log" | head -10
        find "$WORK/artifacts" -name "$t-*" -print
    fi
done
echo "fuzz: ${#TARGETS[@]} targets, $findings with findings, ${SECONDS_EACH} s each"
[ "$findings" -eq 0 ]
