// The room draw's event passes and frame order: which instances get which
// Draw sub-event in which layer order, fast and general paths agreeing, GUI
// layers drawn only in the GUI pass, layer scripts, the Pre-Draw clear rule,
// port scale and the GUI transform.
#include <gtest/gtest.h>

#include "runner/Graphics/Camera.h"

#include <string>
#include <vector>

#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/RoomDraw/ElementDraw.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/RoomDraw/SequenceDraw.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/TrackPath.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Shader/ShaderTable.h"
#include "tools/datafile/DataFileWriter.h"
#include "runner/StartUp.h"
#include "tests/runner/Run/RoomWorld.h"

namespace {

// The handlers are plain functions without captures, so they reach their record through this
// function-local static. It lives across tests, which is why set-up, tear-down and Pass clear it.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// Writes one entry per event, the sub-event number first and the instance id second: sub-event 72
// sent to instance 5 gives "72 5". E builds the expected strings, so the two formats must stay
// identical.
void LogEvent(CInstance* self, CInstance*) {
    Log().push_back(std::to_string(g_CurrentEventNumber) + " " + std::to_string(self->id));
}

// Destroys itself in its event (the flag the destroy sets) and logs.
void DestroySelf(CInstance* self, CInstance* other) {
    // Only a flag bit changes here, so the instance stays allocated and a test can clear the bit
    // to bring it back.
    LogEvent(self, other);
    self->instanceFlags |= kInstanceDestroyed;
}

// These are in numeric order, not in the order of a frame. A frame sends 76 first, then 72, 0 and
// 73 for the room, then 77, and 74, 64 and 75 in the GUI pass.
constexpr int32_t kAllDrawSubs[] = {0, 64, 72, 73, 74, 75, 76, 77};

// Fixture for checks on the order of events and on computed state rather than on pixels. It
// overwrites window, GUI and application surface globals, so each one changed is saved in SetUp
// and put back in TearDown. A test that changes another global must restore it itself.
class RoomDrawPassTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        // DrawRoom and the passes take no room argument; this global is what points them at the
        // fixture's room.
        g_RunRoom = &room;
        Layers_InstallServices();
        g_CameraManager.DestroyAll();
        Camera_ResetRectCache();
        Log().clear();
        // The saves must come before the assignments below, or TearDown would restore the test's
        // own sizes.
        savedWidth_ = g_BackBufferWidth;
        savedHeight_ = g_BackBufferHeight;
        savedGui_ = g_Gui;
        savedApp_ = g_AppSurface;
        savedAppW_ = g_ApplicationSurfaceWidth;
        savedAppH_ = g_ApplicationSurfaceHeight;
        // Window and room get the same 640 x 480 size, which is also the rectangle that Pass hands
        // to the event pass.
        g_BackBufferWidth = 640;
        g_BackBufferHeight = 480;
        room.width = 640;
        room.height = 480;
    }
    void TearDown() override {
        // Tests create the script instance to force the general path. If it were left behind, the
        // next test's fast path check would run on the general path too.
        Layer_FreeScriptInstance();
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        CLayerManager::FreeRoomLayers(&room);
        // The stage hooks are global pointers, so they are set back to null and a later test's
        // frame does not call into the layer code through them.
        g_FrameStages.applyDepthChanges = nullptr;
        g_FrameStages.applyLayerElementRemovals = nullptr;
        for (int32_t i = 0; i < 8; ++i) GR_View_ClearPort(i);
        g_ViewPortScaleX = g_ViewPortScaleY = 1.0f;
        g_ViewCurrent = 0;
        g_BackBufferWidth = savedWidth_;
        g_BackBufferHeight = savedHeight_;
        g_Gui = savedGui_;
        g_AppSurface = savedApp_;
        g_ApplicationSurfaceWidth = savedAppW_;
        g_ApplicationSurfaceHeight = savedAppH_;
        g_RoomDraw = RoomDrawState{};
        g_CameraManager.DestroyAll();
        Camera_ResetRectCache();
        Log().clear();
        RoomWorld::TearDown();
    }

    // Object index with every Draw sub-event logging (or only subs).
    CObject* Drawer(int32_t index, std::vector<int32_t> subs = {std::begin(kAllDrawSubs), std::end(kAllDrawSubs)},
                    CompiledEventFn fn = LogEvent) {
        CObject* o = AddObject(index, ("obj" + std::to_string(index)).c_str());
        // The same handler serves each sub-event; LogEvent tells them apart by the current event
        // number.
        for (int32_t sub : subs) AddEvent(o, kEventDraw, sub, fn);
        return o;
    }
    // The argument order differs from the room's call: object first here, but last there, after x,
    // y and depth. Every instance sits at (0, 0), so depth alone separates them.
    CInstance* At(int32_t objectIndex, float depth) { return room.CreateInstanceAtDepth(0, 0, depth, objectIndex); }
    // Call this once the objects, their events and the instances are in place, and before the
    // first pass. The old lists are freed first so that nothing from an earlier build remains.
    void Build() {
        ObjectLists_Free();
        ObjectLists_Build();
    }
    // Returns a copy of the log holding just this pass, so a later call may clear the log without
    // touching an earlier result. The tests use mask 3 for room layers and 4 for the GUI mask.
    std::vector<std::string> Pass(int32_t sub, int32_t mask) {
        Log().clear();
        const float rect[4] = {0, 0, 640, 480};
        Room_DrawEventPass(rect, kEventDraw, sub, mask);
        return Log();
    }
    static std::string E(int32_t sub, const CInstance* i) { return std::to_string(sub) + " " + std::to_string(i->id); }

    uint32_t savedWidth_ = 0, savedHeight_ = 0;
    GuiState savedGui_;
    ApplicationSurfaceState savedApp_;
    int32_t savedAppW_ = 0, savedAppH_ = 0;
};

