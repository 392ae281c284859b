#!/usr/bin/env python3
"""Checks that every include of the project's libraries points down.

The libraries and their order come from the CMake files: each add_library names
a library and its sources, each target_link_libraries the libraries it stands
on. A header belongs to the library of the source beside it with the same name
(world.h to world.cpp's), otherwise to the lowest library of its folder. A
source or header of library L may include its own library's headers and those of
the libraries L links, directly or through them; any other include of a project
file is an upward include and fails the check. Test, benchmark and fuzzing code
is not checked.

Usage: check_includes.py SOURCE_DIR
Prints each upward include and exits 1 when there is any; prints a summary and
exits 0 otherwise."""

import os
import re
import sys

SOURCE_EXT = (".cpp", ".c", ".l", ".y")
SKIP_DIRS = {".git"}
# Test, benchmark and fuzzing code may include whatever it links.
TEST_DIRS = {"tests", "bench", "fuzz"}


def cmake_files(root):
    for d, dirs, files in os.walk(root):
        dirs[:] = [x for x in dirs if x not in SKIP_DIRS and not x.startswith("build")]
        if "CMakeLists.txt" in files:
            yield os.path.join(d, "CMakeLists.txt")


def commands(text):
    """(name, [arguments]) of each command of a CMake file, comments removed."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\b(\w+)\s*\(([^)]*)\)", text):
        yield m.group(1).lower(), m.group(2).split()


def read_libraries(root):
    sources = {}  # library -> set of source paths (relative to root)
    links = {}    # library -> libraries it links
    for path in cmake_files(root):
        here = os.path.relpath(os.path.dirname(path), root)
        generated = {}  # flex/bison target name -> its grammar or scanner source
        with open(path) as f:
            text = f.read()
        for name, args in commands(text):
            if name in ("flex_target", "bison_target") and len(args) >= 2:
                generated[args[0]] = os.path.normpath(os.path.join(here, args[1]))
        for name, args in commands(text):
            if name == "add_library" and args:
                lib = args[0]
                files = sources.setdefault(lib, set())
                for a in args[1:]:
                    m = re.fullmatch(r"\$\{(?:FLEX|BISON)_(\w+)_OUTPUTS\}", a)
                    if m and m.group(1) in generated:
                        files.add(generated[m.group(1)])
                    elif a.endswith(SOURCE_EXT) and "$" not in a:
                        files.add(os.path.normpath(os.path.join(here, a)))
            elif name == "target_link_libraries" and args:
                deps = links.setdefault(args[0], set())
                deps.update(a for a in args[1:] if a not in ("PUBLIC", "PRIVATE", "INTERFACE"))
    libs = {lib for lib, files in sources.items() if files}
    for lib in libs:
        links.setdefault(lib, set())
    return libs, sources, links


def closure(libs, links):
    below = {}
    for lib in libs:
        seen, todo = set(), list(links.get(lib, ()))
        while todo:
            d = todo.pop()
            if d in libs and d not in seen:
                seen.add(d)
                todo.extend(links.get(d, ()))
        below[lib] = seen
    return below


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    libs, sources, links = read_libraries(root)
    below = closure(libs, links)
    owner = {}
    for lib in libs:
        for s in sources[lib]:
            owner[s] = lib
    # Headers: the library of the same-named source beside them, else the lowest
    # library of their folder (the one the others there stand on most).
    by_dir = {}
    for s, lib in owner.items():
        by_dir.setdefault(os.path.dirname(s), set()).add(lib)
    stems = {os.path.splitext(s)[0]: lib for s, lib in owner.items()}
    for d in by_dir:
        for f in os.listdir(os.path.join(root, d)):
            if not f.endswith(".h"):
                continue
            h = os.path.normpath(os.path.join(d, f))
            lib = stems.get(os.path.splitext(h)[0])
            if lib is None:
                lib = min(by_dir[d], key=lambda l: (len(below[l]), l))
            owner[h] = lib

    failures = []
    checked = 0
    for f, lib in sorted(owner.items()):
        if TEST_DIRS.intersection(f.split(os.sep)):
            continue
        with open(os.path.join(root, f), errors="replace") as src:
            for number, line in enumerate(src, 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not m:
                    continue
                target = os.path.normpath(m.group(1))
                if not os.path.exists(os.path.join(root, target)):
                    continue  # generated in the build tree
                checked += 1
                dep = owner.get(target)
                if dep is None:
                    failures.append(f"{f}:{number}: {lib} includes {target}, which is in no library")
                elif dep != lib and dep not in below[lib]:
                    failures.append(f"{f}:{number}: {lib} includes {target} of {dep}, "
                                    f"which is not below it (it stands on: "
                                    f"{', '.join(sorted(below[lib])) or 'nothing'})")
    for line in failures:
        print(line)
    if failures:
        print(f"{len(failures)} upward include(s)")
        return 1
    print(f"{checked} includes of {len(owner)} library files checked against {len(libs)} libraries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
