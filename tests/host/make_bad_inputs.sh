#!/usr/bin/env bash
# Makes the bad inputs of the end-to-end tests from the generated clips:
#   empty.bin           no bytes
#   text.bin            text that is no media format
#   folder/             a directory given as a file
#   truncated.mkv/.wav/.ts/.flac   the first 60% of a clip
#   one.bin             one byte
#   gone-registry.txt   a registry naming a module file that has since been deleted
#   text-registry.txt   a registry naming a module file that is text
#   damaged-registry.txt  a registry file that is not one (the platform refuses it)
#   locked-registry.txt   a registry file whose lock file cannot be made (a folder is in
#                         its place), so that every change of it fails
#   list.txt            a checksum list
# Usage: make_bad_inputs.sh MEDIA_DIR OUT_DIR TOOL MODULE
set -euo pipefail
media=$1
out=$2
tool=$3
module=$4
mkdir -p "$out/folder"
: >"$out/empty.bin"
printf x >"$out/one.bin"
for i in $(seq 200); do echo "line $i: this text is not in any media format"; done >"$out/text.bin"
for ext in mkv wav ts flac; do
  size=$(stat -c %s "$media/clip.$ext")
  head -c $((size * 6 / 10)) "$media/clip.$ext" >"$out/truncated.$ext"
done
cp "$module" "$out/gone-module.so"
rm -f "$out/gone-registry.txt"
"$tool" register --module "$out/gone-module.so" --registry "$out/gone-registry.txt" >/dev/null
rm -f "$out/gone-module.so"
cp "$module" "$out/text-module.so"
rm -f "$out/text-registry.txt"
"$tool" register --module "$out/text-module.so" --registry "$out/text-registry.txt" >/dev/null
cp "$out/text.bin" "$out/text-module.so"
echo "this is not a registry file" >"$out/damaged-registry.txt"
rm -rf "$out/locked-registry.txt" "$out/locked-registry.txt.lock" "$out/no-folder"
mkdir "$out/locked-registry.txt.lock"
echo "$(sha256sum "$out/one.bin")" >"$out/list.txt"
