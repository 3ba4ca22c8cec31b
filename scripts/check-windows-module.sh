#!/usr/bin/env bash
# Checks the Windows build of the module: a 32-bit DLL with an entry point that exports
# exactly the four COM server entry points, imports only system libraries (the C and
# C++ run-times are linked in; msvcrt.dll is the system's C run-time) and carries a
# version resource that names the filter. Exits non-zero on any deviation.
# Usage: scripts/check-windows-module.sh BUILD_DIR
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR}
dll=$(find "$build_dir" -name streampull.dll -type f | head -n 1)
if [[ -z $dll ]]; then
  echo "check-windows-module: no streampull.dll under $build_dir" >&2
  exit 1
fi

objdump=objdump
command -v i686-w64-mingw32-objdump >/dev/null && objdump=i686-w64-mingw32-objdump
strings_tool=strings
command -v i686-w64-mingw32-strings >/dev/null && strings_tool=i686-w64-mingw32-strings

failures=0
fail() {
  echo "check-windows-module: $*" >&2
  failures=$((failures + 1))
}

headers=$("$objdump" -p "$dll")

grep -q 'file format pei-i386' <<<"$headers" || fail "not a 32-bit x86 PE file"
grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "not a PE32 image"
grep -Eq '^Characteristics' <<<"$headers" || fail "no file characteristics"
grep -q 'DLL' <<<"$(sed -n '/^Characteristics/,/^$/p' <<<"$headers")" || fail "not marked as a DLL"
entry=$(awk '/^AddressOfEntryPoint/ {print $2}' <<<"$headers")
[[ -n $entry && $((16#$entry)) -ne 0 ]] || fail "no entry point"

# Exports: the names of the [Ordinal/Name Pointer] table.
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
expected_exports=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllRegisterServer \
  DllUnregisterServer | sort)
if [[ $exports != "$expected_exports" ]]; then
  fail "exports differ; found:" $exports
fi

# Imports: every imported DLL must be one of the system libraries.
imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
[[ -n $imports ]] || fail "no import table found"
for name in $imports; do
  case $name in
    kernel32.dll | user32.dll | advapi32.dll | ole32.dll | msvcrt.dll) ;;
    *) fail "imports $name" ;;
  esac
done
for needed in kernel32.dll advapi32.dll ole32.dll; do
  grep -qx "$needed" <<<"$imports" || fail "does not import $needed"
done

# Version resource (UTF-16 strings in .rsrc).
wide=$("$strings_tool" -e l "$dll")
for text in VS_VERSION_INFO FileVersion ProductVersion FileDescription "Korvane Tessaline"; do
  grep -qF "$text" <<<"$wide" || fail "version resource lacks \"$text\""
done

if ((failures)); then
  echo "check-windows-module: $dll: $failures problem(s)" >&2
  exit 1
fi
echo "check-windows-module: $dll: exports" $exports "; imports" $imports "; version resource present"
