// The SHDR reader on files made by the writer: slots, one-blob records,
// trailers, hostile records and reloads; and the current-shader pair.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Shader/ShaderBuiltins.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"
#include "runner/Code/Error.h"
#include "runner/Run/Asset.h"
#include "runner/Shader/Shader.h"
#include "runner/Shader/ShaderTable.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/Shader/ShaderTestSources.h"
#include "tools/datafile/DataFileDump.h"
#include "tools/datafile/DataFileWriter.h"
#include "tools/datafile/Manifest.h"
#include "tools/datafile/ShaderBlobWriter.h"

namespace shader_table_test {
namespace {

using datafile::ShaderAssetRecord;
using graphics_test::Pixel;
using graphics_test::Rgba;

// Paired with the VSConsts layout in VertexBlob, so the two have to change together.
constexpr const char* kVS = shader_test_sources::kColourVS;

// The texture read is multiplied by 0.0: vn_BaseTexture stays referenced while the colour comes
// from u_Colour alone. Alpha is fixed at 1.0, so the fourth component written to the uniform never
// shows in a drawn pixel.
const char kPS[] =
    "#version 330 core\n"
    "#extension GL_ARB_separate_shader_objects : require\n"
    "layout(std140) uniform PSConsts { vec4 u_Colour; };\n"
    "uniform sampler2D vn_BaseTexture;\n"
    "layout(location = 0) out vec4 o_Colour;\n"
    "void main() { o_Colour = vec4(u_Colour.rgb, 1.0) + 0.0 * texture(vn_BaseTexture, vec2(0.0)); }\n";

// The 320 bytes are five 4x4 float matrices of 64 bytes each. As the vertex stage's single uniform
// it takes handle 0, which moves the first pixel uniform to handle 1; several tests use those
// handles directly.
std::vector<uint8_t> VertexBlob() {
    datafile::ShaderBlobSpec s;
    s.constantBuffers = {{"VSConsts", 0, 320}};
    s.uniforms = {{"vn_Matrices", 0, 0, 320, 5, 4, 4, 5}};
    s.inputs = {{"POSITION", 0}, {"COLOR", 0}};
    s.code = kVS;
    return datafile::WriteShaderBlob(s);
}

// The sampler sits at register 2 instead of 0, so a test can tell a register that was read from a
// default.
std::vector<uint8_t> PixelBlob() {
    datafile::ShaderBlobSpec s;
    s.constantBuffers = {{"PSConsts", 0, 16}};
    s.uniforms = {{"u_Colour", 0, 0, 16, 3, 4, 1, 0}};
    s.samplers = {{"vn_BaseTexture", 2}};
    s.code = kPS;
    return datafile::WriteShaderBlob(s);
}

// Keeps the closing NUL in the bytes. A stage that holds such plain text in place of a compiled
// blob is an error text to the loader.
std::vector<uint8_t> Text(const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t) + 1); }

// A record with both stages and no trailer; tests change the fields they are about.
ShaderAssetRecord Compiled(const char* name) {
    ShaderAssetRecord r;
    r.name = name;
    r.kind = 1;
    r.vertex = VertexBlob();
    r.pixel = PixelBlob();
    r.attributes = {"in_Position", "in_Colour"};
    return r;
}

// Loads tables through the writer and the chunk reader, and undoes the shared shader state after
// each test. Teardown order matters: the null shader is applied first so that nothing current
// points into the table, then the table and the remaining shaders go, and the base fixture's
// teardown comes last.
class ShaderTableTest : public graphics_test::RendererTest {
protected:
    void TearDown() override {
        Shader_SetCurrent(nullptr);
        Shader_Apply();
        Shader_FreeTable();
        Shader_FreeAll();
        RendererTest::TearDown();
    }

    // Builds a file holding the shaders and reads its SHDR chunk.
    bool Load(const std::vector<std::optional<ShaderAssetRecord>>& shaders,
              void (*patch)(std::vector<uint8_t>&, const datafile::FileLayout&) = nullptr) {
        // The records refer to their names by file offset, so the string chunk is written behind
        // the shaders before Finish settles the layout.
        datafile::DataFileWriter w;
        w.AddShaders(shaders);
        w.AddStrings();
        datafile::FileLayout layout;
        // Growing images_ moves the inner vectors without moving their bytes, so a table loaded
        // earlier keeps valid pointers into its own image.
        images_.push_back(w.Finish(&layout));
        std::vector<uint8_t>& image = images_.back();
        // The patch runs on the finished image, when the layout's offsets are final, and before
        // the loader sees any of it.
        if (patch != nullptr) patch(image, layout);
        const datafile::ChunkLayout* c = layout.Find(datafile::TAG_SHDR);
        // The loader gets the chunk body and also the whole image, because offsets in the records
        // count from the start of the file, not of the chunk.
        return Shader_LoadChunk(image.data() + c->bodyOffset, c->bodySize, image.data(), image.size());
    }

    // Images stay alive while their table points into them.
    std::vector<std::vector<uint8_t>> images_;
};

