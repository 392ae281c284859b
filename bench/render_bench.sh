#!/usr/bin/env bash
# Renders the benchmark scenes of bench/gen_scenes.py at 512x512 with one ray per
# pixel, headless, with lumdraw and with POV-Ray 3.7 (one thread, no
# antialiasing, no display), side by side in one run, and prints per scene:
#
#   lum_trace   lumdraw's trace time: its total CPU time minus its
#               preprocessing (scene reading and set-up), from its statistics
#   pov_trace   POV-Ray's own trace time (the CPU seconds of its "Trace Time"),
#               so that its start-up and parsing are left out
#   ratio       lum_trace / pov_trace (the target is at most 0.5)
#   rays        lumdraw's "Total rays"; rays/s = rays / lum_trace
#   lum_total, pov_total   whole-process CPU seconds, for reference
#
# With several rounds, each time is the minimum over the rounds and the median
# follows it after a slash.
#
# Usage: bench/render_bench.sh [BUILD_DIR]   (default: build)
# Environment:
#   ROUNDS=n        rounds per scene (default 1)
#   SCENES="a b"    the scenes to render (default: all of them)
#   BEFORE=path     a second lumdraw (an earlier build) rendered in the same
#                   rounds; its trace time and the after/before ratio are added,
#                   and the two pictures of every scene are compared by their
#                   decoded pixels (rletopnm), reporting "same" or "DIFFERENT"
#   NOPOV=1         leave POV-Ray out (before/after measurements only)
# Not part of `make check`. Installs Debian's povray when it is missing and the
# script runs as root.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build}"
lumdraw="$build/bin/lumdraw"
rounds="${ROUNDS:-1}"
scenes="${SCENES:-flake3 flake4 flake5 flake6 glass textured plain csg rand1k rand10k rand100k}"
before="${BEFORE:-}"
nopov="${NOPOV:-}"

if [ ! -x "$lumdraw" ]; then
  echo "no lumdraw in $build/bin: build first (make build)" >&2
  exit 1
fi
if [ -z "$nopov" ] && ! command -v povray >/dev/null 2>&1; then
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

# Renders scene $2 with lumdraw $1 into image $3; prints "trace total rays".
lum_run() {
  local prog="$1" scene="$2" image="$3" stats="$work/$2.stats"
  env -u DISPLAY "$prog" -V "$stats" -O "$image" "$work/$scene.ray" \
    >/dev/null 2>"$work/$scene.err" || { cat "$work/$scene.err" >&2; exit 1; }
  # "Total CPU time (sec):<tabs>T (Uu + Ss)" and "Preprocessing time:<tab>Uu  Ss".
  awk -F'\t+' '
    /^Preprocessing time:/ { split($2, p, /[us ]+/); pre = p[1] + p[2] }
    /^Total CPU time \(sec\):/ { split($2, t, / /); total = t[1] }
    /^Total rays:/ { rays = $2 }
    END { printf "%.2f %.2f %d\n", total - pre, total, rays }' "$stats"
}

# Renders scene $1 with POV-Ray; prints "trace total" (CPU seconds).
pov_run() {
  local scene="$1" log="$work/$1.povlog" TIMEFORMAT='%U %S' t
  t="$( { time (cd "$work" && povray +WT1 -A -D +W512 +H512 +I"$scene.pov" +O"$scene.png" +FN \
    File_Gamma=1.0 >/dev/null 2>"$log"); } 2>&1 )"
  # "Trace Time: ..." is followed by "using 1 thread(s) with T CPU-seconds total".
  local trace
  trace="$(awk '/Trace Time:/ { want = 1; next }
    want && /CPU-seconds total/ { for (i = 1; i <= NF; i++) if ($i == "with") print $(i + 1); exit }' "$log")"
  awk -v tr="$trace" -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f %.2f\n", tr, a[1] + a[2] }'
}

# min/median of the numbers on standard input.
minmed() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "-"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    if (NR == 1) printf "%s", v[1]; else printf "%s/%s", v[1], m }'
}
first() { sort -g | head -1; }

hdr='%-9s %11s %11s %7s %11s %11s %10s %10s'
args=(scene lum_trace pov_trace ratio rays rays/s lum_total pov_total)
if [ -n "$before" ]; then
  hdr="$hdr %11s %7s %7s"
  args+=(before_trace aft/bef pixels)
fi
# shellcheck disable=SC2059
printf "$hdr\n" "${args[@]}"
for scene in $scenes; do
  : >"$work/lum" ; : >"$work/pov" ; : >"$work/bef"
  for ((r = 0; r < rounds; r++)); do
    if [ -n "$before" ]; then lum_run "$before" "$scene" "$work/$scene.before.rle" >>"$work/bef"; fi
    lum_run "$lumdraw" "$scene" "$work/$scene.rle" >>"$work/lum"
    if [ -z "$nopov" ]; then pov_run "$scene" >>"$work/pov"; fi
  done
  lt="$(cut -d' ' -f1 "$work/lum" | minmed)"
  ltot="$(cut -d' ' -f2 "$work/lum" | minmed)"
  rays="$(cut -d' ' -f3 "$work/lum" | head -1)"
  lmin="$(cut -d' ' -f1 "$work/lum" | first)"
  rate="$(awk -v r="$rays" -v t="$lmin" 'BEGIN { if (t > 0) printf "%.0f", r / t; else print "-" }')"
  if [ -z "$nopov" ]; then
    pt="$(cut -d' ' -f1 "$work/pov" | minmed)"
    ptot="$(cut -d' ' -f2 "$work/pov" | minmed)"
    pmin="$(cut -d' ' -f1 "$work/pov" | first)"
    ratio="$(awk -v a="$lmin" -v b="$pmin" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
  else
    pt=- ptot=- ratio=-
  fi
  vals=("$scene" "$lt" "$pt" "$ratio" "$rays" "$rate" "$ltot" "$ptot")
  if [ -n "$before" ]; then
    bt="$(cut -d' ' -f1 "$work/bef" | minmed)"
    bmin="$(cut -d' ' -f1 "$work/bef" | first)"
    change="$(awk -v a="$lmin" -v b="$bmin" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
    same=DIFFERENT
    if cmp -s <(rletopnm "$work/$scene.rle" 2>/dev/null) <(rletopnm "$work/$scene.before.rle" 2>/dev/null) &&
      [ -n "$(rletopnm "$work/$scene.rle" 2>/dev/null | head -c 2)" ]; then
      same=same
    fi
    vals+=("$bt" "$change" "$same")
  fi
  # shellcheck disable=SC2059
  printf "$hdr\n" "${vals[@]}"
done
echo "times in CPU seconds (min/median over $rounds round(s)); ratio = lum_trace / pov_trace (min against min)"
