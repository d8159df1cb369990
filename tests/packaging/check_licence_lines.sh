#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source, script and build file of ours names its licence in its first lines.
#   check_licence_lines.sh SOURCE_DIR
set -u
cd "$1" || exit 1
missing=$(find . -path './build*' -prune -o -path './.git' -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name 'CMakeLists.txt' \) -print |
    while read -r f; do head -n 3 "$f" | grep -q 'SPDX-License-Identifier:' || echo "$f"; done)
[ -z "$missing" ] && exit 0
echo "no SPDX-License-Identifier line in:"
echo "$missing"
exit 1