TEST_F(ShaderTableTest, SlotsLookupsAndTrailers) {
    ShaderAssetRecord a = Compiled("sh_a");
    a.trailer = ShaderAssetRecord::Trailer{};
    a.trailer->version = 0;
    ShaderAssetRecord b = Compiled("sh_b");
    b.kind = 7;
    b.trailer = ShaderAssetRecord::Trailer{};
    // Blob 1 is filled and blob 0 left empty, to show that a pair keeps its position: entry 0 must
    // come back null, not the first blob found.
    b.trailer->blobs[1] = std::vector<uint8_t>{1, 2, 3};
    ASSERT_TRUE(Load({a, std::nullopt, b})) << DebugText();
    EXPECT_EQ(Shader_Count(), 3);
    EXPECT_TRUE(Shader_Exists(0));
    // An empty slot counts towards Shader_Count but does not exist, just like an index outside the
    // table on either side.
    EXPECT_FALSE(Shader_Exists(1));
    EXPECT_FALSE(Shader_Exists(3));
    EXPECT_FALSE(Shader_Exists(-1));
    EXPECT_EQ(Shader_Data(1), nullptr);
    EXPECT_STREQ(Shader_GetName(2), "sh_b");
    EXPECT_STREQ(Shader_GetName(1), "<undefined>");
    EXPECT_STREQ(Shader_GetName(3), "<undefined>");
    EXPECT_STREQ(Asset_GetName(0, ASSET_SHADER), "sh_a");
    EXPECT_EQ(Shader_Find("sh_b"), 2);
    EXPECT_EQ(Shader_Find("SH_B"), -1);
    // The placeholder name of an empty slot must not be found as if it were a shader's name. The
    // lookup above also shows that case matters.
    EXPECT_EQ(Shader_Find("<undefined>"), -1);
    std::vector<int32_t> ids;
    Shader_CollectIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2}));

    const ShaderRecord* rb = Shader_Data(2);
    EXPECT_EQ(rb->index, 2);
    EXPECT_EQ(rb->kind, 7);  // bit 31 (the trailer) cleared
    ASSERT_EQ(rb->attributeCount, 2);
    EXPECT_STREQ(rb->attributeNames[1], "in_Colour");
    EXPECT_EQ(rb->asset.errorText, nullptr);
    EXPECT_GE(rb->asset.nativeIndex, 0);
    // This is the register from the blob, 2, not the sampler's position in the list, which would
    // be 0.
    EXPECT_EQ(rb->asset.baseTextureSampler, 2);
    // The vertex stage's uniforms come first, so vn_Matrices is 0. An engine uniform that the
    // program does not declare is -1.
    EXPECT_EQ(rb->asset.engineUniforms[kShaderUniformMatrices], 0);
    EXPECT_EQ(rb->asset.engineUniforms[kShaderUniformFogColour], -1);
    // Version 1 carries four pairs; version 0 none.
    EXPECT_EQ(rb->furtherBlobs[0], nullptr);
    ASSERT_NE(rb->furtherBlobs[1], nullptr);
    EXPECT_EQ(rb->furtherBlobSizes[1], 3u);
    EXPECT_EQ(rb->furtherBlobs[1][2], 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Shader_Data(0)->furtherBlobs[i], nullptr);
}

TEST_F(ShaderTableTest, RecordsWithoutAProgramKeepAnErrorText) {
    ShaderAssetRecord vertexOnly, pixelOnly, neither, garbage;
    vertexOnly.name = "sh_v";
    vertexOnly.vertex = Text("0(3): error: vertex");
    pixelOnly.name = "sh_p";
    pixelOnly.pixel = Text("0(7): error: pixel");
    neither.name = "sh_none";
    garbage.name = "sh_garbage";
    // Eight bytes are too few for a blob header. The pixel blob beside it is good, yet the record
    // ends up without a program and names the vertex stage.
    garbage.vertex = std::vector<uint8_t>(8, 0xEE);
    garbage.pixel = PixelBlob();
    // A shader without a usable program does not fail the load; the failure is kept in its own
    // record.
    ASSERT_TRUE(Load({vertexOnly, pixelOnly, neither, garbage}));
    struct Case {
        int32_t slot;
        const char* text;
        int32_t stage;
    } cases[] = {{0, "0(3): error: vertex", 0},
                 {1, "0(7): error: pixel", 1},
                 {2, "Invalid shader", -1},
                 {3, "Vertex shader not compatible with this device", 0}};
    for (const Case& c : cases) {
        const ShaderAsset& a = Shader_Data(c.slot)->asset;
        EXPECT_STREQ(a.errorText, c.text) << c.slot;
        EXPECT_EQ(a.nativeIndex, -1) << c.slot;
        // -1 marks a case whose stage is left unchecked, since a record with neither blob has no
        // stage to blame.
        if (c.stage >= 0) {
            EXPECT_EQ(a.errorStage, c.stage) << c.slot;
        }
    }
    EXPECT_NE(DebugText().find("Invalid shader (is it marked as incompatible type for this target?) \"sh_none\":\n"),
              std::string::npos);
}

