#!/bin/sh
# fp_scan.sh OBJDUMP LIBRARY ALLOWED... : lists the functions of the PowerPC
# LIBRARY whose code uses the floating-point unit (loads and stores lfs, lfd,
# stfs, stfd and their forms, mffs, mtfs*, every mnemonic starting with f) and
# fails when one of them is not named in ALLOWED (demangled names without
# parameters; none: no floating point at all), or when the decoding loops are
# not there to be looked at. The box's kernel traps and emulates each such
# instruction, so only code that runs once per track may be allowed.
set -eu
objdump=$1 library=$2
shift 2
"$objdump" -d -C --no-show-raw-insn "$library" | awk -v allowed="$*" '
BEGIN {
	n = split(allowed, names, " ")
	for (i = 1; i <= n; ++i) ok[names[i]] = 1
	split("CMP3Player::MpegAudioDecoder Vorbisplay::OggAudioDecoder", loops, " ")
}
# A function: "0001a2b0 <name(args)>:"
/^[0-9a-f]+ <.*>:$/ {
	fn = substr($0, index($0, "<") + 1)
	sub(/>:$/, "", fn)
	name = fn
	sub(/\(.*/, "", name)
	seen[name] = 1
	next
}
# An instruction: "   1a2b4:	mnemonic	operands"
/^ +[0-9a-f]+:\t/ {
	split($0, field, "\t")
	m = field[2]
	sub(/[ \t].*/, "", m)
	if (m ~ /^(f|lf|stf|mffs|mtfs)/) {
		if (!(fn in count)) order[++functions] = fn
		count[fn]++
		if (index(" " mnemonics[fn] " ", " " m " ") == 0) mnemonics[fn] = mnemonics[fn] " " m
		base[fn] = name
	}
}
END {
	status = 0
	for (i = 1; i <= functions; ++i) {
		fn = order[i]
		verdict = (base[fn] in ok) ? "allowed" : "NOT ALLOWED"
		if (!(base[fn] in ok)) status = 1
		printf "%s: %d floating-point instructions (%s) - %s\n", fn, count[fn], substr(mnemonics[fn], 2), verdict
	}
	for (i in loops)
		if (!(loops[i] in seen)) { print "missing from the library: " loops[i]; status = 1 }
	if (status == 0) print (allowed == "" ? "no floating point in the library" : "floating point only in: " allowed)
	exit status
}'
