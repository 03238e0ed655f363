// Shape, primitive and clear drawing: the vertices each generator hands the
// batch (offset on and off), pixel coverage read back from a surface, the
// script primitive's whole-primitive rule and texture check, the clears and
// the screen pixel read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Shapes.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/GR_Window.h"
#include "runner/Path/Path.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Shader/Shader.h"
#include "runner/StartUp.h"
#include "runner/IO/Quor_GUI.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/support/Values.h"

namespace shapes_test {
namespace {

using namespace graphics_test;

// Batch24 casts the batch's raw memory to this struct, so the order and size of the fields are the
// 24-byte vertex form itself: texture coordinates, colour, then position. A reordered or padded
// field would make every test here read wrong values.
struct V24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// Each test starts with an empty batch, an opaque white draw colour, the offset on and no error
// message. Most tests draw, then look at the open batch before a flush, or draw into a surface and
// read its pixels through the script builtins.
class ShapesTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Graphics::ResetRenderTargets();
        int32_t row = -1;
        // TearDown frees the function table, so the builtins are registered again for each test;
        // the lookup keeps them from being added twice when something else has already filled the
        // table.
        if (!Function_Find("draw_rectangle", &row)) Builtins_RegisterGraphic();
        // The tests check builtin errors by their text in g_LastErrorMessage, so the text has to
        // start out empty or an earlier test's message would be taken for a new one.
        g_ErrorsSuppressed = 1;
        g_LastErrorMessage[0] = 0;
        GR_Draw_Set_Colour(0xFFFFFF);
        GR_Draw_Set_Alpha(1.0f);
        GR_Draw_InitCircle();  // precision 24 and its tables
        Drop();
    }
    // A failed ASSERT leaves a test in the middle, perhaps with a surface still set as target or
    // the offset off, so everything the tests change through the fixture is put back here. The
    // targets are popped before the surfaces are freed, so that no freed surface stays on the
    // stack.
    void TearDown() override {
        Drop();
        while (GR_Surface_StackCount() > 0) GR_Surface_ResetTarget();
        GR_Surface_FreeAll();
        GR_Draw_ApplyOptions(nullptr, true);
        GR_Draw_Set_Colour(0xFFFFFF);
        GR_Draw_Set_Alpha(1.0f);
        for (RValue& v : held_) RValue_FreeIfCounted(&v);
        held_.clear();
        Graphics::ResetRenderTargets();
        g_ErrorsSuppressed = 0;
        Function_FreeTable();
        RendererTest::TearDown();
    }
    // Runs a builtin by its script name, as a script call would. The arguments are released after
    // the call, so a counted value passed in belongs to Call. The result stays valid until
    // TearDown, which lets a test nest calls or keep the reference.
    RValue& Call(const char* name, std::initializer_list<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        std::vector<RValue> values(args);
        std::vector<RValue*> pointers;
        for (RValue& v : values) pointers.push_back(&v);
        // The slot is added before the call because the builtin writes its result straight into
        // it.
        held_.push_back(Undefined());
        RValue& result = held_.back();
        Function_CallBuiltin(nullptr, nullptr, result, int32_t(values.size()), row, pointers.data());
        for (RValue& v : values) RValue_FreeIfCounted(&v);
        return result;
    }
    // Leaves the batch with no vertices and no primitive, so that what a test reads next comes
    // only from what it draws next. Tests call it both before a shape and after reserving memory.
    static void Drop() {
        Graphics::NextBatchFrame();
        g_Batch.count = 0;
        g_Batch.primitive = -1;
    }
    // Vertices handed to the batch by one call (all batches it started).
    template <typename Fn>
    static int64_t VerticesOf(Fn fn) {
        // Vertices left over from earlier drawing must not count, and the counter is read only
        // after the drop so that moving to the next batch frame cannot shift the difference.
        Drop();
        const int64_t before = g_Batch.verticesThisFrame;
        fn();
        // Taken while the batch is still open. For a shape that starts several batches this is the
        // primitive of the last one.
        lastPrimitive_ = g_Batch.primitive;
        Graphics::Flush();
        return g_Batch.verticesThisFrame - before;
    }
    static inline int32_t lastPrimitive_ = -1;
    // Copies the vertices, so they stay usable after the next Drop. It has meaning only while the
    // batch is unflushed and holds the 24-byte form; outlines in the 16-byte form are read through
    // Vertex16 or V16 instead.
    static std::vector<V24> Batch24() {
        const auto* v = reinterpret_cast<const V24*>(g_Batch.memory);
        return std::vector<V24>(v, v + g_Batch.count);
    }
    static std::string LastError() { return g_LastErrorMessage; }
    // The pixels of surface s's top left side x side square, row by row.
    std::vector<uint32_t> SurfacePixels(int32_t s, int side) {
        // The surface must no longer be the target when this runs, which is why the callers reset
        // the target first. The extended read is used so that a difference in alpha counts as well
        // as one in colour.
        std::vector<uint32_t> px;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                px.push_back(uint32_t(RValue_AsReal(&Call("surface_getpixel_ext", {Num(s), Num(x), Num(y)}))));
        return px;
    }
    // Compares only up to the shorter length, so a caller has to assert equal sizes first; two
    // pictures of different size could otherwise pass as equal.
    static size_t PixelsDiffering(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n;
    }
    // Pixels that differ from the first (the background).
    static size_t PixelsPainted(const std::vector<uint32_t>& px) {
        size_t n = 0;
        // An empty picture gives 0, as px[0] is read only inside the loop. The top left pixel must
        // stay uncovered, or the count would turn into that of the background.
        for (uint32_t p : px) n += p != px[0];
        return n;
    }
    // A deque, because adding at its end leaves references to the earlier elements valid; with a
    // vector, a later Call could move the results that a test still holds.
    std::deque<RValue> held_;
};

