// Vertex buffers: the builder's strict and lenient writers, the table and
// its messages, submission into the batcher and freezing, on the real device
// layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Graphics/RectCover.h"
#include "runner/Graphics/VertexBuffer.h"
#include "runner/Graphics/ViewCull.h"
#include "runner/Graphics/Shapes.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Lights.h"
#include "runner/Graphics/MatrixBuiltins.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/VertexFormat.h"
#include "runner/Platform/MemoryManager.h"
#include "support/Values.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"

namespace vertex_buffer_test {

using namespace graphics_test;

// The tests drive vertex buffers mostly through the registered script functions, as a script
// would, and then look at the record behind the handle or at the pixels drawn. SetUp registers the
// builtins into an emptied function table, and TearDown deletes what the scripts created before
// the renderer goes down.
class VertexBufferTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        g_ScriptsLoaded = false;
        g_ErrorsSuppressed = 0;
        // The table is emptied first, so that names looked up by Call can come only from the
        // registrations that follow and not from an earlier test.
        Function_FreeTable();
        Builtins_RegisterVertexFormats();
        Builtins_RegisterVertexBuffers();
        Builtins_RegisterBuffers();
        g_DebugConsoleObject.enabled = false;
    }
    void TearDown() override {
        // Buffers go before formats because a vertex buffer record refers to its format. Both go
        // before the base TearDown, since a frozen buffer holds device objects that have to be
        // released while the renderer is still up.
        Buffer_DeleteAll();
        VertexBuffer_DeleteAll();
        VertexFormat_DeleteAll();
        Function_FreeTable();
        RendererTest::TearDown();
    }
    // Looks the builtin up by its script name on every call and runs it without a self or other
    // instance. An unregistered name is reported as a test failure here. If no function pointer
    // was found, the result stays undefined, so the caller's own checks fail rather than the
    // process.
    static RValue Call(const char* name, std::vector<RValue> args = {}) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        BuiltinScriptFn fn = nullptr;
        const char* registered = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &registered, &fn, &count);
        RValue result = Undefined();
        if (fn != nullptr) fn(result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result;
    }
    // A format of the given adds; its handle.
    static RValue Format(std::initializer_list<const char*> adds) {
        // The attributes are added in list order, and that order decides the byte layout the tests
        // rely on: position then colour gives x, y at bytes 0 to 7 and the colour at bytes 8 to
        // 11.
        Call("vertex_format_begin");
        for (const char* a : adds) Call(a);
        return Call("vertex_format_end");
    }
    // Resolves the handle through the table on each use. The result is null once the buffer has
    // been deleted.
    static VertexBufferRecord* Of(const RValue& vb) { return VertexBuffer_Get(RValue_RefIndex(&vb)); }
    // A position-and-colour quad over pixels [x0, x1) x [y0, y1) as a list
    // of two triangles.
    static void Quad(const RValue& vb, float x0, float y0, float x1, float y1, double colour) {
        // The corners are converted from pixel edges to clip coordinates, so under identity
        // matrices the quad covers exactly the pixels named. It writes six vertices, which at 12
        // bytes each come to 72 bytes.
        const float l = ClipX(x0), r = ClipX(x1), t = ClipY(y0), b = ClipY(y1);
        const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        for (const auto& c : corners) {
            // Position before colour is the order of the format. The strict writers would warn
            // about the reverse order.
            Call("vertex_position", {vb, Num(c[0]), Num(c[1])});
            Call("vertex_colour", {vb, Num(colour), Num(1)});
        }
    }
};

