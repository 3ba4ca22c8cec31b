#!/usr/bin/env python3
"""Signs the Windows binaries with Authenticode (osslsigncode), inside their ZIPs.

  sign-windows.py ZIP...

Each ZIP is a release ZIP (streampull-VERSION-win32.zip / -win64.zip: bin/streampull.dll
and bin/streampull.exe are signed) or a test kit ZIP (streampull-VERSION-tests-win32.zip
/ -win64.zip: its streampull.dll is signed). The ZIPs are rewritten in place, every
other entry unchanged. A kit holds the release DLL byte for byte, and keeps holding it:
its DLL is replaced by the signed DLL of a release ZIP given in the same call whose
unsigned DLL it equals (release ZIPs are handled first); a kit DLL that matches none is
signed by itself, and the script says so.

The certificate comes from the environment: SP_SIGN_PFX (a PKCS#12 file with the key and
the certificate chain) and SP_SIGN_PASSWORD (its password, handed to osslsigncode
through a private file, never on a command line). SP_SIGN_TIMESTAMP_URL, when set, names
an RFC 3161 time-stamp server. Without SP_SIGN_PFX and SP_SIGN_PASSWORD nothing is
changed and one line says the signing is skipped.

Exit code 0 when every binary was signed (or signing was skipped), 1 otherwise."""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import zipfile

RELEASE = re.compile(r"streampull-[0-9.]+-win(32|64)\.zip$")
KIT = re.compile(r"streampull-[0-9.]+-tests-win(32|64)\.zip$")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def sign(data, name, pfx, password_file, work):
    """Returns `data` (a PE file) signed."""
    unsigned = os.path.join(work, "unsigned-" + name)
    signed = os.path.join(work, "signed-" + name)
    with open(unsigned, "wb") as f:
        f.write(data)
    command = ["osslsigncode", "sign", "-pkcs12", pfx, "-readpass", password_file,
               "-h", "sha256", "-n", "streampull (Korvane Tessaline DirectShow source filter)",
               "-in", unsigned, "-out", signed]
    url = os.environ.get("SP_SIGN_TIMESTAMP_URL")
    if url:
        command[2:2] = ["-ts", url]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"osslsigncode could not sign {name}: {result.stdout}{result.stderr}")
    with open(signed, "rb") as f:
        out = f.read()
    os.remove(unsigned)
    os.remove(signed)
    return out


def rewrite(path, replacements):
    """Rewrites the ZIP at `path` with the entries named in `replacements` replaced."""
    temporary = path + ".signing"
    with zipfile.ZipFile(path) as source, zipfile.ZipFile(temporary, "w") as target:
        for info in source.infolist():
            data = replacements.get(info.filename)
            if data is None:
                data = source.read(info)
            target.writestr(info, data, compress_type=info.compress_type)
    os.replace(temporary, path)


def main(zips):
    pfx = os.environ.get("SP_SIGN_PFX", "")
    password = os.environ.get("SP_SIGN_PASSWORD")
    if not pfx or password is None:
        print("sign-windows: no certificate (SP_SIGN_PFX and SP_SIGN_PASSWORD are not set): "
              "signing skipped")
        return 0
    if not os.path.isfile(pfx):
        print(f"sign-windows: {pfx}: no such certificate file", file=sys.stderr)
        return 1
    releases = [z for z in zips if RELEASE.search(os.path.basename(z))]
    kits = [z for z in zips if KIT.search(os.path.basename(z))]
    others = [z for z in zips if z not in releases and z not in kits]
    if others:
        print(f"sign-windows: neither a release nor a kit ZIP: {' '.join(others)}",
              file=sys.stderr)
        return 1
    signed_dlls = {}  # SHA-256 of an unsigned release DLL -> the signed DLL
    with tempfile.TemporaryDirectory() as work:
        password_file = os.path.join(work, "password")
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(password)
        try:
            for path in releases:
                top = os.path.basename(path)[: -len(".zip")]
                replacements = {}
                with zipfile.ZipFile(path) as z:
                    for binary in ("bin/streampull.dll", "bin/streampull.exe"):
                        entry = f"{top}/{binary}"
                        data = z.read(entry)
                        replacements[entry] = sign(data, os.path.basename(binary), pfx,
                                                   password_file, work)
                        if binary.endswith(".dll"):
                            signed_dlls[sha256(data)] = replacements[entry]
                        print(f"sign-windows: {os.path.basename(path)}: {binary} signed")
                rewrite(path, replacements)
            for path in kits:
                top = os.path.basename(path)[: -len(".zip")]
                entry = f"{top}/streampull.dll"
                with zipfile.ZipFile(path) as z:
                    data = z.read(entry)
                signed = signed_dlls.get(sha256(data))
                if signed is None:
                    signed = sign(data, "streampull.dll", pfx, password_file, work)
                    how = "signed by itself: no release ZIP given holds its DLL"
                else:
                    how = "replaced by the signed release DLL"
                rewrite(path, {entry: signed})
                print(f"sign-windows: {os.path.basename(path)}: streampull.dll {how}")
        except (KeyError, RuntimeError) as error:
            print(f"sign-windows: {error}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: sign-windows.py ZIP...", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
