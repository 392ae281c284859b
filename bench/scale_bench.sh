#!/usr/bin/env bash
# The scale benchmark: large generated scenes (bench/gen_scale.py) rendered at
# 512x512 with one ray per pixel, headless, by lumdraw and by POV-Ray 3.7 (one
# thread, no antialiasing, no display) in the same run, several rounds each.
#
# Per scene it prints, as the minimum and the median over the rounds:
# - lumdraw's scene reading time (CPU of lumdraw itself, and separately of the
#   preprocessor it reads through), the preparation of the World (bounds and
#   grids) and the rendering time, all from LUMDRAW_PHASES;
# - POV-Ray's parse, bounding and trace times (its own CPU-seconds lines);
# - the peak memory of both (/usr/bin/time -v), and per object the memory
#   beyond that of a scene of one sphere;
# - the ratios: lumdraw's rendering / POV-Ray's trace, lumdraw's reading per
#   object, and the memory per object.
#
# Usage: bench/scale_bench.sh [BUILD_DIR] [ROUNDS] [SCENE...]
#   defaults: build, 3, every scene of gen_scale.py whose primitives lumdraw has
# Not part of `make check`.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-3}"
shift $(( $# > 2 ? 2 : $# ))
scenes=("$@")
if [ ${#scenes[@]} -eq 0 ]; then
  scenes=(spheres1k spheres100k spheres1m flake5 flake6)
  if grep -q '"triangle"' "$root/scene/scanner.l" && [ -e "$root/geom/prims/triangle.cpp" ]; then
    scenes+=(mesh10k mesh100k mesh1m smooth10k smooth100k smooth1m)
  fi
fi
lumdraw="$build/bin/lumdraw"
[ -x "$lumdraw" ] || { echo "no lumdraw in $build/bin: build first (make build)" >&2; exit 1; }
command -v povray >/dev/null || { echo "povray is missing (apt-get install povray)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

work="$(mktemp -d)"
[ -n "${KEEP_WORK:-}" ] && echo "work: $work" >&2 || trap 'rm -rf "$work"' EXIT
python3 "$here/gen_scale.py" "$work" one "${scenes[@]}"

# Objects in a scene: its spheres and triangles.
objects() { grep -c -E '^(sphere|triangle)' "$work/$1.ray" || true; }

# One lumdraw run: "read cpp prep render rssKB".
run_lum() {
  local s="$1" err="$work/$1.lum.err"
  (cd "$work" && LUMDRAW_PHASES=1 /usr/bin/time -v env -u DISPLAY "$lumdraw" -O "$s.rle" "$s.ray" \
     >/dev/null 2>"$err") || { cat "$err" >&2; exit 1; }
  awk '
    /^Scene reading time:/ { read = $4; cpp = $7 + 0 }
    /^World preparation time:/ { prep = $4 }
    /^Rendering time:/ { render = $3 }
    /Maximum resident set size/ { rss = $6 }
    END { print read, cpp, prep, render, rss }' "$err"
}

# One POV-Ray run: "parse bounding trace rssKB" (CPU seconds of its one thread).
run_pov() {
  local s="$1" err="$work/$1.pov.err"
  (cd "$work" && /usr/bin/time -v povray +WT1 -A -D +W512 +H512 +I"$s.pov" +O"$s.png" +FN \
     File_Gamma=1.0 >/dev/null 2>"$err") || { tail -20 "$err" >&2; exit 1; }
  awk '
    /Parse Time:/ { want = "parse" } /Bounding Time:/ { want = "bound" } /Trace Time:/ { want = "trace" }
    /CPU-seconds total/ { for (i = 1; i <= NF; i++) if ($i == "with") t[want] = $(i + 1) }
    /Maximum resident set size/ { rss = $6 }
    END { print t["parse"] + 0, t["bound"] + 0, t["trace"] + 0, rss }' "$err"
}

# min and median of the numbers on standard input, as "min/median".
minmed() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f/%.3f", v[1], v[int((NR + 1) / 2)] }'; }
# The minimum alone.
minof() { sort -g | head -1; }
col() { awk -v c="$1" '{ print $c }' "$2"; }

read -r _ _ _ _ lumBase < <(run_lum one)
read -r _ _ _ povBase < <(run_pov one)

printf '%-11s %8s | %-13s %-13s %-13s %-13s %7s %6s | %-13s %-13s %-13s %6s | %6s %6s | %7s %7s\n' \
  scene objects lum_read cpp lum_prep lum_render us/obj MB pov_parse pov_bound pov_trace MB \
  render read B/obj pov_B/obj
for s in "${scenes[@]}"; do
  : >"$work/$s.lumres"; : >"$work/$s.povres"
  for ((r = 0; r < rounds; r++)); do
    run_lum "$s" >>"$work/$s.lumres"
    run_pov "$s" >>"$work/$s.povres"
  done
  n="$(objects "$s")"
  L="$work/$s.lumres" P="$work/$s.povres"
  readMin="$(col 1 "$L" | minof)"; renderMin="$(col 4 "$L" | minof)"
  traceMin="$(col 3 "$P" | minof)"; parseMin="$(col 1 "$P" | minof)"
  lumRss="$(col 5 "$L" | sort -g | tail -1)"; povRss="$(col 4 "$P" | sort -g | tail -1)"
  printf '%-11s %8d | %-13s %-13s %-13s %-13s %7.3f %6d | %-13s %-13s %-13s %6d | %6.2f %6.2f | %7.0f %7.0f\n' \
    "$s" "$n" "$(col 1 "$L" | minmed)" "$(col 2 "$L" | minmed)" "$(col 3 "$L" | minmed)" \
    "$(col 4 "$L" | minmed)" "$(awk -v t="$readMin" -v n="$n" 'BEGIN { print 1e6 * t / n }')" \
    $((lumRss / 1024)) "$(col 1 "$P" | minmed)" "$(col 2 "$P" | minmed)" "$(col 3 "$P" | minmed)" \
    $((povRss / 1024)) \
    "$(awk -v a="$renderMin" -v b="$traceMin" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(awk -v a="$readMin" -v b="$parseMin" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(awk -v r="$lumRss" -v b="$lumBase" -v n="$n" 'BEGIN { print 1024 * (r - b) / n }')" \
    "$(awk -v r="$povRss" -v b="$povBase" -v n="$n" 'BEGIN { print 1024 * (r - b) / n }')"
done
cat <<'EOF'
Times are CPU seconds, min/median over the rounds. render = lumdraw rendering / POV-Ray trace;
read = lumdraw reading (its own CPU) / POV-Ray parse (both minima). us/obj = lumdraw reading
per object. B/obj = peak memory beyond a one-sphere scene, per object (largest round).
EOF
