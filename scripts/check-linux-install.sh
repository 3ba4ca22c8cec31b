#!/usr/bin/env bash
# Installs a Linux build into a scratch prefix and checks what `cmake --install` put there:
# the module, the platform library under the project's name, the tool and the public
# header. The installed tool then registers the installed module into a registry file of
# the scratch folder and reads the registration back, with no library path set, so both
# run from the prefix alone.
# Usage: scripts/check-linux-install.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
  echo "check-linux-install: $*" >&2
  failures=$((failures + 1))
}

echo "== installed into $prefix:"
(cd "$prefix" && find . -type f | sort | sed 's|^\./|  |')

module=$(find "$prefix" -name streampull.so -type f)
platform=$(find "$prefix" -name libstreampull_platform.so -type f)
tool=$prefix/bin/streampull
[[ -n $module ]] || fail "no module streampull.so"
[[ -n $platform ]] || fail "no platform library libstreampull_platform.so"
[[ -n $module && -n $platform && $(dirname "$module") == $(dirname "$platform") ]] ||
  fail "the module and the platform library are not in one folder"
cmp -s "$prefix/include/stream_pull_load.h" "$(dirname "$0")/../include/stream_pull_load.h" ||
  fail "include/stream_pull_load.h missing or not the source tree's"

if [[ -x $tool && -n $module ]]; then
  registry=$prefix/registry.txt
  if ! env -u LD_LIBRARY_PATH "$tool" register --module "$module" --registry "$registry" \
    >"$prefix/register.out" 2>&1; then
    cat "$prefix/register.out" >&2
    fail "the installed tool did not register the installed module"
  fi
  # The registry file keeps the values encoded: the tool reads them back.
  env -u LD_LIBRARY_PATH "$tool" info --registry "$registry" 2>&1 | grep -qF "$module" ||
    fail "the registered server is not $module"
elif [[ -e $tool ]]; then
  fail "bin/streampull is not executable"
else
  echo "check-linux-install: no tool in this build (SP_TOOLS=OFF)"
fi

if ((failures)); then
  echo "check-linux-install: $failures problem(s)" >&2
  exit 1
fi
echo "check-linux-install: all checks passed"
