// The splash chain that runs at start-up: box shot, publisher, maker and band pictures, each an
// animated picture with an invisible click area, each followed by the next and the last by the
// main menu. A splash ends on a click, at the picture's last frame, or on a key pressed after it
// started.
#pragma once

#include <cstdint>

#include "engine/runtime/GameActionLayer.h"

class CUISprite;
class CSprite;

struct SplashDescription {
    const char* bank;
    const char* picture;
    const char* sound;  // null: none
    bool doubleSize;
};

class CSplashLayer : public CUIActionLayer {
public:
    void Init(bool authoritative) override;
    void Update(float dt) override;

    // The click area's id.
    static constexpr int32_t kClickAreaId = 2;

    CUISprite* picture = nullptr;
    uint32_t startTime = 0;

protected:
    virtual SplashDescription Description() const = 0;
    virtual CGameActionLayer* CreateNext() const = 0;
    // The box shot takes its start time after loading instead of before.
    virtual bool StartsAfterLoading() const { return false; }
    bool ShouldEnd();
};

class CSplashScreenLogic : public CSplashLayer {
protected:
    SplashDescription Description() const override;
    CGameActionLayer* CreateNext() const override;
};

class COrvikSplashScreenLogic : public CSplashLayer {
protected:
    SplashDescription Description() const override;
    CGameActionLayer* CreateNext() const override;
};

class CQuillonSplashScreenLogic : public CSplashLayer {
protected:
    SplashDescription Description() const override;
    CGameActionLayer* CreateNext() const override;
};
