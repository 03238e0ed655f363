// Random mutations of valid game files, each loaded by both passes: whatever
// the bytes, the container walk and the chunk readers of the loader must
// refuse or accept the file without reading or writing outside it. Run
// under the asan preset, every stray access is reported.
//
// The test runs a few thousand mutations with a fixed seed. Long mode, for
// manual fuzzing: VANTORINE_WAD_FUZZ_ITERATIONS=<count> runs that many, and
// VANTORINE_WAD_FUZZ_SEED=<seed> picks another seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "runner/Room/Room.h"
#include "runner/Script/Link.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/runner/Sound/AudioTestSupport.h"
#include "tests/runner/Sprite/VectorPayload.h"
#include "tests/support/ByteMutation.h"

using namespace datafile;
using namespace wad_test;

namespace {

// Every chunk the loader reads, with records that refer to each other and to
// texts. Version 14 also carries old bytecode to convert.
std::vector<uint8_t> BaseFile(uint8_t version) {
    DataFileWriter w(version);
    GeneralChunk g;
    g.gameName = std::string("fuzz");
    g.configName = std::string("Default");
    g.displayName = std::string("Fuzz Game");
    g.roomOrder = {0, 1, 2};
    w.AddGeneral(g);
    OptionsChunk o;
    o.constants = {{std::string("@@SleepMargin"), std::string("3")},
                   {std::string("@@DrawColour"), std::string("0xFF00FF")},
                   {std::string("@@VersionMajor"), std::string("1")}};
    w.AddOptions(o);
    std::vector<TexturePageEntry> pages(3);
    pages[1].page = 1;
    pages[2].page = 2;
    w.AddTexturePages(pages);
    std::vector<TextureRecord> textures(2);
    textures[0].width = 64;
    textures[0].height = 32;
    textures[1].data = {1, 2, 3, 4, 5, 6, 7, 8};
    textures[1].levelCount = 2;
    w.AddTextures(textures);
    w.AddGlobalInit({0, 1});
    w.AddGameEnd({2});
    w.AddFeatures({std::string("feature"), std::nullopt});
    w.AddScripts({ScriptRecord{std::string("scr_fuzz"), 0, false}, std::nullopt,
                  ScriptRecord{std::string("scr_make"), 0, true}});
    VariableChunk variables;
    variables.globalCount = 1;
    variables.instanceCount = 2;
    for (const char* name : {"score", "hp", "speed"}) variables.variables.push_back({std::string(name)});
    w.AddVariables(variables);
    w.AddFunctions({{std::string("scr_fuzz"), 0, 0}});
    ObjectRecord parent;
    parent.name = std::string("obj_parent");
    parent.events = {{0, 0, 0}, {4, 1, 0}};
    ObjectRecord child;
    child.name = std::string("obj_child");
    child.parent = 0;
    child.physics.points = {{0, 0}, {4, 0}, {4, 4}};
    child.events = {{3, 0, 0}};
    w.AddObjects({parent, child, std::nullopt});
    TimelineRecord timeline;
    timeline.name = std::string("tl_fuzz");
    timeline.moments = {{10, 0}, {0, -1}, {20, std::nullopt}};
    w.AddTimelines({timeline, std::nullopt, TimelineRecord{}});
    RoomRecord first;
    first.name = std::string("rm_first");
    first.views[0].visible = true;
    first.instances.resize(2);
    first.instances[0].creationCode = 0;
    first.instances[1].object = 1;
    RoomRecord old;
    old.name = std::string("rm_old");
    old.recordVersion = 1;
    old.instances.resize(1);
    w.AddRooms({first, std::nullopt, old});
    // One code entry in the version's layout.
    ChunkBody code;
    code.U32(1);
    const size_t slot = code.ReserveRef();
    code.SetRef(slot, code.Size());
    code.U32(0);
    code.U32(16);
    if (version >= 15) {
        code.U32(0);
        code.I32(8);
        code.U32(0);
    }
    for (uint32_t word : {0x12053344u, 0x41000000u, 0x12345678u, 0x9ABCDEF0u}) code.U32(word);
    w.AddChunk(TAG_CODE, std::move(code));
    w.AddRaw(TAG_NINE, {0, 0, 0, 0});
    // Sprites of every form: plain, plain with the count in the payload,
    // extended V1 to V3 with masks and a nine-slice, an empty slot, a vector
    // and a skeleton sprite.
    SpriteRecord plain;
    plain.name = std::string("spr_plain");
    plain.width = plain.height = 10;
    plain.bboxRight = plain.bboxBottom = 9;
    plain.frames = {1, 2, std::nullopt};
    plain.masks = {std::vector<uint8_t>(20, 0xF0)};
    SpriteRecord counted = plain;
    counted.name = std::string("spr_counted");
    counted.countInPayload = true;
    counted.masks.assign(3, std::vector<uint8_t>(20, 0x0F));
    SpriteRecord v3 = plain;
    v3.name = std::string("spr_v3");
    v3.version = 3;
    v3.nineSlice = std::vector<int32_t>{1, 2, 3, 4, 1, 0, 1, 2, 3, 4};
    SpriteRecord v2 = plain;
    v2.version = 2;
    v2.sequence = true;
    SpriteRecord swf;
    swf.version = 1;
    swf.kind = 1;
    swf.formatVersion = 8;
    swf.frames = {0};
    // A vector payload the mutations can reach into: a fringed square on
    // one frame.
    swf.payload = vector_payload::OneSquareSWF(8, 0xFF0000FFu, 0, 0, 200, 200, true).bytes();
    SpriteRecord skeleton = swf;
    skeleton.kind = 2;
    skeleton.payload = {1, 2, 3, 4};
    w.AddSprites({plain, counted, std::nullopt, v3, v2, swf, skeleton});
    // A font with a page entry, glyphs and kerning pairs, and an empty slot.
    FontRecord font;
    font.name = std::string("fnt_wad");
    font.faceName = std::string("Wad");
    font.entry = 0;
    FontGlyphRecord a, b;
    a.ch = 'A', a.w = 4, a.h = 6, a.shift = 5;
    b.ch = 'B', b.w = 4, b.h = 7, b.shift = 5, b.kerning = {{'A', -1}};
    font.glyphs = {a, b};
    w.AddFonts({std::nullopt, font});
    // Sounds in two groups, one slot empty, and the default group's data.
    datafile::SoundRecord tone;
    tone.name = std::string("snd_tone");
    tone.kind = 101;
    tone.fileName = std::string("tone.wav");
    tone.duration = 0.01f;
    datafile::SoundRecord music = tone;
    music.name = std::string("snd_music");
    music.group = 1;
    w.AddSounds({tone, std::nullopt, music});
    w.AddAudioGroups({AudioGroupRecord{std::string("audiogroup_default"), std::string("u.dat")},
                      AudioGroupRecord{std::string("music"), std::string("music.dat")}});
    w.AddAudioData({ToneWav(440.0, 0.005, 8000, 1, 0.5), std::nullopt});
    w.AddStrings();
    return w.Finish();
}

class Mutator {
public:
    explicit Mutator(uint64_t seed) : rng_(seed) {}

