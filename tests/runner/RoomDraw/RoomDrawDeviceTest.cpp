// The room draw on the renderer: view ports become viewports scaled to the
// application surface, and a surface target left set by a Draw event stops
// the frame with the unbalanced-stack error before the cursor is drawn.
#include <gtest/gtest.h>

#include "runner/Graphics/Camera.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/Graphics/AppSurface.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Shapes.h"
#include "runner/Function/Quor_Functions.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/IO/GR_Window.h"
#include "runner/Room/Layers.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/StartUp.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/Graphics/PictureCompare.h"
#include "tests/runner/Run/RoomWorld.h"

namespace {

// The renderer fixture's set-up and tear-down, callable from another fixture.
struct Renderer : graphics_test::RendererTest {
    void TestBody() override {}
    void Open() { SetUp(); }
    void Close() { TearDown(); }
    using graphics_test::RendererTest::ReadPixel;
};

std::vector<std::array<int, 4>>& Viewports() {
    static std::vector<std::array<int, 4>> v;
    return v;
}

class RoomDrawDeviceTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        renderer_.Open();
        Graphics::ResetRenderTargets();
        g_RunRoom = &room;
        Layers_InstallServices();
        g_CameraManager.DestroyAll();
        Camera_ResetRectCache();
        savedAppW_ = g_ApplicationSurfaceWidth;
        savedAppH_ = g_ApplicationSurfaceHeight;
        Viewports().clear();
        g_LastErrorMessage[0] = 0;
    }
    void TearDown() override {
        while (GR_Surface_StackCount() > 0) GR_Surface_ResetTarget();
        GR_Surface_ResetStack();
        GR_Surface_FreeAll();
        AppSurface_Reset();
        Graphics::ResetRenderTargets();
        room.FreeActiveInstances(false);
        CLayerManager::FreeRoomLayers(&room);
        g_FrameStages.applyDepthChanges = nullptr;
        g_FrameStages.applyLayerElementRemovals = nullptr;
        for (int32_t i = 0; i < 8; ++i) GR_View_ClearPort(i);
        g_ViewPortScaleX = g_ViewPortScaleY = 1.0f;
        g_ApplicationSurfaceWidth = savedAppW_;
        g_ApplicationSurfaceHeight = savedAppH_;
        g_RoomDraw = RoomDrawState{};
        g_CameraManager.DestroyAll();
        Camera_ResetRectCache();
        renderer_.Close();
        RoomWorld::TearDown();
    }
    void Build() {
        ObjectLists_Free();
        ObjectLists_Build();
    }

    Renderer renderer_;
    int32_t savedAppW_ = 0, savedAppH_ = 0;
};

TEST_F(RoomDrawDeviceTest, TwoPortsOnAWideSurfaceGetScaledViewports) {
    CObject* o = AddObject(0, "viewer");
    AddEvent(o, kEventDraw, 0, [](CInstance*, CInstance*) {
        std::array<int, 4> v{};
        Graphics::GetViewport(&v[0], &v[1], &v[2], &v[3]);
        Viewports().push_back(v);
    });
    room.CreateInstanceAtDepth(0, 0, 0, 0);
    Build();
    room.viewsEnabled = 1;
    for (RoomView& v : room.views) v.visible = 0;
    room.views[0] = room.views[1];
    room.views[0].visible = room.views[1].visible = 1;
    room.views[0].portX = 0, room.views[0].portY = 0, room.views[0].portWidth = 320, room.views[0].portHeight = 240;
    room.views[1].portX = 320, room.views[1].portY = 0, room.views[1].portWidth = 320,
    room.views[1].portHeight = 240;
    room.views[0].surfaceId = room.views[1].surfaceId = -1;
    g_ApplicationSurfaceWidth = 1280;
    g_ApplicationSurfaceHeight = 480;
    DrawRoom();
    const std::vector<std::array<int, 4>> want = {{0, 0, 640, 480}, {640, 0, 640, 480}};
    EXPECT_EQ(Viewports(), want);
}

