#!/usr/bin/env bash
# Makes the Windows test kit's media, small and from ffmpeg's synthetic sources only, in
# containers that Windows' own splitters take, and the list of what each splitter output
# must deliver downstream:
#   clip.avi  uncompressed video (64x48 BGR24, 10 frames at 10 fps) and PCM audio (8 kHz
#             mono 16-bit, 1 s): AVI Splitter;
#   tone.wav  PCM audio (8 kHz mono 16-bit, 1 s): WAVE Parser;
#   clip.mpg  an MPEG-1 system stream: MPEG-1 video (64x48, 25 frames at 25 fps) and
#             MPEG-1 Layer II audio (44.1 kHz mono): MPEG-1 Stream Splitter.
# expected.txt: one line per splitter output, "FILE STREAM BYTES" (STREAM video or audio),
# BYTES the payload of that elementary stream in the file: ffprobe's sum of the stream's
# packets, checked against what the settings above give (frames x frame size, sample
# rate x duration x 2) and, for the MPEG-1 stream, against the sum of its packets'
# payloads read from their own headers (mpeg_payload_bytes.py).
# Usage: make-kit-media.sh OUTDIR   (FFMPEG, FFPROBE and PYTHON name the programs, if not
# on PATH)
set -euo pipefail
out=${1:?usage: $0 OUTDIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
ff=("${FFMPEG:-ffmpeg}" -nostdin -v error -y -bitexact)
ffprobe=${FFPROBE:-ffprobe}
python=${PYTHON:-python3}

stream_bytes() {  # stream_bytes FILE SELECT: the bytes of one stream's packets
  "$ffprobe" -v error -select_streams "$2" -show_entries packet=size -of csv=p=0 "$1" |
    awk '{ total += $1 } END { print total + 0 }'
}
fail() {
  echo "make-kit-media: $*" >&2
  exit 1
}

"${ff[@]}" -f lavfi -i testsrc=size=64x48:rate=10:duration=1 \
  -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 \
  -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 1 "$out/clip.avi"
"${ff[@]}" -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 \
  -c:a pcm_s16le -ac 1 "$out/tone.wav"
"${ff[@]}" -f lavfi -i testsrc=size=64x48:rate=25:duration=1 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 \
  -c:v mpeg1video -bf 0 -g 5 -b:v 200k -c:a mp2 -ac 1 -b:a 64k -f mpeg "$out/clip.mpg"

lines=()
expect() {  # expect FILE STREAM SELECT [BYTES]: a line, checked against BYTES if given
  local bytes
  bytes=$(stream_bytes "$out/$1" "$3")
  ((bytes > 0)) || fail "$1: no $2 bytes"
  [[ -z ${4:-} || $bytes == "$4" ]] || fail "$1: $bytes $2 bytes, not $4"
  lines+=("$1 $2 $bytes")
}
expect clip.avi video v:0 $((10 * 64 * 48 * 3))
expect clip.avi audio a:0 $((8000 * 1 * 2))
expect tone.wav audio a:0 $((8000 * 1 * 2))
expect clip.mpg video v:0
expect clip.mpg audio a:0
# The MPEG-1 splitter delivers packet payloads: they must add up to the same.
payloads=$("$python" "$here/mpeg_payload_bytes.py" "$out/clip.mpg")
while read -r stream bytes; do
  printf '%s\n' "${lines[@]}" | grep -qx "clip.mpg $stream $bytes" ||
    fail "clip.mpg: its packets hold $bytes $stream payload bytes, ffprobe counts otherwise"
done <<<"$payloads"

printf '%s\r\n' "${lines[@]}" > "$out/expected.txt"
