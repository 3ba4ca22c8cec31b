#!/usr/bin/env bash
# Builds the Windows release and the Windows test kits from scratch and runs their checks,
# as CI does (scripts/test.sh) and as the Windows workflow's Linux job does before it hands
# the kits to Windows runners:
#   mingw-pdb, mingw64-pdb  the 32- and 64-bit releases (clang and lld 19, Control Flow
#                           Guard, PDBs): the DLLs' and tools' tables and hardening, the
#                           release and symbols ZIPs in build/<preset>/package/, the PDBs,
#                           the SDK comparison;
#   winkit32, winkit64      the test kits, holding those releases' DLLs, in
#                           build/<preset>/kit/: their contents and the signing step.
# The release presets come first: each kit takes its DLL from the release ZIP.
# Usage: scripts/build-windows.sh   (JOBS: parallel jobs, default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
for name in mingw-pdb mingw64-pdb winkit32 winkit64; do
  echo "== [$name] configure"
  rm -rf "build/$name"
  cmake --preset "$name"
  echo "== [$name] build"
  cmake --build --preset "$name" -j "$JOBS"
  echo "== [$name] test"
  ctest --preset "$name" -j "$JOBS"
done
