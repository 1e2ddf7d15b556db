#!/bin/sh
# Installs what is missing, then builds and runs every test stage: a normal
# build, an AddressSanitizer + UndefinedBehaviorSanitizer build, a
# ThreadSanitizer build of the threaded tests, a clang build with warnings as
# errors, the fuzz targets' smoke run, a soak minute and the PowerPC build with
# its tests under emulation. Every stage runs even when an
# earlier one fails; the script then names the failed stages and exits 1.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sh scripts/install-deps.sh tests
sh scripts/install-ppc-deps.sh

jobs=$(nproc)

# The two library caches (the fuzz build's instrumented decoders, the box's
# PowerPC sysroot) build in the background at a lower priority, one after the
# other (both may set up apt's source entries), while the first stages build
# and test: their configure scripts run mostly on one core. The fuzz and
# PowerPC stages wait for them and then call the same scripts, which do
# nothing when the cache is complete, or build it again in the foreground and
# show why it failed.
libs_log=$(mktemp)
trap 'rm -f "$libs_log"' EXIT
(
	status=0
	nice -n 10 sh scripts/fuzz-libs.sh || status=1
	nice -n 10 sh scripts/ppc-sysroot.sh || status=1
	exit $status
) >"$libs_log" 2>&1 &
libs_pid=$!
libs_waited=""
wait_for_libs() {
	[ -z "$libs_waited" ] || return 0
	libs_waited=1
	if ! wait "$libs_pid"; then
		echo "=== the background library builds failed; their output:"
		cat "$libs_log"
	fi
}
# The build trees and their settings are CMakePresets.json's.
stage_normal() {
	sh scripts/build.sh normal && ctest --preset normal -j"$jobs"
}

stage_asan() {
	sh scripts/build.sh asan && ctest --preset asan -j"$jobs"
}

# Only the threaded tests are built: no other test runs here.
stage_tsan() {
	cmake --preset tsan >/dev/null &&
		cmake --build --preset tsan -j"$jobs" --target tsan_tests &&
		ctest --preset tsan -j"$jobs"
}

# Everything with clang and every warning an error.
stage_clang() {
	sh scripts/test-clang.sh
}

# Each fuzz target briefly, after its kept crash inputs.
stage_fuzz() {
	wait_for_libs
	sh scripts/fuzz.sh 8
}

# A minute of playing round with keys mixed in, in the ASan build.
stage_soak() {
	sh scripts/soak.sh 60 build-asan
}

# The box's build: PowerPC libraries, the plug-in and its tests under emulation.
stage_ppc() {
	wait_for_libs
	sh scripts/test-ppc.sh
}

# One line per stage, NAME:FUNCTION.
STAGES="
normal:stage_normal
asan:stage_asan
tsan:stage_tsan
clang:stage_clang
fuzz:stage_fuzz
soak:stage_soak
ppc:stage_ppc
"

failed=""
times=""
for stage in $STAGES; do
	name=${stage%%:*}
	echo "=== stage $name"
	began=$(date +%s)
	if ! ${stage#*:}; then
		failed="$failed $name"
		echo "=== stage $name FAILED"
	fi
	times="$times $name:$(($(date +%s) - began))s"
done
echo "stage times:$times"

if [ -n "$failed" ]; then
	echo "failed stages:$failed" >&2
	exit 1
fi
echo "all stages passed"