// The outer two instances share object 0 and the middle one belongs to object 1. A pass that went
// object by object would give back, front, middle, so the expected order proves that depth
// decides.
TEST_F(RoomDrawPassTest, PassesVisitLayersFromGreatestDepthAndPathsAgree) {
    Drawer(0);
    Drawer(1);
    CInstance* back = At(0, 100);
    CInstance* middle = At(1, 0);
    CInstance* front = At(0, -100);
    Build();
    const std::vector<std::string> want = {E(72, back), E(72, middle), E(72, front)};
    EXPECT_EQ(Pass(72, 3), want) << "fast path";
    // Called for its side effect: while a script instance exists the pass takes the general path.
    // It stays for the rest of the test, so the hidden layer and invisible instance checks below
    // run on that path.
    Layer_GetScriptInstance();
    EXPECT_EQ(Pass(72, 3), want) << "general path";
    // A hidden layer takes no part.
    CLayerManager::GetLayerFromID(&room, middle->layer)->visible = 0;
    EXPECT_EQ(Pass(72, 3), (std::vector<std::string>{E(72, back), E(72, front)}));
    // Invisible instances are not sent the event.
    front->instanceFlags &= ~kInstanceVisible;
    EXPECT_EQ(Pass(72, 3), std::vector<std::string>{E(72, back)});
}

TEST_F(RoomDrawPassTest, ObjectWhoseFirstInstanceIsDestroyedStillDrawsItsOthers) {
    Drawer(0, {64});
    CInstance* first = At(0, 10);
    CInstance* second = At(0, 20);
    Build();
    // The flag is set after Build, so the destroyed instance is still in its layer and in the
    // lists. A pass that judged the object by this one instance would lose the second.
    first->instanceFlags |= kInstanceDestroyed;
    EXPECT_EQ(Pass(64, 3), std::vector<std::string>{E(64, second)}) << "fast path";
    Layer_GetScriptInstance();
    EXPECT_EQ(Pass(64, 3), std::vector<std::string>{E(64, second)}) << "general path";
}

