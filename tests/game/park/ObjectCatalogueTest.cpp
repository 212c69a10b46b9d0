// The object catalogue from its ini files: the slot rule, sizes and footprints, type names, icons
// converted once, sponsorship, and bad entries that are left out with a diagnostic.
#include "game/park/ObjectCatalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/DebugFlags.h"
#include "engine/runtime/WorldServices.h"
#include "game/park/SkatePark.h"
#include "platform/DebugOutput.h"
#include "platform/Ini.h"
#include "tests/support/TempFolder.h"

namespace {

// An uncompressed 24-bit Targa of w x h pixels in one colour.
std::vector<uint8_t> Targa(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // The header is 18 bytes: type 2 at byte 2, width and height as little-endian pairs from byte
    // 12, bits per pixel at 16. Pixels follow as blue, green, red, so a 16 x 16 picture takes 18 +
    // 768 bytes.
    std::vector<uint8_t> t(18, 0);
    t[2] = 2;
    t[12] = uint8_t(w), t[13] = uint8_t(w >> 8), t[14] = uint8_t(h), t[15] = uint8_t(h >> 8);
    t[16] = 24;
    for (int i = 0; i < w * h; ++i) t.insert(t.end(), {b, g, r});
    return t;
}

// Builds a data folder on disk and loads the global catalogue from it. The capture is a member, so
// it exists before the constructor's body runs and catches the diagnostics of the load.
struct Catalogue {
    testsupport::TempFolder folder;
    platform::DebugCapture capture;

    Catalogue() {
        folder.Put("data/objects/missing.tga", Targa(8, 8, 200, 0, 200));
        folder.Put("data/objects/ramp.tga", Targa(16, 16, 190, 150, 100));
        folder.Put("data/objects/broken.tga", std::string("not a picture at all"));
        // Category 25 gives slots from 25100 on, which belong to the facilities. Cat3 reads the
        // same file under the same id as Cat1, so its slots collide with those already filled.
        folder.Put("data/objects/categories.ini",
                   "[header]\nNumCategories=3\n[Cat1]\nINIFile=ramps.ini\nTarga=ramps_tab.tga\nPopUpText=Ramps\n"
                   "CategoryID=3\n[Cat2]\nINIFile=far.ini\nCategoryID=25\n[Cat3]\nINIFile=ramps.ini\nCategoryID=3\n");
        // An item's variants stand in sections numbered 100 + 10 * idx + variant: idx 5, variant 2
        // is object152. Object4 shares idx 5 with the kicker. Object5 has no object180, so it is
        // an item with an icon but no variants. Idx 120 in category 3 would come to slot 4300,
        // among the slots of category 4.
        folder.Put("data/objects/ramps.ini",
                   "[Header]\nNumInCategory=6\n"
                   "[Object1]\ntype=Street_Ramp\nidx=5\nname=Kicker\nTarga=ramp.tga\nsponsorship=2\n"
                   "[Object2]\ntype=RAIL\nidx=6\nname=Rail\nTarga=nothing_here.tga\nsponsorship=7\n"
                   "[Object3]\ntype=spaceship\nidx=7\nname=Odd\nTarga=ramp.tga\n"
                   "[Object4]\ntype=pool\nidx=5\nname=Twin\nTarga=ramp.tga\n"
                   "[Object5]\ntype=bench\nidx=8\nname=Bad icon\nTarga=broken.tga\n"
                   "[Object6]\ntype=curb\nidx=120\nname=Far\nTarga=ramp.tga\n"
                   // idx 5: variants 0 and 2.
                   "[object150]\nsize=2,3,1.5\nmesh=ramp/ramp.mesh\ncost=1200\noperating_cost=4.5\nname=Kicker 1.5\n"
                   "[object152]\nsize=2,2,0.5\nfootprint=1001\nmesh=ramp/ramp.mesh\ncost=800\nvert=1\n"
                   // idx 6: only two values, no mesh, too wide, then one good one.
                   "[object160]\nsize=2,3\nmesh=rail/rail.mesh\n"
                   "[object161]\nsize=1,1,1\n"
                   "[object162]\nsize=21,1,1\nmesh=rail/rail.mesh\n"
                   "[object163]\nsize=1,6,0.45\nmesh=rail/rail.mesh\ncost=nan\n"
                   "[object164]\nsize=1,6,0.45\nmesh=rail/rail.mesh\ncost=300\n"
                   "[object170]\nsize=1,1,1\nmesh=x.mesh\n");
        folder.Put("data/objects/far.ini", "[Header]\nNumInCategory=1\n[Object1]\ntype=rail\nidx=0\nTarga=ramp.tga\n"
                                           "[object100]\nsize=1,1,1\nmesh=x.mesh\n");
        folder.Put("data/objects/facilities.ini",
                   "[header]\nNumCategories=3\n[Cat1]\nINIFile=food.ini\nCategoryID=0\n"
                   // Past the facility bank: at the sponsors' slots and past the table's end.
                   "[Cat2]\nINIFile=food.ini\nCategoryID=10\n[Cat3]\nINIFile=far_food.ini\nCategoryID=9\n");
        folder.Put("data/objects/food.ini", "[Header]\nNumInCategory=1\n[Object1]\ntype=food_stand\nidx=1\n"
                                            "Targa=ramp.tga\nsponsorship=1\n[object110]\nsize=2,2,2.5\n"
                                            "mesh=food.mesh\ncost=900\nusefee=2.5\noperating_cost=20\n");
        // Category 9 with idx 90 works out at 20000 + 9000 + 100 + 900 = 30000, exactly the slot
        // of the first sponsor's sign.
        folder.Put("data/objects/far_food.ini", "[Header]\nNumInCategory=1\n[Object1]\ntype=medic\nidx=90\n"
                                                "Targa=ramp.tga\n[object1000]\nsize=1,1,1\nmesh=medic.mesh\n");
        // There is no object120, so sponsor 1 stays empty while sponsor 2 is still found at
        // object130.
        folder.Put("data/objects/sponsors.ini", "[header]\nNumSponsors=250\n[object110]\nsize=1,1,3\n"
                                                "mesh=sign.mesh\ncost=0\noperating_cost=-40\nname=Cola\n"
                                                "[object130]\nsize=1,1,3\nmesh=sign.mesh\nname=Shoes\n");
        // Must come between writing the files and loading them, so that ini contents cached by an
        // earlier test cannot stand in for the new ones.
        platform::ClearProfileCache();
        LoadObjectCatalogueFrom(folder.Path());
    }
    // The catalogue is global and would outlive the test. This body runs before the members are
    // destroyed, so the folder and the capture still exist during the release.
    ~Catalogue() { ReleaseObjectCatalogue(); }
    bool Said(const char* text) const { return capture.Text().find(text) != std::string::npos; }
};

}  // namespace

