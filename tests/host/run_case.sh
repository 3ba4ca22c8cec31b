#!/usr/bin/env bash
# Runs one command of the streampull tool and checks what it did:
#   --code N          its exit code must be N (default 0)
#   --stderr REGEX    the tool's one line on stderr must match REGEX (default: with
#                     exit code 0, stderr has no line of the tool's own and no
#                     progress bar)
#   --stdout REGEX    stdout must have a line matching REGEX (may be repeated)
#   --no-stdout REGEX stdout must have no line matching REGEX (may be repeated)
#   --info REGEX      stderr must have a line matching REGEX (may be repeated)
#   --sha256-of FILE  stdout must be exactly what `sha256sum FILE` prints
# Usage: run_case.sh [checks...] -- command [args...]
set -uo pipefail

code=0
stderr_pattern=
stdout_patterns=()
absent_patterns=()
info_patterns=()
sha_file=
while (($#)); do
  case $1 in
    --code) code=$2; shift 2 ;;
    --stderr) stderr_pattern=$2; shift 2 ;;
    --stdout) stdout_patterns+=("$2"); shift 2 ;;
    --no-stdout) absent_patterns+=("$2"); shift 2 ;;
    --info) info_patterns+=("$2"); shift 2 ;;
    --sha256-of) sha_file=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "run_case.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" </dev/null >"$out" 2>"$err"
status=$?

echo "== command: $*"
echo "== exit code $status; stdout:"
cat "$out"
echo "== stderr:"
cat "$err"

fail() { echo "FAILED: $*"; exit 1; }

((status == code)) || fail "exit code $status, expected $code"
if ((code == 0)) && [[ -z $stderr_pattern ]]; then
  # Success reports no failure, and no progress bar is drawn when stderr is not a terminal.
  ! grep -q '^streampull: ' "$err" || fail "stderr has a line of the tool's own"
  ! grep -q $'\r' "$err" || fail "stderr has a carriage return (a progress bar)"
fi
if [[ -n $stderr_pattern ]]; then
  # The tool says what went wrong in one line of its own; the platform may have added a
  # line of its own (the loader's or the registry's), and a usage error adds the usage.
  lines=$(grep -c '^streampull: ' "$err")
  ((lines == 1)) || fail "stderr has $lines lines from the tool, expected one"
  grep '^streampull: ' "$err" | grep -Eq -- "^streampull: .*($stderr_pattern)" ||
    fail "the tool's stderr line does not match /$stderr_pattern/"
fi
for pattern in "${stdout_patterns[@]}"; do
  grep -Eq -- "$pattern" "$out" || fail "stdout has no line matching /$pattern/"
done
for pattern in "${absent_patterns[@]}"; do
  ! grep -Eq -- "$pattern" "$out" || fail "stdout has a line matching /$pattern/"
done
for pattern in "${info_patterns[@]}"; do
  grep -Eq -- "$pattern" "$err" || fail "stderr has no line matching /$pattern/"
done
if [[ -n $sha_file ]]; then
  sha256sum "$sha_file" | cmp -s - "$out" ||
    fail "stdout is not what sha256sum prints: '$(sha256sum "$sha_file")'"
fi
echo "== passed"