// Offsets of the first record's fields in the image.
uint32_t FirstRecord(const datafile::FileLayout& l) { return l.Find(datafile::TAG_SHDR)->records[0]; }
// Copies the four bytes with memcpy, so the offset needs no alignment. The caller must leave room
// for all four.
void Put(std::vector<uint8_t>& image, uint32_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

// Each patch breaks one offset or count of an otherwise good file. The load has to fail with a
// message that names the broken part, and the table loaded first has to survive every one of these
// failures.
TEST_F(ShaderTableTest, HostileRecordsFailTheLoadAndKeepTheTable) {
    ASSERT_TRUE(Load({Compiled("sh_kept")}));
    using Patch = void (*)(std::vector<uint8_t>&, const datafile::FileLayout&);
    struct Case {
        const char* what;
        Patch patch;
    } cases[] = {
        {"268435456 shader offsets run past the chunk",
         [](std::vector<uint8_t>& i, const datafile::FileLayout& l) {
             Put(i, l.Find(datafile::TAG_SHDR)->bodyOffset, 0x10000000u);
         }},
        {"shader 0: record lies outside the file",
         [](std::vector<uint8_t>& i, const datafile::FileLayout& l) {
             // The record's first eight bytes would still be inside the file, so checking the
             // start alone is not enough: the fixed fields reach at least to byte 44.
             Put(i, l.Find(datafile::TAG_SHDR)->bodyOffset + 4, uint32_t(i.size() - 8));
         }},
        {"shader 0: name lies outside the file",
         [](std::vector<uint8_t>& i, const datafile::FileLayout& l) { Put(i, FirstRecord(l), uint32_t(i.size())); }},
        {"shader 0: program text lies outside the file",
         [](std::vector<uint8_t>& i, const datafile::FileLayout& l) {
             // An offset this close to 2^32 wraps once a length of 16 or more is added in 32 bits,
             // and the wrapped end would look valid.
             Put(i, FirstRecord(l) + 20, 0xFFFFFFF0u);
         }},
        {"shader 0: pixel blob lies outside the file",
         [](std::vector<uint8_t>& i, const datafile::FileLayout& l) {
             Put(i, FirstRecord(l) + 36, uint32_t(i.size()));
         }},
        {"shader 0: attribute count runs past the chunk",
         [](std::vector<uint8_t>& i, const datafile::FileLayout& l) { Put(i, FirstRecord(l) + 40, 0x40000000u); }},
        {"shader 0: attribute name lies outside the file",
         [](std::vector<uint8_t>& i, const datafile::FileLayout& l) {
             Put(i, FirstRecord(l) + 44, uint32_t(i.size()) + 100);
         }},
        {"shader 0: trailer blob lies outside the file",
         [](std::vector<uint8_t>& i, const datafile::FileLayout& l) {
             // Two attributes, then the version and the first pair.
             Put(i, FirstRecord(l) + 44 + 8 + 4, 8);
             // The words at record + 56 and + 60 become 8 and the file size. Added together they
             // end 8 bytes past the file.
             Put(i, FirstRecord(l) + 44 + 8 + 8, uint32_t(i.size()));
         }},
    };
    for (const Case& c : cases) {
        TErrStreamConsole errors;
        tagIConsole* previous = g_ErrorConsole;
        g_ErrorConsole = &errors;
        ShaderAssetRecord r = Compiled("sh_bad");
        // An empty trailer gives the last patch a version and pairs to overwrite.
        r.trailer = ShaderAssetRecord::Trailer{};
        EXPECT_FALSE(Load({r}, c.patch)) << c.what;
        // Restored before the ASSERT below, which leaves the function when it fails; the global
        // would then keep pointing at the local console.
        g_ErrorConsole = previous;
        EXPECT_NE(std::string(errors.Text()).find(std::string("SHDR: ") + c.what), std::string::npos) << errors.Text();
        ASSERT_EQ(Shader_Count(), 1) << c.what;
        EXPECT_STREQ(Shader_GetName(0), "sh_kept") << c.what;
    }
}

TEST_F(ShaderTableTest, ReloadFreesTheFirstTableAndForgetsItsShaders) {
    ASSERT_TRUE(Load({Compiled("sh_one"), Compiled("sh_two")}));
    // sh_two is made current and applied so that the reload has to drop a shader in use, not just
    // table memory.
    Shader_SetCurrent(&Shader_Data(1)->asset);
    Shader_Apply();
    ASSERT_TRUE(Load({std::nullopt, std::nullopt, Compiled("sh_three")}));
    // Both the applied and the pending shader pointed into the old table, so both must be null
    // after the reload.
    EXPECT_EQ(Shader_Current(), nullptr);
    EXPECT_EQ(Shader_Pending(), nullptr);
    EXPECT_EQ(Shader_Count(), 3);
    EXPECT_EQ(Shader_Find("sh_two"), -1);
    EXPECT_EQ(Shader_Find("sh_three"), 2);
    // The first table's native shaders went with it; a shader compiled again
    // replaces its own; freeing the table frees the rest.
    EXPECT_EQ(Shader_NativeCount(), 1);
    ShaderAsset& three = Shader_Data(2)->asset;
    ASSERT_TRUE(Shader_Compile(&three));
    EXPECT_EQ(Shader_NativeCount(), 1);
    // The index is read from the asset after compiling, as the new native shader need not sit
    // where the old one did.
    EXPECT_NE(Shader_GetNative(three.nativeIndex), nullptr);
    Shader_FreeTable();
    EXPECT_EQ(Shader_NativeCount(), 0);
}


// The built-in uniforms as a colour: fog colour and range, alpha reference
// and the lighting switch.
const char kBuiltInPS[] =
    "#version 330 core\n"
    "#extension GL_ARB_separate_shader_objects : require\n"
    "layout(std140) uniform PSConsts { vec4 vn_FogColour; float vn_RcpFogRange; float vn_AlphaRefValue;"
    " int vn_LightingEnabled; };\n"
    "layout(location = 0) out vec4 o_Colour;\n"
    "void main() { o_Colour = vec4(vn_FogColour.r, vn_RcpFogRange, vn_AlphaRefValue,"
    " 1.0) + vec4(0.0, 0.0, 0.0, float(vn_LightingEnabled) * 0.0); }\n";

// Colour from the texture bound to register 1.
const char kStagePS[] =
    "#version 330 core\n"
    "#extension GL_ARB_separate_shader_objects : require\n"
    "uniform sampler2D u_Stage;\n"
    "layout(location = 0) out vec4 o_Colour;\n"
    "void main() { o_Colour = texture(u_Stage, vec2(0.5, 0.5)); }\n";

// Keeps the vertex blob and attributes of Compiled and replaces the pixel stage. spec describes
// the constants and samplers; its code is filled in here, so callers leave it empty.
ShaderAssetRecord WithPixel(const char* name, const char* code, datafile::ShaderBlobSpec spec) {
    ShaderAssetRecord r = Compiled(name);
    spec.code = code;
    r.pixel = datafile::WriteShaderBlob(spec);
    return r;
}

// An array value of the numbers.
RValue Numbers(const std::vector<double>& values) {
    // Starts from an empty array and stores the elements one by one. With no values the result is
    // still an array, which the empty-array error case needs.
    RValue a = Undefined();
    RValue_NewArrayLiteral(&a, nullptr, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        RValue n = Num(values[i]);
        Variable_SetArrayElement(&a, &n, nullptr, int32_t(i));
    }
    return a;
}

// The type half of a shader reference. It goes into the upper 32 bits of the value and the slot
// into the lower: slot 2 is 0x0100000800000002.
constexpr uint32_t kShaderRef = 0x01000008;

// Slots: 0 u_Colour, 1 empty, 2 another u_Colour, 3 a pixel error text,
// 4 the built-in colour, 5 the stage sampler.
class ShaderBuiltinsTest : public ShaderTableTest {
protected:
    // The base setup runs first because Load compiles shaders and needs the renderer. Clearing the
    // function table before registering leaves just the shader built-ins to be found by name.
    void SetUp() override {
        ShaderTableTest::SetUp();
        Function_FreeTable();
        Builtins_RegisterShaders();
        ShaderAssetRecord error;
        error.name = "sh_e";
        error.pixel = Text("0(2): error: no");
        datafile::ShaderBlobSpec builtIn;
        // The vec4 fills bytes 0 to 15 and the three scalars follow at 16, 20 and 24, ending at
        // 28. The block is rounded up to a multiple of 16, hence 32.
        builtIn.constantBuffers = {{"PSConsts", 0, 32}};
        builtIn.uniforms = {{"vn_FogColour", 0, 0, 16, 3, 4, 1, 0},
                            {"vn_RcpFogRange", 0, 16, 4, 3, 1, 1, 0},
                            {"vn_AlphaRefValue", 0, 20, 4, 3, 1, 1, 0},
                            {"vn_LightingEnabled", 0, 24, 4, 2, 1, 1, 0}};
        datafile::ShaderBlobSpec stage;
        stage.samplers = {{"u_Stage", 1}};
        ASSERT_TRUE(Load({Compiled("sh_a"), std::nullopt, Compiled("sh_b"), error,
                          WithPixel("sh_fog", kBuiltInPS, builtIn), WithPixel("sh_stage", kStagePS, stage)}))
            << DebugText();
        // Checked here so that a shader that did not compile stops the test before its body. Slots
        // 1 and 3 are left out, as they have no program on purpose.
        for (int i : {0, 2, 4, 5}) ASSERT_GE(Shader_Data(i)->asset.nativeIndex, 0) << i << DebugText();
    }
    void TearDown() override {
        calls_.Clear();
        Function_FreeTable();
        ShaderTableTest::TearDown();
    }
    const RValue& Call(const char* name, std::vector<RValue> args) { return calls_.Call(name, std::move(args)); }
    double Number(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).val; }
    // Goes from the name to a handle and from the handle to the bytes held for that uniform, so a
    // test can see what was stored without drawing. The name must exist in the shader: a handle of
    // -1 would be converted to 0xFFFFFFFF. Integer uniforms are read by casting the pointer.
    const float* Uniform(int32_t slot, const char* name) {
        const ShaderAsset& a = Shader_Data(slot)->asset;
        return reinterpret_cast<const float*>(
            NativeShader_Uniform(Shader_GetNative(a.nativeIndex), uint32_t(Shader_GetUniform(&a, name)))->data);
    }
    // Covers a 16 by 16 area with a white quad under the current shader and returns the pixel in
    // its middle.
    Pixel Drawn() {
        graphics_test::Quad16(0, 0, 16, 16, 0, Rgba(255, 255, 255, 255));
        return ReadPixel(8, 8);
    }

    BuiltinCalls calls_;
};

