#!/usr/bin/env bash
# Checks what the Windows build produced:
# - streampull.dll: a 32-bit DLL with an entry point that exports exactly the four COM
#   server entry points and DllInstall, imports only system libraries (the C and C++ run-times are linked
#   in; msvcrt.dll is the system's C run-time) and carries a version resource that names
#   the filter and the project version;
# - streampull.exe (when built): a 32-bit console program that imports only system
#   libraries, with the same version and an application manifest that makes UTF-8 its
#   active code page.
# Exits non-zero on any deviation.
# Usage: scripts/check-windows-module.sh BUILD_DIR VERSION
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR VERSION}
version=${2:?usage: $0 BUILD_DIR VERSION}

objdump=objdump
command -v i686-w64-mingw32-objdump >/dev/null && objdump=i686-w64-mingw32-objdump
strings_tool=strings
command -v i686-w64-mingw32-strings >/dev/null && strings_tool=i686-w64-mingw32-strings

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
  grep -q 'file format pei-i386' <<<"$headers" || fail "$file: not a 32-bit x86 PE file"
  grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "$file: not a PE32 image"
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
  for text in VS_VERSION_INFO FileVersion ProductVersion FileDescription "Korvane Tessaline"; do
    grep -qF "$text" <<<"$wide" || fail "$file: version resource lacks \"$text\""
  done
  grep -qx "$version.0" <<<"$wide" || fail "$file: no file version $version.0"
  grep -qx "$version" <<<"$wide" || fail "$file: no product version $version"

  echo "$file: imports" $imports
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
expected_exports=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllInstall \
  DllRegisterServer DllUnregisterServer | sort)
if [[ $exports != "$expected_exports" ]]; then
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
echo "check-windows-module: version $version; all checks passed"