TEST_F(ShapesTest, RectangleExtentsFollowTheOffset) {
    struct Case {
        bool offset;
        float x1, y1, x2, y2;
        float lo, hi;
    };
    // With the offset on, the second corner moves by 1, and for whole coordinates the greater edge
    // gets another 0.01. So 10 to 20 ends at 20 + 1 + 0.01 = 21.01, while the reversed 20 to 10
    // runs from 10 + 1 = 11 to 20 + 0.01 = 20.01.
    const Case cases[] = {
        {true, 10, 10, 20, 20, 10, 21.01f},
        {false, 10, 10, 20, 20, 10, 20},
        {true, 20, 20, 10, 10, 11, 20.01f},
        {true, 10, 10, 20.5f, 20.5f, 10, 21.5f},  // not whole: no nudge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1);
        GR_Draw_ApplyOptions(nullptr, c.offset);
        Drop();
        GR_Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, false);
        const std::vector<V24> v = Batch24();
        ASSERT_EQ(v.size(), 6u);
        // Primitive 4 is the triangle list, so the six vertices are the two triangles of the
        // rectangle. Elsewhere in these tests 2 is a line list and 3 a line strip.
        EXPECT_EQ(g_Batch.primitive, 4);
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const V24& p : v) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        EXPECT_FLOAT_EQ(minX, c.lo);
        EXPECT_FLOAT_EQ(maxX, c.hi);
        EXPECT_FLOAT_EQ(minY, c.lo);
        EXPECT_FLOAT_EQ(maxY, c.hi);
    }
}

TEST_F(ShapesTest, VertexCountsOfEachShape) {
    // The circle counts below depend on this global precision, so the test sets it itself.
    GR_Draw_Set_Circle_Precision(24);
    struct Case {
        const char* what;
        int64_t vertices;
        std::function<void()> draw;
    };
    // With 24 segments a filled circle is 24 triangles (72) and its outline 24 lines (48). A round
    // rectangle has four corners of 6 segments, 7 points each: 28 points, so 28 triangles (84)
    // filled, and 28 points plus the closing one (29) as an outline. The rectangle outline is a
    // strip of 5 and 4 corner points.
    const std::vector<Case> cases = {
        {"filled circle", 72, [] { GR_Draw_Circle(20, 20, 5, false); }},
        {"circle outline: its segments as lines", 48, [] { GR_Draw_Circle(20, 20, 5, true); }},
        {"filled round rectangle", 84, [] { GR_Draw_RoundRect_Ext(0, 0, 30, 20, 10, 10, false); }},
        {"round rectangle outline", 29, [] { GR_Draw_RoundRect_Ext(0, 0, 30, 20, 10, 10, true); }},
        {"rectangle outline: strip and corner points", 9, [] { GR_Draw_Rectangle(0, 0, 5, 5, true); }},
        {"zero-length line width", 0, [] { GR_Draw_Line_Width(3, 3, 3, 3, 4); }},
        {"arrow: line and head", 5, [] { GR_Draw_Arrow(0, 0, 10, 0, 4); }},
        {"button: two triangles and a rectangle", 12, [] { GR_Draw_Button(0, 0, 10, 10, true); }},
    };
    // The count runs over all batches of a shape, so an arrow adds its line (2) and its head (3)
    // although they are different primitives.
    for (const Case& c : cases) EXPECT_EQ(VerticesOf(c.draw), c.vertices) << c.what;

    // The outline flag: draw_triangle counts it only above 0, draw_rectangle
    // reads it as a boolean (0.3 is false).
    EXPECT_EQ(VerticesOf([&] { Call("draw_triangle", {Num(0), Num(0), Num(9), Num(0), Num(0), Num(9), Num(0.3)}); }),
              4);
    // The four vertices are the three corners and the first one again, as a line strip. The check
    // has to follow its own VerticesOf call, since the next one overwrites lastPrimitive_.
    EXPECT_EQ(lastPrimitive_, 3);
    EXPECT_EQ(VerticesOf([&] { Call("draw_rectangle", {Num(0), Num(0), Num(9), Num(9), Num(0.3)}); }), 6);
    EXPECT_EQ(lastPrimitive_, 4);
}

TEST_F(ShapesTest, RoundRectCornersClampToTheSize) {
    // Corner sizes beyond the rectangle make it a full ellipse: every
    // perimeter point lies on the ellipse of the rectangle.
    GR_Draw_ApplyOptions(nullptr, false);
    // The offset is off here so that the ellipse has its centre at exactly (50, 25), with radii 50
    // and 25.
    Drop();
    GR_Draw_RoundRect_Ext(0, 0, 100, 50, 200, 200, true);
    const std::vector<V24> v = Batch24();
    // One point per segment, one more for each of the four corners and the closing point: 24 + 4 +
    // 1 = 29, the same count as for a round rectangle that is not clamped.
    ASSERT_EQ(v.size(), size_t(g_CirclePrecision + 5));
    for (const V24& p : v) {
        // Scales the ellipse to the unit circle: the point (100, 25) becomes (1, 0), whose squares
        // add up to 1.
        const float ex = (p.x - 50) / 50, ey = (p.y - 25) / 25;
        EXPECT_NEAR(ex * ex + ey * ey, 1.0f, 1e-4f);
    }
}

