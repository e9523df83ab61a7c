#!/usr/bin/env bash
# Builds everything and runs every test: the C++ tests under the sanitizers,
# the script tests against the release module and once more against the
# module built under the sanitizers, then an install of the packed package.
# Every suite runs even when one before it failed; the last line counts the
# cases of all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh asan
scripts/build.sh release

results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT
status=0

# One JSON report of the C++ cases; a run that dies before writing it counts
# as one failed case.
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 GTEST_OUTPUT="json:$results/unit_tests.json" \
  ctest --output-on-failure) || status=1

run_scripts() {
  local report="$1"
  shift
  env "$@" node --test --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$report" tests/js/ || status=1
}
run_scripts "$results/scripts_release.tap"
# Leaks are checked in the C++ tests; node itself is not built to be checked.
run_scripts "$results/scripts_asan.tap" RZ_BUILD_DIR="$PWD/build/asan" \
  LD_PRELOAD="$(g++ -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0

if scripts/install_check.sh; then
  echo pass >"$results/install_check"
else
  echo fail >"$results/install_check"
  status=1
fi

node scripts/test_totals.js "$results" || status=1
exit "$status"
