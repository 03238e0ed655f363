// The GPU state and matrix builtins as they reach the pixels: blend presets,
// factor pairs and equations over a known destination, the scissor on both
// axes, a stencil mask, cull modes against both windings, the write mask, and
// a draw placed by matrix_set. The fixture draws in clip space (identity
// matrices) on a 64 x 64 back buffer.
#include <algorithm>
#include <cmath>

#include "GraphicsTestSupport.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/MatrixBuiltins.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Script/CompiledGame.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace graphics_test {
namespace {

// Each test sets state through the script builtins, draws a quad and reads pixels back, so a wrong
// mapping anywhere between builtin and device shows as a wrong colour.
class GPUBuiltinsPixelTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // The table is emptied before Builtins_Register3D fills it and again in TearDown, so that
        // no entries pass from one test to another.
        Function_FreeTable();
        savedColour_ = g_DrawColour;
        Builtins_Register3D();
        savedSuppressed_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
    }
    void TearDown() override {
        // The results held in calls_ go first, while the function table and the renderer are still
        // up.
        calls_.Clear();
        g_ErrorsSuppressed = savedSuppressed_;
        // Tests here provoke errors on purpose; the note they leave is cleared so that it does not
        // reach the next test.
        g_ErrorNotedWhileSuppressed = 0;
        g_DrawColour = savedColour_;
        MatrixStack_Clear();
        Function_FreeTable();
        RendererTest::TearDown();
    }
    // The reference points at a result kept by calls_. Tests use one after further calls, as with
    // world in the matrix test, so earlier results must stay in place until Clear.
    const RValue& Call(const char* name, std::vector<RValue> args = {}) { return calls_.Call(name, std::move(args)); }
    static std::vector<RValue> Nums(std::initializer_list<double> values) {
        std::vector<RValue> out;
        for (double v : values) out.push_back(Num(v));
        return out;
    }
    // Gives a call an argument of its own. The caller keeps its value and, where it owns one,
    // still has to release it with RValue_FreeIfCounted.
    static RValue Copy(const RValue& v) {
        RValue c;
        RValue_CopyInit(&c, &v);
        return c;
    }
    static void Fill(Pixel p) { ClearBackBuffer(p.r / 255.0f, p.g / 255.0f, p.b / 255.0f, p.a / 255.0f); }
    // A quad with its vertices anticlockwise on screen.
    static void QuadAnticlockwise(float x0, float y0, float x1, float y1, uint32_t colour) {
        // Six vertices of 16 bytes are reserved, the 96 bytes that the copy below fills; the count
        // here and the size of q must change together.
        auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(4, nullptr, 16, 6));
        float l = ClipX(x0), r = ClipX(x1), t = ClipY(y0), b = ClipY(y1);
        // Both triangles need the same winding: top left, bottom left, top right, then top right,
        // bottom left, bottom right. If one were turned round, culling would remove half of the
        // quad.
        const Vertex16 q[6] = {{l, t, 0, colour}, {l, b, 0, colour}, {r, t, 0, colour},
                               {r, t, 0, colour}, {l, b, 0, colour}, {r, b, 0, colour}};
        std::memcpy(v, q, sizeof q);
    }

    BuiltinCalls calls_;
    uint8_t savedSuppressed_ = 0;
    uint32_t savedColour_ = 0;
};

