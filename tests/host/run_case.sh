#!/usr/bin/env bash
# Runs one command of the streampull tool and checks what it did:
#   --code N          its exit code must be N (default 0)
#   --stderr REGEX    the tool's one line on stderr must match REGEX (default: with
#                     exit code 0, stderr must be empty)
#   --stdout REGEX    stdout must have a line matching REGEX (may be repeated)
#   --sha256-of FILE  stdout's first line must be sha256sum's line for FILE
# Usage: run_case.sh [checks...] -- command [args...]
set -uo pipefail

code=0
stderr_pattern=
stdout_patterns=()
sha_file=
while (($#)); do
  case $1 in
    --code) code=$2; shift 2 ;;
    --stderr) stderr_pattern=$2; shift 2 ;;
    --stdout) stdout_patterns+=("$2"); shift 2 ;;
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
  # Success is silent on stderr, and no progress bar is drawn when it is not a terminal.
  [[ ! -s $err ]] || fail "stderr is not empty"
fi
if [[ -n $stderr_pattern ]]; then
  # The tool says what went wrong in one line of its own; the platform's loader may
  # have added its own line before it.
  lines=$(grep -c '^streampull: ' "$err")
  ((lines == 1)) || fail "stderr has $lines lines from the tool, expected one"
  tail -n 1 "$err" | grep -Eq -- "^streampull: .*($stderr_pattern)" ||
    fail "the last stderr line does not match /$stderr_pattern/"
fi
for pattern in "${stdout_patterns[@]}"; do
  grep -Eq -- "$pattern" "$out" || fail "stdout has no line matching /$pattern/"
done
if [[ -n $sha_file ]]; then
  expected=$(sha256sum "$sha_file")
  actual=$(head -n 1 "$out")
  [[ $actual == "$expected" ]] || fail "first line '$actual', sha256sum says '$expected'"
fi
echo "== passed"
