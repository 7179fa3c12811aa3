#!/usr/bin/env bash
# Long fuzzing runs in one command: builds the libFuzzer targets (build-fuzz,
# clang) and runs each for SECONDS (default 600) from its committed seeds
# into a scratch corpus, with the -max_len, -len_control and -timeout that
# the test command's bounded runs use (fuzz/CMakeLists.txt). Prints
# executions, new inputs, the longest input and findings per target; exits 1
# when any target found something.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]      targets: frames cursor patch image tiled
#
# The scratch corpora and any crash inputs stay in build-fuzz/long-runs/ for
# a look afterwards; the committed seeds are never written. A finding, once
# fixed, belongs in fuzz/regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-600}
shift || true
if ! [[ $SECONDS_EACH =~ ^[0-9]+$ ]] || (( SECONDS_EACH < 1 )); then
  echo "usage: $0 [SECONDS] [TARGET...]" >&2
  exit 2
fi
TARGETS=("$@")
if (( ${#TARGETS[@]} == 0 )); then
  TARGETS=($(sed -n 's/^foreach(target \(.*\))$/\1/p' fuzz/CMakeLists.txt))
fi

# Each target's limits, as fuzz/CMakeLists.txt sets them.
cmake_value() {
  sed -n "s/^set($1_$2 \([0-9]*\))$/\1/p" fuzz/CMakeLists.txt
}

if [[ ! -f build-fuzz/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVIK_FUZZ=ON -DQUORVIK_TESTS=OFF
fi
cmake --build build-fuzz -j2 --target "${TARGETS[@]/#/fuzz_}"

STAMP=$(date -u +%Y%m%d-%H%M%S)
declare -a SUMMARY
FOUND=0
for target in "${TARGETS[@]}"; do
  program=build-fuzz/fuzz/fuzz_$target
  max_len=$(cmake_value max_len "$target")
  timeout=$(cmake_value unit_limit "$target")
  len_control=$(cmake_value len_control "$target")
  if [[ ! -x $program || -z $max_len || -z $timeout || -z $len_control ]]; then
    echo "fuzz.sh: no target '$target' (known: $(sed -n 's/^foreach(target \(.*\))$/\1/p' fuzz/CMakeLists.txt))" >&2
    exit 2
  fi
  work=build-fuzz/long-runs/$STAMP/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "== fuzz_$target: $SECONDS_EACH s, -max_len=$max_len, scratch corpus $work/corpus"
  # A finding ends the run with a non-zero status: counted below, not fatal here.
  "$program" -max_total_time="$SECONDS_EACH" -max_len="$max_len" -len_control="$len_control" \
    -timeout="$timeout" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "fuzz/corpus/$target" \
    > "$work/log" 2>&1 || true
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  added=$(sed -n 's/^stat::new_units_added: *//p' "$work/log" | tail -1)
  longest=$(find "$work/corpus" -type f -printf '%s\n' | sort -n | tail -1)
  findings=$(find "$work/artifacts" -type f | wc -l)
  FOUND=$((FOUND + findings))
  SUMMARY+=("$(printf '%-8s %12s %10s %10s %9s' "$target" "${runs:-?}" "${added:-?}" "${longest:-0}" "$findings")")
  if (( findings > 0 )); then
    find "$work/artifacts" -type f -printf '   finding: %p\n'
    grep -m1 -E 'ERROR|runtime error|fuzz_[a-z]*:' "$work/log" | sed 's/^/   /' || true
  fi
done

echo
printf '%-8s %12s %10s %10s %9s\n' target executions "new inputs" "longest" findings
printf '%s\n' "${SUMMARY[@]}"
echo "logs, corpora and findings: build-fuzz/long-runs/$STAMP/"
(( FOUND == 0 ))
