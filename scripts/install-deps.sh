#!/bin/sh
# Installs the Debian packages of the lists named, and only those that are missing, so a
# second run does nothing:
#   run   building and running the programs
#   test  the behaviour and end-to-end tests and the benchmarks: GoogleTest, libvterm for
#         the terminal, libcw's tables and decoder, private sound servers for the sidetone
#         (PulseAudio, and PipeWire with its PulseAudio service, its session manager and a
#         session bus of its own), Tlf in tmux, xlog under Xvfb (typed into by xdotool) and
#         cwdaemon as the loggers and the reference of the network keying, the locale sources
#         from which a test builds a Latin-1 terminal's locale, and a private system bus with
#         polkit and RealtimeKit for real-time priority without root
#   fuzz  the fuzz targets: clang and its libFuzzer runtime
#   bench the benchmarks' peers and figures (cwdaemon, gnuplot); only when named
#   deb   the Debian package and its install test: debhelper, lintian, devscripts, the
#         libraries of the package's Build-Depends, debootstrap for a fresh root to install
#         it in, tmux and man-db; only when named
#   arm   cross-building and running the behaviour tests for arm64 and armhf: the cross
#         compilers, qemu-user, and the libraries of the build for each of the two
#         architectures (added to dpkg's foreign architectures first); only when named
# With no list named, run, test and fuzz.
# A foreign -dev package is of the same version as its amd64 pair (multiarch): apt brings
# the amd64 libraries up to the archive's version where the installed ones are older.
set -e
run_packages="g++ cmake make pkg-config libncurses-dev libpipewire-0.3-dev libpulse-dev
libasound2-dev libsystemd-dev"
test_packages="libgtest-dev libvterm-dev libcw-dev ncurses-term pulseaudio pulseaudio-utils
pipewire pipewire-pulse wireplumber dbus-daemon tmux tlf cwdaemon xlog xvfb xdotool locales
dbus polkitd rtkit procps"
fuzz_packages="clang libclang-rt-14-dev"
# The keying benchmark also keys through Debian's cwdaemon and draws its figures with gnuplot;
# its script notes the machine's load with uptime, which a minimal install lacks.
bench_packages="cwdaemon gnuplot-nox procps"
# libcw-dev of one architecture breaks that of another (it provides and breaks libcw6-dev),
# so the cross builds take libcw's headers from the test list's libcw-dev and link the
# target's libcw7.
deb_packages="debhelper dpkg-dev devscripts lintian libpipewire-0.3-dev libpulse-dev
libasound2-dev libsystemd-dev debootstrap tmux man-db"
arm_libraries="libncurses-dev libgtest-dev libcw7 libvterm-dev libpipewire-0.3-dev
libpulse-dev libasound2-dev libsystemd-dev"
arm_packages="crossbuild-essential-arm64 crossbuild-essential-armhf qemu-user-static
$(for a in arm64 armhf; do for p in $arm_libraries; do printf '%s:%s ' "$p" "$a"; done; done)"
[ $# -eq 0 ] && set -- run test fuzz
want=""
for list in "$@"; do
  case "$list" in
    run) want="$want $run_packages" ;;
    test) want="$want $test_packages" ;;
    fuzz) want="$want $fuzz_packages" ;;
    bench) want="$want $bench_packages" ;;
    deb) want="$want $deb_packages" ;;
    arm) want="$want $arm_packages" ;;
    *) echo "usage: $0 [run] [test] [fuzz] [bench] [deb] [arm]" >&2; exit 2 ;;
  esac
done
missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "sudo is not installed: as root, run apt-get install$missing (or install sudo)" >&2
    exit 1
  fi
  sudo_cmd="sudo"
fi
echo "Installing Debian packages:$missing"
export DEBIAN_FRONTEND=noninteractive
for arch in $(printf '%s\n' $missing | sed -n 's/.*:\([a-z0-9]*\)$/\1/p' | sort -u); do
  dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo_cmd dpkg --add-architecture "$arch"
done
$sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
$sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing
