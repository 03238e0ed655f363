// Surfaces on the offscreen renderer: the table, the target stack paired with
// the renderer's, clear on first use, pixel read-back by format, orientation
// through drawing and saving, the bitmap grab, and the builtins' messages.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Gif.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/MatrixBuiltins.h"
#include "runner/IO/GR_Window.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics/VertexBuffer.h"
#include "runner/Graphics/VertexFormat.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/Room.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/Values.h"

namespace surface_test {
namespace {

using namespace graphics_test;

// Runs the surface builtins by name through the function table, as a script call would, and
// compares their results with the GR_Surface and Graphics state beneath. Errors are suppressed for
// the whole test, so a refused call returns and its text can be read through LastError.
class SurfaceTest : public RendererTest {
protected:
    // The base comes first because the render targets belong to the renderer it brings up. The
    // graphics builtins are registered only when surface_create is not in the table yet, and the
    // last message is emptied so that no earlier text can satisfy a check.
    void SetUp() override {
        RendererTest::SetUp();
        Graphics::ResetRenderTargets();  // as each frame begins: entry 0 on the screen
        int32_t row = -1;
        if (!Function_Find("surface_create", &row)) Builtins_RegisterGraphic();
        g_ErrorsSuppressed = 1;
        g_LastErrorMessage[0] = 0;
    }
    // Entries are popped one at a time before anything is freed, so that the renderer's targets
    // unwind in step with the script's stack even when a test ended with surfaces still set. The
    // depth switch and the pending resize are global and would otherwise carry over into the next
    // test. The function table and the renderer go last.
    void TearDown() override {
        while (GR_Surface_StackCount() > 0) GR_Surface_ResetTarget();
        GR_Surface_ResetStack();
        GR_Surface_FreeAll();
        GR_Surface_SetDepthEnabled(true);
        GR_Surface_ClearPendingResize();
        Buffer_DeleteAll();
        for (RValue& v : held_) RValue_FreeIfCounted(&v);
        held_.clear();
        Graphics::ResetRenderTargets();
        g_ErrorsSuppressed = 0;
        Function_FreeTable();
        RendererTest::TearDown();
    }

    // Copies the arguments, passes pointers to the copies as the builtin expects, and releases the
    // counted ones afterwards, so a string made for the call needs no clean-up by the caller. The
    // result is kept in held_ and returned by reference, which lets a test look into an array
    // result without freeing it.
    RValue& Call(const char* name, std::initializer_list<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        std::vector<RValue> values(args);
        std::vector<RValue*> pointers;
        // The pointers are taken once values has its final size, since growing the vector would
        // move the elements they name.
        for (RValue& v : values) pointers.push_back(&v);
        held_.push_back(Undefined());
        RValue& result = held_.back();
        Function_CallBuiltin(nullptr, nullptr, result, int32_t(values.size()), row, pointers.data());
        for (RValue& v : values) RValue_FreeIfCounted(&v);
        return result;
    }
    static double N(const RValue& v) { return RValue_AsReal(&v); }
    static std::string LastError() { return g_LastErrorMessage; }

    // The builtin returns a reference value and this gives back its bare index. Tests pass that
    // index on as a plain number, which the surface builtins accept as well as a reference.
    int32_t New(int32_t w, int32_t h, uint32_t format = kSurfaceRGBA8) {
        const RValue& r = Call("surface_create", {Num(w), Num(h), Num(format)});
        EXPECT_EQ(RValue_Kind(&r), VALUE_REF);
        return RValue_RefIndex(&r);
    }
    // Fills a rectangle (room pixels of the current target) with a colour.
    static void Fill(float x0, float y0, float x1, float y1, uint32_t rgba) {
        // Two triangles share the diagonal from (x1, y0) to (x0, y1): six vertices of 16 bytes, 96
        // in all. This writes into storage handed out by AllocVerts and issues no draw itself, so
        // a test that counts draws has to call Graphics::Flush before it reads the counter.
        auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(4, nullptr, 16, 6));
        const Vertex16 q[6] = {{x0, y0, 0, rgba}, {x1, y0, 0, rgba}, {x0, y1, 0, rgba},
                               {x1, y0, 0, rgba}, {x1, y1, 0, rgba}, {x0, y1, 0, rgba}};
        std::memcpy(v, q, sizeof q);
    }
    // A double holds all 32 bits of a packed pixel exactly, so nothing is lost on the way back to
    // an integer, alpha in the top byte included.
    static uint32_t PixelExt(RValue& r) { return uint32_t(RValue_AsReal(&r)); }

