#!/bin/sh
# Installs what is missing, then builds and runs every test: a normal build, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, and a ThreadSanitizer
# build of the player and end-to-end tests.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sh scripts/install-deps.sh

jobs=$(nproc)
run_ctest() {
	dir=$1
	shift
	ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

sh scripts/build.sh build
run_ctest build

sh scripts/build.sh build-asan -DVOVE_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$top/tests/lsan.supp run_ctest build-asan

sh scripts/build.sh build-tsan -DVOVE_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -L tsan
