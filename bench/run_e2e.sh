#!/bin/bash
# End-to-end benchmark of the whole kelp process on large generated directories, run by run
# against a naive exporter (stdio, one fprintf per row) and against cat of kelp's own output
# (the I/O floor), for three sinks: /dev/null, a file and a pipe into cat. Also kelp's peak
# RSS in each mode, the time per security of many small files, and the start-up of
# kelp --version against /bin/true. Everything runs on one core.
#
#     bench/run_e2e.sh [BUILD_DIR]        default BUILD_DIR: build-perf beside bench/
#
# Environment: REPS (timed repetitions, default 7), CPU (the core, default the last one this
# shell may run on, away from CPU 0 where the machine takes most interrupts), WORK (scratch
# folder, default ${TMPDIR:-/tmp}/kelp-e2e, about 2 GiB), STARTS (processes per start-up
# batch, default 200), BEFORE (another kelp, say the last release's, measured in the same
# run: its outputs must equal this kelp's, and its figures are shown beside them). Exit
# status 0 when every target is met, 3 when one is missed (the rows-per-second figure is a
# guide and sets no status), 1 when the outputs differ or a step fails.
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
BEFORE=${BEFORE:+$(realpath "$BEFORE")}

[ -z "$BEFORE" ] || [ -x "$BEFORE" ] || { echo "BEFORE: $BEFORE is no program" >&2; exit 1; }

echo "== build ($BUILD, Release)"
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKELP_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target kelp make_bench_dir naive_export >/dev/null
KELP=$BUILD/kelp
NAIVE=$BUILD/bench/naive_export
GEN=$BUILD/bench/make_bench_dir

# Directories: name, XMASTER securities, rows, rows of F1.DAT. The first two are timed, x60000
# gives the time per security; all give RSS. Each has 255 MASTER securities besides.
DIRS=("plain 0 2000000 65534" "x1000 1000 2000000 65534" "plain-quarter 0 500000 65534"
    "x4000 4000 2000000 65534" "x60000 60000 602550 10" "x65280 65280 655350 10"
    "x65280-big 65280 720874 65534")
TIMED=(plain x1000)
SMALL=x60000
MODES=("" -s -m -e -x)
mkdir -p "$WORK"
echo "== generate ($WORK)"
for spec in "${DIRS[@]}"; do
    read -r name xcount rows first <<<"$spec"
    stamp="$WORK/$name/.made-$xcount-$rows-$first"
    if [ ! -e "$stamp" ] || [ "$GEN" -nt "$stamp" ]; then
        rm -rf "${WORK:?}/$name"
        "$GEN" "$WORK/$name" "$xcount" "$rows" "$first"
        touch "$stamp"
    fi
done

# From here on this shell and every process it starts run on the one core.
taskset -pc "$CPU" $$ >/dev/null

echo "== outputs compared byte for byte"
for d in "${TIMED[@]}" "$SMALL"; do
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
rm -f "$WORK/sink.txt"
if [ -n "$BEFORE" ]; then
    # Standard output, standard error and exit status of every mode on every directory.
    for spec in "${DIRS[@]}"; do
        read -r name _ <<<"$spec"
        for mode in "${MODES[@]}"; do
            # shellcheck disable=SC2086  # an empty mode is no argument
            "$KELP" $mode "$WORK/$name" >"$WORK/after.out" 2>"$WORK/after.err" && a=0 || a=$?
            # shellcheck disable=SC2086
            "$BEFORE" $mode "$WORK/$name" >"$WORK/before.out" 2>"$WORK/before.err" && b=0 || b=$?
            if [ "$a" != "$b" ] || ! cmp -s "$WORK/after.out" "$WORK/before.out" ||
                ! cmp -s "$WORK/after.err" "$WORK/before.err"; then
                echo "$name ${mode:-(default)}: kelp and BEFORE differ" >&2
                exit 1
            fi
        done
    done
    rm -f "$WORK"/after.out "$WORK"/after.err "$WORK"/before.out "$WORK"/before.err
    echo "kelp and BEFORE ($BEFORE): identical in every mode (${MODES[*]:1} and the default) on every directory"
fi

# run PROGRAM DIR SINK: one timed run, seconds on stdout. PROGRAM is kelp, kelp-o (kelp with
# --output), before (BEFORE), naive or cat (of kelp's output of DIR).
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
        before:null) "$BEFORE" "$dir" >/dev/null ;;
        before:file) "$BEFORE" "$dir" >"$file" ;;
        before:pipe) "$BEFORE" "$dir" | cat >/dev/null ;;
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
            [ -n "$BEFORE" ] && progs+=(before)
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
        [ -n "$BEFORE" ] && variants+=(before)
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

