/*
 * Fills one global table of object definitions, and the build and facility menus that go with it,
 * from ini files under data/objects. LoadObjectCatalogueFrom empties the old catalogue, runs
 * LoadBank for each of the two banks and then reads the sponsors. The category and definition
 * readers take their file from g_catalogue.currentIniPath, so that path must be set before they
 * are called. ObjectDefinitionSlot turns category, item and variant into a table slot, both for
 * storing and for looking up. Unusable entries are left out and the load goes on.
 */
#include "game/park/ObjectCatalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/WorldServices.h"
#include "engine/ui/DibFile.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"

namespace {

constexpr int32_t kMaxCategories = 100;
constexpr int32_t kMaxItems = 100;
constexpr int32_t kVariants = 10;
// The building bank holds slots 0 to 19999, the facility bank 20000 to 29999; the sponsors follow.
constexpr int32_t kBankSlots = 20000;
// The size of the facility bank, not its end: ObjectDefinitionSlot checks against it first and
// adds kBankSlots afterwards.
constexpr int32_t kFacilityBankSlots = kSponsorSlotBase - kBankSlots;
constexpr size_t kNameCharacters = 99;
constexpr size_t kIconNameCharacters = 31;

ObjectCatalogue g_catalogue;
// Where "data/objects/" lies: empty for the working directory.
std::string g_root;

std::string Prefix() { return g_root.empty() ? std::string() : g_root + "/"; }
std::string IndexFile(const char* name) { return Prefix() + "data/objects/" + name; }

// A missing key reads as empty text here but as 0 through ReadInt, so a caller that must tell a
// missing number from a written 0 has to ask this first.
std::string Read(const char* section, const char* key, const std::string& file) {
    return platform::GetProfileString(section, key, "", file);
}

int32_t ReadInt(const char* section, const char* key, const std::string& file) {
    return platform::GetProfileInt(section, key, 0, file);
}

// A count out of range is logged and moved to the nearer end: with a limit of 100, -5 becomes 0
// and 150 becomes 100.
int32_t Bounded(int32_t n, int32_t limit, const char* what, const std::string& file) {
    if (n >= 0 && n <= limit) return n;
    DebugPrintf("Catalogue: %s of %d in %s is outside 0 to %d.\n", what, int(n), file.c_str(), int(limit));
    return std::clamp(n, 0, limit);
}

// A Targa icon is converted once and kept beside it as a ".cd" image, read directly afterwards.
CDibRef LoadIcon(const std::string& path) {
    // A dot counts as an extension only after the last slash: "a/rail.tga" gives "a/rail.cd", and
    // "a.b/rail" gives "a.b/rail.cd".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const std::string cd = (dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path
                                                                                                     : path.substr(0, dot)) +
                           ".cd";
    // A ".cd" file that does not load falls through to the conversion and is written again. While
    // it does load, the Targa is not opened, so a changed picture shows only once its ".cd" is
    // gone.
    if (platform::FileExists(cd))
        if (CDibRef cached = LoadDibFromFile(cd.c_str())) return cached;
    CDibRef picture = LoadDibFromFile(path.c_str());
    if (!picture) return CDibRef();
    CDibRef icon = CreatePalettizedDib();
    if (!icon || picture->DrawInto(icon, 0, 0) != 1 || icon->Width() <= 0) {
        DebugPrintf("Catalogue: icon \"%s\" could not be converted.\n", path.c_str());
        return CDibRef();
    }
    // A failed write costs only the stored copy; the converted icon is still returned.
    if (icon->SaveToFile(cd.c_str()) != 1) DebugPrintf("Catalogue: could not write \"%s\".\n", cd.c_str());
    return icon;
}

// The item's icon, "missing.tga" in place of one that does not exist or cannot be used.
CDibRef LoadItemIcon(const std::string& targa) {
    const std::string missing = Prefix() + "data/objects/missing.tga";
    std::string path = Prefix() + "data/objects/" + targa;
    // The Targa itself must exist, even if its ".cd" is there, or the item gets missing.tga.
    if (targa.empty() || !platform::FileExists(path)) path = missing;
    CDibRef icon = LoadIcon(path);
    // The path test keeps missing.tga from being tried twice. If it fails as well, null goes back
    // and LoadCategoryFrom drops the item.
    if (!icon && path != missing) {
        DebugPrintf("Catalogue: icon \"%s\" unusable, using missing.tga.\n", path.c_str());
        icon = LoadIcon(missing);
    }
    return icon;
}

bool Finite(double v) { return std::isfinite(v); }

