// The room draw on the renderer: view ports become viewports scaled to the
// application surface, and a surface target left set by a Draw event stops
// the frame with the unbalanced-stack error before the cursor is drawn.
#include <gtest/gtest.h>

#include "runner/Graphics/Camera.h"

#include <array>
#include <string>
#include <vector>

#include "runner/Graphics/SurfaceTable.h"
#include "runner/IO/GR_Window.h"
#include "runner/Room/Layers.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/StartUp.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/Run/RoomWorld.h"

namespace {

// The renderer fixture's set-up and tear-down, callable from another fixture.
struct Renderer : graphics_test::RendererTest {
    void TestBody() override {}
    void Open() { SetUp(); }
    void Close() { TearDown(); }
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
    room.views[0].reserved = room.views[1].reserved = -1;
    g_ApplicationSurfaceWidth = 1280;
    g_ApplicationSurfaceHeight = 480;
    DrawRoom();
    const std::vector<std::array<int, 4>> want = {{0, 0, 640, 480}, {640, 0, 640, 480}};
    EXPECT_EQ(Viewports(), want);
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

}  // namespace