TEST_F(VertexBufferTest, StrictWritersLayOutTheVertexAndReportMisuse) {
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    RValue vb = Call("vertex_create_buffer");
    EXPECT_EQ(RValue_RefType(&vb), kRefTypeVertexBuffer);
    EXPECT_EQ(Call("vertex_get_buffer_size", {vb}).val, 32768.0);
    Call("vertex_begin", {vb, format});
    // Colour first: one warning for the skipped position.
    Call("vertex_colour", {vb, Num(0x332211), Num(0.5)});
    // The position fills the slot that the colour skipped and thereby completes the vertex, so the
    // misuse costs a warning but no data.
    Call("vertex_position", {vb, Num(1.5), Num(-2)});
    const std::string out = DebugText();
    const std::string warning =
        "warning - vertex_colour - vertex buffer is being filled out of order, should be filled in same order as "
        "format declaration\n";
    EXPECT_NE(out.find(warning), std::string::npos) << out;
    // The first and the last occurrence are at the same place, which proves that the warning was
    // printed exactly once.
    EXPECT_EQ(out.find(warning), out.rfind(warning));
    VertexBufferRecord* r = Of(vb);
    ASSERT_NE(r, nullptr);
    float xy[2];
    std::memcpy(xy, r->data, 8);
    EXPECT_EQ(xy[0], 1.5f);
    EXPECT_EQ(xy[1], -2.0f);
    // The colour number holds red in its lowest byte, so 0x332211 is stored as 11, 22, 33. The
    // alpha is cut rather than rounded: 0.5 x 255 = 127.5 becomes 127.
    EXPECT_EQ(std::vector<uint8_t>(r->data + 8, r->data + 12), std::vector<uint8_t>({0x11, 0x22, 0x33, 127}));
    EXPECT_EQ(r->vertexCount, 1u);
    EXPECT_EQ(r->used, 12u);

    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    // These cases all run against a vertex whose position is written and whose colour is missing.
    // Several errors depend on that: vertex_end, a second position, submitting and freezing are
    // refused because the builder is still open or the vertex incomplete.
    const Case cases[] = {
        {"vertex_position", {vb, Num(0)}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_position", {Num(31), Num(0), Num(0)}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_normal", {vb, Num(0), Num(0), Num(0)}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_float3", {vb, Num(0), Num(0), Num(0)}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_end", {vb}, "Must finish writing vertex before end."},
        {"vertex_position", {vb, Num(0), Num(0)}, "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"vertex_begin", {vb, Num(12345)}, "Illegal vertex format specified"},
        {"vertex_submit", {vb, Num(4), Num(-1)}, "vertex_submit: Must finish with vertex_end() before submitting."},
        {"vertex_freeze", {vb}, "vertex_freeze: must end the vertex builder first"},
    };
    Call("vertex_position", {vb, Num(0), Num(0)});  // the second vertex is half written
    for (const Case& c : cases) {
        // A new Errors object for each case ties the message compared to the call just made.
        Errors errors;
        Call(c.name, c.args);
        EXPECT_EQ(errors.Last(), c.error) << c.name;
    }
    // The pending vertex can still be completed after all those refused calls. The count of 2
    // shows that none of them wrote an element, closed the builder or dropped the half-written
    // vertex.
    Call("vertex_colour", {vb, Num(0), Num(1)});
    Call("vertex_end", {vb});
    EXPECT_EQ(Call("vertex_get_number", {vb}).val, 2.0);
    Errors errors;
    // Once vertex_end has run, writing needs a new vertex_begin, although the buffer still has its
    // format and its vertices.
    Call("vertex_position", {vb, Num(0), Num(0)});
    EXPECT_EQ(errors.Last(), "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    // The submit checks come after vertex_end on purpose: while the builder was open, submission
    // was refused for that reason before the primitive type or the texture could matter.
    Call("vertex_submit", {vb, Num(7), Num(-1)});
    EXPECT_EQ(errors.Last(), "vertex_submit: Primitive type error.");
    Call("vertex_submit", {vb, Num(4), Num(123456)});
    EXPECT_EQ(errors.Last(), "vertex_submit: trying to use a texture that does not exist");
    Call("vertex_submit_ext", {vb, Num(4), Num(-1), Num(-1), Num(3)});
    EXPECT_EQ(errors.Last(), "vertex_submit_ext: offset cannot be a negative number!");
    Call("vertex_delete_buffer", {vb});
    // The handle is still an ordinary value after the deletion, so each function has to check the
    // table itself. Deleting a second time reports an error instead of touching a freed record.
    RValue exists = Call("vertex_buffer_exists", {vb});
    EXPECT_FALSE(RValue_ToBool(&exists));
    Call("vertex_get_number", {vb});
    EXPECT_EQ(errors.Last(), "vertex_get_number: specified vertex buffer doesn't exists");
    Call("vertex_delete_buffer", {vb});
    EXPECT_EQ(errors.Last(), "vertex_delete_buffer: Invalid vertex buffer specified");
}

TEST_F(VertexBufferTest, GrowthKeepsEveryVertex) {
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    // A request for a single byte yields a buffer of 256, room for 21 whole vertices of 12 bytes.
    // The 1000 vertices written below need 12000 bytes, so the storage has to grow while the
    // builder is open.
    RValue vb = Call("vertex_create_buffer_ext", {Num(1)});
    EXPECT_EQ(Call("vertex_get_buffer_size", {vb}).val, 256.0);
    Call("vertex_begin", {vb, format});
    for (int i = 0; i < 1000; ++i) {
        Call("vertex_position", {vb, Num(i), Num(-i)});
        // The index is part of both position and colour, so a vertex lost, repeated or shifted
        // during growth gives a mismatch at the place it is read back.
        Call("vertex_argb", {vb, Num(0x80000000u + uint32_t(i))});
    }
    Call("vertex_end", {vb});
    VertexBufferRecord* r = Of(vb);
    ASSERT_EQ(r->vertexCount, 1000u);
    EXPECT_GE(r->capacity, 12000u);
    // Samples vertices 0, 333, 666 and 999, which includes the first one, written before any
    // growth, and the last.
    for (int i = 0; i < 1000; i += 333) {
        float xy[2];
        uint32_t argb;
        // The floats are copied out of the byte storage rather than read through a cast pointer,
        // which keeps clear of alignment and aliasing rules.
        std::memcpy(xy, r->data + 12 * i, 8);
        std::memcpy(&argb, r->data + 12 * i + 8, 4);
        EXPECT_EQ(xy[0], float(i));
        EXPECT_EQ(xy[1], float(-i));
        EXPECT_EQ(argb, 0x80000000u + uint32_t(i));
    }
}

TEST_F(VertexBufferTest, LenientWritersNeverWritePastTheVertex) {
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    RValue vb = Call("vertex_create_buffer");
    // Switches the script writers from the strict to the lenient set. The choice is global and
    // outlasts the buffer, which is why the test selects the strict set again before its checks.
    Builtins_SelectVertexBuilders(false);
    Call("vertex_begin", {vb, format});
    Errors errors;
    Call("vertex_float4", {vb, Num(1), Num(2), Num(3), Num(4)});  // 16 bytes where 8 belong: nothing
    Call("vertex_position", {vb, Num(1), Num(2)});
    Call("vertex_colour", {vb, Num(0xFFFFFF), Num(1)});
    // The second vertex is written through the native functions, which take the table index
    // instead of a script value. They share the write position with the script writers, so the
    // vertex follows directly at byte 12.
    VertexBuffer_Position(RValue_RefIndex(&vb), 3, 4);
    VertexBuffer_Colour(RValue_RefIndex(&vb), 0x0000FF, 2.0);
    VertexBuffer_Colour(31, 0, 1);  // no such buffer: nothing
    Call("vertex_end", {vb});
    // The lenient writers drop misuse silently: neither the oversized float4 nor the missing
    // buffer 31 raised an error.
    EXPECT_EQ(errors.Count(), 0);
    Builtins_SelectVertexBuilders(true);
    VertexBufferRecord* r = Of(vb);
    EXPECT_EQ(r->vertexCount, 2u);
    // Two vertices of 12 bytes and nothing more: the refused float4 left the write position where
    // it was.
    EXPECT_EQ(r->used, 24u);
    float xy[2];
    std::memcpy(xy, r->data + 12, 8);
    EXPECT_EQ(xy[0], 3.0f);
    // The second vertex's colour starts at 12 + 8 = 20. Its alpha of 2.0 is clamped to 0xFF
    // instead of wrapping round.
    EXPECT_EQ(std::vector<uint8_t>(r->data + 20, r->data + 24), std::vector<uint8_t>({0xFF, 0, 0, 0xFF}));
}

TEST_F(VertexBufferTest, FrozenAndUnfrozenBuffersDrawTheSamePixels) {
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    RValue vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    Quad(vb, 0, 0, 32, 64, double(0x0000FF));  // red: colour bytes R, G, B
    Call("vertex_end", {vb});
    Graphics::BeginFrame();
    // The unfrozen round has to come first, because freezing cannot be undone and, as checked
    // below, a second freeze is refused.
    for (bool frozen : {false, true}) {
        ClearBackBuffer(0, 0, 0, 1);
        if (frozen) {
            EXPECT_EQ(Call("vertex_freeze", {vb}).val, 0.0);
        }
        EXPECT_EQ(Of(vb)->frozen, frozen ? 1 : 0);
        Call("vertex_submit", {vb, Num(4), Num(-1)});
        Graphics::Flush();
        // Inside a frame the draws go to the screen texture, while ReadPixel looks at the back
        // buffer, so the picture has to be copied across before it is probed.
        Graphics::CopyScreenToBackBuffer();
        const Pixel left = ReadPixel(10, 30), right = ReadPixel(50, 30);
        ExpectNear(left, {255, 0, 0, 255}, 2, frozen ? "frozen left" : "left");
        // The probe's alpha is replaced by 0 on both sides, so the comparison covers colour alone
        // and says nothing about the background's alpha.
        ExpectNear({right.r, right.g, right.b, 0}, {0, 0, 0, 0}, 2, frozen ? "frozen right" : "right");
    }
    Errors errors;
    Call("vertex_freeze", {vb});
    EXPECT_EQ(errors.Last(), "vertex_freeze: Illegal vertex buffer specified.");
    Call("vertex_submit", {vb, Num(6), Num(-1)});
    EXPECT_EQ(errors.Last(), "vertex_submit: Primitive type error.");
    Graphics::EndFrame();
}

// Lighting on the 36-byte format (3D position, colour, texture coordinate,
// normal): a white directional light along +z lights the quad whose normal
// faces it at its full vertex colour and leaves the one facing away at the
// ambient colour; with lighting off both keep their vertex colour.
TEST_F(VertexBufferTest, LitTrianglesTakeTheLightsAndTheAmbientColour) {
    // The fixture registers the format, vertex buffer and byte buffer functions. The lighting
    // calls used here need the 3D set as well.
    Builtins_Register3D();
    Lights_Reset();
    RValue format = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord",
                            "vertex_format_add_normal"});
    RValue vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    // Writes one full-height quad in the attribute order of the format, 12 + 4 + 8 + 12 = 36 bytes
    // a vertex, with the same normal at all six vertices so the shade is even across it.
    auto quad = [&](float x0, float x1, float nz) {
        const float l = ClipX(x0), r = ClipX(x1), t = ClipY(0), b = ClipY(64);
        const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        for (const auto& c : corners) {
            Call("vertex_position_3d", {vb, Num(c[0]), Num(c[1]), Num(0)});
            Call("vertex_colour", {vb, Num(double(0x00C0FF)), Num(1)});  // R 255, G 192, B 0
            Call("vertex_texcoord", {vb, Num(0), Num(0)});
            Call("vertex_normal", {vb, Num(0), Num(0), Num(nz)});
        }
    };
    // The light travels along +z, so a normal of -1 points back towards it and receives it in
    // full, while a normal of +1 receives none.
    quad(0, 32, -1);  // faces the light
    quad(32, 64, 1);  // faces away
    Call("vertex_end", {vb});
    Call("draw_light_define_direction", {Num(0), Num(0), Num(0), Num(1), Num(double(0xFFFFFF))});
    Call("draw_light_enable", {Num(0), Num(1)});
    Call("draw_light_define_ambient", {Num(double(0x302010))});  // R 16, G 32, B 48
    Graphics::BeginFrame();
    // The same buffer is drawn lit and then unlit, so the difference comes from the lighting
    // switch alone. The unlit round comes last and leaves lighting off.
    for (bool lit : {true, false}) {
        Call("draw_set_lighting", {Num(lit ? 1 : 0)});
        ClearBackBuffer(0, 0, 0, 1);
        Call("vertex_submit", {vb, Num(4), Num(-1)});
        Graphics::Flush();
        Graphics::CopyScreenToBackBuffer();
        const Pixel facing = ReadPixel(10, 30), away = ReadPixel(50, 30);
        // Lit: min(light x colour + ambient, 1).
        ExpectNear(facing, {255, lit ? 224 : 192, lit ? 48 : 0, 255}, 3, lit ? "lit, facing" : "unlit, facing");
        // For the quad facing the light, green is 192 + 32 = 224, blue is 0 + 48 and red 255 + 16
        // is capped at 255. The one facing away gets no light, so the ambient 16, 32, 48 remains.
        ExpectNear(away, lit ? Pixel{16, 32, 48, 255} : Pixel{255, 192, 0, 255}, 3, lit ? "lit, away" : "unlit, away");
    }
    Graphics::EndFrame();
    // The lights are global state, so the light and the ambient colour defined here are removed
    // before another test draws.
    Lights_Reset();
}

