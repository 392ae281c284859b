#!/usr/bin/env python3
"""The cost of the preview window: renders the same scene headless (DISPLAY
unset) and with the window open on a private Xvfb at 24 bits (TrueColor) and at
8 bits (PseudoColor), at 512x512 and 2000x1500, several rounds each, the modes
taking turns within a round so that the machine's noise falls on all of them.
Prints wall time and CPU time (user + system of the process) as min and median
per mode, and the ratio of each window mode to the headless render (target: at
most 1.1). Also checks that the pictures are the same in every mode.

Usage: bench/preview_bench.py [--build DIR]... [--rounds N] [--scene NAME]... [--size WxH]...
With several --build directories (a before and an after), every round runs
every build in every mode in turn, and each build's figures are printed with
its ratios to its own headless render.
Scenes: sphere (one sphere, nearly free to trace, so the preview's share is
largest), flake3 (bench/gen_scenes.py). Needs Xvfb and rletopnm.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def start_xvfb(depth):
    """Starts Xvfb on a free display; returns (process, display name)."""
    r, w = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", "2048x1600x%d" % depth,
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        proc.kill()
        sys.exit("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def run(lumdraw, scene, res, out, display):
    """One render; returns (wall seconds, CPU seconds)."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([lumdraw, "-R", str(res[0]), str(res[1]), "-O", out, scene], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def decoded(rle):
    return subprocess.run(["rletopnm", rle], capture_output=True, check=True).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--scene", action="append")
    ap.add_argument("--size", action="append")
    args = ap.parse_args()
    builds = args.build or [os.path.join(ROOT, "build")]
    programs = [os.path.join(b, "bin", "lumdraw") for b in builds]
    label = (lambda i: "") if len(builds) == 1 else (lambda i: "[%d] " % i)
    for i, b in enumerate(builds):
        if len(builds) > 1:
            print("[%d] %s" % (i, b))
    scenes = args.scene or ["sphere", "flake3"]
    sizes = [tuple(int(v) for v in s.split("x")) for s in args.size] if args.size else [
        (512, 512), (2000, 1500)]

    work = tempfile.mkdtemp()
    subprocess.run([sys.executable, os.path.join(HERE, "gen_scenes.py"), work], check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(work, "sphere.ray"), "w") as f:
        f.write("sphere 1 0 0 0\n")

    servers = {}
    try:
        for depth in (24, 8):
            servers[depth] = start_xvfb(depth)
        modes = [("headless", None), ("Xvfb 24", servers[24][1]), ("Xvfb 8", servers[8][1])]
        print("%-7s %-10s %-13s %17s %17s %13s" % ("scene", "size", "mode", "wall min/med s",
                                                   "cpu min/med s", "ratio w/c"))
        for scene in scenes:
            path = os.path.join(work, scene + ".ray")
            for res in sizes:
                keys = [(i, name) for i in range(len(programs)) for name, _ in modes]
                times = {key: [] for key in keys}
                pictures = {}
                for _ in range(args.rounds):
                    for i, lumdraw in enumerate(programs):
                        for name, display in modes:
                            out = os.path.join(work, "out.rle")
                            times[(i, name)].append(run(lumdraw, path, res, out, display))
                            if (i, name) not in pictures:
                                pictures[(i, name)] = decoded(out)
                for i in range(len(programs)):
                    base = times[(i, "headless")]
                    bw = statistics.median(t[0] for t in base)
                    bc = statistics.median(t[1] for t in base)
                    for name, _ in modes:
                        w = [t[0] for t in times[(i, name)]]
                        c = [t[1] for t in times[(i, name)]]
                        ratio = "" if name == "headless" else "%.2f / %.2f" % (
                            statistics.median(w) / bw, statistics.median(c) / bc)
                        print("%-7s %-10s %-13s %8.3f %8.3f %8.3f %8.3f %13s" % (
                            scene, "%dx%d" % res, label(i) + name, min(w),
                            statistics.median(w), min(c), statistics.median(c), ratio))
                first = pictures[(0, "headless")]
                same = all(p == first for p in pictures.values())
                print("%-7s %-10s pictures %s" % (scene, "%dx%d" % res,
                                                  "identical" if same else "DIFFER"))
        print("ratio = median with the window / median headless (wall / cpu); target at most 1.1")
    finally:
        for proc, _ in servers.values():
            proc.terminate()
            proc.wait()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