// Works from two files: the category's own entry comes from the index, its items from
// currentIniPath. Dropped items leave no gap, so a position in category.items need not match the
// number in the section name.
void LoadCategoryFrom(BuildCategory& category, const char* section, const std::string& indexFile, bool sponsorships) {
    category.iconName = Read(section, "Targa", indexFile).substr(0, kIconNameCharacters);
    category.popupText = Read(section, "PopUpText", indexFile);
    category.categoryId = ReadInt(section, "CategoryID", indexFile);
    const std::string& file = g_catalogue.currentIniPath;
    const int32_t count = Bounded(ReadInt("Header", "NumInCategory", file), kMaxItems, "NumInCategory", file);
    category.items.clear();
    for (int32_t n = 1; n <= count; ++n) {
        char item[32];
        std::snprintf(item, sizeof item, "Object%i", int(n));
        BuildMenuItem m;
        m.icon = LoadItemIcon(Read(item, "Targa", file));
        if (!m.icon) {
            DebugPrintf("Catalogue: [%s] of %s has no usable icon and is left out.\n", item, file.c_str());
            continue;
        }
        const std::string type = Read(item, "type", file);
        m.kind = ObjectTypeFromName(type.c_str());
        // Unknown text gets the same code as "half_pipe", so only the text itself tells the two
        // apart.
        if (m.kind == ObjectKind::HalfPipe && !StrEqualNoCase(type.c_str(), "half_pipe"))
            DebugPrintf("Catalogue: [%s] of %s has the unknown type \"%s\"; taken as a half pipe.\n", item,
                        file.c_str(), type.c_str());
        m.index = ReadInt(item, "idx", file);
        m.name = Read(item, "name", file);
        // An absent key would read as 0, which is a valid sponsor number, so its presence is
        // tested first. A number outside 0 to 3 leaves the item's default in place.
        if (sponsorships && !Read(item, "sponsorship", file).empty()) {
            const int32_t s = ReadInt(item, "sponsorship", file);
            if (s >= 0 && s <= 3) m.sponsorship = s;
        }
        category.items.push_back(std::move(m));
    }
    category.itemCount = int32_t(category.items.size());
}

// Reads every variant of the category's items into the table.
void LoadDefinitionsOf(BuildCategory& category, int32_t bank) {
    for (BuildMenuItem& item : category.items) {
        item.variantCount = 0;
        for (int32_t v = 0; v < kVariants; ++v) {
            const int32_t slot = ObjectDefinitionSlot(category.categoryId, item.index, v, bank);
            if (slot < 0) {
                DebugPrintf("Catalogue: item %d of category %d lies outside its bank and is left out.\n",
                            int(item.index), int(category.categoryId));
                // An item's ten variants have consecutive slots and both banks end on a multiple
                // of ten, so when one variant lies outside, the others do too.
                break;
            }
            std::unique_ptr<CObjectDefinition> d =
                LoadObjectDefinition(category.categoryId, item.index, v, item.kind, bank);
            // A gap does not end the search: with only variants 0 and 2 present, both are stored
            // and variantCount is 2, so it is not the highest variant plus one.
            if (!d) continue;
            // Items with the same category id and idx meet in the same slots; the one loaded first
            // keeps them.
            if (g_catalogue.definitions[slot]) {
                DebugPrintf("Catalogue: slot %d is taken already; item %d of category %d variant %d is left out.\n",
                            int(slot), int(item.index), int(category.categoryId), int(v));
                continue;
            }
            g_catalogue.definitions[slot] = std::move(d);
            ++item.variantCount;
        }
    }
}

void LoadBank(std::vector<BuildCategory>& categories, const char* indexName, int32_t bank) {
    const std::string index = IndexFile(indexName);
    const int32_t count = Bounded(ReadInt("header", "NumCategories", index), kMaxCategories, "NumCategories", index);
    categories.assign(size_t(count), BuildCategory());
    const std::string objects = (g_root.empty() ? platform::GetCurrentDirectory() : g_root) + "/data/objects/";
    for (int32_t i = 1; i <= count; ++i) {
        char section[32];
        std::snprintf(section, sizeof section, "Cat%i", int(i));
        g_catalogue.currentIniPath = objects + Read(section, "INIFile", index).substr(0, 259);
        if (bank == CatalogueBank::Building)
            LoadCategory(categories[size_t(i - 1)], section);
        else
            LoadFacilityCategory(categories[size_t(i - 1)], section);
        LoadDefinitionsOf(categories[size_t(i - 1)], bank);
    }
}

}  // namespace

ObjectCatalogue& GetObjectCatalogue() { return g_catalogue; }