TEST(ObjectCatalogue, SlotsSizesFootprintsAndKinds) {
    Catalogue c;
    ObjectCatalogue& cat = GetObjectCatalogue();
    // A category stays in the list even when none of its items gets a variant, so indices here
    // follow the order in categories.ini.
    ASSERT_EQ(cat.buildCategories.size(), 3u);
    const BuildCategory& ramps = cat.buildCategories[0];
    EXPECT_EQ(ramps.categoryId, 3);
    EXPECT_EQ(ramps.popupText, "Ramps");
    EXPECT_EQ(ramps.iconName, "ramps_tab.tga");
    // Items without variants are counted too, which keeps items[n] in step with [Object n+1] for
    // the checks below.
    ASSERT_EQ(ramps.itemCount, 6);
    // object151 is missing between 150 and 152: a gap does not end the search for variants, and
    // the later one keeps its own number.
    EXPECT_EQ(ramps.items[0].variantCount, 2);
    EXPECT_NE(GetObjectDefinitionBySlot(3150), nullptr);
    EXPECT_EQ(GetObjectDefinitionBySlot(3151), nullptr);
    EXPECT_EQ(GetObjectDefinition(3, 5, 2, CatalogueBank::Building), GetObjectDefinitionBySlot(3152));

    const CObjectDefinition& full = *GetObjectDefinitionBySlot(3150);
    EXPECT_EQ(full.slot, 3150);
    EXPECT_EQ(full.width, 2);
    EXPECT_EQ(full.depth, 3);
    EXPECT_EQ(full.height, 1.5f);
    // Both loops run one square past the 2 x 3 footprint, so squares just outside must report
    // false. Without a footprint key the whole rectangle is covered.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 4; ++y) EXPECT_EQ(full.Covers(x, y), x < 2 && y < 3) << x << "," << y;
    EXPECT_EQ(full.cost, 1200.0);
    EXPECT_EQ(full.operatingCost, 4.5f);
    EXPECT_EQ(full.kind, ObjectKind::StreetRamp);
    EXPECT_EQ(full.soundGroup, 1u);
    // The footprint 1001 on 2 x 2 squares sets two opposite corners. It reads the same by rows as
    // by columns, so these checks do not settle which order the string uses.
    const CObjectDefinition& diagonal = *GetObjectDefinitionBySlot(3152);
    EXPECT_TRUE(diagonal.Covers(0, 0) && diagonal.Covers(1, 1));
    EXPECT_FALSE(diagonal.Covers(1, 0) || diagonal.Covers(0, 1));
    EXPECT_EQ(diagonal.vert, 1);

    // The rail: type in other letters, only its good variant.
    const BuildMenuItem& rail = ramps.items[1];
    EXPECT_EQ(rail.kind, ObjectKind::Rail);
    EXPECT_EQ(rail.variantCount, 1);
    // The surviving variant keeps number 4 from object164 and is not moved down to 3160, although
    // the four before it were refused.
    EXPECT_EQ(GetObjectDefinitionBySlot(3164)->soundGroup, 2u);
    EXPECT_TRUE(c.Said("needs three values"));
    EXPECT_TRUE(c.Said("names no mesh"));
    EXPECT_TRUE(c.Said("outside 1 to 20 squares"));
    EXPECT_TRUE(c.Said("not a number"));
    // An unknown type is a half pipe, said so.
    EXPECT_EQ(ramps.items[2].kind, ObjectKind::HalfPipe);
    EXPECT_TRUE(c.Said("unknown type \"spaceship\""));
    // A second item on a taken slot, and items outside their bank, are left out.
    EXPECT_EQ(ramps.items[3].variantCount, 0);
    EXPECT_TRUE(c.Said("slot 3150 is taken already"));
    EXPECT_EQ(ramps.items[5].variantCount, 0);
    EXPECT_EQ(cat.buildCategories[1].items[0].variantCount, 0);
    EXPECT_TRUE(c.Said("lies outside its bank"));
    // The third category repeats the first one's slots: nothing of it gets in.
    for (const BuildMenuItem& i : cat.buildCategories[2].items) EXPECT_EQ(i.variantCount, 0);

    for (const char* name : {"rail", "RAIL", "Rail", "rAiL"}) EXPECT_EQ(ObjectTypeFromName(name), 4u) << name;
    EXPECT_EQ(ObjectTypeFromName("Medic"), 18u);
    EXPECT_EQ(ObjectTypeFromName("decor"), 11u);
    EXPECT_EQ(ObjectTypeFromName("sponsor"), 0u);
    // A slot is 1000 * category + 100 + 10 * idx + variant, plus 20000 for facilities: 19000 + 100
    // + 890 + 9 = 19999, the last building slot. Idx 90 would give 20000, the facilities' bank,
    // hence -1.
    EXPECT_EQ(ObjectDefinitionSlot(19, 89, 9, 0), 19999);
    EXPECT_EQ(ObjectDefinitionSlot(19, 90, 0, 0), -1);
    EXPECT_EQ(ObjectDefinitionSlot(9, 89, 9, 1), 29999);
    EXPECT_EQ(ObjectDefinitionSlot(9, 90, 0, 1), -1);
    EXPECT_EQ(ObjectDefinitionSlot(10, 0, 0, 1), -1);
    EXPECT_EQ(ObjectDefinitionSlot(18, 0, 0, 1), -1);
    // 100 + 1000 = 1100 is still inside the building bank but is the slot of category 1, idx 0, so
    // a large idx must be refused as well.
    EXPECT_EQ(ObjectDefinitionSlot(0, 100, 0, 0), -1);
}