// A view naming a surface draws into it over the whole surface; once the
// surface is gone the view draws into its port again.
TEST_F(RoomDrawDeviceTest, ViewSurfaceTakesTheDrawWhileItExists) {
    CObject* o = AddObject(0, "viewer");
    AddEvent(o, kEventDraw, 0, [](CInstance*, CInstance*) {
        std::array<int, 4> v{};
        Graphics::GetViewport(&v[0], &v[1], &v[2], &v[3]);
        Viewports().push_back(v);
    });
    room.CreateInstanceAtDepth(0, 0, 0, 0);
    Build();
    const int32_t surface = GR_Surface_Create(16, 24, -1, kSurfaceRGBA8);
    ASSERT_GE(surface, 0);
    room.viewsEnabled = 1;
    for (RoomView& v : room.views) v.visible = 0;
    RoomView& v = room.views[0];
    v.visible = 1;
    v.portX = 8, v.portY = 4, v.portWidth = 32, v.portHeight = 32;
    v.surfaceId = surface;
    g_ApplicationSurfaceWidth = 32;
    g_ApplicationSurfaceHeight = 32;
    DrawRoom();
    EXPECT_STREQ(g_LastErrorMessage, "");
    GR_Surface_Free(surface, true);
    g_ApplicationSurfaceWidth = 32;
    g_ApplicationSurfaceHeight = 32;
    DrawRoom();
    ASSERT_EQ(Viewports().size(), 2u);
    EXPECT_EQ(Viewports()[0], (std::array<int, 4>{0, 0, 16, 24}));
    EXPECT_EQ(Viewports()[1], (std::array<int, 4>{8, 4, 32, 32})) << "the port, at scale 1";
}

TEST_F(RoomDrawDeviceTest, SurfaceLeftSetByADrawEventStopsTheFrame) {
    static int32_t surface = -1;
    surface = GR_Surface_Create(16, 16, -1, kSurfaceRGBA8);
    ASSERT_GE(surface, 0);
    CObject* o = AddObject(0, "leaky");
    AddEvent(o, kEventDraw, 0, [](CInstance*, CInstance*) { GR_Surface_SetTarget(surface, -1); });
    room.CreateInstanceAtDepth(0, 0, 0, 0);
    Build();
    room.viewsEnabled = 0;
    DrawRoom();
    EXPECT_EQ(std::string(g_LastErrorMessage),
              "Unbalanced surface stack. You MUST use surface_reset_target() for each set. {1}\n");
    // A balanced frame raises nothing.
    while (GR_Surface_StackCount() > 0) GR_Surface_ResetTarget();
    AddEvent(o, kEventDraw, 0, [](CInstance*, CInstance*) {
        GR_Surface_SetTarget(surface, -1);
        GR_Surface_ResetTarget();
    });
    g_LastErrorMessage[0] = 0;
    DrawRoom();
    EXPECT_STREQ(g_LastErrorMessage, "");
}

// A GUI size set by a Draw GUI Begin event takes effect at once: the Draw
// GUI event after it draws at the new scale (read back from the window), its
// view area is the new GUI area, and the window-to-GUI mapping after the
// frame is the one the pass computed.
struct GuiCall {
    const char* name;
    std::vector<double> args;
};
GuiCall& PendingGuiCall() {
    static GuiCall call;
    return call;
}
struct GuiSeen {
    float scale[2];
    float area[4];
};
GuiSeen& SeenInGui() {
    static GuiSeen seen;
    return seen;
}

