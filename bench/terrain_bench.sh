#!/usr/bin/env bash
# Renders the terrain benchmark scenes (a 1025 x 1025 height field and a blob of
# 100 elements, bench/gen_terrain.py) at 512x512 with one ray per pixel,
# headless, with lumdraw and with POV-Ray 3.7 (one thread, no antialiasing, no
# display), ROUNDS times each, alternating, and prints per scene the minimum
# and median of:
#   lumdraw render time: total CPU minus preprocessing (reading the scene and
#                        the height-field file), from its statistics;
#   lumdraw whole process: CPU time of the process from the shell's timer;
#   POV-Ray trace time:  its own "Trace Time" CPU seconds;
#   POV-Ray whole process;
# and the ratio of the two medians (render / trace, then whole / whole).
# lumdraw's preprocessing time is shown too: it is the height field's reading.
#
# Usage: bench/terrain_bench.sh [BUILD_DIR] [ROUNDS]   (defaults: build, 5)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-5}"
lumdraw="$build/bin/lumdraw"
[ -x "$lumdraw" ] || { echo "no lumdraw in $build/bin: build first (make build)" >&2; exit 1; }
command -v povray >/dev/null || { echo "povray is missing" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$here/gen_terrain.py" "$work"

cpu_of() {  # CPU seconds (user + system) of one command
  local TIMEFORMAT='%U %S' t
  t="$( { time "$@" >/dev/null 2>&1; } 2>&1 )"
  awk '{ printf "%.3f", $1 + $2 }' <<<"$t"
}
stats() {  # min and median of the numbers on standard input
  sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                   printf "%.3f %.3f", v[1], m }'
}

printf '%-7s %-15s %-15s %-15s %-15s %-13s %s\n' scene lum_render lum_whole pov_trace pov_whole \
  lum_preproc "ratio render/trace, whole/whole (medians)"
for scene in hfield blob; do
  : >"$work/lr"; : >"$work/lw"; : >"$work/pt"; : >"$work/pw"; : >"$work/pp"
  for ((i = 0; i < rounds; i++)); do
    (cd "$work" && cpu_of env -u DISPLAY "$lumdraw" -V "$scene.stats" -O "$scene.rle" "$scene.ray") >>"$work/lw"
    echo >>"$work/lw"
    awk '/^Preprocessing time:/ { gsub(/[us]/, ""); pre = $3 + $4 }
         /^Total CPU time/ { tot = $5 }
         END { printf "%.3f\n", tot - pre > "/dev/stderr"; printf "%.3f\n", pre }' \
      "$work/$scene.stats" 2>>"$work/lr" >>"$work/pp"
    (cd "$work" && cpu_of povray +WT1 -A -D +W512 +H512 +I"$scene.pov" +O"$scene.png" \
      File_Gamma=1.0 +GS"$scene.povstats") >>"$work/pw"
    echo >>"$work/pw"
    (cd "$work" && povray +WT1 -A -D +W512 +H512 +I"$scene.pov" +O"$scene.png" File_Gamma=1.0 2>&1 |
      awk '/Trace Time:/ { getline; print $5 }') >>"$work/pt"
  done
  lr="$(stats <"$work/lr")"; lw="$(stats <"$work/lw")"; pt="$(stats <"$work/pt")"
  pw="$(stats <"$work/pw")"; pp="$(stats <"$work/pp")"
  ratio="$(awk -v a="${lr#* }" -v b="${pt#* }" -v c="${lw#* }" -v d="${pw#* }" \
    'BEGIN { printf "%.2f, %.2f", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }')"
  printf '%-7s %-15s %-15s %-15s %-15s %-13s %s\n' "$scene" "$lr" "$lw" "$pt" "$pw" "$pp" "$ratio"
done
echo "each column: min median, CPU seconds"

# Reading the 1025 x 1025 field: a 1 x 1 picture of it against a 1 x 1 picture
# of a sphere, whole-process CPU time, the same number of rounds.
printf 'screen 1 1\nheightfield terrain.hf\n' >"$work/read.ray"
printf 'screen 1 1\nsphere 1 0 0 0\n' >"$work/none.ray"
: >"$work/rf"; : >"$work/rn"
for ((i = 0; i < rounds * 4; i++)); do
  (cd "$work" && cpu_of env -u DISPLAY "$lumdraw" -u -O read.rle read.ray) >>"$work/rf"; echo >>"$work/rf"
  (cd "$work" && cpu_of env -u DISPLAY "$lumdraw" -u -O none.rle none.ray) >>"$work/rn"; echo >>"$work/rn"
done
echo "reading the 1025 x 1025 field: $(stats <"$work/rf") s whole process (min median), against $(stats <"$work/rn") s without it"
