#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test:
#   layers       no #include points up or sideways between the layers
#   build        unit tests, the tests of the real program under Xvfb, and
#                every benchmark row once (g++)
#   build-clang  the unit tests again with AddressSanitizer and UBSan, and
#                bounded libFuzzer runs from the committed seeds (clang)
#   build-win    the Windows programs and their zip (scripts/windows.sh),
#                run under Wine against the Linux build; QUORVIK_WINDOWS=0
#                leaves it out (its libraries' first build is the longest
#                stage)
# Stops at the first failure with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=2
STAGE=""
STARTED=$(date +%s)
DONE=()
RAN=0   # ctest entries passed over all builds

report() {
  local status=$?
  echo
  echo "==== test summary ===="
  local line
  for line in "${DONE[@]}"; do
    echo "  passed: $line"
  done
  if [[ $status -ne 0 ]]; then
    echo "  FAILED: $STAGE"
  fi
  echo "  time: $(( $(date +%s) - STARTED )) s"
  echo "  result: $([[ $status -eq 0 ]] && echo PASS || echo FAIL)"
  if [[ $status -eq 0 ]]; then
    echo "ctest: $RAN passed, 0 failed"
  fi
}
trap report EXIT

STAGE_STARTED=$STARTED
stage() {
  STAGE_STARTED=$(date +%s)
  STAGE=$1
  echo
  echo "==== $STAGE ===="
}

# finish WHAT: the stage passed; the summary gives its time.
finish() {
  DONE+=("$1 ($(( $(date +%s) - STAGE_STARTED )) s)")
}

# run_ctest DIR WHAT [ctest arguments...]: runs the tests of one build and
# adds how many there were to the total.
run_ctest() {
  local dir=$1 what=$2 count
  shift 2
  (cd "$dir" && ctest "$@" --output-on-failure)
  count=$(cd "$dir" && ctest -N "$@" | tail -1 | sed 's/Total Tests: //')
  RAN=$((RAN + count))
  finish "$what: $count"
}

stage "set-up"
bash scripts/setup.sh --run
bash scripts/setup.sh --test
finish "set-up"

stage "layers"
python3 scripts/check-layers.py
finish "layers"

stage "build (g++, RelWithDebInfo, tests and benchmarks on)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVIK_TESTS=ON -DQUORVIK_BENCH=ON
cmake --build build -j"$JOBS"
finish "build"

# The system tests take turns on the display lock; the unit tests and the
# benchmark rows run beside them.
stage "unit and system tests, benchmark rows once (build)"
run_ctest build "unit and system tests, benchmark rows" -LE windows -j"$JOBS"

# One clang build serves the unit tests under AddressSanitizer and UBSan and
# the bounded fuzzing runs: everything is instrumented for both, and only
# what those two run is built (not the editor itself).
stage "sanitizer and fuzz build (build-clang)"
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVIK_TESTS=ON \
  -DQUORVIK_SANITIZE=ON -DQUORVIK_FUZZ=ON
cmake --build build-clang -j"$JOBS" --target unit_tests fuzzers
finish "sanitizer and fuzz build"

stage "unit tests under the sanitizers, bounded fuzzing runs (build-clang)"
run_ctest build-clang "unit tests under the sanitizers and fuzzing runs" -L "unit|fuzz" -j"$JOBS"

if [[ ${QUORVIK_WINDOWS:-1} == 0 ]]; then
  DONE+=("Windows build: not run (QUORVIK_WINDOWS=0)")
else
  stage "Windows build and zip (build-win, scripts/windows.sh)"
  WINDOWS_STARTED=$STAGE_STARTED
  bash scripts/windows.sh
  finish "Windows build and zip"

  stage "Windows programs under Wine (build)"
  run_ctest build "Windows programs under Wine" -L windows
  DONE+=("Windows stage in all: $(( $(date +%s) - WINDOWS_STARTED )) s")
fi
STAGE=""