// The tile path: one position-and-colour buffer (12 bytes a vertex) per
// 32 x 32 tile, built once, frozen, and drawn every frame under a world
// translation to its tile. The picture, 8 x 8 cells of 8 pixels, is the
// reference the frames are compared with.
TEST_F(VertexBufferTest, FrozenTileBuffersDrawTheReferencePictureEveryFrame) {
    static const char* const kPicture[8] = {"RR..GG..", "RR..GG..", "..BB...W", "..BB..WW",
                                            "GGGG....", "....RRRR", "B.B.B.B.", "WWWWWWWW"};
    // Colours are written as script numbers, with red in the lowest byte. W is the default branch,
    // and the empty cell '.' has to be handled before the call, since it would come out white.
    auto colourOf = [](char c) {
        switch (c) {
            case 'R': return 0x0000FF;
            case 'G': return 0x00FF00;
            case 'B': return 0xFF0000;
            default: return 0xFFFFFF;
        }
    };
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    std::vector<RValue> tiles;
    for (int tile = 0; tile < 4; ++tile) {
        RValue vb = Call("vertex_create_buffer");
        Call("vertex_begin", {vb, format});
        // Tiles are numbered row by row: tile 3 has its first cell at column (3 % 2) x 4 = 4 and
        // row (3 / 2) x 4 = 4 of the picture.
        const int cx0 = (tile % 2) * 4, cy0 = (tile / 2) * 4;
        uint32_t vertices = 0;
        for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 4; ++cx) {
                const char c = kPicture[cy0 + cy][cx0 + cx];
                if (c == '.') continue;
                // The corners are relative to the tile, from 0 to 32, and not to the picture. The
                // world matrix places the tile when it is drawn, so the frozen vertices never need
                // to change.
                const float l = float(cx * 8), t = float(cy * 8), r = l + 8, b = t + 8;
                const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
                for (const auto& p : corners) {
                    Call("vertex_position", {vb, Num(p[0]), Num(p[1])});
                    Call("vertex_colour", {vb, Num(colourOf(c)), Num(1)});
                }
                // Empty cells add no vertices, so the count differs from tile to tile and is
                // compared with the record's own count rather than with a constant.
                vertices += 6;
            }
        Call("vertex_end", {vb});
        ASSERT_EQ(Of(vb)->vertexCount, vertices);
        EXPECT_EQ(Of(vb)->used, vertices * 12u);
        EXPECT_EQ(Call("vertex_freeze", {vb}).val, 0.0);
        tiles.push_back(vb);
    }
    // The buffers are frozen once and drawn in three frames, so a frozen buffer used up or altered
    // by its first draw would show in the second or third.
    for (int frame = 0; frame < 3; ++frame) {
        Graphics::BeginFrame();
        Graphics::Clear(0xFF000000u, 1.0f, 0, 7);
        Graphics::SetViewArea(0, 0, float(kSize), float(kSize), 0);
        for (int tile = 0; tile < 4; ++tile) {
            float world[16];
            Matrix_Identity(world);
            // Elements 12 and 13 hold the x and y translation, in pixels because of the view area
            // set above. Tile 3 is moved by (32, 32).
            world[12] = float((tile % 2) * 32);
            world[13] = float((tile / 2) * 32);
            Graphics::SetMatrix(Graphics::kMatrixWorld, world);
            Call("vertex_submit", {tiles[size_t(tile)], Num(4), Num(-1)});
        }
        Graphics::EndFrame();
        // Hands back a newly allocated copy of the pixels, four bytes each, which belongs to the
        // caller and is released with VN_FREE at the end of the round.
        uint8_t* screen = Graphics::ReadSurfaceRect(g_ScreenDeviceTexture, 0, 0, kSize, kSize);
        ASSERT_NE(screen, nullptr);
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const char c = kPicture[y / 8][x / 8];
                const int want = c == '.' ? 0 : colourOf(c);
                // Rows are tightly packed, so pixel (x, y) starts at (y x 64 + x) x 4, with red
                // first.
                const uint8_t* p = screen + (size_t(y) * kSize + size_t(x)) * 4;
                const int r = want & 0xFF, g = (want >> 8) & 0xFF, b = (want >> 16) & 0xFF;
                if (std::abs(p[0] - r) > 2 || std::abs(p[1] - g) > 2 || std::abs(p[2] - b) > 2 || p[3] != 255) {
                    // Reports the first five wrong pixels by position and goes on counting the
                    // rest, so a picture that is wrong throughout does not flood the log.
                    if (wrong++ < 5) ADD_FAILURE() << "frame " << frame << " pixel " << x << "," << y;
                }
            }
        VN_FREE(screen);
        EXPECT_EQ(wrong, 0) << "frame " << frame;
    }
    // The view area and the tile translations stay in the global matrices, so they are put back to
    // the identity that the other tests draw with.
    float identity[16];
    Matrix_Identity(identity);
    Graphics::SetMatrices(identity, identity, identity);
}