    // A deque, because Call hands out references into it: push_back leaves the existing elements
    // of a deque where they are, so an earlier result stays valid while later calls add theirs.
    std::deque<RValue> held_;
};

TEST_F(SurfaceTest, CreationChecksSizeAndFormatAndIdsOnlyGrow) {
    Call("surface_create", {Num(0), Num(16)});
    EXPECT_EQ(LastError(),
              "Can't create a surface with either a width or height with a value less than or equal to zero");
    Call("surface_create", {Num(16), Num(16), Num(7)});
    EXPECT_EQ(LastError(), "Surface can't be created with format 7\n");
    // Whether a format works is the device's answer.
    d3d11::TestHook_FailCall("CheckFormatSupport", d3d11::E_FAIL, 1);
    // Format 7 is turned down as a format, while 11 passes that check and reaches the device query
    // that was just made to fail, hence the different message. None of the three refused calls may
    // leave an entry in the table.
    Call("surface_create", {Num(16), Num(16), Num(11)});
    EXPECT_EQ(LastError(), "Platform doesn't support surface created with format 11\n");
    EXPECT_EQ(GR_Surface_Count(), 0);

    const int32_t a = New(16, 8);
    Call("surface_free", {Ref(kRefTypeSurface, a)});
    const int32_t b = New(4, 4);
    // The id of a freed surface is not handed out again, so a script still holding a finds that it
    // no longer exists and does not end up at b.
    EXPECT_GT(b, a);
    EXPECT_EQ(N(Call("surface_exists", {Num(a)})), 0);
    EXPECT_EQ(N(Call("surface_exists", {Ref(kRefTypeSurface, b)})), 1);
    // A value that cannot name a surface simply answers 0 here.
    EXPECT_EQ(N(Call("surface_exists", {Str("x")})), 0);
    EXPECT_EQ(N(Call("surface_get_width", {Num(b)})), 4);
    EXPECT_EQ(N(Call("surface_get_format", {Num(b)})), 6);
    EXPECT_TRUE(RValue_AsBool(&Call("surface_has_depth", {Num(b)})));

    Call("surface_depth_disable", {Bool(true)});
    EXPECT_EQ(N(Call("surface_get_depth_disable", {})), 1);
    // Made after depth was switched off, c has no depth buffer, and -1 stands for its absent depth
    // texture; b above was made with the switch on and has one.
    const int32_t c = New(4, 4);
    EXPECT_FALSE(GR_Surface_HasDepth(c));
    EXPECT_EQ(GR_Surface_GetDepthTexture(c), -1);
    Call("surface_has_depth", {Num(a)});
    EXPECT_EQ(LastError(), "surface_has_depth() - surface does not exist!");

    GR_Surface_SetApplicationSurface(c);
    // Freeing all takes the application surface too and forgets which one it was, unlike
    // surface_free, which leaves that surface alone.
    GR_Surface_FreeAll();
    EXPECT_EQ(GR_Surface_GetWidth(b), -1);
    EXPECT_EQ(GR_Surface_GetApplicationSurface(), kNoApplicationSurface);
}

// Two stacks with different limits work together here. The script's takes 17 entries, repeats
// included; the renderer's gains an entry when the bound surface changes and takes 8. Either one
// can refuse a set, and the tests tell them apart by the message.
TEST_F(SurfaceTest, StackLimitsAndPairingWithTheRenderer) {
    const int32_t s = New(8, 8);
    // Setting the same surface 17 times fills the script's stack but costs the renderer one entry;
    // the 18th set returns 0.
    for (int i = 0; i < 17; ++i) ASSERT_EQ(N(Call("surface_set_target", {Num(s)})), 1) << i;
    EXPECT_EQ(Graphics::GetRenderTargetDepth(), 1);  // bound once
    EXPECT_EQ(N(Call("surface_set_target", {Num(s)})), 0);
    EXPECT_EQ(LastError(),
              "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    // After 16 resets one of the 17 entries is left and still names s, so the renderer must keep
    // it bound until the next reset.
    for (int i = 0; i < 16; ++i) Call("surface_reset_target", {});
    EXPECT_EQ(Graphics::GetRenderTargetDepth(), 1);  // only the last reset restores
    EXPECT_EQ(N(Call("surface_reset_target", {})), 1);
    EXPECT_EQ(Graphics::GetRenderTargetDepth(), 0);
    EXPECT_EQ(N(Call("surface_get_target", {})), -1);
    EXPECT_EQ(N(Call("surface_reset_target", {})), 0);
    EXPECT_EQ(LastError(), "Unbalanced surface stack. you are trying to pop a surface that has not been set.");

    // Nine distinct surfaces: the renderer's own stack refuses the ninth.
    std::vector<int32_t> ids;
    for (int i = 0; i < 9; ++i) ids.push_back(New(4, 4));
    for (int i = 0; i < 8; ++i) ASSERT_EQ(N(Call("surface_set_target", {Num(ids[i])})), 1) << i;
    EXPECT_EQ(N(Call("surface_set_target", {Num(ids[8])})), 0);
    // The renderer's message differs from the script stack's in the case of its first letter
    // alone, so this comparison also shows which of the two refused.
    EXPECT_EQ(LastError(),
              "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_EQ(GR_Surface_StackCount(), 9);  // the refused set's entry stays for its reset
    EXPECT_EQ(GR_Surface_GetTarget(), ids[7]);
}

// A target on stage 1 is bound without an entry of its own. It still counts as in use once a later
// set saves it, so freeing and resizing have to look through the saved stages of the stack as well
// as at the current target.
TEST_F(SurfaceTest, OtherStagesPushNothingAndStackedSurfacesCannotChange) {
    const int32_t a = New(8, 8), b = New(8, 8), c = New(4, 4);
    Call("surface_set_target_ext", {Num(1), Num(b)});
    EXPECT_EQ(GR_Surface_StackCount(), 0);
    EXPECT_EQ(N(Call("surface_get_target_ext", {Num(1)})), b);
    // With no entry on the stack there is nothing to pop, so stage 1 has to be unbound by
    // resetting both sides directly.
    GR_Surface_ResetStack();
    Graphics::ResetRenderTargets();

    Call("surface_set_target", {Num(a)});
    Call("surface_set_target_ext", {Num(1), Num(b)});
    EXPECT_EQ(GR_Surface_StackCount(), 1);
    // Stage 4 is out of range: the call answers 0 and writes to the debug output, and the stack
    // and the bound targets stay as they were.
    EXPECT_EQ(N(Call("surface_set_target_ext", {Num(4), Num(b)})), 0);
    EXPECT_NE(DebugText().find("surface_set_target failing as stage not valid 4 1\n"), std::string::npos);
    // From here c is the current target, while a on stage 0 and b on stage 1 live in the saved
    // entry, so the loop below covers both ways of being in use.
    Call("surface_set_target", {Num(c)});  // a and b are saved in the entry below

    const char* freeText =
        "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface stack.";
    const char* resizeText = "Surface in use via surface_set_target(). It can not be resized until it has been "
                             "removed from the surface stack.";
    for (int32_t id : {a, b, c}) {
        Call("surface_free", {Num(id)});
        EXPECT_EQ(LastError(), freeText);
        g_LastErrorMessage[0] = 0;
        Call("surface_resize", {Num(id), Num(2), Num(2)});
        EXPECT_EQ(LastError(), resizeText);
        EXPECT_TRUE(GR_Surface_Exists(id));
    }
    EXPECT_EQ(GR_Surface_GetWidth(a), 8);
    // Two resets match the two sets on stage 0; a is then off the stack, and the resize refused
    // above succeeds.
    Call("surface_reset_target", {});
    Call("surface_reset_target", {});
    EXPECT_EQ(N(Call("surface_get_target_ext", {Num(1)})), -1);  // stage 1 unbound with the entry
    EXPECT_EQ(N(Call("surface_resize", {Num(a), Num(3), Num(5)})), 1);
    EXPECT_EQ(GR_Surface_GetHeight(a), 5);
    Call("surface_resize", {Num(a), Num(0), Num(5)});
    EXPECT_EQ(LastError(), "Invalid surface dimensions");
    Call("surface_resize", {Num(1 << 30), Num(2), Num(2)});  // ids only grow: far past any made
    EXPECT_EQ(LastError(), "Surface does not exist");

    GR_Surface_SetApplicationSurface(b);
    // Resizing the application surface succeeds at once but only records the wanted size: 20 x 30
    // is pending while the surface stays 8 wide. TearDown drops the pending request.
    EXPECT_EQ(N(Call("surface_resize", {Num(b), Num(20), Num(30)})), 1);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(GR_Surface_GetPendingResize(&w, &h));
    EXPECT_EQ(w, 20);
    EXPECT_EQ(GR_Surface_GetWidth(b), 8);  // applied by the room draw later
    Call("surface_free", {Num(b)});
    EXPECT_TRUE(GR_Surface_Exists(b));  // the application surface survives
}

// The clear of a new surface is put off until it is first bound, with a mark on its texture
// recording that it is still owed. Binding also replaces the viewport and the projection, and the
// reset has to bring back exactly what was there.
TEST_F(SurfaceTest, ANewTargetIsClearedAndTheStateComesBack) {
    const int32_t s = New(8, 8);
    DeviceTexture* t = GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(s));
    // The mark is set by creation and must be gone after the first set; the pixel read below then
    // finds transparent black where the texture's contents would otherwise be undefined.
    EXPECT_NE(t->flags & kTexSurfaceMark, 0u);
    int vp[4];
    Graphics::GetViewport(&vp[0], &vp[1], &vp[2], &vp[3]);
    float projection[16];
    Graphics::GetMatrix(Graphics::kMatrixProjection, projection);
    Call("surface_set_target", {Num(s)});
    EXPECT_EQ(t->flags & kTexSurfaceMark, 0u);
    int inner[4];
    Graphics::GetViewport(&inner[0], &inner[1], &inner[2], &inner[3]);
    // While s is the target the viewport follows its size, 8 pixels wide.
    EXPECT_EQ(inner[2], 8);
    EXPECT_EQ(PixelExt(Call("surface_getpixel_ext", {Num(s), Num(3), Num(3)})), 0u);
    Call("surface_reset_target", {});
    int after[4];
    Graphics::GetViewport(&after[0], &after[1], &after[2], &after[3]);
    EXPECT_EQ(std::vector<int>(after, after + 4), std::vector<int>(vp, vp + 4));
    float back[16];
    Graphics::GetMatrix(Graphics::kMatrixProjection, back);
    // Compared bit for bit, so the matrix has to be the saved one; one worked out again with small
    // rounding differences would fail.
    EXPECT_EQ(std::memcmp(back, projection, sizeof back), 0);
}

TEST_F(SurfaceTest, PixelsReadBackByFormat) {
    // One value in ext or plain means that the builtin returns a number; several mean an array
    // with one item per channel. plain belongs to surface_getpixel, which leaves alpha out.
    struct Case {
        uint32_t format;
        uint32_t clear;  // R, G, B, A bytes from the low one
        std::vector<double> ext, plain;
    };
    // For rgba8 the clear 0x80402010 is R 0x10, G 0x20, B 0x40, A 0x80, and plain drops the top
    // byte to give 0x402010. For rg8 the clear 0x0302 is R 2 and G 3, read back as 2 + 256 x 3 =
    // 770. In the float formats a byte of 0xFF reads back as 1, and channels that the format lacks
    // read as 0.
    const std::vector<Case> cases = {
        {kSurfaceRGBA8, 0x80402010u, {double(0x80402010u)}, {double(0x402010)}},
        {kSurfaceR8, 0x00000040u, {64}, {64}},
        {kSurfaceRG8, 0x00000302u, {2 + 256 * 3}, {2 + 256 * 3}},
        {kSurfaceR32F, 0x000000FFu, {1, 0, 0, 0}, {1, 0, 0}},
        {kSurfaceR16F, 0x000000FFu, {1, 0, 0, 0}, {1, 0, 0}},
        {kSurfaceRGBA16F, 0xFFFF00FFu, {1, 0, 1, 1}, {1, 0, 1}},
        {kSurfaceRGBA32F, 0x00FF00FFu, {1, 0, 1, 0}, {1, 0, 1}},
        {kSurfaceRGBA4, 0xFF0000FFu, {double(0xFF0000FFu)}, {double(0x0000FF)}},  // where the device has it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        if (!Graphics::IsSurfaceFormatSupported(c.format)) continue;
        const int32_t s = New(4, 4, c.format);
        // The clear acts on whatever is bound, so s is the target just for that, and it is off the
        // stack again before its pixels are read.
        GR_Surface_SetTarget(s, -1);
        Graphics::Clear(c.clear, 1.0f, 0, 1);
        GR_Surface_ResetTarget();
        for (bool ext : {true, false}) {
            RValue& r = Call(ext ? "surface_getpixel_ext" : "surface_getpixel", {Num(s), Num(1), Num(2)});
            const std::vector<double>& want = ext ? c.ext : c.plain;
            if (want.size() == 1) {
                ASSERT_EQ(RValue_Kind(&r), VALUE_NUMBER);
                EXPECT_EQ(r.val, want[0]);
            } else {
                ASSERT_EQ(RValue_Kind(&r), VALUE_ARRAY);
                ASSERT_EQ(r.pRefArray->length, int32_t(want.size()));
                for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(r.pRefArray->items[i].val, want[i], 1e-3) << i;
            }
        }
        // Off the surface nothing is read: the number 0.
        EXPECT_EQ(N(Call("surface_getpixel_ext", {Num(s), Num(9), Num(0)})), 0);
    }
    Call("surface_getpixel", {Num(999), Num(0), Num(0)});
    EXPECT_EQ(LastError(), "Trying to use non-existing surface.");
    // A texture format no surface may have.
    const int32_t odd = New(2, 2);
    DeviceTexture* t = GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(odd));
    // The format is overwritten on the texture itself to reach the reader's unsupported case. It
    // is put back before the check, so the surface is freed under its real format.
    t->format = kSurfaceBC7;
    Call("surface_getpixel_ext", {Num(odd), Num(0), Num(0)});
    t->format = kSurfaceRGBA8;
    EXPECT_EQ(LastError(), "F_SurfaceGetPixelExt trying to get pixel from surface with unsupported format surface_unknown");
}

// Feeds raw bytes straight to the converter, so these formats are covered whatever the device
// supports. The return value is 1 when a pixel was converted and -1 when not.
TEST_F(SurfaceTest, PixelValuesOfFormatsTheDeviceMayLack) {
    // rgba4: blue in bits 0-3, green 4-7, red 8-11, alpha 12-15; each nibble
    // n becomes trunc(n / 15 x 255).
    const uint16_t rgba4 = 0xF8A1;
    RValue r = Undefined();
    EXPECT_EQ(Surface_PixelToValue(&r, reinterpret_cast<const uint8_t*>(&rgba4), kSurfaceRGBA4), 1);
    // 0xF8A1 splits into blue 1, green 10, red 8 and alpha 15. Each step is worth 255 / 15 = 17,
    // which gives 17, 170, 136 and 255, and the result is packed with red in the low byte.
    EXPECT_EQ(uint32_t(r.val), 136u | 170u << 8 | 17u << 16 | 255u << 24);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // No single pixel can be taken from these bytes in a block-compressed format. The result is
    // still set to the number 0, so a caller that ignores the return value does not see the
    // previous pixel.
    EXPECT_EQ(Surface_PixelToValue(&r, bytes, kSurfaceBC1), -1);
    EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER);
    EXPECT_EQ(r.val, 0);
    EXPECT_EQ(Surface_PixelToValue(&r, nullptr, kSurfaceRGBA8), -1);
}

