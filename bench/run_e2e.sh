#!/bin/bash
# End-to-end benchmark of the whole kelp process on large generated directories, run by run
# against a naive exporter (stdio, one fprintf per row) and against cat of kelp's own output
# (the I/O floor), for three sinks: /dev/null, a file and a pipe into cat. Also kelp's peak
# RSS and the start-up of kelp --version against /bin/true. Everything runs on one core.
#
#     bench/run_e2e.sh [BUILD_DIR]        default BUILD_DIR: build-perf beside bench/
#
# Environment: REPS (timed repetitions, default 7), CPU (the core, default the last one this
# shell may run on, away from CPU 0 where the machine takes most interrupts), WORK (scratch
# folder, default ${TMPDIR:-/tmp}/kelp-e2e, about 1 GiB), STARTS (processes per start-up
# batch, default 200). Exit status 0 when every target is met, 3 when one is missed (the
# rows-per-second figure is a guide and sets no status), 1 when the outputs differ or a step
# fails.
set -euo pipefail
export LC_ALL=C  # a decimal point in $EPOCHREALTIME and awk
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-perf}")
REPS=${REPS:-7}
[ -x /usr/bin/time ] || { echo "needs GNU time: apt-get install time" >&2; exit 1; }
command -v taskset >/dev/null || { echo "needs taskset (util-linux)" >&2; exit 1; }
# taskset -pc prints the allowed list, e.g. "pid 42's current affinity list: 0-3,8,10-11".
CPU=${CPU:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}
WORK=${WORK:-${TMPDIR:-/tmp}/kelp-e2e}
STARTS=${STARTS:-200}


echo "== build ($BUILD, Release)"
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKELP_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target kelp make_bench_dir naive_export >/dev/null
KELP=$BUILD/kelp
NAIVE=$BUILD/bench/naive_export
GEN=$BUILD/bench/make_bench_dir

# Directories: name, XMASTER securities, rows. The first two are timed; all give RSS.
DIRS=("plain 0 2000000" "x1000 1000 2000000" "plain-quarter 0 500000" "x4000 4000 2000000")
TIMED=(plain x1000)
mkdir -p "$WORK"
echo "== generate ($WORK)"
for spec in "${DIRS[@]}"; do
    read -r name xcount rows <<<"$spec"
    stamp="$WORK/$name/.made-$xcount-$rows"
    if [ ! -e "$stamp" ] || [ "$GEN" -nt "$stamp" ]; then
        rm -rf "${WORK:?}/$name"
        "$GEN" "$WORK/$name" "$xcount" "$rows"
        touch "$stamp"
    fi
done

# From here on this shell and every process it starts run on the one core.
taskset -pc "$CPU" $$ >/dev/null

echo "== outputs compared byte for byte"
for d in "${TIMED[@]}"; do
    "$KELP" "$WORK/$d" >"$WORK/$d.kelp.txt"
    "$NAIVE" "$WORK/$d" >"$WORK/$d.naive.txt"
    rm -f "$WORK/sink.txt"
    "$KELP" --output "$WORK/sink.txt" "$WORK/$d"
    if ! cmp -s "$WORK/$d.kelp.txt" "$WORK/$d.naive.txt" ||
        ! cmp -s "$WORK/$d.kelp.txt" "$WORK/sink.txt"; then
        echo "$d: kelp, kelp --output and naive_export differ" >&2
        exit 1
    fi
    rm -f "$WORK/$d.naive.txt"
    echo "$d: $(($(wc -l <"$WORK/$d.kelp.txt") - 1)) rows, $(wc -c <"$WORK/$d.kelp.txt") bytes, identical"
done

# run PROGRAM DIR SINK: one timed run, seconds on stdout. PROGRAM is kelp, kelp-o (kelp with
# --output), naive or cat (of kelp's output of DIR).
run() {
    local prog=$1 dir=$WORK/$2 sink=$3 file=$WORK/sink.txt t0 t1
    rm -f "$file"  # a truncation of the last run's output is not part of this one
    t0=$EPOCHREALTIME
    # shellcheck disable=SC2002  # the floor of a pipe is cat into cat
    case "$prog:$sink" in
        kelp:null) "$KELP" "$dir" >/dev/null ;;
        kelp:file) "$KELP" "$dir" >"$file" ;;
        kelp:pipe) "$KELP" "$dir" | cat >/dev/null ;;
        kelp-o:file) "$KELP" --output "$file" "$dir" ;;
        naive:null) "$NAIVE" "$dir" >/dev/null ;;
        naive:file) "$NAIVE" "$dir" >"$file" ;;
        naive:pipe) "$NAIVE" "$dir" | cat >/dev/null ;;
        cat:null) cat "$dir.kelp.txt" >/dev/null ;;
        cat:file) cat "$dir.kelp.txt" >"$file" ;;
        cat:pipe) cat "$dir.kelp.txt" | cat >/dev/null ;;
    esac
    t1=$EPOCHREALTIME
    echo "$t0 $t1" | awk '{ printf "%.6f", $2 - $1 }'
}

