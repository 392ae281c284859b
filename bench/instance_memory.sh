#!/usr/bin/env bash
# Memory of instances: a named object of 1,000 primitives placed once, and placed
# 10,000 times by instances (each with a translation of its own), rendered at
# 1 x 1 pixel. Prints lumdraw's "Total memory allocated" and the process's peak
# resident size for both scenes, and what one instance adds.
#
# Usage: bench/instance_memory.sh [BUILD_DIR] [sphere|triangle]   (defaults: build, sphere)
# The named object is a list of 1,000 small spheres, or with "triangle" a mesh of
# 1,000 triangles (a 25 x 20 grid of quads, two triangles each).
# Not part of `make check`.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build}"
kind="${2:-sphere}"
lumdraw="$build/bin/lumdraw"
[ -x "$lumdraw" ] || { echo "no lumdraw in $build/bin: build first (make build)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$kind" <<'PY'
import sys
work, kind = sys.argv[1], sys.argv[2]
head = "screen 1 1\nsample 1 nojitter\n"
body = ["name thing list"]
if kind == "sphere":
    for i in range(1000):
        body.append("sphere 0.01 %g %g 0" % ((i % 40) * 0.025, (i // 40) * 0.025))
else:
    for j in range(20):
        for i in range(25):
            x0, y0, x1, y1 = i * 0.04, j * 0.05, (i + 1) * 0.04, (j + 1) * 0.05
            body.append("triangle %g %g 0 %g %g 0 %g %g 0" % (x0, y0, x1, y0, x1, y1))
            body.append("triangle %g %g 0 %g %g 0 %g %g 0" % (x0, y0, x1, y1, x0, y1))
body.append("end")
named = head + "\n".join(body) + "\n"
with open(work + "/one.ray", "w") as f:
    f.write(named + "object thing\n")
with open(work + "/many.ray", "w") as f:
    f.write(named)
    for k in range(10000):
        f.write("object thing translate %d %d 5\n" % (k % 100 * 2, k // 100 * 2))
PY

measure() {
  local scene="$1" rss stats
  stats="$work/$scene.stats"
  # -u: the scene is read without the preprocessor, whose own size would be measured.
  /usr/bin/time -f '%M' -o "$work/$scene.rss" env -u DISPLAY "$lumdraw" -u -V "$stats" \
    -O "$work/$scene.rle" "$work/$scene.ray" >/dev/null 2>&1
  rss="$(tail -1 "$work/$scene.rss")"
  local bytes
  bytes="$(sed -n 's/^Total memory allocated:[[:space:]]*\([0-9]*\) bytes/\1/p' "$stats")"
  echo "$bytes $rss"
}

read -r oneBytes oneRss <<<"$(measure one)"
read -r manyBytes manyRss <<<"$(measure many)"
printf '%-28s %16s %14s\n' scene "allocated bytes" "peak RSS KiB"
printf '%-28s %16s %14s\n' "1,000 ${kind}s, 1 instance" "$oneBytes" "$oneRss"
printf '%-28s %16s %14s\n' "1,000 ${kind}s, 10,000 inst." "$manyBytes" "$manyRss"
awk -v a="$oneBytes" -v b="$manyBytes" 'BEGIN { printf "each further instance: %.0f bytes\n", (b - a) / 9999 }'