bool BuildMenuItem::IsSponsorshipMet() const {
    // The unsigned cast turns a negative number into a huge one, so anything outside 0 to 3 means
    // that no sponsor is needed, and only 0 to 3 goes on to index the sponsors.
    if (CheatsOn || uint32_t(sponsorship) > 3) return true;
    const CSkatePark* park = GetSkatePark();
    return park && park->gameState.sponsors[sponsorship].sponsorId != -1;
}

uint32_t ObjectTypeFromName(const char* text) {
    static const struct {
        const char* name;
        uint32_t code;
    } kTypes[] = {
        {"half_pipe", 0},    {"decking", 1},      {"street_ramp", 2},  {"pool", 3},          {"rail", 4},
        {"bench", 5},        {"slope", 6},        {"curb", 7},         {"funbox", 8},        {"stairs", 9},
        {"decor", 11},       {"bathroom", 13},    {"food_stand", 14},  {"drink_stand", 15},  {"tshirt_stand", 16},
        {"skate_shop", 17},  {"medic", 18},
    };
    if (!text) return 0;
    for (const auto& t : kTypes)
        if (StrEqualNoCase(t.name, text)) return t.code;
    return 0;
}

// Each item owns ten slots and each category a thousand, starting at slot 100. Category 2, index
// 5, variant 3 gives 3 + (5 + 200 + 10) * 10 = 2153, or 22153 in the facility bank.
int32_t ObjectDefinitionSlot(int32_t categoryId, int32_t index, int32_t variant, int32_t bank) {
    if (categoryId < 0 || index < 0 || index > 99 || variant < 0 || variant >= kVariants) return -1;
    // Summed in 64 bits because a large categoryId from an ini file could overflow 32. In the
    // building bank, category 19 still fits with index 89 (slot 19990), but index 90 reaches 20000
    // and gives -1.
    const int64_t slot = int64_t(variant) + (int64_t(index) + int64_t(categoryId) * 100 + 10) * 10;
    if (bank == CatalogueBank::Facility) return slot < kFacilityBankSlots ? int32_t(slot) + kBankSlots : -1;
    return slot < kBankSlots ? int32_t(slot) : -1;
}

// The catalogue owns the result, so the pointer is good only until the next release or load. An
// empty slot gives null, and so does one outside the table, such as the -1 of
// ObjectDefinitionSlot.
CObjectDefinition* GetObjectDefinitionBySlot(int32_t slot) {
    return slot >= 0 && slot < kDefinitionSlots ? g_catalogue.definitions[slot].get() : nullptr;
}

CObjectDefinition* GetObjectDefinition(int32_t categoryId, int32_t index, int32_t variant, int32_t bank) {
    return GetObjectDefinitionBySlot(ObjectDefinitionSlot(categoryId, index, variant, bank));
}

CObjectDefinition* GetSponsorDefinition(int32_t i) {
    return i >= 0 && i < kMaxSponsors ? GetObjectDefinitionBySlot(kSponsorSlotBase + i) : nullptr;
}

