// The challenge placement cameras: free-flying cameras with which an author (game debugging on)
// drops and removes markers (flags, coins, gems, start placements, the finish box) at the camera's
// own position and writes the level's location file. The challenges use the same classes as plain
// holders: construct one, read the location file, copy what is needed, delete it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "engine/runtime/GenericCam.h"
#include "game/play/ChallengeLocations.h"

class CGrid;
class CRenderer;

namespace LayoutFiles {
constexpr const char* Flags = "flagchallengesections.bin";
constexpr const char* Coins = "obstaclechallengesections.bin";
constexpr const char* Gems = "gemhuntersections.bin";
constexpr const char* Exhibition = "exhibitionchallengesections.bin";
}  // namespace LayoutFiles

constexpr float kPlacementCooldown = 5.0f;

// The flight and the editing chords shared by the four cameras; each class keeps its own
// cool-down, shared by all its instances.
class CPlacementCam : public CObserverCam {
public:
    // A chord is Ctrl and two more keys held together.
    struct Chord {
        uint32_t first, second;
        int32_t action;
        bool coolsDown;
    };

    void UpdateView(const CXForm& pivot, float dt, CInputMan* input, COctree* octree, CMeshInstance* followedInstance,
                    CGameObject* followedObject) override;
    uint32_t GetCameraType() override { return CameraType::CoinPlacement; }

    // The observer's placement, then the class's layout and its location file.
    virtual void SetPlacement(const float orientation[9], const float position[3], uint8_t flag, float damping,
                              uint32_t movementMode);
    // Writes the class's location file; false, with nothing written, when it cannot be created.
    virtual bool WriteLocations() = 0;
    // The markers placed so far, as wire shapes in the scene, so the author sees what is there.
    void DrawMarkers(CRenderer* renderer);

    // One tick of the editor at the view's position: the first held chord the cool-down allows.
    void Edit(float dt);
    // The save chord (Ctrl, Shift and T): the file is written, the camera removed and the build
    // camera made active; true when the camera is gone. A file that cannot be written is reported
    // once per press and the camera stays, with its markers.
    bool HandleSaveChord();

protected:
    virtual const char* LayoutFile() const = 0;
    virtual void ReadLocations() {}
    virtual const std::vector<Chord>& Chords() const = 0;
    virtual void Act(int32_t action, const TMatrix& rotation, const CVector3& position) = 0;
    virtual float& Cooldown() = 0;
    virtual void DrawOwnMarkers(CRenderer* renderer) = 0;

    bool saveRefused = false;
};

// Removes the first position within radius of at, or appends at when there is none.
void TogglePosition(std::vector<CVector3>& list, const CVector3& at, float radius);

class CFlagPlacementCam : public CPlacementCam, public CFlagLocations {
public:
    CFlagPlacementCam();
    // The markers, not the observer's own flags.
    using CFlagLocations::flags;

    bool WriteLocations() override { return WriteFlagLocations(); }

    static float cooldown;

protected:
    const char* LayoutFile() const override { return LayoutFiles::Flags; }
    void ReadLocations() override { ReadFlagLocations(); }
    const std::vector<Chord>& Chords() const override;
    void Act(int32_t action, const TMatrix& rotation, const CVector3& position) override;
    float& Cooldown() override { return cooldown; }
    void DrawOwnMarkers(CRenderer* renderer) override;
};

class CCoinPlacementCam : public CPlacementCam, public CCoinLocations {
public:
    bool WriteLocations() override { return WriteCoinLocations(); }

    static float cooldown;

protected:
    const char* LayoutFile() const override { return LayoutFiles::Coins; }
    void ReadLocations() override { ReadCoinLocations(); }
    const std::vector<Chord>& Chords() const override;
    void Act(int32_t action, const TMatrix& rotation, const CVector3& position) override;
    float& Cooldown() override { return cooldown; }
    void DrawOwnMarkers(CRenderer* renderer) override;
};

class CExhibitionPlacementCam : public CPlacementCam, public CExhibitionLocations {
public:
    bool WriteLocations() override { return WriteExhibitionStartLocations(); }

    static float cooldown;

protected:
    const char* LayoutFile() const override { return LayoutFiles::Exhibition; }
    // The authoring camera starts empty: its file is read by the challenge only.
    const std::vector<Chord>& Chords() const override;
    void Act(int32_t action, const TMatrix& rotation, const CVector3& position) override;
    float& Cooldown() override { return cooldown; }
    void DrawOwnMarkers(CRenderer* renderer) override;
};

class CGemPlacementCam : public CPlacementCam, public CGemLocations {
public:
    bool WriteLocations() override { return SaveGemLocations(); }

    static float cooldown;

protected:
    const char* LayoutFile() const override { return LayoutFiles::Gems; }
    void ReadLocations() override { LoadGemLocations(); }
    const std::vector<Chord>& Chords() const override;
    void Act(int32_t action, const TMatrix& rotation, const CVector3& position) override;
    float& Cooldown() override { return cooldown; }
    void DrawOwnMarkers(CRenderer* renderer) override;
};

// The four cool-downs back to 0 (tests).
void ResetPlacementCooldowns();