TEST_F(ShapesTest, HealthbarColours) {
    // The middle colour is worked out by the same merge the drawing code can use, so the
    // comparison is exact and has no rounding of its own.
    const uint32_t mincol = 0x0000FF, maxcol = 0x00FF00, mid = Colour_Merge(mincol, maxcol, 0.5f);
    Drop();
    // An amount of 50 gives exactly the middle colour and 100 the maximum colour; the top byte
    // 0xFF is the draw alpha of 1 from SetUp.
    GR_Draw_Healthbar(0, 0, 10, 4, 50, 0, mincol, mid, maxcol, 0, false, false);
    std::vector<V24> v = Batch24();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour, mid | 0xFF000000u);
    EXPECT_FLOAT_EQ(v[1].x, 5 + 1 + 0.01f);  // half the width, offset and nudged
    // The sum is one filled rectangle (6) and one outline (9), so a bar with nothing in it still
    // draws when both flags are on.
    EXPECT_EQ(VerticesOf([&] { GR_Draw_Healthbar(0, 0, 10, 4, 0, 0, mincol, mid, maxcol, 0, true, true); }), 6 + 9);
    Drop();
    GR_Draw_Healthbar(0, 0, 10, 4, 100, 0, mincol, mid, maxcol, 0, false, false);
    EXPECT_EQ(Batch24()[0].colour, maxcol | 0xFF000000u);
}

TEST_F(ShapesTest, CoverageOfARectangleAndACircle) {
    const int32_t s = GR_Surface_Create(32, 32, -1, kSurfaceRGBA8);
    // What is drawn from here on lands in the surface; the target is reset before the first probe
    // reads it back.
    GR_Surface_SetTarget(s, -1);
    GR_Draw_Set_Colour(0x0000FF);
    GR_Draw_Rectangle(4, 4, 9, 9, false);  // 4 to 10.01 with the offset: pixels 4..9
    GR_Draw_Set_Colour(0x00FF00);
    GR_Draw_Circle(22, 22, 6, false);
    GR_Surface_ResetTarget();
    auto at = [&](int x, int y) {
        return uint32_t(RValue_AsReal(&Call("surface_getpixel", {Num(s), Num(x), Num(y)})));
    };
    struct Probe {
        int x, y;
        uint32_t want;
    };
    // The probes sit on both sides of each edge. The circle's centre moves by the offset to (23,
    // 23): the middle of pixel (16, 23) is 6.5 away and stays empty, and that of (18, 18) is 4.5
    // away on both axes, about 6.4, so the corner of the bounding box is empty too.
    const Probe probes[] = {
        {3, 6, 0}, {4, 6, 0x0000FF}, {9, 6, 0x0000FF}, {10, 6, 0}, {6, 3, 0}, {6, 4, 0x0000FF},
        {6, 9, 0x0000FF}, {6, 10, 0},
        {23, 23, 0x00FF00}, {18, 23, 0x00FF00}, {27, 23, 0x00FF00}, {16, 23, 0}, {30, 23, 0},
        {18, 18, 0}, {23, 15, 0},
    };
    for (const Probe& p : probes) EXPECT_EQ(at(p.x, p.y), p.want) << p.x << "," << p.y;
}

// Filled circles, ellipses and wide lines go to the batch in the textured
// form on the white texture, so a run of them with rectangles and triangles
// is one draw; translucent and overlapping, they give the pixels their plain
// 16-byte vertices give when each shape draws on its own. Under a user
// shader (pending or applied) they keep the plain form its inputs expect.
TEST_F(ShapesTest, FilledRoundShapesJoinTheRectanglesBatchWithTheirPlainPixels) {
    GR_Draw_Set_Circle_Precision(24);
    // The round flag picks the shapes whose vertices change form under a user shader; the
    // rectangle and the triangle are in the list to prove that a mixed run stays together.
    struct Shape {
        bool round;  // drawn plain before the textured form
        std::function<void()> draw;
    };
    const std::vector<Shape> shapes = {
        {false, [] { GR_Draw_Rectangle_Colour(2, 2, 14, 12, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, false); }},
        {true, [] { GR_Draw_Circle_Colour(12, 12, 7.5f, 0x00FF00, 0xFF00FF, false); }},
        {true, [] { GR_Draw_Line_Width_Colour(1, 20, 22, 3, 3.5f, 0xFF0000, 0x00FFFF); }},
        {false, [] { GR_Draw_Triangle(4, 22, 20, 14, 9, 23, false); }},
        {true, [] { GR_Draw_Ellipse(6.5f, 9, 21, 19.5f, false); }},
    };
    // Each shape's vertices in the textured form, and the draws a run of
    // them makes.
    std::vector<std::vector<V24>> verts;
    // Batch memory for the whole run, so that no growth splits it.
    Graphics::AllocVerts(4, nullptr, 24, 1024);
    // The reserved 1024 vertices were only there to grow the memory and must not be drawn or
    // counted.
    Drop();
    // Translucent drawing makes the order of the shapes and any pixel painted twice visible, which
    // opaque shapes would hide.
    GR_Draw_Set_Alpha(0.6f);
    // Records each shape alone, before anything is drawn to the surface; the recorded vertices are
    // the source of the plain picture below, so both pictures come from the same points.
    for (const Shape& sh : shapes) {
        Drop();
        sh.draw();
        EXPECT_EQ(g_Batch.format, 24u);
        EXPECT_EQ(g_Batch.texture, static_cast<void*>(g_WhiteDeviceTexture));
        verts.push_back(Batch24());
    }
    Drop();
    const int32_t s = GR_Surface_Create(24, 24, -1, kSurfaceRGBA8);
    // Draws the whole run onto a freshly cleared surface and returns the draw calls it took with
    // the pixels. The plain variant replays the recorded vertices, the other lets the shapes draw
    // themselves and batch as they can.
    auto picture = [&](bool plain) {
        GR_Surface_SetTarget(s, -1);
        Call("draw_clear_alpha", {Num(0x203040), Num(1)});
        const uint32_t before = g_Batch.drawCalls;
        for (size_t k = 0; k < shapes.size(); ++k) {
            if (!plain) {
                shapes[k].draw();
                continue;
            }
            const std::vector<V24>& v = verts[k];
            const int n = int(v.size());
            if (shapes[k].round) {
                auto* out = static_cast<Vertex16*>(Graphics::AllocVerts(4, g_WhiteDeviceTexture, 16, n));
                // Drops the texture coordinates and keeps position and colour; on the white
                // texture this must not change a pixel.
                for (const V24& p : v) *out++ = Vertex16{p.x, p.y, p.z, p.colour};
            } else {
                std::memcpy(Graphics::AllocVerts(4, g_WhiteDeviceTexture, 24, n), v.data(), v.size() * sizeof(V24));
            }
            // The flush after each shape makes it a draw of its own, which gives the five draws
            // expected of the plain variant.
            Graphics::Flush();
        }
        // The self-drawn run is still waiting in the batch here; without this flush its draw would
        // be missing from the count and its pixels from the surface.
        Graphics::Flush();
        const uint32_t draws = g_Batch.drawCalls - before;
        GR_Surface_ResetTarget();
        return std::make_pair(draws, SurfacePixels(s, 24));
    };
    const auto [plainDraws, want] = picture(true);
    const auto [draws, got] = picture(false);
    EXPECT_EQ(plainDraws, shapes.size());
    EXPECT_EQ(draws, 1u) << "one batch for the whole run";
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(PixelsDiffering(got, want), 0u);
    // Two empty pictures would also be equal, so this makes sure that something was painted: more
    // than 200 of the 576 pixels.
    EXPECT_GT(PixelsPainted(want), 200u) << "the shapes cover much of the surface";

    // A user shader, only pending or applied, keeps the plain vertices.
    ShaderAsset user{};
    Shader_SetCurrent(&user);
    for (size_t k = 0; k < shapes.size(); ++k) {
        if (!shapes[k].round) continue;
        Drop();
        // Nothing is flushed here: the test looks only at the vertex form chosen while the shader
        // is set, and the number of vertices must match the textured form.
        shapes[k].draw();
        EXPECT_EQ(g_Batch.format, 16u) << k;
        EXPECT_EQ(size_t(g_Batch.count), verts[k].size()) << k;
    }
    // The shader is a local of this test, so it has to be unset before the scope ends or the
    // renderer would keep a pointer to a dead object.
    Shader_SetCurrent(nullptr);
    Drop();
}