TEST_F(RoomDrawPassTest, FirstInstanceDestroyingItselfInPreDrawLeavesTheRestForLaterPasses) {
    // Sub-event 72 logs normally while 76 logs and then destroys, so the later pass shows who
    // survived the Pre-Draw pass.
    CObject* o = Drawer(0, {72});
    AddEvent(o, kEventDraw, 76, DestroySelf);
    CInstance* a = At(0, 10);
    CInstance* b = At(0, 20);
    Build();
    const float rect[4] = {0, 0, 640, 480};
    Log().clear();
    EXPECT_TRUE(Room_PreDrawPass(rect, kEventDraw, 76, true));
    // Depth 20 comes before depth 10, so b is logged ahead of a although it was created later.
    EXPECT_EQ(Log(), (std::vector<std::string>{E(76, b), E(76, a)}));
    // Both destroyed themselves; recreate the case where only the first did.
    b->instanceFlags &= ~kInstanceDestroyed;
    EXPECT_EQ(Pass(72, 3), std::vector<std::string>{E(72, b)});
}

// With one instance there is nothing to sort, yet the pass must still look at its layer. The three
// checks differ in one thing each: a plain draw, the wrong mask, and a hidden layer.
TEST_F(RoomDrawPassTest, SingleInstanceFastPathHonoursLayerVisibilityAndMask) {
    Drawer(0, {73});
    CInstance* only = At(0, 5);
    Build();
    EXPECT_EQ(Pass(73, 3), std::vector<std::string>{E(73, only)});
    EXPECT_TRUE(Pass(73, 4).empty()) << "a room layer is not in the GUI mask";
    CLayerManager::GetLayerFromID(&room, only->layer)->visible = 0;
    EXPECT_TRUE(Pass(73, 3).empty());
}

// The instance exists on a visible layer but its object handles sub-event 72 alone. Passes for 0
// and 76 therefore have no object to send to, and the Pre-Draw pass reports this by returning
// false.
TEST_F(RoomDrawPassTest, PassWithoutListedObjectsDoesNothing) {
    Drawer(0, {72});
    At(0, 5);
    Build();
    EXPECT_TRUE(Pass(0, 3).empty());
    const float rect[4] = {0, 0, 640, 480};
    Log().clear();
    EXPECT_FALSE(Room_PreDrawPass(rect, kEventDraw, 76, true)) << "no Pre-Draw handler: the pass does not clear";
}

TEST_F(RoomDrawPassTest, GuiLayerInstancesDrawOnlyInTheGuiPass) {
    Drawer(0);
    CInstance* roomInstance = At(0, 0);
    CLayer* gui = CLayerManager::AddLayer(&room, 0, "gui", kLayerKindUiGui);
    CInstance* guiInstance = At(0, 50);
    // Creation already put the instance on a layer, so it is removed from there before joining the
    // GUI layer. Otherwise it would be listed on two layers.
    CLayerManager::RemoveInstance(&room, guiInstance);
    CLayerManager::AddInstanceToLayer(&room, gui, guiInstance, 0);
    Build();
    // With views off the room is drawn once, not once per view, so each room event appears a
    // single time in the log.
    room.viewsEnabled = 0;
    room.clearDisplay = 0;
    Log().clear();
    DrawRoom();
    // The same object behaves differently by layer kind. In the GUI pass the GUI layer's instance
    // gets 72, 0 and 73, each just before the room instance gets the matching GUI event 74, 64 or
    // 75.
    const std::vector<std::string> want = {
        E(76, roomInstance), E(76, guiInstance),  // Pre-Draw: every layer, room layers first
        E(72, roomInstance), E(0, roomInstance), E(73, roomInstance),  // the room once
        E(77, roomInstance),                                            // Post-Draw
        E(72, guiInstance),  E(74, roomInstance), E(0, guiInstance),   // the GUI pass
        E(64, roomInstance), E(73, guiInstance), E(75, roomInstance),
    };
    EXPECT_EQ(Log(), want);
    EXPECT_FALSE(g_RoomDraw.inGui);
    EXPECT_EQ(g_ViewCurrent, 0);
}

