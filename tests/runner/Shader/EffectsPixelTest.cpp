// Filters drawn on the offscreen renderer with the project's own filters and
// a probe filter that writes its uniforms into the colour: range and
// single-layer passes, the draw events that filter nothing, the built-in
// uniforms, time modulation, the restored state and the surface pool.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "runner/Code/RValue.h"
#include "runner/Graphics/Shapes.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/Events.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Room/LayerEffects.h"
#include "runner/Shader/EffectsManager.h"
#include "runner/Shader/Shader.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/Timing.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Runner/GameFile.h"
#include "tests/runner/Room/RoomFileFixture.h"
#include "tools/datafile/Manifest.h"

namespace effects_pixel_test {
namespace {

using graphics_test::Pixel;
using graphics_test::Rgba;
using graphics_test::kSize;

// Draws filters into an offscreen surface and compares single pixels read back from it. The
// fixture joins the filter manifests, read as text, with a probe shader and extra effects, builds
// one data image and loads its shader and effect chunks. Tests then create an effect, set its
// parameters and call layer_begin and layer_end by hand, where the current event decides whether
// anything is filtered. Shaders, surfaces, rooms, the clock and the event numbers are global
// state, so TearDown resets them after each test.
std::string ReadFile(const std::string& path) {
    std::string s;
    // A file that cannot be opened gives an empty string.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// A probe filter: red = -g_Value, green = vn_pPreMultiplyAlpha, blue =
// vn_pCamOffset.x / 255, alpha = vn_pSurfaceDimensions.x / 255.
const char kProbeShader[] = R"({"name": "fx_probe_shader", "kind": 1,
  "attributes": ["in_Position", "in_Colour", "in_TextureCoord"],
  "vertex": {"constant_buffers": [{"name": "VSConsts", "reg": 0, "size": 320}],
             "uniforms": [{"name": "vn_Matrices", "size": 320, "type": 5, "columns": 4, "rows": 4, "elements": 5}],
             "inputs": [{"semantic": "POSITION"}, {"semantic": "COLOR"}, {"semantic": "TEXCOORD"}],
             "code_file": "filter.vert.glsl"},
  "pixel": {"constant_buffers": [{"name": "PSConsts", "reg": 0, "size": 48}],
            "uniforms": [{"name": "g_Value", "offset": 0, "size": 4, "type": 3},
                         {"name": "vn_pPreMultiplyAlpha", "offset": 4, "size": 4, "type": 3},
                         {"name": "vn_pCamOffset", "offset": 8, "size": 8, "type": 3, "columns": 2},
                         {"name": "vn_pSurfaceDimensions", "offset": 16, "size": 8, "type": 3, "columns": 2}],
            "samplers": [{"name": "vn_BaseTexture", "reg": 0}],
            "code": "#version 330 core\n#extension GL_ARB_separate_shader_objects : require\nlayout(std140) uniform PSConsts { float g_Value; float vn_pPreMultiplyAlpha; vec2 vn_pCamOffset; vec2 vn_pSurfaceDimensions; };\nuniform sampler2D vn_BaseTexture;\nlayout(location = 0) in vec4 v_Colour;\nlayout(location = 1) in vec2 v_TexCoord;\nlayout(location = 0) out vec4 o_Colour;\nvoid main() { o_Colour = vec4(-g_Value, vn_pPreMultiplyAlpha, vn_pCamOffset.x / 255.0, vn_pSurfaceDimensions.x / 255.0) + 0.0 * texture(vn_BaseTexture, v_TexCoord); }\n"}})";
// Holds two list entries in one string. Append writes a comma in front of its item, so the comma
// between the two has to be part of this text. The second entry describes fx_tint again under the
// name "_filter_tint", which the room test reaches through a layer called filter_tint.
const char kProbeEffect[] = R"({"name": "fx_probe", "json": {"name": "fx_probe", "type": "filter", "parameters": [
  {"name": "g_Value", "type": "float", "elements": 1, "default": -4, "convertValueToTimeModulated": 2}]}},
 {"name": "_filter_tint", "json": {"name": "fx_tint", "type": "filter", "parameters": [
  {"name": "g_TintColour", "type": "float", "elements": 4, "defaults": [1, 1, 1, 1]}]}})";

