// Tilemap collision over a 1024 x 1024 map of 16 x 16 cells (a 64 x 64-cell
// query, by cells and precise, each a full scan: the precise map's tiles
// have empty masks, the other map's cells are empty), move_and_collide for
// 1,000 instances in one frame against instances and a tilemap, and an
// ordered collision_circle_list over 10,000 instances.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Collision.h"
#include "runner/Function/Function_Game.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Room/TilemapCollision.h"
#include "runner/Room/Background.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsListAccess.h"

namespace tilemap_bench {

constexpr int32_t kMapSprite = 0, kBoxSprite = 1, kInstanceSprite = 2;

// A room with one tilemap element, a tileset, the sprites and two object
// types (0 movers, 1 walls), undone when it goes.
struct World {
    CRoom room;
    CRoom* savedRoom = nullptr;
    int32_t savedCount = 0;
    CBackground& tileset = *new CBackground();  // the tileset table owns it once set
    // Two entries per tile, one for each animation frame, so tile 1 owns entries 2 and 3. The
    // tileset points into this array, which therefore has to outlive it.
    uint32_t animation[4] = {0, 0, 0, 0};
    // The sprite masks point into these buffers, so they must not be resized after AddSprite has
    // been given their data.
    std::vector<uint8_t> tileBits, fullBits;
    // A deque because each sprite keeps the address of its mask: push_back leaves existing
    // elements where they are, while a growing vector would move them.
    std::deque<SpriteMask> masks;
    CLayerTilemapElement* map = nullptr;
    CObject* types[2] = {};
    std::vector<CInstance*> instances;

