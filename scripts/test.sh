#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs the whole test suite.
# With CI=true it also runs the suite under ASan+UBSan, under TSan and as a 32-bit
# build, and cross-compiles the module for 32-bit Windows. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-2}
CI=${CI:-false}

packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev pkg-config
  libavformat-dev libavcodec-dev libavutil-dev libcli11-dev libssl-dev nlohmann-json3-dev ffmpeg
  python3)
if [[ $CI == true ]]; then
  packages+=(g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686 qemu-user libclang-rt-14-dev
    binutils)
fi

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}
install_missing "${packages[@]}"

# build NAME RUNNER -- CMAKE_ARGS...: configure and build in build/NAME, then run the suite.
build_and_test() {
  local name=$1 runner=$2
  shift 3
  local dir=$ROOT/build/$name
  echo "== [$name] configure"
  rm -rf "$dir"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  echo "== [$name] build"
  cmake --build "$dir" -j "$JOBS"
  echo "== [$name] test"
  (cd "$dir" && $runner ctest --output-on-failure -j "$JOBS" --timeout 600)
}

build_and_test plain "" --

if [[ $CI == true ]]; then
  # The sanitizer build uses clang, so the whole tree is also held to its warnings.
  build_and_test asan "" -- -DSP_SANITIZER=address -DSP_BENCHMARKS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  # TSan of this compiler generation can abort on kernels with high address-space
  # randomisation; running without randomisation works everywhere.
  build_and_test tsan "setarch $(uname -m) -R" -- -DSP_SANITIZER=thread -DSP_BENCHMARKS=OFF \
    -DSP_TOOLS=OFF

  # 32-bit (the target's ABI). Run natively when the machine can, else under qemu-i386.
  probe=$(mktemp -d)
  echo 'int main(){return sizeof(void*)==4?0:1;}' > "$probe/p.c"
  emulator=()
  if gcc -m32 "$probe/p.c" -o "$probe/p" && "$probe/p"; then
    echo "== 32-bit programs run natively"
  else
    echo "== 32-bit programs do not run natively: using qemu-i386"
    emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386)
  fi
  rm -rf "$probe"
  build_and_test m32 "" -- -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DSP_GTEST_FROM_SOURCE=ON \
    -DSP_BENCHMARKS=OFF -DSP_TOOLS=OFF "${emulator[@]}"

  echo "== [mingw] cross-compile for 32-bit Windows"
  rm -rf "$ROOT/build/mingw"
  cmake -S "$ROOT" -B "$ROOT/build/mingw" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake"
  cmake --build "$ROOT/build/mingw" -j "$JOBS"
  if [[ -x $ROOT/scripts/check-windows-module.sh ]]; then
    "$ROOT/scripts/check-windows-module.sh" "$ROOT/build/mingw"
  fi

  echo "== [fuzz] bounded libFuzzer runs"
  rm -rf "$ROOT/build/fuzz"
  bash "$ROOT/scripts/run-fuzzers.sh" "$ROOT/build/fuzz"
fi
echo "== all green"
