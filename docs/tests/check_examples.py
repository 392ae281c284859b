#!/usr/bin/env python3
"""Renders every example of the scene-language reference, so that the reference cannot
drift from the program.

Fenced blocks whose info string starts with one of these words are examples:

  scene          must render: exit status 0, a PNG written whose pixels are not all of
                 one colour (something is in view), no warning on standard error (unless
                 the info string also holds the word "warns")
  scene-error    must fail: a status other than 0, and standard error must hold the text
                 of the block's first line, written as  /* expect: TEXT */
  scene-pending  uses a part of the language this build does not have yet; reported as
                 skipped, never run

Further words of the info string that begin with "-" are passed to lumdraw as options
before the scene (for example  ```scene -u  ). Every block is rendered headless at
32 x 24 pixels (at the scene's own size when the info string holds "own-size") in a folder of its own, where data/ is the examples' data folder (the
colormaps, images, height fields and include files the examples read).

With --pictures DIR the blocks whose info string holds picture=NAME are rendered at
160 x 120 pixels (4 x 4 samples) into DIR/NAME.png instead: the reference's pictures
(scripts/doc-pictures).

With --scenes the arguments are scene files (the gallery) instead of Markdown files,
each rendered from its own folder (as make gallery does); each must render like a
"scene" block, except a file whose first line holds
"gallery-pending", which is reported as skipped.
"""
import argparse
import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import tempfile

KINDS = ("scene", "scene-error", "scene-pending")
FENCE = re.compile(r"^(```+|~~~+)\s*(\S*)(.*)$")
EXPECT = re.compile(r"/\*\s*expect:\s*(.*?)\s*\*/")


class Example:
    def __init__(self, where, kind, words, text, path=None):
        self.where = where
        self.path = path  # a scene file rendered where it is, from its own folder
        self.kind = kind
        self.warns = "warns" in words
        self.options = [w for w in words if w.startswith("-")]
        self.own_size = "own-size" in words
        self.picture = next((w[8:] for w in words if w.startswith("picture=")), None)
        self.text = text


def blocks(path):
    """Yields the example blocks of one Markdown file."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, kind, rest = m.group(1), m.group(2), m.group(3).split()
        start = i + 1
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith(fence):
            body.append(lines[i])
            i += 1
        i += 1
        if kind.startswith("scene"):
            if kind not in KINDS:
                raise SystemExit(f"{path}:{start}: unknown example kind \"{kind}\"")
            yield Example(f"{path}:{start}", kind, rest, "\n".join(body) + "\n")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def uniform(path):
    """Whether every pixel of the PNG has the same colour (read with netpbm's pngtopam):
    then nothing of the scene is in view, or everything was dropped."""
    p = subprocess.run(["pngtopam", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if p.returncode != 0:
        return True
    data = p.stdout
    # A binary PPM or PGM header: magic, width, height, maxval, each ended by white space.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    step = (3 if fields[0] == b"P6" else 1) * (2 if int(fields[3]) > 255 else 1)
    pixels = data[pos + 1:]
    return len({pixels[i:i + step] for i in range(0, len(pixels), step)}) < 2


def run(example, lumdraw, datadir, tmp, number, size=("32", "24"), image=None):
    folder = os.path.join(tmp, f"example{number}")
    os.mkdir(folder)
    image = image or os.path.join(folder, "picture.png")
    if example.path:
        scene = os.path.abspath(example.path)
        folder = os.path.dirname(scene)
    else:
        os.symlink(os.path.abspath(datadir), os.path.join(folder, "data"))
        scene = os.path.join(folder, "scene.ray")
        with open(scene, "w", encoding="utf-8") as f:
            f.write(example.text)
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    resolution = [] if example.own_size else ["-R", *size]
    cmd = [lumdraw, *resolution, *example.options, "-O", image, scene]
    try:
        p = subprocess.run(cmd, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    except subprocess.TimeoutExpired:
        return "did not finish within 240 s"
    err = p.stderr.decode(errors="replace")
    if example.kind == "scene-error":
        m = EXPECT.search(example.text.split("\n", 1)[0])
        if not m:
            return "a scene-error block must begin with /* expect: TEXT */"
        if p.returncode == 0:
            return f"rendered with status 0, expected the message {m.group(1)!r}"
        if m.group(1) not in err:
            return f"status {p.returncode} without the message {m.group(1)!r}:\n{err}"
        return None
    if p.returncode != 0:
        return f"status {p.returncode}:\n{err}"
    if not example.warns and "Warning" in err:
        return "a warning (mark the block \"warns\" if it is meant):\n" + err
    size = png_size(image)
    if not size or size[0] < 1 or size[1] < 1:
        return "no picture was written"
    if uniform(image):
        return "every pixel has the same colour: nothing of the scene is in view"
    return None


def pictures(examples, args):
    """Renders the picture= blocks (the ones that can run) into the pictures folder."""
    os.makedirs(args.pictures, exist_ok=True)
    chosen = [e for e in examples if e.picture and e.kind == "scene"]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="lum-doc-") as tmp:
        for number, e in enumerate(chosen):
            e.options = ["-S", "4", *e.options]
            target = os.path.abspath(os.path.join(args.pictures, e.picture + ".png"))
            problem = run(e, os.path.abspath(args.lumdraw), args.data, tmp, number,
                          size=("160", "120"), image=target)
            print(f"{'FAILED' if problem else 'wrote'} {target}" + (f": {problem}" if problem else ""))
            failures += bool(problem)
    for e in examples:
        if e.picture and e.kind != "scene":
            print(f"not rendered (pending): {e.picture}")
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lumdraw", required=True)
    ap.add_argument("--data", required=True, help="the folder each render sees as data/")
    ap.add_argument("--scenes", action="store_true", help="the files are scenes, not Markdown")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("LUM_DOC_JOBS", "4")))
    ap.add_argument("--pictures", metavar="DIR", help="render the picture= blocks into DIR")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()

    examples = []
    for path in args.files:
        if args.scenes:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            kind = "scene-pending" if "gallery-pending" in text.split("\n", 1)[0] else "scene"
            examples.append(Example(path, kind, [], text, path))
        else:
            examples.extend(blocks(path))
    if not examples:
        print("no examples found", file=sys.stderr)
        return 1

    if args.pictures:
        return pictures(examples, args)
    pending = [e for e in examples if e.kind == "scene-pending"]
    runnable = [e for e in examples if e.kind != "scene-pending"]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="lum-doc-") as tmp:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = pool.map(lambda ne: (ne[1], run(ne[1], os.path.abspath(args.lumdraw),
                                                      args.data, tmp, ne[0])),
                               enumerate(runnable))
            for example, problem in results:
                if problem:
                    failures += 1
                    print(f"FAILED {example.where} ({example.kind}): {problem}")
    for e in pending:
        print(f"SKIPPED {e.where}: pending (its feature is not in this build yet)")
    print(f"{len(runnable) - failures} of {len(runnable)} examples passed, "
          f"{failures} failed, {len(pending)} skipped")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