// Circle and ellipse outlines go as lists of their segments: outlines drawn
// one after another are one draw, with the pixels of the strips through the
// same points.
TEST_F(ShapesTest, OutlinesShareABatchWithTheStripsPixels) {
    GR_Draw_Set_Circle_Precision(24);
    const std::function<void()> outlines[] = {
        [] { GR_Draw_Circle_Colour(11.5f, 12, 8, 0x00FF00, 0x00FF00, true); },
        [] { GR_Draw_Ellipse_Colour(3, 5.5f, 21, 17, 0xFF00FF, 0xFF00FF, true); },
        [] { GR_Draw_Circle(12, 12, 3, true); },
    };
    Graphics::AllocVerts(2, nullptr, 16, 1024);  // memory for the whole run
    Drop();
    std::vector<std::vector<Vertex16>> lists;
    for (const auto& draw : outlines) {
        Drop();
        draw();
        // A line list: each segment carries both of its ends, so the segments of two outlines can
        // follow each other without a line joining them. A strip would connect them.
        EXPECT_EQ(g_Batch.primitive, 2);
        const auto* v = reinterpret_cast<const Vertex16*>(g_Batch.memory);
        lists.emplace_back(v, v + g_Batch.count);
    }
    Drop();
    const int32_t s = GR_Surface_Create(24, 24, -1, kSurfaceRGBA8);
    // Like the picture of the filled shapes, but the reference is a strip per outline, rebuilt
    // from the recorded list.
    auto picture = [&](bool strips) {
        GR_Surface_SetTarget(s, -1);
        Call("draw_clear_alpha", {Num(0), Num(1)});
        const uint32_t before = g_Batch.drawCalls;
        for (size_t k = 0; k < lists.size(); ++k) {
            if (!strips) {
                outlines[k]();
                continue;
            }
            // Segment ends k and k + 1 of the list: the strip's points.
            const std::vector<Vertex16>& l = lists[k];
            // A circle of 24 segments has 48 ends in the list and 48 / 2 + 1 = 25 points in the
            // strip: the start of each segment, then the end of the last.
            auto* out = static_cast<Vertex16*>(Graphics::AllocVerts(3, g_WhiteDeviceTexture, 16, int(l.size() / 2 + 1)));
            for (size_t i = 0; i < l.size(); i += 2) *out++ = l[i];
            *out = l.back();
        }
        Graphics::Flush();
        const uint32_t draws = g_Batch.drawCalls - before;
        GR_Surface_ResetTarget();
        return std::make_pair(draws, SurfacePixels(s, 24));
    };
    const auto [stripDraws, want] = picture(true);
    const auto [draws, got] = picture(false);
    // There is no flush between the strips, yet each one is its own draw, as strips are not joined
    // in a batch; the lists of all three outlines are.
    EXPECT_EQ(stripDraws, 3u);
    EXPECT_EQ(draws, 1u);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(PixelsDiffering(got, want), 0u);
    EXPECT_GT(PixelsPainted(want), 60u);
}

