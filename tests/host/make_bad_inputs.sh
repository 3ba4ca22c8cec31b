#!/usr/bin/env bash
# Makes the bad inputs of the end-to-end tests from the generated clips:
#   empty.bin           no bytes
#   text.bin            text that is no media format
#   folder/             a directory given as a file
#   truncated.mkv/.wav/.ts/.flac   the first 60% of a clip
# Usage: make_bad_inputs.sh MEDIA_DIR OUT_DIR
set -euo pipefail
media=$1
out=$2
mkdir -p "$out/folder"
: >"$out/empty.bin"
for i in $(seq 200); do echo "line $i: this text is not in any media format"; done >"$out/text.bin"
for ext in mkv wav ts flac; do
  size=$(stat -c %s "$media/clip.$ext")
  head -c $((size * 6 / 10)) "$media/clip.$ext" >"$out/truncated.$ext"
done
