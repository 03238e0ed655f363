// Instance activation by region and the layers' step.
//
// Region: 10,000 instances, of which a region deactivates those outside it
// and activates them again, once a frame, as a game that keeps only the
// area around its view awake does; with an instance made between the calls
// (the candidate lists are rebuilt) and without (they are kept).
//
// Layers' step: a room of 1,000 animated sprite elements and a 1024 x 1024
// animated tilemap (the step touches the tilemap's frame, not its cells).
//
// Measured (dev preset, shared 8-core machine under load): about 0.5 ms a
// frame for the region pair with or without an instance made between (the
// region calls change flags, so the lists are rebuilt either way), and
// about 9 us for the layers' step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runner/Room/Background.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_Game.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

RValue Real(double d) {
    RValue v;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
    RValue_FromReal(&v, d);
    return v;
}

void BM_ActivationRegion10k(benchmark::State& state) {
    const bool create = state.range(0) != 0;
    auto* room = new CRoom();
    CRoom* saved = g_RunRoom;
    g_RunRoom = room;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0, 2000);
    for (int32_t k = 0; k < 10000; ++k) room->AddInstance(new CInstance(pos(rng), pos(rng), 600000 + k, 0, false));
    RValue deactivate[6] = {Real(500), Real(500), Real(800), Real(600), Real(0), Real(0)};
    RValue activate[5] = {Real(400), Real(400), Real(1000), Real(800), Real(0)};
    RValue none;
    int32_t nextId = 700000;
    for (auto _ : state) {
        F_InstanceDeactivateRegion(none, nullptr, nullptr, 6, deactivate);
        CInstance* made = nullptr;
        if (create) {
            made = new CInstance(pos(rng), pos(rng), nextId++, 0, false);
            room->AddInstance(made);
        }
        F_InstanceActivateRegion(none, nullptr, nullptr, 5, activate);
        room->ApplyActivation();
        Run_ClearActivationChanges();
        if (made != nullptr) {
            room->RemoveInstance(made, false, false, true);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    Run_ClearActivationChanges();
    room->FreeActiveInstances(false);
    room->FreeDeactivatedInstances(false);
    Instance_FreeActivationLists();
    delete room;
    g_RunRoom = saved;
}
BENCHMARK(BM_ActivationRegion10k)->Arg(0)->Arg(1)->ArgName("create")->Unit(benchmark::kMillisecond);

void BM_UpdateLayersSpritesAndTilemap(benchmark::State& state) {
    Layers_InstallServices();
    CSprite sprite;
    sprite.frameCount = 8;
    sprite.playbackSpeed = 15;
    Sprite_Insert(0, sprite, "spr_bench");
    static int32_t animation[4 * 4] = {};
    CBackground& tileset = *new CBackground();  // the table owns it
    tileset.tileWidth = tileset.tileHeight = 16;
    tileset.tileCount = 4;
    tileset.frameCount = 4;
    tileset.frameLength = 100000;
    tileset.frameTable = reinterpret_cast<const uint8_t*>(animation);
    Background_Set(0, &tileset, "tiles");
    auto* room = new CRoom();
    CLayer* l = CLayerManager::AddLayer(room, 0, "bench", kLayerKindRoom);
    l->hSpeed = 1;
    for (int32_t k = 0; k < 1000; ++k) {
        CLayerSpriteElement* e = CLayerManager::NewSpriteElement();
        e->spriteIndex = 0;
        e->imageIndex = float(k % 8);
        CLayerManager::AddElement(room, l, e, false);
    }
    auto* map = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
    map->tilesetIndex = 0;
    Tilemap_Resize(map, 1024, 1024);
    CLayerManager::AddElement(room, l, map, false);
    for (auto _ : state) {
        room->UpdateLayers();
        benchmark::DoNotOptimize(map->frame);
    }
    state.SetItemsProcessed(state.iterations() * 1001);
    CLayerManager::FreeRoomLayers(room);
    delete room;
    Background_Clear();
    Sprite_ResetTable();
    Room_SetServices(nullptr);
}
BENCHMARK(BM_UpdateLayersSpritesAndTilemap)->Unit(benchmark::kMicrosecond);

}  // namespace