TEST_F(SurfaceTest, OrientationSurvivesDrawingCopyingAndSaving) {
    const int32_t a = New(8, 8), b = New(16, 16);
    const uint32_t red = Rgba(255, 0, 0, 255), green = Rgba(0, 255, 0, 255);
    GR_Surface_SetTarget(a, -1);
    Fill(0, 0, 8, 8, green);
    // The marker sits off centre on both axes, so a flip cannot hide: upside down, row 2 of 8
    // would land in row 5.
    Fill(1, 2, 3, 3, red);  // marker: columns 1-2, row 2
    GR_Surface_ResetTarget();
    GR_Surface_SetTarget(b, -1);
    GR_Surface_Draw(a, 5, 4);
    GR_Surface_ResetTarget();
    auto at = [&](int32_t s, int x, int y) { return PixelExt(Call("surface_getpixel_ext", {Num(s), Num(x), Num(y)})); };
    // Drawn at (5, 4), the marker's columns 1-2 and row 2 move to columns 6-7 and row 6. Rows 5
    // and 7 are checked for green as its neighbours, and (4, 6) lies just left of the drawn image
    // and keeps the cleared 0.
    EXPECT_EQ(at(b, 6, 6), red);
    EXPECT_EQ(at(b, 7, 6), red);
    EXPECT_EQ(at(b, 8, 6), green);
    EXPECT_EQ(at(b, 6, 5), green);
    EXPECT_EQ(at(b, 6, 7), green);
    EXPECT_EQ(at(b, 4, 6), 0u);

    // surface_copy_part puts the marker at the same place of another surface.
    const int32_t c = New(8, 8);
    Call("surface_copy_part", {Num(c), Num(0), Num(0), Num(b), Num(5), Num(4), Num(8), Num(8)});
    EXPECT_EQ(at(c, 1, 2), red);
    EXPECT_EQ(at(c, 3, 2), green);
    // The copy makes its destination the target while it works and has to take it off the stack
    // again.
    EXPECT_EQ(GR_Surface_StackCount(), 0);

    // The PNG holds the same rows, top row first.
    IBuffer* out = Buffer_Get(Buffer_Create(16, buffer_grow, 1));
    int32_t index = -1;
    // The builtin wants a reference that holds the buffer's index, so the table is searched for
    // the slot that holds out.
    for (int32_t i = 0; i < g_BufferCapacity; ++i)
        if (Buffer_Get(i) == out) index = i;
    // Given a buffer in place of a file name, the save writes the PNG into that buffer.
    Call("surface_save", {Num(b), Ref(kRefTypeBuffer, index)});
    int w = 0, h = 0;
    PNG_ReleaseWorkingImage();
    // The pixels belong to the PNG code's working image, so it is released after the comparison
    // loop and not before.
    uint8_t* png = DecodePNG(out->m_pData, out->m_Size, &w, &h, false);
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(w, 16);
    ASSERT_EQ(h, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t p;
            // The decoder's bytes are R, G, B, A; copied into a little-endian integer they give
            // the same packing as surface_getpixel_ext, red lowest.
            std::memcpy(&p, png + (size_t(y) * 16 + size_t(x)) * 4, 4);
            ASSERT_EQ(p, at(b, x, y)) << x << "," << y;
        }
    PNG_ReleaseWorkingImage();

    const uint32_t written = out->m_Position;
    Call("surface_save_part", {Num(b), Ref(kRefTypeBuffer, index), Num(0), Num(0), Num(0), Num(4)});
    // 0x10000 x 0x10000 is 2^32 pixels, a product that wraps to 0 in 32 bits, so a size check on
    // the product alone would take it for an empty picture. Like the zero width before it, it must
    // leave the write position alone.
    Call("surface_save_part", {Num(b), Ref(kRefTypeBuffer, index), Num(0), Num(0), Num(0x10000), Num(0x10000)});
    EXPECT_EQ(out->m_Position, written);  // nothing saved
    // A valid 2 x 1 part does move the position, which shows that the unchanged position above
    // really meant nothing was written.
    Call("surface_save_part", {Num(b), Ref(kRefTypeBuffer, index), Num(6), Num(6), Num(2), Num(1)});
    EXPECT_GT(out->m_Position, written);

    const int32_t r8 = New(2, 2, kSurfaceR8);
    Call("surface_save", {Num(r8), Ref(kRefTypeBuffer, index)});
    EXPECT_EQ(LastError(), "F_SurfaceSave: surface format is surface_r8unorm but must be surface_rgba8unorm");
    Call("surface_save_part", {Num(r8), Ref(kRefTypeBuffer, index), Num(0), Num(0), Num(1), Num(1)});
    EXPECT_EQ(LastError(), "F_SurfaceSavePart: surface format is surface_r8unorm but must be surface_rgba8unorm");

    // The gif writer reads the same pixels through its hooks.
    std::vector<uint32_t> gif(16 * 16);
    ASSERT_NE(g_GifSurfaceHooks.read, nullptr);
    ASSERT_TRUE(g_GifSurfaceHooks.read(b, gif.data(), 16, 16));
    // The hook fills the array row by row from the top: index 6 x 16 + 6 is the pixel at (6, 6),
    // part of the marker. Format 6 is what surface_get_format reports for the default format.
    EXPECT_EQ(gif[6 * 16 + 6], red);
    EXPECT_EQ(g_GifSurfaceHooks.format(b), 6u);
}