TEST_F(RoomDrawPassTest, ViewsDrawInOrderAndSetViewCurrentAndPortScale) {
    // Each Draw records the view being drawn and the active camera.
    static std::vector<int32_t> seen;
    // The handler captures nothing and so can use only static storage, which keeps its contents if
    // the test is repeated in one process.
    seen.clear();
    CObject* o = AddObject(0, "viewer");
    AddEvent(o, kEventDraw, 0, [](CInstance*, CInstance*) {
        seen.push_back(g_ViewCurrent);
        CCamera* active = g_CameraManager.GetActiveCamera();
        // Each Draw adds two numbers, the view index and the camera id, with -1 standing for no
        // active camera.
        seen.push_back(active != nullptr ? active->id : -1);
    });
    At(0, 0);
    Build();
    room.viewsEnabled = 1;
    for (RoomView& v : room.views) v.visible = 0;
    // View 3 is switched on before view 1, so the order seen later can come only from the view
    // index.
    room.views[3].visible = 1;
    room.views[1].visible = 1;
    room.views[1].portX = 0, room.views[1].portY = 0, room.views[1].portWidth = 320, room.views[1].portHeight = 240;
    room.views[3].portX = 320, room.views[3].portY = 0, room.views[3].portWidth = 320,
    room.views[3].portHeight = 240;
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewWidth = 320;
    camera->viewHeight = 240;
    camera->viewX = 50;
    camera->Rebuild();
    room.views[1].cameraId = camera->id;
    room.views[3].cameraId = -1;
    // The two ports side by side span 640 x 240. The surface is 1280 x 480, so the scale is 1280 /
    // 640 = 2 across and 480 / 240 = 2 down.
    g_ApplicationSurfaceWidth = 1280;
    g_ApplicationSurfaceHeight = 480;
    Room_UpdateViewCameras();
    EXPECT_FLOAT_EQ(g_ViewPorts[1].viewX, 50) << "registered with its camera's view";
    EXPECT_FLOAT_EQ(g_ViewPortScaleX, 2.0f);
    EXPECT_FLOAT_EQ(g_ViewPortScaleY, 2.0f);
    EXPECT_EQ(g_ViewPortsActive, 2);
    EXPECT_FLOAT_EQ(g_ViewPorts[3].portX, 320);
    DrawRoom();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, camera->id, 3, -1}));
    EXPECT_EQ(g_ViewCurrent, 0);
    // Ports of no extent keep the scale at 1.
    for (RoomView& v : room.views) v.portX = v.portWidth = v.portHeight = 0;
    // The surface still has its size but the ports now span nothing, so the ratio would be a
    // division by zero; the scale falls back to 1.
    Room_UpdateViewCameras();
    EXPECT_FLOAT_EQ(g_ViewPortScaleX, 1.0f);
    EXPECT_FLOAT_EQ(g_ViewPortScaleY, 1.0f);
    // Views disabled: no view stays registered.
    room.viewsEnabled = 0;
    Room_UpdateViewCameras();
    EXPECT_EQ(g_ViewPortsActive, 0);
}

