#!/usr/bin/env python3
"""The examples of docs/lumport.md are what lumport does: every ```old block is converted
by lumport, the output must equal the ```converted block that follows it character for
character (trailing blanks included), and that text must render with lumdraw (headless,
32 x 24 pixels, from a folder of its own). A block marked ```converted render-pending
uses a part of the language this build does not have yet: it is compared, not rendered.

  check_lumport_doc.py --lumport PATH --lumdraw PATH docs/lumport.md
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*(\S*)\s*$")


def blocks(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m or not m.group(1):
            i += 1
            continue
        kind, start, body = m.group(1), i + 1, []
        if m.group(2) == "render-pending":
            kind += "-pending"
        i += 1
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        i += 1
        yield kind, start, "\n".join(body) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lumport", required=True)
    ap.add_argument("--lumdraw", required=True)
    ap.add_argument("markdown")
    args = ap.parse_args()
    args.lumport, args.lumdraw = os.path.abspath(args.lumport), os.path.abspath(args.lumdraw)
    found = [b for b in blocks(args.markdown) if b[0] in ("old", "converted", "converted-pending")]
    pairs = [(a, b) for a, b in zip(found, found[1:])
             if a[0] == "old" and b[0].startswith("converted")]
    if not pairs or len(pairs) * 2 != len(found):
        print("every ```old block must be followed by its ```converted block")
        return 1
    failures = 0
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    with tempfile.TemporaryDirectory(prefix="lum-port-doc-") as tmp:
        for n, ((_, line, old), (kind, cline, converted)) in enumerate(pairs):
            p = subprocess.run([args.lumport], input=old.encode(), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=60)
            out = p.stdout.decode(errors="replace")
            if p.returncode != 0 or out != converted:
                failures += 1
                print(f"FAILED {args.markdown}:{line}: lumport gave status {p.returncode} and\n{out}"
                      f"{p.stderr.decode(errors='replace')}instead of the block at line {cline}")
                continue
            if kind == "converted-pending":
                print(f"SKIPPED rendering {args.markdown}:{cline}: it uses a part of the "
                      "language this build does not have yet")
                continue
            scene = os.path.join(tmp, f"converted{n}.ray")
            with open(scene, "w", encoding="utf-8") as f:
                f.write(converted)
            r = subprocess.run([args.lumdraw, "-R", "32", "24", "-O",
                                os.path.join(tmp, f"converted{n}.png"), scene], cwd=tmp, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
            if r.returncode != 0:
                failures += 1
                print(f"FAILED {args.markdown}:{cline}: the converted scene does not render:\n"
                      + r.stderr.decode(errors="replace"))
    print(f"{len(pairs) - failures} of {len(pairs)} conversions as documented")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
