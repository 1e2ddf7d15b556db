#!/bin/sh
# Installs what is missing, then builds and runs every test stage: a normal
# build, an AddressSanitizer + UndefinedBehaviorSanitizer build, and a
# ThreadSanitizer build of the threaded tests. Every stage runs even when an
# earlier one fails; the script then names the failed stages and exits 1.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sh scripts/install-deps.sh tests

jobs=$(nproc)
run_ctest() {
	dir=$1
	shift
	ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

stage_normal() {
	sh scripts/build.sh build && run_ctest build
}

stage_asan() {
	sh scripts/build.sh build-asan -DVOVE_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug &&
		ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$top/tests/lsan.supp run_ctest build-asan
}

stage_tsan() {
	sh scripts/build.sh build-tsan -DVOVE_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug &&
		TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -L tsan
}

# One line per stage, NAME:FUNCTION.
STAGES="
normal:stage_normal
asan:stage_asan
tsan:stage_tsan
"

failed=""
for stage in $STAGES; do
	name=${stage%%:*}
	echo "=== stage $name"
	if ! ${stage#*:}; then
		failed="$failed $name"
		echo "=== stage $name FAILED"
	fi
done

if [ -n "$failed" ]; then
	echo "failed stages:$failed" >&2
	exit 1
fi
echo "all stages passed"
