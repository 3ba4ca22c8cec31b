#!/usr/bin/env bash
# Installs what is missing (and stops there with --install-only), builds from scratch and
# runs the whole test suite, then checks
# what `cmake --install` puts out. With CI=true it also runs the suite under ASan+UBSan,
# under TSan and as a 32-bit build, cross-compiles for Windows (32-bit with g++, and the
# 32- and 64-bit releases with clang and lld) and runs those builds' checks (the DLLs' and
# the tools' tables, the release and symbols ZIPs, the PDBs, the SDK comparison at 32 and
# 64 bits), cross-compiles the Windows test kits (32- and 64-bit) and checks their contents
# and the Windows workflow's syntax, and runs the fuzzers for a bounded number of runs.
# Every build is a preset of CMakePresets.json, in build/<preset>. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-2}
CI=${CI:-false}

packages=(cmake ninja-build g++ clang clang-format libgtest-dev libgmock-dev libbenchmark-dev pkg-config
  libavformat-dev libavcodec-dev libavutil-dev libcli11-dev libssl-dev nlohmann-json3-dev ffmpeg
  python3)
if [[ $CI == true ]]; then
  packages+=(g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64
    binutils-mingw-w64-x86-64 lld llvm qemu-user libclang-rt-14-dev binutils unzip googletest
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-x86-64-posix python3-yaml clang-19 lld-19 llvm-19 osslsigncode openssl)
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
# --install-only: what the Windows workflow's Linux job uses to get the same tools.
if [[ ${1:-} == --install-only ]]; then
  exit 0
fi

# Formatting first: cheap, and a drift fails before any build.
echo "== format"
git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run -Werror
# Test sources are listed by name in CMake: a test file missing from its folder's list would
# silently never build.
unlisted=0
while IFS= read -r source; do
  dir=$(dirname "$source")
  if ! grep -qw "$(basename "$source")" "$dir/CMakeLists.txt" tests/CMakeLists.txt 2>/dev/null; then
    echo "not in a CMake source list: $source"
    unlisted=1
  fi
done < <(git ls-files 'tests/*_test.cpp')
((unlisted == 0))

# preset NAME [RUNNER...] [-- CMAKE_ARGS...]: configure, build and test the preset NAME from
# scratch in build/NAME; RUNNER (if any) runs ctest.
preset() {
  local name=$1
  shift
  local runner=()
  while (($#)) && [[ $1 != -- ]]; do
    runner+=("$1")
    shift
  done
  (($#)) && shift
  echo "== [$name] configure"
  rm -rf "$ROOT/build/$name"
  cmake --preset "$name" "$@"
  echo "== [$name] build"
  cmake --build --preset "$name" -j "$JOBS"
  echo "== [$name] test"
  "${runner[@]}" ctest --preset "$name" -j "$JOBS"
}

preset plain
echo "== [plain] install"
bash "$ROOT/scripts/check-linux-install.sh" "$ROOT/build/plain"

if [[ $CI == true ]]; then
  # The sanitizer build uses clang, so the whole tree is also held to its warnings.
  preset asan
  # TSan of this compiler generation can abort on kernels with high address-space
  # randomisation; running without randomisation works everywhere.
  preset tsan setarch "$(uname -m)" -R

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
  preset m32 -- "${emulator[@]}"

  # Windows: the DLL, the tool, the samples and the header programs are built; the tests
  # check the DLL's and the tool's tables, make and check the release and symbols ZIPs
  # and compare platform/ with the SDK headers at the build's bitness. The mingw-w64 g++
  # build (32-bit) holds the sources to g++'s warnings; the releases are the clang and
  # lld builds, whose PDBs are checked against their binaries.
  preset mingw
  # The releases (clang and lld 19 with Control Flow Guard; hardening and PDBs checked),
  # then the Windows test kits, 32- and 64-bit: the release DLL, the test programs that
  # run on Windows, the graph check and the media, zipped with run-tests.cmd; the tests
  # check each ZIP's contents, that its DLL is the release's, and the signing step on
  # copies with a throwaway certificate (nothing Windows runs here). The Windows
  # workflow's Linux job runs the same script.
  JOBS=$JOBS bash "$ROOT/scripts/build-windows.sh"
  echo "== [windows workflow] syntax and keys"
  python3 "$ROOT/scripts/check-workflow.py" "$ROOT/.github/workflows/windows.yml"

  echo "== [fuzz] bounded libFuzzer runs"
  rm -rf "$ROOT/build/fuzz"
  bash "$ROOT/scripts/run-fuzzers.sh" "$ROOT/build/fuzz"
fi
echo "== all green"
