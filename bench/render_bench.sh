#!/usr/bin/env bash
# Renders the benchmark scenes (two sphere flakes, a glass-and-mirror scene, a
# textured scene with its untextured twin, and a CSG scene)
# at 512x512 with one ray per pixel, headless, with lumdraw and with POV-Ray 3.7
# (one thread, no antialiasing, no display), and prints for each scene lumdraw's
# CPU time, rays traced and rays per second from its statistics, POV-Ray's CPU
# time, and the ratio of the two times.
#
# Usage: bench/render_bench.sh [BUILD_DIR]   (default: build)
# Not part of `make check`. Installs Debian's povray when it is missing and the
# script runs as root.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build}"
lumdraw="$build/bin/lumdraw"

if [ ! -x "$lumdraw" ]; then
  echo "no lumdraw in $build/bin: build first (make build)" >&2
  exit 1
fi
if ! command -v povray >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends povray >/dev/null ||
      { apt-get update -qq && apt-get install -y -qq --no-install-recommends povray >/dev/null; }
  else
    echo "povray is missing: apt-get install povray (as root)" >&2
    exit 1
  fi
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$here/gen_scenes.py" "$work"

# CPU seconds (user + system) of one command, from bash's own timer.
cpu_of() {
  local TIMEFORMAT='%U %S' t
  t="$( { time "$@" >/dev/null 2>&1; } 2>&1 )"
  awk '{ printf "%.2f", $1 + $2 }' <<<"$t"
}

printf '%-8s %10s %12s %12s %10s %8s\n' scene lumdraw_s rays rays/s povray_s ratio
for scene in flake3 flake4 glass textured plain csg; do
  stats="$work/$scene.stats"
  env -u DISPLAY "$lumdraw" -V "$stats" -O "$work/$scene.rle" "$work/$scene.ray" \
    >/dev/null 2>"$work/$scene.err" || { cat "$work/$scene.err" >&2; exit 1; }
  # "Total CPU time (sec):<tabs>T (Uu + Ss)": T is user plus system time.
  lum="$(sed -n 's/^Total CPU time (sec):[[:space:]]*\([0-9.]*\) .*/\1/p' "$stats")"
  rays="$(awk -F'\t+' '/^Total rays:/ { print $2 }' "$stats")"
  rate="$(awk -v r="$rays" -v t="$lum" 'BEGIN { if (t > 0) printf "%.0f", r / t; else print "-" }')"
  (cd "$work" && pov="$(cpu_of povray +WT1 -A -D +W512 +H512 +I"$scene.pov" +O"$scene.png" +FN File_Gamma=1.0)" &&
    ratio="$(awk -v a="$lum" -v b="$pov" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')" &&
    printf '%-8s %10s %12s %12s %10s %8s\n' "$scene" "$lum" "$rays" "$rate" "$pov" "$ratio")
done
echo "ratio = lumdraw CPU time / POV-Ray CPU time (at most 1 meets the target)"