// A copy whose switch to the destination is refused (the script's stack is
// full, or the renderer's) copies nothing into the current target and leaves
// the script's entries as they were.
// A surface cleared to transparent black and drawn with a blend that keeps
// the target where the source is clear reaches no draw of the device, and a
// second clear of it none either; whatever writes the surface after the clear
// (a draw into it, a copy, a clear to a colour) shows in the next draw of it,
// and draws that do change the target from a clear source (blending off, an
// added fog colour) still draw.
TEST_F(SurfaceTest, AClearSurfaceDrawsNothingUntilWrittenAndWritesAlwaysShow) {
    // The gpu_ builtins belong to another group than the one SetUp registers, so that group is
    // added when it is not there.
    int32_t row = -1;
    if (!Function_Find("gpu_set_blendmode_ext", &row)) Builtins_Register3D();
    const uint32_t red = Rgba(255, 0, 0, 255), green = Rgba(0, 255, 0, 255);
    // No depth buffers: their clears would count with the colour's.
    GR_Surface_SetDepthEnabled(false);
    // The layer is the surface whose clear state is tracked, the screen receives it, and the
    // source is solid red so that a copy from it is easy to see.
    const int32_t layer = New(8, 8), screen = New(8, 8), source = New(8, 8);
    GR_Surface_SetTarget(source, -1);
    Fill(0, 0, 8, 8, red);
    GR_Surface_ResetTarget();
    auto at = [&](int32_t s, int x, int y) { return PixelExt(Call("surface_getpixel_ext", {Num(s), Num(x), Num(y)})); };
    // Both the bind and the clear go through here, so a layer that is already clear can be cleared
    // again under a device counter.
    auto clearLayer = [&] {
        GR_Surface_SetTarget(layer, -1);
        Call("draw_clear_alpha", {Num(0), Num(0)});
        GR_Surface_ResetTarget();
    };
    // The layer drawn over a green screen: the draws and clears the device made.
    auto drawLayer = [&](uint64_t* draws) {
        GR_Surface_SetTarget(screen, -1);
        Call("draw_clear_alpha", {Num(0xff00), Num(1)});
        // Flushing first sends off whatever is still queued, so that the counter is read at a
        // clean start. The second flush makes the layer's own draw, if there is one, reach the
        // device before the difference is taken.
        Graphics::Flush();
        const uint64_t before = d3d11::Stats_Counters().draws;
        GR_Surface_Draw(layer, 0, 0);
        Graphics::Flush();
        *draws = d3d11::Stats_Counters().draws - before;
        GR_Surface_ResetTarget();
    };

    clearLayer();
    // Starts at a count that no check expects, so a drawLayer that failed to store its result
    // would show.
    uint64_t draws = 99;
    // With a source of zero colour and zero alpha both modes leave the target alone: normal gives
    // 0 + green x (1 - 0), and add gives 0 + green.
    for (const char* blend : {"normal", "add"}) {
        Call("gpu_set_blendmode", {Num(std::string(blend) == "add" ? 1 : 0)});
        drawLayer(&draws);
        EXPECT_EQ(draws, 0u) << blend;
        EXPECT_EQ(at(screen, 3, 3), green) << blend;
    }
    Call("gpu_set_blendmode", {Num(0)});
    // The layer has not been written since its last clear, so the device's clear counter must
    // stand still.
    const uint64_t clears = d3d11::Stats_Counters().clears;
    clearLayer();
    EXPECT_EQ(d3d11::Stats_Counters().clears, clears) << "a clear layer cleared again";

    struct Writer {
        const char* name;
        std::function<void()> write;
    };
    // Three different routes by which red reaches (3, 3). Each has to cancel the layer's clear
    // state by itself; a route that failed to would leave the next draw skipped and the screen
    // green.
    const Writer writers[] = {
        {"a draw into it", [&] {
             GR_Surface_SetTarget(layer, -1);
             Fill(2, 2, 5, 5, red);
             GR_Surface_ResetTarget();
         }},
        {"a copy into it", [&] { Call("surface_copy", {Num(layer), Num(0), Num(0), Num(source)}); }},
        {"a clear to a colour", [&] {
             GR_Surface_SetTarget(layer, -1);
             Call("draw_clear_alpha", {Num(0xff), Num(1)});
             GR_Surface_ResetTarget();
         }},
    };
    for (const Writer& w : writers) {
        clearLayer();
        // Drawing the clear layer first confirms that the skip is in force, so the red seen after
        // the write can come from nothing but that write.
        drawLayer(&draws);
        ASSERT_EQ(at(screen, 3, 3), green) << w.name;
        w.write();
        drawLayer(&draws);
        EXPECT_EQ(draws, 1u) << w.name;
        EXPECT_EQ(at(screen, 3, 3), red) << w.name;
    }

    // Blending off writes the clear texels; fog adds its colour (one, one).
    clearLayer();
    // Without blending the clear texels replace the green, so skipping this draw would give a
    // wrong picture: the expected pixel is 0.
    Call("gpu_set_blendenable", {Bool(false)});
    drawLayer(&draws);
    EXPECT_EQ(draws, 1u);
    EXPECT_EQ(at(screen, 3, 3), 0u) << "blending off";
    Call("gpu_set_blendenable", {Bool(true)});
    Call("gpu_set_blendmode_ext", {Num(2), Num(2)});
    // Fog puts colour into texels that were zero, and 0xff0000 is blue because red is the low
    // byte. A blend that adds the source unchanged then alters the green screen, so the draw may
    // not be skipped.
    Call("gpu_set_fog", {Bool(true), Num(0xff0000), Num(0), Num(1)});
    drawLayer(&draws);
    EXPECT_EQ(draws, 1u);
    EXPECT_NE(at(screen, 3, 3), green) << "fog added";
    // The fog and blend settings are global and TearDown does not restore them, so the test does
    // it here.
    Call("gpu_set_fog", {Bool(false), Num(0), Num(0), Num(1)});
    Call("gpu_set_blendmode", {Num(0)});
}