TEST_F(ShapesTest, ScriptPrimitive) {
    Call("draw_primitive_begin", {Num(4)});
    for (int i = 0; i < 7; ++i) Call("draw_vertex", {Num(i), Num(i * 2)});
    // The script's vertices are kept apart from the batch until the primitive ends, so dropping
    // the batch here loses none of them and leaves only what the end call adds.
    Drop();
    Call("draw_primitive_end", {});
    EXPECT_EQ(g_Batch.count, 6);  // two whole triangles; the seventh vertex stays out
    // Ending the primitive does not clear its vertices; the count stays at 7 until the next begin.
    EXPECT_EQ(GR_Primitive_Count(), 7);
    const std::vector<V24> v = Batch24();
    EXPECT_FLOAT_EQ(v[5].x, 5);  // no offset on script primitives
    EXPECT_FLOAT_EQ(v[5].y, 10);

    // Vertices beyond the limit are ignored, so 1100 calls leave the count at kPrimitiveMaxVerts.
    // They go straight to GR_Draw_Vertex, which avoids keeping a result for each.
    Call("draw_primitive_begin", {Num(1)});
    for (int i = 0; i < 1100; ++i) GR_Draw_Vertex(0, 0);
    EXPECT_EQ(GR_Primitive_Count(), kPrimitiveMaxVerts);
    // A new begin starts again from zero vertices, or the full list above would still be there and
    // the strip would draw.
    Call("draw_primitive_begin", {Num(3)});
    Call("draw_vertex_colour", {Num(0), Num(0), Num(0x102030), Num(0.5)});
    Drop();
    Call("draw_primitive_end", {});
    EXPECT_EQ(g_Batch.count, 0);  // one vertex is no line

    // An unknown texture raises the error but does not cancel the primitive: it still collects
    // vertices and draws.
    Call("draw_primitive_begin_texture", {Num(4), Num(5000)});
    EXPECT_EQ(LastError(), "Illegal texture supplied.");
    EXPECT_EQ(GR_Primitive_Texture(), 5000) << "the begin keeps the id it was given";
    for (int i = 0; i < 3; ++i) Call("draw_vertex", {Num(i), Num(0)});
    Drop();
    Call("draw_primitive_end", {});
    EXPECT_EQ(g_Batch.count, 3) << "drawn untextured";
    // Emptied so that the next check can only pass with a message raised by the next call.
    g_LastErrorMessage[0] = 0;
    int local = 0;
    Call("draw_primitive_begin_texture", {Num(4), Ptr(&local)});  // an address no entry lives at
    EXPECT_EQ(LastError(), "Illegal texture supplied.");
    g_LastErrorMessage[0] = 0;
    // Unlike the unknown ids above, -1 raises no message.
    Call("draw_primitive_begin_texture", {Num(4), Num(-1)});
    EXPECT_EQ(LastError(), "");
}