// The off-view test of a box of positions under the current matrices:
// only a box wholly beyond one side of the clip volume is off view.
TEST_F(VertexBufferTest, BoxesAreOffViewOnlyWhenWhollyBeyondOneSide) {
    float identity[16];
    Matrix_Identity(identity);
    Graphics::SetMatrices(identity, identity, identity);
    struct Case {
        const char* name;
        float box[4];
        bool off;
    };
    // A box is left, bottom, right, top in clip space, where the view runs from -1 to 1. Touching
    // an edge counts as in view: a left side of exactly 1.0 is kept and 1.01 is off.
    const Case cases[] = {
        {"inside", {-0.5f, -0.5f, 0.5f, 0.5f}, false},
        {"over the right side", {0.5f, -0.5f, 1.5f, 0.5f}, false},
        {"touching the right side", {1.0f, -0.5f, 2.0f, 0.5f}, false},
        {"covering the whole view", {-5, -5, 5, 5}, false},
        {"right", {1.01f, -0.5f, 2.0f, 0.5f}, true},
        {"left", {-3, -0.5f, -1.5f, 0.5f}, true},
        {"above", {-0.5f, 1.2f, 0.5f, 2}, true},
        {"below", {-0.5f, -4, 0.5f, -1.1f}, true},
        {"right and above", {1.5f, 1.5f, 2, 2}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(view_cull::BoxOffView(c.box, 0), c.off) << c.name;
    // The world matrix moves the box: the box right of the view is back in it.
    float world[16];
    Matrix_Identity(world);
    // The shift of -1.6 takes the right-hand box from 1.01 .. 2 to -0.59 .. 0.4, into view, and
    // the inside box from -0.5 .. 0.5 to -2.1 .. -1.1, beyond the left side.
    world[12] = -1.6f;
    Graphics::SetMatrix(Graphics::kMatrixWorld, world);
    EXPECT_FALSE(view_cull::BoxOffView(cases[4].box, 0));
    EXPECT_TRUE(view_cull::BoxOffView(cases[0].box, 0)) << "the inside box moved off the left";
    // A projection that puts the box behind the eye (w <= 0) is never culled.
    float behind[16];
    Matrix_Identity(behind);
    // With this element at -1 the corners get w = -1. Comparing x with w means nothing for points
    // behind the eye, so the test has to give up and report the box as not off view.
    behind[15] = -1;
    Graphics::SetMatrices(identity, identity, behind);
    EXPECT_FALSE(view_cull::BoxOffView(cases[4].box, 0));
    Graphics::SetMatrices(identity, identity, identity);
    // Positions that are not finite give no box.
    float box[4];
    // Two positions of 8 bytes, the second with a NaN as its x. Taking both must fail, since
    // comparisons with NaN are false and would let it slip out of the box. Taking one stops before
    // it.
    const float positions[4] = {0, 0, NAN, 0};
    EXPECT_FALSE(view_cull::PositionBox(reinterpret_cast<const uint8_t*>(positions), 8, 0, 2, box));
    EXPECT_TRUE(view_cull::PositionBox(reinterpret_cast<const uint8_t*>(positions), 8, 0, 1, box));
}

// A frozen buffer and a script primitive off the view draw nothing, and the
// same geometry moved into view by the world matrix draws: the test uses
// the matrices of the draw, not those of the freeze.
TEST_F(VertexBufferTest, OffViewDrawsAreSkippedButTheMatrixOfTheDrawCounts) {
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    RValue vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    Quad(vb, 72, 8, 104, 40, double(0x0000FF));  // red, wholly right of the 64-pixel target
    Call("vertex_end", {vb});
    EXPECT_EQ(Call("vertex_freeze", {vb}).val, 0.0);
    // Freezing has to work out the box of the positions, because the off-view test at the draw
    // relies on it.
    ASSERT_EQ(Of(vb)->boxKnown, 1);
    float identity[16], world[16];
    Matrix_Identity(identity);
    Matrix_Identity(world);
    // The 64 pixels are the full width of the target, so the shift is -2 in clip units, and both
    // shapes move from columns 72 .. 104 to 8 .. 40.
    world[12] = ClipX(8) - ClipX(72);  // 64 pixels left: pixels 8 .. 40
    // The buffer is frozen while it lies off the view and drawn there first. If the decision were
    // taken at the freeze or remembered from the first draw, the second round would stay black.
    for (bool moved : {false, true}) {
        Graphics::SetMatrices(moved ? world : identity, identity, identity);
        Graphics::BeginFrame();
        ClearBackBuffer(0, 0, 0, 1);
        Call("vertex_submit", {vb, Num(4), Num(-1)});
        // A green script primitive at pixels 72 .. 104, 44 .. 60.
        GR_Draw_Primitive_Begin(4, -1);
        const float l = ClipX(72), r = ClipX(104), t = ClipY(44), b = ClipY(60);
        const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        for (const auto& c : corners) GR_Draw_Vertex_Colour(c[0], c[1], 0x00FF00, 1);
        GR_Draw_Primitive_End();
        Graphics::Flush();
        Graphics::CopyScreenToBackBuffer();
        // Both probes are in column 20, inside the moved shapes: row 20 in the buffer's quad (rows
        // 8 to 40) and row 52 in the primitive (rows 44 to 60).
        const Pixel quad = ReadPixel(20, 20), strip = ReadPixel(20, 52);
        if (moved) {
            ExpectNear(quad, {255, 0, 0, 255}, 2, "moved buffer");
            ExpectNear(strip, {0, 255, 0, 255}, 2, "moved primitive");
        } else {
            ExpectNear({quad.r, quad.g, quad.b, 0}, {0, 0, 0, 0}, 2, "buffer off view");
            ExpectNear({strip.r, strip.g, strip.b, 0}, {0, 0, 0, 0}, 2, "primitive off view");
        }
        Graphics::EndFrame();
    }
    Graphics::SetMatrices(identity, identity, identity);
}

// A frozen triangle list draws only its runs of vertices that are not
// wholly off the view, in order, with the matrices of the draw; a range
// that does not start on a triangle of the buffer stays one draw. The
// pixels are those of the unfrozen buffer. Drawn in the adding blend, where
// overdraw shows, so that the list itself is drawn (in the normal blend its
// opaque rectangles would draw their cover).
TEST_F(VertexBufferTest, FrozenTriangleListsLeaveOutTheirRunsOffTheView) {
    RenderStateManager::SetBlendMode(1);
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    RValue vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    // Three runs of 32 quads: red over the top left, off the view to the
    // right, green over the bottom right.
    for (int i = 0; i < 32; ++i) Quad(vb, 0, 0, 32, 32, double(0x0000FF));
    for (int i = 0; i < 32; ++i) Quad(vb, 72, 8, 80, 16, double(0xFFFFFF));
    for (int i = 0; i < 32; ++i) Quad(vb, 32, 32, 64, 64, double(0x00FF00));
    Call("vertex_end", {vb});
    // The expected draws below are written for blocks of 192 vertices. Another block size would
    // make runs straddle blocks, and this stops the build instead of leaving puzzling failures.
    static_assert(kVertexCullBlock == 192, "the runs above are one block each");
    constexpr uint32_t kStride = 12;
    struct Draw {
        uint32_t count, byteOffset;
    };
    float identity[16], left[16];
    Matrix_Identity(identity);
    Matrix_Identity(left);
    // Shifted by 72 pixels, the middle run lands on columns 0 to 8, while red moves to -72 .. -40
    // and green to -40 .. -8, so the middle block is the one left to draw.
    left[12] = ClipX(0) - ClipX(72);  // 72 pixels left: only the middle run in view
    struct Case {
        const char* what;
        int first, count;  // count -1: vertex_submit
        const float* world;
        std::vector<Draw> draws;
    };
    // The second case covers vertices 96 to 575: the latter half of the first block, none of the
    // middle one and the whole last one. The third starts at vertex 1, which is no multiple of 3,
    // so its triangles straddle those of the buffer and it stays a single draw of 570.
    const Case cases[] = {
        {"whole buffer", 0, -1, identity, {{192, 0}, {192, 384 * kStride}}},
        {"a range from inside the first run", 96, 480, identity, {{96, 96 * kStride}, {192, 384 * kStride}}},
        {"a range off the triangles' grid", 1, 570, identity, {{570, 1 * kStride}}},
        {"moved by the world matrix", 0, -1, left, {{192, 192 * kStride}}},
    };
    // Filled in the unfrozen round, four probes for each case in order, so probe k of case n is
    // found at n x 4 + k in the frozen round.
    std::vector<Pixel> unfrozen;
    for (bool frozen : {false, true}) {
        if (frozen) {
            // Freezing happens after the unfrozen pictures have been taken, since there is no way
            // back. The boxes per block, made at the freeze, are what allows single runs to be
            // left out.
            ASSERT_EQ(Call("vertex_freeze", {vb}).val, 0.0);
            ASSERT_NE(Of(vb)->blockBoxes, nullptr);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Graphics::SetMatrices(c.world, identity, identity);
            Graphics::BeginFrame();
            Graphics::Clear(0xFF000000u, 1, 0, 1);
            // Cleared after the frame has begun and the target has been cleared, so the draws
            // counted are those of the submission alone.
            d3d11::TestHook_ClearRecords();
            if (c.count < 0) Call("vertex_submit", {vb, Num(4), Num(-1)});
            else Call("vertex_submit_ext", {vb, Num(4), Num(-1), Num(c.first), Num(c.count)});
            Graphics::Flush();
            // The draw list is checked for the frozen buffer alone. The unfrozen one goes through
            // the batcher and serves as the reference for the pixels.
            if (frozen) {
                ASSERT_EQ(d3d11::TestHook_DrawCount(), c.draws.size());
                for (uint32_t i = 0; i < c.draws.size(); ++i) {
                    const d3d11::DrawRecord r = d3d11::TestHook_Draw(i);
                    EXPECT_EQ(r.vertexCount, c.draws[i].count) << i;
                    // The list's first vertex drawn: an index list's start,
                    // or the list's own offset.
                    EXPECT_EQ(r.indexed ? r.first * kStride : r.byteOffset + r.first * r.stride, c.draws[i].byteOffset) << i;
                }
            }
            Graphics::CopyScreenToBackBuffer();
            // The red and green runs, the middle run moved into view, black.
            const int probes[4][2] = {{16, 16}, {48, 48}, {4, 12}, {48, 16}};
            for (int k = 0; k < 4; ++k) {
                const Pixel p = ReadPixel(probes[k][0], probes[k][1]);
                if (!frozen) {
                    unfrozen.push_back(p);
                    continue;
                }
                // The case number is the distance of c from the start of the array, which works
                // because the loop takes the cases by reference and not as copies.
                const Pixel& want = unfrozen[size_t(&c - cases) * 4 + size_t(k)];
                EXPECT_EQ(p.r, want.r) << k;
                EXPECT_EQ(p.g, want.g) << k;
                EXPECT_EQ(p.b, want.b) << k;
            }
            Graphics::EndFrame();
        }
        // Checks the reference itself against known colours, because two equally wrong pictures
        // would agree with each other. Entry 3 x 4 + 2 = 14 is the middle run's probe in the moved
        // case.
        if (!frozen) {
            ExpectNear(unfrozen[0], {255, 0, 0, 255}, 2, "red run");
            ExpectNear(unfrozen[1], {0, 255, 0, 255}, 2, "green run");
            ExpectNear(unfrozen[3 * 4 + 2], {255, 255, 255, 255}, 2, "middle run moved into view");
        }
    }
    Graphics::SetMatrices(identity, identity, identity);
    // The blend mode outlasts the buffer, so the normal blend is selected again for whatever draws
    // next.
    RenderStateManager::SetBlendMode(0);
}

// A frozen buffer whose vertices repeat draws through an index list of its
// distinct vertices, and covers every pixel as its list drawn unfrozen does:
// half-transparent quads that overlap, blended in order, as whole lists, a
// range, runs of it off the view, strips and lines. A buffer of distinct
// vertices keeps its list.
TEST_F(VertexBufferTest, FrozenBuffersDrawTheirIndexListAsTheirListPixelForPixel) {
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    RValue vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    // Like the fixture's Quad but with an alpha. At 0.5 the result of overlapping quads depends on
    // their order, so a triangle drawn twice, left out or out of turn changes the pixels.
    auto quad = [&](float x0, float y0, float x1, float y1, double colour, double alpha) {
        const float l = ClipX(x0), r = ClipX(x1), t = ClipY(y0), b = ClipY(y1);
        const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        for (const auto& c : corners) {
            Call("vertex_position", {vb, Num(c[0]), Num(c[1])});
            Call("vertex_colour", {vb, Num(colour), Num(alpha)});
        }
    };
    // 40 quads stepping across the target, overlapping their neighbours, in
    // three colours at alpha 0.5; then 40 off the view to the right; then 40
    // more over the first.
    const double colours[3] = {double(0x0000FF), double(0x00C800), double(0xC80000)};
    for (int i = 0; i < 40; ++i) quad(float(i), float(i % 9) * 3, float(i) + 14, float(i % 9) * 3 + 20, colours[i % 3], 0.5);
    for (int i = 0; i < 40; ++i) quad(80 + float(i), 10, 90 + float(i), 20, colours[i % 3], 0.5);
    for (int i = 0; i < 40; ++i) quad(float(i % 8) * 7, 30 + float(i % 5), float(i % 8) * 7 + 12, 50, colours[(i + 1) % 3], 0.5);
    Call("vertex_end", {vb});
    const uint32_t vertices = Of(vb)->vertexCount;
    // 3 groups x 40 quads x 6 vertices = 720. Each quad repeats two of its corners, and that
    // repetition is what makes an index list worth having.
    ASSERT_EQ(vertices, 720u);
    struct Case {
        const char* what;
        int primitive, first, count;  // count -1: vertex_submit
    };
    // The ranges are chosen to differ in alignment: 36 is a multiple of both 3 and 6, while 7
    // falls inside a triangle. The strip and the lines read the same vertices in another grouping,
    // which the index list has to preserve.
    const Case cases[] = {
        {"whole list", 4, 0, -1},
        {"a range of whole triangles", 4, 36, 480},
        {"a range off the triangles' grid", 4, 7, 500},
        {"as a strip", 5, 0, 200},
        {"as lines", 2, 10, 400},
    };
    // Draws one case over a fresh background in a frame of its own and returns the screen's bytes,
    // so that pictures can be compared whole. A failed read gives an empty vector.
    auto frame = [&](const Case& c) {
        Graphics::BeginFrame();
        Graphics::Clear(0xFF402010u, 1, 0, 1);
        if (c.count < 0) Call("vertex_submit", {vb, Num(c.primitive), Num(-1)});
        else Call("vertex_submit_ext", {vb, Num(c.primitive), Num(-1), Num(c.first), Num(c.count)});
        Graphics::EndFrame();
        uint8_t* screen = Graphics::ReadSurfaceRect(g_ScreenDeviceTexture, 0, 0, kSize, kSize);
        std::vector<uint8_t> px;
        if (screen != nullptr) px.assign(screen, screen + kSize * kSize * 4);
        VN_FREE(screen);
        return px;
    };
    float identity[16];
    Matrix_Identity(identity);
    Graphics::SetMatrices(identity, identity, identity);
    std::vector<std::vector<uint8_t>> lists;
    // The reference pictures have to be taken before the freeze, while the vertices are still
    // drawn as a plain list.
    for (const Case& c : cases) lists.push_back(frame(c));
    ASSERT_EQ(Call("vertex_freeze", {vb}).val, 0.0);
    ASSERT_NE(Of(vb)->indexed, nullptr);
    EXPECT_EQ(Of(vb)->device, nullptr);  // the list goes up only when a draw needs it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter runs on across draws, so it is read before and compared after. This proves
        // that the index list was used; equal pixels alone would not.
        const uint64_t indexed = d3d11::Stats_Counters().indexedDraws;
        const std::vector<uint8_t> px = frame(c);
        EXPECT_GT(d3d11::Stats_Counters().indexedDraws, indexed);
        ASSERT_EQ(px.size(), lists[size_t(&c - cases)].size());
        // A submission of no vertices leaves the bare background. Differing from it rules out that
        // the two pictures agree merely because nothing was drawn.
        EXPECT_NE(px, frame(Case{"nothing", 4, 0, 0}));
        size_t wrong = 0;
        for (size_t i = 0; i < px.size(); ++i) wrong += px[i] != lists[size_t(&c - cases)][i];
        EXPECT_EQ(wrong, 0u);
    }

    // Distinct vertices: no index list, the list drawn.
    RValue distinct = Call("vertex_create_buffer");
    Call("vertex_begin", {distinct, format});
    // The x values 0, 5, 10 .. 55 differ for all twelve vertices, so none repeats and an index
    // list would save nothing. The plain list therefore goes to the device at the freeze.
    for (int i = 0; i < 12; ++i) {
        Call("vertex_position", {distinct, Num(ClipX(float(i * 5))), Num(ClipY(float(i % 2) * 40))});
        Call("vertex_colour", {distinct, Num(double(0xFFFFFF)), Num(1)});
    }
    Call("vertex_end", {distinct});
    ASSERT_EQ(Call("vertex_freeze", {distinct}).val, 0.0);
    EXPECT_EQ(Of(distinct)->indexed, nullptr);
    EXPECT_NE(Of(distinct)->device, nullptr);
}

// The cover of a list of rectangles (x0, y0, x1, y1, colour word), each as
// two triangles in the given corner order.
struct CoverVertex {
    float x, y;
    uint32_t colour;
};
// Expands each rectangle to six vertices and hands them to Build as raw bytes, with stride and
// offsets taken from CoverVertex. Whether Build accepted the list goes to made, separately from
// the rectangles, so a refusal is not mistaken for an empty cover.
std::vector<rect_cover::Rect> CoverOf(const std::vector<rect_cover::Rect>& list, bool* made) {
    std::vector<CoverVertex> v;
    for (const rect_cover::Rect& q : list) {
        const float corners[6][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x0, q.y1}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x0, q.y1}};
        for (const auto& c : corners) v.push_back({c[0], c[1], q.colour});
    }
    std::vector<rect_cover::Rect> out;
    *made = rect_cover::Build(reinterpret_cast<const uint8_t*>(v.data()), sizeof(CoverVertex), uint32_t(v.size()),
                              offsetof(CoverVertex, x), offsetof(CoverVertex, colour), out);
    return out;
}

