#!/usr/bin/env bash
# Measures the editor's first open as docs/performance.md reports it. Every run is a fresh process
# with a fresh HOME (so the preset library's first use is due, as on a machine where the plug-in
# never ran), on a virtual display of its series:
#   hosted, settings manager  JUCE's VST3 hosting of the built bundle: the host asks for the
#                             editor, puts it in a window and paints it ("create_ms"), then runs
#                             its message loop for 1.5 s ("stall_ms": the longest single message);
#                             the display has a settings manager (xsettingsd with
#                             tools/bench-xsettings.conf), as a desktop session has
#   hosted, bare display      the same without a settings manager
#   linked in, bare display   the editor linked into the benchmark: construction and first paint
#                             ("construct_ms" + "paint_ms")
# Prints every run with the machine's 1-minute load average as it started, then for each series
# the mean, the least, the most and the spread (most - least) of the runs, and the load's range.
# "create_ms" and "open_ms" are wall time, which a busy machine stretches; the hosted runs also
# print the process's CPU time over the open ("cpu_ms"), which it stretches less.
#
#   tools/bench-editor-open.sh [runs]     (default 5)
#
# TW_BUILD names the build folder (default build/, configured with -DBUILD_BENCH=ON; the script
# builds bench_Instantiation, bench_Editor and the VST3 bundle with TW_JOBS jobs, default 3).
# Needs xvfb-run and xsettingsd (Debian packages xvfb, xauth and xsettingsd).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TW_BUILD:-$root/build}"

# A counter of a benchmark's JSON output file.
figure() {
    grep -o "\"$2\": [-0-9.e+]*" "$1" | head -n 1 | awk '{ print $2 + 0 }'
}

# Inside a virtual display: runs one series and prints a line "run <n> <load> <ms> <a> <b>" per run,
# where a and b are the longest message after the open and the process's CPU time over the open
# (hosted), or the construction and the paint (linked in).
if [[ "${1:-}" == "--series" ]]; then
    series="$2"
    runs="$3"
    manager=""
    if [[ "$series" == "settings" ]]; then
        xsettingsd -c "$root/tools/bench-xsettings.conf" 2>/dev/null &
        manager=$!
        sleep 0.5
    fi
    for ((run = 1; run <= runs; ++run)); do
        home="$(mktemp -d)"
        out="$(mktemp)"
        load="$(cut -d ' ' -f 1 /proc/loadavg)"
        if [[ "$series" == "linked" ]]; then
            HOME="$home" "$build/bench/bench_Editor" --benchmark_filter='^BM_EditorFirstOpenInThisProcess/' \
                --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1 || true
            ms="$(figure "$out" open_ms)"
            detail="$(figure "$out" construct_ms) $(figure "$out" paint_ms)"
        else
            HOME="$home" "$build/bench/bench_Instantiation" \
                --benchmark_filter='^BM_HostedVst3EditorFirstOpenInThisProcess/' \
                --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1 || true
            ms="$(figure "$out" create_ms)"
            detail="$(figure "$out" stall_ms) $(figure "$out" cpu_ms)"
        fi
        rm -rf "$home" "$out"
        if [[ -z "$ms" ]]; then
            echo "run $run: the benchmark reported nothing" >&2
            exit 1
        fi
        echo "run $run $load $ms $detail"
    done
    if [[ -n "$manager" ]]; then
        kill "$manager"
    fi
    exit 0
fi

runs="${1:-5}"
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [runs]" >&2
    exit 2
fi
for tool in xvfb-run xsettingsd; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing (Debian: apt-get install xvfb xauth xsettingsd)" >&2
        exit 1
    fi
done
cmake --build "$build" -j "${TW_JOBS:-3}" --target bench_Instantiation bench_Editor Tarnwhistler3_VST3 >/dev/null

echo "Editor first open: $runs runs per series, each a fresh process with a fresh HOME"
echo "tree: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "machine: $(nproc) processors, $(grep -m 1 'model name' /proc/cpuinfo | cut -d ':' -f 2 | sed 's/^ *//')"
for series in settings bare linked; do
    case "$series" in
    settings) echo "== hosted through JUCE's VST3 hosting, display with a settings manager (create_ms)" ;;
    bare) echo "== hosted through JUCE's VST3 hosting, bare display (create_ms)" ;;
    linked) echo "== the editor linked in, bare display (open_ms = construct_ms + paint_ms)" ;;
    esac
    xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --series "$series" "$runs" | awk -v series="$series" '
        {
            load = $3 + 0; ms = $4 + 0; a = $5 + 0; b = $6 + 0
            if (series == "linked")
                printf "run %d: %7.1f ms (construct %.1f + paint %.1f)  load %.2f\n", $2, ms, a, b, load
            else
                printf "run %d: %7.1f ms (CPU %.1f ms; longest message after it %.1f ms)  load %.2f\n", $2, ms, b, a, load
            n += 1; sum += ms; sumA += a; sumB += b
            if (n == 1 || ms < least) least = ms
            if (n == 1 || ms > most) most = ms
            if (n == 1 || a > mostA) mostA = a
            if (n == 1 || load < lowLoad) lowLoad = load
            if (n == 1 || load > highLoad) highLoad = load
        }
        END {
            if (n == 0) exit 1
            printf "mean %.1f ms, least %.1f ms, most %.1f ms, spread %.1f ms over %d runs; load %.2f-%.2f\n",
                sum / n, least, most, most - least, n, lowLoad, highLoad
            if (series == "linked")
                printf "mean construct %.1f ms + paint %.1f ms\n", sumA / n, sumB / n
            else
                printf "mean CPU time %.1f ms; longest message after an open %.1f ms at most\n", sumB / n, mostA
        }'
done
