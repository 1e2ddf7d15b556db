#!/bin/sh
# fuzz.sh SECONDS [TARGET...]: builds the fuzz targets (clang, ASan + UBSan) in
# build-fuzz/ (or $FUZZ_BUILD) and runs each for SECONDS, all of them when none
# is named: m3u settings id3 mpeg ogg stillpicture script. `fuzz.sh 8` is the
# CI's smoke run, about a minute in all.
#
# First each target runs its kept inputs, fuzz/regressions/TARGET/*, once each:
# every one must pass.
# Each target starts from its seeds (the players' audio fixtures, still pictures
# made by ffmpeg, the texts in fuzz/seeds/) and grows its corpus in
# BUILD/corpus/TARGET, kept from run to run. A crash, sanitizer report, leak or
# hang does not stop the run: its input is kept in BUILD/findings/TARGET/ and
# fuzzing goes on. The summary gives per target the executions, the coverage of
# the corpus (libFuzzer's cov and ft), the new findings and the kept inputs
# that fail. Exits 1 when any kept input fails or there was a new finding.
set -eu

usage() {
	echo "usage: $0 SECONDS [TARGET...]" >&2
	exit 2
}
[ $# -ge 1 ] || usage
seconds=$1
shift
case $seconds in '' | *[!0-9]*) usage ;; esac

top=$(cd "$(dirname "$0")/.." && pwd)
all="m3u settings id3 mpeg ogg stillpicture script"
targets=${*:-$all}
for t in $targets; do
	case " $all " in *" $t "*) ;; *) echo "unknown target $t (targets: $all)" >&2 && exit 2 ;; esac
done

build=${FUZZ_BUILD:-$top/build-fuzz}
sh "$top/scripts/install-deps.sh" tests
# The decoders' libraries built for fuzzing (instrumented, sanitized), cached.
libs=${VOVE_FUZZ_LIBS:-${XDG_CACHE_HOME:-$HOME/.cache}/vovedadav/fuzz-libs}
sh "$top/scripts/fuzz-libs.sh" "$libs"
# A build configured against other libraries is configured anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^TREMOR_LIBRARY:FILEPATH=$libs/lib/libvorbisidec.a$" "$build/CMakeCache.txt"; then
	rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
PKG_CONFIG_PATH="$libs/lib/pkgconfig" cmake -S "$top" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DVOVE_SANITIZE=address -DVOVE_FUZZ=ON -DBUILD_TESTING=OFF -DVOVE_BENCH=OFF \
	-DCMAKE_PREFIX_PATH="$libs" -DTREMOR_LIBRARY="$libs/lib/libvorbisidec.a" >/dev/null
for lib in MAD_mad ID3TAG_id3tag ID3TAG_z OGG_ogg MPEG2_mpeg2; do
	grep -q "^pkgcfg_lib_$lib:FILEPATH=$libs/lib/lib${lib#*_}.a$" "$build/CMakeCache.txt" ||
		{ echo "fuzz.sh: the build does not link lib${lib#*_}.a from $libs" >&2 && exit 1; }
done
cmake --build "$build" -j"$(nproc)" --target fuzz_targets >/dev/null

