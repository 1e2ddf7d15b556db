# Sourced by the players' cost benchmarks.
# make_inputs DIR SECONDS: a music-like WAV (two sweeps over pink noise) encoded
# as CBR 128 and VBR -V2 MP3 (cbr.mp3, vbr.mp3) and Ogg q3 and q6 (q3.ogg, q6.ogg).
make_inputs() {
	sox -R -q -n -r 44100 -c 2 -b 16 "$1/t.wav" synth "$2" sine 100-8000 sine 8000-100 \
		synth pinknoise mix gain -8
	lame --quiet -b 128 "$1/t.wav" "$1/cbr.mp3"
	lame --quiet -V 2 "$1/t.wav" "$1/vbr.mp3"
	oggenc -Q -q 3 -o "$1/q3.ogg" "$1/t.wav"
	oggenc -Q -q 6 -o "$1/q6.ogg" "$1/t.wav"
}
