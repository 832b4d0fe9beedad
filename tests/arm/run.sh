#!/bin/sh
# Cross-builds the behaviour tests (tests/unit and the Linux backend's tests/linux) for arm64
# and armhf and runs them under qemu-user: make test-arm.
#   tests/arm/run.sh [arm64] [armhf]      both when none is named
set -eu
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
[ $# -gt 0 ] || set -- arm64 armhf
status=0
for arch in "$@"; do
  case "$arch" in
    arm64) triplet=aarch64-linux-gnu ;;
    armhf) triplet=arm-linux-gnueabihf ;;
    *) echo "usage: $0 [arm64] [armhf]" >&2; exit 2 ;;
  esac
  dir=build/$arch
  # GCC's use-after-scope checking on armhf reports writes into a temporary still being built
  # (platformReset's fresh screen) once an exception has unwound the frames below: a false
  # report of the armhf toolchain, so the 32-bit build checks addresses without it.
  scope=""
  [ "$arch" != armhf ] || scope=-fno-sanitize-address-use-after-scope
  started=$(date +%s)
  # libcw-dev cannot be installed beside the build machine's own: its headers come from that
  # one, the library from the target's libcw7.
  mkdir -p "$dir/pkgconfig"
  cat > "$dir/pkgconfig/libcw.pc" <<PC
Name: libcw
Description: CW (Morse code) library, the $arch library with the shared headers
Version: 7.0.0
Libs: -L/usr/lib/$triplet -l:libcw.so.7
Cflags: -I/usr/include
PC
  export PKG_CONFIG_PATH="$PWD/$dir/pkgconfig"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$arch.cmake \
    -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DCMAKE_CXX_FLAGS="$scope" -DCMAKE_C_FLAGS="$scope" >/dev/null
  cmake --build "$dir" -j "$jobs" --target vorn_unit vorn_linux_unit
  if (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" -L unit); then
    echo "$arch: behaviour tests passed in $(($(date +%s) - started)) s"
  else
    echo "$arch: behaviour tests FAILED ($(($(date +%s) - started)) s)"
    status=1
  fi
done
exit $status
