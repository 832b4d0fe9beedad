#!/bin/sh
# Installs the built package on this machine as the README says (apt, which installs it with
# dpkg -i once no other apt or dpkg run holds the lock), checks that the installed programs
# work as they do from the clone (start-up screen and its hint, manual page, --help), then
# purges it and checks that nothing of it is left.
#   install_test.sh build/deb/vorn_VERSION_ARCH.deb
# It needs root, and it leaves alone a machine on which VORN is already installed (as a
# package or by `make install PREFIX=/usr`): it would replace and then remove that copy.
set -eu

deb=${1:?usage: $0 PACKAGE.deb}
[ -f "$deb" ] || { echo "install test: no package at $deb" >&2; exit 1; }
deb=$(realpath "$deb")

skip() { echo "install test skipped: $*"; exit 0; }
fail() { echo "install test FAILED: $*" >&2; failed=1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
if dpkg-query -W -f='${Status}' vorn 2>/dev/null | grep -qv "not-installed"; then
  skip "a vorn package is installed on this machine (dpkg -l vorn)"
fi
for f in /usr/bin/vorn40e /usr/bin/vorn34e /usr/bin/vorn34s /usr/share/vorn; do
  [ ! -e "$f" ] || skip "$f is there already, from an install the package manager does not know"
done

# Two runs at once on one machine would install and purge under each other.
exec 9>/run/lock/vorn-install-test.lock
flock 9

work=$(mktemp -d /tmp/vorn-install-test.XXXXXX)
socket="vorn-install-test-$$"
installed=0
failed=0
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ "$installed" -eq 0 ] || $apt purge -y -qq vorn >/dev/null 2>&1 || true
  rm -rf "$work"
}
apt="apt-get -o DPkg::Lock::Timeout=600"
export DEBIAN_FRONTEND=noninteractive
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

installed=1
$apt install -y -qq --no-install-recommends "$deb"
dpkg -L vorn > "$work/files"
for program in vorn40e vorn34e vorn34s; do
  [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program is not installed"
done

# The installed program in a terminal, in an empty folder and without the operator's settings.
run="$work/run"
mkdir "$run"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$run" \
  "env -i PATH=/usr/bin:/bin HOME=$run TERM=tmux-256color LANG=C.UTF-8 /usr/bin/vorn40e"
screen=""
tries=0
while [ $tries -lt 100 ]; do
  screen=$(tmux -L "$socket" capture-pane -p 2>/dev/null || true)
  case "$screen" in *"Examples are in"*) break ;; esac
  tries=$((tries + 1))
  sleep 0.1
done
case "$screen" in
  "Welcome to VORN Vers. 4.0"*) ;;
  *) fail "start-up screen of the installed vorn40e:"; printf '%s\n' "$screen" >&2 ;;
esac
# The hint breaks its line between words: the folder is the word after "Examples are in".
folder=$(printf '%s\n' "$screen" | tr '\n' ' ' | sed -n 's/.*Examples are in \([^ ]*\): cp .*/\1/p')
# The hint names the folder beside the program (/usr/bin/../share/vorn/examples), which is
# the package's /usr/share/vorn/examples; a build whose hint still names the configured
# prefix names the same folder, since the package is configured for /usr.
if [ -z "$folder" ]; then
  fail "no folder of examples in the start-up hint"
elif [ "$(realpath -m "$folder")" != /usr/share/vorn/examples ]; then
  fail "the hint names $folder, not the package's /usr/share/vorn/examples"
elif [ ! -f "$folder/VORN40E.CFG" ]; then
  fail "the hint's folder $folder holds no VORN40E.CFG"
fi
tmux -L "$socket" kill-server 2>/dev/null || true

page=$(MANPAGER=cat MANWIDTH=80 man vorn34s 2>&1) || fail "man vorn34s: $page"
case "$page" in *"keyboard Morse (CW) sending terminal"*) ;; *) fail "man vorn34s shows no VORN page" ;; esac
/usr/bin/vorn40e --help > "$work/help" 2>&1 || fail "vorn40e --help exited with $?"
grep -q -- "--help" "$work/help" || fail "vorn40e --help lists no options"

$apt purge -y -qq vorn
installed=0
dpkg-query -W -f='${Status}' vorn 2>/dev/null | grep -qv "not-installed" && fail "dpkg still knows vorn"
# Every file of the package is gone; a folder may stay only when another package owns it.
while IFS= read -r path; do
  [ "$path" != /. ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    dpkg -S "$path" >/dev/null 2>&1 || fail "folder $path is left"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left"
  fi
done < "$work/files"
for path in /usr/share/doc/vorn /usr/share/vorn /var/lib/dpkg/info/vorn.list; do
  [ ! -e "$path" ] || fail "$path is left"
done

[ "$failed" -eq 0 ] || exit 1
echo "install test passed: $(basename "$deb") installs, starts (examples in $folder), shows its page and purges cleanly"
