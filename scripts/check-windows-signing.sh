#!/usr/bin/env bash
# Checks the signing step (scripts/sign-windows.py) on copies of a release ZIP and the test
# kit ZIP of the same bitness, with a throwaway self-signed certificate made here by openssl:
# - without a certificate in the environment the script prints one line saying it skips,
#   and changes neither ZIP;
# - with one, the release's DLL and tool and the kit's DLL carry Authenticode signatures
#   that osslsigncode verifies against that certificate, and the kit's DLL is still the
#   release's byte for byte (the kit check passes on the signed pair).
# Prints what osslsigncode says of each signature. Exits non-zero on any deviation.
# Usage: scripts/check-windows-signing.sh RELEASE_ZIP KIT_ZIP 32|64 "TEST_PROGRAM..."
set -euo pipefail
usage="usage: $0 RELEASE_ZIP KIT_ZIP 32|64 TEST_PROGRAMS"
release=${1:?$usage}
kit=${2:?$usage}
bits=${3:?$usage}
programs=${4:?$usage}
root=$(cd "$(dirname "$0")/.." && pwd)

failures=0
fail() {
  echo "check-windows-signing: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/zips"
cp "$release" "$kit" "$work/zips/"
release_copy=$work/zips/$(basename "$release")
kit_copy=$work/zips/$(basename "$kit")

# No certificate: one line, nothing changed.
skipped=$(env -u SP_SIGN_PFX -u SP_SIGN_PASSWORD python3 "$root/scripts/sign-windows.py" \
  "$release_copy" "$kit_copy")
echo "check-windows-signing: without a certificate: $skipped"
[[ $(wc -l <<<"$skipped") == 1 && $skipped == *"signing skipped"* ]] ||
  fail "without a certificate the script did not print one line saying it skips"
cmp -s "$release" "$release_copy" && cmp -s "$kit" "$kit_copy" ||
  fail "without a certificate the script changed a ZIP"

# A throwaway code-signing certificate, its own issuer.
password=throwaway-$RANDOM$RANDOM
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/CN=streampull throwaway test signature" -addext "extendedKeyUsage=codeSigning" \
  2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.pfx" \
  -passout "pass:$password"
SP_SIGN_PFX=$work/cert.pfx SP_SIGN_PASSWORD=$password \
  python3 "$root/scripts/sign-windows.py" "$release_copy" "$kit_copy" ||
  fail "signing failed"

release_top=$(basename "$release" .zip)
kit_top=$(basename "$kit" .zip)
unzip -q "$release_copy" -d "$work/release"
unzip -q "$kit_copy" -d "$work/kit"
for file in "$work/release/$release_top/bin/streampull.dll" \
  "$work/release/$release_top/bin/streampull.exe" "$work/kit/$kit_top/streampull.dll"; do
  name=${file#"$work"/}
  if report=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$file" 2>&1); then
    echo "check-windows-signing: $name: $(grep -m1 -E 'Subject:' <<<"$report" | sed 's/^[[:space:]]*//'); $(grep -m1 'Signature verification' <<<"$report")"
  else
    fail "$name: the signature does not verify:"
    echo "$report" >&2
  fi
done
bash "$root/scripts/check-windows-kit.sh" "$kit_copy" "$bits" "$programs" "$release_copy" |
  grep 'SHA-256' || fail "the signed kit does not hold the signed release DLL"

if ((failures)); then
  echo "check-windows-signing: $failures problem(s)" >&2
  exit 1
fi
echo "check-windows-signing: signed and verified: the release's DLL and tool, the kit's DLL"
