#!/usr/bin/env bash
# Checks a Windows test kit ZIP (streampull-VERSION-tests-win32.zip / -win64.zip):
# - exactly the expected files under one top folder named like the ZIP: run-tests.cmd,
#   streampull.dll, graph_check.exe, each test program, media/clip.avi, media/tone.wav,
#   media/clip.mpg and media/expected.txt (a line "FILE video|audio BYTES" per splitter
#   output: clip.avi video and audio, tone.wav audio, clip.mpg video and audio);
# - streampull.dll is the release DLL byte for byte: the same SHA-256 as bin/streampull.dll
#   in RELEASE_ZIP (the release of the same bitness); both hashes are printed;
# - every EXE and DLL is a PE file for the kit's machine (i386 or x86-64);
# - the module imports only system libraries and exports exactly the module's entry points
#   (the list of scripts/check-windows-module.sh);
# - no program imports a MinGW run-time DLL (libstdc++, libgcc, winpthreads: all linked in);
# - graph_check.exe, the host of the DLL, is built with Control Flow Guard (GUARD_CF), so
#   that Windows enforces the DLL's guard checks in its process;
# - run-tests.cmd has CRLF line ends only; its bitness is filled in; it runs with delayed
#   expansion and tests exit codes with `if !errorlevel! neq 0` (never `if errorlevel`,
#   which misses the negative codes of crashes); every path it builds from its own folder
#   or its arguments stands in quotes; it registers for the machine when elevated (fltMC
#   answers) and for the user otherwise, and unregisters the same way.
# Exits non-zero on any deviation.
# Usage: scripts/check-windows-kit.sh KIT_ZIP 32|64 "TEST_PROGRAM..." RELEASE_ZIP
#        (test programs blank- or ;-separated)
set -euo pipefail

usage="usage: $0 KIT_ZIP 32|64 TEST_PROGRAMS RELEASE_ZIP"
zip=${1:?$usage}
bits=${2:?$usage}
# The test programs' names, separated by blanks or semicolons (a CMake list).
programs_text=${3:?$usage}
release_zip=${4:?$usage}
read -r -a programs <<<"${programs_text//;/ }"

case $bits in
  32) format=pei-i386 objdump=i686-w64-mingw32-objdump ;;
  64) format=pei-x86-64 objdump=x86_64-w64-mingw32-objdump ;;
  *) echo "check-windows-kit: bits must be 32 or 64" >&2; exit 2 ;;
esac
command -v "$objdump" >/dev/null || objdump=objdump

# The module's exports: the one list, kept in the module check.
module_check=$(dirname "$0")/check-windows-module.sh
exports_line=$(grep -m1 '^expected_exports=(' "$module_check") ||
  { echo "check-windows-kit: no expected_exports in $module_check" >&2; exit 2; }
eval "$exports_line"

failures=0
fail() {
  echo "check-windows-kit: $*" >&2
  failures=$((failures + 1))
}

[[ -f $zip ]] || { echo "check-windows-kit: $zip: no such file" >&2; exit 1; }
top=$(basename "$zip" .zip)
[[ $top =~ ^streampull-[0-9]+\.[0-9]+\.[0-9]+-tests-win$bits$ ]] || fail "$zip: unexpected name"

expected=(run-tests.cmd streampull.dll graph_check.exe media/clip.avi media/tone.wav
  media/clip.mpg media/expected.txt)