TEST(ObjectCatalogue, FacilitiesAndSponsors) {
    Catalogue c;
    const CObjectDefinition* food = GetObjectDefinition(0, 1, 0, CatalogueBank::Facility);
    ASSERT_NE(food, nullptr);
    EXPECT_EQ(food->slot, 20110);
    EXPECT_EQ(food->kind, ObjectKind::FoodStand);
    EXPECT_EQ(food->useFee, 2.5f);
    // Facilities know no sponsorship.
    const std::vector<BuildCategory>& facilities = GetObjectCatalogue().facilityCategories;
    // food.ini does give sponsorship=1; the value is dropped for this bank, and -1 stands for no
    // sponsor needed.
    EXPECT_EQ(facilities[0].items[0].sponsorship, -1);
    // Facility categories past their bank are left out and leave the sponsors' slots alone.
    ASSERT_EQ(facilities.size(), 3u);
    EXPECT_EQ(facilities[1].items[0].variantCount, 0);
    EXPECT_EQ(facilities[2].items[0].variantCount, 0);
    // The medic must fail on the bank rule before slot 30000 is looked at; a message about a taken
    // slot would mean it had competed with the first sponsor's sign.
    EXPECT_FALSE(c.Said("is taken already; item 90"));
    // Sponsor i is read from "object%d" with 110 + 10 i; the count is bounded by the table.
    const CObjectDefinition* cola = GetSponsorDefinition(0);
    ASSERT_NE(cola, nullptr);
    EXPECT_EQ(cola->slot, 30000);
    EXPECT_EQ(cola->kind, ObjectKind::SponsorSign);
    EXPECT_EQ(cola->operatingCost, -40.0f);
    EXPECT_EQ(GetSponsorDefinition(1), nullptr);
    EXPECT_EQ(GetSponsorDefinition(2)->name, "Shoes");
    EXPECT_TRUE(c.Said("NumSponsors of 250"));
    EXPECT_EQ(GetObjectDefinitionBySlot(30100), nullptr);
    // ObjectDefinitionSlot returns -1 for a refused slot, so the lookup has to accept that value
    // and answer null.
    EXPECT_EQ(GetObjectDefinitionBySlot(-1), nullptr);
}