TEST_F(RoomDrawPassTest, ShaderIsSetAndResetAroundLayersThatHaveOne) {
    static std::vector<std::pair<int32_t, int32_t>> calls;
    calls.clear();
    RoomDraw_SetCallRecorder([](const RoomDrawCall& c) { calls.push_back({c.kind, c.value}); });
    Drawer(0, {0});
    CInstance* a = At(0, 0);
    At(0, 10);
    Build();
    // Only the layer at depth 0 gets a shader. The one at depth 10 is drawn first and must add no
    // recorded call.
    CLayerManager::GetLayerFromID(&room, a->layer)->shader = 4;
    // Slot 4 holds a shader whose compile failed: setting it raises its
    // text, which shows that the layer's shader was really set.
    datafile::ShaderAssetRecord failed;
    failed.name = "sh_layer";
    const char text[] = "0(1): error";
    // sizeof counts the terminating zero, so the stored text ends with one.
    failed.vertex = std::vector<uint8_t>(text, text + sizeof text);
    datafile::DataFileWriter w;
    // The four empty entries put the failed shader at index 4, the slot the layer names.
    w.AddShaders({std::nullopt, std::nullopt, std::nullopt, std::nullopt, failed});
    w.AddStrings();
    datafile::FileLayout layout;
    const std::vector<uint8_t> image = w.Finish(&layout);
    const datafile::ChunkLayout* c = layout.Find(datafile::TAG_SHDR);
    ASSERT_TRUE(Shader_LoadChunk(image.data() + c->bodyOffset, c->bodySize, image.data(), image.size()));
    // Comparing with the count before the draw ignores earlier errors. A difference of 1 means
    // that setting the shader raised its error once and the reset raised none.
    const int before = g_ErrorRaiseCount;
    const float area[4] = {0, 0, 640, 480};
    Room_DrawLayers(area, 3);
    RoomDraw_SetCallRecorder(nullptr);
    // Kind 0 carries the shader index being set; kind 1 with -1 is the reset after the layer.
    EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {1, -1}}));
    EXPECT_EQ(g_ErrorRaiseCount - before, 1);
    EXPECT_NE(std::string(g_LastErrorMessage).find("ShaderName: sh_layer"), std::string::npos);
    EXPECT_EQ(Shader_Pending(), nullptr);  // reset after the layer
    EXPECT_EQ(Shader_Current(), nullptr);
    Shader_FreeTable();
}

TEST_F(RoomDrawPassTest, DeactivatedInstanceEndsTheWalkOfARoomLayer) {
    Drawer(0, {0});
    CInstance* a = At(0, 0);
    CInstance* b = At(0, 0);
    Build();
    // The instance of the layer's first element, deactivated, ends the walk.
    CLayer* layer = CLayerManager::GetLayerFromID(&room, a->layer);
    ASSERT_EQ(layer, CLayerManager::GetLayerFromID(&room, b->layer));
    // Which of the two instances heads the layer depends on how elements are inserted, so it is
    // read from the list. Deactivating the other one would let the head draw before the walk
    // ended, and the log would not be empty.
    a = static_cast<CLayerInstanceElement*>(layer->elements.head)->instance;
    a->instanceFlags |= kInstanceDeactivated;
    const float area[4] = {0, 0, 640, 480};
    Log().clear();
    Room_DrawLayers(area, 3);
    EXPECT_TRUE(Log().empty());
    // The control case: with the flag cleared the same layer draws both instances, so the flag
    // alone ended the walk.
    a->instanceFlags &= ~kInstanceDeactivated;
    Log().clear();
    Room_DrawLayers(area, 3);
    EXPECT_EQ(Log().size(), 2u);
}

TEST_F(RoomDrawPassTest, ClipRectangleScissorPerLayerKind) {
    CLayer roomLayer, uiView;
    roomLayer.kind = kLayerKindRoom;
    uiView.kind = kLayerKindUiView;
    // The corners are inclusive: left 10, top 20, right 29, bottom 59. The scissor is x, y, width,
    // height, so its size is 29 - 10 + 1 = 20 by 59 - 20 + 1 = 40.
    const float clip[4] = {10, 20, 29, 59};
    int32_t r[4];
    room.viewsEnabled = 0;
    RoomDraw_ClipScissorRect(&roomLayer, clip, r);
    EXPECT_EQ((std::vector<int32_t>(r, r + 4)), (std::vector<int32_t>{10, 20, 20, 40}));
    // Without an active camera a view-space UI layer keeps scale 1.
    RoomDraw_ClipScissorRect(&uiView, clip, r);
    EXPECT_EQ((std::vector<int32_t>(r, r + 4)), (std::vector<int32_t>{10, 20, 20, 40}));
}

// One row of GUI settings and the transform they should give. When computed is false the last four
// values are placeholders that are not compared.
struct GuiCase {
    const char* what;
    int32_t guiW, guiH;
    bool maximised;
    float scaleX, scaleY, offsetX, offsetY;
    bool computed;
    float sx, sy, ox, oy;
};