// The chunk text with one more item appended to its list.
std::string Append(std::string chunk, const char* item) {
    // The last ']' of the text must be the one that closes the list, and the list must already
    // have an entry because a comma is written first: [a] becomes [a,item].
    const size_t at = chunk.rfind(']');
    return chunk.substr(0, at) + "," + item + chunk.substr(at);
}

// Counts microseconds: adding 300000 moves the time on by 0.3 s.
int64_t g_clock = 0;
int64_t TestClock() { return g_clock; }

// Keeps the data image in a member, so the bytes handed to the chunk loaders last until the test
// is over.
class EffectsPixelTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        graphics_test::RendererTest::SetUp();
        const std::string dir = VN_FILTER_DIR;
        // The shader chunk is placed before the effect chunk, so the loop below has loaded the
        // shaders by the time it reaches the effects.
        const std::string json = "{\"chunks\": [" + Append(ReadFile(dir + "/filters_shdr.json"), kProbeShader) + "," +
                                 Append(ReadFile(dir + "/filters_feds.json"), kProbeEffect) +
                                 ", {\"chunk\": \"STRG\"}]}";
        std::string error;
        ASSERT_TRUE(datafile::BuildFromManifest(json, dir, image_, error)) << error;
        // Chunks start after an 8-byte file header, and each has a 4-byte tag and a 4-byte size
        // before its body. A chunk at 8 with size 100 has its body at 16, and the next chunk
        // starts at 116. The condition makes sure a whole chunk header is left to read.
        for (size_t at = 8; at + 8 <= image_.size();) {
            uint32_t size;
            std::memcpy(&size, &image_[at + 4], 4);
            const uint8_t* body = image_.data() + at + 8;
            if (std::memcmp(&image_[at], "SHDR", 4) == 0) {
                ASSERT_TRUE(Shader_LoadChunk(body, size, image_.data(), image_.size())) << DebugText();
            }
            if (std::memcmp(&image_[at], "FEDS", 4) == 0) {
                ASSERT_TRUE(g_EffectsManager.LoadChunk(body, size, image_.data(), image_.size()));
            }
            at += 8 + size;
        }
        // A shader that did not compile stops the test here with its error text; otherwise it
        // would show up later as wrong pixels.
        for (const char* name : {"fx_tint_shader", "fx_wave_shader", "fx_overlay_shader", "fx_probe_shader"}) {
            const ShaderRecord* r = Shader_Data(Shader_Find(name));
            ASSERT_NE(r, nullptr) << name;
            ASSERT_EQ(r->asset.errorText, nullptr) << name << ": " << r->asset.errorText << DebugText();
        }
        Graphics::ResetRenderTargets();
        // Tests draw into a surface of their own, so a pass that switches targets can be checked
        // for switching back to exactly this one.
        target_ = GR_Surface_Create(kSize, kSize, -1, 6);
        ASSERT_GE(target_, 0);
        ASSERT_TRUE(GR_Surface_SetTarget(target_, -1));
        SetIdentity();
        savedType_ = g_CurrentEventType;
        savedNumber_ = g_CurrentEventNumber;
        // Type 8 with number 0 is the normal Draw event, the one in which filters run.
        Event(8, 0);
    }
    void TearDown() override {
        g_CurrentEventType = savedType_;
        g_CurrentEventNumber = savedNumber_;
        Timing_SetClockOverride(nullptr);
        // Comes before the rooms are freed, because it resets the effect values in their layers,
        // and before the descriptions go, because effect objects are built from them.
        LayerEffects_Shutdown();
        g_EffectsManager.FreeDescriptions();
        Sprite_ResetTable();
        Room_FreeAll();
        Room_SetServices(nullptr);
        Run_SetTransitionServices(nullptr);
        // The room test passes in the bytes of a local file, which is gone by now, so the reader
        // is given nothing in its place.
        Wad_FirstPass(nullptr, 0);
        // No shader may stay current once the table that holds it is freed.
        Shader_SetCurrent(nullptr);
        Shader_FreeTable();
        GR_Surface_FreeAll();
        Graphics::ResetRenderTargets();
        g_CameraManager.DestroyAll();
        // The base class goes last, in reverse of SetUp, after everything built on top of it has
        // been released.
        graphics_test::RendererTest::TearDown();
    }
    static void Event(int32_t type, int32_t number) {
        g_CurrentEventType = type;
        g_CurrentEventNumber = number;
    }
    static void SetIdentity() {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Graphics::SetMatrices(identity, identity, identity);
    }
    Pixel At(int32_t surface, int x, int y) {
        // Drawing is batched, so pending quads have to reach the surface before it is read.
        Graphics::Flush();
        uint8_t* p =
            Graphics::ReadSurfaceRect(GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(surface)), x, y, 1, 1);
        // A failed read gives -1 in all channels. The tests expect alpha values far above that, so
        // it shows as a mismatch and not as a crash.
        const Pixel got = p != nullptr ? Pixel{p[0], p[1], p[2], p[3]} : Pixel{-1, -1, -1, -1};
        VN_FREE(p);
        return got;
    }
    EffectInstance* Create(const char* name) {
        EffectInstance* e = g_EffectsManager.CreateEffect(name);
        EXPECT_NE(e, nullptr) << name;
        return e;
    }
    // The element count is taken from the list, so a colour needs four values and a plain number
    // one.
    static void SetFloats(EffectInstance* e, const char* name, std::vector<float> v) {
        EffectInstance::SetParameterData(e, name, EFFECT_PARAM_FLOAT, int32_t(v.size()), v.data());
    }
    // Runs a method of the effect's host object by name, with a single integer argument. Steps
    // take no argument, so the tests call Effect_CallMethod directly for those.
    static void Call(EffectInstance* e, const char* method) {
        RValue id{};
        id.kind = VALUE_INT32;
        id.v32 = 3;
        Effect_CallMethod(e->host, method, 1, &id);
    }
    // Switches between the two ways of filtering. When on, the effect covers what is drawn between
    // layer_begin and layer_end; when off, layer_end filters what the target already holds.
    static void SetSingle(EffectInstance* e, bool on) {
        const uint8_t b = on ? 1 : 0;
        EffectInstance::SetParameterData(e, "vnAffectsSingleLayerOnly", EFFECT_PARAM_BOOL, 1, &b);
    }
    std::vector<uint8_t> image_;
    int32_t target_ = -1;
    int32_t savedType_ = 0, savedNumber_ = 0;
};

