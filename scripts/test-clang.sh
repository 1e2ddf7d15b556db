#!/bin/sh
# test-clang.sh [BUILD_DIR]: builds everything (plug-in, box host, tests,
# benchmarks) with clang and every warning an error, beside the gcc builds.
# Without optimisation or debug information: clang's warnings come from its
# front end, and the build is much quicker.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
sh "$top/scripts/install-deps.sh" tests
sh "$top/scripts/build.sh" "${1:-$top/build-clang}" -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror
