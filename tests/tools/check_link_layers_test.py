#!/usr/bin/env python3
"""The link check names a call into a layer that the caller does not stand on.

Usage: check_link_layers_test.py <c++ compiler> <ar> [unittest arguments]
"""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-link-layers.py")
CXX, AR = sys.argv[1], sys.argv[2]


def build_layers(root, sources):
    """Compiles each layer's source into its own archive; the arguments the check takes."""
    args = []
    for name, below, code in sources:
        src, obj, lib = (os.path.join(root, name + ext) for ext in (".cpp", ".o", ".a"))
        with open(src, "w") as f:
            f.write(code)
        subprocess.run([CXX, "-c", "-O1", src, "-o", obj], check=True)
        subprocess.run([AR, "rcs", lib, obj], check=True)
        args.append(f"{name}={lib}:{','.join(below)}")
    return args


class CheckLinkLayers(unittest.TestCase):
    def test_calls_against_the_layers_fail(self):
        hook = "int (*&Hook())() { static int (*hook)() = nullptr; return hook; }\n"
        # (what "low" holds, what "top" above it and beside "side" holds, what the check must say;
        # None where allowed)
        cases = [
            (hook, "int Low(); int Top() { return Low(); }", None),
            (hook, "#include <cstring>\nint Top(const char* s) { return int(std::strlen(s)); }", None),
            (hook + "int Top(); int Up() { return Top(); }", "int Top() { return 2; }",
             "low uses Top(), which only top defines"),
            (hook, "int Side(); int Top() { return Side(); }", "top uses Side(), which only side defines"),
            # A hook the upper layer installs is no call at link time.
            (hook, "int (*&Hook())(); int Top() { return 2; } bool installed = (Hook() = Top, true);", None),
        ]
        for low, top, message in cases:
            with self.subTest(low=low, top=top), tempfile.TemporaryDirectory() as root:
                args = build_layers(root, [
                    ("low", [], low + "\n"),
                    ("side", ["low"], "int Side() { return 3; }\n"),
                    ("top", ["low"], top + "\n"),
                ])
                result = subprocess.run([sys.executable, SCRIPT] + args, capture_output=True, text=True)
                if message is None:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(message, result.stdout)

    def test_a_call_through_the_layers_between_is_allowed(self):
        with tempfile.TemporaryDirectory() as root:
            args = build_layers(root, [
                ("low", [], "int Low() { return 1; }\n"),
                ("mid", ["low"], "int Mid() { return 2; }\n"),
                ("top", ["mid"], "int Low(); int Top() { return Low(); }\n"),
            ])
            result = subprocess.run([sys.executable, SCRIPT] + args, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