TEST(RectCoverTest, MergesOnlyARectangleIntoTheOneBeforeItWhenTheirUnionIsARectangle) {
    const uint32_t a = 0xFF0000FFu, b = 0xFF00FF00u;
    struct Case {
        const char* what;
        std::vector<rect_cover::Rect> list, want;
    };
    // In the first case 0 .. 3 and 2 .. 5 share their rows and become 0 .. 5, and with 4 .. 7 that
    // grows to 0 .. 7. In the step down the two squares share neither rows nor columns, so their
    // union has a notch and both stay.
    const Case cases[] = {
        {"a row of overlapping squares", {{0, 0, 3, 3, a}, {2, 0, 5, 3, a}, {4, 0, 7, 3, a}}, {{0, 0, 7, 3, a}}},
        {"a column of touching squares", {{1, 0, 3, 2, a}, {1, 2, 3, 4, a}}, {{1, 0, 3, 4, a}}},
        {"inside the one before, and holding it", {{0, 0, 4, 4, a}, {1, 1, 2, 2, a}, {-1, -1, 5, 5, a}},
         {{-1, -1, 5, 5, a}}},
        {"a gap between", {{0, 0, 2, 2, a}, {3, 0, 5, 2, a}}, {{0, 0, 2, 2, a}, {3, 0, 5, 2, a}}},
        {"a step down", {{0, 0, 2, 2, a}, {1, 1, 3, 3, a}}, {{0, 0, 2, 2, a}, {1, 1, 3, 3, a}}},
        {"one edge across shared", {{0, 0, 2, 2, a}, {1, 0, 3, 3, a}, {2, 1, 4, 3, a}},
         {{0, 0, 2, 2, a}, {1, 0, 3, 3, a}, {2, 1, 4, 3, a}}},
        {"another colour", {{0, 0, 2, 2, a}, {1, 0, 3, 2, b}}, {{0, 0, 2, 2, a}, {1, 0, 3, 2, b}}},
        // The second a-square would join the first, but b lies between them.
        {"another colour between", {{0, 0, 2, 2, a}, {1, 0, 3, 2, b}, {2, 0, 4, 2, a}},
         {{0, 0, 2, 2, a}, {1, 0, 3, 2, b}, {2, 0, 4, 2, a}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool made = false;
        const std::vector<rect_cover::Rect> got = CoverOf(c.list, &made);
        // Merging nothing is still a success: the cover is then the list itself, in the same
        // order.
        ASSERT_TRUE(made);
        ASSERT_EQ(got.size(), c.want.size());
        // Compared position by position, because the order matters: where colours overlap, the
        // later rectangle has to end on top.
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x0, c.want[i].x0) << i;
            EXPECT_EQ(got[i].y0, c.want[i].y0) << i;
            EXPECT_EQ(got[i].x1, c.want[i].x1) << i;
            EXPECT_EQ(got[i].y1, c.want[i].y1) << i;
            EXPECT_EQ(got[i].colour, c.want[i].colour) << i;
        }
    }
}