// Direct3D's blend of one channel (0..1): factor codes as the GPU state
// builtins number them, the alpha factors taking the alpha counterparts.
double Factor(int code, const double s[4], const double d[4], int ch) {
    // Codes 3, 4, 9 and 10 stand for a colour, which in the alpha channel becomes the alpha. With
    // a source of (200, 100, 50, 128), code 3 gives 0.784 for red and 0.502 for alpha.
    const bool alpha = ch == 3;
    switch (code) {
        case 1: return 0;
        case 2: return 1;
        case 3: return alpha ? s[3] : s[ch];
        case 4: return 1 - (alpha ? s[3] : s[ch]);
        case 5: return s[3];
        case 6: return 1 - s[3];
        case 7: return d[3];
        case 8: return 1 - d[3];
        case 9: return alpha ? d[3] : d[ch];
        case 10: return 1 - (alpha ? d[3] : d[ch]);
        default: return 0;
    }
}
// Works out the expected pixel independently of the renderer. Preset 0 in red, with source 200 at
// alpha 128 over 40: 200 * 0.502 + 40 * 0.498 is 120.3, so 120.
Pixel Blend(Pixel src, Pixel dst, int sf, int df, int saf, int daf, int scriptEquation) {
    const double s[4] = {src.r / 255.0, src.g / 255.0, src.b / 255.0, src.a / 255.0};
    const double d[4] = {dst.r / 255.0, dst.g / 255.0, dst.b / 255.0, dst.a / 255.0};
    int out[4];
    for (int ch = 0; ch < 4; ++ch) {
        const double a = s[ch] * Factor(ch == 3 ? saf : sf, s, d, ch);
        const double b = d[ch] * Factor(ch == 3 ? daf : df, s, d, ch);
        double v = a + b;
        // Minimum and maximum compare the plain colours and ignore the factors, as Direct3D does.
        if (scriptEquation == 2) v = std::max(s[ch], d[ch]);
        // With both factors at one, red is 40 - 200 here, clamped to 0, but 200 - 40 = 160 under
        // equation 5. That difference is what tells the two subtractions apart.
        if (scriptEquation == 3) v = b - a;
        if (scriptEquation == 4) v = std::min(s[ch], d[ch]);
        if (scriptEquation == 5) v = a - b;
        // The clamp matches a target that stores 0 to 1: in an added alpha, 128 + 200 gives 328
        // and is kept as 255.
        out[ch] = int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    }
    return {out[0], out[1], out[2], out[3]};
}

TEST_F(GPUBuiltinsPixelTest, BlendPresetsPairsAndEquations) {
    const Pixel src = {200, 100, 50, 128}, dst = {40, 80, 160, 200};
    struct Case {
        const char* what;
        std::vector<double> args;  // to the builtin named by kind
        int kind;                  // 0 blendmode, 1 ext, 2 ext_sepalpha, 3 equation over (2, 2)
        int sf, df, saf, daf, equation;
    } cases[] = {
        {"preset 0", {0}, 0, 5, 6, 5, 6, 1},
        {"preset 1", {1}, 0, 5, 2, 5, 2, 1},
        {"preset 2", {2}, 0, 5, 4, 5, 4, 1},
        {"preset 3", {3}, 0, 1, 4, 1, 4, 1},
        {"preset 4 (minimum)", {4}, 0, 2, 2, 2, 2, 4},
        {"preset 5 (subtract)", {5}, 0, 5, 2, 5, 2, 5},
        {"preset 7 as 0", {7}, 0, 5, 6, 5, 6, 1},
        {"ext (2, 6)", {2, 6}, 1, 2, 6, 2, 6, 1},
        {"ext (2, 1)", {2, 1}, 1, 2, 1, 2, 1, 1},
        {"ext (2, 2)", {2, 2}, 1, 2, 2, 2, 2, 1},
        {"ext (9, 1)", {9, 1}, 1, 9, 1, 9, 1, 1},
        {"sepalpha (5, 6, 2, 6)", {5, 6, 2, 6}, 2, 5, 6, 2, 6, 1},
        {"sepalpha (2, 1, 1, 2)", {2, 1, 1, 2}, 2, 2, 1, 1, 2, 1},
        {"equation 1 add", {1}, 3, 2, 2, 2, 2, 1},
        {"equation 2 max", {2}, 3, 2, 2, 2, 2, 2},
        {"equation 3 reverse subtract", {3}, 3, 2, 2, 2, 2, 3},
        {"equation 4 min", {4}, 3, 2, 2, 2, 2, 4},
        {"equation 5 subtract", {5}, 3, 2, 2, 2, 2, 5},
    };
    for (const Case& c : cases) {
        // Returns to preset 0 before each case. Presets 4 and 5 and the equation cases change the
        // equation too, and the cases after them expect plain addition.
        Call("gpu_set_blendmode", Nums({0}));
        std::vector<RValue> args;
        for (double v : c.args) args.push_back(Num(v));
        if (c.kind == 0) Call("gpu_set_blendmode", std::move(args));
        if (c.kind == 1) Call("gpu_set_blendmode_ext", std::move(args));
        if (c.kind == 2) Call("gpu_set_blendmode_ext_sepalpha", std::move(args));
        if (c.kind == 3) {
            // Factors of one on both sides leave the equation as the sole cause of the result.
            Call("gpu_set_blendmode_ext", Nums({2, 2}));
            Call("gpu_set_blendequation", std::move(args));
        }
        Fill(dst);
        Quad16(0, 0, 64, 64, 0, Rgba(src.r, src.g, src.b, src.a));
        // One step of tolerance allows for the device rounding differently from lround.
        ExpectNear(ReadPixel(32, 32), Blend(src, dst, c.sf, c.df, c.saf, c.daf, c.equation), 1, c.what);
    }
    // Subtract and reverse subtract differ on these colours.
    EXPECT_NE(Blend(src, dst, 2, 2, 2, 2, 3).r, Blend(src, dst, 2, 2, 2, 2, 5).r);
}

