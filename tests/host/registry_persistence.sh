#!/usr/bin/env bash
# A registration persists across processes in the registry file the tool chose: for each
# way of naming that file, `register` in one process, then `read` (CoCreateInstance) and
# `info` in others, then `unregister`, after which `read` finds no registration. Each
# command says which file it used, and no other file is written. `register --user` and
# `unregister --user` do the same in the user's classes only, and a machine-wide
# `register` and `unregister` beside them leave the user's classes as they were. Runs
# only below WORKDIR, which also serves as every HOME.
# Usage: registry_persistence.sh TOOL MODULE CLIP WORKDIR
set -uo pipefail
tool=$1
module=$2
clip=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "FAILED: $*"
  exit 1
}

# name | environment | --registry FILE | the file used | how the tool names its origin
cases=(
  "xdg|XDG_DATA_HOME=$work/xdg HOME=$work/home1||$work/xdg/streampull/registry.txt|the per-user default"
  "home|HOME=$work/home2||$work/home2/.local/share/streampull/registry.txt|the per-user default"
  "relative_xdg|XDG_DATA_HOME=data HOME=$work/home3||$work/home3/.local/share/streampull/registry.txt|the per-user default"
  "environment|SP_REGISTRY_FILE=$work/env.txt HOME=$work/home4||$work/env.txt|from SP_REGISTRY_FILE"
  "option|SP_REGISTRY_FILE=$work/unused.txt HOME=$work/home5|$work/option.txt|$work/option.txt|from --registry"
)
expected_files=()
for row in "${cases[@]}"; do
  IFS='|' read -r name environment option file origin <<<"$row"
  echo "== $name: $environment ${option:+--registry $option}"
  expected_files+=("$file")
  streampull() {
    # A fresh process each time, with only this case's variables.
    # shellcheck disable=SC2086
    (cd "$work" && env -u XDG_DATA_HOME -u SP_REGISTRY_FILE -u HOME $environment \
      "$tool" "$@" ${option:+--registry "$option"}) >"$work/out" 2>"$work/err"
    local status=$?
    cat "$work/out" "$work/err"
    return $status
  }
  said="$file ($origin)"

  streampull register --module "$module" || fail "$name: register exited $?"
  grep -qF "registry:         $said" "$work/out" || fail "$name: register does not say '$said'"
  [[ -s $file ]] || fail "$name: $file was not written"
  if [[ $origin == "the per-user default" ]]; then
    mode=$(stat -c %a "$(dirname "$file")")
    [[ $mode == 700 ]] || fail "$name: the per-user folder has mode $mode, expected 700"
  fi

  streampull read "$clip" || fail "$name: read after register exited $?"
  sha256sum "$clip" | cmp -s - "$work/out" || fail "$name: read's stdout is not sha256sum's"

  streampull info || fail "$name: info exited $?"
  grep -qF "registry:         $said" "$work/out" || fail "$name: info does not say '$said'"
  grep -qF "server:           $(realpath "$module")" "$work/out" ||
    fail "$name: info shows another server"

  streampull unregister --module "$module" || fail "$name: unregister exited $?"
  streampull read "$clip"
  status=$?
  ((status == 7)) || fail "$name: read after unregister exited $status, expected 7"
  grep -qF "not registered in $said" "$work/err" || fail "$name: the message does not name '$said'"
done

echo "== register --user, then unregister --user"
environment="SP_REGISTRY_FILE=$work/env.txt HOME=$work/home4"
option=
tab=$'\t'
user_key="K${tab}1${tab}[0-9]*${tab}Software\\\\Classes\\\\CLSID\\\\{7D1904BF-597C-4D3C-87D9-FABAF0986A57}$"
streampull register --user --module "$module" || fail "register --user exited $?"
grep -qF 'DllInstall(TRUE, "user")' "$work/out" || fail "register --user did not call DllInstall"
grep -q "$user_key" "$work/env.txt" || fail "register --user: no class key in the user's classes"
grep -q "^[KV]${tab}2${tab}.*7D1904BF" "$work/env.txt" && fail "register --user wrote the machine's classes"
streampull read "$clip" || fail "read after register --user exited $?"
# A machine-wide registration beside it, and its removal, leave the user's alone.
user_records=$(grep "^[KV]${tab}1${tab}" "$work/env.txt")
streampull register --module "$module" || fail "register after register --user exited $?"
grep -q "^K${tab}2${tab}[0-9]*${tab}Software\\\\Classes\\\\CLSID\\\\{7D1904BF" "$work/env.txt" ||
  fail "register after register --user: no class key in the machine's classes"
streampull unregister --module "$module" || fail "unregister after register --user exited $?"
grep -qF "class key:        removed" "$work/out" || fail "unregister did not report the machine's key removed"
grep -q "^[KV]${tab}2${tab}.*7D1904BF" "$work/env.txt" && fail "unregister left the machine's keys"
[[ $(grep "^[KV]${tab}1${tab}" "$work/env.txt") == "$user_records" ]] ||
  fail "register and unregister changed the user's classes"
streampull unregister --user --module "$module" || fail "unregister --user exited $?"
grep -qF "class key:        removed" "$work/out" || fail "unregister --user did not remove the key"
grep -q "7D1904BF" "$work/env.txt" && fail "unregister --user left keys of the filter"
streampull read "$clip"
status=$?
((status == 7)) || fail "read after unregister --user exited $status, expected 7"

echo "== registry files written"
found=$(find "$work" -name '*.txt' -type f | sort)
want=$(printf '%s\n' "${expected_files[@]}" | sort)
echo "$found"
[[ $found == "$want" ]] || fail "registry files written: $found; expected: $want"
echo "== passed"
