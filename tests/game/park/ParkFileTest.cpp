// Park files: the container byte for byte on a small park, the renumbering of path ids, a round
// trip through the running park, files that must be refused without changing anything, and a save
// cut short that leaves the old file whole.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "game/park/ParkFile.h"
#include "game/play/PlayInPark.h"
#include "game/skaters/SkatersInPark.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "tests/game/park/SectionTestPark.h"
#include "tests/support/TempFolder.h"

using namespace sectiontest;

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void SetU32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A small park: the terrain and one ramp standing on squares (3, 2) and (4, 2).
struct RampPark {
    TestPark p;
    CObjectDefinition* ramp = p.Define(3150, 2, 1);
    CSkatableSection* piece = p.PlaceNew(ramp, p.Mesh(RampPath()), 3, 2);

    size_t WorldSections() const { return CollectWorldSections().size(); }
};

}  // namespace

TEST(ParkFile, SectionsPartByteForByte) {
    RampPark r;
    r.p.park->terrainIndex = 3;
    const std::vector<uint8_t> file = BuildParkFile(ParkFilePart::Sections);

    // What it must be: the header, the sections with their trailing words, the grid's state.
    std::vector<uint8_t> expected;
    for (uint32_t w : {0u, ParkFilePart::Sections, 3u, kNoChallengeKind}) PutU32(expected, w);
    const std::vector<CSkatableSection*> sections = CollectWorldSections();
    ASSERT_EQ(sections.size(), 2u);
    PutU32(expected, 2);
    for (size_t i = 0; i < sections.size(); ++i) {
        sections[i]->Write(expected);
        PutU32(expected, 0xDA4A9833u - uint32_t(i));
    }
    CGrid& grid = r.p.Grid();
    PutU32(expected, 1);
    PutU32(expected, uint32_t(grid.squareCount));
    for (CGridSquare& s : grid.squares) {
        PutU32(expected, uint32_t(s.ringNext->nodeId));
        expected.push_back(s.covered);
        PutU32(expected, uint32_t(s.reservingSkaterId));
        PutU32(expected, uint32_t(s.GetSectionIds().size()));
        for (int32_t id : s.GetSectionIds()) PutU32(expected, uint32_t(id));
    }
    EXPECT_EQ(file, expected);
    // The ramp's last node and square (5, 2) share a ring: the square's record names the node.
    EXPECT_EQ(grid.GetSquare(5, 2)->ringNext->nodeId, grid.squareCount + 2);
}

TEST(ParkFile, HeaderFlagsAndEmptySectionList) {
    TestPark p;
    // Without a running challenge a saved game has no challenge part.
    EXPECT_EQ(U32At(BuildParkFile(ParkFilePart::SavedGame), 4), 0x7u);
    // No sections at all: the header, a count of 0 and the grid's record straight after.
    for (CSkatableSection* s : CollectWorldSections()) s->MarkForDestroy();
    p.park->Tick(0.0f);
    const std::vector<uint8_t> file = BuildParkFile(ParkFilePart::Sections);
    ASSERT_EQ(file.size(), 16u + 4 + 8 + size_t(p.Grid().squareCount) * 13);
    EXPECT_EQ(U32At(file, 12), kNoChallengeKind);
    EXPECT_EQ(U32At(file, 16), 0u);
    EXPECT_EQ(U32At(file, 20), 1u);
    EXPECT_EQ(U32At(file, 24), uint32_t(p.Grid().squareCount));
}

// A piece sold while the park is paused stays in the world until the next tick; the save
// leaves it out, so it cannot come back for free.
TEST(ParkFile, APieceSoldWhileThePauseHoldsTheParkIsNotSaved) {
    RampPark r;
    const uint32_t before = U32At(BuildParkFile(ParkFilePart::Sections), 16);
    r.piece->MarkForDestroy();
    EXPECT_EQ(U32At(BuildParkFile(ParkFilePart::Sections), 16), before - 1);
}