    std::vector<uint8_t> Mutate(std::vector<uint8_t> b) {
        // Half of the files keep their length and chunk layout, so that the
        // changed bytes reach the readers rather than the walk.
        const bool keepLayout = Below(2) == 0;
        const int count = 1 + int(Below(4));
        for (int i = 0; i < count; ++i) MutateOnce(b, keepLayout);
        // Most files keep a matching FORM size, so that the walk goes on to
        // the chunks.
        if (b.size() >= 8 && Below(4) != 0) SetU32(b, 4, uint32_t(b.size() - 8));
        return b;
    }

private:
    uint64_t Below(uint64_t n) { return n == 0 ? 0 : rng_() % n; }

    void MutateOnce(std::vector<uint8_t>& b, bool keepLayout) {
        if (b.empty()) {
            b.push_back(uint8_t(rng_()));
            return;
        }
        switch (Below(keepLayout ? 3 : 6)) {
            case 0: b[Below(b.size())] ^= uint8_t(1u << Below(8)); break;
            case 1: b[Below(b.size())] = uint8_t(rng_()); break;
            case 2: {
                if (b.size() < 4) break;
                size_t at = Below(b.size() - 3);
                if (Below(2) == 0) at &= ~size_t(3);
                const uint32_t size = uint32_t(b.size());
                const uint32_t values[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, size, size - 1, size + 1,
                                           uint32_t(Below(size)), uint32_t(Below(64))};
                SetU32(b, at, values[Below(sizeof values / sizeof values[0])]);
                break;
            }
            case 3: b.resize(Below(b.size() + 1)); break;
            case 4: {
                const size_t at = Below(b.size() + 1);
                std::vector<uint8_t> extra(1 + Below(16));
                for (uint8_t& x : extra) x = uint8_t(rng_());
                b.insert(b.begin() + long(at), extra.begin(), extra.end());
                break;
            }
            default: {
                const size_t at = Below(b.size());
                const size_t n = 1 + Below(std::min<size_t>(16, b.size() - at));
                b.erase(b.begin() + long(at), b.begin() + long(at + n));
                break;
            }
        }
    }

