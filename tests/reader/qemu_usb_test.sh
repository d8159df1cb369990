#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The reader through the real libusb path, against QEMU's emulated USB mass-storage device in a
# small Linux guest: once with the kernel's usb-storage driver bound (the reader must detach it)
# and once without. One boot per mode runs every step inside the guest (qemu_guest_steps.sh):
# torvelin-cli lists, adds to and deletes from the card through the reader; the host does the
# same on a copy of the image file and compares the listing and the bytes; last, a whole-medium
# read of the transport itself is compared with the copy, and an ordinary user, who may not open
# the device node, is told the adapter is there but not usable, and a device left unconfigured is
# configured by the reader and listed. A third boot makes one block of a
# save's data unreadable: listing, dumping and the transport's own read must fail, not hand back the
# device's padding as card data, and the medium must stay as it was.
#   qemu_usb_test.sh RUNNER PROBE CLI SHARED_DIR
set -euo pipefail
runner=$1 probe=$2 cli=$3 shared=$4
skip() { echo "skipped: $*"; exit 77; }
[ -x "$runner" ] || skip "no QEMU runner at $runner"
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86 is not installed"
ls /boot/vmlinuz-* >/dev/null 2>&1 || skip "no guest kernel (linux-image-amd64)"

work=$(mktemp -d "${TMPDIR:-/tmp}/torvelin-qemu.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The card states the host's commands keep go with the rest of the run, not into the user's data.
export XDG_DATA_HOME="$work/data-home"
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
# The output of one step of the guest: the lines after "== name" up to the next step.
step() { awk -v s="== $2" '$0 == s {on = 1; next} /^== / {on = 0} on' "$1"; }
# One guest run on a medium. A guest that never got to run the program (the runner's exit 125:
# no USB device appeared, a check of its own tripped) is tried once more on the medium as it was.
guest() {
    local img=$1 rc=0
    shift
    cp "$img" "$img.before-run"
    for attempt in 1 2; do
        "$runner" --mem 512 --image "$img" "$@" && return 0 || rc=$?
        [ "$rc" -eq 125 ] || return "$rc"
        cp "$img.before-run" "$img"
        echo "the guest did not start (attempt $attempt)" >&2
    done
    return "$rc"
}

saves=$shared/fixtures/real-saves
"$cli" convert "$saves/01-D43E-ZELDA_00.gci" "$work/a.sav" --yes >/dev/null 2>&1 || fail "making a.sav"
"$cli" convert "$saves/01-G2ME-MetroidPrime2_00.gci" "$work/b.sav" --yes >/dev/null 2>&1 || fail "making b.sav"

for mode in plain keep-driver; do
    echo "== $mode"
    img=$work/medium-$mode.raw direct=$work/direct-$mode.raw
    # What the adapter holds: 8,192,000 bytes, a formatted card with one save on it.
    "$cli" format "$img" --size 8192000 >/dev/null
    "$cli" import "$img" "$work/b.sav" >/dev/null
    cp "$img" "$direct"
    before=$("$cli" list "$direct" --json)

    flags=()
    [ "$mode" = keep-driver ] && flags=(--keep-driver)
    out=$work/out-$mode.txt err=$work/err-$mode.txt
    if ! guest "$img" "${flags[@]}" --timeout 300 --add "$probe:/root/usb_guest_probe" \
            --add "$cli:/root/torvelin-cli" --add "$work/a.sav:/root/a.sav" \
            -- "$here/qemu_guest_steps.sh" >"$out" 2>"$err"; then
        cat "$out" "$err"
        fail "guest run ($mode)"
    fi
    cat "$out"

    "$cli" import "$direct" "$work/a.sav" >/dev/null
    "$cli" delete "$direct" 1 >/dev/null

    [ "$(step "$out" list-before | head -1)" = "$before" ] || fail "listing through the reader differs ($mode)"
    for s in list-before import delete; do
        [ "$(step "$out" $s | tail -1)" = "rc 0" ] || { cat "$err"; fail "$s through the reader ($mode)"; }
    done
    cmp "$img" "$direct" || fail "medium after add and delete differs from the same changes on a copy ($mode)"
    step "$out" probe | grep -qx "read complete hash $("$probe" --hash "$direct")" ||
        fail "whole-medium read of the transport differs ($mode)"
    [ "$(step "$out" no-permission)" = '{"present":true,"usable":false,"block_size":0,"problem":"no permission"}
rc 1' ] || fail "an adapter we may not open is not reported as such ($mode)"
    grep -q "70-torvelin-adapter.rules" "$err" || fail "no word of the udev rule ($mode)"
    # sysfs shows an unconfigured device's configuration as empty.
    case "$(step "$out" unconfigured | sed -n 1p)" in
        "configuration " | "configuration 0") ;;
        *) fail "the device was not unconfigured ($mode)" ;;
    esac
    [ "$(step "$out" unconfigured | sed -n 2p)" = "$("$cli" list "$direct" --json)" ] ||
        fail "the listing of a device the reader configured differs ($mode)"
    [ "$(step "$out" unconfigured | sed -n 3p)" = "rc 0" ] || fail "an unconfigured device was not configured and listed ($mode)"
    [ "$(step "$out" unconfigured | sed -n 4p)" = "configuration 1" ] || fail "the reader left the device unconfigured ($mode)"
    bound=0
    [ "$mode" = keep-driver ] && bound=1
    [ "$(step "$out" driver)" = "$bound" ] || fail "the interface was not given back to usb-storage ($mode)"
done

echo "== read-error"
img=$work/medium-read-error.raw
"$cli" format "$img" --size 8192000 >/dev/null
"$cli" import "$img" "$work/b.sav" >/dev/null
cp "$img" "$work/before-read-error.raw"
first=$("$cli" list "$img" --json | grep -o '{[^{}]*"system_file":false}' | grep -o '"first_sector":[0-9]*' |
    cut -d: -f2)
[ -n "$first" ] || fail "no save on the read-error medium"
bad=$((first * 16 + 20))  # a device block inside the save's first sector
out=$work/out-read-error.txt err=$work/err-read-error.txt
if ! guest "$img" --inject-read-error "$bad" --timeout 120 --add "$probe:/root/usb_guest_probe" \
        --add "$cli:/root/torvelin-cli" -- "$here/qemu_guest_steps.sh" read-error "$bad" >"$out" 2>"$err"; then
    cat "$out" "$err"
    fail "guest run (read-error)"
fi
cat "$out"
for s in list-unreadable dump-unreadable; do
    step "$out" $s | grep -q "the card could not be read whole" || fail "$s: no word that the card was not read"
    [ "$(step "$out" $s | tail -1)" = "rc 1" ] || fail "$s: did not fail"
done
! step "$out" list-unreadable | grep -q '"files"' || fail "a card with an unreadable block was listed"
! step "$out" dump-unreadable | grep -qx "card.raw written" || fail "a card with an unreadable block was dumped"
step "$out" probe-unreadable | grep -q "^read incomplete" || fail "the whole-medium read passed over the bad block"
step "$out" probe-unreadable | grep -qx "exception CAU9382::ReadBlocks() CSW" ||
    fail "reading the bad block did not fail with the CSW text"
cmp "$img" "$work/before-read-error.raw" || fail "the medium changed"
echo "ok"