TEST_F(EffectsPixelTest, ARangeFilterTintsEverythingDrawnBeforeIt) {
    // The colour number keeps red in its low byte, so 0x0000FF is red and 0xFF0000, in the next
    // test, is blue.
    GR_Draw_Clear_Alpha(0x0000FF, 1.0f);  // red
    graphics_test::Quad16(kSize / 2, 0, kSize, kSize, 0, Rgba(0, 255, 0, 255));
    EffectInstance* e = Create("fx_tint");
    ASSERT_NE(e, nullptr);
    SetFloats(e, "g_TintColour", {0.5f, 0.5f, 1.0f, 1.0f});
    // Outside the normal Draw event nothing is filtered.
    for (int32_t sub : {64, 72, 73, 74, 75}) {
        Event(8, sub);
        Call(e, "layer_end");
        // Had the filter run, red would have dropped to about 128.
        graphics_test::ExpectNear(At(target_, 4, 4), {255, 0, 0, 255}, 1, "not in Draw");
    }
    Event(8, 0);
    // The depth and the world matrix get unusual values, so a pass that reset them to defaults
    // instead of restoring them would be noticed.
    g_GR_Depth = 7.0f;
    const float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    Graphics::SetMatrix(Graphics::kMatrixWorld, world);
    Call(e, "layer_end");
    float after[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, after);
    // Compared exactly, since the saved matrix is put back and not computed again.
    EXPECT_EQ(std::vector<float>(after, after + 16), std::vector<float>(world, world + 16));
    // 255 x 0.5 = 127.5, which reads back as 127 or 128; hence the tolerance of 1. Green on the
    // other half works out the same way.
    graphics_test::ExpectNear(At(target_, 4, 4), {128, 0, 0, 255}, 1, "left, drawn first");
    graphics_test::ExpectNear(At(target_, kSize - 4, kSize - 4), {0, 128, 0, 255}, 1, "right, drawn later");
    // Everything as it was: target, shader, matrices, draw depth, states.
    EXPECT_EQ(GR_Surface_GetTarget(), target_);
    EXPECT_EQ(Shader_Current(), nullptr);
    EXPECT_EQ(g_GR_Depth, 7.0f);
    EXPECT_EQ(RenderStateManager::GetRenderState(12), 1u);
    EXPECT_EQ(g_RenderStateManager.depth, 0);
    // The range surface went back to the pool: the next pass reuses it.
    ASSERT_EQ(g_EffectsManager.poolCount, 1u);
    // The pool entry outlives the pass with its use count at 0. The surface id is kept to show
    // that the second pass takes this very surface.
    const int32_t pooled = g_EffectsManager.pool[0]->surface;
    EXPECT_EQ(g_EffectsManager.pool[0]->inUse, 0);
    Call(e, "layer_end");
    ASSERT_EQ(g_EffectsManager.poolCount, 1u);
    EXPECT_EQ(g_EffectsManager.pool[0]->surface, pooled);
    // The second pass works on the result of the first: 255 x 0.5 x 0.5 = 63.75.
    graphics_test::ExpectNear(At(target_, 4, 4), {64, 0, 0, 255}, 1, "filtered twice");
}

