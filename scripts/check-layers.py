#!/usr/bin/env python3
"""Fails when a source file includes across the allowed direction of the layers.

    platform <- engine/core <- engine/ui <- engine/spatial <- engine/scene <- engine/physics
             <- engine/render <- engine/net, audio <- engine/runtime <- engine/effects
             <- game/park <- game/skaters <- game/play <- game/screens <- game/startup
             <- launcher <- apps, tools

Folders on one line of a tier (net and audio) may use one another. Only
platform/ sees outside libraries' headers and the platform's backends (platform/sdl,
platform/posix, ...); everything above includes platform/*.h alone and the C++
standard library (and qhull, which the physics calls as a plain dependency).

Usage: check-layers.py [root]   (root defaults to the tree holding this script)
"""
import os
import re
import sys

TIERS = [
    ["platform"],
    ["engine/core"],
    ["engine/ui"],
    ["engine/spatial"],
    ["engine/scene"],
    ["engine/physics"],
    ["engine/render"],
    ["engine/net", "engine/audio"],
    ["engine/runtime"],
    ["engine/effects"],
    ["game/park"],
    ["game/skaters"],
    ["game/play"],
    ["game/screens"],
    ["game/startup"],
    ["launcher"],
    ["apps", "tools"],
]
RANK = {folder: rank for rank, tier in enumerate(TIERS) for folder in tier}

STD_HEADERS = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
exception execution expected filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory
memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex
scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
stop_token streambuf string string_view syncstream system_error thread tuple type_traits
typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
""".split())
# Outside libraries the engine may call without a platform wrapper.
LIBRARY_PREFIXES = ("libqhull_r/",)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")


def folder_of(path):
    """The layer folder a repository-relative path belongs to, or None."""
    parts = path.split("/")
    for depth in (2, 1):
        key = "/".join(parts[:depth])
        if key in RANK and len(parts) > depth:
            return key
    return None


def check_file(root, rel, problems):
    src = folder_of(rel)
    if src is None:
        return
    in_platform = src == "platform"
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = f"{rel}:{number}: includes {name}"
            if kind == "<":
                if not in_platform and name not in STD_HEADERS and not name.startswith(LIBRARY_PREFIXES):
                    problems.append(f"{where}: outside headers belong to platform/")
                continue
            target = folder_of(name)
            if target is None:
                if "/" in name:
                    problems.append(f"{where}: not a path from the tree's root")
                continue
            if target == "platform" and not in_platform and name.count("/") > 1:
                problems.append(f"{where}: only platform/ sees its backends")
            elif RANK[target] > RANK[src]:
                problems.append(f"{where}: {src} may not use {target}")


def check_tree(root):
    problems = []
    for top in sorted({t.split("/")[0] for t in RANK}):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_EXT):
                    rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                    check_file(root, rel, problems)
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check_tree(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
