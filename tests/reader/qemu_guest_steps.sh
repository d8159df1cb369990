#!/bin/sh
# Inside the QEMU guest (busybox sh), as root in /root: the steps of qemu_usb_test.sh.
cd /root
./usb_guest_probe 46f4:0001
