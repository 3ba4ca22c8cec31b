#!/usr/bin/env bash
# Makes the Windows test kit's media, small and from ffmpeg's synthetic sources only, in
# formats that Windows' own parsers and decoders handle, and the list of what each must
# deliver downstream:
#   clip.avi  uncompressed video (64x48 BGR24, 10 frames at 10 fps) and PCM audio (8 kHz
#             mono 16-bit, 1 s);
#   tone.wav  PCM audio (8 kHz mono 16-bit, 1 s);
#   clip.mpg  an MPEG-1 system stream: MPEG-1 video (64x48, 25 frames at 25 fps) and
#             MPEG-1 Layer II audio (44.1 kHz mono).
# expected.txt: one line per file, "NAME VIDEO_FRAMES AUDIO_BYTES" (-1: no such stream).
# The counts follow from the settings above (frames = rate x duration, PCM bytes = sample
# rate x duration x 2; Layer II decodes to 1152 samples per frame) and are checked
# against ffprobe's count of what was written.
# Usage: make-kit-media.sh OUTDIR   (FFMPEG and FFPROBE name the programs, if not on PATH)
set -euo pipefail
out=${1:?usage: $0 OUTDIR}
mkdir -p "$out"
ff=("${FFMPEG:-ffmpeg}" -nostdin -v error -y -bitexact)
ffprobe=${FFPROBE:-ffprobe}

probe() {  # probe FILE SELECT ENTRIES: ffprobe's value for one stream
  "$ffprobe" -v error -select_streams "$2" -count_frames -count_packets \
    -show_entries "stream=$3" -of csv=p=0 "$1"
}
audio_bytes() {  # audio_bytes FILE: the bytes of the first audio stream's packets
  "$ffprobe" -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 "$1" |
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

avi_frames=10 avi_bytes=$((8000 * 1 * 2))
wav_bytes=$((8000 * 1 * 2))
mpg_frames=25
[[ $(probe "$out/clip.avi" v:0 nb_read_frames) == "$avi_frames" ]] || fail "clip.avi: frame count"
[[ $(audio_bytes "$out/clip.avi") == "$avi_bytes" ]] || fail "clip.avi: audio length"
[[ $(audio_bytes "$out/tone.wav") == "$wav_bytes" ]] || fail "tone.wav: audio length"
[[ $(probe "$out/clip.mpg" v:0 nb_read_frames) == "$mpg_frames" ]] || fail "clip.mpg: frame count"
# Every Layer II frame written decodes to 1152 mono 16-bit samples.
mp2_frames=$(probe "$out/clip.mpg" a:0 nb_read_packets)
((mp2_frames >= 38)) || fail "clip.mpg: $mp2_frames audio frames for one second"
mpg_bytes=$((mp2_frames * 1152 * 2))

printf '%s\r\n' "clip.avi $avi_frames $avi_bytes" "tone.wav -1 $wav_bytes" \
  "clip.mpg $mpg_frames $mpg_bytes" > "$out/expected.txt"