TEST_F(EffectsPixelTest, ASingleLayerFilterCompositesItsLayerPremultiplied) {
    GR_Draw_Clear_Alpha(0xFF0000, 1.0f);  // blue
    EffectInstance* e = Create("fx_tint");
    ASSERT_NE(e, nullptr);
    SetSingle(e, true);
    // With green at 0 the white quad turns magenta, so a green part in the result would mean the
    // tint was skipped.
    SetFloats(e, "g_TintColour", {1.0f, 0.0f, 1.0f, 1.0f});
    Call(e, "layer_begin");
    ASSERT_NE(GR_Surface_GetTarget(), target_) << "the layer draws into the temporary surface";
    // The layer: half-transparent white over the top-left quarter.
    graphics_test::Quad16(0, 0, kSize / 2, kSize / 2, 0, Rgba(255, 255, 255, 128));
    Call(e, "layer_end");
    EXPECT_EQ(GR_Surface_GetTarget(), target_);
    // Premultiplied white x 0.502, tinted (1, 0, 1), over blue with ONE,
    // INVSRCALPHA.
    const double a = 128.0 / 255.0;
    // With a = 128 / 255, red is 128. Blue is 128 from the layer plus 127 from the background that
    // shows through, which makes 255.
    const int r = int(std::lround(255 * a)), b = int(std::lround(255 * a + 255 * (1 - a)));
    graphics_test::ExpectNear(At(target_, 4, 4), {r, 0, b, 255}, 1, "the layer's quad");
    // Where the layer drew nothing its surface has alpha 0, so the composite adds 0 and keeps all
    // of the blue.
    graphics_test::ExpectNear(At(target_, 4, kSize - 4), {0, 0, 255, 255}, 1, "below it: untouched");
    graphics_test::ExpectNear(At(target_, kSize - 4, 4), {0, 0, 255, 255}, 1, "beside it: untouched");
    EXPECT_EQ(g_RenderStateManager.depth, 0);
    EXPECT_EQ(RenderStateManager::GetRenderState(33), 0u) << "separate alpha back off";
    // Without its surface (none could be had at layer_begin) the layer stays
    // unfiltered: no range pass over what lies below.
    SetFloats(e, "g_TintColour", {0.0f, 0.0f, 0.0f, 1.0f});
    // This layer_end has no layer_begin before it. The tint is now black, so a range pass would
    // turn the blue background black and be seen at once.
    Call(e, "layer_end");
    graphics_test::ExpectNear(At(target_, 4, kSize - 4), {0, 0, 255, 255}, 1, "no range fallback");
}

