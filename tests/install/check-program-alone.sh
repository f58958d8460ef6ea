#!/usr/bin/env bash
# check-program-alone.sh SOURCE_DIR - the program configures without the test and benchmark
# libraries: GoogleTest and Google Benchmark are barred from being found, and Qt's Test module is
# never looked up.
set -euo pipefail
src=$1
tree=$(mktemp -d /tmp/brevanto-alone.XXXXXX)
trap 'rm -rf "$tree"' EXIT
cmake -S "$src" -B "$tree" -DBREVANTO_BUILD_TESTS=OFF -DBREVANTO_BUILD_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
if grep -E '^(Qt6Test|GTest|benchmark)_DIR' "$tree/CMakeCache.txt"; then
  echo "FAIL: a test or benchmark library was looked up for the program alone"
  exit 1
fi
echo "the program configures without the test and benchmark libraries"