TEST_F(RoomDrawDeviceTest, GuiSizeSetInTheGuiPassScalesTheRestOfThePassAtOnce) {
    Function_FreeTable();
    Builtins_RegisterQuor();
    const ApplicationSurfaceState savedApp = g_AppSurface;
    CObject* o = AddObject(0, "hud");
    AddEvent(o, kEventDraw, kDrawSubGuiBegin, [](CInstance*, CInstance*) {
        int32_t row = -1;
        ASSERT_TRUE(Function_Find(PendingGuiCall().name, &row));
        std::vector<RValue> args;
        for (double a : PendingGuiCall().args) {
            RValue v{};
            RValue_FromReal(&v, a);
            args.push_back(v);
        }
        RValue r{};
        g_BuiltinFunctions[row].function(r, nullptr, nullptr, int32_t(args.size()), args.data());
    });
    AddEvent(o, kEventDraw, kDrawSubGui, [](CInstance*, CInstance*) {
        float view[16];
        Graphics::GetMatrix(Graphics::kMatrixView, view);
        SeenInGui().scale[0] = view[0];
        SeenInGui().scale[1] = view[5];
        for (int k = 0; k < 4; ++k) SeenInGui().area[k] = g_RoomDraw.viewArea[k];
        GR_Draw_Set_Colour(0xFFFFFF);
        GR_Draw_Set_Alpha(1);
        GR_Draw_Rectangle(0, 0, 2, 2, false);  // GUI units
    });
    room.CreateInstanceAtDepth(0, 0, 0, 0);
    Build();
    room.viewsEnabled = 0;
    room.clearDisplay = 1;
    struct Case {
        const char* what;
        GuiCall call;
        float sx, sy;
        std::array<float, 4> area;
        std::array<int, 2> lit, dark;  // window pixels inside and outside the scaled square
        float mappedX, mappedY;        // window (33, 33) in GUI units after the frame
    } cases[] = {
        {"16 x 16 on the 64 x 64 window", {"display_set_gui_size", {16, 16}}, 4, 4, {0, 0, 16, 16}, {6, 6}, {13, 13},
         8.25f, 8.25f},
        {"the height left to the window", {"display_set_gui_size", {16, -1}}, 4, 1, {0, 0, 16, 64}, {6, 1}, {6, 6},
         8.25f, 33},
        {"maximised at 2 x 4", {"display_set_gui_maximise", {2, 4}}, 2, 4, {0, 0, 32, 16}, {2, 6}, {9, 6}, 16.5f,
         8.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GUI_Reset();
        g_AppSurface.enabled = false;  // the GUI starts at the window's size, scale 1
        PendingGuiCall() = c.call;
        SeenInGui() = GuiSeen{};
        DrawRoom();
        EXPECT_FLOAT_EQ(SeenInGui().scale[0], c.sx);
        EXPECT_FLOAT_EQ(SeenInGui().scale[1], c.sy);
        EXPECT_EQ((std::array<float, 4>{SeenInGui().area[0], SeenInGui().area[1], SeenInGui().area[2],
                                        SeenInGui().area[3]}),
                  c.area);
        EXPECT_GT(renderer_.ReadPixel(c.lit[0], c.lit[1]).r, 200);
        EXPECT_LT(renderer_.ReadPixel(c.dark[0], c.dark[1]).r, 50);
        EXPECT_FLOAT_EQ(GUI_WindowToGUIX(33, 33), c.mappedX);
        EXPECT_FLOAT_EQ(GUI_WindowToGUIY(33, 33), c.mappedY);
    }
    GUI_Reset();
    g_AppSurface = savedApp;
    Function_FreeTable();
}

// A surface set and reset during the GUI pass gives the window back under the
// GUI view, not under a room camera a script made active: the GUI surface a
// game composites at its Draw GUI End must be scaled like the rest of the GUI.
TEST_F(RoomDrawDeviceTest, ASurfaceResetInTheGuiPassRestoresTheGuiView) {
    Function_FreeTable();
    Builtins_RegisterQuor();
    const ApplicationSurfaceState savedApp = g_AppSurface;
    static int32_t surface;
    static float before[16], after[16];
    surface = GR_Surface_Create(8, 8, -1, 6);
    ASSERT_GE(surface, 0);
    CObject* o = AddObject(0, "hud");
    AddEvent(o, kEventDraw, kDrawSubGui, [](CInstance*, CInstance*) {
        Graphics::GetMatrix(Graphics::kMatrixView, before);
        CCamera* camera = g_CameraManager.CreateCamera();
        Camera_SetFromRect(100, 100, 32, 32, 0, camera);
        g_CameraManager.SetActiveCamera(camera->id);
        GR_Surface_SetTarget(surface, -1);
        GR_Surface_ResetTarget();
        Graphics::GetMatrix(Graphics::kMatrixView, after);
        g_CameraManager.SetActiveCamera(-1);
    });
    room.CreateInstanceAtDepth(0, 0, 0, 0);
    Build();
    room.viewsEnabled = 0;
    GUI_Reset();
    g_AppSurface.enabled = false;
    g_Gui.width = 16;
    g_Gui.height = 16;
    DrawRoom();
    EXPECT_FLOAT_EQ(before[0], 4.0f) << "the GUI view scales a 16 x 16 GUI to the 64 x 64 window";
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(after[k], before[k]) << k;
    GR_Surface_Free(surface, true);
    GUI_Reset();
    g_AppSurface = savedApp;
    Function_FreeTable();
}

// Clip rectangles become scissors that the window's pixels obey: a view-space
// UI layer's clip scaled by the camera (a 32 x 32 view on a 64 x 64 port), a
// room layer's clip moved to each view's port, and a GUI layer's clip mapped
// to the window through the GUI view (a 32 x 32 GUI on the 64 x 64 window).
// The clipped element fills the whole target with red.
TEST_F(RoomDrawDeviceTest, ClipRectanglesScissorTheirElementsOnScreen) {
    const ApplicationSurfaceState savedApp = g_AppSurface;
    const uint32_t savedColour = GR_Window_GetColour();
    room.width = room.height = 64;
    room.clearDisplay = 1;
    using Points = std::vector<std::array<int, 2>>;
    struct Case {
        const char* what;
        int32_t kind;
        int views;  // 0 disabled, 1 one view through a 32 x 32 camera, 2 two ports side by side
        Points lit, dark;
    } cases[] = {
        {"view-space UI layer, camera scale 2", kLayerKindUiView, 1, {{4, 6}, {19, 25}},
         {{3, 6}, {4, 5}, {20, 25}, {19, 26}}},
        {"room layer in two views, offset by each port", kLayerKindRoom, 2, {{2, 3}, {9, 12}, {34, 3}, {41, 12}},
         {{1, 3}, {10, 12}, {33, 3}, {42, 12}, {34, 13}}},
        {"GUI layer through the GUI view", kLayerKindUiGui, 0, {{4, 6}, {19, 25}},
         {{3, 6}, {4, 5}, {20, 25}, {19, 26}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLayerManager::FreeRoomLayers(&room);
        g_CameraManager.DestroyAll();
        Camera_ResetRectCache();
        GUI_Reset();
        g_AppSurface.enabled = false;
        GR_Window_SetColour(0);
        CLayer* layer = CLayerManager::AddLayer(&room, 0, "clipped", c.kind);
        auto* fill = static_cast<CLayerBackgroundElement*>(LayerPool_TakeElement(eLayerElement_Background));
        fill->background->visible = 1;
        fill->background->spriteIndex = -1;
        fill->background->blend = 0x0000FF;  // red in the low byte
        fill->background->alpha = 1;
        fill->drawData = static_cast<float*>(std::malloc(4 * sizeof(float)));
        const float clip[4] = {2, 3, 9, 12};
        std::copy(clip, clip + 4, fill->drawData);
        CLayerManager::AddElement(&room, layer, fill, false);
        room.viewsEnabled = c.views > 0;
        for (RoomView& v : room.views) v.SetDefaults(), v.visible = 0;
        for (int k = 0; k < c.views; ++k) {
            RoomView& v = room.views[k];
            CCamera* camera = g_CameraManager.CreateCamera();
            camera->viewWidth = 32;
            camera->viewHeight = c.views == 1 ? 32 : 64;
            camera->Rebuild();
            v.visible = 1;
            v.portX = c.views == 1 ? 0 : 32 * k, v.portY = 0;
            v.portWidth = c.views == 1 ? 64 : 32, v.portHeight = 64;
            v.surfaceId = -1;
            v.cameraId = camera->id;
        }
        if (c.kind == kLayerKindUiGui) g_Gui.width = g_Gui.height = 32;
        DrawRoom();
        for (const auto& p : c.lit) {
            const graphics_test::Pixel px = renderer_.ReadPixel(p[0], p[1]);
            EXPECT_TRUE(px.r > 200 && px.g < 50) << "inside at " << p[0] << ", " << p[1] << ": " << px.r;
        }
        for (const auto& p : c.dark) {
            EXPECT_LT(renderer_.ReadPixel(p[0], p[1]).r, 50) << "outside at " << p[0] << ", " << p[1];
        }
    }
    for (RoomView& v : room.views) v.SetDefaults(), v.visible = 0;
    room.viewsEnabled = 0;
    GUI_Reset();
    g_AppSurface = savedApp;
    GR_Window_SetColour(savedColour);
}

// A room drawn whole and through a camera, read back from the screen and
// compared with a picture computed here from the same description: a
// green background layer, two 8 x 8 red tiles, an instance of a sprite whose
// left half is blue and right half yellow, and the same sprite mirrored by
// an x scale of -1. On a mismatch both pictures are saved as PNG files.
using graphics_test::Picture;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;

class RoomPictureTest : public RoomDrawDeviceTest {
protected:
    void SetUp() override {
        RoomDrawDeviceTest::SetUp();
        savedApp_ = g_AppSurface;
        g_AppSurface.enabled = false;
        // A 16 x 8 page: red, then blue, then yellow columns.
        std::vector<uint32_t> page(16 * 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) page[size_t(y * 16 + x)] = x < 8 ? 0xFF0000FFu : x < 12 ? 0xFFFF0000u : 0xFF00FFFFu;
        pageId_ = GR_Texture_Create(16, 8, page.data(), page.size() * 4, kSurfaceRGBA8, 0);
        entries_[0] = TPageEntry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(pageId_)};
        entries_[1] = TPageEntry{8, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(pageId_)};
        for (int k = 0; k < 2; ++k) {
            CSprite record;
            record.width = record.height = 8;
            record.frameCount = 1;
            record.boundingRadius = Sprite_BoundingRadius(8, 8, 0, 0);
            CSprite* sprite = AddSprite(k, record);
            sprite->pageEntries = new const TPageEntry*[1]{&entries_[k]};
            sprite->ownsPageEntries = false;
        }
        room.width = room.height = 64;
        room.clearDisplay = 1;
        AddObject(0, "obj_block")->spriteIndex = 1;
        plain_ = room.CreateInstanceAtDepth(32, 16, 0, 0);
        mirrored_ = room.CreateInstanceAtDepth(48, 40, 0, 0);
        plain_->spriteIndex = mirrored_->spriteIndex = 1;
        mirrored_->SetImageScaleX(-1);
        // A background layer without a sprite fills the target with its colour.
        CLayer* back = CLayerManager::AddLayer(&room, 1000, "background", kLayerKindRoom);
        auto* bg = static_cast<CLayerBackgroundElement*>(LayerPool_TakeElement(eLayerElement_Background));
        bg->background->visible = 1;
        bg->background->spriteIndex = -1;
        bg->background->blend = 0x00FF00;  // green (red in the low byte)
        bg->background->alpha = 1;
        CLayerManager::AddElement(&room, back, bg, false);
        CLayer* tiles = CLayerManager::AddLayer(&room, 100, "tiles", kLayerKindRoom);
        const float places[2][2] = {{0, 0}, {56, 56}};
        for (const auto& p : places) {
            auto* t = static_cast<CLayerTileElement*>(LayerPool_TakeElement(eLayerElement_Tile));
            t->spriteIndex = 0;
            t->x = p[0];
            t->y = p[1];
            t->width = t->height = 8;
            t->visible = 1;
            CLayerManager::AddElement(&room, tiles, t, false);
        }
        Build();
    }
    void TearDown() override {
        g_AppSurface = savedApp_;
        RoomDrawDeviceTest::TearDown();
    }
    // The room as the camera at (cx, cy) shows it in the 64 x 64 window.
    static Picture Reference(int cx, int cy) {
        Picture p{64, 64, std::vector<uint32_t>(64 * 64, kGreen)};
        p.Fill(0 - cx, 0 - cy, 8 - cx, 8 - cy, kRed);
        p.Fill(56 - cx, 56 - cy, 64 - cx, 64 - cy, kRed);
        p.Fill(32 - cx, 16 - cy, 36 - cx, 24 - cy, kBlue);
        p.Fill(36 - cx, 16 - cy, 40 - cx, 24 - cy, kYellow);
        p.Fill(44 - cx, 40 - cy, 48 - cx, 48 - cy, kBlue);  // mirrored: blue on the right
        p.Fill(40 - cx, 40 - cy, 44 - cx, 48 - cy, kYellow);
        return p;
    }
    void Compare(const Picture& want, const char* name) { graphics_test::ExpectBackBufferShows(want, name); }

    ApplicationSurfaceState savedApp_;
    int32_t pageId_ = -1;
    TPageEntry entries_[2] = {};
    CInstance* plain_ = nullptr;
    CInstance* mirrored_ = nullptr;
};

TEST_F(RoomPictureTest, ViewsDisabledDrawTheWholeRoom) {
    room.viewsEnabled = 0;
    DrawRoom();
    Compare(Reference(0, 0), "room-whole");
}

TEST_F(RoomPictureTest, ViewThroughACameraOffTheOrigin) {
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = 16;
    camera->viewY = 8;
    camera->viewWidth = camera->viewHeight = 64;
    camera->Rebuild();
    room.viewsEnabled = 1;
    for (RoomView& v : room.views) v.visible = 0;
    RoomView& v = room.views[0];
    v.visible = 1;
    v.portX = v.portY = 0;
    v.portWidth = v.portHeight = 64;
    v.surfaceId = -1;
    v.cameraId = camera->id;
    DrawRoom();
    Compare(Reference(16, 8), "room-camera");
}


// The application surface on, keep-aspect set: the 64 x 32 room drawn into
// a 64 x 32 surface is copied to the middle of the 64 x 64 window, the bars
// above and below cleared with the window colour after the views.
TEST_F(RoomPictureTest, ApplicationSurfaceLetterboxedInTheWindow) {
    room.height = 32;
    room.viewsEnabled = 0;
    g_AppSurface.enabled = true;
    g_AppSurface.activeLastFrame = true;
    g_AppSurface.drawn = true;
    g_AppSurface.keepAspect = true;
    g_ApplicationSurface = kNoApplicationSurface;
    g_ApplicationSurfaceWidth = 64;
    g_ApplicationSurfaceHeight = 32;
    DrawRoom();
    ASSERT_TRUE(GR_Surface_Exists(g_ApplicationSurface));
    EXPECT_EQ(GR_Surface_GetHeight(g_ApplicationSurface), 32);
    const uint32_t c = GR_Window_GetColour();  // red in the low byte
    Picture want{64, 64, std::vector<uint32_t>(64 * 64, (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF))};
    const Picture roomPicture = Reference(0, 0);
    ASSERT_NE(want.At(0, 0), kGreen) << "the bars must differ from the room's background";
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) want.At(x, y + 16) = roomPicture.rgb[size_t(y * 64 + x)];
    Compare(want, "room-letterbox");
}

}  // namespace