TEST_F(EffectsPixelTest, BuiltInUniformsAndTimeModulationReachTheShader) {
    Timing_SetClockOverride(TestClock);
    EffectInstance* e = Create("fx_probe");
    ASSERT_NE(e, nullptr);
    // Time starts at a value other than 0, so the expected result holds only if the effect
    // measures from its first step and not from the clock's zero.
    g_clock = 1000000;
    Effect_CallMethod(e->host, "step", 0, nullptr);
    g_clock += 300000;  // 0.3 s after the first step
    Effect_CallMethod(e->host, "step", 0, nullptr);
    // A camera at (100, 50).
    CCamera* camera = g_CameraManager.CreateCamera();
    // The probe shader writes the camera's x offset into blue, so 100 here must read back as 100.
    camera->viewX = 100, camera->viewY = 50, camera->viewWidth = kSize, camera->viewHeight = kSize;
    g_CameraManager.SetActiveCamera(camera->id);
    SetIdentity();
    Call(e, "layer_end");
    // -(fmod(0.3, 0.5) / 0.5) = -0.6, written negated as red 0.6.
    graphics_test::ExpectNear(At(target_, 10, 10), {153, 0, 100, 64}, 1, "range pass");
    // Value 0 is written unchanged.
    RValue zero{};
    RValue_FromReal(&zero, 0.0);
    // A zero must not be turned into a time-based value, so red from this pass is 0.
    EffectInstance::SetParameter(e, "g_Value", &zero);
    SetSingle(e, true);
    Call(e, "layer_begin");
    Call(e, "layer_end");
    // Single-layer: premultiply flag 1 and the composite blends ONE,
    // INVSRCALPHA over the previous picture (alpha 64 / 255).
    const Pixel p = At(target_, 10, 10);
    // The probe's alpha is again 64 / 255, so about 0.749 of the old picture stays. Red becomes 0
    // + 153 x 0.749, about 114.6, and green is 255 because the flag is now 1 and the old green was
    // 0.
    const double keep = 1.0 - 64.0 / 255.0;
    EXPECT_NEAR(p.r, 0 + 153 * keep, 1.5);
    EXPECT_NEAR(p.g, 255 + 0 * keep, 1.5);
    g_CameraManager.DestroyAll();
}

TEST_F(EffectsPixelTest, TheSurfacePoolFreesTwoFramesAfterTheLastRelease) {
    const int32_t s = g_EffectsManager.AcquireTempSurface(8, 8);
    ASSERT_GE(s, 0);
    // The size matches, but the first surface has not been released, so it cannot be handed out
    // again.
    EXPECT_NE(g_EffectsManager.AcquireTempSurface(8, 8), s) << "in use: a second one is made";
    ASSERT_EQ(g_EffectsManager.poolCount, 2u);
    g_EffectsManager.ReleaseTempSurface(s);  // frame f
    // A step sweeps with the current frame number and then advances it. The first sweep therefore
    // still runs at frame f, and it takes the third step to reach f + 2.
    g_EffectsManager.Step();          // f -> f + 1
    EXPECT_TRUE(GR_Surface_Exists(s));
    g_EffectsManager.Step();  // swept at f + 1: kept
    EXPECT_TRUE(GR_Surface_Exists(s));
    g_EffectsManager.Step();  // swept at f + 2: freed
    EXPECT_FALSE(GR_Surface_Exists(s));
    // The surface that was never released stays in the pool however many frames pass.
    EXPECT_EQ(g_EffectsManager.poolCount, 1u);
    // Re-acquired before the sweep, a surface stays.
    const int32_t t = g_EffectsManager.AcquireTempSurface(4, 4);
    g_EffectsManager.ReleaseTempSurface(t);
    g_EffectsManager.Step();
    // A released surface of the same size is handed out again in place of a new one.
    EXPECT_EQ(g_EffectsManager.AcquireTempSurface(4, 4), t);
    g_EffectsManager.Step();
    g_EffectsManager.Step();
    // The third step after the release sweeps two frames later and would have freed an idle
    // surface. Being in use again protects it.
    EXPECT_TRUE(GR_Surface_Exists(t));
    // A zero-sized request makes nothing.
    EXPECT_EQ(g_EffectsManager.AcquireTempSurface(0, 8), -1);
}