// Runs short sequences and compares how often a shader was applied and how often uniforms were
// uploaded. Setting the shader already applied costs neither. A reset is an apply without an
// upload, so set, reset, set gives 3 applies and 2 uploads.
TEST_F(ShaderBuiltinsTest, SetAndApplySequences) {
    enum Op { SetA, SetB, SetEmpty, SetCount, SetMinus1, SetUndefined, SetStruct, SetSpriteRef, Reset, PendA, WriteF };
    struct Case {
        const char* what;
        std::vector<Op> ops;
        uint64_t applies, uploads;
        int32_t errors;
        const char* current;  // applied shader's name, null none
    } cases[] = {
        {"s, s", {SetA, SetA}, 1, 1, 0, "sh_a"},
        {"a, b", {SetA, SetB}, 2, 2, 0, "sh_b"},
        {"a, reset, a", {SetA, Reset, SetA}, 3, 2, 0, "sh_a"},
        {"-1 resets", {SetA, SetMinus1}, 2, 1, 0, nullptr},
        {"undefined resets", {SetA, SetUndefined}, 2, 1, 0, nullptr},
        {"a struct resets", {SetA, SetStruct}, 2, 1, 0, nullptr},
        {"another ref type resets", {SetA, SetSpriteRef}, 2, 1, 0, nullptr},
        {"count raises", {SetCount}, 0, 0, 1, nullptr},
        {"an empty slot changes nothing", {SetA, SetEmpty}, 1, 1, 0, "sh_a"},
        {"a write applies first", {PendA, WriteF}, 1, 1, 0, "sh_a"},
        {"back to the applied clears the flag", {SetA, PendA}, 1, 1, 0, "sh_a"},
    };
    for (const Case& c : cases) {
        // The statistics are read after this reset, so what it costs is not charged to the case.
        Shader_Reset();
        const ShaderApplyStats before = Shader_Stats();
        Errors errors;
        for (Op op : c.ops) {
            switch (op) {
                // Shader 0 is set through a reference and shader 2 through a plain number, which
                // covers both accepted forms.
                case SetA: Call("shader_set", {Ref(kShaderRef, 0)}); break;
                case SetB: Call("shader_set", {Num(2)}); break;
                case SetEmpty: Call("shader_set", {Num(1)}); break;
                // One past the last slot, the smallest index that is out of range and must raise.
                case SetCount: Call("shader_set", {Num(Shader_Count())}); break;
                case SetMinus1: Call("shader_set", {Num(-1)}); break;
                case SetUndefined: Call("shader_set", {Undefined()}); break;
                case SetStruct: Call("shader_set", {Struct()}); break;
                // Index 0 is a valid shader slot, so a check of the index alone would keep sh_a;
                // the reference's type has to be looked at.
                case SetSpriteRef: Call("shader_set", {Ref(0x01000001, 0)}); break;
                case Reset: Call("shader_reset", {}); break;
                // Sets the pending shader without applying it, unlike the built-ins. After PendA
                // alone a change is outstanding; when sh_a is already applied, nothing is.
                case PendA: Shader_SetCurrent(&Shader_Data(0)->asset); break;
                // Handle 1 is u_Colour. The write has to apply the pending shader first, because a
                // handle means something only for the shader in use.
                case WriteF: Call("shader_set_uniform_f", {Num(1), Num(0.5)}); break;
            }
        }
        EXPECT_EQ(Shader_Stats().applies - before.applies, c.applies) << c.what;
        EXPECT_EQ(Shader_Stats().uploads - before.uploads, c.uploads) << c.what;
        EXPECT_EQ(errors.Count(), c.errors) << c.what;
        if (c.errors > 0) {
            EXPECT_EQ(errors.Last(), "Illegal shader handle") << c.what;
        }
        EXPECT_FALSE(Shader_ChangePending()) << c.what;
        // EXPECT_STREQ accepts null on both sides and treats two nulls as equal, so one line
        // covers the cases that end without a shader.
        EXPECT_STREQ(Shader_Current() != nullptr ? Shader_Current()->name : nullptr, c.current) << c.what;
    }
}

