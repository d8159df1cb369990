#!/bin/bash
# The reader through the real libusb path, against QEMU's emulated USB mass-storage device in a
# small Linux guest: once with the kernel's usb-storage driver bound (the reader must detach it)
# and once without. One boot per mode runs every step inside the guest.
#   qemu_usb_test.sh RUNNER PROBE
set -euo pipefail
runner=$1 probe=$2
skip() { echo "skipped: $*"; exit 77; }
[ -x "$runner" ] || skip "no QEMU runner at $runner"
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86 is not installed"
ls /boot/vmlinuz-* >/dev/null 2>&1 || skip "no guest kernel (linux-image-amd64)"

work=$(mktemp -d "${TMPDIR:-/tmp}/torvelin-qemu.XXXXXX")
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

for mode in plain keep-driver; do
    echo "== $mode"
    img=$work/medium-$mode.raw
    # A recognisable medium: 8,192,000 bytes, as the adapter holds.
    head -c 8192000 /dev/urandom > "$img"
    want=$("$probe" --hash "$img")
    flags=()
    [ "$mode" = keep-driver ] && flags=(--keep-driver)
    out=$work/out-$mode.txt
    if ! "$runner" --image "$img" "${flags[@]}" --timeout 240 \
            --add "$probe:/root/usb_guest_probe" -- "$here/qemu_guest_steps.sh" > "$out"; then
        cat "$out"
        fail "guest run ($mode)"
    fi
    cat "$out"
    grep -qx "present 1" "$out" || fail "adapter not found ($mode)"
    grep -qx "block size 512" "$out" || fail "block size ($mode)"
    grep -qx "read complete hash $want" "$out" || fail "whole-medium read differs from the image ($mode)"
    grep -qx "write verified" "$out" || fail "write ($mode)"
    grep -qx "reconfigured 1" "$out" || fail "reconfigure after Close ($mode)"
done
echo "ok"