// A surface drawn into only in part and then drawn (moved, stretched up or
// down with filtering, mirrored) gives the same picture as the same surface
// filled by an upload, whose drawn part the device cannot know; the draw of the
// partly drawn one is narrowed to where its drawn part lands (all of an
// axis where a repeating sampler reaches across an edge). What was drawn
// into it by sprite-batch quads and by a frozen vertex buffer counts.
TEST_F(SurfaceTest, APartlyDrawnSurfaceDrawsLikeAWholeOne) {
    // Each group of builtins is looked up by one of its names and added when absent, so nothing is
    // registered twice.
    int32_t row = -1;
    if (!Function_Find("vertex_submit", &row)) {
        Builtins_RegisterVertexFormats();
        Builtins_RegisterVertexBuffers();
    }
    if (!Function_Find("gpu_set_tex_filter", &row)) Builtins_Register3D();
    if (!Function_Find("buffer_set_surface", &row)) Builtins_RegisterBuffers();
    GR_Surface_SetDepthEnabled(false);
    constexpr int kW = 64, kH = 64;
    const int32_t drawn = New(32, 24), copied = New(32, 24), screen = New(kW, kH);
    // An alpha of 160 keeps the paint translucent, so a difference in filtering or blending at its
    // edges shows in the final colour.
    const uint32_t paint = Rgba(200, 40, 10, 160);
    auto picture = [&](int32_t s) {
        std::vector<uint32_t> px;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) px.push_back(PixelExt(Call("surface_getpixel_ext", {Num(s), Num(x), Num(y)})));
        return px;
    };
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    const RValue format = Call("vertex_format_end", {});
    const RValue vb = Call("vertex_create_buffer", {});
    Call("vertex_begin", {vb, format});
    // Six corners form two triangles that cover x 20 to 30 and y 3 to 9, a region well inside the
    // 32 x 24 surface.
    for (const auto& c : {std::pair{20, 3}, {30, 3}, {20, 9}, {30, 3}, {30, 9}, {20, 9}}) {
        Call("vertex_position", {vb, Num(c.first), Num(c.second)});
        Call("vertex_colour", {vb, Num(0x20c040), Num(0.75)});
    }
    Call("vertex_end", {vb});
    Call("vertex_freeze", {vb});

    struct Content {
        const char* name;
        std::function<void()> draw;
    };
    // The two corner rectangles touch the surface's edges, where a repeating sampler wraps round.
    // The separate rectangles are flushed apart, so the drawn part has to be gathered over two
    // device draws. The vertex buffer brings its vertices from outside the batch that Fill writes
    // to.
    const Content contents[] = {
        {"a rectangle at the top left", [&] { Fill(0, 0, 5, 4, paint); }},
        {"a rectangle at the bottom right", [&] { Fill(27, 19, 32, 24, paint); }},
        {"two rectangles apart", [&] { Fill(3, 14, 7, 17, paint), Graphics::Flush(), Fill(12, 2, 15, 4, paint); }},
        {"a frozen vertex buffer", [&] { Call("vertex_submit", {vb, Num(4), Num(-1)}); }},
    };
    struct Composite {
        const char* name;
        std::function<void(int32_t)> draw;
    };
    // Each entry places the 32 x 24 surface differently on the 64 x 64 screen. Stretched to 80 x
    // 60 it is scaled by 2.5 and hangs over the screen's edges from (-8, -6). Mirrored from x = 36
    // it runs left to x = 4, and 24 rows x 1.5 make it 36 high.
    const Composite composites[] = {
        {"moved", [&](int32_t s) { GR_Surface_Draw(s, 3, 5); }},
        {"stretched up", [&](int32_t s) { Call("draw_surface_stretched", {Num(s), Num(1), Num(2), Num(39), Num(37)}); }},
        {"stretched up 2.5 times", [&](int32_t s) {
             Call("draw_surface_stretched", {Num(s), Num(-8), Num(-6), Num(80), Num(60)});
         }},
        {"stretched up, repeating", [&](int32_t s) {
             Call("gpu_set_tex_repeat", {Bool(true)});
             Call("draw_surface_stretched", {Num(s), Num(1), Num(2), Num(62), Num(47)});
             // The flush sends the draw while repeating is still on; the setting is switched back
             // only after that.
             Graphics::Flush();
             Call("gpu_set_tex_repeat", {Bool(false)});
         }},
        {"stretched down", [&](int32_t s) { Call("draw_surface_stretched", {Num(s), Num(2), Num(3), Num(19), Num(11)}); }},
        {"mirrored", [&](int32_t s) {
             Call("draw_surface_ext", {Num(s), Num(36), Num(1), Num(-1), Num(1.5), Num(0), Num(0xFFFFFF), Num(1)});
         }},
    };
    // With filtering a painted texel also colours screen pixels outside its own area, so a draw
    // narrowed too tightly would lose a fringe and the two pictures would differ.
    Call("gpu_set_tex_filter", {Bool(true)});
    for (const Content& c : contents) {
        GR_Surface_SetTarget(drawn, -1);
        Call("draw_clear_alpha", {Num(0), Num(0)});
        c.draw();
        GR_Surface_ResetTarget();
        // The buffer holds 32 x 24 x 4 = 3072 bytes. Reading drawn into it and writing it to
        // copied gives both surfaces the same pixels, but copied gets them by an upload, without a
        // known drawn part.
        const RValue pixels = Call("buffer_create", {Num(32 * 24 * 4), Num(0), Num(1)});
        Call("buffer_get_surface", {pixels, Num(drawn), Num(0)});
        Call("buffer_set_surface", {pixels, Num(copied), Num(0)});
        Call("buffer_delete", {pixels});
        for (const Composite& m : composites) {
            std::vector<uint32_t> pictures[2];
            uint64_t cuts[2];
            for (int i = 0; i < 2; ++i) {
                GR_Surface_SetTarget(screen, -1);
                Call("draw_clear_alpha", {Num(0x804020), Num(1)});
                // Sends the screen's clear and anything queued before the counter is read, so the
                // difference covers the composite's own draws.
                Graphics::Flush();
                const uint64_t before = d3d11::Stats_Counters().cutDraws;
                m.draw(i == 0 ? drawn : copied);
                Graphics::Flush();
                cuts[i] = d3d11::Stats_Counters().cutDraws - before;
                GR_Surface_ResetTarget();
                pictures[i] = picture(screen);
            }
            EXPECT_EQ(pictures[0], pictures[1]) << c.name << ", " << m.name;
            // Two blank pictures would also be equal, so the plain moved draw must show more than
            // one colour. Once per content is enough for that.
            if (&m == &composites[0]) {
                EXPECT_NE(pictures[0], std::vector<uint32_t>(kW * kH, pictures[0][0])) << c.name;
            }
            // Exactly one narrowed draw is expected for the surface with a known part and none for
            // the uploaded one. This shows that the pictures agree although they were drawn in
            // different ways.
            EXPECT_EQ(cuts[0], 1u) << c.name << ", " << m.name;
            EXPECT_EQ(cuts[1], 0u) << c.name << ", " << m.name;
        }
    }
    Call("gpu_set_tex_filter", {Bool(false)});
    Call("vertex_delete_buffer", {vb});
    Call("vertex_format_delete", {format});
}