TEST(ParkFile, NodeAndLinkIdsCountOnFromTheGrid) {
    TestPark p(100, 100);
    CObjectDefinition* d = p.Define(3150, 2, 1);
    auto path = [](int nodes) {
        std::vector<PathPoint> points;
        for (int i = 0; i < nodes; ++i) points.push_back({{float(i) * 0.4f, 0.5f, 0}, "skatenode " + std::to_string(i)});
        return points;
    };
    CSkatableSection* a = p.PlaceNew(d, p.Mesh(path(4)), 10, 10);
    CSkatableSection* b = p.PlaceNew(d, p.Mesh(path(2)), 20, 10);
    CSkatableSection* c = p.PlaceNew(d, p.Mesh(RampPath()), 30, 10);
    CSkatableSection* e = p.PlaceNew(d, p.Mesh(path(2)), 40, 10);
    for (CSkatableSection* s : {a, b, c, e}) s->nodes.front().nodeId = 7;  // stale ids of an earlier save
    RenumberSectionPaths();
    std::vector<int32_t> ids;
    for (CSkatableSection* s : CollectWorldSections())
        for (const CObjectSkatePathNode& n : s->nodes) ids.push_back(n.nodeId);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 4 + 2 + 3 + 2; ++i) expected.push_back(10000 + i);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(a->nodes[3].nodeId, 10003);
    EXPECT_EQ(b->nodes[0].nodeId, 10004);
    EXPECT_EQ(c->nodes[0].nodeId, 10006);
    // The ramp's four links are the first links of the park.
    ASSERT_EQ(c->edges.size(), 4u);
    EXPECT_EQ(c->edges[0].link.id, 10u);
    EXPECT_EQ(c->edges[3].link.id, 13u);
}

TEST(ParkFile, LoadRebuildsSectionsRingsAndSquareLists) {
    RampPark r;
    r.p.park->gameState.moneyWhole = 4321;
    r.piece->AddUseTime(3.0f);
    const std::vector<uint8_t> file =
        BuildParkFile(ParkFilePart::Sections | ParkFilePart::Skaters | ParkFilePart::ParkState);
    r.p.park->gameState.moneyWhole = 99;
    r.piece->MarkForDestroy();
    r.p.park->Tick(0.0f);

    std::string why;
    ASSERT_TRUE(ApplyParkFile(file, &why)) << why;
    EXPECT_EQ(r.p.park->gameState.moneyWhole, 4321);
    ASSERT_EQ(r.WorldSections(), 2u);
    CSkatableSection* base = nullptr;
    CSkatableSection* ramp = nullptr;
    for (CSkatableSection* s : CollectWorldSections()) (s->isBase ? base : ramp) = s;
    ASSERT_TRUE(base && ramp);
    EXPECT_EQ(ramp->useTime, 3.0f);
    ASSERT_EQ(ramp->nodes.size(), 3u);
    for (const CObjectSkatePathNode& n : ramp->nodes) EXPECT_EQ(n.ownerSectionId, int32_t(ramp->CGameObject::id));
    CGrid& grid = r.p.Grid();
    // The rings join the ramp's ends to the squares under them again.
    EXPECT_TRUE(ramp->nodes[0].IsInRing(grid.GetSquare(3, 2)));
    EXPECT_TRUE(ramp->nodes[2].IsInRing(grid.GetSquare(5, 2)));
    EXPECT_EQ(ramp->edges[0].from, &ramp->nodes[0]);
    // Every square lists the terrain; the ramp's footprint lists the ramp after it.
    for (CGridSquare& s : grid.squares) {
        ASSERT_FALSE(s.GetSectionIds().empty());
        EXPECT_EQ(s.GetSectionIds().front(), int32_t(base->CGameObject::id));
    }
    EXPECT_EQ(grid.GetSquare(3, 2)->GetSectionIds(), (std::vector<int32_t>{int32_t(base->CGameObject::id), int32_t(ramp->CGameObject::id)}));
    EXPECT_EQ(grid.GetSquare(4, 2)->GetSectionIds().size(), 2u);
    EXPECT_EQ(grid.GetSquare(6, 2)->GetSectionIds().size(), 1u);
    // Saving again gives the same bytes but for the objects' new ids.
    EXPECT_EQ(BuildParkFile(ParkFilePart::Sections | ParkFilePart::Skaters | ParkFilePart::ParkState).size(), file.size());
}