TEST_F(ShaderBuiltinsTest, ErrorTextRaisedUnderItsHeading) {
    Errors errors;
    Call("shader_set", {Num(3)});
    // The heading is built from the failing stage and the shader's name, followed by the record's
    // text unchanged.
    EXPECT_EQ(errors.Last(), "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_e\n\n0(2): error: no");
    EXPECT_EQ(Number("shader_is_compiled", {Num(3)}), 0.0);
    EXPECT_EQ(Number("shader_is_compiled", {Num(0)}), 1.0);
    EXPECT_EQ(Number("shader_is_compiled", {Num(1)}), 0.0);
}

TEST_F(ShaderBuiltinsTest, QueriesAndNames) {
    const RValue& none = Call("shader_current", {});
    EXPECT_EQ(none.kind, VALUE_NUMBER);
    EXPECT_EQ(none.val, -1.0);
    Call("shader_set", {Num(2)});
    const RValue& cur = Call("shader_current", {});
    ASSERT_EQ(cur.kind, VALUE_REF);
    // Upper half the type, lower half the slot, compared as one 64-bit number.
    EXPECT_EQ(uint64_t(cur.v64), uint64_t(kShaderRef) << 32 | 2u);
    EXPECT_STREQ(RValue_StringText(&Call("shader_get_name", {Ref(kShaderRef, 2)})), "sh_b");
    EXPECT_EQ(Call("shader_get_name", {Num(1)}).kind, VALUE_UNDEFINED);
    Errors errors;
    // Slot 6 is one past the end and raises besides returning undefined.
    EXPECT_EQ(Call("shader_get_name", {Num(6)}).kind, VALUE_UNDEFINED);
    EXPECT_NE(errors.Last().find("invalid reference"), std::string::npos) << errors.Last();
    EXPECT_EQ(Number("shader_get_uniform", {Num(0), Str("u_Colour")}), 1.0);  // after vn_Matrices
    EXPECT_EQ(Number("shader_get_uniform", {Num(0), Str("nothing")}), -1.0);
    EXPECT_EQ(Number("shader_get_uniform", {Num(1), Str("u_Colour")}), -1.0);
    // The register is returned, not the list position: u_Stage is the shader's single sampler, at
    // position 0, but bound to register 1.
    EXPECT_EQ(Number("shader_get_sampler_index", {Num(5), Str("u_Stage")}), 1.0);
    EXPECT_EQ(Number("shaders_are_supported", {}), 1.0);
}

