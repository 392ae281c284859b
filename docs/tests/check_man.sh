#!/usr/bin/env bash
# The manual pages format without a single warning (groff -ww) and through man -l, hold
# the sections a manual page needs, and name every option lumdraw's usage text lists.
#   check_man.sh LUMDRAW MANDIR
set -euo pipefail
lumdraw=$1
mandir=$2
status=0
fail() { echo "FAILED: $*"; status=1; }

for page in "$mandir"/lumdraw.1 "$mandir"/lumport.1; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: groff warns: $warnings"
  text=$(MANWIDTH=80 man -l "$page" 2>&1) || fail "$page: man -l failed: $text"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^$section" <<<"$text" || fail "$page: no $section section"
  done
done

# Every option of the usage text (and -u, which it leaves out) has its entry.
options=$("$lumdraw" -h 2>&1 | sed -n 's/^\t\(-[A-Za-z]\).*/\1/p')
[ -n "$options" ] || fail "no options read from $lumdraw -h"
for opt in $options -u; do
  grep -q "^\.B[I]* \\\\$opt\\b" "$mandir/lumdraw.1" || fail "lumdraw.1 does not describe $opt"
done
exit $status
