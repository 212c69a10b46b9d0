// The ".PSYS" text format: the reader's header keys, flags and module order, the writer's text,
// the round trip, the debug key's template file, and the checks on blocks from mesh files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/effects/ParticleBytes.h"
#include "engine/effects/ParticleSystemManager.h"
#include "platform/DebugOutput.h"

namespace {

// Compiles particle-system texts into binary blocks and checks what the reader, the writer and the
// block validator make of them. The tests start mostly from CompileParticleSystem, then look at
// the decoded header, at the module table by index, or at raw bytes found through a module's blob
// offset. The writer tests turn a block back into text and compile that again. The embedded-block
// tests share a fixture that builds one valid block and collects the debug output; they shorten
// the block or change one word in a copy of it, so that each refusal has a single cause.
CompiledParticleSystem Header(const char* text) {
    const std::vector<uint8_t> block = CompileParticleSystem(text);
    return CompiledParticleSystem::Decode(block.data());
}

// Walks the table up to the decoded moduleCount, so the list keeps the table's order and its
// duplicates, and the tests can compare it whole.
std::vector<std::string> ModuleNames(const std::vector<uint8_t>& block) {
    std::vector<std::string> names;
    const CompiledParticleSystem h = CompiledParticleSystem::Decode(block.data());
    for (uint32_t i = 0; i < h.moduleCount; ++i) names.push_back(GetModuleEntryName(block.data(), i));
    return names;
}

TEST(ParticleText, HeaderKeysAndTheirDefaults) {
    // An empty text still gives a whole header, which is where the defaults can be read.
    const CompiledParticleSystem empty = Header("");
    EXPECT_STREQ(empty.name, "");
    EXPECT_EQ(empty.textureSlot, -1);
    EXPECT_EQ(empty.moduleCount, 0u);
    EXPECT_EQ(empty.recordSize, 0u);
    EXPECT_EQ(empty.lifeRate, 0.0f);  // particles never age
    EXPECT_EQ(empty.minPixels, 0.0f);
    // This fits the rule checked further down, that MaxPixels is at least MinPixels + 1: 0 + 1 =
    // 1, and the inverse of the range is 1 / (1 - 0) = 1.
    EXPECT_EQ(empty.maxPixels, 1.0f);
    EXPECT_EQ(empty.pixelRangeInverse, 1.0f);
    EXPECT_EQ(empty.emitScalarReference, 1.0f);
    EXPECT_EQ(empty.maxEmitScalar, 0.0f);

    const CompiledParticleSystem h = Header(
        "Name = sparks\nSourceArt = data/particles/spark.tex\nNumTextureAnimationLoops = 2.7\n"
        "MaxParticlesLowDetail = 120.9\nMaxParticlesHighDetail = 240\nDefaultParticleSize = 0.25\n"
        "DefaultLifespan = 4\nMinPixels = 10\nMaxPixels = 5\nEmitScalarReference = 4\nMinEmitScalar = 0.5\n"
        "MaxEmitScalar = 3\nRange = 12\n");
    EXPECT_STREQ(h.name, "sparks");
    EXPECT_STREQ(h.sourceArt, "data/particles/spark.tex");
    // Counts drop their fraction and are not rounded: 2.7 gives 2, and 120.9 gives 120 where
    // rounding would give 121.
    EXPECT_EQ(h.numTextureAnimationLoops, 2u);
    EXPECT_EQ(h.maxParticlesLowDetail, 120u);
    EXPECT_EQ(h.maxParticlesHighDetail, 240u);
    EXPECT_EQ(h.defaultParticleSize, 0.25f);
    // The block holds the rate and not the lifespan: 1 / 4 = 0.25 of a life per second.
    EXPECT_EQ(h.lifeRate, 0.25f);
    EXPECT_EQ(h.minPixels, 10.0f);
    EXPECT_EQ(h.maxPixels, 11.0f);  // not above MinPixels: MinPixels + 1
    EXPECT_EQ(h.pixelRangeInverse, 1.0f);
    EXPECT_EQ(h.emitScalarReference, 4.0f);
    EXPECT_EQ(h.emitScalarReferenceInverse, 0.25f);
    EXPECT_EQ(h.minEmitScalar, 0.5f);
    EXPECT_EQ(h.maxEmitScalar, 3.0f);
    EXPECT_EQ(h.range, 12.0f);

    // A negative lifespan is not inverted: -2 is stored as it stands, where 1 / -2 would give
    // -0.5.
    EXPECT_EQ(Header("DefaultLifespan = -2").lifeRate, -2.0f);
    // A negative reference is replaced by the default of 1.
    EXPECT_EQ(Header("EmitScalarReference = -3").emitScalarReference, 1.0f);
    // 1 / (6 - 2) = 0.25.
    EXPECT_EQ(Header("MinPixels = 2\nMaxPixels = 6").pixelRangeInverse, 0.25f);
    // Overlong strings are cut and stay terminated: 80 characters become 31 for the name, and 200
    // become 63 for the texture path.
    EXPECT_EQ(std::strlen(Header(("Name = " + std::string(80, 'n')).c_str()).name), 31u);
    EXPECT_EQ(std::strlen(Header(("SourceArt = " + std::string(200, 'a')).c_str()).sourceArt), 63u);
}

TEST(ParticleText, SizesFromATextAreHeldToTheLimits) {
    // 1e12 is beyond what 32 bits can hold (about 4.29e9) and -40 is below zero, so both must be
    // limited before they become unsigned; a plain conversion of such values is undefined in C++.
    const CompiledParticleSystem h =
        Header("MaxParticlesLowDetail = 1e12\nMaxParticlesHighDetail = -40\nNumTextureAnimationLoops = 1e9");
    EXPECT_EQ(h.maxParticlesLowDetail, kMaxParticleBudget);
    EXPECT_EQ(h.maxParticlesHighDetail, 0u);
    // 1e9 would fit into 32 bits, so this limit is one of its own. Just the upper bound is pinned
    // here, not the exact value.
    EXPECT_LE(h.numTextureAnimationLoops, 64u);
}

TEST(ParticleText, FlagsAreOnWhereverTheirKeywordStandsOutsideAComment) {
    // Each row gives the whole flag word, so a stray extra bit fails as well. The rows show that a
    // keyword counts inside a module's block, that case does not matter, that a comment ends at
    // its line, and that only whole words match: TagRenderer does not set TagRender. The row with
    // plain numbers pairs eight keywords with eight bits, which fixes the bit values themselves.
    const struct {
        const char* text;
        uint32_t flags;
    } cases[] = {
        {"TagRender", ParticleFlags::TagRender},
        {"//TagRender", 0},
        {"// TagRender\nLightOnCreation", ParticleFlags::LightOnCreation},
        {"StandardRenderer = {\n TagRender\n}", ParticleFlags::TagRender},
        {"tagrender vischeckoncreation", ParticleFlags::TagRender | ParticleFlags::VisCheckOnCreation},
        {"AnimateTextures AdditiveTextures AnimateTexturesPingPong ClipParticlesWithinRange "
         "WrapParticlesWithinRange ShadeWithEmitterColor TickGeneratorsSeparate ScaleInitialSizeByEmitter",
         0x8 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800},
        {"TagRenderer", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Header(c.text).flags, c.flags) << c.text;
}

TEST(ParticleText, ModulesComeInTextOrderWithTheirOwnBlobs) {
    // Six blocks but five modules: a name that is not in the registry is passed over without
    // ending the reading. Repeated modules stay separate entries.
    const std::vector<uint8_t> block = CompileParticleSystem(
        "StandardRenderer = { }\nLinearDrag = { DragConstant = -2 }\nVolumeGenerator = { ParticlesPerSecond = 5 }\n"
        "StandardRenderer = { }\nLinearDrag = { DragConstant = 3 }\nUnknownModule = { }\n");
    EXPECT_EQ(ModuleNames(block), (std::vector<std::string>{"StandardRenderer", "LinearDrag", "VolumeGenerator",
                                                             "StandardRenderer", "LinearDrag"}));
    const CompiledParticleSystem h = CompiledParticleSystem::Decode(block.data());
    EXPECT_EQ(h.recordSize, 48u);  // the largest of the modules'
    // Blobs back to back after the table: empty, 4 bytes, the generator, empty, 4 bytes.
    const uint32_t first = uint32_t(kTemplateHeaderSize + 5 * kModuleEntrySize);
    // Offsets count from the start of the block. An empty blob takes no bytes, so entries 0 and 1
    // share an offset, and the 4 bytes of LinearDrag put entry 2 at first + 4.
    EXPECT_EQ(GetModuleEntryOffset(block.data(), 0), first);
    EXPECT_EQ(GetModuleEntryOffset(block.data(), 1), first);
    EXPECT_EQ(pbytes::F32(block.data(), GetModuleEntryOffset(block.data(), 1)), -2.0f);
    EXPECT_EQ(GetModuleEntryOffset(block.data(), 2), first + 4);
    EXPECT_EQ(pbytes::F32(block.data(), GetModuleEntryOffset(block.data(), 2)), 5.0f);
    // Entry 4 holds 3 while entry 1 holds -2, so a repeated module reads its own block and not the
    // first one of that name.
    EXPECT_EQ(pbytes::F32(block.data(), GetModuleEntryOffset(block.data(), 4)), 3.0f);
    // The last blob ends exactly where the block ends, with nothing after it.
    EXPECT_EQ(GetModuleEntryOffset(block.data(), 4) + 4, block.size());
}

TEST(ParticleText, AKeywordWithoutItsBlockTakesTheNextBlockOrItsDefaults) {
    // The first LinearDrag has no block of its own and reads the one that follows; the last has
    // none left and reads the defaults.
    const std::vector<uint8_t> block =
        CompileParticleSystem("LinearDrag\nLinearDrag = { DragConstant = 7 }\nLinearDrag\n");
    ASSERT_EQ(ModuleNames(block).size(), 3u);
    // A block is not used up by its first reader: entry 0 borrows it and entry 1 still reads 7
    // from it. The search goes forward only, or entry 2 would find 7 too instead of falling back
    // to 0.
    EXPECT_EQ(pbytes::F32(block.data(), GetModuleEntryOffset(block.data(), 0)), 7.0f);
    EXPECT_EQ(pbytes::F32(block.data(), GetModuleEntryOffset(block.data(), 1)), 7.0f);
    EXPECT_EQ(pbytes::F32(block.data(), GetModuleEntryOffset(block.data(), 2)), 0.0f);
    // A keyword behind a comment is no module.
    EXPECT_TRUE(ModuleNames(CompileParticleSystem("// LinearDrag = { }")).empty());
}

TEST(ParticleText, HostileTextsGiveBoundedBlocks) {
    std::string many;
    // This makes 6000 module keywords, to run into the limit on the number of modules.
    for (int i = 0; i < 3000; ++i) many += "StandardRenderer = { } LinearDrag ";
    // Neither the braces nor the parentheses are closed, so the reader has to stop at the end of
    // the text by itself.
    std::string unclosed = "VolumeGenerator = { Timing = { ((((function( type=(1,2,3";
    std::string braces(20000, '{');
    // The text goes in through c_str(), so the string with the embedded zero is read as a lone
    // "=".
    for (const std::string& text : {many, unclosed, braces, std::string("=\0", 2), std::string("= = = {{ }} } {")}) {
        const std::vector<uint8_t> block = CompileParticleSystem(text.c_str());
        // An ASSERT, because Decode reads a whole header from the block on the next line.
        ASSERT_GE(block.size(), kTemplateHeaderSize);
        EXPECT_LE(CompiledParticleSystem::Decode(block.data()).moduleCount, kMaxTemplateModules);
        // Whatever the text, the reader's block must pass the same check as a block from a mesh
        // file.
        EXPECT_TRUE(ValidateParticleTemplate(block.data(), block.size()));
    }
    // A null text must come back without a crash. The caller frees the returned array, and
    // delete[] accepts null too.
    delete[] ReadParticleSystem(nullptr);
}

TEST(ParticleText, WriterGivesTheHeaderLinesAndEveryModuleBlock) {
    const std::vector<uint8_t> block = CompileParticleSystem(
        "Name = dust\nTagRender\nScaleInitialSizeByEmitter\nSourceArt = data/particles/dust.tex\n"
        "NumTextureAnimationLoops = 3\nMinPixels = 2.9\nMaxPixels = 40\nMaxParticlesLowDetail = 50\n"
        "MaxParticlesHighDetail = 80\nDefaultParticleSize = 0.5\nDefaultLifespan = 2\nRange = 5\n"
        "EmitScalarReference = 2\nMinEmitScalar = 0.1\nMaxEmitScalar = 4\nLinearDrag = { DragConstant = -2.7 }\n"
        "StandardRenderer = { }\n");
    std::string text;
    // Options that are off are written as well, behind "//". The reader takes those as off, so the
    // text shows every option and still reads back with the same flags.
    WriteParticleSystemTemplate(block.data(), text);
    const std::string expected =
        "/**** Particle System Properties ****/\r\r\n\r\nName = dust\r\n\r\n// Particle System Options:\r\n\r\n"
        "TagRender // specify to individually mark particles for render in a global system.\r\n"
        "//VisCheckOnCreation // specify to avoid creating particles that are not immediately visible.\r\n";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    // Each piece begins with a line break, so it matches only at the start of a line. Pixel sizes
    // and the drag constant are written as whole numbers cut toward zero (2.9 as 2, -2.7 as -2),
    // while sizes, lifespans and scalars keep six decimals.
    for (const char* line :
         {"\r\nScaleInitialSizeByEmitter // scale the initial size by the current emit scalar.\r\n",
          "\r\n//ClipParticlesWithinRange // destroy any particles that get outside of range.\r\n",
          "\r\nSourceArt = data/particles/dust.tex\r\n",
          "\r\nNumTextureAnimationLoops = 3 // number of times to repeat the texture animation over a particle's life\r\n",
          "\r\nMinPixels = 2\r\nMaxPixels = 40\r\nMaxParticlesLowDetail = 50\r\nMaxParticlesHighDetail = 80\r\n"
          "DefaultParticleSize = 0.500000\r\nDefaultLifespan = 2.000000\r\nRange = 5.000000 // max range",
          "\r\nEmitScalarReference = 2.000000\r\nMinEmitScalar = 0.100000 // scale values that fall below min are "
          "dropped.\r\nMaxEmitScalar = 4.000000 // maximum scale value\r\n\r\n/**** Individual Module Properties "
          "Below Here ****/\r\n\r\nLinearDrag = {\r\n  DragConstant = -2 // drag constant",
          "\r\n}\r\n\r\nStandardRenderer = {\r\n}\r\n\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The distance from the last match to the end equals the piece's own length only if nothing
    // follows it, so the text ends with that module's block.
    EXPECT_EQ(text.size() - text.rfind("StandardRenderer = {\r\n}\r\n\r\n"), std::strlen("StandardRenderer = {\r\n}\r\n\r\n"));
}

TEST(ParticleText, WrittenTextReadsBackToTheSameBlock) {
    // Every key of every module without a timing expression, so nothing is written as usage text.
    const char* source =
        "Name = roundtrip\nSourceArt = data/particles/round*.tex\nTagRender\nWrapParticlesWithinRange\n"
        "MaxParticlesLowDetail = 64\nMaxParticlesHighDetail = 128\nDefaultParticleSize = 0.75\n"
        "DefaultLifespan = 4\nMinPixels = 1\nMaxPixels = 9\nRange = 20\nEmitScalarReference = 2\n"
        "MinEmitScalar = 0.25\nMaxEmitScalar = 8\n"
        "InitialVariance = { SizeVariance = 0.5 LifeVariance = 0.5 Color1 = 10, 20, 30, 40 Color2 = 200, 210, 220, 230 }\n"
        "InitialMass = { DefaultMass = 2 LinkMassToSize MinMass = 5 MaxMass = 2 }\n"
        "InitialVelocity = { BoundaryOffset = -1, -2, 3 BoundaryDimensions = 2, 4, 1 BoundaryVariance = 0.5 "
        "GeometryType = cone RelativeEmitDirection CalculateAsImpulse }\n"
        "PositionUpdater = { GlobalVelocity = 0, 0, -1 RelativeEmitVelocity }\n"
        "LinearDrag = { DragConstant = -3 }\n"
        "2DRotation = { MinInitialRotationalVelocity = 1 MaxInitialRotationalVelocity = 2 "
        "RotationalVelocityPerSpeed = 0.5 LinkRotationSpeedToLinearSpeed }\n"
        "3DRotation = { MinInitialRotationalVelocity = 0.5 MaxInitialRotationalVelocity = 4 }\n"
        "ParticleCollision = { LifeCostPerCollision = 0.25 BounceFactor = 0.5 FrictionFactor = 0.75 "
        "CollisionRadiusOverSize = 1 CollideWithAllTerrain CollideWithDynamics SpawnCount = 3 "
        "SpawnSystemName = roundtrip Material = WOOD }\n"
        "FixedDirectionRenderer = { LeftVector = 1, 0, 0 UpVector = 0, 0, 1 OrientType = world LeftVectorFacingCamera }\n"
        "MotionBlurRenderer = { UseHeadColor RenderAsSingleStreak HeadColor = 255, 200, 100, 255 "
        "TailColor = 40, 30, 20, 0 StreakDelay = 0.5 SegmentSpacing = 2 MaxSegments = 12 }\n"
        "DirectedRenderer = { }\nStandardRenderer = { }\n";
    // The source keeps to values that the writer prints exactly: whole numbers where it cuts the
    // fraction (DragConstant = -3), and short binary fractions such as 0.25 elsewhere. A drag of
    // -2.7 would be written as -2, and the two blocks would differ.
    const std::vector<uint8_t> first = CompileParticleSystem(source);
    std::string text;
    WriteParticleSystemTemplate(first.data(), text);
    const std::vector<uint8_t> second = CompileParticleSystem(text.c_str());
    // Without this count, two equally short or empty lists would pass the comparison below.
    EXPECT_EQ(ModuleNames(first).size(), 12u);
    EXPECT_EQ(ModuleNames(second), ModuleNames(first));
    // Compares header, table and blobs byte for byte.
    EXPECT_EQ(second, first);
}

// The writer puts the name on its own line and the modules in their blocks: a name that is a
// module's keyword is no module, or the text would read back with one more.
TEST(ParticleText, ASystemNamedAfterAModuleReadsBackWithItsOwnModules) {
    // The keyword stands as the value of Name or of SourceArt, once with a real module beside it
    // that must survive.
    for (const char* source : {"Name=VolumeGenerator", "Name = LinearDrag\nVolumeGenerator = { }",
                               "SourceArt = StandardRenderer\nName = x"}) {
        const std::vector<uint8_t> first = CompileParticleSystem(source);
        std::string text;
        WriteParticleSystemTemplate(first.data(), text);
        EXPECT_EQ(ModuleNames(CompileParticleSystem(text.c_str())), ModuleNames(first)) << source;
    }
    // The loop compares two readings with each other, so it would pass if both took the name for a
    // module. These checks pin the first reading itself.
    EXPECT_TRUE(ModuleNames(CompileParticleSystem("Name=VolumeGenerator")).empty());
    EXPECT_EQ(ModuleNames(CompileParticleSystem("Name = LinearDrag\nVolumeGenerator = { }")),
              std::vector<std::string>{"VolumeGenerator"});
    // Elsewhere a keyword still counts wherever it stands.
    EXPECT_EQ(ModuleNames(CompileParticleSystem("Tag = LinearDrag")), std::vector<std::string>{"LinearDrag"});
}

TEST(ParticleText, TemplateFileListsEveryModuleInRegistryOrder) {
    const std::string text = BuildTemplateFileText();
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the title.
    EXPECT_EQ(text.rfind("/**** Particle System Properties ****/\r\r\n", 0), 0u);
    // The template file is itself a valid text, although its timing lines hold placeholders: it
    // has to compile to one entry for each registered prototype.
    const std::vector<uint8_t> block = CompileParticleSystem(text.c_str());
    std::vector<std::string> expected;
    for (CParticleModule* m : GetParticleSystemManager().prototypes) expected.push_back(m->GetName());
    // Pins the size of the registry, so adding or removing a module means changing this number
    // too.
    EXPECT_EQ(expected.size(), 22u);
    EXPECT_EQ(ModuleNames(block), expected);
    for (const char* part : {"Timing = { function( type=<typestring>, [P], [period=n], [amp=n], [phase=n], [mask=n] ) }\r\n",
                             "  SpawnRateModifier = { function( type=<typestring>",
                             "  OrientType = WORLD // basis for our 3d orientation.",
                             "  //LeftVectorFacingCamera // specify to constrain left vector to always face the camera.\r\n",
                             "  MaxSegments = 0 // cap on the number of segments rendered"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST(ParticleText, FindModuleComparesThirtyOneCharactersWithoutCase) {
    CParticleSystemManager& manager = GetParticleSystemManager();
    ASSERT_NE(manager.FindModule("standardrenderer"), nullptr);
    EXPECT_STREQ(manager.FindModule("VOLUMEGENERATOR")->GetName(), "VolumeGenerator");
    // The whole name has to match; lacking the final "er" is enough to fail.
    EXPECT_EQ(manager.FindModule("StandardRender"), nullptr);
    EXPECT_EQ(manager.FindModule(""), nullptr);
    // An index equal to the count is one past the last module and gives null.
    EXPECT_EQ(manager.GetModule(manager.GetModuleCount()), nullptr);
}

// Holds one valid block of four modules. Three of them carry expressions, so the validator has
// compiled timing data to follow besides the header and the table.
class EmbeddedTemplate : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetDebugOutputSink([this](const char* text) { log += text; });
        block = CompileParticleSystem(
            "Name = embedded\nVolumeGenerator = { ParticlesPerSecond = 3 EmitCount = 1 Timing = { 2 * "
            "function( type=(1, 2, 3) ) } }\nColorBlendFunction = { Timing = { function( type=LINEAR_RISE ) } }\n"
            "StretchAmount = { 2 }\nStandardRenderer = { }\n");
    }
    // The sink captures this fixture, so it has to go before log is destroyed; a later debug
    // message would otherwise write to a dead string.
    void TearDown() override { platform::SetDebugOutputSink(nullptr); }
    std::vector<uint8_t> block;
    std::string log;
};

TEST_F(EmbeddedTemplate, AWholeBlockPassesAndEveryShortenedOneIsRefused) {
    EXPECT_TRUE(ValidateParticleTemplate(block.data(), block.size()));
    // The cuts fall in the header, the table and the blobs in turn. StandardRenderer's blob is
    // empty, so losing just the last byte damages the data of the module before it, and that must
    // be noticed too.
    for (size_t length = 0; length < block.size(); ++length)
        EXPECT_FALSE(ValidateParticleTemplate(block.data(), length)) << length;
    // A refusal is reported in the debug output, not just returned.
    EXPECT_NE(log.find("ParticleSystem: "), std::string::npos);
}

TEST_F(EmbeddedTemplate, BadCountsNamesOffsetsAndRecordSizesAreRefused) {
    // Patches a fresh copy on each call, so changes do not add up, and returns true when the
    // validator says no.
    const auto refused = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> copy = block;
        pbytes::PatchU32(copy, at, value);
        return !ValidateParticleTemplate(copy.data(), copy.size());
    };
    EXPECT_TRUE(refused(160, 0xFFFFFFFFu));  // module count
    // One more than the four modules present: the fifth entry would be read out of the first
    // blob's bytes.
    EXPECT_TRUE(refused(160, 5));
    EXPECT_TRUE(refused(152, 32));  // below StretchAmount's 52
    EXPECT_TRUE(refused(152, 0x10000));
    // Large enough for the 52 that is needed, but not a multiple of 4, as 52 and 108 are.
    EXPECT_TRUE(refused(152, 54));
    // Each table entry has its name first and its blob offset at byte 32. An offset this close to
    // 2^32 could wrap to a small number once a blob's size is added in 32 bits.
    EXPECT_TRUE(refused(kTemplateHeaderSize + 32, 0xFFFFFF00u));                 // first blob offset
    EXPECT_TRUE(refused(kTemplateHeaderSize + 32, 10));                          // inside the header
    // Overwrites the first four letters of ColorBlendFunction, so the entry names no registered
    // module.
    EXPECT_TRUE(refused(kTemplateHeaderSize + kModuleEntrySize, 0x6E6B6E75u));  // second name "unkn..."
    EXPECT_FALSE(refused(152, 108));  // a larger record size is harmless
}

}  // namespace