TEST_F(ShaderBuiltinsTest, UniformWritesByPixels) {
    Call("shader_set", {Num(0)});
    const double h = Number("shader_get_uniform", {Num(0), Str("u_Colour")});
    // The pointer is taken once and read after several writes, so writes must change the stored
    // bytes in place.
    const float* u = Uniform(0, "u_Colour");
    // Two values: two components, z = w = 0.
    Call("shader_set_uniform_f", {Num(h), Num(0.25), Num(1)});
    EXPECT_EQ(std::vector<float>(u, u + 4), (std::vector<float>{0.25f, 1, 0, 0}));
    // 0.25 x 255 is 63.75, which rounds to 64; the tolerance of 1 allows for the driver's
    // rounding.
    graphics_test::ExpectNear(Drawn(), {64, 255, 0, 255}, 1, "two components");
    // Five values: four written.
    Call("shader_set_uniform_f", {Num(h), Num(1), Num(0), Num(0.5), Num(1), Num(9)});
    EXPECT_EQ(std::vector<float>(u, u + 4), (std::vector<float>{1, 0, 0.5f, 1}));
    graphics_test::ExpectNear(Drawn(), {255, 0, 128, 255}, 1, "four components");
    // Handle -1 writes nothing.
    Call("shader_set_uniform_f", {Num(-1), Num(0), Num(0), Num(0), Num(0)});
    EXPECT_EQ(u[0], 1.0f);
    // The compiled-code entry takes the same arguments; two components
    // leave z as it was.
    const RValue args[3] = {Num(h), Num(0), Num(1)};
    // The count includes the handle, so 3 means two components. Blue stays at 128 from the 0.5 of
    // the four-value call.
    Shader_SetUniformFArgs(3, args);
    graphics_test::ExpectNear(Drawn(), {0, 255, 128, 255}, 1, "compiled entry");
    // Integers truncate.
    Call("shader_set_uniform_i", {Num(h), Num(2.9), Num(-1.5)});
    EXPECT_EQ(reinterpret_cast<const int32_t*>(u)[0], 2);
    EXPECT_EQ(reinterpret_cast<const int32_t*>(u)[1], -1);
}

// vn_Matrices holds 5 x 16 = 80 numbers, so 81 is the first count that is too large. Matrix arrays
// take whole matrices: 20 numbers make one and the last 4 are ignored, while 15 do not make any
// and raise.
TEST_F(ShaderBuiltinsTest, ArrayBufferAndMatrixForms) {
    Call("shader_set", {Num(0)});
    const float* m = Uniform(0, "vn_Matrices");
    struct Case {
        const char* what;
        const char* builtin;
        int count;
        const char* error;
    } cases[] = {
        {"20 elements: one matrix", "shader_set_uniform_matrix_array", 20, nullptr},
        {"15 elements", "shader_set_uniform_matrix_array", 15, "Illegal array count"},
        {"empty float array", "shader_set_uniform_f_array", 0, "Illegal array count"},
        {"too large", "shader_set_uniform_f_array", 81, "shader_set_uniform_f_array: Array too large for shader"},
        {"too large ints", "shader_set_uniform_i_array", 81, "shader_set_uniform_i_array: Array too large for shader"},
    };
    for (const Case& c : cases) {
        std::vector<double> v(size_t(c.count));
        // Element i is 100 + i, so a value found in the uniform tells which element it came from.
        for (int i = 0; i < c.count; ++i) v[size_t(i)] = 100 + i;
        Errors errors;
        Call(c.builtin, {Num(0), Numbers(v)});
        EXPECT_EQ(errors.Count(), c.error != nullptr ? 1 : 0) << c.what;
        if (c.error != nullptr) {
            EXPECT_EQ(errors.Last(), c.error) << c.what;
        }
    }
    // The one matrix written holds the first 16; the second untouched by it.
    EXPECT_EQ(m[0], 100.0f);
    EXPECT_EQ(m[15], 115.0f);
    // 116 would be element 16, the first one beyond the whole matrix. It would also appear here if
    // the rejected array of 81 floats had been written in part.
    EXPECT_NE(m[16], 116.0f);
    Errors wrongKind;
    Call("shader_set_uniform_f_array", {Num(0), Num(3)});
    EXPECT_EQ(wrongKind.Last(), "Illegal argument type");

    // The buffer form: 4 + 12 bytes must fit.
    const float floats[4] = {9, 0.25f, 0.5f, 0.75f};
    // Three floats from offset 4 end at 4 + 3 x 4 = 16. A buffer of 15 bytes is one short and one
    // of 16 just fits.
    const int32_t small = Buffer_Create(15, 1, 1), full = Buffer_Create(16, 1, 1);
    std::memcpy(Buffer_Get(small)->m_pData, floats, 15);
    std::memcpy(Buffer_Get(full)->m_pData, floats, 16);
    const double h = Number("shader_get_uniform", {Num(0), Str("u_Colour")});
    Errors buffer;
    Call("shader_set_uniform_f_buffer", {Num(h), Num(small), Num(4), Num(3)});
    EXPECT_EQ(buffer.Last(), "Illegal Buffer Count 3. Trying to read outside of the buffer.");
    Call("shader_set_uniform_f_buffer", {Num(h), Num(full), Num(4), Num(3)});
    // Still 1, the error from the small buffer: the call on the full buffer raised nothing.
    EXPECT_EQ(buffer.Count(), 1);
    // The leading 9 is skipped by the offset; had it been read, red would be 255 instead of 64.
    graphics_test::ExpectNear(Drawn(), {64, 128, 191, 255}, 1, "bytes 4-15");
    Call("shader_set_uniform_f_buffer", {Num(h), Num(full), Num(-4), Num(1)});
    EXPECT_EQ(buffer.Last(), "Illegal Buffer Offset -4");
    Call("shader_set_uniform_f_buffer", {Num(h), Num(999), Num(0), Num(1)});
    EXPECT_EQ(buffer.Last(), "Illegal Buffer Index 999");
    Buffer_Delete(small);
    Buffer_Delete(full);
}

