#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The AppStream file passes appstreamcli (strict, offline) and holds what software centres show;
# the .desktop file passes desktop-file-validate.
set -euo pipefail
#   validate_metadata.sh METAINFO DESKTOP   (the AppStream file as configured in the build folder)
metainfo=$1
desktop=$2
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

appstreamcli validate --no-net --strict "$metainfo" || problem "appstreamcli validate"
desktop-file-validate "$desktop" || problem "desktop-file-validate"

summary=$(sed -n 's:.*<summary>\(.*\)</summary>.*:\1:p' "$metainfo" | head -n1)
[ -n "$summary" ] || problem "no summary"
[ "${#summary}" -le 35 ] || problem "summary of ${#summary} characters (at most 35): $summary"

for pattern in '<developer_name>[^<]' '<project_license>GPL-3.0-or-later</project_license>' \
               '<content_rating type="oars-1.1"' '<color type="primary" scheme_preference="light">#' \
               '<color type="primary" scheme_preference="dark">#'; do
    grep -q "$pattern" "$metainfo" || problem "missing $pattern"
done
# Every screenshot has a caption, every release a date and its notes.
screenshots=$(grep -c '<screenshot[ >]' "$metainfo" || true)
captions=$(grep -c '<caption>[^<]' "$metainfo" || true)
[ "$screenshots" -ge 1 ] && [ "$captions" -eq "$screenshots" ] || problem "$screenshots screenshots, $captions captions"
releases=$(grep -c '<release ' "$metainfo" || true)
dated=$(grep -cE '<release [^>]*date="[0-9]{4}-[0-9]{2}-[0-9]{2}"' "$metainfo" || true)
notes=$(sed -n '/<release /,/<\/release>/p' "$metainfo" | grep -c '<description>' || true)
[ "$releases" -ge 1 ] && [ "$dated" -eq "$releases" ] && [ "$notes" -eq "$releases" ] ||
    problem "$releases releases, $dated dated, $notes with notes"

[ "$fail" -eq 0 ] && echo "packaging metadata: 1 passed, 0 failed"
exit "$fail"
