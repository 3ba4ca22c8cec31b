#!/usr/bin/env bash
# `read` and sha256sum understand each other, including names that sha256sum escapes:
#   - `read FILE...` prints exactly what `sha256sum FILE...` prints, and `sha256sum -c`
#     accepts it;
#   - `read --check LIST` prints the same lines and exits as `sha256sum -c LIST` does,
#     with the same warnings, for a table of lists (all good, tagged, a mismatch, a
#     missing file, improper lines, CRLF line ends, nothing usable, standard input);
#   - a file that cannot be read does not stop the others;
#   - a failed write to standard output is an error (exit 1, one line on stderr), for
#     read, read --check and probe (text and JSON).
# Usage: checksum_forms.sh TOOL MODULE CLIP WORKDIR
set -uo pipefail
tool=$1
module=$2
clip=$3
work=$4
rm -rf "$work"
mkdir -p "$work/files"
fail() {
  echo "FAILED: $*"
  exit 1
}
streampull() { "$tool" "$@" --module "$module"; }

cd "$work/files" || exit 1
names=(plain.wav 'back\slash.wav' $'new\nline.wav' $'cr\rret.wav' ' leading space.wav'
  '*star.wav')
for name in "${names[@]}"; do cp "$clip" "$name"; done
printf 'changed' >>'*star.wav'

echo "== read prints what sha256sum prints"
streampull read "${names[@]}" >../ours 2>../ours.err || fail "read exited $?"
cat ../ours ../ours.err
sha256sum "${names[@]}" >../theirs
cmp ../ours ../theirs || fail "read's output differs from sha256sum's"
grep -q '^streampull: ' ../ours.err && fail "read reported a failure"
sha256sum -c ../ours || fail "sha256sum -c does not accept read's output"

echo "== read --check answers as sha256sum -c"
sha256sum --tag "${names[@]}" >../tagged
sed "1s/^[0-9a-f]\{64\}/$(printf '0%.0s' {1..64})/" ../theirs >../mismatch
{ cat ../theirs; echo "$(head -c 64 ../theirs)  missing.wav"; } >../missing
{
  echo '# a comment'
  echo
  echo 'not a checksum line'
  head -n 1 ../theirs
  echo "$(head -c 64 ../theirs) single-space-layout.wav"
  echo "\\$(head -c 64 ../theirs)  bad\\escape"
} >../improper
sed 's/$/\r/' ../theirs >../crlf
printf 'nothing here\n' >../unusable
for list in theirs tagged mismatch missing improper crlf unusable; do
  echo "-- $list"
  sha256sum -c "../$list" >../expected.out 2>../expected.err
  expected=$?
  streampull read --check "../$list" >../actual.out 2>../actual.err
  actual=$?
  cat ../actual.out ../actual.err
  ((actual == expected)) || fail "$list: read --check exited $actual, sha256sum -c $expected"
  cmp ../expected.out ../actual.out || fail "$list: the result lines differ from sha256sum -c's"
  diff <(grep -o 'WARNING: .*' ../expected.err) <(grep -o 'WARNING: .*' ../actual.err) ||
    fail "$list: the warnings differ from sha256sum -c's"
done
streampull read --check - <../theirs >../actual.out || fail "read --check - exited $?"
sha256sum -c - <../theirs | cmp - ../actual.out || fail "read --check - differs from sha256sum -c -"

echo "== a file that cannot be read does not stop the others"
streampull read plain.wav missing.wav 'back\slash.wav' >../ours 2>../ours.err
status=$?
cat ../ours ../ours.err
((status == 3)) || fail "read with a missing file exited $status, expected 3"
sha256sum plain.wav 'back\slash.wav' | cmp - ../ours || fail "the other files' lines are wrong"
[[ $(grep -c '^streampull: ' ../ours.err) == 1 ]] || fail "expected one line of the tool's own"
grep -q '^streampull: no such file: missing.wav$' ../ours.err || fail "the missing file not named"

echo "== a failed write to standard output"
for command in "read plain.wav" "read --check ../theirs" "probe plain.wav" "probe plain.wav --json"; do
  # shellcheck disable=SC2086
  streampull $command >/dev/full 2>../full.err
  status=$?
  cat ../full.err
  ((status == 1)) || fail "$command >/dev/full exited $status, expected 1"
  grep -q '^streampull: cannot write to standard output: ' ../full.err ||
    fail "$command >/dev/full: no message"
done
echo "== passed"