TEST(ParkFile, EveryCutShortFileIsRefusedAndChangesNothing) {
    RampPark r;
    r.p.park->gameState.moneyWhole = 4321;
    const std::vector<uint8_t> file =
        BuildParkFile(ParkFilePart::Sections | ParkFilePart::Skaters | ParkFilePart::ParkState);
    r.p.park->gameState.moneyWhole = 777;
    r.p.park->gameState.parkName = "Mine";
    for (size_t cut = 0; cut < file.size(); ++cut) {
        const std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
        ASSERT_FALSE(ApplyParkFile(part)) << "cut at " << cut;
        ASSERT_EQ(r.WorldSections(), 2u) << "cut at " << cut;
        ASSERT_EQ(r.p.park->gameState.moneyWhole, 777) << "cut at " << cut;
    }
    EXPECT_EQ(r.p.park->gameState.parkName, "Mine");
    // After all the refusals the ramp still stands joined to the grid.
    for (CSkatableSection* s : CollectWorldSections()) {
        if (!s->isBase) {
            EXPECT_TRUE(s->nodes[0].IsInRing(r.p.Grid().GetSquare(3, 2)));
        }
    }
    EXPECT_TRUE(ApplyParkFile(file));
    EXPECT_EQ(r.p.park->gameState.moneyWhole, 4321);
}

TEST(ParkFile, FilesWhoseCountsOrIdsDoNotAddUpAreRefused) {
    RampPark r;
    const std::vector<uint8_t> good = BuildParkFile(ParkFilePart::Sections | ParkFilePart::ParkState);
    // Where the grid's record starts: after the header, the count and both records with their words.
    size_t gridAt = 20, firstNodeId = 0, firstLinkDifficulty = 0;
    for (CSkatableSection* s : CollectWorldSections()) {
        std::vector<uint8_t> record;
        s->Write(record);
        // The ramp's first node's id: after the record's fixed part and the node's version and flags;
        // its first link's difficulty after the nodes, the links' marker and count and the link's ends.
        if (!s->isBase) {
            firstNodeId = gridAt + 185 + 6;
            firstLinkDifficulty = gridAt + 185 + s->nodes.size() * SectionRecord::NodeBytes + 8 + 8;
            ASSERT_FALSE(s->edges.empty());
        }
        gridAt += record.size() + 4;
    }
    ASSERT_EQ(U32At(good, gridAt), 1u);
    ASSERT_EQ(U32At(good, firstNodeId), uint32_t(r.p.Grid().squareCount));

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"an unknown part", 4, 0x5 | 0x40},
        {"more sections than the file holds", 16, 1000},
        {"a grid record of an unknown version", gridAt, 2},
        {"a grid of another size", gridAt + 4, 95},
        {"a square ringed to a node that is not there", gridAt + 8, 123456},
        {"a node taking a square's id", firstNodeId, 5},
        {"a section of an unknown version", 21, 3},
        {"a section placed at no number", 35 + 36, 0x7FC00000},  // the first record's position x
        {"a path link's difficulty no number", firstLinkDifficulty, 0x7F800000},
    };
    r.p.park->gameState.moneyWhole = 777;
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        SetU32At(bad, c.at, c.value);
        std::string why;
        EXPECT_FALSE(ApplyParkFile(bad, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(r.WorldSections(), 2u) << c.what;
        EXPECT_EQ(r.p.park->gameState.moneyWhole, 777) << c.what;
    }
    // A section naming an object the catalogue does not have.
    ReleaseObjectCatalogue();
    EXPECT_FALSE(ApplyParkFile(good));
    EXPECT_EQ(r.WorldSections(), 2u);
}

TEST(ParkFile, ChallengePartOfAKindThatCannotBeMadeIsRefused) {
    RampPark r;
    std::vector<uint8_t> file = BuildParkFile(ParkFilePart::Sections | ParkFilePart::ParkState);
    SetU32At(file, 4, ParkFilePart::Sections | ParkFilePart::ParkState | ParkFilePart::Challenge);
    PutU32(file, 9);
    PutU32(file, 0);
    r.p.park->gameState.moneyWhole = 777;
    std::string why;
    EXPECT_FALSE(ApplyParkFile(file, &why));
    EXPECT_NE(why.find("kind 9"), std::string::npos) << why;
    // The sections and the park state read before it are put back as they were.
    EXPECT_EQ(r.p.park->gameState.moneyWhole, 777);
    EXPECT_EQ(r.WorldSections(), 2u);
}

