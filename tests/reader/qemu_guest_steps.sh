#!/bin/sh
# Inside the QEMU guest (busybox sh), as root in /root: the steps of qemu_usb_test.sh. Each step's
# output follows a "== step" line.
cd /root
cli() { ./torvelin-cli "$@" --reader --usb-id 46f4:0001; echo "rc $?"; }
echo "== list-before"; cli list --json
echo "== import"; cli import a.sav
echo "== delete"; cli delete 1
echo "== probe"; ./usb_guest_probe 46f4:0001