# stats: numbers on stdin -> "median min max".
stats() {
    sort -g | awk '{ v[NR] = $1 }
        END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "%.6f %.6f %.6f", m, v[1], v[NR] }'
}

declare -A T  # "dir:sink:prog" -> times, one per line
SINKS=(null file pipe)
echo "== timing: $REPS interleaved repetitions on CPU $CPU"
for ((rep = 0; rep < REPS; rep++)); do
    for d in "${TIMED[@]}"; do
        for sink in "${SINKS[@]}"; do
            progs=(kelp naive cat)
            [ "$sink" = file ] && progs+=(kelp-o)
            # Rotated each repetition, so no program always runs first.
            n=${#progs[@]}
            for ((i = 0; i < n; i++)); do
                p=${progs[$(((i + rep) % n))]}
                T[$d:$sink:$p]+="$(run "$p" "$d" "$sink")"$'\n'
            done
        done
    done
    echo "repetition $((rep + 1)) of $REPS done"
done
rm -f "$WORK/sink.txt"

missed=0
check() {  # check LABEL VALUE OP LIMIT [guide]; a missed guide is shown but sets no status
    if awk -v v="$2" -v l="$4" "BEGIN { exit !(v $3 l) }"; then
        printf '  %-52s %10s  (target %s %s) met\n' "$1" "$2" "$3" "$4"
    elif [ "${5:-}" = guide ]; then
        printf '  %-52s %10s  (guide %s %s) below the guide\n' "$1" "$2" "$3" "$4"
    else
        printf '  %-52s %10s  (target %s %s) MISSED\n' "$1" "$2" "$3" "$4"
        missed=1
    fi
}

echo
echo "== results: medians of $REPS runs, [min max]; ratios are naive/kelp and kelp/cat per run"
printf '%-6s %-6s %-7s %10s %9s %30s %30s %30s %22s %22s\n' dir sink kelp rows/s MB/s \
    "kelp s [min max]" "naive s [min max]" "cat s [min max]" "naive/kelp [min max]" \
    "kelp/cat [min max]"
declare -A RATIO ROWS_PER_S
for d in "${TIMED[@]}"; do
    rows=$(($(wc -l <"$WORK/$d.kelp.txt") - 1))
    bytes=$(wc -c <"$WORK/$d.kelp.txt")
    for sink in "${SINKS[@]}"; do
        variants=(kelp)
        [ "$sink" = file ] && variants+=(kelp-o)
        read -r nm nlo nhi <<<"$(printf '%s' "${T[$d:$sink:naive]}" | stats)"
        read -r cm clo chi <<<"$(printf '%s' "${T[$d:$sink:cat]}" | stats)"
        for v in "${variants[@]}"; do
            read -r km klo khi <<<"$(printf '%s' "${T[$d:$sink:$v]}" | stats)"
            read -r rm rlo rhi <<<"$(paste <(printf '%s' "${T[$d:$sink:naive]}") \
                <(printf '%s' "${T[$d:$sink:$v]}") | awk '{ print $1 / $2 }' | stats)"
            read -r fm flo fhi <<<"$(paste <(printf '%s' "${T[$d:$sink:$v]}") \
                <(printf '%s' "${T[$d:$sink:cat]}") | awk '{ print $1 / $2 }' | stats)"
            rps=$(awk -v r="$rows" -v t="$km" 'BEGIN { printf "%.2fM", r / t / 1e6 }')
            mbs=$(awk -v b="$bytes" -v t="$km" 'BEGIN { printf "%.0f", b / t / 1e6 }')
            printf '%-6s %-6s %-7s %10s %9s %30s %30s %30s %22s %22s\n' "$d" "$sink" "$v" \
                "$rps" "$mbs" "$(printf '%.4f [%.4f %.4f]' "$km" "$klo" "$khi")" \
                "$(printf '%.4f [%.4f %.4f]' "$nm" "$nlo" "$nhi")" \
                "$(printf '%.4f [%.4f %.4f]' "$cm" "$clo" "$chi")" \
                "$(printf '%.2f [%.2f %.2f]' "$rm" "$rlo" "$rhi")" \
                "$(printf '%.2f [%.2f %.2f]' "$fm" "$flo" "$fhi")"
            RATIO[$d:$sink:$v]=$(printf '%.2f' "$rm")
            ROWS_PER_S[$d:$sink:$v]=$(awk -v r="$rows" -v t="$km" 'BEGIN { printf "%.2f", r / t / 1e6 }')
        done
    done
done

echo
echo "== peak RSS (/usr/bin/time -v, kelp DIR > /dev/null, largest of 3 runs)"
declare -A RSS
for spec in "${DIRS[@]}"; do
    read -r name xcount rows <<<"$spec"
    peak=0
    for _ in 1 2 3; do
        kib=$(/usr/bin/time -v "$KELP" "$WORK/$name" 2>&1 >/dev/null |
            awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    RSS[$name]=$peak
    printf '%-14s %6d XMASTER securities %8d rows  %6d KiB  (%.2f MiB)\n' "$name" "$xcount" \
        "$rows" "$peak" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
done

echo
echo "== start-up: batches of $STARTS processes, $REPS interleaved batches"
batch() {  # batch COMMAND...: seconds per process
    local t0 t1 i
    t0=$EPOCHREALTIME
    for ((i = 0; i < STARTS; i++)); do "$@" >/dev/null; done
    t1=$EPOCHREALTIME
    echo "$t0 $t1" | awk -v n="$STARTS" '{ printf "%.7f", ($2 - $1) / n }'
}
true_t=""
kelp_t=""
for ((rep = 0; rep < REPS; rep++)); do
    true_t+="$(batch /bin/true)"$'\n'
    kelp_t+="$(batch "$KELP" --version)"$'\n'
done
read -r tm tlo thi <<<"$(printf '%s' "$true_t" | stats)"
read -r vm vlo vhi <<<"$(printf '%s' "$kelp_t" | stats)"
read -r sm slo shi <<<"$(paste <(printf '%s' "$kelp_t") <(printf '%s' "$true_t") |
    awk '{ print $1 / $2 }' | stats)"
printf '/bin/true       %.3f ms [%.3f %.3f]\n' "$(awk -v t="$tm" 'BEGIN { print t * 1e3 }')" \
    "$(awk -v t="$tlo" 'BEGIN { print t * 1e3 }')" "$(awk -v t="$thi" 'BEGIN { print t * 1e3 }')"
printf 'kelp --version  %.3f ms [%.3f %.3f]\n' "$(awk -v t="$vm" 'BEGIN { print t * 1e3 }')" \
    "$(awk -v t="$vlo" 'BEGIN { print t * 1e3 }')" "$(awk -v t="$vhi" 'BEGIN { print t * 1e3 }')"
printf 'ratio           %.2f [%.2f %.2f]\n' "$sm" "$slo" "$shi"

echo
echo "== targets"
for d in "${TIMED[@]}"; do
    check "$d: naive/kelp to /dev/null" "${RATIO[$d:null:kelp]}" '>=' 10
    check "$d: naive/kelp to a file" "${RATIO[$d:file:kelp]}" '>=' 8
    check "$d: naive/kelp to a file (--output)" "${RATIO[$d:file:kelp-o]}" '>=' 8
    check "$d: naive/kelp through a pipe" "${RATIO[$d:pipe:kelp]}" '>=' 7
    check "$d: million rows/s to /dev/null (a guide)" "${ROWS_PER_S[$d:null:kelp]}" '>=' 8 guide
done
for spec in "${DIRS[@]}"; do
    read -r name xcount _ <<<"$spec"
    limit=$((xcount == 0 ? 8192 : 16384))
    check "$name: peak RSS KiB" "${RSS[$name]}" '<=' "$limit"
done
# Four times the rows, the same largest file: the peak must stay where it was.
check "plain over plain-quarter: RSS growth KiB" "$((RSS[plain] - RSS[plain-quarter]))" '<=' 256
check "start-up: kelp --version / /bin/true" "$(printf '%.2f' "$sm")" '<=' 2
exit $((missed ? 3 : 0))