    World(bool filled, bool precise) {
        savedRoom = g_RunRoom;
        savedCount = g_ObjectCount;
        g_RunRoom = &room;
        // 1024 cells of 16 pixels, so the map exactly fills the room.
        room.width = 16384;
        room.height = 16384;
        LayerPools_Init();
        CollisionTree_Reset();
        g_TileGlobalMask = 0x7FFFFFFFu;
        // Image tile 1 of a 2-tile image, its mask empty.
        animation[2] = animation[3] = 1;
        tileset.tileWidth = tileset.tileHeight = 16;
        tileset.tileColumns = 2;
        tileset.frameCount = 2;
        tileset.tileCount = 2;
        tileset.frameTable = reinterpret_cast<const uint8_t*>(animation);
        tileset.spriteIndex = kMapSprite;
        Background_Set(0, &tileset, "ts_bench");
        // 32 pixels at one bit each are 4 bytes a row, times 16 rows. All bits are clear, so a
        // precise test of a filled cell still finds nothing.
        tileBits.assign(4 * 16, 0);
        AddSprite(kMapSprite, 32, 16, tileBits.data(), precise ? kSpriteCollisionPrecise : kSpriteCollisionBox);
        fullBits.assign(2 * 16, 0xFF);
        AddSprite(kInstanceSprite, 16, 16, fullBits.data(), precise ? kSpriteCollisionPrecise : kSpriteCollisionBox);
        AddSprite(kBoxSprite, 16, 16, fullBits.data(), kSpriteCollisionBox);
        for (int32_t t = 0; t < 2; ++t) {
            types[t] = new CObject(t);
            types[t]->spriteIndex = t == 0 ? kInstanceSprite : kBoxSprite;
            Object_Map().Insert(t, types[t]);
        }
        g_ObjectCount = 2;
        CLayer* layer = CLayerManager::AddLayer(&room, 0, "tiles", kLayerKindRoom);
        map = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
        map->tilesetIndex = 0;
        // The resize has to come before the loop below, which writes all 1024 x 1024 cells
        // directly.
        Tilemap_Resize(map, 1024, 1024);
        for (size_t k = 0; k < size_t(1024) * 1024; ++k) map->tiles[k] = filled ? 1 : 0;
        CLayerManager::AddElement(&room, layer, map, false);
    }
    ~World() {
        for (CInstance* i : instances) {
            // The id map entry goes first, while the instance's id can still be read.
            Instance_IdMap().Delete(i->id);
            delete i;
        }
        // The list still points at the instances just deleted, so it is emptied before the layers
        // are freed.
        room.active = RoomInstanceList{};
        CLayerManager::FreeRoomLayers(&room);
        Background_Clear();
        CollisionTree_DeleteAll();
        for (CObject* o : types) {
            Object_Map().Delete(o->objectIndex);
            delete o;
        }
        g_ObjectCount = savedCount;
        g_RunRoom = savedRoom;
        // The sprite table points at masks and bits owned by this object, so it is reset here,
        // before the members themselves are destroyed.
        Sprite_ResetTable();
    }
    void AddSprite(int32_t index, int32_t w, int32_t h, uint8_t* bits, int32_t kind) {
        CSprite s;
        s.width = w;
        s.height = h;
        s.frameCount = 1;
        // The box edges are inclusive: a sprite 32 pixels wide has its right edge at 31.
        s.bboxRight = float(w - 1);
        s.bboxBottom = float(h - 1);
        s.collisionKind = kind;
        // Rows are rounded up to whole bytes: 32 x 16 gives 4 * 16 = 64 bytes and 16 x 16 gives
        // 32, which must match the size of the buffer passed in.
        masks.push_back(SpriteMask{uint32_t(((w + 7) / 8) * h), bits});
        s.maskCount = 1;
        s.masks = &masks.back();
        Sprite_Insert(index, s);
    }
    CInstance* Make(int32_t type, float x, float y) {
        // Ids count up from 300000 and stay unique because instances are only added while the
        // world exists.
        auto* i = new CInstance(x, y, 300000 + int32_t(instances.size()), type, true);
        i->instanceFlags |= kInstanceCreated;
        Instance_IdMap().Insert(i->id, i);
        // Links the instance by hand at the tail of the room's active list; in an empty list it
        // becomes the first as well as the last.
        i->roomPrev = room.active.last;
        if (room.active.last != nullptr) room.active.last->roomNext = i; else room.active.first = i;
        room.active.last = i;
        ++room.active.count;
        instances.push_back(i);
        return i;
    }
};

// A 64 x 64-cell query (1024 x 1024 pixels) that finds nothing.
void BM_TilemapCollisionRect(benchmark::State& state) {
    const bool precise = state.range(0) != 0;
    World w(precise, precise);
    bool hit = false;
    // The corners are inclusive: 4096 to 5119 is 1024 pixels, cells 256 to 319 on each axis. Since
    // nothing is hit, no query can stop early.
    for (auto _ : state) hit |= Tilemap_CollisionRect(4096, 4096, 5119, 5119, w.map->id, nullptr, precise);
    benchmark::DoNotOptimize(hit);
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_TilemapCollisionRect)->ArgName("precise")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TilemapInstancePlace(benchmark::State& state) {
    const bool precise = state.range(0) != 0;
    World w(precise, precise);
    CInstance* probe = w.Make(0, 0, 0);
    // The 16-pixel sprite scaled by 64 is 1024 pixels wide, so the probe spans as many cells as
    // the query of BM_TilemapCollisionRect.
    probe->SetImageScaleX(64);
    probe->SetImageScaleY(64);
    bool hit = false;
    for (auto _ : state) hit |= Tilemap_InstancePlace(probe, 4096, 4096, w.map->id, nullptr, precise);
    benchmark::DoNotOptimize(hit);
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_TilemapInstancePlace)->ArgName("precise")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Finds a builtin's function by name in the function table, so its group has to be registered
// first; an unknown name gives nullptr.
BuiltinScriptFn Builtin(const char* name) {
    int32_t index = -1;
    if (!Function_Find(name, &index)) return nullptr;
    const char* rowName = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(index, &rowName, &fn, &count);
    return fn;
}

// 1,000 movers among 1,000 walls on a map whose every 8th row is solid.
void BM_MoveAndCollide1k(benchmark::State& state) {
    World w(false, false);
    // Rows 0, 8, 16 and so on become solid, 128 in all and 128 pixels apart. Cells are stored row
    // by row: row 8, column 3 is index 8195.
    for (int32_t r = 0; r < 1024; r += 8)
        for (int32_t c = 0; c < 1024; ++c) w.map->tiles[size_t(r) * 1024 + size_t(c)] = 1;
    // The map's sprite is not precise: a non-empty cell is a full square.
    Function_FreeTable();
    Builtins_RegisterGame();
    BuiltinScriptFn moveAndCollide = Builtin("move_and_collide");
    // The fixed seed gives the same layout on every run, so results can be compared.
    std::mt19937 rng(7);
    // Positions stay within 4000 pixels, 250 of the map's 1024 cells, which keeps movers and walls
    // crowded enough to meet.
    std::uniform_real_distribution<float> pos(0, 4000);
    std::vector<CInstance*> movers;
    for (int32_t k = 0; k < 1000; ++k) w.Make(1, pos(rng), pos(rng));
    for (int32_t k = 0; k < 1000; ++k) movers.push_back(w.Make(0, pos(rng), pos(rng)));
    // Runs once everything is placed, so this work on the boxes stays outside the timed loop.
    CollisionTree_RefreshBoxes();
    RValue target{};
    target.pRefArray = Array_Create();
    target.kind = VALUE_ARRAY;
    RValue wallType, mapRef;
    RValue_FromReal(&wallType, 1);
    // The reference type sits in the high 32 bits and the element id in the low 32. The id is cast
    // to unsigned first, since a negative one would otherwise spread its sign bits over the type.
    mapRef.v64 = int64_t((uint64_t(kRefTypeTilemap) << 32) | uint32_t(w.map->id));
    mapRef.flags = 0;
    mapRef.kind = VALUE_REF;
    Array_SetElement(&target, &wallType, nullptr, 0);
    Array_SetElement(&target, &mapRef, nullptr, 1);
    float dy = 3;
    for (auto _ : state) {
        for (CInstance* m : movers) {
            RValue args[3];
            // Movers keep their position between frames: each call asks for 2 pixels right, and 3
            // down or up in turn, so vertical steps tend to cancel while the drift to the right
            // adds up.
            RValue_FromReal(&args[0], 2);
            RValue_FromReal(&args[1], dy);
            args[2] = target;  // shared: the builtin only reads it
            RValue result;
            RValue_InitUndefined(&result);
            moveAndCollide(result, m, nullptr, 3, args);
            RValue_FreeIfCounted(&result);
        }
        dy = -dy;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(movers.size()));
    // The argument arrays only borrowed the target, so it is released once, after the last frame.
    RValue_FreeIfCounted(&target);
    Function_FreeTable();
}
BENCHMARK(BM_MoveAndCollide1k)->Unit(benchmark::kMillisecond);

void BM_CollisionCircleListOrdered10k(benchmark::State& state) {
    World w(false, false);
    Function_FreeTable();
    Builtins_RegisterGame();
    BuiltinScriptFn circleList = Builtin("collision_circle_list");
    std::mt19937 rng(8);
    // 10,000 instances over 2000 x 2000 pixels with a circle of radius 300 at the centre: the
    // circle covers about 7% of the area, so roughly 700 or more instances are hit.
    std::uniform_real_distribution<float> pos(0, 2000);
    for (int32_t k = 0; k < 10000; ++k) w.Make(1, pos(rng), pos(rng));
    int32_t list = DsList_NewIndexed();
    for (auto _ : state) {
        RValue args[8];
        // Built anew in each iteration because the list is replaced after every call and its id
        // may change.
        const double values[8] = {1000, 1000, 300, -3, 0, 0, double(list), 1};
        for (int k = 0; k < 8; ++k) RValue_FromReal(&args[k], values[k]);
        RValue result;
        RValue_InitUndefined(&result);
        circleList(result, nullptr, nullptr, 8, args);
        benchmark::DoNotOptimize(result.val);
        state.PauseTiming();
        // The hits stay in the list, so it is swapped for an empty one while the clock is stopped;
        // otherwise it would grow with each iteration.
        DsList_DestroyIndexed(list);
        list = DsList_NewIndexed();
        state.ResumeTiming();
    }
    DsList_DestroyIndexed(list);
    // Items are the instances in the room, not the hits, so the rate is per candidate.
    state.SetItemsProcessed(state.iterations() * 10000);
    Function_FreeTable();
}
BENCHMARK(BM_CollisionCircleListOrdered10k)->Unit(benchmark::kMillisecond);

}  // namespace tilemap_bench
