#!/usr/bin/env python3
"""Fails when a layer's library calls into a layer it does not stand on.

Each argument names one layer's static library and the layers it links directly:

    check-link-layers.py platform=libquarby_platform.a core=libquarby_core.a:platform ...

A symbol a library leaves undefined must come from the library itself, from a layer below it
(directly or through the layers below those), or from outside the tree (the C++ runtime, the
platform's packages). One defined only by another layer of the tree is a call that the link order
lets through today and that a program without the higher layer could not link: the hooks the
higher layers install are the way up. Needs binutils' nm; c++filt names what it finds.
"""
import subprocess
import sys


def read_symbols(archive, nm="nm"):
    """The global symbols the archive defines and the ones it leaves undefined."""
    out = subprocess.run([nm, "-P", "-g", archive], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue  # a member's heading
        name, kind = fields[0], fields[1]
        if kind == "U":
            undefined.add(name)
        elif kind in "wv" and len(fields) == 2:
            continue  # a weak reference needs no definition
        else:
            defined.add(name)
    return defined, undefined - defined


def parse_layers(args):
    """[(name, archive, [layers it links])] in the order given."""
    layers = []
    for arg in args:
        name, _, rest = arg.partition("=")
        archive, _, below = rest.partition(":")
        if not name or not archive:
            raise SystemExit(f"not a layer: {arg!r} (name=library[:below,...])")
        layers.append((name, archive, [b for b in below.split(",") if b]))
    return layers


def reachable(name, below):
    """The layers a layer stands on, directly or through others."""
    seen, todo = set(), list(below.get(name, []))
    while todo:
        layer = todo.pop()
        if layer not in seen:
            seen.add(layer)
            todo.extend(below.get(layer, []))
    return seen


def check(layers, nm="nm"):
    symbols = {name: read_symbols(archive, nm) for name, archive, _ in layers}
    below = {name: deps for name, _, deps in layers}
    unknown = {d for deps in below.values() for d in deps} - set(below)
    if unknown:
        raise SystemExit(f"layers named below others but not given: {', '.join(sorted(unknown))}")
    problems = []
    for name, _, _ in layers:
        allowed = reachable(name, below)
        given = set()
        for layer in allowed:
            given |= symbols[layer][0]
        for symbol in sorted(symbols[name][1] - given):
            owners = [other for other, _, _ in layers
                      if other != name and other not in allowed and symbol in symbols[other][0]]
            if owners:
                problems.append((name, symbol, owners[0]))
    return problems


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                             check=True).stdout.splitlines()
        return out if len(out) == len(names) else names
    except (OSError, subprocess.CalledProcessError):
        return names


def main(argv):
    problems = check(parse_layers(argv[1:]))
    readable = demangle([symbol for _, symbol, _ in problems])
    for (name, _, owner), text in zip(problems, readable):
        print(f"{name} uses {text}, which only {owner} defines")
    if problems:
        print(f"{len(problems)} call(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
