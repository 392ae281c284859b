#!/usr/bin/env bash
# scripts/render-farm spread over GNU parallel on this machine (also through --sshlogin
# ":", the local login) and through its Slurm job array run task by task: the frames and
# the assembled strips must be the same pictures, pixel for pixel, as one lumdraw run.
# Skipped (status 77) when GNU parallel is not installed.
#   check_render_farm.sh LUMDRAW SOURCEDIR
set -euo pipefail
lumdraw=$1
src=$2
command -v parallel >/dev/null || { echo "GNU parallel is not installed: skipped"; exit 77; }
for tool in pngtopam pamcat pamtopng; do
  command -v $tool >/dev/null || { echo "netpbm's $tool is missing: skipped"; exit 77; }
done
farm=$src/scripts/render-farm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export LUMDRAW=$lumdraw
unset DISPLAY LUMDRAW_THREADS
ln -s "$src/examples/data" data
cp "$src/examples/animation.ray" "$src/examples/surfaces.ray" "$src/examples/lights.ray" .
status=0
same() {  # decoded pixels (alpha included) of two PNGs
  cmp -s <(pngtopam -alphapam "$1") <(pngtopam -alphapam "$2") || { echo "FAILED: $1 differs from $2"; status=1; }
}

# Frames: five of the animation in jobs of two frames, and one frame per job through
# --sshlogin; against one run of the whole sequence.
mkdir one
"$lumdraw" -q -R 48 36 -N 5 -O one/f##.png animation.ray 2>/dev/null
"$farm" -j 3 frames -n 5 -c 2 animation.ray farm/f##.png -- -R 48 36 2>/dev/null
"$farm" --sshlogin 2/: frames -n 2 -f 3 animation.ray ssh/f##.png -- -R 48 36 2>/dev/null
for k in 0 1 2 3 4; do same one/f0$k.png farm/f0$k.png; done
same one/f03.png ssh/f03.png; same one/f04.png ssh/f04.png
[ ! -e ssh/f02.png ] || { echo "FAILED: a frame outside -f 3 -n 2 was rendered"; status=1; }

# Strips: 47 rows (not a multiple of the strip count) in 5 strips, antialiased without
# jitter, against one run; and as a Slurm array whose tasks are run here one by one.
"$lumdraw" -q -R 40 47 -S 2 -j -O one.png surfaces.ray 2>/dev/null
"$farm" -j 3 strips -R 40 47 -s 5 surfaces.ray strips.png -- -S 2 -j 2>/dev/null >/dev/null
same one.png strips.png
[ ! -e strips.strips ] || { echo "FAILED: the strips were left behind"; status=1; }

"$farm" --slurm strips -R 40 47 -s 3 surfaces.ray slurm.png -- -S 2 -j > strips.sh
grep -q '^#SBATCH --array=0-2$' strips.sh || { echo "FAILED: no array of 3 tasks"; status=1; }
for task in 0 1 2; do SLURM_ARRAY_TASK_ID=$task bash strips.sh 2>/dev/null; done
eval "$(tail -n 1 strips.sh | cut -c3-)"
same one.png slurm.png

# With two threads a job every sample draws from its own pixel's generator: strips of a
# jittered scene with an area light are the rows of one two-thread run, also as a Slurm
# array that asks for two CPUs a task.
LUMDRAW_THREADS=2 "$lumdraw" -q -R 40 31 -S 2 -O one2.png lights.ray 2>/dev/null
"$farm" -j 3 -t 2 strips -R 40 31 -s 4 lights.ray threads.png -- -S 2 2>/dev/null >/dev/null
same one2.png threads.png
"$farm" -t 2 --slurm strips -R 40 31 -s 3 lights.ray slurm2.png -- -S 2 > threads.sh
grep -q '^#SBATCH --cpus-per-task=2$' threads.sh || { echo "FAILED: no CPUs asked for"; status=1; }
for task in 0 1 2; do (unset LUMDRAW_THREADS; SLURM_ARRAY_TASK_ID=$task bash threads.sh 2>/dev/null); done
eval "$(tail -n 1 threads.sh | cut -c3-)"
same one2.png slurm2.png

"$farm" --slurm frames -n 5 -c 3 animation.ray slurmf/f##.png -- -R 48 36 > frames.sh
grep -q '^#SBATCH --array=0-1$' frames.sh || { echo "FAILED: no array of 2 tasks"; status=1; }
for task in 0 1; do SLURM_ARRAY_TASK_ID=$task bash frames.sh 2>/dev/null; done
for k in 0 1 2 3 4; do same one/f0$k.png slurmf/f0$k.png; done

# A frame that fails stops the farm with a failure.
echo 'sphere 1 0 0 0 oops' > broken.ray
if "$farm" frames -n 2 broken.ray bad/f#.png 2>/dev/null; then
  echo "FAILED: a failing job was reported as success"; status=1
fi
exit $status
