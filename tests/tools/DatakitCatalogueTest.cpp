// The generated catalogue makes a park: every kind the variety rating counts and every facility
// is there with prices, and every piece, placed alone on a park's grid, is reached from the
// entrance and leads back to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/scene/ShadedMesh.h"
#include "game/park/ObjectCatalogue.h"
#include "game/screens/BuildDialogs.h"
#include "game/screens/SectionPopup.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"
#include "tests/game/park/SectionTestPark.h"
#include "tests/support/TempFolder.h"

namespace {

std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/data/" + path; }

// The generated objects in a folder of the test's own, so icon caches land there.
struct CatalogueCopy {
    testsupport::TempFolder folder;
    CatalogueCopy() {
        // The recursive copy creates its target folder but not that folder's parents, so data has
        // to exist first.
        std::filesystem::create_directories(folder.Path() + "/data");
        std::filesystem::copy(Data("objects"), folder.Path() + "/data/objects", std::filesystem::copy_options::recursive);
        // Dropped before loading, so that the catalogue is read from this copy's ini files and not
        // from values cached earlier.
        platform::ClearProfileCache();
        LoadObjectCatalogueFrom(folder.Path());
    }
    // This body runs before the folder member is destroyed, so the catalogue is released while its
    // files still exist.
    ~CatalogueCopy() { ReleaseObjectCatalogue(); }
    // Looks up the mesh entry of section "object<number>" in that ini file. The result is relative
    // to data/objects, and empty if the entry is missing.
    std::string MeshPath(const std::string& iniFile, int definitionSection) const {
        return platform::GetProfileString("object" + std::to_string(definitionSection), "mesh", "",
                                          folder.Path() + "/data/objects/" + iniFile);
    }
};

}  // namespace

TEST(DatakitCatalogue, EveryKindWithPricesIconsAndConnectedPaths) {
    // Skipping returns before CatalogueCopy is built, whose copy would throw if the objects folder
    // did not exist.
    if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    platform::DebugCapture quiet;
    CatalogueCopy copy;
    const ObjectCatalogue& c = GetObjectCatalogue();
    std::set<uint32_t> kinds;
    int definitions = 0;
    for (int32_t slot = 0; slot < kDefinitionSlots; ++slot)
        if (const CObjectDefinition* d = c.definitions[slot].get()) {
            ++definitions;
            kinds.insert(d->kind);
            // A sponsor sign earns money, so its operating cost must be negative; everything else
            // must have a price.
            if (d->kind == ObjectKind::SponsorSign)
                EXPECT_LT(d->operatingCost, 0.0f) << d->name;
            else
                EXPECT_GT(d->cost, 0.0) << d->name;
            if (d->kind >= ObjectKind::FirstFacility && d->kind != ObjectKind::SponsorSign) {
                EXPECT_GT(d->useFee, 0.0f) << d->name;
            }
        }
    // Kinds 10, 11 and 12 are not asked for.
    for (uint32_t k : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 13u, 14u, 15u, 16u, 17u, 18u, 19u})
        EXPECT_TRUE(kinds.count(k)) << "no object of kind " << k;
    EXPECT_GT(definitions, 25);
    for (const auto* bank : {&c.buildCategories, &c.facilityCategories})
        for (const BuildCategory& cat : *bank)
            for (const BuildMenuItem& item : cat.items) {
                EXPECT_TRUE(item.icon) << item.name;
                EXPECT_GT(item.variantCount, 0) << item.name;
            }

    // Each piece alone in a park, its mesh read from its file.
    // The parks below release the catalogue, so what they need is copied first.
    struct Piece {
        // The definition is held by value, so it outlives the catalogue it came from. File and
        // section lead to the mesh, and slot is where the test park defines the piece again.
        std::string file;
        int section;
        int32_t slot;
        CObjectDefinition definition;
    };
    std::vector<Piece> pieces;
    const std::string objects = copy.folder.Path() + "/data/objects/";
    for (int bank = 0; bank < 2; ++bank) {
        const std::string index = objects + (bank ? "facilities.ini" : "categories.ini");
        const int n = platform::GetProfileInt("header", "NumCategories", 0, index);
        // The ini sections count from 1 and the catalogue's vectors from 0, so Cat1 belongs to
        // element 0. This relies on the vectors keeping the order of the index file.
        for (int i = 1; i <= n; ++i) {
            const std::string file = platform::GetProfileString("Cat" + std::to_string(i), "INIFile", "", index);
            const int id = platform::GetProfileInt("Cat" + std::to_string(i), "CategoryID", 0, index);
            const BuildCategory& cat = (bank ? c.facilityCategories : c.buildCategories)[size_t(i - 1)];
            // The section number holds the variant in its last digit, hence at most ten variants:
            // item 2, variant 3 gives 3 + 20 + 100, section object123. Variants without a
            // definition are passed over.
            for (const BuildMenuItem& item : cat.items)
                for (int v = 0; v < 10; ++v)
                    if (const CObjectDefinition* d = GetObjectDefinition(id, item.index, v, bank))
                        pieces.push_back({file, v + 10 * item.index + 100, ObjectDefinitionSlot(id, item.index, v, bank), *d});
        }
    }
    // Sponsors are in neither index file. Their sections are 110, 120 and 130, the first variant
    // of items 1 to 3 in the same numbering.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(GetSponsorDefinition(i), nullptr);
        pieces.push_back({"sponsors.ini", 110 + 10 * i, kSponsorSlotBase + i, *GetSponsorDefinition(i)});
    }
    for (const Piece& piece : pieces) {
        const CObjectDefinition& d = piece.definition;
        // Declared before the park, so it is destroyed after the park whose section was given its
        // address.
        ShadedMesh mesh;
        ASSERT_TRUE(mesh.Load((objects + copy.MeshPath(piece.file, piece.section)).c_str(), nullptr, 0, false, false))
            << d.name;
        sectiontest::TestPark p;
        // The park gets a definition of its own with just the size and kind carried over; names in
        // the messages come from the copied one.
        CObjectDefinition* placed = p.Define(piece.slot, d.width, d.depth, d.kind);
        CSkatableSection* s = p.PlaceNew(placed, &mesh, 3, 2);
        EXPECT_TRUE(s->UpdateConnectedState()) << d.name;
        for (const CObjectSkatePathNode& n : s->nodes)
            EXPECT_TRUE(p.Grid().IsConnectedToEntrance(&n)) << d.name << " node at " << n.position.x << ","
                                                            << n.position.y << "," << n.position.z;
        // Without nodes the loop above checks nothing and would pass, so only a sponsor sign may
        // have none.
        if (d.kind != ObjectKind::SponsorSign) {
            EXPECT_FALSE(s->nodes.empty()) << d.name;
        }
        p.park->RemoveObjectById(s->CGameObject::id);
    }
}