TEST(RectCoverTest, RefusesListsThatAreNotFlatOpaqueRectangles) {
    const uint32_t a = 0xFF0000FFu;
    // A square that Build accepts, as the last check confirms. The cases spoil one thing at a
    // time, so a refusal can be traced to that one change.
    const CoverVertex square[6] = {{0, 0, a}, {2, 0, a}, {0, 2, a}, {2, 0, a}, {2, 2, a}, {0, 2, a}};
    struct Case {
        const char* what;
        int vertex;  // the vertex changed, -1 none
        CoverVertex to;
        uint32_t count;
    };
    // The limits are tested closely: the translucent case lowers one alpha from 0xFF to 0xFE, and
    // the first case passes five of the six vertices.
    const Case cases[] = {
        {"not whole rectangles", -1, {}, 5},
        {"translucent", 0, {0, 0, 0xFE0000FFu}, 6},
        {"a colour that changes within the rectangle", 4, {2, 2, 0xFF00FF00u}, 6},
        {"both triangles leave out adjacent corners", 2, {2, 2, a}, 6},  // the first is then (0,0) (2,0) (2,2)
        {"a corner repeated", 1, {0, 0, a}, 6},
        {"a point off the box's corners", 4, {2, 1, a}, 6},
        {"an empty box", -2, {}, 6},
        {"not a number", 3, {NAN, 0, a}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CoverVertex> v(square, square + 6);
        if (c.vertex >= 0) v[size_t(c.vertex)] = c.to;
        // Flattens all six points onto y = 0. The vertices still agree with the corners of their
        // box, but the box has no area.
        if (c.vertex == -2)
            for (CoverVertex& p : v) p.y = 0;
        // Starts with three stale entries, so the check for an empty result proves that a refusal
        // clears the output and does not merely leave it alone.
        std::vector<rect_cover::Rect> out(3);
        EXPECT_FALSE(rect_cover::Build(reinterpret_cast<const uint8_t*>(v.data()), sizeof(CoverVertex), c.count,
                                       offsetof(CoverVertex, x), offsetof(CoverVertex, colour), out));
        EXPECT_TRUE(out.empty());
    }
    std::vector<rect_cover::Rect> out;
    EXPECT_TRUE(rect_cover::Build(reinterpret_cast<const uint8_t*>(square), sizeof(CoverVertex), 6,
                                  offsetof(CoverVertex, x), offsetof(CoverVertex, colour), out));
    EXPECT_EQ(out.size(), 1u);
}

// Every way of writing the six vertices from the box's four corners: taken
// exactly when each triangle has three distinct corners and the two leave
// out opposite ones, always as the same box (the usual order, which has a
// quick course of its own, among them in each orientation).
TEST(RectCoverTest, TakesEveryCornerOrderWhoseTrianglesTileTheBox) {
    const uint32_t a = 0xFF0000FFu;
    const float xs[2] = {1, 4}, ys[2] = {2, 7};
    int taken = 0;
    // Six vertices with four possible corners each give 4^6 = 4096 orders, so two bits of the code
    // name the corner of one vertex. Bit 0 of a corner picks x and bit 1 picks y.
    for (int code = 0; code < 4096; ++code) {
        int corner[6];
        for (int i = 0; i < 6; ++i) corner[i] = (code >> (2 * i)) & 3;
        int left[2] = {-1, -1};
        for (int t = 0; t < 2; ++t) {
            // Collects the triangle's corners as a set of bits. Three distinct corners leave one
            // bit of 15 unset, and that is the corner left out; with a repeated corner no
            // comparison matches and the entry stays -1.
            const int seen = (1 << corner[3 * t]) | (1 << corner[3 * t + 1]) | (1 << corner[3 * t + 2]);
            for (int c = 0; c < 4; ++c)
                if (seen == (15 & ~(1 << c))) left[t] = c;
        }
        // Opposite corners differ in both bits, so their numbers give 3 under exclusive or: 0 ^ 3
        // and 1 ^ 2. The usual order 0 1 2, 1 3 2 leaves out 3 and 0, and the triangles meet along
        // the other diagonal.
        const bool tiles = left[0] >= 0 && left[1] >= 0 && (left[0] ^ left[1]) == 3;
        CoverVertex v[6];
        for (int i = 0; i < 6; ++i) v[i] = {xs[corner[i] & 1], ys[corner[i] >> 1], a};
        std::vector<rect_cover::Rect> out;
        const bool made = rect_cover::Build(reinterpret_cast<const uint8_t*>(v), sizeof(CoverVertex), 6,
                                            offsetof(CoverVertex, x), offsetof(CoverVertex, colour), out);
        ASSERT_EQ(made, tiles) << "corners " << corner[0] << corner[1] << corner[2] << corner[3] << corner[4]
                               << corner[5];
        if (!made) continue;
        ++taken;
        // The rectangle has to come out with its smaller coordinates first, whichever corner the
        // vertices began with.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].x0, 1.0f);
        EXPECT_EQ(out[0].y0, 2.0f);
        EXPECT_EQ(out[0].x1, 4.0f);
        EXPECT_EQ(out[0].y1, 7.0f);
    }
    // Four pairs of opposite left-out corners (two per diagonal, either
    // triangle first), each triangle's three corners in any of 6 orders.
    EXPECT_EQ(taken, 4 * 36);
    // An infinite corner in the usual order is refused, as in any other.
    const CoverVertex infinite[6] = {{0, 0, a}, {INFINITY, 0, a}, {0, 2, a}, {INFINITY, 0, a}, {INFINITY, 2, a}, {0, 2, a}};
    std::vector<rect_cover::Rect> out;
    EXPECT_FALSE(rect_cover::Build(reinterpret_cast<const uint8_t*>(infinite), sizeof(CoverVertex), 6,
                                   offsetof(CoverVertex, x), offsetof(CoverVertex, colour), out));
}

// A frozen strand of square cells (rows, columns and diagonal steps at whole
// and fractional pixels, two colours that overlap) draws its cover with
// fewer indices and the list's very pixels where overdraw cannot show, and
// its list where it can (adding blend, a rotated view) or where the list is
// not opaque.
TEST_F(VertexBufferTest, FrozenRectangleListsDrawTheirCoverAsTheirListPixelForPixel) {
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    // Builds the whole shape at a given alpha, so the opaque and the translucent buffer have the
    // same geometry and differ in the one property that decides whether a cover may be used.
    auto strand = [&](double alpha) {
        RValue vb = Call("vertex_create_buffer");
        Call("vertex_begin", {vb, format});
        auto cell = [&](float x, float y, float w, double colour) {
            const float l = ClipX(x), r = ClipX(x + w), t = ClipY(y), b = ClipY(y + w);
            const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
            for (const auto& c : corners) {
                Call("vertex_position", {vb, Num(c[0]), Num(c[1])});
                Call("vertex_colour", {vb, Num(colour), Num(alpha)});
            }
        };
        // Steps of 1 with cells 3 wide: the thirty squares share their rows and overlap, so they
        // can merge into a single rectangle from x = 2 to 34.
        for (int i = 0; i < 30; ++i) cell(2 + float(i), 4, 3, double(0xE2F3EE));        // a row
        for (int i = 0; i < 20; ++i) cell(40, 6 + float(i) * 2, 4, double(0xE2F3EE));   // a column
        for (int i = 0; i < 12; ++i) cell(4 + float(i) * 1.5f, 20 + float(i), 5, double(0x3040C0));  // a diagonal
        for (int i = 0; i < 24; ++i) cell(10.25f + float(i) * 0.5f, 40.5f, 2.5f, double(0x00C800));  // fractional
        for (int i = 0; i < 10; ++i) cell(30, 30 + float(i), 6, double(i % 2 == 0 ? 0xE2F3EE : 0x3040C0));
        // A tapering row, each square centred as a strand's cells are.
        for (int i = 0; i < 20; ++i) {
            // The width falls by one after every four cells, 5 down to 1, so neighbours of equal
            // width can merge and the steps between widths cannot.
            const float w = float(5 - i / 4);
            cell(40 + float(i), 56 - std::trunc(w / 2), w, double(0xE2F3EE));
        }
        Call("vertex_end", {vb});
        return vb;
    };
    struct Case {
        const char* what;
        int blend;        // bm_normal 0, bm_add 1
        float turn;       // the view's rotation, radians
        bool cover;
    };
    const Case cases[] = {
        {"normal blend", 0, 0, true},
        {"adding blend", 1, 0, false},
        {"a rotated view", 0, 0.01f, false},
    };
    auto frame = [&](const RValue& vb, const Case& c, uint64_t* indices) {
        float view[16];
        Matrix_Identity(view);
        view[0] = view[5] = std::cos(c.turn);
        // Together with the line before, this makes a rotation in the plane. Even 0.01 radians
        // takes the edges off the pixel axes, where a merged rectangle may no longer cover the
        // same pixels as its parts.
        view[1] = std::sin(c.turn), view[4] = -view[1];
        float identity[16];
        Matrix_Identity(identity);
        Graphics::SetMatrices(identity, view, identity);
        RenderStateManager::SetBlendMode(c.blend);
        Graphics::BeginFrame();
        Graphics::Clear(0xFF402010u, 1, 0, 1);
        const uint64_t before = d3d11::Stats_Counters().vertices;
        Call("vertex_submit", {vb, Num(4), Num(-1)});
        // The flush sends out whatever is still batched, so the counter's rise is the full number
        // of vertices or indices this submission drew.
        Graphics::Flush();
        *indices = d3d11::Stats_Counters().vertices - before;
        Graphics::EndFrame();
        // Blend mode and matrices are restored inside the helper, so one case cannot influence the
        // next.
        RenderStateManager::SetBlendMode(0);
        Graphics::SetMatrices(identity, identity, identity);
        uint8_t* screen = Graphics::ReadSurfaceRect(g_ScreenDeviceTexture, 0, 0, kSize, kSize);
        std::vector<uint8_t> px;
        if (screen != nullptr) px.assign(screen, screen + kSize * kSize * 4);
        VN_FREE(screen);
        return px;
    };
    RValue opaque = strand(1);
    std::vector<std::vector<uint8_t>> lists;
    uint64_t listIndices = 0;
    for (const Case& c : cases) lists.push_back(frame(opaque, c, &listIndices));
    // 30 + 20 + 12 + 24 + 10 + 20 = 116 cells of six vertices give 696. Fixing the number before
    // the freeze gives the later comparisons a known base.
    ASSERT_EQ(listIndices, 116u * 6);
    ASSERT_EQ(Call("vertex_freeze", {opaque}).val, 0.0);
    // Both passes use the same frozen buffer and the same reference pictures, so what is rebuilt
    // after the device has been replaced has to match to the byte.
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass on a new device, where the cover is made again.
        if (pass == 1) Graphics::RecreateDevice();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (pass == 1 ? " on a new device" : ""));
            uint64_t indices = 0;
            const std::vector<uint8_t> px = frame(opaque, c, &indices);
            if (c.cover) {
                // Fewer than 348 of the 696 indices shows that the cover was drawn. Equal pixels
                // cannot tell, since the cover is meant to look the same as the list.
                EXPECT_LT(indices, listIndices / 2);
            } else {
                // The full count shows that the list itself was drawn. In the adding blend a pixel
                // covered by three cells is brightened three times, which a merged rectangle would
                // do once.
                EXPECT_EQ(indices, listIndices);
            }
            ASSERT_EQ(px.size(), lists[size_t(&c - cases)].size());
            size_t wrong = 0;
            for (size_t i = 0; i < px.size(); ++i) wrong += px[i] != lists[size_t(&c - cases)][i];
            EXPECT_EQ(wrong, 0u);
        }
    }
    EXPECT_EQ(Of(opaque)->coverState, 1);

    // Translucent cells: no cover, the list drawn.
    RValue translucent = strand(0.5);
    ASSERT_EQ(Call("vertex_freeze", {translucent}).val, 0.0);
    uint64_t indices = 0;
    frame(translucent, cases[0], &indices);
    EXPECT_EQ(indices, listIndices);
    // The refusal is recorded as a state of its own, apart from the 1 of a buffer with a cover,
    // and no cover object is kept.
    EXPECT_EQ(Of(translucent)->coverState, 2);
    EXPECT_EQ(Of(translucent)->cover, nullptr);
}