TEST_F(GPUBuiltinsPixelTest, ScissorClipsExactlyOnBothAxes) {
    const uint32_t red = Rgba(255, 0, 0, 255);
    Call("gpu_set_blendenable", Nums({0}));
    Call("gpu_set_scissor", Nums({10, 20, 30, 40}));
    Quad16(0, 0, 64, 64, 0, red);
    struct Probe {
        int x, y;
        // Width 30 and height 40 from (10, 20) cover columns 10 to 39 and rows 20 to 59, so (39,
        // 59) is the last pixel inside and the probes at 40 and 60 lie just beyond. The probe (25,
        // 5) catches a flipped y axis, where the rows would be 4 to 43.
        bool inside;
    } probes[] = {{10, 20, true}, {39, 59, true}, {9, 20, false}, {10, 19, false}, {40, 59, false},
                  {39, 60, false}, {25, 5, false}, {5, 40, false}};
    for (const Probe& p : probes)
        ExpectNear(ReadPixel(p.x, p.y), p.inside ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 0, 255}, 1, "scissor");
    const RValue& s = Call("gpu_get_scissor");
    // Fatal, because pObj may be read only when the value holds an object.
    ASSERT_EQ(RValue_Kind(&s), VALUE_OBJECT);
    EXPECT_EQ(RValue_AsReal(s.pObj->FindVariable("y")), 20);
    EXPECT_EQ(RValue_AsReal(s.pObj->FindVariable("h")), 40);

    // The struct form; a struct missing "h" flushes what is batched and sets
    // nothing.
    RValue rect = Struct();
    rect.pObj->AddInt("x", 0, 0);
    rect.pObj->AddInt("y", 0, 0);
    rect.pObj->AddInt("w", 64, 0);
    rect.pObj->AddInt("h", 64, 0);
    Call("gpu_set_scissor", {Copy(rect)});
    Fill({0, 0, 0, 255});
    RValue partial = Struct();
    partial.pObj->AddInt("x", 1, 0);
    partial.pObj->AddInt("y", 2, 0);
    partial.pObj->AddInt("w", 3, 0);
    Quad16(0, 0, 64, 64, 0, red);  // batched
    Call("gpu_set_scissor", {Copy(partial)});
    int32_t kept[4];
    // The width is still 64 and not the 3 of the partial struct: the members that were present are
    // not applied either.
    Graphics::GetRememberedScissor(kept);
    EXPECT_EQ(kept[2], 64);
    EXPECT_EQ(kept[3], 64);
    Graphics::SetScissor(0, 0, 1, 1);  // would clip the quad had it not been flushed
    // The pixel (50, 50) lies outside the 1 x 1 scissor, so it is red only if the quad was drawn
    // before that scissor took effect.
    ExpectNear(ReadPixel(50, 50), {255, 0, 0, 255}, 1, "flushed before the scissor call");
    Graphics::SetScissor(0, 0, 64, 64);
    // The calls were given copies, so these two structs still belong to the test.
    RValue_FreeIfCounted(&rect);
    RValue_FreeIfCounted(&partial);
}