TEST_F(RoomDrawPassTest, GuiTransformTable) {
    g_BackBufferWidth = 640;
    g_BackBufferHeight = 360;
    g_AppSurface.keepAspect = false;
    // Scale is window over GUI size, 640 / 1280 = 0.5, unless maximised, when the given scales are
    // used. Offsets start at minus half the window, -320 and -180, and a set offset is added: -320
    // + 10 = -310 and -180 + 20 = -160.
    const GuiCase cases[] = {
        {"a 1280 x 720 GUI on a 640 x 360 rectangle", 1280, 720, false, 1, 1, kGuiNoOffset, kGuiNoOffset, true, 0.5f,
         0.5f, -320, -180},
        {"GUI size of the window", 640, 360, false, 1, 1, kGuiNoOffset, kGuiNoOffset, true, 1, 1, -320, -180},
        {"maximised without offsets", -1, -1, true, 2, 3, kGuiNoOffset, kGuiNoOffset, true, 2, 3, -320, -180},
        {"maximised with offsets", -1, -1, true, 1, 1, 10, 20, true, 1, 1, -310, -160},
        {"a GUI size of 0 keeps the previous transform", 0, 0, false, 1, 1, kGuiNoOffset, kGuiNoOffset, false, 0, 0, 0, 0},
        {"a maximise scale of 0 keeps the previous transform", -1, -1, true, 0, 1, kGuiNoOffset, kGuiNoOffset,
         false, 0, 0, 0, 0},
    };
    for (const GuiCase& c : cases) {
        g_Gui.width = c.guiW;
        g_Gui.height = c.guiH;
        g_Gui.maximised = c.maximised;
        g_Gui.xScale = c.scaleX;
        g_Gui.yScale = c.scaleY;
        g_Gui.xOffset = c.offsetX;
        g_Gui.yOffset = c.offsetY;
        float view[16], inverse[16], sx = 0, sy = 0, ox = 0, oy = 0;
        ASSERT_EQ(GUI_ComputeTransform(view, inverse, &sx, &sy, &ox, &oy), c.computed) << c.what;
        // The matrices have no initial value, so a row that computes nothing must stop before they
        // are read.
        if (!c.computed) continue;
        EXPECT_FLOAT_EQ(sx, c.sx) << c.what;
        EXPECT_FLOAT_EQ(sy, c.sy) << c.what;
        EXPECT_FLOAT_EQ(ox, c.ox) << c.what;
        EXPECT_FLOAT_EQ(oy, c.oy) << c.what;
        EXPECT_FLOAT_EQ(view[14], 16000) << c.what;
        // The window-to-GUI matrix undoes the view: a GUI point through the
        // view (centred on the window) and back.
        const float gx = 100, gy = 40;
        // Adding 320 and 180, half the window, turns centred coordinates into window pixels. In
        // the first row x = 100 gives 100 * 0.5 - 320 + 320 = 50, and the inverse takes 50 back to
        // 100.
        const float wx = gx * view[0] + view[12] + 320, wy = gy * view[5] + view[13] + 180;
        EXPECT_NEAR(wx * inverse[0] + inverse[12], gx, 1e-3) << c.what;
        EXPECT_NEAR(wy * inverse[5] + inverse[13], gy, 1e-3) << c.what;
    }
}

TEST_F(RoomDrawPassTest, GuiAreaCoversTheWindowAndSurvivesAMinimisedWindow) {
    g_BackBufferWidth = 640;
    g_BackBufferHeight = 360;
    g_AppSurface.keepAspect = false;
    g_Gui.width = 1280;
    g_Gui.height = 720;
    g_Gui.maximised = false;
    GUI_ApplyMatrices();
    EXPECT_EQ((std::vector<float>(g_RoomDraw.guiArea, g_RoomDraw.guiArea + 4)),
              (std::vector<float>{0, 0, 1280, 720}));
    EXPECT_FLOAT_EQ(g_Gui.m[0][0], 2.0f) << "input mapping follows the GUI transform";
    // A window of no size gives no usable scale, so the second call must leave the earlier
    // transform and area alone. The checks below repeat the values from before the change.
    g_BackBufferWidth = 0;
    g_BackBufferHeight = 0;
    GUI_ApplyMatrices();
    float rect[4];
    GUI_GetVisibleRect(rect);
    EXPECT_EQ((std::vector<float>(rect, rect + 4)), (std::vector<float>{0, 0, 1280, 720}));
    EXPECT_FLOAT_EQ(g_Gui.m[0][0], 2.0f);
}

}  // namespace

