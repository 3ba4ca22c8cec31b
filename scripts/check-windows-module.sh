#!/usr/bin/env bash
# Checks what a Windows build produced (32-bit or 64-bit, as built):
# - streampull.dll: a DLL of the build's bitness (PE32 for x86, PE32+ for x64) with an
#   entry point that exports exactly the COM server entry points and DllInstall (listed below), imports
#   only system libraries (the C and C++ run-times are linked in; msvcrt.dll is the
#   system's C run-time) and carries a version resource that names the filter, the
#   project version and the copyright;
# - streampull.exe (when built): a console program of the same bitness that imports only
#   system libraries, with the same version and an application manifest that makes UTF-8
#   its active code page.
# - both: hardened as the build promises: ASLR (DYNAMIC_BASE, with base relocations),
#   NX_COMPAT, HIGH_ENTROPY_VA at 64 bits, and with GUARD=cf also Control Flow Guard:
#   GUARD_CF set, a load configuration whose guard flags say the code is instrumented and
#   a table of valid call targets is present, that table not empty, and the check (32-bit)
#   or dispatch (64-bit) pointer set. Prints the flags it saw, one line per binary.
# Exits non-zero on any deviation.
# Usage: scripts/check-windows-module.sh BUILD_DIR VERSION [32|64] [cf|nocf]
#        (defaults: 32, nocf)
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR VERSION [32|64] [cf|nocf]}
version=${2:?usage: $0 BUILD_DIR VERSION [32|64] [cf|nocf]}
bits=${3:-32}
guard=${4:-nocf}
[[ $guard == cf || $guard == nocf ]] || {
  echo "check-windows-module: the guard argument must be cf or nocf, not $guard" >&2
  exit 2
}
readobj=$(command -v llvm-readobj-19 || command -v llvm-readobj || true)
[[ -n $readobj ]] || {
  echo "check-windows-module: llvm-readobj is not installed (Debian: llvm-19)" >&2
  exit 2
}

# The module's exports, in one place.
expected_exports=(DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer)
copyright="Copyright (c) 2026 The streampull authors"

case $bits in
  32) triple=i686-w64-mingw32 format=pei-i386 magic=010b ;;
  64) triple=x86_64-w64-mingw32 format=pei-x86-64 magic=020b ;;
  *)
    echo "check-windows-module: bitness must be 32 or 64, not $bits" >&2
    exit 2
    ;;
esac
objdump=objdump
command -v $triple-objdump >/dev/null && objdump=$triple-objdump
strings_tool=strings
command -v $triple-strings >/dev/null && strings_tool=$triple-strings

failures=0
fail() {
  echo "check-windows-module: $*" >&2
  failures=$((failures + 1))
}

find_built() {
  find "$build_dir" -name "$1" -type f -not -path '*/_CPack_Packages/*' | head -n 1
}