std::unique_ptr<CObjectDefinition> LoadObjectDefinition(int32_t categoryId, int32_t index, int32_t variant,
                                                        uint32_t kind, int32_t bank) {
    char section[32];
    // Item and variant share one number: index 5, variant 3 is [object153].
    std::snprintf(section, sizeof section, "object%d", int(variant + 10 * index + 100));
    const std::string& file = g_catalogue.currentIniPath;
    const std::string size = Read(section, "size", file);
    // A section without a size is taken as a variant that does not exist, so this is the one
    // failure that is not logged.
    if (size.empty()) return nullptr;
    auto d = std::make_unique<CObjectDefinition>();
    // Finds the two commas. "4,6,1.5" gives width 4, depth 6 and height 1.5, since atoi stops at a
    // comma.
    const size_t c1 = size.find(','), c2 = c1 == std::string::npos ? c1 : size.find(',', c1 + 1);
    if (c2 == std::string::npos) {
        DebugPrintf("Catalogue: [%s] of %s has the size \"%s\", which needs three values.\n", section, file.c_str(),
                    size.c_str());
        return nullptr;
    }
    d->width = std::atoi(size.c_str());
    d->depth = std::atoi(size.c_str() + c1 + 1);
    d->height = float(std::atof(size.c_str() + c2 + 1));
    // The upper limit keeps the loops below inside the footprint array, which they index by width
    // and depth.
    if (d->width < 1 || d->depth < 1 || d->width > CObjectDefinition::kMaxFootprint ||
        d->depth > CObjectDefinition::kMaxFootprint || !std::isfinite(d->height)) {
        DebugPrintf("Catalogue: [%s] of %s has the size \"%s\", outside 1 to 20 squares.\n", section, file.c_str(),
                    size.c_str());
        return nullptr;
    }
    const std::string footprint = Read(section, "footprint", file);
    if (footprint.empty()) {
        for (int32_t x = 0; x < d->width; ++x)
            for (int32_t y = 0; y < d->depth; ++y) d->footprint[x][y] = 1;
    } else {
        const size_t cells = std::min(footprint.size(), size_t(d->width * d->depth));
        // The text runs along the width first: with a width of 3, character 4 sets
        // footprint[1][1]. Characters beyond width times depth are ignored.
        for (size_t k = 0; k < cells; ++k)
            if (footprint[k] == '1') d->footprint[k % size_t(d->width)][k / size_t(d->width)] = 1;
    }
    const std::string mesh = Read(section, "mesh", file);
    if (mesh.empty()) {
        DebugPrintf("Catalogue: [%s] of %s names no mesh.\n", section, file.c_str());
        return nullptr;
    }
    if (CGameWorld* world = GetGameWorld(); world && world->resources) {
        std::string path = Prefix() + "data/objects/" + mesh;
        d->meshResource = world->resources->Register(path);
        // A mesh that cannot be registered is logged, but the definition is still returned, with a
        // negative meshResource.
        if (d->meshResource >= 0)
            world->resources->Get(d->meshResource);
        else
            DebugPrintf("Catalogue: mesh \"%s\" of [%s] cannot be found.\n", path.c_str(), section);
    }
    d->cost = std::atof(Read(section, "cost", file).c_str());
    d->useFee = float(std::atof(Read(section, "usefee", file).c_str()));
    d->vert = ReadInt(section, "vert", file) == 1 ? 1 : 0;
    d->operatingCost = float(std::atof(Read(section, "operating_cost", file).c_str()));
    // atof also accepts "nan" and "inf", hence this test.
    if (!Finite(d->cost) || !Finite(d->useFee) || !Finite(d->operatingCost)) {
        DebugPrintf("Catalogue: [%s] of %s has a price that is not a number.\n", section, file.c_str());
        return nullptr;
    }
    d->name = Read(section, "name", file).substr(0, kNameCharacters);
    d->kind = kind;
    d->soundGroup = kind == ObjectKind::Pool || kind == ObjectKind::Curb || kind == ObjectKind::Stairs ? 0
                    : kind == ObjectKind::Rail                                                       ? 2
                                                                                                     : 1;
    const int32_t slot = ObjectDefinitionSlot(categoryId, index, variant, bank);
    // A slot of -1 would wrap to 65535 in 16 bits, so it is stored as 0. For sponsors
    // LoadObjectCatalogueFrom overwrites the value.
    d->slot = uint16_t(std::max(0, slot));
    return d;
}

void LoadCategory(BuildCategory& category, const char* sectionName) {
    LoadCategoryFrom(category, sectionName, IndexFile("categories.ini"), true);
}

void LoadFacilityCategory(BuildCategory& category, const char* sectionName) {
    LoadCategoryFrom(category, sectionName, IndexFile("facilities.ini"), false);
}

void ReleaseObjectCatalogue() {
    for (auto& d : g_catalogue.definitions) d.reset();
    g_catalogue.buildCategories.clear();
    g_catalogue.facilityCategories.clear();
}

void LoadObjectCatalogueFrom(const std::string& root) {
    // LoadDefinitionsOf refuses a slot that is taken, so old definitions left in place would keep
    // the new ones out.
    ReleaseObjectCatalogue();
    g_root = root;
    LoadBank(g_catalogue.buildCategories, "categories.ini", CatalogueBank::Building);
    LoadBank(g_catalogue.facilityCategories, "facilities.ini", CatalogueBank::Facility);
    g_catalogue.currentIniPath = (root.empty() ? platform::GetCurrentDirectory() : root) + "/data/objects/sponsors.ini";
    const std::string& file = g_catalogue.currentIniPath;
    const int32_t count =
        Bounded(std::atoi(Read("header", "NumSponsors", file).substr(0, 99).c_str()), kMaxSponsors, "NumSponsors", file);
    for (int32_t i = 0; i < count; ++i) {
        // Sponsor i is read as item i + 1, variant 0, so the first one is [object110].
        std::unique_ptr<CObjectDefinition> d = LoadObjectDefinition(0, i + 1, 0, ObjectKind::SponsorSign, 0);
        if (!d) continue;
        d->slot = uint16_t(kSponsorSlotBase + i);
        g_catalogue.definitions[kSponsorSlotBase + i] = std::move(d);
    }
}

void LoadObjectCatalogue() { LoadObjectCatalogueFrom(std::string()); }