// A viewport change sets the scissor with it, and the read-back says so: a
// scissor saved with gpu_get_scissor after a viewport change and put back
// clips nothing of that viewport.
TEST_F(GPUBuiltinsPixelTest, TheScissorReadBackFollowsAViewportChange) {
    Call("gpu_set_blendenable", Nums({0}));
    Call("gpu_set_scissor", Nums({10, 20, 30, 40}));
    Graphics::SetViewport(0, 0, kSize, kSize);
    // If the read-back remembered just what gpu_set_scissor was given, this would hold 10, 20, 30,
    // 40 instead of the whole viewport.
    RValue saved = Copy(Call("gpu_get_scissor"));
    ASSERT_EQ(RValue_Kind(&saved), VALUE_OBJECT);
    for (const auto& [k, v] : {std::pair{"x", 0}, {"y", 0}, {"w", int(kSize)}, {"h", int(kSize)}})
        EXPECT_EQ(RValue_AsReal(saved.pObj->FindVariable(k)), v) << k;
    // A 1 x 1 scissor in between, so that the pixels below depend on the saved one really being
    // applied.
    Call("gpu_set_scissor", Nums({0, 0, 1, 1}));
    Call("gpu_set_scissor", {Copy(saved)});
    Fill({0, 0, 0, 255});
    Quad16(0, 0, 64, 64, 0, Rgba(255, 0, 0, 255));
    // All four probes lie outside the first scissor, whose columns are 10 to 39, and all but (0,
    // 0) outside the 1 x 1 one.
    for (const auto& [x, y] : {std::pair{0, 0}, {5, 5}, {50, 50}, {63, 63}})
        ExpectNear(ReadPixel(x, y), {255, 0, 0, 255}, 1, "the saved scissor put back");
    RValue_FreeIfCounted(&saved);
}

