#!/bin/sh
# Runs the install test (install_test.sh) in a fresh Debian 12 root, as on a machine that has
# never seen VORN: apt there brings in exactly what the package depends on, and nothing on
# this machine is installed or removed.
#   fresh_root_test.sh build/deb/vorn_VERSION_ARCH.deb
# The base system (debootstrap's minbase of bookworm) is made once and kept as a tar file in
# build/package-root/; each run unpacks it anew. It needs root (chroot and mounts), which
# stay in a mount namespace of their own and end with it.
set -eu

deb=${1:?usage: $0 PACKAGE.deb}
[ -f "$deb" ] || { echo "install test: no package at $deb" >&2; exit 1; }
deb=$(realpath "$deb")
here=$(cd "$(dirname "$0")" && pwd)
store=$(cd "$here/../.." && pwd)/build/package-root
base="$store/bookworm-minbase.tar"
mirror=http://deb.debian.org/debian

if [ "$(id -u)" -ne 0 ]; then
  echo "install test skipped: a fresh root needs root"
  exit 0
fi

mkdir -p "$store"
root=$(mktemp -d "$store/root.XXXXXX")
cleanup() {
  # The mounts belong to the namespace, gone with it; never follow one into this machine's /dev.
  if ! mountpoint -q "$root/dev" && ! mountpoint -q "$root/proc"; then
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

if [ -f "$base" ]; then
  tar -C "$root" -xf "$base"
else
  debootstrap --variant=minbase bookworm "$root" "$mirror" > "$store/debootstrap.log" 2>&1 ||
    { tail -20 "$store/debootstrap.log" >&2; exit 1; }
  tar -C "$root" -cf "$base.part" . && mv "$base.part" "$base"
fi
# mktemp's folder is its owner's alone: as the root's / it would lock out apt's and
# man-db's own users.
chmod 755 "$root"
cp "$deb" "$here/install_test.sh" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"

unshare -m --propagation private sh -eu -c '
root=$1 package=$2
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/run"
mkdir -p "$root/run/lock"
exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive HOME=/root \
  ${http_proxy:+http_proxy=$http_proxy} ${https_proxy:+https_proxy=$https_proxy} \
  chroot "$root" sh -eu -c "
    apt-get -qq update
    apt-get install -y -qq --no-install-recommends tmux man-db > /dev/null
    sh /tmp/install_test.sh /tmp/$package"
' fresh-root "$root" "$(basename "$deb")"