TEST_F(VertexBufferTest, FrozenBuffersStillDrawOnANewDevice) {
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    RValue vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    Quad(vb, 0, 0, 64, 32, double(0x00FF00));
    Call("vertex_end", {vb});
    EXPECT_EQ(Call("vertex_freeze", {vb}).val, 0.0);
    // The device is replaced between the freeze and the first draw, so the buffer cannot rely on
    // anything uploaded to the old one and has to be drawn from data the record still holds.
    Graphics::RecreateDevice();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Set after the new device is in place, so the quad's clip coordinates map straight to the
    // target's upper half.
    Graphics::SetMatrices(identity, identity, identity);
    Graphics::BeginFrame();
    ClearBackBuffer(0, 0, 0, 1);
    Call("vertex_submit", {vb, Num(4), Num(-1)});
    Graphics::Flush();
    Graphics::CopyScreenToBackBuffer();
    ExpectNear(ReadPixel(30, 10), {0, 255, 0, 255}, 2, "top half");
    const Pixel below = ReadPixel(30, 50);
    ExpectNear({below.r, below.g, below.b, 0}, {0, 0, 0, 0}, 2, "bottom half");
    Graphics::EndFrame();
}

TEST_F(VertexBufferTest, LargeRangesSplitOnlyForLists) {
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    RValue vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    // All vertices lie at one point, so nothing visible is drawn. The test is about how 20000
    // vertices are handed to the batcher, not about pixels.
    for (int i = 0; i < 20000; ++i) {
        Call("vertex_position", {vb, Num(0), Num(0)});
        Call("vertex_colour", {vb, Num(0), Num(1)});
    }
    Call("vertex_end", {vb});
    Graphics::BeginFrame();
    const uint32_t before = g_Batch.reservations;
    Call("vertex_submit", {vb, Num(4), Num(-1)});
    // Read as a difference, since the counter goes on from earlier work. The list is too large for
    // one reservation and is cut in two.
    EXPECT_EQ(g_Batch.reservations - before, 2u);
    EXPECT_EQ(g_Batch.count, 20000);  // both pieces, in order, in one batch
    Graphics::Flush();
    // A strip's triangles share vertices with their neighbours, so it is not cut in pieces as a
    // list is. The draw is refused with a message, and the count of reservations stays at 2.
    Call("vertex_submit", {vb, Num(5), Num(-1)});
    const std::string out = DebugText();
    EXPECT_NE(out.find("vertex_submit()::size exceeds maximum allowable size\n"), std::string::npos);
    EXPECT_EQ(g_Batch.reservations - before, 2u);
    // A range of it draws in one piece.
    Call("vertex_submit_ext", {vb, Num(4), Num(-1), Num(19994), Num(100)});
    // From vertex 19994 there are 6 vertices left, so the 100 asked for are cut to that. The
    // earlier flush emptied the batch, which is why the count is exactly 6.
    EXPECT_EQ(g_Batch.count, 6);
    Graphics::EndFrame();
}