TEST_F(ShaderBuiltinsTest, BuiltInUniformsFromTheRenderStates) {
    // Red is the lowest byte of the colour, so 0x80 there is 128.
    RenderStateManager::SetRenderState(15, 0xFF000080u);  // fog colour red 128
    const float start = 10.0f, end = 12.0f;
    uint32_t bits;
    // Render states are 32-bit words, so the float's bit pattern is passed, not its value
    // converted to an integer.
    std::memcpy(&bits, &start, 4);
    RenderStateManager::SetRenderState(17, bits);
    std::memcpy(&bits, &end, 4);
    RenderStateManager::SetRenderState(18, bits);
    RenderStateManager::SetRenderState(10, 51);  // alpha reference 0.2
    Call("shader_set", {Num(4)});
    graphics_test::ExpectNear(Drawn(), {128, 128, 51, 255}, 1, "fog colour, 1 / (12 - 10), 51 / 255");
    // An empty range gives 1.0.
    RenderStateManager::SetRenderState(18, bits = 0);
    // Setting the shader that is already applied does nothing, so it is reset first to make the
    // next set apply again and pick up the new state.
    Call("shader_reset", {});
    Call("shader_set", {Num(4)});
    graphics_test::ExpectNear(Drawn(), {128, 255, 51, 255}, 1, "range not above 0");
    // The matrices uniform holds the products of the matrices set.
    Call("shader_set", {Num(0)});
    float world[16], view[16], projection[16];
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal, so the three matrices are plain scales until
        // the translation is put into view[12].
        world[i] = i % 5 == 0 ? 2.0f : 0.0f;
        view[i] = i % 5 == 0 ? 1.0f : 0.0f;
        projection[i] = i % 5 == 0 ? 0.5f : 0.0f;
    }
    view[12] = 3.0f;
    // The matrices change while the shader is already in use, so the uniform has to follow without
    // another shader_set.
    Graphics::SetMatrices(world, view, projection);
    const float* m = Uniform(0, "vn_Matrices");
    const float* want = Graphics::GetMatrices();
    for (int i = 0; i < 80; ++i) EXPECT_EQ(m[i], want[i]) << i;
    // Matrix 4 starts at 64 and its x translation is element 12. The world matrix's last diagonal
    // element, 2, also scales the view's translation: 2 x 3 = 6, and the projection halves that to
    // 3. These values are exact in float, so plain equality works.
    EXPECT_EQ(m[64 + 12], 2.0f * 3.0f * 0.5f);  // world x view x projection's translation
}

TEST_F(ShaderBuiltinsTest, TextureSetStageBindsTexturesAndLivePageEntriesOnly) {
    Call("shader_set", {Num(5)});
    // Red is the low byte and alpha the high one, so 0xFF00FF00 is opaque green and 0xFF0000FF
    // opaque red.
    std::vector<uint32_t> green(16, 0xFF00FF00u), red(16, 0xFF0000FFu);
    const int32_t g = GR_Texture_Create(4, 4, green.data(), 64, kSurfaceRGBA8, 0);
    const int32_t r = GR_Texture_Create(4, 4, red.data(), 64, kSurfaceRGBA8, 0);
    const TPageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(r)};
    // An entry's address is accepted by texture_set_stage once it is registered. The entry is a
    // local, so it is forgotten again before the test ends.
    GR_Texture_RegisterEntry(&entry);
    Call("texture_set_stage", {Num(1), Num(g)});
    graphics_test::ExpectNear(Drawn(), {0, 255, 0, 255}, 1, "texture id");
    Call("texture_set_stage", {Num(1), Ptr(&entry)});
    graphics_test::ExpectNear(Drawn(), {255, 0, 0, 255}, 1, "page entry");
    Call("texture_set_stage", {Num(1), Num(-1)});
    graphics_test::ExpectNear(Drawn(), {255, 255, 255, 255}, 1, "unbound: the white view");
    // Green is bound again first, so that the white pixel afterwards proves the unknown number
    // unbound it.
    Call("texture_set_stage", {Num(1), Num(g)});
    Call("texture_set_stage", {Num(1), Num(123456789)});
    graphics_test::ExpectNear(Drawn(), {255, 255, 255, 255}, 1, "a number that is no entry unbinds");
    Errors errors;
    Call("texture_set_stage", {Num(1), Ref(0x01000001, 0)});
    EXPECT_EQ(errors.Last(), "texture_set_stage argument 2 incorrect type (ref) expecting a Number or Pointer");
    // The shader and the entry are let go before the textures they refer to are freed.
    Call("shader_reset", {});
    GR_Texture_ForgetEntry(&entry);
    GR_Texture_Free(g);
    GR_Texture_Free(r);
}

