#!/bin/bash
# Two small disks for the tests of what a person sees when the disk is full
# or the folder cannot be written, whatever the tests run as (root writes
# into any folder whose mode says no):
#   DIR/full       64 KiB of memory (tmpfs), filled: no byte more fits
#   DIR/read-only  a tmpfs mounted read-only, holding old.png ("old")
#
#   small_disks.sh mount DIR     (a CTest fixture's setup)
#   small_disks.sh unmount DIR   (its cleanup)
#
# Mounting needs root and a system that lets it mount; elsewhere DIR gets a
# file `unavailable` saying why, and the tests that need the disks skip with
# that reason. Nothing is mounted outside DIR, and only what this script
# mounted is unmounted.
set -u
action=${1:?mount or unmount}
dir=${2:?folder}

unmount() {
    local disk
    for disk in "$dir/full" "$dir/read-only"; do
        if mountpoint -q "$disk" 2>/dev/null && findmnt -n -o SOURCE "$disk" | grep -qx duoglint-test; then
            umount "$disk" || return 1
        fi
        # A mount this script did not make is not emptied with the folder.
        if mountpoint -q "$disk" 2>/dev/null; then
            echo "small_disks.sh: $disk is a mount this script did not make; left alone" >&2
            return 1
        fi
    done
    rm -rf --one-file-system "$dir"
}

case $action in
    unmount) unmount; exit ;;
    mount) ;;
    *) echo "small_disks.sh: mount or unmount, not $action" >&2; exit 2 ;;
esac

# What an interrupted run left mounted goes first.
unmount || exit 1
mkdir -p "$dir/full" "$dir/read-only"
unavailable() {
    echo "$1" >"$dir/unavailable"
    echo "small disks unavailable: $1"
    exit 0
}
[ "$(id -u)" = 0 ] || unavailable "mounting a small disk needs root"
mount -t tmpfs -o size=64k,mode=0777 duoglint-test "$dir/full" 2>"$dir/mount.log" ||
    unavailable "this system does not let a test mount a disk: $(cat "$dir/mount.log")"
# Filled to the last block: dd stops with "No space left on device".
dd if=/dev/zero of="$dir/full/filler" bs=4096 2>/dev/null
mount -t tmpfs -o size=64k,mode=0777 duoglint-test "$dir/read-only" || { unmount; exit 1; }
printf old >"$dir/read-only/old.png"
mount -o remount,ro "$dir/read-only" || { unmount; exit 1; }
echo "small disks mounted in $dir: full ($(df --output=avail -B1 "$dir/full" | tail -1 | tr -d ' ') bytes free)" \
    "and read-only"