// A piece of several heights offers one button per height, labelled by the height the popup
// names too; the names themselves carry no size, so feet and metres never meet.
TEST(DatakitCatalogue, EachHeightOfAPieceHasItsOwnButtonAndOneUnit) {
    if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    platform::DebugCapture quiet;
    CatalogueCopy copy;
    const ObjectCatalogue& c = GetObjectCatalogue();
    int multiHeight = 0;
    for (const BuildCategory& cat : c.buildCategories)
        for (const BuildMenuItem& item : cat.items) {
            // A set, so equal names fall together: three variants of which two share a height
            // leave two names, and the count after the loop fails.
            std::set<std::string> buttons;
            for (int v = 0; v < item.variantCount; ++v) {
                const CObjectDefinition* d = GetObjectDefinition(cat.categoryId, item.index, v, 0);
                ASSERT_NE(d, nullptr) << item.name << " " << v;
                buttons.insert(HeightSpriteName(d->height));
                // Needs a digit as well as a unit: "Ramp 2m" counts as sized, while "Ramp 2" and
                // "Platform" do not.
                const bool sized = d->name.find_first_of("0123456789") != std::string::npos &&
                                   (d->name.back() == 'm' || d->name.find("ft") != std::string::npos);
                EXPECT_FALSE(sized) << d->name;
                // A piece with a single height may go without a suffix, as there is nothing to
                // tell apart.
                if (item.variantCount > 1) {
                    EXPECT_STRNE(HeightSuffix(d->height), "") << d->name << " at " << d->height << " m";
                }
            }
            if (item.variantCount > 1) ++multiHeight;
            EXPECT_EQ(buttons.size(), size_t(item.variantCount)) << item.name << ": two heights share a button";
        }
    // Keeps the suffix check from passing merely because hardly any piece comes in several
    // heights.
    EXPECT_GE(multiHeight, 4);
}
