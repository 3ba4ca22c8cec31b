#!/usr/bin/env bash
# Makes the bad inputs of the end-to-end tests from the generated clips:
#   empty.bin           no bytes
#   text.bin            text that is no media format
#   folder/             a directory given as a file
#   truncated.mkv/.wav/.ts/.flac   the first 60% of a clip
#   gone-registry.txt   a registry naming a module file that has since been deleted
# Usage: make_bad_inputs.sh MEDIA_DIR OUT_DIR TOOL MODULE
set -euo pipefail
media=$1
out=$2
tool=$3
module=$4
mkdir -p "$out/folder"
: >"$out/empty.bin"
for i in $(seq 200); do echo "line $i: this text is not in any media format"; done >"$out/text.bin"
for ext in mkv wav ts flac; do
  size=$(stat -c %s "$media/clip.$ext")
  head -c $((size * 6 / 10)) "$media/clip.$ext" >"$out/truncated.$ext"
done
cp "$module" "$out/gone-module.so"
rm -f "$out/gone-registry.txt"
"$tool" register --module "$out/gone-module.so" --registry "$out/gone-registry.txt" >/dev/null
rm -f "$out/gone-module.so"