// A clear to transparent black of a surface drawn into in part clears what
// every draw since the last clear reached, and the whole surface after a
// write whose reach is not known (an upload into it).
TEST_F(SurfaceTest, AClearOfAPartlyDrawnSurfaceClearsAllThatWasDrawn) {
    GR_Surface_SetDepthEnabled(false);
    int32_t row = -1;
    if (!Function_Find("buffer_set_surface", &row)) Builtins_RegisterBuffers();
    const int32_t layer = New(24, 16), source = New(24, 16);
    const uint32_t red = Rgba(255, 0, 0, 255);
    GR_Surface_SetTarget(source, -1);
    Fill(0, 0, 24, 16, red);
    GR_Surface_ResetTarget();
    auto at = [&](int x, int y) { return PixelExt(Call("surface_getpixel_ext", {Num(layer), Num(x), Num(y)})); };
    auto clear = [&] {
        GR_Surface_SetTarget(layer, -1);
        Call("draw_clear_alpha", {Num(0), Num(0)});
        GR_Surface_ResetTarget();
    };
    // Binds and unbinds the layer for each rectangle, so what was drawn has to be remembered with
    // the surface and not just for the time it is the target.
    auto fill = [&](float x0, float y0, float x1, float y1) {
        GR_Surface_SetTarget(layer, -1);
        Fill(x0, y0, x1, y1, red);
        GR_Surface_ResetTarget();
    };
    clear();
    fill(2, 2, 5, 4);
    fill(15, 9, 18, 12);
    ASSERT_EQ(at(2, 2), red);
    ASSERT_EQ(at(17, 11), red);
    uint64_t parts = d3d11::Stats_Counters().partClears;
    clear();
    // One partial clear has to cover both rectangles, although they lie apart and were drawn under
    // separate sets.
    EXPECT_EQ(d3d11::Stats_Counters().partClears, parts + 1);
    // The points are the first and last pixels of the two rectangles. Right and bottom edges are
    // exclusive, so the one from (2, 2) to (5, 4) ends at pixel (4, 3).
    for (const auto& p : {std::pair{2, 2}, {4, 3}, {15, 9}, {17, 11}}) EXPECT_EQ(at(p.first, p.second), 0u) << p.first;
    // Drawn between the two earlier rectangles, this one starts a new record after the clear; it
    // must show while the cleared places stay empty.
    fill(9, 6, 12, 9);
    EXPECT_EQ(at(10, 7), red);
    EXPECT_EQ(at(2, 2), 0u);

    const RValue pixels = Call("buffer_create", {Num(24 * 16 * 4), Num(0), Num(1)});
    Call("buffer_get_surface", {pixels, Num(source), Num(0)});
    // The upload turns the whole layer red, while the last recorded draw reached just (9, 6) to
    // (12, 9). Clearing by that old record would leave (1, 1) and the other outer points red.
    Call("buffer_set_surface", {pixels, Num(layer), Num(0)});
    Call("buffer_delete", {pixels});
    ASSERT_EQ(at(10, 2), red);
    parts = d3d11::Stats_Counters().partClears;
    clear();
    EXPECT_EQ(d3d11::Stats_Counters().partClears, parts) << "an upload's reach is not known";
    for (const auto& p : {std::pair{1, 1}, {22, 14}, {10, 7}, {23, 0}}) EXPECT_EQ(at(p.first, p.second), 0u) << p.first;
}

