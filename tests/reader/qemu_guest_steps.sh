#!/bin/sh
# Inside the QEMU guest (busybox sh), as root in /root: the steps of qemu_usb_test.sh. Each step's
# output follows a "== step" line.
cd /root
cli() { ./torvelin-cli "$@" --reader --usb-id 46f4:0001; echo "rc $?"; }
echo "== list-before"; cli list --json
echo "== import"; cli import a.sav
echo "== delete"; cli delete 1
echo "== probe"; ./usb_guest_probe 46f4:0001
# Closing gave the interface back to the kernel's driver, when it had one.
echo "== driver"; ls /sys/bus/usb/drivers/usb-storage 2>/dev/null | grep -c :
# As an ordinary user the device node is out of reach: present, not usable, with the udev advice.
echo "== no-permission"
echo "reader:x:1000:1000::/tmp:/bin/sh" >>/etc/passwd
su reader -s /bin/sh -c './torvelin-cli reader --usb-id 46f4:0001 --json; echo "rc $?"'
