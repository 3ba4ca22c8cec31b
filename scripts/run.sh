#!/usr/bin/env bash
# The main job in one command: installs what is missing (apt-get), builds the module and
# the streampull tool, registers the module (into the tool's per-user registry file,
# here kept in the build folder: XDG_DATA_HOME is pointed there, so the real home is
# never touched), then demuxes a file through the filter with libavformat
# (`probe --compare --seek 4`), pulls every byte of it through the filter (`read`, whose
# checksum line `sha256sum -c` then verifies against the file), printing each result.
# Usage: scripts/run.sh [FILE]   (no FILE: a generated sample clip)
# Exits with the tool's exit code when a step fails (see `streampull --help`).
set -euo pipefail

file=
if (($#)); then
  file=$(realpath -m -- "$1")
fi
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build/run
JOBS=${JOBS:-2}

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libavformat-dev libavcodec-dev
  libavutil-dev libcli11-dev libssl-dev nlohmann-json3-dev ffmpeg)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

echo "== building the module and the tool in $BUILD"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSP_BENCHMARKS=OFF &&
  cmake --build "$BUILD" -j "$JOBS" --target streampull streampull_tool; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "== the build failed"
  exit 1
fi

tool=$BUILD/tools/streampull
# The tool's per-user registry, in the build folder.
export XDG_DATA_HOME=$BUILD/data
unset SP_REGISTRY_FILE
show() {
  echo
  echo "\$ streampull $*"
  "$tool" "$@"
}

show --version
show register

if [[ -z $file ]]; then
  bash "$ROOT/scripts/make-media.sh" "$BUILD/media" clip.mp4
  file=$BUILD/media/clip.mp4
fi

status=0
show probe "$file" --compare --seek 4 || status=$?
sums=$BUILD/read.sha256
echo
echo "\$ streampull read $file > $sums"
"$tool" read "$file" >"$sums" || { s=$?; ((status)) || status=$s; }
cat "$sums"
echo
echo "\$ sha256sum -c $sums"
sha256sum -c "$sums" || { s=$?; ((status)) || status=$s; }
echo
if ((status)); then
  echo "== failed with exit code $status (see 'streampull --help' for the codes)"
else
  echo "== done: every packet and every byte read through the filter matched the file"
fi
exit "$status"
