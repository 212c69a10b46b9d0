// Everything the player can buy: the build and facility menus' categories with their items and
// icons, read from the ini files under "data/objects/", and one table of object definitions by
// slot, which placed sections keep and park files store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/Dib.h"

// The kind codes of the catalogue's types.
namespace ObjectKind {
constexpr uint32_t HalfPipe = 0;
constexpr uint32_t Decking = 1;
constexpr uint32_t StreetRamp = 2;
constexpr uint32_t Pool = 3;
constexpr uint32_t Rail = 4;
constexpr uint32_t Bench = 5;
constexpr uint32_t Slope = 6;
constexpr uint32_t Curb = 7;
constexpr uint32_t Funbox = 8;
constexpr uint32_t Stairs = 9;
constexpr uint32_t Decor = 11;
constexpr uint32_t Bathroom = 13;
constexpr uint32_t FoodStand = 14;
constexpr uint32_t DrinkStand = 15;
constexpr uint32_t TShirtStand = 16;
constexpr uint32_t SkateShop = 17;
constexpr uint32_t Medic = 18;
constexpr uint32_t SponsorSign = 19;
constexpr uint32_t FirstFacility = 13;
}  // namespace ObjectKind

struct CObjectDefinition {
    static constexpr int32_t kMaxFootprint = 20;

    bool Covers(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < kMaxFootprint && y < kMaxFootprint && footprint[x][y] != 0;
    }

    int32_t meshResource = -1;
    uint16_t slot = 0;
    double cost = 0.0;
    int32_t width = 0;
    int32_t depth = 0;
    float height = 0.0f;
    uint8_t footprint[kMaxFootprint][kMaxFootprint] = {};
    uint32_t kind = ObjectKind::HalfPipe;
    uint32_t soundGroup = 1;  // 0 concrete, 1 wood, 2 metal
    std::string name;         // at most 99 characters
    float useFee = 0.0f;
    uint8_t vert = 0;
    float operatingCost = 0.0f;
};

struct BuildMenuItem {
    // Buyable now: with cheats on, without a sponsorship, or while that sponsor's sign stands.
    bool IsSponsorshipMet() const;

    CDibRef icon;
    std::string name;
    int32_t index = 0;
    uint32_t kind = ObjectKind::HalfPipe;
    int32_t variantCount = 0;
    int32_t sponsorship = -1;
};

struct BuildCategory {
    std::string iconName;  // at most 31 characters
    std::string popupText;
    int32_t categoryId = 0;
    std::vector<BuildMenuItem> items;
    int32_t itemCount = 0;
};

namespace CatalogueBank {
constexpr int32_t Building = 0;
constexpr int32_t Facility = 1;
}  // namespace CatalogueBank

constexpr int32_t kDefinitionSlots = 30100;
constexpr int32_t kSponsorSlotBase = 30000;
constexpr int32_t kMaxSponsors = 100;

// The catalogue's global state: the definition table and the two menus.
struct ObjectCatalogue {
    std::unique_ptr<CObjectDefinition> definitions[kDefinitionSlots];
    std::vector<BuildCategory> buildCategories;
    std::vector<BuildCategory> facilityCategories;
    std::string currentIniPath;
};
ObjectCatalogue& GetObjectCatalogue();

// Releases the catalogue and reads it again from the working directory's "data/objects/".
void LoadObjectCatalogue();
// The same from another folder that holds "data/objects/".
void LoadObjectCatalogueFrom(const std::string& root);
void ReleaseObjectCatalogue();

// One category from its index file's section and the category's own ini (the current path).
void LoadCategory(BuildCategory& category, const char* sectionName);
void LoadFacilityCategory(BuildCategory& category, const char* sectionName);
// Section "object%d" (variant + 10 x index + 100) of the current ini path; null when the variant
// does not exist or cannot be used.
std::unique_ptr<CObjectDefinition> LoadObjectDefinition(int32_t categoryId, int32_t index, int32_t variant,
                                                        uint32_t kind, int32_t bank);

uint32_t ObjectTypeFromName(const char* text);
// variant + (index + category id x 100 + 10) x 10, plus 20000 for the facility bank; -1 when the
// numbers leave their bank (20000 slots for buildings, 10000 for facilities).
int32_t ObjectDefinitionSlot(int32_t categoryId, int32_t index, int32_t variant, int32_t bank);
CObjectDefinition* GetObjectDefinition(int32_t categoryId, int32_t index, int32_t variant, int32_t bank);
CObjectDefinition* GetSponsorDefinition(int32_t i);
CObjectDefinition* GetObjectDefinitionBySlot(int32_t slot);
