// The collision tree with 10,000 entries: inserting them all, moving one
// (out under the old box, in with the new), and a small-rectangle query;
// and one collision pass over 1,000 moving instances.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runner/Object/CollisionTree.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

// Times a spatial tree on made-up entries, then a whole collision pass on real instances. Token
// turns an index into a distinct non-null address, 16 for index 0 and 32 for index 1, which serves
// purely as an identity and is not read through here. Entry k of a rectangle list always goes with
// Token(k), and removing an entry takes the box it was last inserted with. The pass benchmark
// registers a sprite, two object types and a room in the runner's global state and takes them out
// again after its loop.
CInstance* Token(size_t k) { return reinterpret_cast<CInstance*>(uintptr_t(k + 1) * 16); }

std::vector<RTreeRect> RandomRects(size_t n, uint32_t seed) {
    // The generator starts afresh from the seed on each call, so a seed stands for one fixed list.
    // Callers use different seeds, which keeps the query boxes independent of the stored ones.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(0, 4000), size(4, 32);
    std::vector<RTreeRect> rects(n);
    for (RTreeRect& r : rects) {
        const float x = pos(rng), y = pos(rng);
        r = RTreeRect{{x, y}, {x + size(rng), y + size(rng)}};
    }
    return rects;
}

void Fill(RTree& tree, const std::vector<RTreeRect>& rects) {
    for (size_t k = 0; k < rects.size(); ++k) tree.Insert(rects[k].min, rects[k].max, Token(k));
}

void BM_CollisionTreeInsert10k(benchmark::State& state) {
    const std::vector<RTreeRect> rects = RandomRects(10000, 1);
    for (auto _ : state) {
        // The tree is built and destroyed within each iteration, so both are part of the time.
        RTree tree(1024);
        Fill(tree, rects);
        benchmark::DoNotOptimize(tree.root);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(rects.size()));
}
BENCHMARK(BM_CollisionTreeInsert10k)->Unit(benchmark::kMillisecond);

void BM_CollisionTreeMove10k(benchmark::State& state) {
    std::vector<RTreeRect> rects = RandomRects(10000, 2);
    RTree tree(1024);
    Fill(tree, rects);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> step(-4, 4);
    size_t k = 0;
    for (auto _ : state) {
        RTreeRect& r = rects[k];
        // The removal needs the old box, so it comes before the box is changed.
        tree.RemoveRect(r, Token(k), &tree.root);
        const float dx = step(rng), dy = step(rng);
        // Both edges move by the same step, so the size stays: 100 to 120 moved by -3 becomes 97
        // to 117. The list keeps the new box for this entry's next removal.
        r.min[0] += dx, r.max[0] += dx, r.min[1] += dy, r.max[1] += dy;
        tree.Insert(r.min, r.max, Token(k));
        if (++k == rects.size()) k = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollisionTreeMove10k);

// Counts into the integer behind context and leaves the instance pointer alone, since it is only a
// token.
bool CountHit(CInstance*, void* context) {
    ++*static_cast<int64_t*>(context);
    return true;
}

void BM_CollisionTreeQuery10k(benchmark::State& state) {
    const std::vector<RTreeRect> rects = RandomRects(10000, 4);
    const std::vector<RTreeRect> queries = RandomRects(1024, 5);
    RTree tree(1024);
    Fill(tree, rects);
    int64_t hits = 0;
    size_t q = 0;
    for (auto _ : state) {
        tree.Search(queries[q].min, queries[q].max, CountHit, &hits);
        // The mask wraps the index because the number of queries is a power of two: 1024 & 1023 is
        // 0.
        q = (q + 1) & 1023;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollisionTreeQuery10k);

// Two object types with collision events for each other (without code),
// 1,000 instances of 16 x 16 boxes wandering in a 2000 x 2000 room.
void BM_CollisionPass1k(benchmark::State& state) {
    CSprite sprite;
    sprite.width = 16;
    sprite.height = 16;
    sprite.frameCount = 1;
    // Right and bottom name the last pixel, so 0 to 15 makes 16.
    sprite.bboxRight = 15;
    sprite.bboxBottom = 15;
    Sprite_Insert(0, sprite);
    const int32_t savedCount = g_ObjectCount;
    CObject* types[2];
    CEvent* events[2];
    for (int32_t t = 0; t < 2; ++t) {
        types[t] = new CObject(t);
        types[t]->spriteIndex = 0;
        types[t]->flags |= kObjectFlagCollisionEvents;
        Object_Map().Insert(t, types[t]);
        events[t] = new CEvent();
        events[t]->owner = t;
    }
    // The events are registered crosswise: type 0 under the index of type 1 and the reverse. Two
    // instances of one type have no event for each other.
    types[0]->events.Insert(Event_Key(kEventCollision, 1), events[0]);
    types[1]->events.Insert(Event_Key(kEventCollision, 0), events[1]);
    g_ObjectCount = 2;
    CRoom room;
    CRoom* savedRoom = g_RunRoom;
    g_RunRoom = &room;
    CollisionTree_Reset();

    std::mt19937 rng(6);
    std::uniform_real_distribution<float> pos(0, 2000), step(-3, 3);
    std::vector<CInstance*> all;
    for (int32_t k = 0; k < 1000; ++k) {
        auto* i = new CInstance(pos(rng), pos(rng), 200000 + k, k % 2, true);
        i->instanceFlags |= kInstanceCreated;
        Instance_IdMap().Insert(i->id, i);
        // Appends to the room's list by hand. The back link must be taken before last is changed,
        // and an empty list also needs its first set.
        i->roomPrev = room.active.last;
        if (room.active.last != nullptr) room.active.last->roomNext = i; else room.active.first = i;
        room.active.last = i;
        ++room.active.count;
        all.push_back(i);
    }
    // One pass before the timing, so the first work after the reset is not measured.
    HandleCollision();
    for (auto _ : state) {
        for (CInstance* i : all) {
            // The previous position is stored before the move overwrites it.
            i->xprevious = i->x;
            i->yprevious = i->y;
            i->SetPosition(i->x + step(rng), i->y + step(rng));
        }
        HandleCollision();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(all.size()));

    for (CInstance* i : all) {
        // The map entry goes first, so the map does not keep a pointer to a deleted instance.
        Instance_IdMap().Delete(i->id);
        delete i;
    }
    // The list still points to the deleted instances, so it is emptied before the room is
    // destroyed.
    room.active = RoomInstanceList{};
    g_RunRoom = savedRoom;
    CollisionTree_DeleteAll();
    for (int32_t t = 0; t < 2; ++t) {
        Object_Map().Delete(t);
        delete types[t];
        delete events[t];
    }
    g_ObjectCount = savedCount;
    Sprite_ResetTable();
}
BENCHMARK(BM_CollisionPass1k)->Unit(benchmark::kMicrosecond);

}  // namespace