namespace {

// Depth 20000 is cut to 16000 while -5 passes unchanged. The layer draw and the event pass are
// both checked, since each sets the depth for the instances it visits.
TEST_F(RoomDrawPassTest, LayerDepthBecomesTheDrawDepthClamped) {
    static std::vector<float> depths;
    depths.clear();
    CObject* o = AddObject(0, "depth");
    AddEvent(o, kEventDraw, 0, [](CInstance*, CInstance*) { depths.push_back(g_GR_Depth); });
    At(0, 20000);
    At(0, -5);
    Build();
    const float area[4] = {0, 0, 640, 480};
    Room_DrawLayers(area, 3);
    EXPECT_EQ(depths, (std::vector<float>{16000, -5}));
    depths.clear();
    EXPECT_EQ(Pass(0, 3).size(), 0u);  // the event logs nothing, it records depths
    EXPECT_EQ(depths, (std::vector<float>{16000, -5}));
}

// An instance track draws the instance its sequence instance made for the
// track's key channel: only when the instance carries the sequence flag and
// may draw.
TEST_F(RoomDrawPassTest, InstanceTrackDrawsTheSequencesInstance) {
    Drawer(0, {0});
    CInstance* actor = At(0, 0);
    Build();
    CSequence sequence;
    sequence.index = 1;
    sequence.length = 10;
    auto* track = static_cast<CSequenceStoreTrack<CInstanceTrackKey>*>(SequenceTrack_Create(eTrack_Instance));
    auto* map = new ChannelMap<CInstanceTrackKey>();
    auto* key = new CInstanceTrackKey();
    key->objectIndex = 0;
    map->Set(0, key);
    // The single keyframe starts at 0 and has length 10, the same as the sequence.
    ASSERT_TRUE(track->Store()->AddKeyframe(0, 10, false, false, map));
    sequence.AddTrack(track, true);
    TrackEvalNode node;
    CSequenceInstance player;
    // The ids link the pieces: the element's instanceId of 9 finds this player, and its
    // sequenceIndex of 1 finds the sequence above.
    player.id = 9;
    player.sequenceIndex = 1;
    player.evalTree = &node;
    // The path: the sequence, the track, its keyframe and the channel's key.
    CSequenceInstance::InstanceEntry entry;
    entry.key = key;
    entry.id = actor->id;
    // The entry is filed under the path of pointers from sequence to key, so the path must name
    // the very objects that the draw walks through.
    player.instances.Insert(TrackPath{{&sequence, track, track->Store()->keyframes[0], key}}, entry);
    CSequenceManager::AddSequence(&sequence);
    CSequenceManager::AddInstance(&player);
    CLayerSequenceElement element;
    element.instanceId = 9;
    const float area[4] = {0, 0, 640, 480};

    // The three draws differ by one flag at a time: no sequence flag, then the flag set, then the
    // flag set but the instance invisible. Only the middle one may log.
    actor->instanceFlags &= ~kInstanceDrawnBySequence;
    Log().clear();
    Element_DrawSequence(area, nullptr, &element);
    EXPECT_TRUE(Log().empty()) << "without the sequence flag";
    actor->instanceFlags |= kInstanceDrawnBySequence;
    Element_DrawSequence(area, nullptr, &element);
    EXPECT_EQ(Log(), std::vector<std::string>{E(0, actor)});
    actor->instanceFlags &= ~kInstanceVisible;
    Log().clear();
    Element_DrawSequence(area, nullptr, &element);
    EXPECT_TRUE(Log().empty()) << "invisible";
    // The manager was given the addresses of locals, so it is cleared while they are still alive.
    CSequenceManager::Clear();
    // The path must be back at depth 0 after all three draws, including the two that drew nothing.
    EXPECT_EQ(SequencePath_Depth(), 0);
}

}  // namespace
