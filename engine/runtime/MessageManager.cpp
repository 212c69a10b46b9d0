/*
 * Keeps the pointer to the global panel and turns line numbers into text fields, which are looked
 * up anew on each call, so no field pointer is held between calls.
 */
#include "engine/runtime/MessageManager.h"

#include "engine/runtime/GameWorld.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"

namespace {
CMessageManager* g_globalPanel = nullptr;

CUITextField* TextFieldAt(CUIManager* manager, int line) {
    // A missing manager, a bad index and an element of another type all end as null, so callers
    // need a single test.
    if (!manager || line < 0 || line >= manager->GetCount()) return nullptr;
    return dynamic_cast<CUITextField*>(manager->GetElement(line));
}
}  // namespace

CMessageManager* CMessageManager::GetGlobalPanel() { return g_globalPanel; }

CMessageManager::CMessageManager() {
    if (!g_globalPanel) g_globalPanel = this;
}

CMessageManager::~CMessageManager() {
    // Panels that already exist do not take over; the next one constructed does.
    if (g_globalPanel == this) g_globalPanel = nullptr;
}

void CMessageManager::Update(float dt) {
    CUIActionLayer::Update(dt);
    if (stayOnTop)
        if (CGameWorld* world = GetCurrentWorld()) world->BringLayerIntoFocus();
}

void CMessageManager::AddMessage(const char* text, int line) {
    if (!text || !*text) return;
    if (CUITextField* field = TextFieldAt(uiManager, line)) field->AppendText(text);
}

void CMessageManager::ClearMessage(int line) {
    if (CUITextField* field = TextFieldAt(uiManager, line)) field->ResetLines(field->m_maxLines);
}

void CMessageManager::ClearAllMessages() {
    int count = uiManager ? uiManager->GetCount() : 0;
    for (int i = 0; i < count; ++i) ClearMessage(i);
}