# check_pe FILE dll|exe ALLOWED_IMPORTS... : format, kind, imports, version resource.
check_pe() {
  local file=$1 kind=$2
  shift 2
  local headers
  headers=$("$objdump" -p "$file")
  grep -q "file format $format\$" <<<"$headers" || fail "$file: not a $bits-bit x86 PE file"
  grep -Eq "^Magic[[:space:]]+$magic" <<<"$headers" || fail "$file: not a $bits-bit image ($magic)"
  local characteristics
  characteristics=$(sed -n '/^Characteristics/,/^$/p' <<<"$headers")
  if [[ $kind == dll ]]; then
    grep -q 'DLL' <<<"$characteristics" || fail "$file: not marked as a DLL"
  else
    grep -q 'DLL' <<<"$characteristics" && fail "$file: marked as a DLL"
    grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$headers" || fail "$file: not a console program"
  fi
  local entry
  entry=$(awk '/^AddressOfEntryPoint/ {print $2}' <<<"$headers")
  [[ -n $entry && $((16#$entry)) -ne 0 ]] || fail "$file: no entry point"

  local imports name allowed
  imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
  [[ -n $imports ]] || fail "$file: no import table found"
  for name in $imports; do
    allowed=0
    for system in "$@"; do [[ $name == "$system" ]] && allowed=1; done
    ((allowed)) || fail "$file: imports $name"
  done

  # Version resource (UTF-16 strings in .rsrc): the four-part file version and the
  # three-part product version.
  local wide
  wide=$("$strings_tool" -e l "$file")
  for text in VS_VERSION_INFO FileVersion ProductVersion FileDescription "Korvane Tessaline" \
    LegalCopyright "$copyright"; do
    grep -qF "$text" <<<"$wide" || fail "$file: version resource lacks \"$text\""
  done
  grep -qx "$version.0" <<<"$wide" || fail "$file: no file version $version.0"
  grep -qx "$version" <<<"$wide" || fail "$file: no product version $version"

  echo "$file: imports" $imports
  check_hardening "$file"
}

# check_hardening FILE: the DLL characteristics and the Control Flow Guard load
# configuration (see the top of this file).
check_hardening() {
  local file=$1 dump wanted flag seen=()
  dump=$("$readobj" --file-headers --coff-load-config "$file")
  wanted=(DYNAMIC_BASE NX_COMPAT)
  [[ $bits == 64 ]] && wanted+=(HIGH_ENTROPY_VA)
  [[ $guard == cf ]] && wanted+=(GUARD_CF)
  for flag in "${wanted[@]}"; do
    if grep -q "IMAGE_DLL_CHARACTERISTICS_$flag " <<<"$dump"; then
      seen+=("$flag")
    else
      fail "$file: no $flag in its DLL characteristics"
    fi
  done
  grep -q 'IMAGE_FILE_RELOCS_STRIPPED' <<<"$dump" && fail "$file: relocations stripped (no ASLR)"
  if [[ $guard == cf ]]; then
    local count pointer
    for flag in CF_INSTRUMENTED CF_FUNCTION_TABLE_PRESENT; do
      if grep -Eq "^[[:space:]]+$flag \(" <<<"$dump"; then
        seen+=("$flag")
      else
        fail "$file: the load configuration's guard flags lack $flag"
      fi
    done
    count=$(awk '/^ *GuardCFFunctionCount:/ {print $2}' <<<"$dump")
    [[ -n $count && $count -gt 0 ]] || fail "$file: no valid call targets in the guard table"
    seen+=("guard table: ${count:-0} targets")
    if [[ $bits == 32 ]]; then
      pointer=$(awk '/^ *GuardCFCheckFunction:/ {print $2}' <<<"$dump")
    else
      pointer=$(awk '/^ *GuardCFCheckDispatch:/ {print $2}' <<<"$dump")
    fi
    [[ -n $pointer && $((pointer)) -ne 0 ]] || fail "$file: no guard check/dispatch pointer"
  fi
  echo "$file: hardening:" "${seen[@]}"
}

dll=$(find_built streampull.dll)
if [[ -z $dll ]]; then
  echo "check-windows-module: no streampull.dll under $build_dir" >&2
  exit 1
fi
check_pe "$dll" dll kernel32.dll user32.dll advapi32.dll ole32.dll msvcrt.dll
headers=$("$objdump" -p "$dll")
imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
for needed in kernel32.dll advapi32.dll ole32.dll; do
  grep -qx "$needed" <<<"$imports" || fail "$dll: does not import $needed"
done
# Exports: the names of the [Ordinal/Name Pointer] table.
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
if [[ $exports != "$(printf '%s\n' "${expected_exports[@]}" | sort)" ]]; then
  fail "$dll: exports differ; found:" $exports
fi
echo "$dll: exports" $exports

tool=$(find_built streampull.exe)
if [[ -n $tool ]]; then
  check_pe "$tool" exe kernel32.dll user32.dll advapi32.dll ole32.dll msvcrt.dll shlwapi.dll \
    bcrypt.dll shell32.dll version.dll
  # The manifest is stored as it was written (UTF-8 text).
  manifest=$("$strings_tool" -a "$tool" | tr -d '\r')
  grep -q '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
    <<<"$manifest" || fail "$tool: no manifest making UTF-8 the active code page"
else
  echo "check-windows-module: no streampull.exe under $build_dir (the tool was not built)"
fi

if ((failures)); then
  echo "check-windows-module: $failures problem(s)" >&2
  exit 1
fi
echo "check-windows-module: $bits-bit, version $version; all checks passed"
