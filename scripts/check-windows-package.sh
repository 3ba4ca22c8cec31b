#!/usr/bin/env bash
# Makes the Windows release ZIPs with CPack from a Windows build and checks what they hold:
# - streampull-VERSION-winBITS.zip: exactly the expected files under one top folder of
#   that name; the DLL and the tool without debug sections, and as
#   scripts/check-windows-module.sh wants them; the header and LICENSE as in the source
#   tree; README.txt with Windows (CRLF) line endings.
# - streampull-VERSION-winBITS-symbols.zip, under the same top folder: LICENSE and each binary's debug information:
#   with SYMBOLS=pdb, bin/<file>.pdb, which the binary's debug directory names and whose
#   GUID and age match it, holding the module's (or the tool's) sources and functions
#   (scripts/check-windows-pdb.py, llvm-pdbutil); with SYMBOLS=dwarf, bin/<file>.debug,
#   which the binary's .gnu_debuglink names with its checksum, holding DWARF.
# - the packaged DLL and tool pass scripts/check-windows-module.sh, hardening included (GUARD
#   cf: Control Flow Guard too); the flags it saw are printed.
# Prints the ZIPs' contents with their sizes. Exits non-zero on any deviation.
# Usage: scripts/check-windows-package.sh BUILD_DIR VERSION [32|64] [pdb|dwarf] [cf|nocf]
#        (defaults: 32, dwarf, nocf)
set -euo pipefail

usage="usage: $0 BUILD_DIR VERSION [32|64] [pdb|dwarf] [cf|nocf]"
build_dir=$(cd "${1:?$usage}" && pwd)
version=${2:?$usage}
bits=${3:-32}
symbols=${4:-dwarf}
guard=${5:-nocf}
root=$(cd "$(dirname "$0")/.." && pwd)

case $bits in
  32) triple=i686-w64-mingw32 platform=win32 ;;
  64) triple=x86_64-w64-mingw32 platform=win64 ;;
  *)
    echo "check-windows-package: $usage" >&2
    exit 2
    ;;
esac
[[ $symbols == pdb || $symbols == dwarf ]] || {
  echo "check-windows-package: $usage" >&2
  exit 2
}
objdump=objdump
command -v $triple-objdump >/dev/null && objdump=$triple-objdump
objcopy=objcopy
command -v $triple-objcopy >/dev/null && objcopy=$triple-objcopy
pdbutil=$(command -v llvm-pdbutil-19 || command -v llvm-pdbutil || command -v llvm-pdbutil-14 || true)

failures=0
fail() {
  echo "check-windows-package: $*" >&2
  failures=$((failures + 1))
}

top=streampull-$version-$platform
zip=$build_dir/package/$top.zip
symbols_zip=$build_dir/package/$top-symbols.zip
rm -f "$zip" "$symbols_zip"
(cd "$build_dir" && cpack -G ZIP --config CPackConfig.cmake >/dev/null)
for archive in "$zip" "$symbols_zip"; do
  [[ -f $archive ]] || {
    echo "check-windows-package: cpack made no $archive" >&2
    exit 1
  }
  echo "== $archive ($(stat -c %s "$archive") bytes)"
  unzip -l "$archive"
done

# compare_contents ZIP EXPECTED: the ZIP holds exactly the EXPECTED files.
compare_contents() {
  local found
  found=$(unzip -Z1 "$1" | grep -v '/$' | sort)
  if [[ $found != "$2" ]]; then
    fail "$(basename "$1"): contents differ from the expected list:"
    diff <(echo "$2") <(echo "$found") >&2 || true
  fi
}
debug_suffix=$([[ $symbols == pdb ]] && echo pdb || echo debug)
compare_contents "$zip" "$(printf "$top/%s\n" LICENSE README.txt bin/streampull.dll \
  bin/streampull.exe include/stream_pull_load.h lib/streampull.def docs/windows.md \
  examples/CMakeLists.txt examples/play_file.cpp examples/load_stream.c | sort)"
# The symbols ZIP has the same top folder, so that unzipped over the release it puts each
# debug file beside its binary, where debuggers look first.
compare_contents "$symbols_zip" "$(printf "$top/%s\n" LICENSE \
  bin/streampull.dll.$debug_suffix bin/streampull.exe.$debug_suffix | sort)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$zip" -d "$scratch/release"
unzip -q "$symbols_zip" -d "$scratch/symbols"
dir=$scratch/release/$top
symbols_dir=$scratch/symbols/$top

