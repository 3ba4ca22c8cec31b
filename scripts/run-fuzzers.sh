#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan, coverage on the module's code) in
# BUILD_DIR (default build/fuzz) and runs each for a bounded number of runs, starting
# from its starting inputs in fuzz/corpus/<target>. Exits non-zero when a target finds a
# crash, a leak or a failed check; the input that did it is left in BUILD_DIR/artifacts.
#
# Environment: FUZZ_RUNS (runs per target, default 200000), JOBS (build jobs, default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-$ROOT/build/fuzz}
RUNS=${FUZZ_RUNS:-200000}
JOBS=${JOBS:-2}
TARGETS=(sample_properties request_ranges allocator_properties registry_file)

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSP_FUZZ=ON -DSP_SANITIZER=address -DSP_BENCHMARKS=OFF -DSP_TOOLS=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]/#/fuzz_}"

mkdir -p "$BUILD/artifacts"
status=0
for target in "${TARGETS[@]}"; do
  # The corpus grows in a scratch copy; the repository keeps only the seeds.
  work=$BUILD/corpus/$target
  mkdir -p "$work"
  echo "== fuzz_$target: $RUNS runs"
  rc=0
  "$BUILD/fuzz/fuzz_$target" -runs="$RUNS" -max_len=512 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$target-" \
    "$work" "$ROOT/fuzz/corpus/$target" >"$BUILD/$target.log" 2>&1 || rc=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::number_of_executed_units|check failed|ERROR|SUMMARY|runtime error|Test unit written' \
    "$BUILD/$target.log" || true
  if [[ $rc -ne 0 ]]; then
    echo "== fuzz_$target FAILED (exit $rc; log: $BUILD/$target.log)"
    status=1
  fi
done
exit $status
