// The variable chunk (VARI) and function chunk (FUNC) readers: names bound
// and their occurrence chains patched in both layouts, and damaged chunks.
#include <unistd.h>

#include "runner/Code/Error.h"
#include "runner/Runner/GameFile.h"
#include "tests/runner/Script/ScriptTestSupport.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

class ChunkBindingTest : public testing::Test {
protected:
    void SetUp() override {
        Runner_MarkMainThread();
        Variable_BuiltIn_Init();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        Function_FreeTable();
        Function_Add("fixture_twice", F_FixtureTwice, 1, 0);
        Script_Init();
        g_VariableFormat15 = true;
        // Each test's image may be allocated where an earlier one was: its
        // patches must not be taken for ones already made.
        Wad_BeginImage(nullptr);
    }
    void TearDown() override {
        g_VariableFormat15 = true;
        Script_Free();
        Function_FreeTable();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        // A variable chunk turned throwing on, as a load does; the game's
        // end turns it off again.
        g_ScriptsLoaded = false;
    }
};

// A stretch of bytecode: 8-byte instructions, each a 32-bit opcode word and
// a 32-bit operand word.
struct Code {
    uint32_t start;
    uint32_t Place(int n) const { return start + 8 * uint32_t(n); }
};

Code AddCode(ImageBuilder& image, int instructions) {
    Code code{image.Size()};
    for (int i = 0; i < instructions; ++i) {
        image.U32(0);
        image.U32(0);
    }
    return code;
}

// --- VARI --------------------------------------------------------------------------

