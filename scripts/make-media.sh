#!/usr/bin/env bash
# Generates the sample media used by the end-to-end tests, the benchmarks and the demo,
# from ffmpeg's synthetic sources only (a moving test pattern and a tone):
#   clip.mp4   H.264 (MPEG-4 part 2 without libx264) + AAC
#   clip.mkv   MPEG-4 part 2 + Vorbis (FLAC without libvorbis), Matroska
#   clip.avi   MPEG-4 part 2 + MP3 (PCM without libmp3lame), AVI
#   clip.ts    MPEG-2 video + MP2, MPEG transport stream
#   clip.ogg   Theora + Vorbis (FLAC alone without them), Ogg
#   clip.wav   16-bit PCM, WAV
#   clip.flac  FLAC
#   large.wav  about 69 MiB of 16-bit PCM (6 minutes), for long reads and large offsets
# Usage: make-media.sh OUTDIR [NAME...]   (no NAME: all of them)
# Files already made by this version of the script are kept (the cache); each file is
# written under a temporary name and renamed, so an interrupted run leaves no half file.
set -euo pipefail

VERSION=1
out=${1:?usage: make-media.sh OUTDIR [NAME...]}
shift
names=("$@")
((${#names[@]})) || names=(clip.mp4 clip.mkv clip.avi clip.ts clip.ogg clip.wav clip.flac large.wav)

command -v ffmpeg >/dev/null || { echo "make-media.sh: ffmpeg is not installed" >&2; exit 2; }
mkdir -p "$out"

encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
has() { grep -q " $1 " <<<"$encoders"; }

# Three seconds of a 320x240 test pattern at 25 frames/s, and a 1 kHz tone at 48 kHz stereo.
video=(-f lavfi -i "testsrc=size=320x240:rate=25:duration=3")
tone=(-f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=3" -ac 2)

args_for() {
  case $1 in
    clip.mp4)
      if has libx264; then v=(-c:v libx264 -preset veryfast -pix_fmt yuv420p); else v=(-c:v mpeg4 -q:v 5); fi
      echo "${video[*]} ${tone[*]} ${v[*]} -c:a aac -b:a 96k -f mp4" ;;
    clip.mkv)
      if has libvorbis; then a=(-c:a libvorbis -q:a 3); else a=(-c:a flac); fi
      echo "${video[*]} ${tone[*]} -c:v mpeg4 -q:v 5 ${a[*]} -f matroska" ;;
    clip.avi)
      if has libmp3lame; then a=(-c:a libmp3lame -b:a 96k); else a=(-c:a pcm_s16le); fi
      echo "${video[*]} ${tone[*]} -c:v mpeg4 -q:v 5 ${a[*]} -f avi" ;;
    clip.ts)
      echo "${video[*]} ${tone[*]} -c:v mpeg2video -q:v 5 -c:a mp2 -b:a 128k -f mpegts" ;;
    clip.ogg)
      if has libtheora && has libvorbis; then
        echo "${video[*]} ${tone[*]} -c:v libtheora -q:v 5 -c:a libvorbis -q:a 3 -f ogg"
      else
        echo "${tone[*]} -c:a flac -f ogg"
      fi ;;
    clip.wav)
      echo "${tone[*]} -c:a pcm_s16le -f wav" ;;
    clip.flac)
      echo "${tone[*]} -c:a flac -f flac" ;;
    large.wav)
      echo "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=375 -ac 2 -c:a pcm_s16le -f wav" ;;
    *)
      echo "make-media.sh: unknown name $1" >&2; return 2 ;;
  esac
}

for name in "${names[@]}"; do
  args=$(args_for "$name")
  stamp="$out/.$name.stamp"
  want="$VERSION $args"
  if [[ -s $out/$name && -f $stamp && $(<"$stamp") == "$want" ]]; then
    continue
  fi
  echo "make-media.sh: making $name" >&2
  tmp="$out/.$name.tmp"
  # shellcheck disable=SC2086  # the argument text is split on purpose (no spaces in values)
  ffmpeg -nostdin -hide_banner -loglevel error -y $args "$tmp"
  mv -f "$tmp" "$out/$name"
  printf '%s' "$want" >"$stamp"
done
