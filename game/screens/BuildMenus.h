// The cascade from a tool button to a build dialog: a vertical strip of catalogue categories, a
// horizontal strip of the hovered category's items with their pictures, and the hovered item's
// dialog. Menus open on hover; each level has at most one open child, closes it before opening
// another, and is told by the child when it closes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/runtime/UIMenu.h"
#include "engine/ui/Dib.h"

class CBuildDialog;
class CBuildItemStrip;
class CUIButtonGroup;
struct BuildCategory;

namespace BuildBanks {
constexpr const char* Pieces = "data/ui/buildpiecesmenu/buildpiecesmenu.bin";
constexpr const char* Facilities = "data/ui/buildfacilitymenu/buildfacilitymenu.bin";
constexpr const char* Items = "data/ui/buildpiecetypemenu/buildpiecetypemenu.bin";
constexpr const char* QuestionMark = "data/objects/questionmark_new.cd";
}  // namespace BuildBanks

// Shared by the two category strips.
class CBuildCategoryStrip : public CUIMenu {
public:
    explicit CBuildCategoryStrip(bool facilities) : CUIMenu(0), m_facilities(facilities) {}

    void Init(bool authoritative) override;
    void Update(float dt) override;
    void Close() override;
    void ShowHoverHelp() override;
    // The open item strip, or null when it closed.
    virtual void OnTypeMenuClosed(CBuildItemStrip* child);

    const std::vector<BuildCategory>& Categories() const;

    CUIButtonGroup* group = nullptr;
    std::vector<CSprite*> categorySprites;
    CBuildItemStrip* openChild = nullptr;
    int32_t openCategory = -1;
    int32_t childShift = 0;
    int32_t xOffset = 0, firstCategory = 0, lastCategory = -1;

protected:
    bool m_facilities;
};

class CBuildPiecesMenu : public CBuildCategoryStrip {
public:
    CBuildPiecesMenu() : CBuildCategoryStrip(false) {}
    // first and last count from 1; a range past the catalogue's end is cut there.
    void SetCategoryRange(int32_t x, int32_t first, int32_t last);
};

class CBuildFacilityMenu : public CBuildCategoryStrip {
public:
    CBuildFacilityMenu() : CBuildCategoryStrip(true) {}
};

// Shared by the two item strips.
class CBuildItemStrip : public CUIMenu {
public:
    explicit CBuildItemStrip(bool facilities) : CUIMenu(0), m_facilities(facilities) {}

    void Setup(CBuildCategoryStrip* parent, int32_t category, int32_t x, int32_t y);
    void Init(bool authoritative) override;
    void Update(float dt) override;
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;
    void Close() override;
    void ShowHoverHelp() override;
    // The open dialog, or null when it closed.
    virtual void OnDialogClosed(CBuildDialog* dialog);

    const BuildCategory* Category() const;
    // Where item i's button begins on screen.
    int32_t ItemLeft(int32_t i) const { return buttonStep * i + firstButtonX + m_strip.left; }

    CUIButtonGroup* group = nullptr;
    CBuildCategoryStrip* parent = nullptr;
    int32_t openItem = -1;
    int32_t category = 0;
    int32_t x = 0, y = 0;
    CBuildDialog* openDialog = nullptr;
    CDibRef questionMark;
    int32_t buttonStep = 0;
    int32_t firstButtonX = 0;

protected:
    bool m_facilities;
};

class CBuildPieceTypeMenu : public CBuildItemStrip {
public:
    CBuildPieceTypeMenu() : CBuildItemStrip(false) {}
};

class CBuildFacilityTypeMenu : public CBuildItemStrip {
public:
    CBuildFacilityTypeMenu() : CBuildItemStrip(true) {}
};