// Rooms of the room table with effects: an effect layer, an ordinary layer
// carrying an effect, a "filter_" layer without an effect record and an
// "effect_" layer whose constructor does not exist.
TEST_F(EffectsPixelTest, InitGivesEveryRoomLayerItsEffectAndVisitsShareThem) {
    using datafile::LayerRecord;
    LayerRecord fx;
    fx.name = "fxlayer";
    fx.id = 1;
    fx.type = datafile::layer::TYPE_EFFECT;
    fx.depth = 100;
    fx.effectType = "fx_tint";
    // Read as alpha, red, green, blue, this is opaque blue.
    fx.effectProperties = {{1, "g_TintColour", "#FF0000FF"}};
    LayerRecord bg;
    bg.name = "bg";
    bg.id = 2;
    bg.type = datafile::layer::TYPE_INSTANCES;
    bg.depth = 200;
    // An ordinary layer with an effect of its own, which should filter just that layer.
    bg.effectType = "fx_wave";
    bg.effectProperties = {{0, "g_WaveAmplitude", "3"}};
    LayerRecord byName;
    // No effect type is set here. The effect has to be found from the layer's name, with an
    // underscore put in front.
    byName.name = "filter_tint";
    byName.id = 3;
    byName.type = datafile::layer::TYPE_INSTANCES;
    byName.depth = 300;
    LayerRecord none;
    none.name = "effect_none";
    none.id = 4;
    none.type = datafile::layer::TYPE_INSTANCES;
    none.depth = 400;
    datafile::RoomRecord record = NamedRoom("rm_fx");
    record.layers = {fx, bg, byName, none};
    Room_Init();
    Layers_InstallServices();
    RoomFile file = BuildRooms({record});
    // The bytes are registered before Load builds the rooms, and file stays in scope for the rest
    // of the test.
    Wad_FirstPass(file.bytes.data(), file.bytes.size());
    ASSERT_TRUE(file.Load());
    CRoom* room = Room_Data(0);
    ASSERT_NE(room, nullptr);
    ASSERT_NE(CLayerManager::GetLayerFromName(room, "fxlayer"), nullptr);
    // Takes the room as an argument, because the same names are looked up later in the two copies.
    auto layer = [](CRoom* r, const char* name) { return CLayerManager::GetLayerFromName(r, name); };

    // Goes over the rooms already in the table, so it has to follow Load.
    LayerEffects_Init();
    EffectInstance* a = FX_GetEffect(&layer(room, "fxlayer")->effect);
    EffectInstance* b = FX_GetEffect(&layer(room, "bg")->effect);
    EffectInstance* c = FX_GetEffect(&layer(room, "filter_tint")->effect);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr) << "described under \"_filter_tint\"";
    EXPECT_EQ(RValue_Kind(&layer(room, "effect_none")->effect), uint32_t(VALUE_UNDEFINED));
    // Three of the four layers have an effect; effect_none, whose constructor is missing, is not
    // counted.
    EXPECT_EQ(room->effectLayers.count, 3);
    EXPECT_EQ(a->host->FindVariable("vnAffectsSingleLayerOnly")->v32, 0);
    // The ordinary layer with an effect record is limited to itself. The effect layer and the
    // layer matched by name both filter everything beneath them.
    EXPECT_EQ(b->host->FindVariable("vnAffectsSingleLayerOnly")->v32, 1);
    EXPECT_EQ(c->host->FindVariable("vnAffectsSingleLayerOnly")->v32, 0);
    // The room's colour (alpha first: #AARRGGBB) became four floats.
    const RValue* tint = a->host->FindVariable("g_TintColour");
    ASSERT_EQ(RValue_Kind(tint), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(tint->pRefArray->length, 4);
    // The property was the text "3" in the room record and arrives as a number.
    EXPECT_EQ(b->host->FindVariable("g_WaveAmplitude")->val, 3.0);

    // Two visits of the room share its effect objects.
    CRoom first, second;
    CLayerManager::CopyLayers(&first, room);
    CLayerManager::CopyLayers(&second, room);
    // Pointers are compared, so a copy of the effect with equal values would not pass.
    EXPECT_EQ(FX_GetEffect(&layer(&first, "fxlayer")->effect), a);
    EXPECT_EQ(FX_GetEffect(&layer(&second, "fxlayer")->effect), a);
    EXPECT_EQ(second.effectLayers.count, 3);
    // Freeing the copies must leave the room's own effect objects alone, as a is used again right
    // after.
    CLayerManager::FreeRoomLayers(&first);
    CLayerManager::FreeRoomLayers(&second);

    // After the game end a restart makes fresh objects.
    a->host->AddInt("marker", 1, 0);
    // Resets the layers of the stored room too, so nothing is left that refers to the old effect
    // objects.
    LayerEffects_Shutdown();
    EXPECT_EQ(RValue_Kind(&layer(room, "fxlayer")->effect), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(room->effectLayers.count, 0);
    LayerEffects_Init();
    EffectInstance* again = FX_GetEffect(&layer(room, "fxlayer")->effect);
    ASSERT_NE(again, nullptr);
    // The marker was added to the old host. Looking for it is a surer test than comparing
    // addresses, since a new object may be given the address of a freed one.
    EXPECT_EQ(again->host->FindVariable("marker"), nullptr);
}

TEST_F(EffectsPixelTest, ASamplerParameterBindsItsTextureWithItsOptions) {
    EffectInstance* e = Create("fx_overlay");
    ASSERT_NE(e, nullptr);
    // No sprite has the default's name: -1, nothing bound.
    EXPECT_EQ(e->host->FindVariable("g_OverlayTexture")->v32, -1);
    GR_Draw_Clear_Alpha(0xFFFFFF, 1.0f);
    RValue none{};
    RValue_FromReal(&none, 0.0);
    // At strength 0 the overlay has no part in the colour, so white must stay white even with no
    // texture bound.
    EffectInstance::SetParameter(e, "g_OverlayStrength", &none);
    // For stage 1, state 2 is the address mode and, as read in a later test, state 0 is the
    // filter.
    const uint32_t addressBefore = RenderStateManager::GetSamplerState(1, 2);
    Call(e, "layer_end");
    graphics_test::ExpectNear(At(target_, 4, 4), {255, 255, 255, 255}, 1, "strength 0");
    EXPECT_EQ(RenderStateManager::GetSamplerState(1, 2), addressBefore) << "stage left as it was";
}

TEST_F(EffectsPixelTest, WithViewsTheFilterStaysInsideTheDrawnPort) {
    CRoom room;
    room.viewsEnabled = 1;
    // Every view gets defaults first, and view 1 alone is then set up, so a pass that used view 0
    // would cover the wrong area.
    for (RoomView& v : room.views) v.SetDefaults();
    RoomView& view = room.views[1];
    view.visible = 1;
    view.surfaceId = -1;
    // In window units the port spans x from 1/4 to 1/2 of the width. The scale of 2 moves that to
    // 1/2 up to the full width, and stretches the height from half to full, so the right half of
    // the target is filtered.
    view.portX = kSize / 4, view.portY = 0, view.portWidth = kSize / 4, view.portHeight = kSize / 2;
    g_RunRoom = &room;
    g_LayerDrawView = 1;
    g_LayerPortScaleX = 2.0f, g_LayerPortScaleY = 2.0f;  // the port in window units, drawn at twice the size
    GR_Draw_Clear_Alpha(0x0000FF, 1.0f);
    EffectInstance* e = Create("fx_tint");
    ASSERT_NE(e, nullptr);
    SetFloats(e, "g_TintColour", {0.5f, 0.5f, 0.5f, 1.0f});
    Call(e, "layer_end");
    graphics_test::ExpectNear(At(target_, 4, 4), {255, 0, 0, 255}, 1, "left of the port");
    // This point lies inside the port after scaling only; unscaled, the port would end at half the
    // width.
    graphics_test::ExpectNear(At(target_, kSize - 4, 4), {128, 0, 0, 255}, 1, "inside the port");
    // The global points at a local room, so it is cleared before that room goes out of scope.
    g_RunRoom = nullptr;
    g_LayerDrawView = 0;
    g_LayerPortScaleX = g_LayerPortScaleY = 1.0f;
    // Opens the clipping area to the whole target again, so the port's limits do not carry over to
    // later drawing.
    Graphics::SetScissor(0, 0, kSize, kSize);
}

TEST_F(EffectsPixelTest, TheWaveShiftsRowsBySineOfTheirHeight) {
    // A single vertical edge in the middle makes a sideways shift visible as a change of colour
    // next to it.
    GR_Draw_Clear_Alpha(0x0000FF, 1.0f);  // red left, green right
    graphics_test::Quad16(kSize / 2, 0, kSize, kSize, 0, Rgba(0, 255, 0, 255));
    EffectInstance* e = Create("fx_wave");
    ASSERT_NE(e, nullptr);
    // Amplitude is in pixels, and a frequency of 1 gives one full sine over the height: +8 at a
    // quarter, -8 at three quarters.
    SetFloats(e, "g_WaveAmplitude", {8.0f});
    SetFloats(e, "g_WaveFrequency", {1.0f});
    Call(e, "layer_end");  // never stepped: phase 0
    // A quarter down the rows sample 8 pixels to the right, three quarters
    // down 8 to the left.
    graphics_test::ExpectNear(At(target_, kSize / 2 - 4, kSize / 4), {0, 255, 0, 255}, 1, "shifted right");
    graphics_test::ExpectNear(At(target_, kSize / 2 + 4, 3 * kSize / 4), {255, 0, 0, 255}, 1, "shifted left");
    // The sine is close to 0 here, a shift of less than a pixel, so the point left of the edge
    // keeps its red.
    graphics_test::ExpectNear(At(target_, kSize / 2 - 4, 0), {255, 0, 0, 255}, 1, "top row unshifted");
}

TEST_F(EffectsPixelTest, ASamplerParameterTilesItsSpriteWithWrap) {
    // A 2 x 2 sprite: red, green over blue, white.
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // The sprite has to exist before the effect is created, because the default texture is looked
    // up by sprite name at that moment.
    const int32_t index = Sprite_AddEmpty("spr_overlay");
    ASSERT_GE(index, 0);
    ASSERT_TRUE(Sprite_Data(index)->LoadFromPixels(pixels, 2, 2, 1, 0, false, false, 0, 0, true));
    EffectInstance* e = Create("fx_overlay");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->host->FindVariable("g_OverlayTexture")->v32, index) << "the default names the sprite";
    // Over white the expected colours are simply those of the sprite.
    GR_Draw_Clear_Alpha(0xFFFFFF, 1.0f);
    const uint32_t addressBefore = RenderStateManager::GetSamplerState(1, 2);
    const uint32_t filterBefore = RenderStateManager::GetSamplerState(1, 0);
    Call(e, "layer_end");
    // Tiled at its own size from the top-left: texel centres, so linear
    // filtering gives the texels themselves; the third column wraps round.
    graphics_test::ExpectNear(At(target_, 0, 0), {255, 0, 0, 255}, 1, "texel (0, 0)");
    graphics_test::ExpectNear(At(target_, 1, 0), {0, 255, 0, 255}, 1, "texel (1, 0)");
    graphics_test::ExpectNear(At(target_, 1, 1), {255, 255, 255, 255}, 1, "texel (1, 1)");
    // Column 2 wraps to 2 mod 2 = 0, the red texel. Clamping would repeat column 1 and give green.
    graphics_test::ExpectNear(At(target_, 2, 0), {255, 0, 0, 255}, 1, "wrapped");
    // The stage's wrap and filter were the pass's own: restored after it.
    EXPECT_EQ(RenderStateManager::GetSamplerState(1, 2), addressBefore);
    EXPECT_EQ(RenderStateManager::GetSamplerState(1, 0), filterBefore);
    Sprite_ResetTable();
}
}  // namespace
}  // namespace effects_pixel_test
