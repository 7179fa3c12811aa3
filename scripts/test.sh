#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test:
#   build       unit tests and the tests of the real program under Xvfb
#   build-asan  the unit tests again with AddressSanitizer and UBSan
#   build-fuzz  bounded libFuzzer runs from the committed seeds (clang)
#   build-win   the Windows programs and their zip (scripts/windows.sh), tested
#               under Wine against the Linux build; QUORVIK_SKIP_WINDOWS=1 skips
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

stage() {
  STAGE=$1
  echo
  echo "==== $STAGE ===="
}

# run_ctest DIR WHAT [ctest arguments...]: runs the tests of one build and
# adds how many there were to the total.
run_ctest() {
  local dir=$1 what=$2 count
  shift 2
  (cd "$dir" && ctest "$@" --output-on-failure)
  count=$(cd "$dir" && ctest -N "$@" | tail -1 | sed 's/Total Tests: //')
  RAN=$((RAN + count))
  DONE+=("$what: $count")
}

stage "set-up"
bash scripts/setup.sh
DONE+=("set-up")

stage "build (RelWithDebInfo, tests on)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVIK_TESTS=ON
cmake --build build -j"$JOBS"
DONE+=("build")

stage "unit and system tests (build)"
run_ctest build "unit and system tests" -LE windows

stage "sanitizer build (build-asan)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVIK_TESTS=ON -DQUORVIK_SANITIZE=ON
cmake --build build-asan -j"$JOBS"
DONE+=("sanitizer build")

stage "unit tests under the sanitizers (build-asan)"
run_ctest build-asan "unit tests under the sanitizers" -L unit -j"$JOBS"

if [[ -d fuzz ]]; then
  stage "fuzz build (build-fuzz, clang)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVIK_FUZZ=ON -DQUORVIK_TESTS=OFF
  cmake --build build-fuzz -j"$JOBS"
  DONE+=("fuzz build")

  stage "bounded fuzzing runs (build-fuzz)"
  run_ctest build-fuzz "fuzzing runs" -L fuzz -j"$JOBS"
fi

if [[ ${QUORVIK_SKIP_WINDOWS:-0} == 1 ]]; then
  DONE+=("Windows build: skipped (QUORVIK_SKIP_WINDOWS=1)")
else
  stage "Windows build and zip (build-win, scripts/windows.sh)"
  WINDOWS_STARTED=$(date +%s)
  bash scripts/windows.sh
  DONE+=("Windows build and zip")

  stage "Windows programs under Wine (build)"
  cmake -S . -B build >/dev/null
  run_ctest build "Windows programs under Wine" -L windows
  DONE+=("Windows stage: $(( $(date +%s) - WINDOWS_STARTED )) s")
fi
STAGE=""