    std::mt19937_64 rng_;
};

// Loads bytes from a block of exactly their size, so that the sanitizers see
// any access past the end.
bool LoadExact(const std::vector<uint8_t>& bytes) {
    // The sound chunks fill the audio library's tables: each load starts
    // from empty ones.
    audio_test::ClearAudioTables();
    uint8_t* image = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(image, bytes.data(), bytes.size());
    g_Aborting = 0;
    const bool first = Wad_FirstPass(image, bytes.size());
    const bool second = Wad_SecondPass(image, bytes.size());
    std::free(image);
    Texture_FreePages();
    return first && second;
}

class WadFuzzTest : public WadTest {};

TEST_F(WadFuzzTest, MutatedFilesNeverCrashTheLoader) {
    const uint64_t iterations = FuzzIterations(5000);
    const uint64_t seed = FuzzSeed(20260101);
    const std::vector<uint8_t> bases[] = {BaseFile(15), BaseFile(14)};

    // The consoles stay quiet: thousands of refusals would flood the log.
    DummyConsole quiet;
    tagIConsole* saved[3] = {g_ReleaseConsole, g_ErrorConsole, g_DebugConsole};
    g_ReleaseConsole = g_ErrorConsole = g_DebugConsole = &quiet;
    // A mutated function name refuses the file rather than ending the test.
    g_FunctionLoadExitsOnUnknownName = false;

    bool basesLoad = true;
    for (const std::vector<uint8_t>& base : bases) basesLoad = LoadExact(base) && basesLoad;
    EXPECT_EQ(Audio_SoundTables().assets.size(), 3u) << "the sound chunks were read";

    Mutator mutator(seed);
    uint64_t accepted = 0, refused = 0;
    for (uint64_t i = 0; i < iterations; ++i) {
        if (LoadExact(mutator.Mutate(bases[i % 2]))) {
            ++accepted;
        } else {
            ++refused;
        }
    }
    g_ReleaseConsole = saved[0];
    g_ErrorConsole = saved[1];
    g_DebugConsole = saved[2];
    g_FunctionLoadExitsOnUnknownName = true;
    audio_test::ClearAudioTables();

    // The unmutated files load, and the mutations reach both outcomes.
    EXPECT_TRUE(basesLoad);
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
    std::printf("seed %llu: %llu accepted, %llu refused\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(accepted), static_cast<unsigned long long>(refused));
}

}  // namespace