# Many small files: the whole process to /dev/null, kelp and BEFORE interleaved.
echo
echo "== time per security: $SMALL, $REPS interleaved runs to /dev/null"
read -r _ small_x small_rows _ <<<"$(printf '%s\n' "${DIRS[@]}" | grep "^$SMALL ")"
small_securities=$((small_x + 255))
progs=(kelp)
[ -n "$BEFORE" ] && progs+=(before)
for ((rep = 0; rep < REPS; rep++)); do
    n=${#progs[@]}
    for ((i = 0; i < n; i++)); do
        p=${progs[$(((i + rep) % n))]}
        T[$SMALL:null:$p]+="$(run "$p" "$SMALL" null)"$'\n'
    done
done
# Beyond its rows: the rows at the rate the same program reached on plain to /dev/null.
declare -A PER_SECURITY
plain_rows=$(($(wc -l <"$WORK/plain.kelp.txt") - 1))
for p in "${progs[@]}"; do
    read -r xm xlo xhi <<<"$(printf '%s' "${T[$SMALL:null:$p]}" | stats)"
    read -r pm _ <<<"$(printf '%s' "${T[plain:null:$p]}" | stats)"
    read -r whole net <<<"$(awk -v t="$xm" -v s="$small_securities" -v r="$small_rows" \
        -v pt="$pm" -v pr="$plain_rows" \
        'BEGIN { printf "%.2f %.2f", t / s * 1e6, (t - r * pt / pr) / s * 1e6 }')"
    PER_SECURITY[$p]=$net
    printf '%-7s %.4f s [%.4f %.4f]  %6.2f us per security, %6.2f us beyond its rows\n' \
        "$p" "$xm" "$xlo" "$xhi" "$whole" "$net"
done
printf '%d securities, %d rows\n' "$small_securities" "$small_rows"
if [ -n "$BEFORE" ]; then
    printf 'kelp/before beyond the rows: %.2f\n' \
        "$(awk -v a="${PER_SECURITY[kelp]}" -v b="${PER_SECURITY[before]}" 'BEGIN { print a / b }')"
fi

echo
echo "== peak RSS KiB (/usr/bin/time -v, DIR > /dev/null, largest of 3 runs)"
# peak PROGRAM MODE DIR: the largest maximum resident set size of three runs.
peak() {
    local prog=$1 mode=$2 dir=$3 kib top=0
    for _ in 1 2 3; do
        # shellcheck disable=SC2086  # an empty mode is no argument
        kib=$(/usr/bin/time -v "$prog" $mode "$dir" 2>&1 >/dev/null |
            awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
        [ "$kib" -gt "$top" ] && top=$kib
    done
    echo "$top"
}
declare -A RSS
printf '%-14s %-7s %6s %8s' dir kelp XMASTER rows
for mode in "${MODES[@]}"; do printf ' %8s' "${mode:-default}"; done
echo
for spec in "${DIRS[@]}"; do
    read -r name xcount rows _ <<<"$spec"
    for p in "${progs[@]}"; do
        prog=$KELP
        [ "$p" = before ] && prog=$BEFORE
        printf '%-14s %-7s %6d %8d' "$name" "$p" "$xcount" "$rows"
        for mode in "${MODES[@]}"; do
            kib=$(peak "$prog" "$mode" "$WORK/$name")
            RSS[$name:$p:${mode:-default}]=$kib
            printf ' %8d' "$kib"
        done
        echo
    done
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
# The XMASTER dump keeps the whole XMASTER image (150 bytes a security) and has no limit.
for spec in "${DIRS[@]}"; do
    read -r name xcount _ <<<"$spec"
    limit=$((xcount == 0 ? 8192 : 12288))
    for mode in "${MODES[@]}"; do
        [ "$mode" = -x ] && [ "$xcount" -gt 0 ] && continue
        check "$name ${mode:-default}: peak RSS KiB" "${RSS[$name:kelp:${mode:-default}]}" '<=' \
            "$limit"
    done
done
# Four times the rows, the same largest file: the peak must stay where it was.
growth=$((${RSS[plain:kelp:default]} - ${RSS[plain-quarter:kelp:default]}))
check "plain over plain-quarter: RSS growth KiB" "$growth" '<=' 256
check "$SMALL: us per security beyond its rows" "${PER_SECURITY[kelp]}" '<=' 4
check "start-up: kelp --version / /bin/true" "$(printf '%.2f' "$sm")" '<=' 2
exit $((missed ? 3 : 0))
