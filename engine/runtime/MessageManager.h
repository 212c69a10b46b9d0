// The on-screen message panel: a layer that stays on top of the stack and appends short texts to
// its text fields, one field per line index. The first panel made becomes the global one.
#pragma once

#include "engine/runtime/GameActionLayer.h"

class CMessageManager : public CUIActionLayer {
public:
    CMessageManager();
    ~CMessageManager() override;

    void Update(float dt) override;

    // Appends text to the text field at that element index; an empty text, an index past the
    // elements or an element that is not a text field changes nothing.
    void AddMessage(const char* text, int line);
    void ClearMessage(int line);
    void ClearAllMessages();

    static CMessageManager* GetGlobalPanel();

    uint8_t stayOnTop = 1;
};
