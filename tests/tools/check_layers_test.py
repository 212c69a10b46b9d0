#!/usr/bin/env python3
"""The include check passes on the tree and names what goes against the layers."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-layers.py")


def run(root):
    return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_the_tree_follows_the_layers(self):
        result = run(ROOT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_includes_against_the_layers_fail(self):
        # (file, line, what the check must say; None where the include is allowed)
        cases = [
            ("engine/ui/A.cpp", '#include "engine/runtime/GameWorld.h"', "engine/ui may not use engine/runtime"),
            ("engine/ui/A.cpp", '#include "engine/render/SoftwareRasterizer.h"', "engine/ui may not use engine/render"),
            ("engine/core/A.h", '#include "engine/scene/Texture.h"', "engine/core may not use engine/scene"),
            ("engine/scene/A.cpp", '#include "engine/render/SoftwareRasterizer.h"', "engine/scene may not use engine/render"),
            ("engine/scene/A.cpp", '#include "engine/physics/CollisionObject.h"', "engine/scene may not use engine/physics"),
            ("engine/spatial/A.h", '#include "engine/scene/MeshInstance.h"', "engine/spatial may not use engine/scene"),
            ("engine/runtime/A.cpp", '#include "game/park/SkatePark.h"', "engine/runtime may not use game/park"),
            ("engine/runtime/A.cpp", '#include "engine/effects/EffectsManager.h"', "may not use engine/effects"),
            ("engine/audio/A.cpp", '#include "engine/runtime/ResourceManager.h"', "engine/audio may not use engine/runtime"),
            ("engine/net/A.cpp", '#include "engine/runtime/GameObject.h"', "engine/net may not use engine/runtime"),
            ("game/park/A.cpp", '#include "launcher/Updater.h"', "game/park may not use launcher"),
            # The game's folders form a chain like the engine's.
            ("game/park/A.cpp", '#include "game/skaters/Skater.h"', "game/park may not use game/skaters"),
            ("game/park/A.h", '#include "game/play/GameLogic.h"', "game/park may not use game/play"),
            ("game/skaters/A.cpp", '#include "game/play/ChallengeLogic.h"', "game/skaters may not use game/play"),
            ("game/skaters/A.cpp", '#include "game/screens/MainToolBar.h"', "game/skaters may not use game/screens"),
            ("game/play/A.cpp", '#include "game/screens/SkaterPopup.h"', "game/play may not use game/screens"),
            ("game/play/A.cpp", '#include "game/startup/GameStartup.h"', "game/play may not use game/startup"),
            ("game/screens/A.cpp", '#include "game/startup/GameStartup.h"', "game/screens may not use game/startup"),
            ("engine/scene/A.cpp", "#include <SDL.h>", "outside headers belong to platform/"),
            ("game/screens/A.cpp", "#  include <vorbis/vorbisfile.h>", "outside headers belong to platform/"),
            ("engine/render/A.cpp", '#include "platform/sdl/SdlDisplay.h"', "only platform/ sees its backends"),
            # Allowed: downward, peers of one tier, the platform's interface, the standard library.
            ("engine/runtime/A.cpp", '#include "engine/ui/UIManager.h"', None),
            ("engine/physics/A.cpp", '#include "engine/scene/MeshInstance.h"', None),
            ("game/skaters/A.cpp", '#include "game/park/SkatePark.h"', None),
            ("game/play/A.cpp", '#include "game/skaters/Skater.h"', None),
            ("game/screens/A.cpp", '#include "game/play/GameLogic.h"', None),
            ("game/startup/A.cpp", '#include "game/screens/MainScreen.h"', None),
            ("engine/core/A.cpp", '#include "platform/FileSystem.h"', None),
            ("engine/physics/A.cpp", "#include <libqhull_r/libqhull_r.h>", None),
            ("platform/sdl/A.cpp", "#include <SDL.h>", None),
            ("apps/A.cpp", '#include "launcher/Launcher.h"', None),
        ]
        for path, line, message in cases:
            with self.subTest(path=path, line=line), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, os.path.dirname(path)))
                with open(os.path.join(root, path), "w") as f:
                    f.write("// fixture\n#include <vector>\n" + line + "\n")
                result = run(root)
                if message is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(f"{path}:3: includes", result.stdout)
                    self.assertIn(message, result.stdout)


if __name__ == "__main__":
    unittest.main()