// The park stands without the layers above it: with nothing keeping the skaters' and the
// challenge's parts, a saved game leaves them out, and a file holding one is refused unchanged.
TEST(ParkFile, PartsNoLayerAboveKeepsAreLeftOutAndRefused) {
    struct PartsBack {
        ~PartsBack() {
            InstallSkatersInPark();
            InstallPlayInPark();
        }
    } partsBack;
    RampPark r;
    const std::vector<uint8_t> withSkaters = BuildParkFile(ParkFilePart::Sections | ParkFilePart::Skaters);
    SetParkFileSkatersPart({});
    SetParkFileChallengePart({});
    const std::vector<uint8_t> saved = BuildParkFile(ParkFilePart::SavedGame);
    EXPECT_EQ(U32At(saved, 4), ParkFilePart::Sections | ParkFilePart::ParkState);
    EXPECT_EQ(U32At(saved, 12), kNoChallengeKind);
    EXPECT_TRUE(ApplyParkFile(saved));

    r.p.park->gameState.moneyWhole = 777;
    std::string why;
    EXPECT_FALSE(ApplyParkFile(withSkaters, &why));
    EXPECT_NE(why.find("skaters part"), std::string::npos) << why;
    std::vector<uint8_t> challenge = saved;
    SetU32At(challenge, 4, ParkFilePart::Sections | ParkFilePart::ParkState | ParkFilePart::Challenge);
    PutU32(challenge, 0);
    EXPECT_FALSE(ApplyParkFile(challenge, &why));
    EXPECT_NE(why.find("kind 0"), std::string::npos) << why;
    EXPECT_EQ(r.p.park->gameState.moneyWhole, 777);
    EXPECT_EQ(r.WorldSections(), 2u);
}

TEST(ParkFile, HeaderWordsTheReaderDoesNotUse) {
    RampPark r;
    std::vector<uint8_t> file = BuildParkFile(ParkFilePart::Sections);
    SetU32At(file, 0, 0xFFFFFFFFu);
    SetU32At(file, 8, 77);
    SetU32At(file, 12, 5);
    EXPECT_TRUE(ApplyParkFile(file));
    EXPECT_EQ(r.WorldSections(), 2u);
}

TEST(ParkFile, SaveCutShortLeavesTheOldFileWhole) {
    testsupport::TempFolder folder;
    RampPark r;
    const std::string path = folder / "park.sav";
    ASSERT_TRUE(SaveParkFile(path.c_str(), ParkFilePart::SavedGame));
    std::vector<uint8_t> old;
    ASSERT_TRUE(platform::ReadWholeFile(path, old));

    // A park too big for the file size the child may write: its write stops half-way.
    CObjectDefinition* d = r.p.Define(3151, 1, 1);
    for (int32_t c = 0; c < 8; ++c) r.p.PlaceNew(d, r.p.Mesh(RampPath()), c, 6);
    const size_t bigger = BuildParkFile(ParkFilePart::SavedGame).size();
    ASSERT_GT(bigger, old.size() + 1024);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{rlim_t(old.size() + 512), rlim_t(old.size() + 512)};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(SaveParkFile(path.c_str(), ParkFilePart::SavedGame) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short save reported success";
    std::vector<uint8_t> after;
    ASSERT_TRUE(platform::ReadWholeFile(path, after));
    EXPECT_EQ(after, old);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"park.sav"});
}

TEST(ParkFile, MissingAndUnreadableFiles) {
    testsupport::TempFolder folder;
    RampPark r;
    EXPECT_FALSE(LoadParkFile(nullptr, true));
    EXPECT_FALSE(LoadParkFile((folder / "none.sav").c_str(), true));
    folder.MakeFolder("dir.sav");
    EXPECT_FALSE(LoadParkFile((folder / "dir.sav").c_str(), true));
    EXPECT_FALSE(SaveParkFile("", ParkFilePart::SavedGame));
    EXPECT_FALSE(SaveParkFile((folder / "no/such/folder.sav").c_str(), ParkFilePart::SavedGame));
    EXPECT_EQ(r.WorldSections(), 2u);
}