TEST_F(GPUBuiltinsPixelTest, StencilMaskWriteMaskAndCulling) {
    d3d11::Texture2DDesc d{};
    // Direct3D wants the depth buffer to match the render target in size and sample count when the
    // two are bound together.
    d.Width = d.Height = kSize;
    d.MipLevels = d.ArraySize = 1;
    d.Format = d3d11::FORMAT_D24_UNORM_S8_UINT;
    d.SampleDesc = {1, 0};
    d.BindFlags = d3d11::BIND_DEPTH_STENCIL;
    d3d11::Texture2D* depth = nullptr;
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&d, nullptr, &depth)));
    d3d11::DepthStencilView* dsv = nullptr;
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateDepthStencilView(depth, &dsv)));
    g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, dsv);
    // The stencil starts at 0 everywhere, so that after the marking pass a value of 1 means the
    // left half and nothing else.
    g_D3DContext->ClearDepthStencilView(dsv, d3d11::CLEAR_DEPTH | d3d11::CLEAR_STENCIL, 1.0f, 0);

    Call("gpu_set_blendenable", Nums({0}));
    // Mark the left half in the stencil without touching colour.
    Call("gpu_set_stencil_enable", {Bool(true)});
    // In Direct3D's numbering function 8 always passes and operation 3 replaces, so each pixel the
    // next quad covers gets the reference value 1.
    Call("gpu_set_stencil_func", Nums({8}));
    Call("gpu_set_stencil_pass", Nums({3}));
    Call("gpu_set_stencil_ref", Nums({1}));
    Call("gpu_set_colourwriteenable", Nums({0, 0, 0, 0}));
    Quad16(0, 0, 32, 64, 0, Rgba(255, 255, 255, 255));
    Call("gpu_set_colourwriteenable", Nums({1, 1, 1, 1}));
    // Now function 3, equal, tests against the same reference and operation 1 keeps what is
    // stored. Columns 0 to 31 hold 1 and let the green quad through; the others hold 0 and stay
    // black.
    Call("gpu_set_stencil_func", Nums({3}));
    Call("gpu_set_stencil_pass", Nums({1}));
    Quad16(0, 0, 64, 64, 0, Rgba(0, 255, 0, 255));
    ExpectNear(ReadPixel(16, 32), {0, 255, 0, 255}, 1, "stencil passes");
    ExpectNear(ReadPixel(48, 32), {0, 0, 0, 255}, 1, "stencil hides");
    Call("gpu_set_stencil_enable", {Bool(false)});
    // The targets are changed directly on the context below, so anything still batched has to be
    // drawn first, while the stencil is bound.
    Graphics::Flush();
    g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, nullptr);
    // The view is unbound by now; these calls give up the two references that the Create calls
    // handed to the test.
    dsv->Release();
    depth->Release();

    // The write mask keeps the masked channels.
    Fill({0, 100, 0, 255});
    // Red and blue are written, green and alpha are not: green stays at 100, and alpha stays at
    // 255 although the quad carries 128.
    Call("gpu_set_colorwriteenable", {Bool(true), Bool(false), Bool(true), Bool(false)});
    Quad16(0, 0, 64, 64, 0, Rgba(255, 255, 255, 128));
    ExpectNear(ReadPixel(32, 32), {255, 100, 255, 255}, 1, "write mask");
    Call("gpu_set_colorwriteenable", Nums({1, 1, 1, 1}));

    // Cull 1 drops clockwise triangles, 2 anticlockwise ones, 0 neither.
    struct Case {
        double mode;
        bool clockwiseDrawn, anticlockwiseDrawn;
    } cases[] = {{0, true, true}, {1, false, true}, {2, true, false}};
    for (const Case& c : cases) {
        Fill({0, 0, 0, 255});
        Call("gpu_set_cullmode", Nums({c.mode}));
        Quad16(0, 0, 32, 64, 0, Rgba(255, 0, 0, 255));
        // The two windings sit side by side, clockwise on the left and anticlockwise on the right,
        // so one pass per mode shows what it drops and what it keeps.
        QuadAnticlockwise(32, 0, 64, 64, Rgba(0, 0, 255, 255));
        ExpectNear(ReadPixel(16, 32), c.clockwiseDrawn ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 0, 255}, 1, "clockwise");
        ExpectNear(ReadPixel(48, 32), c.anticlockwiseDrawn ? Pixel{0, 0, 255, 255} : Pixel{0, 0, 0, 255}, 1,
                   "anticlockwise");
    }
    Call("gpu_set_cullmode", Nums({0}));
}

