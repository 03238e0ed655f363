// The "EXTN" reader over data files made by the writer: packages, files,
// functions and options, the lookups by name and id, the option decoding
// and hostile chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Extension/Extension.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Extension.h"
#include "runner/Function/Json.h"
#include "runner/Function/Random.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/ObjectReset.h"
#include "tests/support/Values.h"
#include "tools/datafile/DataFileDump.h"
#include "tools/datafile/DataFileWriter.h"
#include "tools/datafile/Manifest.h"

namespace {

using namespace datafile;
using Files = std::vector<std::optional<ExtensionFileRecord>>;
using Options = std::vector<std::optional<ExtensionOptionRecord>>;

// A null name leaves the record's name unset, while "" sets it to an empty text; Sample uses both
// forms. The return kind is fixed at 1, which the round trip test reads back as
// kExtensionKindString.
ExtensionFunctionRecord Fn(const char* name, uint32_t id, const char* external, std::vector<uint32_t> kinds = {}) {
    ExtensionFunctionRecord f;
    if (name != nullptr) f.name = name;
    f.id = id;
    f.externalName = external;
    f.returnKind = 1;
    f.argumentKinds = std::move(kinds);
    return f;
}

// Keeps a finished data file together with the place of its extension chunk. The body offset
// counts from the start of bytes, so it holds for a copy of the image too, as the hostile chunk
// test needs.
struct Image {
    std::vector<uint8_t> bytes;
    ChunkLayout extn;
};

// Finish fills the layout, so the chunk can be looked up only after it. The result of Find is
// dereferenced unchecked: the writer has to produce the chunk even for an empty package list, as
// Build({}) relies on.
Image Build(const std::vector<std::optional<ExtensionPackageRecord>>& packages) {
    DataFileWriter w;
    w.AddExtensions(packages);
    w.AddStrings();
    FileLayout layout;
    Image image;
    image.bytes = w.Finish(&layout);
    image.extn = *layout.Find(TAG_EXTN);
    return image;
}

// The reader gets the chunk body and the whole file, because words in the body can refer to places
// elsewhere in the file. Callers pass temporary images and read g_Extensions afterwards, so the
// loaded table must not point into these bytes.
bool Load(const Image& image) {
    return Extension_Load(image.bytes.data() + image.extn.bodyOffset, image.extn.bodySize, image.bytes.data(),
                          image.bytes.size());
}

// Puts an empty position at each level (package, file, function, option) and adds repeated names
// and ids, so one sample serves the loading, lookup and decoding tests. Many expected indices and
// counts below depend on the order here.
std::vector<std::optional<ExtensionPackageRecord>> Sample() {
    std::vector<uint32_t> many;
    // Gives 1, 2, 1, 2 and so on: index 14 holds 1, index 15 holds 2 and index 16 holds 1. Reading
    // index 16 as the real kind instead of 1 then shows that the seventeenth kind was not stored.
    for (uint32_t i = 0; i < 20; ++i) many.push_back(i % 2 + 1);
    ExtensionFileRecord lib;
    lib.fileName = "moss.so";
    lib.initFunction = "moss_init";
    lib.finalFunction = "moss_final";
    lib.kind = 1;
    // Five positions, one of them empty, load as four functions, so "wide" moves from position 3
    // to index 2. "Unnamed" has no name of its own, and "Shared" is used again as an external name
    // in the second package.
    lib.functions = {Fn("spore_count", 3, "SporeCount", {2, 1}), std::nullopt, Fn(nullptr, 4, "Unnamed"),
                     Fn("wide", 5, "Wide", many), Fn("dup_a", 6, "Shared")};
    ExtensionFileRecord script;
    script.fileName = "moss.vnl";
    script.initFunction = "";
    ExtensionPackageRecord moss;
    moss.tag = "moss-tag";
    moss.name = "Moss";
    moss.version = "2.0.1";
    moss.extra = "x";
    moss.files = Files{lib, std::nullopt, script};
    // The last field selects the decoding: 0 gives a bool, 1 a number, 2 a string, and 7 stands
    // for a kind the reader doesn't know. Nine positions with one empty leave eight options, the
    // second "title" included.
    moss.options = Options{ExtensionOptionRecord{"flag", "VHJ1ZQ==", 0}, ExtensionOptionRecord{"lower", "dHJ1ZQ==", 0},
                           ExtensionOptionRecord{"spaced", "VHJ1ZSA=", 0},
                           ExtensionOptionRecord{"speed", "MTIuNWFiYw==", 1},
                           ExtensionOptionRecord{"tenth", "MC4x", 1}, ExtensionOptionRecord{"title", "bW9zcw==", 2},
                           ExtensionOptionRecord{"odd", "bW9zcw==", 7}, std::nullopt,
                           ExtensionOptionRecord{"title", "c2Vjb25k", 2}};
    ExtensionFileRecord other;
    other.fileName = "lichen.so";
    // Id 4 appears here again with an empty name, so the lookup by id meets two records with that
    // id and can use neither. "dup_b" repeats the external name of "dup_a" but has its own id.
    other.functions = {Fn("dup_b", 9, "Shared"), Fn("only_b", 10, "OnlyB"), Fn("", 4, "Empty")};
    ExtensionPackageRecord lichen;  // no tag text, no option list
    lichen.name = "Lichen";
    lichen.files = Files{other};
    // The empty package in the middle keeps its position, which is why Lichen is expected at index
    // 2 and not 1.
    return {moss, std::nullopt, lichen};
}

class ExtensionPackages : public testing::Test {
protected:
    // The function table is freed before the extension built-ins are registered, so nothing an
    // earlier test registered takes part in the lookups.
    void SetUp() override {
        Function_FreeTable();
        Builtins_RegisterExtension();
        g_ErrorsSuppressed = 1;
    }
    // The state reset here is global and would reach the next test. The held call results are
    // cleared explicitly because the member itself is destroyed only after TearDown, when the
    // objects have already been deleted. The error flags are reset after the cleanup calls that
    // come before them.
    void TearDown() override {
        Extension_ClearPackages();
        calls.Clear();
        Function_FreeTable();
        g_ErrorsSuppressed = 0;
        g_ErrorNotedWhileSuppressed = 0;
        Test_DeleteEveryObject();
    }
    BuiltinCalls calls;
};

TEST_F(ExtensionPackages, TheChunkRoundTripsThroughTheWriter) {
    // Seeding has to come before the load, since the default tags are drawn while the packages are
    // constructed. The same seed is set again below to replay the draws.
    Random_SeedMasked(1234);
    ASSERT_TRUE(Load(Build(Sample())));
    ASSERT_EQ(g_Extensions.size(), 3u);
    const CExtensionPackage& moss = g_Extensions[0];
    EXPECT_EQ(moss.tag, "moss-tag");
    EXPECT_EQ(moss.version, "2.0.1");
    EXPECT_EQ(moss.extra, "x");
    ASSERT_EQ(moss.files.size(), 2u) << "the empty file position is skipped";
    const CExtensionFile& lib = moss.files[0];
    EXPECT_EQ(lib.fileName, "moss.so");
    EXPECT_EQ(lib.initFunction, "moss_init");
    EXPECT_EQ(lib.finalFunction, "moss_final");
    EXPECT_EQ(lib.kind, 1);
    // An assertion that stops the test, because the lines after it index into the list.
    ASSERT_EQ(lib.functions.size(), 4u);
    EXPECT_EQ(lib.functions[0].argumentCount, 2);
    EXPECT_EQ(lib.functions[0].ArgumentKind(1), kExtensionKindString);
    EXPECT_EQ(lib.functions[0].returnKind, kExtensionKindString);
    const CExtensionFunction& wide = lib.functions[2];
    EXPECT_EQ(wide.argumentCount, 20) << "the count is kept, only 16 kinds are stored";
    EXPECT_EQ(wide.ArgumentKind(15), 2);
    EXPECT_EQ(wide.ArgumentKind(14), 1);
    EXPECT_EQ(wide.ArgumentKind(16), kExtensionKindReal);
    EXPECT_EQ(moss.files[1].initFunction, "");
    ASSERT_EQ(moss.options.size(), 8u);
    // An empty package position stays in the table as an entry marked not present, while empty
    // files, functions and options are dropped. Package indices therefore match the positions in
    // the file.
    EXPECT_FALSE(g_Extensions[1].present);
    const CExtensionPackage& lichen = g_Extensions[2];
    EXPECT_TRUE(lichen.options.empty()) << "an absent option list is empty";
    // The packages without a tag keep the one drawn at construction: one draw
    // per package position, in order.
    Random_SeedMasked(1234);
    // Two draws are thrown away: one for Moss, which drew a tag before its own replaced it, and
    // one for the empty position. The third draw belongs to Lichen.
    Random_Integer(999);
    Random_Integer(999);
    EXPECT_EQ(lichen.tag, "temp" + std::to_string(Random_Integer(999)));
}

TEST_F(ExtensionPackages, LookupsWalkPackagesFilesAndFunctionsInOrder) {
    ASSERT_TRUE(Load(Build(Sample())));
    EXPECT_EQ(Extension_FindByName("Lichen"), 2);
    EXPECT_EQ(Extension_FindByName("lichen"), -1);
    EXPECT_EQ(Extension_FindByName(""), -1) << "the empty position matches nothing";
    struct Case {
        const char* name;
        // The cases show that both the external name and the function's own name match. "Shared"
        // yields 6 because Moss is walked before Lichen; the function with id 9 is still reachable
        // through its own name "dup_b".
        int32_t id;
    } cases[] = {{"SporeCount", 3}, {"spore_count", 3}, {"Shared", 6}, {"dup_b", 9}, {"OnlyB", 10}, {"nothing", -1}};
    for (const Case& c : cases) EXPECT_EQ(Extension_FindFunction(c.name), c.id) << c.name;
    int32_t index = -1;
    EXPECT_TRUE(Function_Find("only_b", &index));
    // The general function lookup also finds extension functions and returns their id shifted by
    // the base, here base + 10 for id 10.
    EXPECT_EQ(index, kFunctionIndexExtensionBase + 10);
    EXPECT_STREQ(Extension_GetFunctionName(3), "spore_count");
    EXPECT_EQ(Extension_GetFunctionName(4), nullptr) << "id 4 has only empty names";
    EXPECT_EQ(g_ExtensionGetFunctionName, &Extension_GetFunctionName);
    EXPECT_EQ(Extension_GetFunctionName(77), nullptr);
}

TEST_F(ExtensionPackages, OptionsDecodeAsTheirKindSay) {
    ASSERT_TRUE(Load(Build(Sample())));
    // A null text means the number is compared instead. For VALUE_UNDEFINED only the kind is
    // checked, so the 0 in those rows has no effect.
    struct Case {
        const char* option;
        uint32_t kind;
        double real;
        const char* text;
    } cases[] = {
        {"flag", VALUE_BOOL, 1.0, nullptr},   {"lower", VALUE_BOOL, 0.0, nullptr},
        {"spaced", VALUE_BOOL, 0.0, nullptr}, {"speed", VALUE_NUMBER, 12.5, nullptr},
        {"tenth", VALUE_NUMBER, double(0.1f), nullptr}, {"title", VALUE_STRING, 0, "moss"},
        {"odd", VALUE_UNDEFINED, 0, nullptr}, {"missing", VALUE_UNDEFINED, 0, nullptr},
    };
    for (const Case& c : cases) {
        const RValue& r = calls.Call("extension_get_option_value", {Str("Moss"), Str(c.option)});
        EXPECT_EQ(RValue_Kind(&r), c.kind) << c.option;
        if (c.text != nullptr) {
            EXPECT_STREQ(RValue_StringText(&r), c.text) << c.option;
        } else if (c.kind != VALUE_UNDEFINED) {
            // The comparison is exact. The "tenth" row expects double(0.1f), which differs from
            // 0.1, so the number has to pass through single precision. 12.5 has an exact float
            // form and comes out unchanged. Bools keep their 1.0 or 0.0 in the same field.
            EXPECT_EQ(r.val, c.real) << c.option;
        }
    }
    const RValue& all = calls.Call("extension_get_options", {Str("Moss")});
    ASSERT_EQ(RValue_Kind(&all), VALUE_OBJECT);
    EXPECT_STREQ(RValue_StringText(all.pObj->FindVariable("title")), "moss") << "a repeated name keeps the first";
    // The count covers every loaded option, so both "title" entries are in the 8, although the
    // struct from extension_get_options can hold that name only once.
    EXPECT_EQ(calls.Call("extension_get_option_count", {Str("Moss")}).val, 8.0);
    // Lichen was written without a version, and the built-in still has to answer with a string,
    // not undefined.
    EXPECT_EQ(RValue_Kind(&calls.Call("extension_get_version", {Str("Lichen")})), VALUE_STRING);
}

TEST_F(ExtensionPackages, DatawinBuildsAndDumpsTheChunkFromAManifest) {
    std::ifstream in(VN_EXTN_SEED_MANIFEST);
    std::stringstream manifest;
    manifest << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildFromManifest(manifest.str(), ".", bytes, error)) << error;
    // The chunk found by walking the file.
    size_t at = 8;
    bool loaded = false;
    // A chunk is a four-byte tag, a four-byte length and the body. The walk starts at 8, past the
    // file's own leading tag and length, and the condition keeps the header read inside the
    // buffer.
    while (at + 8 <= bytes.size()) {
        uint32_t length = 0;
        // Copied rather than read through a cast pointer, as the position need not be aligned for
        // a 32-bit read.
        std::memcpy(&length, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "EXTN", 4) == 0) loaded = Extension_Load(&bytes[at + 8], length, bytes.data(), bytes.size());
        // The length leaves out the eight header bytes: a chunk at 8 with length 20 is followed by
        // one at 36.
        at += 8 + length;
    }
    ASSERT_TRUE(loaded);
    ASSERT_EQ(g_Extensions.size(), 3u);
    EXPECT_EQ(g_Extensions[0].files[0].functions[0].kind, 11);
    EXPECT_EQ(g_Extensions[0].files[0].functions[1].argumentCount, 20);
    EXPECT_EQ(g_Extensions[0].options.size(), 2u);
    EXPECT_FALSE(g_Extensions[1].present);
    EXPECT_TRUE(g_Extensions[2].files.empty());
    std::ostringstream out;
    const DumpSummary summary = DumpDataFile(bytes.data(), bytes.size(), out);
    const std::string text = out.str();
    // The dump mentions the function with more than 16 argument kinds, as the last text below
    // shows, yet this must not count as an error.
    EXPECT_EQ(summary.errors, 0) << text;
    // The dump lists all 20 kinds from the file, the four past the sixteenth included, which the
    // loaded table doesn't keep.
    for (const char* line : {"package @", "\"Moss\"", "[1] empty", "file [1] empty", "function [1] empty",
                             "id 5 kind 0 returns 1", "arguments 20 [2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,1,1,1,1]",
                             "option [1] empty", "no file list", "no option list",
                             "has 20 argument kinds; the runner keeps 16"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST_F(ExtensionPackages, StartAndEndPassesLookForEveryNamedFunction) {
    // Builds the package directly, without a chunk. The first file has empty function names, which
    // both passes must skip without an error; the second holds the names under test. The package
    // is never marked present, so the test relies on that being the default.
    auto package = [](const char* init, const char* final) {
        CExtensionPackage p;
        p.name = "Moss";
        CExtensionFile skipped;  // empty names
        CExtensionFile file;
        file.initFunction = init;
        file.finalFunction = final;
        CExtensionFunction f;
        f.name = "moss_start";
        f.externalName = "MossStart";
        file.functions = {f};
        p.files = {skipped, file};
        return p;
    };
    struct Case {
        const char* init;
        const char* final;
        bool started, ended;
        const char* error;
    } cases[] = {
        {"moss_start", "MossStart", true, true, "<none>"},
        {"nowhere", "MossStart", false, true, "Could not locate initialization function nowhere"},
        {"MossStart", "gone", true, false, "Could not locate finalization function gone"},
    };
    // Each row has at most one failing pass, so the last error identifies it. The finalization
    // pass runs even when initialization failed: the second row expects false and then true.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.init);
        CExtensionPackage absent;
        absent.present = false;
        // These names exist nowhere, so a pass that visited a package marked not present would
        // fail and raise an error even in the first row.
        absent.files = {CExtensionFile{"x.so", 0, "nowhere", "nowhere", {}}};
        g_Extensions = {absent, package(c.init, c.final)};
        // Constructed anew in each round and before the passes, so that the count covers this row
        // alone.
        const Errors raised;
        EXPECT_EQ(Extension_Initialize(), c.started);
        EXPECT_EQ(Extension_Finalize(), c.ended);
        EXPECT_EQ(raised.Last(), c.error);
        EXPECT_EQ(raised.Count(), c.started && c.ended ? 0 : 1);
        EXPECT_EQ(Extension_InitInstanceCount(), 0);
    }
}

TEST_F(ExtensionPackages, AnEmptyChunkEmptiesTheTable) {
    ASSERT_TRUE(Load(Build(Sample())));
    // A chunk with no packages is a valid load that replaces the earlier table, unlike a refused
    // chunk, which leaves it as it was.
    ASSERT_TRUE(Load(Build({})));
    EXPECT_TRUE(g_Extensions.empty());
    EXPECT_EQ(Extension_FindByName("Moss"), -1);
    EXPECT_EQ(Extension_FindFunction("SporeCount"), -1);
    EXPECT_EQ(calls.Call("extension_exists", {Str("Moss")}).val, 0.0);
}

TEST_F(ExtensionPackages, HostileChunksAreRefusedAndChangeNothing) {
    const Image good = Build(Sample());
    ASSERT_TRUE(Load(good));
    const size_t before = g_Extensions.size();
    // Every word of the chunk body pointed past the end of the file, or at
    // its last byte (a text without its terminator).
    int refused = 0;
    for (uint32_t at = good.extn.bodyOffset; at + 4 <= good.extn.bodyOffset + good.extn.bodySize; at += 4) {
        // 0xFFFFFFF0 lies so close to the 32-bit limit that adding 16 wraps to 0. A bounds check
        // that adds in 32 bits before comparing would let it through.
        for (uint32_t value : {uint32_t(good.bytes.size()), uint32_t(good.bytes.size() - 1), 0xFFFFFFF0u}) {
            Image bad = good;
            // Stores the value with its lowest byte first: 0x12345678 becomes 78 56 34 12.
            for (int k = 0; k < 4; ++k) bad.bytes[at + k] = uint8_t(value >> (8 * k));
            if (!Load(bad)) {
                ++refused;
                EXPECT_EQ(g_Extensions.size(), before);
                EXPECT_EQ(g_Extensions[0].name, "Moss");
            } else {
                // Some words, such as a function id, aren't positions and may hold any value, so
                // the changed chunk can load. The good table is then restored, since the next
                // refusal is compared against it.
                ASSERT_TRUE(Load(good));
            }
        }
    }
    // Without this check the test would also pass if every changed chunk were accepted, because
    // the expectations above run only on a refusal.
    EXPECT_GT(refused, 0);
    // A chunk cut short of its own count.
    EXPECT_FALSE(Extension_Load(good.bytes.data() + good.extn.bodyOffset, 8, good.bytes.data(), good.bytes.size()));
    // Two bytes can't even hold one 32-bit word, so the size has to be checked before the package
    // count is read.
    EXPECT_FALSE(Extension_Load(good.bytes.data() + good.extn.bodyOffset, 2, good.bytes.data(), good.bytes.size()));
    EXPECT_EQ(g_Extensions.size(), before);
}

}  // namespace
