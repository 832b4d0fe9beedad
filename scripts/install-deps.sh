#!/bin/sh
# Installs the Debian packages that building, running and testing VORN need,
# and only those that are missing, so a second run does nothing.
set -e
want="g++ cmake make pkg-config libncurses-dev portaudio19-dev libgtest-dev libgmock-dev
libvterm-dev libcw-dev ncurses-term pulseaudio pulseaudio-utils sox multimon-ng tmux clang libclang-rt-14-dev"
case "${1:-}" in
  --run) want="g++ cmake make pkg-config libncurses-dev portaudio19-dev" ;;
esac
missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing Debian packages:$missing"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
$sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing
