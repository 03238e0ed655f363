// The input events per frame over 10,000 room instances: HandleKeyboard and
// HandleMouse when no object has an input event (the dispatch walks only
// the empty event lists) against every object having mouse enter, leave and
// an at-cursor event (each instance tested against the mouse); and the
// gesture step of a game without gesture events.
#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "runner/IO/GR_Window.h"
#include "runner/IO/Gesture.h"
#include "runner/Run/InputEvents.h"
#include "runner/IO/IO_Main.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Room/Room.h"
#include "runner/Run/Events.h"
#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Win32/Win32_Window.h"

namespace {

// Times the keyboard and mouse event dispatch, and the gesture step, over a small hand-made game.
// World fills the engine's global tables with a room, a sprite, ten objects and 10,000 instances,
// and its destructor takes them out again. Because that state is global, only one World may exist
// at a time. The events differ by the constructor's flag alone, so the two input runs compare the
// same instances with and without handlers.
constexpr int32_t kInstances = 10000;
constexpr int32_t kObjects = 10;

void Nothing(CInstance*, CInstance*) {}

struct World {
    CRoom room;
    std::vector<CObject*> objects;
    std::vector<CEvent*> events;
    std::vector<CInstance*> instances;
    // A deque because each code object keeps the address of its row: emplace_back on a deque
    // leaves earlier elements where they are, while a growing vector would move them.
    std::deque<QXCScriptRow> rows;
    // Initialised before the constructor's body runs, so it holds the count from before the body
    // sets it to 0.
    int32_t savedCount = g_ObjectCount;

    explicit World(bool withEvents) {
        g_ObjectCount = 0;
        g_RunRoom = &room;
        room.width = 640, room.height = 480;
        GR_Window_SetFallbackClientSize(640, 480);
        CSprite s;
        s.width = s.height = 16;
        s.frameCount = 1;
        s.bboxRight = s.bboxBottom = 15;
        s.collisionKind = kSpriteCollisionBox;
        Sprite_Insert(0, s);
        for (int32_t k = 0; k < kObjects; ++k) {
            auto* o = new CObject(k);
            o->SetName("obj_bench");
            Object_Map().Insert(k, o);
            objects.push_back(o);
            g_ObjectCount = k + 1;
            // Objects without events are still registered, which keeps the instance count and
            // object spread equal in both runs.
            if (!withEvents) continue;
            for (int32_t sub : {3, 10, 11}) {
                auto* e = new CEvent();
                e->owner = k;
                // The handler does nothing, so the timing shows the cost of finding and calling
                // events, not of their work.
                rows.emplace_back("vnl_Object_bench_event", Nothing, nullptr);
                e->code = new CCode(-1, 0);
                e->code->compiledRow = &rows.back();
                e->code->modeWord = 0;
                o->events.Insert(Event_Key(kEventMouse, sub), e);
                events.push_back(e);
            }
        }
        for (int32_t n = 0; n < kInstances; ++n) {
            // Fills rows of 640 instances, one pixel apart in x and 16 in y. For n = 9999 this
            // gives x = 399, y = 240, id 110000 and object 9.
            auto* i = new CInstance(float(n % 640), float((n / 640) * 16 % 480), 100001 + n, n % kObjects, true);
            i->instanceFlags |= kInstanceCreated | kInstanceBBoxDirty;
            i->spriteIndex = 0;
            Instance_IdMap().Insert(i->id, i);
            instances.push_back(i);
        }
        // Comes after the loops, so that the objects, their events and the instances are all
        // registered when the lists are built.
        ObjectLists_Build();
        Window_ClearPointers();
        IO_Init();
        // The mouse rests at the centre of the 640 x 480 window and is not moved again, so every
        // timed frame tests the same point.
        IO_OnMouseMove(320, 240);
        IO_StartFrame();
    }
    ~World() {
        IO_End();
        for (CInstance* i : instances) {
            // The map entry goes first: the id is read from the instance, and the map must not
            // keep a pointer to freed memory.
            Instance_IdMap().Delete(i->id);
            delete i;
        }
        Run_ClearPendingChanges();
        ObjectLists_Free();
        for (CObject* o : objects) {
            Object_Map().Delete(o->objectIndex);
            delete o;
        }
        for (CEvent* e : events) delete e;
        Sprite_ResetTable();
        Gesture_Shutdown();
        // The room is a member and dies with this World, so the global must not go on pointing to
        // it.
        g_RunRoom = nullptr;
        g_ObjectCount = savedCount;
        GR_Window_SetFallbackClientSize(0, 0);
    }
};

void BM_InputEventsPerFrame(benchmark::State& state) {
    World world(state.range(0) != 0);
    for (auto _ : state) {
        HandleKeyboard();
        HandleMouse();
    }
    // One item is one frame, so the item rate reads as frames per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InputEventsPerFrame)->Arg(0)->Arg(1)->ArgName("events");

void BM_GestureStepWithoutHandlers(benchmark::State& state) {
    World world(false);
    Gesture_Shutdown();
    for (auto _ : state) Gesture_Step();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GestureStepWithoutHandlers);

}  // namespace
