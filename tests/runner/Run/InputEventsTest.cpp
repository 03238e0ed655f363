// The keyboard and mouse events: which events run in a step for the keys and
// buttons held, pressed and released, the test point of room, GUI-space and
// view-relative instances, enter and leave, and the gates.
#include <gtest/gtest.h>

#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/Run/InputEvents.h"
#include "runner/IO/IO_Main.h"
#include "runner/StartUp.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/runner/Run/FrameWorld.h"

namespace {

using Ran = std::vector<std::string>;

class IOEvents : public FrameWorld {
protected:
    void SetUp() override {
        FrameWorld::SetUp();
        saved[0] = g_ApplicationSurfaceWidth, saved[1] = g_ApplicationSurfaceHeight;
        savedBack[0] = g_BackBufferWidth, savedBack[1] = g_BackBufferHeight;
        g_ApplicationSurfaceWidth = 640, g_ApplicationSurfaceHeight = 480;
        g_BackBufferWidth = 640, g_BackBufferHeight = 480;
        GR_Window_SetFallbackClientSize(640, 480);
        GUI_Reset();
        GR_Window_ResetState();
        Window_ClearPointers();
        room.width = 640, room.height = 480;
        IO_Init();
        IO_StartFrame();
        CSprite s;
        s.width = s.height = 32;
        s.frameCount = 1;
        s.bboxRight = 31;
        s.bboxBottom = 31;
        s.collisionKind = kSpriteCollisionBox;
        AddSprite(0, s);
    }
    void TearDown() override {
        IO_SetWindowVisibleQuery(nullptr);
        IO_SetProfilerHooks(nullptr);
        GR_View_SetCameraLookup(nullptr);
        for (int32_t k = 0; k < kViewPortSlots; ++k) GR_View_ClearPort(k);
        g_CameraManager.DestroyAll();
        IO_End();
        Window_ClearPointers();
        GUI_Reset();
        GR_Window_ResetState();
        GR_Window_SetFallbackClientSize(0, 0);
        g_ApplicationSurfaceWidth = saved[0], g_ApplicationSurfaceHeight = saved[1];
        g_BackBufferWidth = savedBack[0], g_BackBufferHeight = savedBack[1];
        FrameWorld::TearDown();
    }
    CInstance* Box(int32_t object, float x, float y) {
        CInstance* i = MakeInstance(object, x, y);
        i->spriteIndex = 0;
        i->instanceFlags |= kInstanceBBoxDirty;
        return i;
    }
    Ran Step() {
        trace.clear();
        IO_StartFrame();
        HandleKeyboard();
        HandleMouse();
        return trace;
    }
    static std::string E(int32_t type, int32_t sub, const CInstance* i) { return Entry(type, sub, i); }
    int32_t saved[2];
    uint32_t savedBack[2];
};

// Per step, by a table: held keys give the keyboard event and the any-key
// sub-type 1, presses the key-press events, releases the key-release events,
// a tap inside one frame all three; sub-type 0 otherwise. Keys 1-7 never
// get events of their own.
TEST_F(IOEvents, KeyboardEventsPerStep) {
    CObject* o = AddObject(0, "obj_keys");
    for (int32_t sub : {0, 1, 5, 65}) {
        AddEvent(o, kEventKeyboard, sub, Record);
        AddEvent(o, kEventKeyPress, sub, Record);
        AddEvent(o, kEventKeyRelease, sub, Record);
    }
    BuildLists();
    CInstance* i = MakeInstance(0, 0, 0);
    auto K = [&](int32_t type, int32_t sub) { return E(type, sub, i); };
    struct Row {
        const char* what;
        void (*messages)();
        Ran ran;
    } rows[] = {
        {"nothing held", [] {}, {K(5, 0), K(9, 0), K(10, 0)}},
        {"A goes down", [] { IO_OnKeyDown(65, 0, false); }, {K(5, 65), K(9, 65), K(5, 1), K(9, 1), K(10, 0)}},
        {"A held", [] {}, {K(5, 65), K(5, 1), K(9, 0), K(10, 0)}},
        {"A goes up", [] { IO_OnKeyUp(65, 0); }, {K(10, 65), K(5, 0), K(9, 0), K(10, 1)}},
        {"a tap inside one frame",
         [] {
             IO_OnKeyDown(65, 0, false);
             IO_OnKeyUp(65, 0);
         },
         {K(5, 65), K(9, 65), K(10, 65), K(5, 1), K(9, 1), K(10, 1)}},
        {"key 5 (a mouse code) held", [] { IO_OnKeyDown(5, 0, false); }, {K(5, 0), K(9, 0), K(10, 0)}},
    };
    for (const Row& r : rows) {
        r.messages();
        EXPECT_EQ(Step(), r.ran) << r.what;
    }
}

// Each of buttons 1-3 runs its at-cursor sub-type for the instance under the
// mouse only, and its global sub-type for every instance; with no button
// held the instance under the mouse gets sub-type 3. Side buttons and the
// other devices give none.
TEST_F(IOEvents, MouseButtonsAtTheCursorAndGlobal) {
    CObject* o = AddObject(0, "obj_mouse");
    for (int32_t sub = 0; sub <= 9; ++sub) AddEvent(o, kEventMouse, sub, Record);
    for (int32_t sub = 50; sub <= 61; ++sub)
        if (sub != 59) AddEvent(o, kEventMouse, sub, Record);
    BuildLists();
    CInstance* under = Box(0, 100, 100);
    CInstance* away = Box(0, 300, 300);
    IO_OnMouseMove(110, 110);
    EXPECT_EQ(Step(), (Ran{E(6, 3, under)})) << "no button";
    for (int32_t b = 1; b <= 3; ++b) {
        IO_OnButtonDown(b, 110, 110);
        EXPECT_EQ(Step(), (Ran{E(6, 3 + b, under), E(6, 52 + b, under), E(6, 52 + b, away), E(6, b - 1, under),
                              E(6, 49 + b, under), E(6, 49 + b, away)}))
            << "button " << b << " pressed";
        IO_OnButtonUp(b, 110, 110);
        EXPECT_EQ(Step(), (Ran{E(6, 3, under), E(6, 6 + b, under), E(6, 55 + b, under), E(6, 55 + b, away)}))
            << "button " << b << " released";
    }
    IO_OnButtonDown(4, 110, 110);
    EXPECT_EQ(Step(), (Ran{E(6, 3, under)})) << "a side button";
    IO_OnButtonUp(4, 110, 110);
    IO_OnDeviceContact(3, 110, 110, true);
    EXPECT_EQ(Step(), (Ran{E(6, 3, under)})) << "a contact of device 3";
    IO_OnDeviceContact(3, 110, 110, false);
    IO_OnWheelUp();
    EXPECT_EQ(Step(), (Ran{E(6, 3, under), E(6, 60, under), E(6, 60, away)}));
    IO_OnWheelDown();
    EXPECT_EQ(Step(), (Ran{E(6, 3, under), E(6, 61, under), E(6, 61, away)}));
}

// Devices 1-9: a touch contact on device 3 holds its own button 1, which
// gives no mouse event.
TEST_F(IOEvents, OtherDevicesGiveNoMouseEvents) {
    CObject* o = AddObject(0, "obj_mouse");
    AddEvent(o, kEventMouse, 0, Record);
    AddEvent(o, kEventMouse, 4, Record);
    AddEvent(o, kEventMouse, 50, Record);
    BuildLists();
    Box(0, 100, 100);
    IO_OnMouseMove(110, 110);
    for (int32_t d = 1; d <= 9; ++d) {
        IO_OnDeviceContact(d, 110, 110, true);
        EXPECT_TRUE(Step().empty()) << "device " << d;
        EXPECT_TRUE(IO_Button_Down(1, d));
        IO_OnDeviceContact(d, 110, 110, false);
        Step();
    }
}

// Enter and leave for a room instance, a GUI-space instance under a GUI
// twice the window's size, and a view-relative instance with the camera
// moved: each runs enter when the mouse comes over it and leave when it
// goes, once, and an object with both events is evaluated once per step.
TEST_F(IOEvents, EnterAndLeaveInEachSpace) {
    CObject* o = AddObject(0, "obj_hover");
    AddEvent(o, kEventMouse, 10, Record);
    AddEvent(o, kEventMouse, 11, Record);
    BuildLists();
    g_Gui.m[0][0] = 2.0f, g_Gui.m[1][1] = 2.0f;  // GUI 1280 x 960 on a 640 x 480 window
    room.viewsEnabled = 1;
    room.width = room.height = 2000;
    GR_View_SetCameraLookup(Camera_GetWindowMatrices);
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = 300, camera->viewY = 200, camera->viewWidth = 640, camera->viewHeight = 480;
    camera->Rebuild();
    GR_View_SetPort(0, 0, 0, 640, 480, 300, 200, 640, 480, 0, -1, camera->id);
    struct Case {
        const char* what;
        uint32_t flags;
        float x, y;      // the instance
        int32_t wx, wy;  // a window point over it
    } cases[] = {
        {"room", 0, 400, 300, 110, 110},                  // room (410, 310)
        {"GUI space", 1u << 26, 200, 200, 105, 105},      // GUI (210, 210)
        {"view relative", 1u << 25, 100, 100, 110, 110},  // room minus the camera: (110, 110)
    };
    for (const Case& c : cases) {
        CInstance* i = Box(0, c.x, c.y);
        i->instanceFlags |= c.flags;
        IO_OnMouseMove(620, 470);
        EXPECT_TRUE(Step().empty()) << c.what << ": outside from the start gives no leave";
        IO_OnMouseMove(c.wx, c.wy);
        EXPECT_EQ(Step(), (Ran{E(6, 10, i)})) << c.what;
        EXPECT_TRUE(Step().empty()) << c.what << ": still inside";
        IO_OnMouseMove(620, 470);
        EXPECT_EQ(Step(), (Ran{E(6, 11, i)})) << c.what;
        Forget(i);
    }
}

// An instance made while the mouse is over it gets enter at its first
// evaluation; one made outside gets no leave; one made during the dispatch
// is not run in it.
TEST_F(IOEvents, InstancesMadeUnderAndOutsideTheMouse) {
    CObject* o = AddObject(0, "obj_hover");
    AddEvent(o, kEventMouse, 10, Record);
    AddEvent(o, kEventMouse, 11, Record);
    BuildLists();
    IO_OnMouseMove(110, 110);
    Step();
    CInstance* under = Box(0, 100, 100);
    CInstance* outside = Box(0, 400, 400);
    EXPECT_EQ(Step(), (Ran{E(6, 10, under)}));
    EXPECT_EQ(outside->mouseOverState & 3, 2);
    EXPECT_TRUE(Step().empty());
}

TEST_F(IOEvents, AnInstanceMadeDuringADispatchIsSkipped) {
    static IOEvents* self;
    self = this;
    CObject* o = AddObject(0, "obj_spawner");
    AddEvent(o, kEventKeyboard, 0, [](CInstance* me, CInstance* other) {
        Record(me, other);
        if (self->InstanceCount() < 3) self->MakeInstance(0, 0, 0);
    });
    BuildLists();
    CInstance* first = MakeInstance(0, 0, 0);
    EXPECT_EQ(Step(), (Ran{E(5, 0, first)})) << "the new instance waits for the next dispatch";
    EXPECT_EQ(Step().size(), 2u);
}

// Skipped: destroyed, deactivated and destroy-deferred instances.
TEST_F(IOEvents, GoneInstancesGetNoEvents) {
    CObject* o = AddObject(0, "obj_keys");
    AddEvent(o, kEventKeyboard, 0, Record);
    BuildLists();
    for (uint32_t flag : {kInstanceDestroyed, kInstanceDeactivated, kInstanceDestroyDeferred}) {
        CInstance* i = MakeInstance(0, 0, 0);
        i->instanceFlags |= flag;
        EXPECT_TRUE(Step().empty()) << flag;
        Forget(i);
    }
}

// A hidden window gives no mouse events; the keyboard still runs. The
// profiler's "HandleMouse" scope is opened and closed around the whole.
TEST_F(IOEvents, HiddenWindowAndProfilerScope) {
    CObject* o = AddObject(0, "obj_mouse");
    AddEvent(o, kEventMouse, 3, Record);
    AddEvent(o, kEventMouse, 10, Record);
    AddEvent(o, kEventKeyboard, 0, Record);
    BuildLists();
    CInstance* i = Box(0, 100, 100);
    IO_OnMouseMove(110, 110);
    static std::vector<std::string> scopes;
    scopes.clear();
    const IOProfilerHooks hooks{[](const char* name) { scopes.push_back(name); }, [] { scopes.push_back("end"); }};
    IO_SetProfilerHooks(&hooks);
    IO_SetWindowVisibleQuery([] { return false; });
    EXPECT_EQ(Step(), (Ran{E(5, 0, i)}));
    IO_SetWindowVisibleQuery(nullptr);
    EXPECT_EQ(Step(), (Ran{E(5, 0, i), E(6, 3, i), E(6, 10, i)}));
    EXPECT_EQ(scopes, (std::vector<std::string>{"HandleMouse", "end", "HandleMouse", "end"}));
}

}  // namespace