((${#programs[@]})) || fail "no test programs named"
for program in "${programs[@]}"; do expected+=("$program.exe"); done
want=$(printf "$top/%s\n" "${expected[@]}" | sort)
have=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
if [[ $want != "$have" ]]; then
  fail "$zip: file list differs (< expected, > found):"
  diff <(echo "$want") <(echo "$have") >&2 || true
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
kit=$work/$top

imports_of() {
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr 'A-Z' 'a-z' | sort -u
}

for file in "$kit"/*.exe "$kit"/*.dll; do
  [[ -f $file ]] || continue
  name=$(basename "$file")
  headers=$("$objdump" -p "$file")
  grep -q "file format $format\$" <<<"$headers" || fail "$name: not a $format file"
  imports=$(imports_of "$file")
  [[ -n $imports ]] || fail "$name: no import table"
  for dll in $imports; do
    case $dll in
      libstdc++*.dll | libgcc*.dll | libwinpthread*.dll | libgomp*.dll | libssp*.dll | libatomic*.dll)
        fail "$name: imports the MinGW run-time $dll" ;;
    esac
  done
done

# The module: system libraries only, and the COM server's entry points.
if [[ -f $kit/streampull.dll ]]; then
  for dll in $(imports_of "$kit/streampull.dll"); do
    case $dll in
      kernel32.dll | advapi32.dll | ole32.dll | oleaut32.dll | user32.dll | msvcrt.dll | shlwapi.dll) ;;
      *) fail "streampull.dll: imports $dll, not a system library" ;;
    esac
  done
  exports=$("$objdump" -p "$kit/streampull.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
  if [[ $exports != "$(printf '%s\n' "${expected_exports[@]}" | sort)" ]]; then
    fail "streampull.dll: exports differ; found:" $exports
  fi
fi

# The release DLL, byte for byte.
if [[ -f $kit/streampull.dll ]]; then
  if [[ ! -f $release_zip ]]; then
    fail "$release_zip: no such file"
  else
    release_top=$(basename "$release_zip" .zip)
    unzip -q "$release_zip" "$release_top/bin/streampull.dll" -d "$work/release" ||
      fail "$release_zip: no $release_top/bin/streampull.dll"
    kit_hash=$(sha256sum "$kit/streampull.dll" | cut -d' ' -f1)
    release_hash=$(sha256sum "$work/release/$release_top/bin/streampull.dll" 2>/dev/null | cut -d' ' -f1)
    echo "check-windows-kit: $top/streampull.dll SHA-256 $kit_hash"
    echo "check-windows-kit: $release_top.zip bin/streampull.dll SHA-256 ${release_hash:-none}"
    [[ $kit_hash == "$release_hash" ]] ||
      fail "streampull.dll is not the release DLL of $(basename "$release_zip")"
  fi
fi

# The host runs with Control Flow Guard.
readobj=$(command -v llvm-readobj-19 || command -v llvm-readobj || true)
if [[ -z $readobj ]]; then
  fail "llvm-readobj is not installed (Debian: llvm-19)"
elif [[ -f $kit/graph_check.exe ]]; then
  "$readobj" --file-headers "$kit/graph_check.exe" | grep -q 'IMAGE_DLL_CHARACTERISTICS_GUARD_CF ' ||
    fail "graph_check.exe: not built with Control Flow Guard"
fi

cmd=$kit/run-tests.cmd
if [[ -f $cmd ]]; then
  # Every line ends in CR LF, the last one too, and no CR stands anywhere else.
  lines=$(tr -cd '\n' <"$cmd" | wc -c)
  crlf=$(grep -c $'\r$' "$cmd" || true)
  carriage=$(tr -cd '\r' <"$cmd" | wc -c)
  [[ $lines -gt 0 && $crlf == "$lines" && $carriage == "$lines" && $(tail -c 1 "$cmd" | od -An -tx1) == " 0a" ]] ||
    fail "run-tests.cmd: not CRLF throughout ($lines lines, $crlf ending in CRLF, $carriage CRs)"
  text=$(tr -d '\r' <"$cmd")
  grep -q "^set \"bits=$bits\"\$" <<<"$text" || fail "run-tests.cmd: bitness $bits not filled in"
  grep -qi '^setlocal .*EnableDelayedExpansion' <<<"$text" || fail "run-tests.cmd: no delayed expansion"
  grep -qi 'if errorlevel' <<<"$text" && fail "run-tests.cmd: tests an exit code with 'if errorlevel'"
  grep -Eqi 'if !errorlevel! neq 0 \(' <<<"$text" || fail "run-tests.cmd: no 'if !errorlevel! neq 0'"
  # Outside quotes, no expansion of a path: the kit folder, the DLL, the output folder,
  # the script's own folder or a for-loop's file.
  if unquoted=$(sed -e 's/"[^"]*"//g' <<<"$text" | grep -En '%(kit|dll|out|regsvr32)%|%~dp0|%%~[a-z]*[fnx][a-z]*'); then
    fail "run-tests.cmd: a path outside quotes: $unquoted"
  fi
  for line in 'fltMC.exe" >nul 2>&1' 'set "register="' 'set "unregister=/u"' \
    'set "register=/n /i:user"' 'set "unregister=/u /n /i:user"' \
    '"%regsvr32%" /s !register! "%dll%"' '"%regsvr32%" /s !unregister! "%dll%"'; do
    grep -qF -- "$line" <<<"$text" || fail "run-tests.cmd: no '$line'"
  done
fi

if [[ -f $kit/media/expected.txt ]]; then
  outputs=$(tr -d '\r' <"$kit/media/expected.txt" | awk '{print $1, $2}' | sort | tr '\n' ',')
  [[ $outputs == "clip.avi audio,clip.avi video,clip.mpg audio,clip.mpg video,tone.wav audio," ]] ||
    fail "media/expected.txt lists: $outputs"
  if tr -d '\r' <"$kit/media/expected.txt" | awk 'NF != 3 || $3 !~ /^[1-9][0-9]*$/' | grep -q .; then
    fail "media/expected.txt: a line is not FILE STREAM BYTES"
  fi
fi

if ((failures)); then
  echo "check-windows-kit: $failures problem(s) in $zip" >&2
  exit 1
fi
echo "check-windows-kit: $zip: ${#expected[@]} files, $format, the release DLL, a guarded host, no MinGW run-time imports: OK"