TEST_F(SurfaceTest, RefusedCopyTouchesNoSurfaceAndKeepsTheStack) {
    const int32_t a = New(8, 8), b = New(8, 8), c = New(8, 8);
    GR_Surface_SetTarget(c, -1);
    Fill(0, 0, 8, 8, Rgba(0, 0, 255, 255));
    GR_Surface_ResetTarget();
    // Pixel (3, 3) exists in the 8 x 8 surfaces and is the last one of the 4 x 4 surfaces, so this
    // reads any target the test leaves current.
    auto at = [&](int32_t s) { return PixelExt(Call("surface_getpixel_ext", {Num(s), Num(3), Num(3)})); };
    auto copy = [&](bool part) {
        if (part)
            Call("surface_copy_part", {Num(b), Num(0), Num(0), Num(c), Num(0), Num(0), Num(8), Num(8)});
        else
            Call("surface_copy", {Num(b), Num(0), Num(0), Num(c)});
    };
    // Eight distinct surfaces fill the renderer's stack while the script's still has room;
    // seventeen sets of one surface do the opposite.
    std::vector<int32_t> distinct;
    for (int i = 0; i < 8; ++i) distinct.push_back(New(4, 4));
    for (bool rendererFull : {false, true}) {
        for (bool part : {false, true}) {
            SCOPED_TRACE(testing::Message() << (rendererFull ? "renderer full" : "stack full") << (part ? ", part" : ""));
            if (rendererFull) {
                for (int32_t s : distinct) ASSERT_TRUE(GR_Surface_SetTarget(s, -1));
            } else {
                for (int i = 0; i < 17; ++i) ASSERT_TRUE(GR_Surface_SetTarget(a, -1));
            }
            // Both values are taken before the copy, as the refused switch must leave the script's
            // count and its current target untouched.
            const int32_t entries = GR_Surface_StackCount(), target = GR_Surface_GetTarget();
            g_LastErrorMessage[0] = 0;
            copy(part);
            // The leading letter is left off because the two stacks' messages differ in its case,
            // and either may come up here.
            EXPECT_NE(LastError().find("urface stack is full"), std::string::npos) << LastError();
            EXPECT_EQ(GR_Surface_StackCount(), entries);
            EXPECT_EQ(GR_Surface_GetTarget(), target);
            while (GR_Surface_StackCount() > 0) GR_Surface_ResetTarget();
            EXPECT_EQ(Graphics::GetRenderTargetDepth(), 0);
            // The target was bound but not drawn to, so it holds the 0 of its first clear. The
            // source is blue, so a copy that landed there by mistake would be seen, and b must be
            // empty as well.
            EXPECT_EQ(at(target), 0u) << "nothing copied into the current target";
            EXPECT_EQ(at(b), 0u);
        }
    }
    // With room on the stacks the copy lands.
    copy(false);
    // This is the same call that was refused above, so the zeros seen there came from the full
    // stacks and not from a copy that does nothing.
    EXPECT_EQ(at(b), Rgba(0, 0, 255, 255));
    EXPECT_EQ(GR_Surface_StackCount(), 0);
}

TEST_F(SurfaceTest, BitmapGrabPadsOffSurfacePixelsAndRefusesBadSizes) {
    const int32_t s = New(4, 4);
    GR_Surface_SetTarget(s, -1);
    Fill(0, 0, 4, 4, Rgba(0, 0, 255, 255));
    GR_Surface_ResetTarget();
    // Columns -2 and -1 lie off the surface. The bitmap keeps the full width of 4 that was asked
    // for, with those two columns as 0 and the surface's columns 0 and 1 in places 2 and 3.
    TBitmap* b = GR_Surface_Screenshot_Part(s, -2, 0, 4, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 4);
    EXPECT_NE(DebugText().find("Trying to grab data from outside surface bounds: x = -2, y = 0, w = 4, h = 2\n"),
              std::string::npos);
    uint8_t* row = nullptr;
    int pitch = 0;
    b->Lock(1, &row, &pitch);
    uint32_t px[4];
    std::memcpy(px, row, sizeof px);
    EXPECT_EQ(px[0], 0u);
    EXPECT_EQ(px[1], 0u);
    EXPECT_EQ(px[2], Rgba(0, 0, 255, 255));
    b->Release();
    // The grab hands the bitmap over to its caller, who deletes it.
    delete b;
    EXPECT_EQ(GR_Surface_Screenshot_Part(s, 0, 0, 0, 4), nullptr);
    // As with saving, 2^32 pixels would wrap to 0 in 32 bits; the answer is null, the same as for
    // a width of 0.
    EXPECT_EQ(GR_Surface_Screenshot_Part(s, 0, 0, 0x10000, 0x10000), nullptr);
    EXPECT_EQ(GR_Surface_Screenshot_Part(New(2, 2, kSurfaceR8), 0, 0, 1, 1), nullptr);
    EXPECT_NE(DebugText().find("GR_Surface_Screenshot_Part - can't add surface with format surface_r8unorm, must be "
                               "surface_rgba8unorm\n"),
              std::string::npos);
}

// The draw_surface* builtins and the screen saves, with a private save area.
class SurfaceDrawTest : public SurfaceTest {
protected:
    // Borrows the file area of another fixture as a member, because this one already derives from
    // SurfaceTest. The using lines make the parts that are needed callable from outside.
    struct Area : file_area_test::FileAreaTest {
        // testing::Test leaves TestBody pure virtual, so an empty one is needed before an Area can
        // be a member.
        void TestBody() override {}
        using FileAreaTest::ReadFile;
        using FileAreaTest::save;
        using FileAreaTest::SetUp;
        using FileAreaTest::TearDown;
    };
    void SetUp() override {
        SurfaceTest::SetUp();
        area_.SetUp();
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp, before the renderer goes.
        area_.TearDown();
        SurfaceTest::TearDown();
    }
    // The saved PNG's pixels, or empty when there is no file.
    std::vector<uint32_t> Saved(const char* name, int* w, int* h) {
        const std::optional<std::string> bytes = Area::ReadFile(area_.save + name);
        *w = *h = 0;
        if (!bytes) return {};
        PNG_ReleaseWorkingImage();
        uint8_t* px = DecodePNG(bytes->data(), bytes->size(), w, h, false);
        std::vector<uint32_t> out;
        // The pixels are copied out before the working image that holds them is released. A file
        // that does not decode also gives an empty result.
        if (px != nullptr) out.assign(reinterpret_cast<uint32_t*>(px), reinterpret_cast<uint32_t*>(px) + size_t(*w) * size_t(*h));
        PNG_ReleaseWorkingImage();
        return out;
    }
    Area area_;
};

