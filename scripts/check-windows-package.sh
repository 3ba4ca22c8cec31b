#!/usr/bin/env bash
# Makes the Windows release ZIP with CPack from a Windows build and checks what it holds:
# exactly the expected files under one top folder; the DLL and the tool stripped, each
# with a .gnu_debuglink naming its debug file beside it, whose checksum it carries; the
# debug files holding the debug information; the header as in the source tree; and the
# DLL and the tool themselves as scripts/check-windows-module.sh wants them. Prints the
# ZIP's contents with their sizes. Exits non-zero on any deviation.
# Usage: scripts/check-windows-package.sh BUILD_DIR VERSION
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 BUILD_DIR VERSION}" && pwd)
version=${2:?usage: $0 BUILD_DIR VERSION}
root=$(cd "$(dirname "$0")/.." && pwd)

objdump=objdump
command -v i686-w64-mingw32-objdump >/dev/null && objdump=i686-w64-mingw32-objdump
objcopy=objcopy
command -v i686-w64-mingw32-objcopy >/dev/null && objcopy=i686-w64-mingw32-objcopy

failures=0
fail() {
  echo "check-windows-package: $*" >&2
  failures=$((failures + 1))
}

top=streampull-$version-win32
zip=$build_dir/package/$top.zip
rm -f "$zip"
(cd "$build_dir" && cpack -G ZIP --config CPackConfig.cmake >/dev/null)
[[ -f $zip ]] || {
  echo "check-windows-package: cpack made no $zip" >&2
  exit 1
}

echo "== $zip ($(stat -c %s "$zip") bytes)"
unzip -l "$zip"

expected=$(printf "$top/%s\n" README.txt bin/streampull.dll bin/streampull.dll.debug \
  bin/streampull.exe bin/streampull.exe.debug include/stream_pull_load.h lib/streampull.def \
  docs/windows.md examples/CMakeLists.txt examples/play_file.cpp examples/load_stream.c | sort)
found=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
if [[ $found != "$expected" ]]; then
  fail "contents differ from the expected list:"
  diff <(echo "$expected") <(echo "$found") >&2 || true
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$zip" -d "$scratch"
dir=$scratch/$top

for binary in bin/streampull.dll bin/streampull.exe; do
  file=$dir/$binary
  [[ -f $file ]] || continue
  sections=$("$objdump" -h "$file")
  grep -q '\.debug_' <<<"$sections" && fail "$binary: not stripped (has debug sections)"
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$binary: no .gnu_debuglink"
  debug=$file.debug
  [[ -f $debug ]] || continue
  grep -q '\.debug_info' <<<"$("$objdump" -h "$debug")" ||
    fail "$binary.debug: holds no debug information"
  # .gnu_debuglink: the debug file's name, zero padding to 4 bytes, its CRC-32.
  "$objcopy" --dump-section ".gnu_debuglink=$scratch/link" "$file" "$scratch/ignored" 2>/dev/null ||
    fail "$binary: .gnu_debuglink cannot be read"
  if ! python3 - "$scratch/link" "$debug" <<'EOF'; then
import os, struct, sys, zlib
link = open(sys.argv[1], "rb").read()
name = link.split(b"\0", 1)[0].decode()
crc = struct.unpack("<I", link[-4:])[0]
debug = open(sys.argv[2], "rb").read()
ok = name == os.path.basename(sys.argv[2]) and crc == zlib.crc32(debug) & 0xFFFFFFFF
sys.exit(0 if ok else 1)
EOF
    fail "$binary: .gnu_debuglink does not name $(basename "$debug") with its checksum"
  fi
done

cmp -s "$dir/include/stream_pull_load.h" "$root/include/stream_pull_load.h" ||
  fail "include/stream_pull_load.h differs from the source tree's"
bash "$root/scripts/check-windows-module.sh" "$dir" "$version" >/dev/null ||
  fail "the packaged DLL or tool fails check-windows-module.sh"

if ((failures)); then
  echo "check-windows-package: $failures problem(s)" >&2
  exit 1
fi
echo "check-windows-package: $top.zip: all checks passed"