TEST_F(VertexBufferTest, VertexToByteToVertexRoundTrip) {
    RValue format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    RValue vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    for (int i = 0; i < 5; ++i) {
        Call("vertex_position", {vb, Num(i), Num(10 + i)});
        Call("vertex_argb", {vb, Num(0x01020304 * (i + 1))});
    }
    Call("vertex_end", {vb});
    // A copy of all 5 x 12 = 60 bytes, taken before anything else touches the buffer. Later
    // expectations are slices of it, with vertex n starting at byte 12 x n.
    const std::vector<uint8_t> original(Of(vb)->data, Of(vb)->data + 60);

    RValue bytes = Call("buffer_create_from_vertex_buffer", {vb, Num(buffer_grow), Num(1)});
    IBuffer* b = Buffer_Get(RValue_RefIndex(&bytes));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(b->m_pData, b->m_pData + b->m_Size), original);
    // Asks for ten vertices from vertex 3 on, but two exist there, so the copy is shortened to
    // bytes 36 to 59 instead of being refused.
    RValue part = Call("buffer_create_from_vertex_buffer_ext", {vb, Num(buffer_fixed), Num(1), Num(3), Num(10)});
    IBuffer* p = Buffer_Get(RValue_RefIndex(&part));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p->m_pData, p->m_pData + p->m_Size),
              std::vector<uint8_t>(original.begin() + 36, original.end()));

    RValue back = Call("vertex_create_buffer_from_buffer", {bytes, format});
    ASSERT_NE(Of(back), nullptr);
    EXPECT_EQ(Of(back)->vertexCount, 5u);
    EXPECT_EQ(std::vector<uint8_t>(Of(back)->data, Of(back)->data + 60), original);
    // Here the start is given in bytes and the length in vertices: byte 12 is the second vertex,
    // and two vertices end at byte 36.
    RValue two = Call("vertex_create_buffer_from_buffer_ext", {bytes, format, Num(12), Num(2)});
    EXPECT_EQ(Of(two)->vertexCount, 2u);
    EXPECT_EQ(std::vector<uint8_t>(Of(two)->data, Of(two)->data + 24),
              std::vector<uint8_t>(original.begin() + 12, original.begin() + 36));

    // Into a byte buffer at an offset, and vertices from one buffer to another.
    RValue into = Call("buffer_create", {Num(8), Num(buffer_fixed), Num(1)});
    // Vertex 4 is the source, from byte 48. The target holds 8 bytes and writing starts at 2, so 6
    // of the vertex's 12 bytes fit, bytes 48 to 53, and the rest is dropped.
    Call("buffer_copy_from_vertex_buffer", {vb, Num(4), Num(1), into, Num(2)});
    EXPECT_EQ(std::vector<uint8_t>(Buffer_Get(RValue_RefIndex(&into))->m_pData + 2,
                                   Buffer_Get(RValue_RefIndex(&into))->m_pData + 8),
              std::vector<uint8_t>(original.begin() + 48, original.begin() + 54));
    RValue empty = Call("vertex_create_buffer");
    // Copies from vertex 3 of the source to vertex 1 of a buffer that has neither data nor a
    // format. It takes over the source's format, and two vertices placed after an unwritten one
    // make a count of 3.
    Call("vertex_update_buffer_from_vertex", {empty, Num(1), vb, Num(3)});
    VertexBufferRecord* e = Of(empty);
    EXPECT_EQ(e->format, Of(vb)->format);  // adopted
    EXPECT_EQ(e->vertexCount, 3u);
    EXPECT_EQ(std::vector<uint8_t>(e->data + 12, e->data + 36), std::vector<uint8_t>(original.begin() + 36, original.end()));
    // Offsets and size are in bytes for this function, unlike the vertex numbers in the call
    // before. It fills the first vertex, which the earlier copy had skipped.
    Call("vertex_update_buffer_from_buffer", {empty, Num(0), bytes, Num(0), Num(12)});
    EXPECT_EQ(std::vector<uint8_t>(e->data, e->data + 12), std::vector<uint8_t>(original.begin(), original.begin() + 12));

    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    // The negative offset of -4 is a multiple of 4, so it is refused for its sign and not for its
    // alignment. Start vertex 5 is the first one past the end, since the buffer holds vertices 0
    // to 4.
    const Case cases[] = {
        {"vertex_update_buffer_from_buffer", {vb, Num(2), bytes}, "vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element"},
        {"vertex_update_buffer_from_buffer", {vb, Num(0), bytes, Num(0), Num(6)}, "vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element"},
        {"vertex_update_buffer_from_buffer", {vb, Num(-4), bytes}, "vertex_update_buffer_from_buffer: destination offset must be a positive number"},
        {"vertex_update_buffer_from_buffer", {vb, Num(0), Num(30)}, "vertex_update_buffer_from_buffer: specified buffer doesn't exists"},
        {"vertex_update_buffer_from_buffer", {vb}, "vertex_update_buffer_from_buffer: Illegal argument count"},
        {"vertex_update_buffer_from_vertex", {vb, Num(0), vb}, "vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer"},
        {"buffer_create_from_vertex_buffer", {vb, Num(buffer_grow), Num(0)}, "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {vb, Num(1), Num(1), Num(5), Num(1)}, "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_create_from_vertex_buffer_ext", {vb, Num(1), Num(1), Num(0), Num(0)}, "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_copy_from_vertex_buffer", {vb, Num(0), Num(1), Num(31), Num(0)}, "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
        {"buffer_copy_from_vertex_buffer", {Num(30), Num(0), Num(1), into, Num(0)}, "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
        {"vertex_create_buffer_from_buffer_ext", {bytes, format, Num(4), Num(-1)}, "vertex_create_buffer_from_buffer_ext: could not create vertex buffer"},
    };
    for (const Case& c : cases) {
        Errors errors;
        Call(c.name, c.args);
        EXPECT_EQ(errors.Last(), c.error) << c.name;
    }
    Call("vertex_update_buffer_from_buffer", {vb, Num(12), bytes, Num(0), Num(12)});  // a whole vertex: fine
    // Freezing comes last because it ends the exchange with byte buffers: the same call that
    // succeeded at the start now returns the handle -1 and an error.
    Call("vertex_freeze", {vb});
    Errors errors;
    RValue none = Call("buffer_create_from_vertex_buffer", {vb, Num(buffer_grow), Num(1)});
    EXPECT_EQ(RValue_RefIndex(&none), -1);
    EXPECT_EQ(errors.Last(), "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
}

}  // namespace vertex_buffer_test
