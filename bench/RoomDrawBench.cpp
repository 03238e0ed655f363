// DrawRoom per frame on the offscreen device: a room of 10,000 16 x 16 tiles
// (a 100 x 100 tilemap, or as many single tile elements) and 1,000 sprite
// instances, drawn
// through a 640 x 360 view or with views disabled, the instances drawn by
// default or by a Draw event of their own. Each variant is timed with and
// without a finish after the frame; the counter is the device's draw calls
// (batches) per frame. The view's camera looks at (200, 300, 640, 360).
#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Room/Background.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Run/Events.h"
#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "runner/Sprite/Sprite_Class.h"

bool RendererBench_DeviceReady();

namespace room_draw_bench {

void DrawSelf(CInstance* self, CInstance*) { Sprite_Data(self->spriteIndex)->DrawInstance(self); }

struct World {
    CRoom room;
    CObject* plain = nullptr;
    CObject* withDraw = nullptr;
    CEvent* drawEvent = nullptr;
    std::deque<QXCScriptRow> rows;
    TPageEntry entry{};
    CCamera* camera = nullptr;
    CLayer* tileLayer = nullptr;
    CLayer* mapLayer = nullptr;
    CBackground& tileset = *new CBackground();  // the tileset table owns it once set
    uint32_t animation[2] = {0, 1};
    bool ok = false;

    World() {
        if (!RendererBench_DeviceReady()) return;
        Room_Init();
        Layers_InstallServices();
        g_RunRoom = &room;
        room.width = 1600;
        room.height = 1600;
        room.viewsEnabled = 0;
        int32_t page = GR_Texture_Create(64, 64, std::vector<uint32_t>(64 * 64, 0xff80c0ffu).data(), 64 * 64 * 4,
                                         kSurfaceRGBA8, 0);
        entry = TPageEntry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)};
        CSprite record;
        record.width = record.height = 16;
        record.frameCount = 1;
        record.boundingRadius = Sprite_BoundingRadius(16, 16, 0, 0);
        CSprite* sprite = Sprite_Insert(0, record, "spr_room_bench");
        sprite->pageEntries = new const TPageEntry*[1]{&entry};

        plain = new CObject(0);
        plain->spriteIndex = 0;
        Object_Map().Insert(0, plain);
        withDraw = new CObject(1);
        withDraw->spriteIndex = 0;
        Object_Map().Insert(1, withDraw);
        g_ObjectCount = 2;
        drawEvent = new CEvent();
        drawEvent->owner = 1;
        rows.emplace_back("vnl_Object_bench_draw", DrawSelf, nullptr);
        drawEvent->code = new CCode(-1, 0);
        drawEvent->code->compiledRow = &rows.back();
        drawEvent->code->modeWord = 0;
        withDraw->events.Insert(Event_Key(kEventDraw, 0), drawEvent);

        // The tilemap: cell word 1 everywhere, tile 1 of a two-tile tileset.
        int32_t tilesPage = GR_Texture_Create(32, 16, std::vector<uint32_t>(32 * 16, 0xff40a040u).data(), 32 * 16 * 4,
                                              kSurfaceRGBA8, 0);
        tileset.tileWidth = tileset.tileHeight = 16;
        tileset.tileColumns = 2;
        tileset.frameCount = 1;
        tileset.tileCount = 2;
        tileset.frameTable = reinterpret_cast<const uint8_t*>(animation);
        tileset.texture = tilesPage;
        Background_Set(0, &tileset, "ts_bench");
        mapLayer = CLayerManager::AddLayer(&room, 110, "tilemap", kLayerKindRoom);
        auto* map = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
        map->tilesetIndex = 0;
        Tilemap_Resize(map, 100, 100);
        for (int32_t i = 0; i < 100 * 100; ++i) map->tiles[i] = 1;
        CLayerManager::AddElement(&room, mapLayer, map, false);

        CLayer* tiles = CLayerManager::AddLayer(&room, 100, "tiles", kLayerKindRoom);
        tileLayer = tiles;
        for (int32_t i = 0; i < 10000; ++i) {
            auto* t = static_cast<CLayerTileElement*>(LayerPool_TakeElement(eLayerElement_Tile));
            t->spriteIndex = 0;
            t->x = float(16 * (i % 100));
            t->y = float(16 * (i / 100));
            t->width = t->height = 16;
            t->visible = 1;
            CLayerManager::AddElement(&room, tiles, t, false);
        }
        ok = true;
    }

    // n instances of the object on a layer at depth 0, spread over the room.
    void SetInstances(int32_t objectIndex, int32_t n) {
        room.FreeActiveInstances(false);
        Run_ClearPendingChanges();
        for (int32_t i = 0; i < n; ++i) {
            CInstance* inst = room.CreateInstanceAtDepth(float(37 * i % 1600), float(53 * i % 1600), 0, objectIndex);
            inst->spriteIndex = 0;
            inst->instanceFlags |= kInstanceCreated;
        }
        ObjectLists_Free();
        ObjectLists_Build();
    }
    void SetViews(bool enabled) {
        room.viewsEnabled = enabled ? 1 : 0;
        for (RoomView& v : room.views) v.visible = 0;
        if (!enabled) return;
        RoomView& v = room.views[0];
        v.visible = 1;
        v.viewX = 200, v.viewY = 300, v.viewWidth = 640, v.viewHeight = 360;
        v.portX = 0, v.portY = 0, v.portWidth = 640, v.portHeight = 360;
        v.surfaceId = -1;
        if (camera == nullptr) {
            camera = g_CameraManager.CreateCamera();
            camera->viewX = 200, camera->viewY = 300, camera->viewWidth = 640, camera->viewHeight = 360;
            camera->Rebuild();
        }
        v.cameraId = camera->id;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

// range(0): views enabled; range(1): instances with a Draw event;
// range(2): finish after each frame; range(3): the tiles as a tilemap.
void BM_DrawRoom(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("no device");
        return;
    }
    w.SetViews(state.range(0) != 0);
    w.SetInstances(state.range(1) != 0 ? 1 : 0, 1000);
    g_RunRoom = &w.room;
    const bool finish = state.range(2) != 0;
    w.mapLayer->visible = state.range(3) != 0 ? 1 : 0;
    w.tileLayer->visible = state.range(3) != 0 ? 0 : 1;
    const uint64_t draws0 = d3d11::Stats_Draws();
    for (auto _ : state) {
        DrawRoom();
        Graphics::Flush();
        Graphics::NextBatchFrame();
        if (finish) g_D3DContext->Finish();
    }
    state.counters["batches_per_frame"] =
        static_cast<double>(d3d11::Stats_Draws() - draws0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawRoom)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"views", "draw_events", "finish", "tilemap"})
    ->Unit(benchmark::kMillisecond);

}  // namespace room_draw_bench
