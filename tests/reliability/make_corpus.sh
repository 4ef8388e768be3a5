#!/usr/bin/env bash
# Builds a folder of the bad and unusual inputs a user's archive holds:
# broken and odd MP3s, WAVs with lying headers, extreme sample rates and
# formats, awkward names, files that cannot be read and a link loop.
#
#   make_corpus.sh DIR     (DIR is created; it must not exist yet)
#
# Everything is generated here (espeak-ng, sox, ffmpeg, printf, dd) and is the
# same on every run, except the random-looking bytes, which sox makes from a
# fixed seed.
#
# The tests run as root, and permission bits do not stop root from reading a
# file. The unreadable files are therefore a dangling symbolic link, a link
# loop, a named pipe (opening it would wait for a writer forever) and a
# directory that carries an audio file's name.
set -euo pipefail

dir=${1:?usage: make_corpus.sh DIR}
mkdir "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

quiet() { "$@" >/dev/null 2>&1; }

# A few seconds of speech to shape into the cases.
quiet espeak-ng -w "$work/voice.wav" "This chapter was recorded on an old cassette, and read slowly."
speech() {  # speech RATE CHANNELS SECONDS OUT [sox output options...]
  local rate=$1 ch=$2 secs=$3 out=$4
  shift 4
  quiet sox "$work/voice.wav" -r "$rate" -c "$ch" "$@" "$out" pad 0 "$secs" trim 0 "$secs"
}

# -- MP3 files ----------------------------------------------------------------
speech 44100 2 4 "$work/speech.wav"
quiet lame --quiet -b 96 "$work/speech.wav" "$dir/good.mp3"
size=$(stat -c %s "$dir/good.mp3")
head -c $((size / 3)) "$dir/good.mp3" > "$dir/truncated.mp3"
# An ID3v2.3 tag holding one title frame and nothing after it.
printf 'ID3\x03\x00\x00\x00\x00\x00\x11TIT2\x00\x00\x00\x07\x00\x00\x00Naslov' > "$dir/tag only.mp3"
quiet sox -R -n -t raw -e signed -b 16 -r 8000 -c 1 "$dir/random bytes.mp3" synth 0.5 whitenoise
: > "$dir/empty.mp3"

# -- WAV files with odd formats -------------------------------------------------
# Header sizes that lie: the RIFF and data sizes claim 2 GB.
speech 22050 1 3 "$work/plain.wav" -t wavpcm -b 16
cp "$work/plain.wav" "$dir/lying header.wav"
printf '\xf0\xff\xff\x7f' | dd of="$dir/lying header.wav" bs=1 seek=4 conv=notrunc status=none
printf '\xcc\xff\xff\x7f' | dd of="$dir/lying header.wav" bs=1 seek=40 conv=notrunc status=none
# The same with both sizes zero, as a writer that never finished leaves them.
cp "$work/plain.wav" "$dir/zero sizes.wav"
printf '\x00\x00\x00\x00' | dd of="$dir/zero sizes.wav" bs=1 seek=4 conv=notrunc status=none
printf '\x00\x00\x00\x00' | dd of="$dir/zero sizes.wav" bs=1 seek=40 conv=notrunc status=none
quiet sox -n -r 44100 -c 1 -b 16 "$dir/one frame.wav" synth 1s sine 440
speech 8000 1 3 "$dir/rate 8000.wav"
speech 6000 1 3 "$dir/rate 6000.wav"
speech 11025 1 3 "$dir/rate 11025.wav"
speech 96000 2 3 "$dir/hires 96k 24bit.wav" -b 24
# 32-bit float far beyond full scale (sox would clip it; ffmpeg keeps it).
quiet ffmpeg -nostdin -y -i "$work/plain.wav" -af volume=12 -c:a pcm_f32le "$dir/float over full scale.wav"
quiet sox -M "$work/voice.wav" "$work/voice.wav" "$work/voice.wav" "$work/voice.wav" "$work/voice.wav" \
  "$work/voice.wav" -r 48000 "$dir/six channels.wav" remix 1 2v0.8 3v0.6 4v0.5 5v0.3 6v0.2 pad 0 2
quiet sox -D -n -r 44100 -c 1 -b 16 "$dir/digital silence.wav" trim 0 90
quiet sox "$work/voice.wav" -r 44100 -c 1 "$dir/dc offset.wav" pad 0 3 trim 0 3 vol 0.4 dcshift 0.6

# -- Names a file system allows and a program may trip over ----------------------
speech 16000 1 2 "$work/name.wav"
quiet lame --quiet -b 48 "$work/name.wav" "$work/name.mp3"
cp "$work/name.wav" "$dir/name with  spaces .wav"
cp "$work/name.mp3" "$dir/\"quoted\" title.mp3"
cp "$work/name.mp3" "$dir/-leading dash.mp3"
cp "$work/name.wav" "$dir/Ђурђевдан – Žućkasta priča.wav"
cp "$work/name.mp3" "$dir/L'Étranger d'Artagnan.mp3"
cp "$work/name.wav" "$dir/UPPER CASE.WAV"

# -- Files that cannot be read -----------------------------------------------------
ln -s "$dir/no such recording.mp3" "$dir/dangling link.mp3"
ln -s "loop b.mp3" "$dir/loop a.mp3"
ln -s "loop a.mp3" "$dir/loop b.mp3"
mkfifo "$dir/named pipe.mp3"
mkdir "$dir/folder.mp3"
cp "$work/name.wav" "$dir/folder.mp3/inside.wav"

# -- A folder with a link loop and non-audio files ---------------------------------
mkdir -p "$dir/loop/deeper"
ln -s .. "$dir/loop/deeper/up"
ln -s "$dir" "$dir/loop/root"
cp "$work/name.wav" "$dir/loop/deeper/chapter.wav"
printf 'cover' > "$dir/loop/cover.jpg"
mkfifo "$dir/loop/pipe.txt"
ln -s "$dir/nowhere.txt" "$dir/loop/dangling.txt"