TEST(ObjectCatalogue, IconsAreConvertedOnceAndFallBack) {
    Catalogue c;
    const BuildCategory& ramps = GetObjectCatalogue().buildCategories[0];
    ASSERT_TRUE(ramps.items[0].icon);
    EXPECT_EQ(ramps.items[0].icon->Width(), 16);
    // The load writes the converted picture next to its Targa, and the reload further down depends
    // on this file.
    EXPECT_TRUE(c.folder.Has("data/objects/ramp.cd"));
    // The rail's icon does not exist: missing.tga stands in.
    ASSERT_TRUE(ramps.items[1].icon);
    EXPECT_EQ(ramps.items[1].icon->Width(), 8);
    EXPECT_TRUE(c.folder.Has("data/objects/missing.cd"));
    // A picture that cannot be read: missing.tga stands in, said so.
    EXPECT_EQ(ramps.items[4].icon->Width(), 8);
    EXPECT_TRUE(c.Said("broken.tga\" unusable, using missing.tga"));
    // Next time the converted picture is read, even without the Targa.
    c.folder.Put("data/objects/ramp.tga", std::string());
    // The Targa is now empty, so a width of 16 can come only from ramp.cd. The categories are
    // fetched again after each load, because the reference taken above belongs to the earlier one.
    LoadObjectCatalogueFrom(c.folder.Path());
    ASSERT_TRUE(GetObjectCatalogue().buildCategories[0].items[0].icon);
    EXPECT_EQ(GetObjectCatalogue().buildCategories[0].items[0].icon->Width(), 16);
    // Without a usable missing.tga, items without their own icon are left out.
    c.folder.Put("data/objects/missing.tga", std::string("junk"));
    c.folder.Put("data/objects/missing.cd", std::string("junk"));
    LoadObjectCatalogueFrom(c.folder.Path());
    EXPECT_EQ(GetObjectCatalogue().buildCategories[0].itemCount, 4);
    EXPECT_TRUE(c.Said("no usable icon and is left out"));
}

TEST(ObjectCatalogue, SponsorshipNeedsThatSponsorsSign) {
    Catalogue c;
    auto park = std::make_unique<CSkatePark>(nullptr, nullptr);
    // IsSponsorshipMet looks at the sponsor slots of the current world, so a park must be set
    // before it is asked.
    SetCurrentWorld(park.get());
    const BuildMenuItem& kicker = GetObjectCatalogue().buildCategories[0].items[0];
    const BuildMenuItem& rail = GetObjectCatalogue().buildCategories[0].items[1];
    EXPECT_EQ(kicker.sponsorship, 2);
    // The ini asks for sponsor 7, which is not accepted as a slot and becomes -1, so the rail is
    // free to build.
    EXPECT_EQ(rail.sponsorship, -1);
    EXPECT_TRUE(rail.IsSponsorshipMet());
    EXPECT_FALSE(kicker.IsSponsorshipMet());
    // The item's sponsorship value is an index into the park's slots. A sign's id there meets the
    // condition, and -1 means that no sign stands.
    park->gameState.sponsors[2].sponsorId = 44;
    EXPECT_TRUE(kicker.IsSponsorshipMet());
    park->gameState.sponsors[2].sponsorId = -1;
    CheatsOn = 1;
    EXPECT_TRUE(kicker.IsSponsorshipMet());
    // Cheats and the current world are globals that later tests would inherit. The world is
    // cleared while the park still exists, as the park is freed at the end of this scope.
    CheatsOn = 0;
    SetCurrentWorld(nullptr);
}

TEST(ObjectCatalogue, MissingFilesGiveAnEmptyCatalogue) {
    testsupport::TempFolder empty;
    // Without this, ini files cached by an earlier test might fill a catalogue that is meant to
    // stay empty.
    platform::ClearProfileCache();
    LoadObjectCatalogueFrom(empty.Path());
    EXPECT_TRUE(GetObjectCatalogue().buildCategories.empty());
    EXPECT_TRUE(GetObjectCatalogue().facilityCategories.empty());
    EXPECT_EQ(GetSponsorDefinition(0), nullptr);
    ReleaseObjectCatalogue();
}