# Seeds made by real encoders.
sh "$top/tests/fixtures/make_audio.sh" "$build/fixtures"
seeds=$build/seeds
mkdir -p "$seeds/mpeg" "$seeds/id3" "$seeds/ogg" "$seeds/stillpicture"
cp "$build"/fixtures/*.mp3 "$seeds/mpeg/"
cp "$build"/fixtures/*.mp3 "$seeds/id3/"
cp "$build"/fixtures/*.ogg "$seeds/ogg/"
# picture NAME SOURCE [QUANTISER]: one MPEG-2 I-frame.
picture() {
	[ -s "$seeds/stillpicture/$1.mvi" ] ||
		ffmpeg -loglevel error -y -f lavfi -i "$2" -frames:v 1 -c:v mpeg2video -q:v "${3:-2}" -f mpeg2video \
			"$seeds/stillpicture/$1.mvi"
}
picture test-64x48 "testsrc2=size=64x48:rate=1"
picture red-16x16 "color=c=red:size=16x16:rate=1"
picture test-720x576 "testsrc2=size=720x576:rate=1"
picture coarse-32x32 "testsrc2=size=32x32:rate=1" 31

# Sanitizer settings for every run, also the fuzzer's child processes.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1"

summary=$build/fuzz-summary.txt
row='%-13s %10s %6s %6s %7s %11s  %s\n'
printf "$row" target executions cov ft corpus regressions "new findings" >"$summary"
failed=0
for t in $targets; do
	corpus=$build/corpus/$t
	findings=$build/findings/$t
	logs=$build/logs
	mkdir -p "$corpus" "$findings" "$logs"
	rm -f "$logs/$t.regressions-failed.log"
	set -- "$corpus"
	if [ -d "$top/fuzz/seeds/$t" ]; then set -- "$@" "$top/fuzz/seeds/$t"; fi
	if [ -d "$seeds/$t" ]; then set -- "$@" "$seeds/$t"; fi
	if [ -f "$top/fuzz/dict/$t.dict" ]; then set -- "$@" -dict="$top/fuzz/dict/$t.dict"; fi
	# Long inputs add little and slow the runs: the first 16 KiB of a track hold
	# many frames; small pictures reach the decoder's corners sooner.
	case $t in
	mpeg) set -- "$@" -max_len=16384 ;;
	stillpicture) set -- "$@" -max_len=4096 ;;
	esac

	# The kept inputs, one process each so that every failing one is named.
	kept=0
	broken=""
	for input in "$top/fuzz/regressions/$t"/*; do
		[ -f "$input" ] || continue
		kept=$((kept + 1))
		if ! "$build/fuzz/${t}_fuzz" "$input" -timeout=20 -close_fd_mask=1 >"$logs/$t.regression.log" 2>&1; then
			broken="$broken $(basename "$input")"
			cat "$logs/$t.regression.log" >>"$logs/$t.regressions-failed.log"
		fi
	done
	failing=$(echo $broken | wc -w)
	[ "$failing" -eq 0 ] || failed=1

	before=$(ls "$findings" | wc -l)
	echo "fuzzing $t for ${seconds}s (log: $logs/$t.log)"
	# Standard output is closed: the players print their messages there.
	"$build/fuzz/${t}_fuzz" "$@" -max_total_time="$seconds" -timeout=20 -close_fd_mask=1 \
		-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
		-artifact_prefix="$findings/" >"$logs/$t.log" 2>&1 || failed=1
	executions=$(grep -a -E '^#[0-9]+: cov:' "$logs/$t.log" | tail -n 1 | sed -E 's/^#([0-9]+):.*/\1/')
	# The coverage of the whole corpus, counted the same way for every run.
	"$build/fuzz/${t}_fuzz" "$corpus" -runs=0 -close_fd_mask=1 >"$logs/$t.coverage.log" 2>&1 || failed=1
	coverage=$(grep -a -E 'INITED|DONE' "$logs/$t.coverage.log" | tail -n 1)
	cov=$(echo "$coverage" | sed -E 's/.* cov: ([0-9]+).*/\1/')
	ft=$(echo "$coverage" | sed -E 's/.* ft: ([0-9]+).*/\1/')
	size=$(ls "$corpus" | wc -l)
	new=$(($(ls "$findings" | wc -l) - before))
	[ "$new" -eq 0 ] || failed=1
	listed=$(ls -t "$findings" | head -n "$new" | sed "s|^|$findings/|" | tr '\n' ' ' | sed 's/ $//')
	printf "$row" "$t" "${executions:-?}" "${cov:-?}" "${ft:-?}" "$size" "$((kept - failing))/$kept pass" \
		"$new${listed:+: $listed}" >>"$summary"
	[ -z "$broken" ] || echo "  failing kept inputs of $t:$broken (log: $logs/$t.regressions-failed.log)" >>"$summary"
done
cat "$summary"
exit $failed