TEST_F(GPUBuiltinsPixelTest, MatricesReachTheRendererAndTheViewArea) {
    // The world matrix moves a draw: x + 0.5 in clip space is 16 pixels.
    const RValue& world = Call("matrix_build", Nums({0.5, -0.25, 0, 0, 0, 0, 1, 1, 1}));
    Call("matrix_set", {Num(2), Copy(world)});
    Call("gpu_set_blendenable", Nums({0}));
    Quad16(8, 8, 16, 16, 0, Rgba(255, 255, 0, 255));
    ExpectNear(ReadPixel(12, 12), {0, 0, 0, 255}, 1, "moved away");
    ExpectNear(ReadPixel(28, 20), {255, 255, 0, 255}, 1, "moved here");
    const RValue& back = Call("matrix_get", Nums({2}));
    ASSERT_EQ(RValue_Kind(&back), VALUE_ARRAY);
    // The translation sits in the last row of the matrix, elements 12 to 14.
    EXPECT_EQ(RValue_AsReal(&back.pRefArray->items[12]), 0.5);
    EXPECT_EQ(RValue_AsReal(&back.pRefArray->items[13]), -0.25);

    // The 2D view's projection carries the flip that the y-direction value
    // describes.
    Graphics::SetViewArea(10, 20, 64, 32, 0);
    float projection[16];
    Graphics::GetMatrix(Graphics::kMatrixProjection, projection);
    // For a height of 32 the element has the size 2 / 32 = 0.0625; its sign follows
    // kRenderTargetYDirection.
    EXPECT_FLOAT_EQ(projection[5], -2.0f / (float(Graphics::kRenderTargetYDirection) * 32.0f));
    // Setting the view again gives back the same view area: the flip is
    // taken out before the area is worked out (else it reads 180 degrees).
    const RValue& view = Call("matrix_get", Nums({0}));
    // The view goes back in unchanged, so any difference in the area comes from working it out
    // again from the view and projection.
    Call("matrix_set", {Num(0), Copy(view)});
    float area[5];
    Graphics::GetViewArea(area);
    EXPECT_NEAR(area[0], 10, 1e-3);
    EXPECT_NEAR(area[1], 20, 1e-3);
    EXPECT_NEAR(area[2], 64, 1e-3);
    EXPECT_NEAR(area[3], 32, 1e-3);
    // The angle is wrapped first, so that a full turn of 360 counts as 0.
    EXPECT_NEAR(std::fmod(area[4] + 360.0f, 360.0f), 0, 1e-3);
    // A projection recomputes the area with the current view.
    const RValue& ortho = Call("matrix_build_projection_ortho", Nums({128, -64, 1, 32000}));
    Call("matrix_set", {Num(1), Copy(ortho)});
    Graphics::GetViewArea(area);
    // The width comes out of the projection's first element: 2 / 128 in the matrix gives 128 units
    // across.
    EXPECT_NEAR(area[2], 128, 1e-3);
    Graphics::GetMatrix(Graphics::kMatrixProjection, projection);
    EXPECT_FLOAT_EQ(projection[0], 2.0f / 128);

    // Errors leave the matrices alone; a short call reads nothing.
    float before[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, before);
    struct Case {
        std::vector<RValue> args;
        const char* message;
    };
    std::vector<Case> cases;
    // Types run from 0 to 2, so 3 and -1 are the nearest values outside on either side. The matrix
    // passed with them is a good one, which leaves the type as the reason for the message.
    cases.push_back({{Num(3), Copy(world)}, "Illegal matrix type"});
    cases.push_back({{Num(-1), Copy(world)}, "Illegal matrix type"});
    cases.push_back({{Num(2), Num(1)}, "Illegal argument type, expecting matrix"});
    cases.push_back({{Num(2)}, "matrix_set::Illegal argument count expected 2 got 1"});
    for (Case& c : cases) {
        // A new Errors for each case, so that a call which reports nothing cannot pass on the
        // message of the case before.
        Errors errors;
        Call("matrix_set", std::move(c.args));
        EXPECT_EQ(errors.Last(), c.message);
    }
    Errors errors;
    Call("matrix_get", Nums({3}));
    EXPECT_EQ(errors.Last(), "Illegal matrix type");
    Call("matrix_get", Nums({-1}));
    EXPECT_EQ(errors.Last(), "Illegal matrix type");
    Call("matrix_get", {});
    EXPECT_EQ(errors.Last(), "matrix_get::Illegal argument count expected 1 or 2 got 0");
    float after[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, after);
    // The bytes are compared, so the world matrix must be untouched and not merely close.
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

// The game's own calls, made as compiled code makes them: by the row index
// its records get at load, with the kit's argument forms.
TEST_F(GPUBuiltinsPixelTest, TheGamesCallsThroughTheKit) {
    // The index starts at -1 and Function_Find fills it in; CallBuiltin is then given the finished
    // record and not the bare name.
    auto ref = [](const char* name) {
        QXCFunctionRef f{name, -1};
        EXPECT_TRUE(Function_Find(name, &f.index)) << name;
        return f;
    };
    const QXCFunctionRef ext = ref("gpu_set_blendmode_ext"), sep = ref("gpu_set_blendmode_ext_sepalpha"),
                         getSep = ref("gpu_get_blendmode_ext_sepalpha"), setFilter = ref("gpu_set_tex_filter"),
                         getFilter = ref("gpu_get_tex_filter"), setFilterExt = ref("gpu_set_tex_filter_ext"),
                         getFilterExt = ref("gpu_get_tex_filter_ext"), build = ref("matrix_build"),
                         identity = ref("matrix_build_identity"), get = ref("matrix_get"), set = ref("matrix_set"),
                         blendmode = ref("gpu_set_blendmode"), getBlendmode = ref("gpu_get_blendmode");
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    auto number = [](const vnl::Local& v) { return RValue_AsReal(&v); };
    // Reads all four factors back. A result that is not an array gives an empty list, so the
    // comparison fails instead of reading a member the value does not hold.
    auto factors = [&] {
        vnl::Local a = vnl::CallBuiltin(self, other, getSep);
        std::vector<double> out;
        if (RValue_Kind(&a) == VALUE_ARRAY)
            for (int32_t i = 0; i < a.pRefArray->length; ++i) out.push_back(RValue_AsReal(&a.pRefArray->items[i]));
        return out;
    };
    const double pairs[][2] = {{2, 6}, {2, 1}, {2, 2}, {9, 1}};
    for (const auto& p : pairs) {
        vnl::CallBuiltin(self, other, ext, p[0], p[1]);
        // The two-factor form sets colour and alpha alike, so (2, 6) reads back as (2, 6, 2, 6).
        EXPECT_EQ(factors(), (std::vector<double>{p[0], p[1], p[0], p[1]}));
    }
    vnl::Local pair;
    {
        const double v[2] = {2, 6};
        // The array is used after v has gone out of scope, so it has to hold the numbers
        // themselves.
        Array_CreateFromReals(&pair, 2, v);
    }
    // Preset 1 comes in between with factors of its own, 5 and 2 in the table of the blend test,
    // so the 2 and 6 read back must come from the array form.
    vnl::CallBuiltin(self, other, blendmode, 1);
    vnl::CallBuiltin(self, other, ext, pair);
    EXPECT_EQ(factors(), (std::vector<double>{2, 6, 2, 6}));
    vnl::CallBuiltin(self, other, sep, 5, 6, 2, 6);
    EXPECT_EQ(factors(), (std::vector<double>{5, 6, 2, 6}));
    vnl::CallBuiltin(self, other, sep, 2, 1, 1, 2);
    EXPECT_EQ(factors(), (std::vector<double>{2, 1, 1, 2}));
    vnl::CallBuiltin(self, other, blendmode, 0);
    EXPECT_EQ(number(vnl::CallBuiltin(self, other, getBlendmode)), 0);

    vnl::CallBuiltin(self, other, setFilter, true);
    EXPECT_EQ(number(vnl::CallBuiltin(self, other, getFilter)), 1);
    // All eight stages are written before any is read, with 0, 3 and 6 on and the rest off. A
    // write that spilled into another stage would break the pattern.
    for (int stage = 0; stage < 8; ++stage) vnl::CallBuiltin(self, other, setFilterExt, stage, stage % 3 == 0);
    for (int stage = 0; stage < 8; ++stage)
        EXPECT_EQ(number(vnl::CallBuiltin(self, other, getFilterExt, stage)), stage % 3 == 0 ? 1 : 0)
            << stage;

    vnl::Local m = vnl::CallBuiltin(self, other, build, 3, 4, 0, 0, 0, 0, 2, 2, 1);
    vnl::CallBuiltin(self, other, set, 2, m);
    vnl::Local back = vnl::CallBuiltin(self, other, get, 2);
    ASSERT_EQ(RValue_Kind(&back), VALUE_ARRAY);
    EXPECT_EQ(RValue_AsReal(&back.pRefArray->items[0]), 2);
    // The translation reads 3 and 4, not 6 and 8: the scale of 2 is applied before the move and
    // does not stretch it.
    EXPECT_EQ(RValue_AsReal(&back.pRefArray->items[12]), 3);
    EXPECT_EQ(RValue_AsReal(&back.pRefArray->items[13]), 4);
    // One call's result is passed straight into another. It also replaces the matrix set above, so
    // the 2 and 3 in elements 0 and 12 must turn into 1 and 0.
    vnl::CallBuiltin(self, other, set, 2, vnl::CallBuiltin(self, other, identity));
    float world[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, world);
    EXPECT_EQ(world[0], 1.0f);
    EXPECT_EQ(world[12], 0.0f);
}

}  // namespace
}  // namespace graphics_test