// A surface that was made and then freed leaves an id that names nothing. The part drawers report
// it twice where the others report it once, and none may leave vertices in the batch.
TEST_F(SurfaceDrawTest, MissingSurfacesRaiseAndPartDrawersRaiseTwice) {
    const int32_t s = New(4, 4);
    Call("surface_free", {Num(s)});
    struct Case {
        const char* name;
        std::vector<RValue> args;
        int raises;
    };
    const std::vector<Case> cases = {
        {"draw_surface", {Num(s), Num(0), Num(0)}, 1},
        {"draw_surface_ext", {Num(s), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0xFFFFFF), Num(1)}, 1},
        {"draw_surface_stretched", {Num(s), Num(0), Num(0), Num(4), Num(4)}, 1},
        {"draw_surface_part", {Num(s), Num(0), Num(0), Num(2), Num(2), Num(0), Num(0)}, 2},
        {"draw_surface_part_ext",
         {Num(s), Num(0), Num(0), Num(2), Num(2), Num(0), Num(0), Num(1), Num(1), Num(0xFFFFFF), Num(1)},
         2},
    };
    for (const Case& c : cases) {
        int32_t row = -1;
        ASSERT_TRUE(Function_Find(c.name, &row));
        // The case is const and the builtin takes pointers to values it may change, so it works on
        // a copy.
        std::vector<RValue> args = c.args;
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        RValue r = Undefined();
        // The counter runs on through the whole test, so the raises of one builtin are a
        // difference.
        const int before = g_ErrorRaiseCount;
        Function_CallBuiltin(nullptr, nullptr, r, int32_t(args.size()), row, pointers.data());
        EXPECT_EQ(g_ErrorRaiseCount - before, c.raises) << c.name;
        EXPECT_EQ(LastError(), "Trying to use non-existing surface.") << c.name;
        EXPECT_EQ(g_Batch.count, 0) << c.name;
    }
}

// After the surface, the arguments are read from the last to the first: with
// every one of the wrong kind, each raises and argument 2 (the first after
// the surface) raises last.
TEST_F(SurfaceDrawTest, ArgumentsAreReadFromTheLastToTheFirst) {
    const int32_t s = New(4, 4);
    CRoom room;
    room.width = room.height = 8;
    // The room is a local of this test, so the previous pointer is kept and goes back at the end.
    CRoom* const savedRoom = g_RunRoom;
    g_RunRoom = &room;  // the tiled builtins need a room
    const std::pair<const char*, int> builtins[] = {
        {"draw_surface", 3},          {"draw_surface_ext", 8},           {"draw_surface_general", 15},
        {"draw_surface_part", 7},     {"draw_surface_part_ext", 11},     {"draw_surface_stretched", 5},
        {"draw_surface_stretched_ext", 7}, {"draw_surface_tiled", 3},    {"draw_surface_tiled_ext", 7}};
    for (const auto& [name, count] : builtins) {
        int32_t row = -1;
        ASSERT_TRUE(Function_Find(name, &row)) << name;
        std::vector<RValue> args(size_t(count), Undefined());
        args[0] = Num(s);
        for (int i = 1; i < count; ++i) args[size_t(i)] = Str("x");
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        RValue r = Undefined();
        const int before = g_ErrorRaiseCount;
        Function_CallBuiltin(nullptr, nullptr, r, count, row, pointers.data());
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        // A raise does not stop the reading while errors are suppressed, so there is one for each
        // argument after the surface: draw_surface_part takes 7 and raises 6 times. LastError
        // holds the latest message, which shows where the reading ended.
        EXPECT_EQ(g_ErrorRaiseCount - before, count - 1) << name;
        EXPECT_NE(LastError().find(" argument 2 "), std::string::npos) << name << ": " << LastError();
    }
    g_RunRoom = savedRoom;
}

TEST_F(SurfaceDrawTest, StretchedAndPartDrawsLandWhereAsked) {
    const int32_t a = New(4, 4), b = New(16, 16);
    const uint32_t red = Rgba(255, 0, 0, 255), blue = Rgba(0, 0, 255, 255);
    GR_Surface_SetTarget(a, -1);
    Fill(0, 0, 4, 4, red);
    // Drawn after the red, so it covers columns 2-3; the two colours tell the halves apart in the
    // results below.
    Fill(2, 0, 4, 4, blue);  // right half blue
    GR_Surface_ResetTarget();
    GR_Surface_SetTarget(b, -1);
    Call("draw_surface_stretched", {Num(a), Num(2), Num(2), Num(8), Num(8)});
    Call("draw_surface_part", {Num(a), Num(2), Num(0), Num(2), Num(2), Num(12), Num(12)});
    GR_Surface_ResetTarget();
    auto at = [&](int x, int y) { return PixelExt(Call("surface_getpixel_ext", {Num(b), Num(x), Num(y)})); };
    // Stretched from 4 to 8 at (2, 2), the image covers 2 to 9 on both axes, and the colours meet
    // at 2 + 2 x 2 = 6. The 2 x 2 part drawn at (12, 12) covers 12 and 13, so 14 is still clear.
    EXPECT_EQ(at(1, 5), 0u);
    EXPECT_EQ(at(2, 5), red);
    EXPECT_EQ(at(5, 5), red);
    EXPECT_EQ(at(6, 5), blue);
    EXPECT_EQ(at(9, 9), blue);
    EXPECT_EQ(at(10, 9), 0u);
    EXPECT_EQ(at(12, 12), blue);  // the part is the blue half
    EXPECT_EQ(at(13, 13), blue);
    EXPECT_EQ(at(14, 12), 0u);
}

TEST_F(SurfaceDrawTest, ScreenSavesClipToTheWindowAndAreOpaque) {
    Graphics::BeginFrame();
    Graphics::SetViewport(0, 0, kSize, kSize);
    // The alpha is 0 across the window, so an alpha of 255 in the saved file can only come from
    // the save.
    Graphics::Clear(0x00000000u, 1.0f, 0, 7);  // transparent black
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Maps window pixels to clip space: x becomes x / 32 - 1 and y becomes 1 - y / 32, so (0, 0)
    // is the top left corner and 64 reaches the opposite edges.
    const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
    Graphics::SetMatrices(identity, identity, pixels);
    Fill(0, 0, 4, 2, Rgba(0, 255, 0, 255));
    Graphics::Flush();
    GR_Window_SetFallbackClientSize(kSize, kSize);  // the test window is not the game window
    ASSERT_EQ(GR_Window_GetWidth(), kSize);

    // Columns -10 to 49 are asked for and the ten left of the window are cut off, which leaves 50.
    // The first saved column is therefore window column 0, where the green rectangle starts. The
    // surface grab pads such columns instead.
    Call("screen_save_part", {Str("part.png"), Num(-10), Num(0), Num(60), Num(40)});
    int w = 0, h = 0;
    std::vector<uint32_t> px = Saved("part.png", &w, &h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 40);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[0] >> 24, 255u);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(px[size_t(39) * 50 + 49], 0xFF000000u);  // transparent black saved opaque

    Call("screen_save", {Str("all.png")});
    px = Saved("all.png", &w, &h);
    EXPECT_EQ(w, kSize);
    EXPECT_EQ(h, kSize);
    // Column 3 of row 1 is the last pixel of the 4 x 2 green rectangle.
    EXPECT_EQ(px[size_t(1) * kSize + 3], 0xFF00FF00u);

    const int before = g_ErrorRaiseCount;
    // Both areas start past the window's last column or row, so clipping leaves nothing: no error
    // is raised and no file is written.
    Call("screen_save_part", {Str("none.png"), Num(kSize), Num(0), Num(10), Num(10)});
    Call("screen_save_part", {Str("none.png"), Num(0), Num(kSize + 5), Num(10), Num(10)});
    EXPECT_EQ(g_ErrorRaiseCount, before);
    EXPECT_TRUE(Saved("none.png", &w, &h).empty());
    GR_Window_SetFallbackClientSize(0, 0);
    Graphics::EndFrame();
}

}  // namespace
}  // namespace surface_test