TEST_F(ShaderTableTest, ManifestShadersLoadAndDumpListsTheSlots) {
    // The vertex code is spliced in from ordinary literals, where the newline escape needs a
    // doubled backslash; the raw parts write it once. Both reach the JSON parser as the same
    // escape. Fields such as a uniform's buffer and offset are left out and take the manifest's
    // defaults.
    const std::string json = R"({"chunks": [
        {"chunk": "SHDR", "shaders": [
          {"name": "sh_m", "kind": 2, "attributes": ["in_Position", "in_Colour"],
           "vertex": {"constant_buffers": [{"name": "VSConsts", "reg": 0, "size": 320}],
                      "uniforms": [{"name": "vn_Matrices", "size": 320, "type": 5, "columns": 4, "rows": 4,
                                    "elements": 5}],
                      "inputs": [{"semantic": "POSITION"}, {"semantic": "COLOR"}], "code": )" +
                             std::string("\"") + "#version 330 core\\n#extension GL_ARB_separate_shader_objects : "
                             "require\\nlayout(std140, row_major) uniform VSConsts { mat4 vn_Matrices[5]; };\\n"
                             "layout(location = 0) in vec3 in_Position;\\nlayout(location = 1) in vec4 in_Colour;\\n"
                             "out gl_PerVertex { vec4 gl_Position; };\\nvoid main() { gl_Position = "
                             "vec4(in_Position, 1.0) * vn_Matrices[4] + 0.0 * in_Colour; }\\n\"" + R"(},
           "pixel": {"code": "#version 330 core\nlayout(location = 0) out vec4 o;\nvoid main() { o = vec4(1.0); }\n"}},
          null,
          {"name": "sh_err", "pixel": {"error": "0(4): error: bad"}, "trailer": {"version": 1, "blobs": ["0a0b"]}}]},
        {"chunk": "STRG"}]})";
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(datafile::BuildFromManifest(json, ".", file, error)) << error;
    std::ostringstream out;
    // The dump reads the file independently of the loader, so the writer's output is checked by
    // two readers.
    const datafile::DumpSummary summary = datafile::DumpDataFile(file.data(), file.size(), out);
    const std::string text = out.str();
    EXPECT_EQ(summary.errors, 0) << text;
    for (const char* line : {"\"sh_m\" kind 2, vertex and pixel blobs, 2 attributes", "[1] empty",
                             "\"sh_err\" kind 0, pixel error text, 0 attributes, trailer"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The loader reads the same file: offsets count from the file's start.
    images_.push_back(file);
    const std::vector<uint8_t>& image = images_.back();
    const uint8_t* body = image.data() + 16;  // FORM, size, "SHDR", size
    // The fixed offset of 16 holds as long as SHDR is the first chunk in the file, which this
    // confirms.
    ASSERT_EQ(std::memcmp(image.data() + 8, "SHDR", 4), 0);
    uint32_t size;
    std::memcpy(&size, image.data() + 12, 4);
    ASSERT_TRUE(Shader_LoadChunk(body, size, image.data(), image.size()));
    EXPECT_EQ(Shader_Data(0)->kind, 2);
    EXPECT_EQ(Shader_Data(0)->asset.errorText, nullptr) << DebugText();
    EXPECT_STREQ(Shader_Data(2)->asset.errorText, "0(4): error: bad");
    EXPECT_EQ(Shader_Data(2)->asset.errorStage, 1);
    // The four hex digits 0a0b are two bytes.
    ASSERT_EQ(Shader_Data(2)->furtherBlobSizes[0], 2u);
    EXPECT_EQ(Shader_Data(2)->furtherBlobs[0][1], 0x0b);
}

// Needs no renderer, since nothing is called, just looked up. The table is global, so it is
// emptied before registering and again at the end.
TEST(ShaderBuiltinsRegistration, EighteenRowsInOrderWithTheirCounts) {
    Function_FreeTable();
    Builtins_RegisterShaders();
    // A count of -1 marks a built-in that takes a varying number of arguments, such as
    // shader_set_uniform_f.
    const std::pair<const char*, int32_t> rows[] = {
        {"shader_set", 1}, {"shader_get_name", 1}, {"shader_reset", 1}, {"shader_current", 0},
        {"shader_get_uniform", 2}, {"shader_get_sampler_index", 2}, {"shader_set_uniform_i", -1},
        {"shader_set_uniform_i_array", 2}, {"shader_set_uniform_f", -1}, {"shader_set_uniform_f_array", 2},
        {"shader_set_uniform_f_buffer", 4}, {"shader_set_uniform_matrix", 1},
        {"shader_set_uniform_matrix_array", 2}, {"shader_is_compiled", 1}, {"shaders_are_supported", 0},
        {"texture_set_stage", 2}, {"texture_get_texel_width", 1}, {"texture_get_texel_height", 1}};
    int32_t previous = -1;
    for (const auto& [name, count] : rows) {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(name, &index)) << name;
        // Starting from -1, each index must exceed the one before. This fixes the order of the
        // rows without requiring a particular first index.
        EXPECT_GT(index, previous) << name;
        previous = index;
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        // -1 is a real count here, so the starting value is -2: a lookup that left argc alone
        // would not pass as a varying count.
        int32_t argc = -2;
        Function_GetInfo(index, &rowName, &fn, &argc);
        EXPECT_EQ(argc, count) << name;
        EXPECT_NE(fn, nullptr) << name;
    }
    Function_FreeTable();
}

}  // namespace
}  // namespace shader_table_test
