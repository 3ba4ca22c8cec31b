#!/usr/bin/env bash
# Builds and runs every benchmark of the engine's goal table and prints the table's rows
# with the ratios measured, one run of each program. Run it on a quiet machine (nothing
# else building), three times before and three times after a change.
#
#   scripts/bench-goals.sh BUILD_DIR [SOURCE_DIR]
#
# BUILD_DIR is configured from SOURCE_DIR (default: this script's tree) with Ninja and
# RelWithDebInfo when it has no cache yet. To measure an older tree, give it as
# SOURCE_DIR after copying this tree's bench/bench_overlap.cpp and bench/CMakeLists.txt
# into its bench/ (the benchmark reaches the filter through its COM interfaces only).
# Needs valgrind for the instruction counts; the demux row needs the tools (libavformat).
# Every program's whole output is kept in BUILD_DIR/bench-goals/.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 BUILD_DIR [SOURCE_DIR]" >&2
  exit 2
fi
build=$1
source_dir=${2:-$(cd "$(dirname "$0")/.." && pwd)}
out=$build/bench-goals
mkdir -p "$out"

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$out/configure.log"
fi
targets=(bench_overlap bench_engine bench_many_filters request_cost)
if cmake --build "$build" --target help | grep -q '^bench_demux:'; then targets+=(bench_demux); fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$out/build.log"

bench=$build/bench
"$bench/bench_overlap" >"$out/overlap.txt" 2>&1
"$bench/bench_engine" >"$out/engine.txt" 2>&1
"$bench/bench_many_filters" >"$out/many_filters.txt" 2>&1
if [[ -x $bench/bench_demux ]]; then "$bench/bench_demux" >"$out/demux.txt" 2>&1; fi

# Instructions per queued 4 KiB request against a direct Seek + Read: the difference of two
# counts over the difference of their reads, so that the set-up cancels out.
instructions() {  # MODE COUNT
  valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.$1.$2" "$bench/request_cost" \
    "$1" "$2" >/dev/null 2>"$out/callgrind.$1.$2.log"
  awk '/^summary:/ {print $2}' "$out/callgrind.$1.$2"
}
per_read() {  # MODE
  local low high
  low=$(instructions "$1" 2000)
  high=$(instructions "$1" 12000)
  echo $(((high - low) / 10000))
}
direct_ir=$(per_read direct)
queued_ir=$(per_read queued)
sync_ir=$(per_read sync)
"$bench/request_cost" queued 200000 >"$out/request_cost.txt"

# The figures, picked from the programs' summaries (without the console's colour codes).
plain() { sed 's/\x1b\[[0-9;]*m//g' "$out/$1"; }
overlap() {  # LATENCY/WORK -> ratio, filter/read-ahead vcsw
  plain overlap.txt | awk -v row="$1" '$1 == row {print $6, $10}'
}
filters() {  # COUNT SIZE(e.g. "4 KiB") -> speed, CPU/byte, vcsw/req
  plain many_filters.txt | awk -v n="$1" -v s="$2" '$1 == n && ($2 " " $3) == s {print $6, $7, $8}'
}
demux() {  # NAME -> time ratio
  [[ -f $out/demux.txt ]] || { echo "-"; return; }
  plain demux.txt | awk -v n="BM_$1/real_time" \
    '$1 == "time" && $3 == n && $5 == "BM_DemuxMemoryDirect/real_time" {print $7}'
}
engine_queued_4k() {  # speed of queued 4 KiB reads against direct (bench_engine)
  plain engine.txt | awk '$1 == "4" && $2 == "KiB" {print $8}'
}

printf '\n%-58s %-44s %s\n' "case" "goal" "measured"
row() { printf '%-58s %-44s %s\n' "$1" "$2" "$3"; }
for r in 1000/1000 2000/500 300/300; do
  read -r ratio _ <<<"$(overlap $r)"
  row "read-ahead overlap $r us, 4 x 64 KiB" "filter/read-ahead time <= 1.1" "$ratio"
done
read -r ratio vcsw <<<"$(overlap 0/0)"
row "queued 4 KiB, 16 in flight, memory stream" "filter/read-ahead time <= 1.0" "$ratio"
read -r speed cpu fvcsw <<<"$(filters 1 "4 KiB")"
row "" ">= 0.5x direct speed, <= 2x CPU/byte" "speed $speed, CPU $cpu (one filter, 8 in flight)"
row "" "queued 4 KiB speed vs direct (bench_engine)" "$(engine_queued_4k)"
row "" "<= 0.25 voluntary switches per request" "filter/read-ahead $vcsw (16 in flight); filter $fvcsw (8 in flight)"
for n in 1 64; do
  for s in "64 KiB" "1 MiB"; do
    read -r speed cpu _ <<<"$(filters $n "$s")"
    row "queued $s, $n filter(s)" ">= 0.95x direct speed, <= 1.2x CPU/byte" "speed $speed, CPU $cpu"
  done
done
read -r speed cpu _ <<<"$(filters sync "4 KiB")"
row "synchronous 4 KiB" ">= 0.95x direct speed, <= 1.1x CPU/byte" "speed $speed, CPU $cpu"
row "callgrind instructions per queued 4 KiB request" "<= 1.5x direct Seek+Read" \
  "queued $queued_ir / direct $direct_ir = $(awk -v q="$queued_ir" -v d="$direct_ir" 'BEGIN {printf "%.2f", q / d}') (sync $sync_ir)"
row "demux through the filter, synchronous" "time <= 1.05x direct" "$(demux DemuxFilterSync)"
row "demux through the filter, queued" "time <= 1.05x direct" "$(demux DemuxFilterQueued)"
echo
echo "context switches (request_cost, queued 4 KiB, 16 in flight): $(cat "$out/request_cost.txt")"
echo "outputs: $out"
