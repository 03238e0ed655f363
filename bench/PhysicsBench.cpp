// A pile of 1,000 boxes resting on the ground, with collision events between
// the box and ground objects: one whole PhysicsWorldUpdate a frame, and the
// library's share of it alone (the same sub-step and ClearForces). The
// difference is ours: contact stack, copy-back and event dispatch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Physics/Box2DAdapter.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Room/Room.h"

namespace {

// Object 0 is the ground and object 1 the box. The constructor fills the global object map, object
// count and running room, so only one Pile may exist at a time.
struct Pile {
    Pile() {
        for (int32_t k = 0; k < 2; ++k) {
            objects[k] = new CObject(k);
            objects[k]->usesPhysics = true;
            events[k] = new CEvent();
            // Each object's collision event is keyed by the other object's index: 1 for the
            // ground, 0 for the box.
            objects[k]->events.Insert(Event_Key(kEventCollision, 1 - k), events[k]);
            events[k + 2] = new CEvent();
            Object_Map().Insert(k, objects[k]);
        }
        objects[1]->events.Insert(Event_Key(kEventCollision, 1), events[3]);  // box on box
        savedCount = g_ObjectCount;
        g_ObjectCount = 2;
        ObjectLists_Build();
        world = new CPhysicsWorld(0.1f, 60);
        world->SetGravity(0, 10);
        room.physicsWorld = world;
        g_RunRoom = &room;
        CPhysicsFixture* ground = PhysicsFixture_Create();
        ground->SetBoxShape(100.0f, 1.0f);
        Bind(0, 500, 1010, ground);
        CPhysicsFixture* box = PhysicsFixture_Create();
        box->SetBoxShape(0.5f, 0.5f);
        box->density = 1;
        // At 0.1 units per pixel a box is 10 pixels wide and high. The ground's top is at 1010 -
        // 10 = 1000, so row 0, centred at 995, just touches it, and each further row starts 20.2
        // pixels higher.
        for (int32_t col = 0; col < 40; ++col) {
            for (int32_t row = 0; row < 25; ++row) Bind(1, 100.0f + col * 20.0f, 995.0f - row * 10.1f * 2, box);
        }
        // The fixtures serve only as templates for CreateBody, so they can go once all the bodies
        // exist.
        PhysicsFixture_Delete(ground->id);
        PhysicsFixture_Delete(box->id);
        // Two simulated seconds run here, outside the timed loop, to let the boxes drop.
        for (int32_t f = 0; f < 120; ++f) PhysicsWorldUpdate(world, 60, false);
    }
    // The room lets go of the world first, because its own destructor runs after this body. The
    // world then goes before the instances its bodies were created for, and the lists before the
    // objects.
    ~Pile() {
        room.physicsWorld = nullptr;
        delete world;
        for (CInstance* i : instances) delete i;
        g_RunRoom = nullptr;
        ObjectLists_Free();
        for (int32_t k = 0; k < 2; ++k) {
            Object_Map().Delete(k);
            delete objects[k];
        }
        for (CEvent* e : events) delete e;
        g_ObjectCount = savedCount;
    }
    // The pile keeps ownership of the instance. Ids follow the order of creation, so the ground is
    // 200000 and the first box 200001.
    void Bind(int32_t object, float x, float y, CPhysicsFixture* f) {
        auto* i = new CInstance(x, y, 200000 + int32_t(instances.size()), object, false);
        i->instanceFlags |= kInstanceCreated;
        instances.push_back(i);
        world->CreateBody(f, i, 0, 0, false);
    }
    CObject* objects[2] = {};
    CEvent* events[4] = {};
    std::vector<CInstance*> instances;
    CRoom room;
    CPhysicsWorld* world = nullptr;
    int32_t savedCount = 0;
};

void BM_PhysicsWorldUpdatePile1k(benchmark::State& state) {
    Pile pile;
    for (auto _ : state) PhysicsWorldUpdate(pile.world, 60, false);
    state.SetItemsProcessed(state.iterations() * int64_t(pile.instances.size()));
}
BENCHMARK(BM_PhysicsWorldUpdatePile1k)->Unit(benchmark::kMicrosecond);

void BM_PhysicsLibraryStepPile1k(benchmark::State& state) {
    Pile pile;
    box2d::SetContactSink(pile.world->world, nullptr);  // the contact stack is ours, not the library's
    for (auto _ : state) {
        box2d::Step(pile.world->world, 1.0f / 60.0f, pile.world->iterations, "bench");
        box2d::ClearForces(pile.world->world);
    }
    // Put back before the pile's destructor deletes the world.
    box2d::SetContactSink(pile.world->world, pile.world);
    state.SetItemsProcessed(state.iterations() * int64_t(pile.instances.size()));
}
BENCHMARK(BM_PhysicsLibraryStepPile1k)->Unit(benchmark::kMicrosecond);

}  // namespace