TEST_F(ChunkBindingTest, VariablesFormat15BindNamesAndPatchTheirChains) {
    ImageBuilder image;
    const Code code = AddCode(image, 8);
    // alpha at places 1 -> 6 -> 3 (forward 40, back 24); x at place 0. Bit
    // 28 of the first word is a flag bit, not distance, in this layout.
    image.PutU32(code.Place(1) + 4, 0xB0000000u | 40u);
    image.PutU32(code.Place(6) + 4, 0x10000000u | (uint32_t(-24) & 0x0FFFFFFFu));
    image.PutU32(code.Place(3) + 4, 0xF0000000u | 1234u);  // the last distance is not followed
    image.PutU32(code.Place(0) + 4, 0x40000000u);
    const uint32_t alpha = image.Text("alpha");
    const uint32_t x = image.Text("x");

    image.BeginBody();
    image.U32(2);  // globals
    image.U32(0);  // instances: 0 reads as 2
    image.U32(5);  // locals
    for (auto [name, count, first] : {std::tuple{alpha, 3u, code.Place(1)}, std::tuple{x, 1u, code.Place(0)}}) {
        image.U32(name);
        image.U32(0xDEADBEEF);  // the two words the binding does not use
        image.U32(0xDEADBEEF);
        image.U32(count);
        image.U32(first);
    }
    image.U32(0);  // a record without a name ends the chunk
    for (int i = 0; i < 4; ++i) image.U32(0xFFFFFFFF);
    image.EndBody();

    ASSERT_TRUE(VARI_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    EXPECT_EQ(Variable_GetGlobalCount(), 2);
    EXPECT_EQ(Variable_GetInstanceCount(), 2);
    EXPECT_EQ(Variable_GetLocalCount(), 5);
    EXPECT_EQ(Variable_FindUserSlot("alpha"), 100000);
    // Top 5 bits kept, slot 100000 (0x186A0) or builtin row 0 in the low 27.
    EXPECT_EQ(image.GetU32(code.Place(1) + 4), 0xB00186A0u);
    EXPECT_EQ(image.GetU32(code.Place(6) + 4), 0x180186A0u);
    EXPECT_EQ(image.GetU32(code.Place(3) + 4), 0xF00186A0u);
    EXPECT_EQ(image.GetU32(code.Place(0) + 4), 0x40000000u);
    // Places outside the chains are untouched.
    EXPECT_EQ(image.GetU32(code.Place(2) + 4), 0u);
}

TEST_F(ChunkBindingTest, VariablesBeforeFormat15UseTwentyNineBitDistances) {
    g_VariableFormat15 = false;
    ImageBuilder image;
    const Code code = AddCode(image, 4);
    // 0 -> 2 -> 1.
    image.PutU32(code.Place(0) + 4, 0xE0000000u | 16u);
    image.PutU32(code.Place(2) + 4, 0xC0000000u | (uint32_t(-8) & 0x1FFFFFFFu));
    image.PutU32(code.Place(1) + 4, 0x20000000u);
    const uint32_t beta = image.Text("beta");
    const uint32_t gamma = image.Text("gamma");
    image.BeginBody();
    for (auto [name, count, first] : {std::tuple{beta, 3u, code.Place(0)}, std::tuple{gamma, 0u, 0u},
                                      std::tuple{beta, 0u, 0u}}) {
        image.U32(name);
        image.U32(count);
        image.U32(first);
    }
    image.U32(0);  // 8 bytes left over: fewer than a record
    image.U32(0);
    image.EndBody();

    ASSERT_TRUE(VARI_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    const int32_t slot = 100000;
    EXPECT_EQ(image.GetU32(code.Place(0) + 4), 0xE0000000u | uint32_t(slot));
    EXPECT_EQ(image.GetU32(code.Place(2) + 4), 0xD8000000u | uint32_t(slot));
    EXPECT_EQ(image.GetU32(code.Place(1) + 4), 0x20000000u | uint32_t(slot));
    EXPECT_STREQ(Variable_GetName(100000), "beta");
    EXPECT_STREQ(Variable_GetName(100001), "gamma");
}

TEST_F(ChunkBindingTest, AVariableChunkOf31BytesEmptiesTheTables) {
    Variable_FindOrAddSlot("known_before");
    std::vector<uint8_t> bytes(31, 0);
    EXPECT_FALSE(VARI_Load(bytes.data(), 31, bytes.data(), bytes.size()));
    EXPECT_EQ(Variable_FindUserSlot("known_before"), -1);
    EXPECT_EQ(Variable_FindOrAddSlot("first_after"), 100000);
}

TEST_F(ChunkBindingTest, DamagedVariableChunksFailCleanly) {
    struct Case {
        const char* what;
        uint32_t nameOffset;  // 0: a good name
        uint32_t count;
        int32_t firstPlace;   // instruction index, or -1 for a place past the image
        int32_t distance;
    };
    const Case cases[] = {
        {"name past the image", 0xFFFFFF00u, 1, 0, 8},
        {"first place past the image", 0, 1, -1, 8},
        {"chain leaving the image", 0, 2, 0, 0x00FFFFF0},
        {"chain running backwards out of the image", 0, 2, 0, -0x100},
        {"chain that does not move", 0, 3, 0, 0},
        {"more places than the image has words", 0, 0x40000000u, 0, 8},
    };
    for (const Case& c : cases) {
        ImageBuilder image;
        const Code code = AddCode(image, 2);
        image.PutU32(code.Place(0) + 4, uint32_t(c.distance) & 0x0FFFFFFFu);
        const uint32_t name = image.Text("delta");
        image.BeginBody();
        image.U32(0);
        image.U32(0);
        image.U32(0);
        image.U32(c.nameOffset != 0 ? c.nameOffset : name);
        image.U32(0);
        image.U32(0);
        image.U32(c.count);
        image.U32(c.firstPlace >= 0 ? code.Place(c.firstPlace) : image.Size() + 64);
        image.EndBody();
        EXPECT_FALSE(VARI_Load(image.Body(), image.BodySize(), image.Data(), image.Size())) << c.what;
    }
}

// --- FUNC --------------------------------------------------------------------------

TEST_F(ChunkBindingTest, FunctionsFormat15PatchIndicesAndMarkFFF5Calls) {
    ImageBuilder scripts;
    BuildScriptChunk(scripts, {{"vnl_Script_unused", 0}, {"vnl_Script_target", 1}});
    ASSERT_TRUE(Script_Load(scripts.Body(), scripts.BodySize(), scripts.Data(), scripts.Size()));

    ImageBuilder image;
    const Code code = AddCode(image, 6);
    // Format 15 occurrences point at the word that holds the distance; the
    // 16-bit value 4 bytes before it tells a marked call.
    image.PutU32(code.Place(0) + 4, 16);  // -> place 2 + 4
    image.PutU32(code.Place(2), 0x1234FFF5u);
    image.PutU32(code.Place(2) + 4, 0);
    image.PutU32(code.Place(3), 0xFFF50000u);  // 0xFFF5 in the high half only
    image.PutU32(code.Place(3) + 4, 0);
    const uint32_t twice = image.Text("fixture_twice");
    const uint32_t target = image.Text("vnl_Script_target");

    image.BeginBody();
    image.U32(2);
    image.U32(twice);
    image.U32(2);
    image.U32(code.Place(0) + 4);
    image.U32(target);
    image.U32(1);
    image.U32(code.Place(3) + 4);
    image.U32(0xEEEEEEEE);  // what follows the records is not read
    image.EndBody();

    ASSERT_TRUE(Function_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    int32_t row = -1;
    Function_Find("fixture_twice", &row);
    EXPECT_EQ(image.GetU32(code.Place(0) + 4), uint32_t(row));
    EXPECT_EQ(image.GetU32(code.Place(2) + 4), uint32_t(row) | 0x05000000u);
    EXPECT_EQ(image.GetU32(code.Place(3) + 4), 100001u);
}

TEST_F(ChunkBindingTest, FunctionsBeforeFormat15PatchTheWordAfterThePlace) {
    g_VariableFormat15 = false;
    ImageBuilder image;
    const Code code = AddCode(image, 4);
    image.PutU32(code.Place(0), 0xFFF5FFF5u);  // no marking in this layout
    image.PutU32(code.Place(0) + 4, 24);       // -> place 3
    image.PutU32(code.Place(3) + 4, 99);
    const uint32_t twice = image.Text("fixture_twice");
    image.BeginBody();
    image.U32(twice);
    image.U32(2);
    image.U32(code.Place(0));
    image.EndBody();

    ASSERT_TRUE(Function_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    int32_t row = -1;
    Function_Find("fixture_twice", &row);
    EXPECT_EQ(image.GetU32(code.Place(0) + 4), uint32_t(row));
    EXPECT_EQ(image.GetU32(code.Place(3) + 4), uint32_t(row));
}

TEST_F(ChunkBindingTest, DamagedFunctionChunksFailCleanly) {
    ImageBuilder image;
    const Code code = AddCode(image, 1);
    const uint32_t twice = image.Text("fixture_twice");
    image.BeginBody();
    image.U32(2);  // two records promised, one present
    image.U32(twice);
    image.U32(1);
    image.U32(code.Place(0) + 4);
    image.EndBody();
    EXPECT_FALSE(Function_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    EXPECT_FALSE(Function_Load(image.Body(), 3, image.Data(), image.Size()));

    image.PutU32(image.BodyOffset(), 1);
    image.PutU32(image.BodyOffset() + 8, 1);
    image.PutU32(image.BodyOffset() + 12, image.Size());  // the place is past the image
    EXPECT_FALSE(Function_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    image.PutU32(image.BodyOffset() + 4, image.Size() + 8);  // so is the name
    EXPECT_FALSE(Function_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
}

TEST_F(ChunkBindingTest, AnUnknownFunctionNameEndsTheProcess) {
    ImageBuilder image;
    const uint32_t name = image.Text("no_such_thing");
    image.BeginBody();
    image.U32(1);
    image.U32(name);
    image.U32(0);
    image.U32(0);
    image.EndBody();
    // Before any variable chunk, and after one has turned throwing on (as the
    // chunk before the functions does in a data file): the report is shown.
    for (const bool variablesBound : {false, true}) {
        SCOPED_TRACE(variablesBound ? "after the variable chunk" : "before any variable chunk");
        EXPECT_EXIT(
            {
                g_ScriptsLoaded = variablesBound;
                // The consoles print on standard output; the death test reads
                // standard error.
                dup2(STDERR_FILENO, STDOUT_FILENO);
                Function_Load(image.Body(), image.BodySize(), image.Data(), image.Size());
            },
            testing::ExitedWithCode(1), "Error on load\nUnable to find function no_such_thing\n");
    }
}

// --- the data file writer's chunks ---------------------------------------------------

TEST_F(ChunkBindingTest, ReadsWhatTheDataFileWriterWrites) {
    // The bytecode goes first, so its place in the file is known before the
    // chunks that point into it are written: FORM header, chunk header.
    constexpr uint32_t kCode = datafile::FORM_HEADER_SIZE + datafile::CHUNK_HEADER_SIZE;
    std::vector<uint8_t> bytecode(32, 0);
    bytecode[4] = 8;  // place 0's operand: distance 8 to place 8
    datafile::DataFileWriter writer;
    writer.AddRaw(datafile::TAG_CODE, bytecode);
    datafile::VariableChunk variables;
    variables.globalCount = 1;
    variables.instanceCount = 7;
    variables.variables.push_back({std::string("epsilon"), 0, 0, 2, kCode});
    const size_t vari = writer.AddVariables(variables);
    const size_t func = writer.AddFunctions({{std::string("fixture_twice"), 1, kCode + 20}});
    writer.AddStrings();
    datafile::FileLayout layout;
    std::vector<uint8_t> file = writer.Finish(&layout);
    ASSERT_EQ(layout.chunks[0].bodyOffset, kCode);

    const datafile::ChunkLayout& v = layout.chunks[vari];
    ASSERT_TRUE(VARI_Load(file.data() + v.bodyOffset, v.bodySize, file.data(), file.size()));
    const datafile::ChunkLayout& f = layout.chunks[func];
    ASSERT_TRUE(Function_Load(file.data() + f.bodyOffset, f.bodySize, file.data(), file.size()));

    auto word = [&](uint32_t at) {
        uint32_t w;
        std::memcpy(&w, file.data() + at, 4);
        return w;
    };
    EXPECT_EQ(Variable_GetInstanceCount(), 7);
    EXPECT_EQ(word(kCode + 4), 100000u);
    EXPECT_EQ(word(kCode + 12), 100000u);
    int32_t row = -1;
    Function_Find("fixture_twice", &row);
    EXPECT_EQ(word(kCode + 20), uint32_t(row));
}

}  // namespace
