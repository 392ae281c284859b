#!/usr/bin/env python3
"""The parallel renderer's scaling on the render benchmark's scenes
(bench/gen_scenes.py: 512 x 512, one ray per pixel, headless).

For every scene and every thread count (LUMDRAW_THREADS = 1, 2, 4, 8, ... up to
the processors of the machine, which is always among them), ROUNDS runs,
alternating between the counts, and then POV-Ray 3.7 with all threads (+WT<C>,
no antialiasing, no display). Printed per scene and count, minimum and median:
  render   wall seconds from lumdraw's "Starting trace." line to its end (the
           render and the writing of the picture; preprocessing excluded);
  speed-up the median render time of one thread over that of this count;
  whole    wall seconds of the whole lumdraw process;
  rss      its peak resident memory (MB), and the growth per extra thread (KB);
and for POV-Ray its own "Trace Time" (wall) and its whole process.

With BEFORE=<lumdraw binary> in the environment an earlier build renders in the
same rounds, each of its runs beside the corresponding run of this one, and its
rows follow ("before"); the speed-up column of a "before" row is over its own
one-thread time. NOPOV=1 leaves POV-Ray out; SCENES="a b" picks scenes.

Usage: bench/parallel_bench.py [BUILD_DIR] [ROUNDS]   (defaults: build, 3)
Not part of make check: the figures depend on the machine and its load."""

import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def processors():
    return len(os.sched_getaffinity(0))


def run_lumdraw(lumdraw, scene, out, threads):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["LUMDRAW_THREADS"] = str(threads)
    start = time.monotonic()
    child = subprocess.Popen([lumdraw, "-O", out, scene], env=env, stderr=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, text=True)
    traced = None
    for line in child.stderr:
        if traced is None and line.startswith("Starting trace."):
            traced = time.monotonic()
    _, status, usage = os.wait4(child.pid, 0)
    end = time.monotonic()
    if status != 0 or traced is None:
        sys.exit("lumdraw failed on %s" % scene)
    return end - traced, end - start, usage.ru_maxrss / 1024.0


def run_povray(scene, threads):
    work = os.path.dirname(scene)
    name = os.path.basename(scene)
    start = time.monotonic()
    r = subprocess.run(["povray", "+WT%d" % threads, "-A", "-D", "+W512", "+H512", "+I" + name,
                        "+O" + name + ".png", "+FN", "File_Gamma=1.0"], cwd=work,
                       capture_output=True, text=True)
    end = time.monotonic()
    m = re.search(r"Trace Time:.*?\(\s*([0-9.]+) seconds\)", r.stderr + r.stdout)
    if r.returncode != 0 or m is None:
        sys.exit("povray failed on %s:\n%s" % (scene, r.stderr[-2000:]))
    return float(m.group(1)), end - start


def fmt(values):
    return "%7.3f %7.3f" % (min(values), statistics.median(values))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    lumdraw = os.path.join(build, "bin", "lumdraw")
    cores = processors()
    counts = sorted({c for c in (1, 2, 4, 8, 16, 32, 64) if c < cores} | {cores})
    work = tempfile.mkdtemp()
    subprocess.run([sys.executable, os.path.join(HERE, "gen_scenes.py"), work], check=True,
                   stdout=subprocess.DEVNULL)
    print("processors: %d (nproc), load average at start: %.1f" % (cores, os.getloadavg()[0]))
    print("%-9s %7s %15s %9s %15s %8s %9s" % ("scene", "threads", "render min/med",
                                             "speed-up", "whole min/med", "rss MB", "KB/thread"))
    before = os.environ.get("BEFORE")
    builds = [("", lumdraw)] + ([("before", before)] if before else [])
    scenes = os.environ.get("SCENES", "flake3 flake4 glass textured plain").split()
    for scene in scenes:
        ray = os.path.join(work, scene + ".ray")
        out = os.path.join(work, scene + ".rle")
        render = {(b, c): [] for b, _ in builds for c in counts}
        whole = {(b, c): [] for b, _ in builds for c in counts}
        rss = {(b, c): [] for b, _ in builds for c in counts}
        for _ in range(rounds):
            for c in counts:
                for b, binary in builds:
                    r, w, m = run_lumdraw(binary, ray, out, c)
                    render[b, c].append(r)
                    whole[b, c].append(w)
                    rss[b, c].append(m)
        for b, _ in builds:
            base = statistics.median(render[b, 1])
            for c in counts:
                speed = base / statistics.median(render[b, c])
                growth = ((min(rss[b, c]) - min(rss[b, 1])) * 1024 / (c - 1)) if c > 1 else 0
                print("%-9s %7d %15s %9.2f %15s %8.1f %9.0f %s" % (
                    scene, c, fmt(render[b, c]), speed, fmt(whole[b, c]), min(rss[b, c]),
                    growth, b))
        if os.environ.get("NOPOV"):
            continue
        trace, pov_whole = [], []
        for _ in range(rounds):
            t, w = run_povray(os.path.join(work, scene + ".pov"), cores)
            trace.append(t)
            pov_whole.append(w)
        print("%-9s %7s %15s %9s %15s   (POV-Ray +WT%d: trace time, whole process)" % (
            scene, "povray", fmt(trace), "", fmt(pov_whole), cores))
    print("load average at end: %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
