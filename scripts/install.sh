#!/bin/sh
# install BUILD PREFIX RECORD: installs what BUILD holds under PREFIX and writes to RECORD
#   every file it put down and every folder it had to make (deepest first).
# uninstall RECORD: removes those files, then those folders that are empty now; a folder
#   that was there before, or holds anything else, stays.
set -eu

install_into() {
    build=$1 prefix=$2 record=$3
    case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    # A trial run into a folder of its own says what the install will put down.
    DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
    : >"$record.new"
    (cd "$stage" && find . -mindepth 1 -type d) | sed 's|^\.||' | sort -r | while IFS= read -r d; do
        [ -e "$d" ] || printf 'folder %s\n' "$d" >>"$record.new"
    done
    (cd "$stage" && find . ! -type d) | sed 's|^\.||' | while IFS= read -r f; do
        printf 'file %s\n' "$f" >>"$record.new"
    done
    cmake --install "$build" --prefix "$prefix"
    mv "$record.new" "$record"
}

uninstall_from() {
    record=$1
    if [ ! -f "$record" ]; then
        echo "Nothing to uninstall: $record is missing."
        exit 1
    fi
    sed -n 's/^file //p' "$record" | while IFS= read -r f; do
        rm -f "$f"
    done
    sed -n 's/^folder //p' "$record" | while IFS= read -r d; do
        rmdir "$d" 2>/dev/null || true
    done
    rm -f "$record"
    echo "Removed what the install had put down."
}

case ${1:-} in
install) install_into "$2" "$3" "$4" ;;
uninstall) uninstall_from "$2" ;;
*)
    echo "usage: $0 install BUILD PREFIX RECORD | uninstall RECORD" >&2
    exit 2
    ;;
esac