TEST(ParkFile, ASponsorSlotNamesItsSignByTheIdTheSignGetsWhenRead) {
    RampPark r;
    CObjectDefinition* signDefinition = r.p.Define(30002, 1, 1, ObjectKind::SponsorSign, 0.0, -250.0f);
    CSkatableSection* sign = r.p.Buy(signDefinition, r.p.Mesh({}, 1.0f), 6, 5);
    sign->sponsorSlot = 2;
    r.p.Place(sign);
    SponsorSlot* slots = r.p.park->gameState.sponsors;
    slots[2] = {1, int32_t(sign->CGameObject::id)};
    slots[0] = {1, 4242};  // a slot that names no sign in the file
    const std::vector<uint8_t> file =
        BuildParkFile(ParkFilePart::Sections | ParkFilePart::Skaters | ParkFilePart::ParkState);
    const int32_t savedId = int32_t(sign->CGameObject::id);
    sign->MarkForDestroy();
    r.piece->MarkForDestroy();
    r.p.park->Tick(0.0f);

    std::string why;
    ASSERT_TRUE(ApplyParkFile(file, &why)) << why;
    CSkatableSection* read = nullptr;
    for (CSkatableSection* s : GetSectionList())
        if (s->sponsorSlot == 2) read = s;
    ASSERT_NE(read, nullptr);
    EXPECT_NE(int32_t(read->CGameObject::id), savedId);
    EXPECT_EQ(slots[2].sponsorId, int32_t(read->CGameObject::id));
    EXPECT_EQ(slots[2].offered, 1);
    EXPECT_EQ(slots[0].sponsorId, -1);
    EXPECT_EQ(slots[0].offered, 1);
}

// Before a saved game's level is built the file is checked by itself: another level's grid, no
// grid and no catalogue do not refuse it, while what is wrong within the file still does. Against
// the running park the same file must fit the grid and name the catalogue's objects.
TEST(ParkFile, TheChecksThatNeedNoLevelTakeTheFileByItself) {
    RampPark r;
    const std::vector<uint8_t> file = BuildParkFile(ParkFilePart::SavedGame);
    CGrid* own = r.p.park->grid;
    CGrid other(40, 40, CVector3(100, 100, 50), 1.0f, 1.0f);
    for (CGrid* grid : {&other, static_cast<CGrid*>(nullptr)}) {
        r.p.park->grid = grid;
        std::string why;
        EXPECT_FALSE(CheckParkFile(file, &why));
        EXPECT_NE(why.find(grid ? "the park has 1600" : "no park grid"), std::string::npos) << why;
        EXPECT_TRUE(CheckParkFileStructure(file, &why)) << why;
    }
    r.p.park->grid = own;

    // The parts after the skaters are checked as they are read; the sections part in advance.
    const std::vector<uint8_t> sections = BuildParkFile(ParkFilePart::Sections);
    for (size_t cut = 0; cut < sections.size(); ++cut)
        ASSERT_FALSE(CheckParkFileStructure(std::vector<uint8_t>(sections.begin(), sections.begin() + long(cut)))) << cut;
    // A node taking the id of one of the squares the file's own grid record counts.
    std::vector<uint8_t> bad = file;
    size_t firstNodeId = 20;
    for (CSkatableSection* s : CollectWorldSections()) {
        if (!s->isBase) {
            firstNodeId += 185 + 6;
            break;
        }
        std::vector<uint8_t> record;
        s->Write(record);
        firstNodeId += record.size() + 4;
    }
    ASSERT_EQ(U32At(bad, firstNodeId), uint32_t(r.p.Grid().squareCount));
    SetU32At(bad, firstNodeId, 5);
    EXPECT_FALSE(CheckParkFileStructure(bad));

    // Last: the park's sections still name the catalogue's definitions.
    ReleaseObjectCatalogue();
    EXPECT_FALSE(CheckParkFile(file));
    EXPECT_TRUE(CheckParkFileStructure(file));
}