# What the PDBs must hold: every source of the module (the Linux loader glue aside, and the
# event wrapper, which nothing in the module calls now that the engine sleeps on condition
# variables, so the linker leaves it out) and its exports; every source of the Windows tool
# and its entry point.
module_sources=$(cd "$root" && ls src/*/*.cpp |
  grep -v -e '^src/module/glue/' -e '^src/foundation/event_handle\.cpp$')
tool_sources=$(sed -n '/^set(sp_tool_read_sources/,/)/p' "$root/tools/CMakeLists.txt" |
  grep -o '[a-z_0-9]*\.cpp')
tool_sources="main.cpp $tool_sources"
exports=$(sed -n 's/^expected_exports=(\(.*\))$/\1/p' "$root/scripts/check-windows-module.sh")

for binary in bin/streampull.dll bin/streampull.exe; do
  file=$dir/$binary
  [[ -f $file ]] || continue
  sections=$("$objdump" -h "$file")
  grep -q '\.debug_' <<<"$sections" && fail "$binary: not stripped (has debug sections)"
  debug=$symbols_dir/$binary.$debug_suffix
  if [[ $symbols == pdb ]]; then
    [[ -f $debug ]] || continue
    if [[ -z $pdbutil ]]; then
      fail "llvm-pdbutil is not installed (Debian: llvm)"
      continue
    fi
    if [[ $binary == *.dll ]]; then
      # shellcheck disable=SC2086
      python3 "$root/scripts/check-windows-pdb.py" --pdbutil "$pdbutil" "$file" "$debug" \
        --sources $module_sources --functions $exports || fail "$binary: its PDB does not match"
    else
      # shellcheck disable=SC2086
      python3 "$root/scripts/check-windows-pdb.py" --pdbutil "$pdbutil" "$file" "$debug" \
        --sources $tool_sources --functions main || fail "$binary: its PDB does not match"
    fi
    continue
  fi
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$binary: no .gnu_debuglink"
  [[ -f $debug ]] || continue
  grep -q '\.debug_info' <<<"$("$objdump" -h "$debug")" ||
    fail "$binary.debug: holds no debug information"
  # .gnu_debuglink: the debug file's name, zero padding to 4 bytes, its CRC-32.
  "$objcopy" --dump-section ".gnu_debuglink=$scratch/link" "$file" "$scratch/ignored" 2>/dev/null ||
    fail "$binary: .gnu_debuglink cannot be read"
  if ! python3 - "$scratch/link" "$debug" <<'PYTHON'; then
import os, struct, sys, zlib
link = open(sys.argv[1], "rb").read()
name = link.split(b"\0", 1)[0].decode()
crc = struct.unpack("<I", link[-4:])[0]
debug = open(sys.argv[2], "rb").read()
ok = name == os.path.basename(sys.argv[2]) and crc == zlib.crc32(debug) & 0xFFFFFFFF
sys.exit(0 if ok else 1)
PYTHON
    fail "$binary: .gnu_debuglink does not name $(basename "$debug") with its checksum"
  fi
done

cmp -s "$dir/include/stream_pull_load.h" "$root/include/stream_pull_load.h" ||
  fail "include/stream_pull_load.h differs from the source tree's"
for licence in "$dir/LICENSE" "$symbols_dir/LICENSE"; do
  cmp -s "$licence" "$root/LICENSE" || fail "${licence#"$scratch"/}: not the source tree's LICENSE"
done
# Every line of README.txt ends in CR LF (Notepad before Windows 10 1809 shows bare LF
# files as one line).
if [[ -f $dir/README.txt ]] && grep -qv $'\r$' "$dir/README.txt"; then
  fail "README.txt has lines without a CR LF ending"
fi
if module_report=$(bash "$root/scripts/check-windows-module.sh" "$dir" "$version" "$bits" "$guard"); then
  grep ': hardening:' <<<"$module_report" | sed "s|$scratch/release/||"
else
  fail "the packaged DLL or tool fails check-windows-module.sh"
fi
echo "$top.zip: bin/streampull.dll SHA-256 $(sha256sum "$dir/bin/streampull.dll" | cut -d' ' -f1)"

if ((failures)); then
  echo "check-windows-package: $failures problem(s)" >&2
  exit 1
fi
echo "check-windows-package: $top.zip and $top-symbols.zip: all checks passed"