// An untextured script triangle list of flat opaque squares (a strand's
// growing cells: a row, a tapering row of centred squares, a diagonal, two
// colours over each other) reaches the batch as a cover of fewer
// rectangles with the very pixels of its list; translucent squares, the
// adding blend and textured lists go as they are.
TEST_F(ShapesTest, OpaqueRectangleListsGoToTheBatchAsTheirCover) {
    // A square: its left and top edge, the length of its side and its colour without alpha.
    struct Cell {
        float x, y, w;
        uint32_t colour;
    };
    std::vector<Cell> cells;
    for (int i = 0; i < 20; ++i) cells.push_back({2.0f + float(i), 3, 3, 0xE2F3EE});
    // The side shrinks by 1 every four cells, from 5 down to 2. The top is moved up by the whole
    // part of half the side, so sides 5 and 4 start at 18 and sides 3 and 2 at 19.
    for (int i = 0; i < 16; ++i) {
        const float w = float(5 - i / 4);
        cells.push_back({30.0f + float(i), 20 - std::trunc(w / 2), w, 0xE2F3EE});
    }
    for (int i = 0; i < 10; ++i) cells.push_back({4.0f + float(i) * 1.5f, 30.0f + float(i), 4, 0x3040C0});
    // Each square covers most of the one before it in the other colour, so the cover must let the
    // later square win, as drawing the list in order does.
    for (int i = 0; i < 8; ++i) cells.push_back({40, 40.0f + float(i), 6, i % 2 == 0 ? 0xE2F3EEu : 0x3040C0u});
    // Gives the two triangles of a square in list order. Both ways of drawing take their corners
    // from here, so the pictures cannot differ through the coordinates.
    auto corners = [](const Cell& c, float out[6][2]) {
        const float l = ClipX(c.x), r = ClipX(c.x + c.w), t = ClipY(c.y), b = ClipY(c.y + c.w);
        const float k[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        std::memcpy(out, k, sizeof k);
    };
    // Through draw_primitive_end, or straight into the batch as the list.
    auto frame = [&](bool primitive, double alpha, int blend, int64_t* batched) {
        RenderStateManager::SetBlendMode(blend);
        Graphics::BeginFrame();
        Graphics::Clear(0xFF402010u, 1, 0, 1);
        *batched = VerticesOf([&] {
            if (primitive) Call("draw_primitive_begin", {Num(4)});
            for (const Cell& c : cells) {
                float k[6][2];
                corners(c, k);
                auto* v = primitive ? nullptr : static_cast<V24*>(Graphics::AllocVerts(4, nullptr, 24, 6));
                for (const auto& p : k) {
                    if (primitive) Call("draw_vertex_colour", {Num(p[0]), Num(p[1]), Num(c.colour), Num(alpha)});
                    else *v++ = V24{0, 0, c.colour | Colour_UnitToByte(float(alpha)) << 24, p[0], p[1], g_GR_Depth};
                }
            }
            if (primitive) Call("draw_primitive_end", {});
        });
        Graphics::EndFrame();
        // The blend mode is global, so the adding blend must not leak into the next frame.
        RenderStateManager::SetBlendMode(0);
        // The buffer belongs to the caller and has to be freed. A null result leaves px empty,
        // which the ASSERT on an empty picture below turns into a failure.
        uint8_t* screen = Graphics::ReadSurfaceRect(g_ScreenDeviceTexture, 0, 0, kSize, kSize);
        std::vector<uint8_t> px;
        if (screen != nullptr) px.assign(screen, screen + kSize * kSize * 4);
        VN_FREE(screen);
        return px;
    };
    struct Case {
        const char* what;
        double alpha;
        int blend;
        bool cover;
    };
    // A cover paints overlapping squares fewer times than the list does. For opaque colours the
    // result is the same, but with blending each extra layer changes the pixel, so those lists
    // must keep all their vertices.
    const Case cases[] = {
        {"opaque, normal blend", 1, 0, true},
        {"translucent", 0.5, 0, false},
        {"adding blend", 1, 1, false},
    };
    // 20 + 16 + 10 + 8 = 54 cells, so 324 vertices; the cover has to stay below 162.
    const int64_t listVertices = int64_t(cells.size()) * 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t asList = 0, asPrimitive = 0;
        const std::vector<uint8_t> want = frame(false, c.alpha, c.blend, &asList);
        const std::vector<uint8_t> got = frame(true, c.alpha, c.blend, &asPrimitive);
        EXPECT_EQ(asList, listVertices);
        if (c.cover) {
            EXPECT_LT(asPrimitive, listVertices / 2);
        } else {
            EXPECT_EQ(asPrimitive, listVertices);
        }
        ASSERT_EQ(got.size(), want.size());
        ASSERT_FALSE(got.empty());
        size_t wrong = 0;
        for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != want[i];
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(ShapesTest, TexturedPrimitiveMapsUVsIntoItsPageEntry) {
    std::vector<uint32_t> texels(32 * 16, 0xFFFFFFFFu);
    const int32_t page = GR_Texture_Create(32, 16, texels.data(), texels.size() * 4, kSurfaceRGBA8, 0);
    // The entry covers the 8 x 8 texels at (8, 4) of the 32 x 16 page. A coordinate of 0 to 1
    // across the entry therefore becomes 8/32 to 16/32 in u and 4/16 to 12/16 in v on the page.
    const TPageEntry entry{8, 4, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
    GR_Texture_RegisterEntry(&entry);
    // A script passes the entry as a pointer, which is accepted only because the address was
    // registered just before.
    Call("draw_primitive_begin_texture", {Num(4), Ptr(&entry)});
    EXPECT_EQ(LastError(), "");
    Call("draw_vertex_texture", {Num(0), Num(0), Num(0), Num(0)});
    Call("draw_vertex_texture", {Num(5), Num(0), Num(1), Num(0)});
    Call("draw_vertex_texture_colour", {Num(5), Num(5), Num(1), Num(1), Num(0x0000FF), Num(0.5)});
    Drop();
    Call("draw_primitive_end", {});
    const std::vector<V24> v = Batch24();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(g_Batch.texture, GR_Texture_GetDeviceTexture(page));
    EXPECT_FLOAT_EQ(v[0].u, 8.0f / 32);
    EXPECT_FLOAT_EQ(v[0].v, 4.0f / 16);
    EXPECT_FLOAT_EQ(v[2].u, 16.0f / 32);
    EXPECT_FLOAT_EQ(v[2].v, 12.0f / 16);
    // An alpha of 0.5 becomes 127, as 127.5 is cut and not rounded up.
    EXPECT_EQ(v[2].colour, 0x0000FFu | 127u << 24);
    // Empties the batch, which still names the page's texture, before the page is freed at the
    // end.
    Drop();
    // Forgotten, the same address is no texture any more.
    GR_Texture_ForgetEntry(&entry);
    // The address is looked up again at each begin, so a forgotten entry is refused even though
    // its memory is still valid here.
    Call("draw_primitive_begin_texture", {Num(4), Ptr(&entry)});
    EXPECT_EQ(LastError(), "Illegal texture supplied.");
    GR_Texture_Free(page);
}

TEST_F(ShapesTest, ClearsAndTheirMessages) {
    const int32_t s = GR_Surface_Create(8, 8, -1, kSurfaceRGBA8);
    GR_Surface_SetTarget(s, -1);
    // Takes the surface off the target stack to read it and puts it back, so that the clears
    // between two reads still act on the surface.
    auto pixel = [&] {
        GR_Surface_ResetTarget();
        const uint32_t p = uint32_t(RValue_AsReal(&Call("surface_getpixel_ext", {Num(s), Num(2), Num(2)})));
        GR_Surface_SetTarget(s, -1);
        return p;
    };
    // The plain clear sets alpha to 255, while draw_clear_alpha below writes the alpha it is
    // given, even 0.
    Call("draw_clear", {Num(0x0000FF)});
    EXPECT_EQ(pixel(), 0xFF0000FFu);
    Call("draw_clear_alpha", {Num(0x00FF00), Num(0.0)});
    EXPECT_EQ(pixel(), 0x0000FF00u);
    Call("draw_clear_depth", {Num(0.5)});
    Call("draw_clear_stencil", {Num(3)});
    EXPECT_EQ(pixel(), 0x0000FF00u);  // depth and stencil clears keep the colour
    Call("draw_clear_ext", {Num(0xFF0000), Num(1)});
    EXPECT_EQ(pixel(), 0xFFFF0000u);
    // With colour and alpha both undefined, only the third argument takes effect and the colour
    // stays. Leaving out just one of the two is an error, as the cases below check.
    Call("draw_clear_ext", {Undefined(), Undefined(), Num(1)});
    EXPECT_EQ(pixel(), 0xFFFF0000u);

    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"draw_clear_ext", {Num(0x00FF00)}, "draw_clear_ext() - argument alpha must be specified if argument col is not undefined"},
        {"draw_clear_ext", {Undefined(), Num(1)}, "draw_clear_ext() - argument col must be specified if argument alpha is not undefined"},
        {"draw_clear_depth", {}, "draw_clear_depth() - should be passed a single parameter"},
        {"draw_clear_stencil", {Num(1), Num(2)}, "draw_clear_stencil() - should be passed a single parameter"},
    };
    // These calls go to Function_CallBuiltin directly because Call takes only a braced list, and
    // the arguments here come from a table, with none at all for draw_clear_depth.
    for (const Case& c : cases) {
        g_LastErrorMessage[0] = 0;
        int32_t row = -1;
        ASSERT_TRUE(Function_Find(c.name, &row));
        std::vector<RValue> args = c.args;
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        RValue r = Undefined();
        Function_CallBuiltin(nullptr, nullptr, r, int32_t(args.size()), row, pointers.data());
        EXPECT_EQ(LastError(), c.message);
        EXPECT_EQ(pixel(), 0xFFFF0000u) << c.name;  // nothing cleared
    }
}

TEST_F(ShapesTest, ScreenPixelReadBack) {
    // Maps pixel coordinates of the 64 x 64 screen to clip space: x / 32 - 1 and 1 - y / 32, so
    // (0, 0) is the top left corner and (64, 64) the bottom right.
    const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::BeginFrame();  // drawing goes to the screen texture
    Graphics::SetViewport(0, 0, kSize, kSize);
    Graphics::Clear(0xFF000000u, 1.0f, 0, 7);
    Graphics::SetMatrices(identity, identity, pixels);
    // Without the offset the rectangle from 4 to 12 covers exactly the pixels 4 to 11.
    GR_Draw_ApplyOptions(nullptr, false);
    GR_Draw_Set_Colour(0x3040C0);
    GR_Draw_Set_Alpha(1.0f);
    GR_Draw_Rectangle(4, 4, 12, 12, false);
    // The extended read keeps alpha in the top byte, the plain one gives only the 24 colour bits;
    // both are read while the frame is still open.
    const double ext = RValue_AsReal(&Call("draw_getpixel_ext", {Num(6), Num(6)}));
    const double plain = RValue_AsReal(&Call("draw_getpixel", {Num(6), Num(6)}));
    EXPECT_EQ(uint32_t(ext), 0xFF3040C0u);
    EXPECT_EQ(plain, double(0x3040C0));
    EXPECT_EQ(uint32_t(RValue_AsReal(&Call("draw_getpixel", {Num(20), Num(6)}))), 0u);
    // A point outside the screen reads as 0.
    EXPECT_EQ(RValue_AsReal(&Call("draw_getpixel", {Num(-5), Num(6)})), 0);
    Graphics::EndFrame();
}

// The room point is read where the current view shows it: through the
// view's camera and port, and the application surface (32 x 32) scaled 2x
// into the 64 x 64 window.
TEST_F(ShapesTest, ScreenPixelFollowsTheViewCameraAndTheSurfaceScale) {
    // These sizes are globals that TearDown does not restore, so the test saves them and puts them
    // back itself.
    const int32_t savedSize[2] = {g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight};
    g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 32;
    GR_Window_SetFallbackClientSize(kSize, kSize);
    // A view's port stores only a camera id; this lookup is how the view code gets from the id to
    // the camera's matrices.
    GR_View_SetCameraLookup(Camera_GetWindowMatrices);
    // View 0 looks at (100, 50), view 1 at the room's corner; both fill the
    // surface.
    CCamera* cameras[2] = {g_CameraManager.CreateCamera(), g_CameraManager.CreateCamera()};
    const float corners[2][2] = {{100, 50}, {0, 0}};
    for (int k = 0; k < 2; ++k) {
        CCamera* c = cameras[k];
        c->viewX = corners[k][0], c->viewY = corners[k][1], c->viewWidth = 32, c->viewHeight = 32;
        // The 2D view is built around its centre, so half of the 32 x 32 view is added to the
        // corner.
        c->Build2DView(c->viewX + 16, c->viewY + 16);
        GR_View_SetPort(k, 0, 0, 32, 32, c->viewX, c->viewY, 32, 32, 0, -1, c->id);
    }
    // Comes after both ports are set, since the scale is computed from them; the cleanup computes
    // it again once they are cleared.
    GR_View_ComputePortScale();

    // Window pixels [16, 24) x [20, 28): room [108, 112) x [60, 64) in view 0.
    const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::BeginFrame();
    Graphics::SetViewport(0, 0, kSize, kSize);
    Graphics::Clear(0xFF000000u, 1.0f, 0, 7);
    Graphics::SetMatrices(identity, identity, pixels);
    GR_Draw_ApplyOptions(nullptr, false);
    GR_Draw_Set_Colour(0x3040C0);
    // Drawn straight in window pixels with the matrices above, so where it lands does not depend
    // on any camera; only the reads go through the views.
    GR_Draw_Rectangle(16, 20, 24, 28, false);
    struct Probe {
        int32_t view;
        float x, y;
        uint32_t want;
    };
    // In view 0 the room x 108 is 8 into the view and doubles to window pixel 16, the first one
    // painted; 112 becomes 24, the first one past it. View 1 starts at 0, so it finds the same
    // pixels at 8 and 12.
    const Probe probes[] = {
        {0, 108, 60, 0x3040C0}, {0, 111, 63, 0x3040C0}, {0, 109.6f, 61.4f, 0x3040C0},
        {0, 112, 61, 0}, {0, 107, 61, 0}, {0, 110, 64, 0}, {0, 110, 59, 0},
        {1, 8, 10, 0x3040C0}, {1, 11, 13, 0x3040C0}, {1, 12, 10, 0}, {1, 108, 60, 0},
    };
    for (const Probe& p : probes) {
        g_ViewCurrent = p.view;
        EXPECT_EQ(uint32_t(RValue_AsReal(&Call("draw_getpixel", {Num(p.x), Num(p.y)}))), p.want)
            << "view " << p.view << " at " << p.x << "," << p.y;
    }
    g_ViewCurrent = 0;
    EXPECT_EQ(uint32_t(RValue_AsReal(&Call("draw_getpixel_ext", {Num(110), Num(62)}))), 0xFF3040C0u);
    Graphics::EndFrame();

    // The ports go first, since they hold the ids of the cameras destroyed here. The cleanup also
    // takes away the lookup and the window size, which the fixture does not reset.
    for (int k = 0; k < 2; ++k) {
        GR_View_ClearPort(k);
        g_CameraManager.DestroyCamera(cameras[k]->id);
    }
    GR_View_ComputePortScale();
    GR_View_SetCameraLookup(nullptr);
    GR_Window_SetFallbackClientSize(0, 0);
    g_ApplicationSurfaceWidth = savedSize[0], g_ApplicationSurfaceHeight = savedSize[1];
}

// draw_path: one vertex every 4 pixels of length as a line strip; a closed
// path gets one more; the strip stops one step short of the end.
TEST_F(ShapesTest, PathVerticesAlongTheLength) {
    // The plain 16-byte vertex: position first and colour last, unlike V24, where the colour comes
    // before the position.
    struct V16 {
        float x, y, z;
        uint32_t colour;
    };
    // Reads the strip from the open batch with no flush, and notes the primitive itself because it
    // does not go through VerticesOf.
    auto strip = [&](std::initializer_list<RValue> args) {
        Drop();
        Call("draw_path", args);
        lastPrimitive_ = g_Batch.primitive;
        const auto* v = reinterpret_cast<const V16*>(g_Batch.memory);
        return std::vector<V16>(v, v + g_Batch.count);
    };
    const int32_t closed = Path_Add();
    Path_Data(closed)->AddPoint(2, 3, 100);
    Path_Data(closed)->AddPoint(7, 3, 100);  // there and back: length 10
    // The copy keeps the points but is opened, and its second point is moved to x = 12 so that it
    // too is 10 long; only the closing differs between the two.
    const int32_t open = Path_Duplicate(closed);
    Path_Data(open)->SetClosed(false);
    Path_Data(open)->ChangePoint(1, 12, 3, 100);  // length 10
    const int32_t empty = Path_Add();
    GR_Draw_Set_Colour(0x0000FF);
    GR_Draw_Set_Alpha(0.5f);
    struct Case {
        const char* what;
        int32_t path;
        float x, y;
        bool absolute;
        std::vector<float> xs;  // y is always 3 plus the offset
        float dy;
    };
    // The closed path is 5 out and 5 back. At 1/3 it is 3.33 along, x = 5.33; at 2/3 it is 6.67
    // along, already 1.67 on the way back from 7, so x = 5.33 again. Relative drawing moves the
    // start (2, 3) to (100, 40), hence 37 in y.
    const Case cases[] = {
        // 2.5 rounds to 2, plus 1: fractions 0, 1/3, 2/3.
        {"closed, absolute", closed, 0, 0, true, {2, 2 + 10.0f / 3, 2 + 10.0f / 3}, 0},
        {"open, absolute: fractions 0 and 1/2", open, 50, 50, true, {2, 7}, 0},
        {"open, relative: the start lands on (x, y)", open, 100, 40, false, {100, 105}, 37},
        {"no points: nothing", empty, 0, 0, true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<V16> v = strip({Num(c.path), Num(c.x), Num(c.y), Num(c.absolute ? 1 : 0)});
        ASSERT_EQ(v.size(), c.xs.size());
        for (size_t k = 0; k < v.size(); ++k) {
            EXPECT_NEAR(v[k].x, c.xs[k], 1e-4) << k;
            EXPECT_FLOAT_EQ(v[k].y, 3 + c.dy) << k;
            EXPECT_EQ(v[k].colour, g_DrawColour) << k;
        }
        // A path without points starts no batch, so there is no primitive to check.
        if (!v.empty()) {
            EXPECT_EQ(lastPrimitive_, 3);
        }
    }
    EXPECT_EQ(g_DrawColour >> 24, 0x7Fu);  // the alpha rides on every vertex
    // An id that names no path raises the error instead of drawing.
    Call("draw_path", {Num(99), Num(0), Num(0), Num(1)});
    EXPECT_EQ(LastError(), "Trying to drawn non-existing path.");
    Path_Free();
}

TEST_F(ShapesTest, PathPixels) {
    const int32_t s = GR_Surface_Create(32, 32, -1, kSurfaceRGBA8);
    GR_Surface_SetTarget(s, -1);
    // The path's points lie on pixel centres (4.5, 24.5); with the offset off the lines run
    // through the middle of their pixels and the probes are clear of any rounding at an edge.
    GR_Draw_ApplyOptions(nullptr, false);
    const int32_t k = Path_Add();
    for (const float* p : {(const float[]){4.5f, 4.5f}, (const float[]){24.5f, 4.5f}, (const float[]){24.5f, 24.5f},
                           (const float[]){4.5f, 24.5f}})
        Path_Data(k)->AddPoint(p[0], p[1], 100);
    GR_Draw_Set_Colour(0x00FF00);
    Call("draw_path", {Num(k), Num(0), Num(0), Num(1)});
    // Relative: the same square moved so that it starts at (2, 26), with
    // only its top edge inside the surface.
    GR_Draw_Set_Colour(0xFF0000);
    Call("draw_path", {Num(k), Num(2.5), Num(28.5), Num(0)});
    GR_Surface_ResetTarget();
    auto at = [&](int x, int y) {
        return uint32_t(RValue_AsReal(&Call("surface_getpixel", {Num(s), Num(x), Num(y)})));
    };
    // The first seven probes test the square: the middle of each side, its empty inside, and
    // column 4 in rows 5 and 6, which lie in the gap the strip leaves before it gets back to its
    // start. The last three test the moved path, with the rows above and below its line empty.
    struct Probe {
        int x, y;
        uint32_t want;
    };
    // 80 pixels, 21 vertices: the last at 20/21 of the way, (4.5, 8.3).
    const Probe probes[] = {{14, 4, 0x00FF00}, {24, 14, 0x00FF00}, {14, 24, 0x00FF00}, {4, 14, 0x00FF00},
                            {14, 14, 0},       {4, 5, 0},          {4, 6, 0},          {10, 28, 0xFF0000},
                            {10, 27, 0},       {10, 29, 0}};
    for (const Probe& p : probes) EXPECT_EQ(at(p.x, p.y), p.want) << p.x << "," << p.y;
    Path_Free();
}

}  // namespace
}  // namespace shapes_test
