#!/usr/bin/env bash
# Installs the build into a temporary prefix (as make install PREFIX=... does) and checks
# that the programs run from there and their manual pages are found by man.
#   check_install.sh BUILDDIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for f in bin/lumdraw bin/lumport share/man/man1/lumdraw.1 share/man/man1/lumport.1; do
  [ -f "$prefix/$f" ] || { echo "FAILED: $f not installed"; status=1; }
done
# The output is taken whole before it is searched: grep -q would stop reading early.
usage=$("$prefix/bin/lumdraw" -h 2>&1) || true
grep -q '^usage: ' <<<"$usage" || { echo "FAILED: the installed lumdraw does not run: $usage"; status=1; }
"$prefix/bin/lumport" < /dev/null > /dev/null || { echo "FAILED: the installed lumport does not run"; status=1; }
for page in lumdraw lumport; do
  found=$(MANPATH="$prefix/share/man" man -w "$page" 2>/dev/null) || true
  [ "$found" = "$prefix/share/man/man1/$page.1" ] \
    || { echo "FAILED: man does not find $page under the prefix (\"$found\")"; status=1; }
done
exit $status
