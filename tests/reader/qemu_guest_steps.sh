#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Inside the QEMU guest (busybox sh), as root in /root: the steps of qemu_usb_test.sh. Each step's
# output follows a "== step" line.
#   qemu_guest_steps.sh                     the steps on a sound medium
#   qemu_guest_steps.sh read-error BLOCK    the steps on a medium that cannot give BLOCK
cd /root
cli() { ./torvelin-cli "$@" --reader --usb-id 46f4:0001; echo "rc $?"; }
if [ "$1" = read-error ]; then
    # The device pads the data stage of a failed read: none of it may pass for the card.
    echo "== list-unreadable"; cli list --json 2>&1
    echo "== dump-unreadable"; ./torvelin-cli dump card.raw --usb-id 46f4:0001 2>&1; echo "rc $?"
    [ -e card.raw ] && echo "card.raw written"
    echo "== probe-unreadable"; ./usb_guest_probe 46f4:0001 --read-block "$2"
    exit 0
fi
echo "== list-before"; cli list --json
echo "== import"; cli import a.sav
echo "== delete"; cli delete 1
echo "== probe"; ./usb_guest_probe 46f4:0001
# Closing gave the interface back to the kernel's driver, when it had one.
echo "== driver"; ls /sys/bus/usb/drivers/usb-storage 2>/dev/null | grep -c :
# A device left unconfigured is configured by the reader, which then lists the card as before.
echo "== unconfigured"
for d in /sys/bus/usb/devices/*; do
    [ "$(cat "$d/idVendor" 2>/dev/null)" = 46f4 ] && dev=$d
done
echo 0 >"$dev/bConfigurationValue"
echo "configuration $(cat "$dev/bConfigurationValue")"
cli list --json
echo "configuration $(cat "$dev/bConfigurationValue")"
# As an ordinary user the device node is out of reach: present, not usable, with the udev advice.
echo "== no-permission"
echo "reader:x:1000:1000::/tmp:/bin/sh" >>/etc/passwd
su reader -s /bin/sh -c './torvelin-cli reader --usb-id 46f4:0001 --json; echo "rc $?"'
