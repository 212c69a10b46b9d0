/*
 * Builds the default key table once and hands out the settings object in use. A reset copies the
 * shared table, so rebinding a key in the settings leaves the defaults untouched. Lookup prefers
 * the object registered with the engine and otherwise falls back to a static one, so callers get a
 * non-null pointer.
 */
#include "game/park/SkateSettings.h"

#include "platform/Window.h"

void CSkateSettings::ResetKeyBindings() {
    keyBindings = DefaultSkateKeyBindings();
    keyBindingCount = uint32_t(keyBindings.size());
}

const std::vector<KeyBindingRow>& DefaultSkateKeyBindings() {
    static const std::vector<KeyBindingRow> table = [] {
        using namespace platform;
        // Rows are indexed by action number, so an action of 76 or more would write past the end;
        // actions without a set call keep their initial row.
        std::vector<KeyBindingRow> rows(76);
        // Leaves codes[0] as constructed. For action 63, VK_UP goes to codes[1], 'W' to codes[2],
        // 0 to codes[3] and 35 to codes[4].
        auto set = [&rows](int action, uint32_t primary, uint32_t alternate, uint32_t mouse,
                           uint32_t joystick) {
            rows[action].codes[1] = primary;
            rows[action].codes[2] = alternate;
            rows[action].codes[3] = mouse;
            rows[action].codes[4] = joystick;
        };
        set(7, VK_TAB, 0, 0, 0);
        set(18, 'Z', 0, 0, 0);
        set(50, VK_RETURN, 0, 1, 0);
        set(51, 'R', 0, 2, 0);
        set(52, VK_DELETE, 0, 3, 0);
        set(53, VK_NUMPAD4, 0, 0, 0);
        set(54, VK_NUMPAD6, 0, 0, 0);
        set(55, VK_NUMPAD8, 0, 0, 0);
        set(56, VK_NUMPAD2, 0, 0, 0);
        set(57, VK_ADD, 0, 0, 0);
        set(58, VK_SUBTRACT, 0, 0, 0);
        set(59, VK_PRIOR, 0, 0, 0);
        set(60, VK_NEXT, 0, 0, 0);
        set(61, VK_DIVIDE, 0, 0, 0);
        set(62, VK_MULTIPLY, 0, 0, 0);
        set(63, VK_UP, 'W', 0, 35);
        set(64, VK_DOWN, 'S', 0, 36);
        set(65, VK_LEFT, 'A', 0, 33);
        set(66, VK_RIGHT, 'D', 0, 34);
        set(67, VK_CONTROL, 0, 0, 1);
        set(68, VK_SHIFT, 0, 0, 2);
        set(69, VK_RETURN, 0, 0, 0);
        set(70, VK_SHIFT, 0, 0, 0);
        set(71, 'Z', 0, 0, 3);
        set(72, 'X', 0, 0, 4);
        set(73, VK_ESCAPE, 0, 0, 0);
        set(74, VK_SPACE, 0, 0, 0);
        set(75, 'H', 0, 0, 0);
        return rows;
    }();
    return table;
}

CSkateSettings& StaticSkateSettings() {
    static CSkateSettings settings;
    return settings;
}

CSkateSettings* GetSkateSettings() {
    CSkateSettings* registered = dynamic_cast<CSkateSettings*>(GetSettings());
    return registered ? registered : &StaticSkateSettings();
}
