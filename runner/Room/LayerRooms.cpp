// Layers across room changes: copying a room asset's layers into a running
// room, the room-start and room-end passes, the UI layers kept from room to
// room, emptying a room, and a layer's saved-room form.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferRecordReader.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/LayerSequenceHooks.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/TransitionServices.h"
#include "runner/Runner/GameImage.h"
#include "runner/Variable/QXObjectBase.h"

namespace layer_rooms_cpp {

// Moves layers between a room asset, a running room, a list that outlives rooms, and a save
// buffer. CopyLayers clones an asset's layers, StartRoomLayers sets up their elements and ties in
// the room's instances, EndRoomLayers tears the elements down, and ClearLayers returns the layers
// to their pools. Layers whose kind is not kLayerKindRoom are the UI layers: KeepUILayers and
// ClearLayers park them in the shared Kept list, and MoveUILayersToRoom drains that list into the
// next room. WriteLayer and ReadLayer must agree field by field on the saved form. The two install
// functions at the end hook these steps into the room and transition services.
std::vector<CLayer*>& Kept() {
    static std::vector<CLayer*> kept;
    return kept;
}

// Makes a malloc copy that belongs to the caller. Null comes back both for a null source and for a
// failed allocation, so a name or text made this way may be null even where the source had one.
char* Duplicate(const char* s) {
    if (s == nullptr) return nullptr;
    // Counts the terminator as well, so that the copy below carries it along: "abc" takes 4 bytes.
    const size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c != nullptr) std::memcpy(c, s, n);
    return c;
}

// Empties a map's entries, keeping its capacity.
void EmptyMap(IntHashMap* map) {
    // The two steps belong together: the entries are released first, and the rebuild follows
    // before anyone can look into the map or insert again.
    HashMap_FreeEntries(map->entries);
    HashMap_Rebuild<int32_t, int64_t>(map);
}

// Tests the kind of value and not whether the script exists: a number of any value passes, -1
// included. An object passes only when it is a script reference, and undefined is refused.
bool ValidScriptReference(const RValue& v) {
    switch (RValue_Kind(&v)) {
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: return true;
        case VALUE_OBJECT: return v.pObj != nullptr && v.pObj->kind == OBJECT_KIND_SCRIPTREF;
        default: return false;
    }
}

// Copies a begin or end script after checking its kind. On a bad value dest is left as it was, and
// the error names the setting, as in "layer_script_begin :: invalid script reference".
void CopyScript(RValue* dest, const RValue& source, const char* what) {
    if (!ValidScriptReference(source)) {
        Error_Raise("%s :: invalid script reference", what);
        return;
    }
    RValue_Assign(dest, &source);
}

// Copies a tile group's list: u32 count, count record pointers, the records.
uint8_t* CopyTileList(const uint8_t* list, int32_t count) {
    if (list == nullptr || count <= 0) return nullptr;
    // The pointer table starts right after the 4-byte count, and the 48-byte records follow it.
    // With 8-byte pointers and a count of 3, the records start at 4 + 24 = 28 and the block is 28
    // + 144 = 172 bytes long.
    const size_t pointers = 4 + size_t(count) * sizeof(void*);
    const size_t bytes = pointers + size_t(count) * 48;
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, list, bytes);
    // The copied pointers still lead into the source list. Each is rewritten to the record at the
    // same index in the copy; without this the copy would share its records with the source and
    // dangle once that is freed.
    for (int32_t k = 0; k < count; ++k) {
        uint8_t* record = copy + pointers + size_t(k) * 48;
        // Written with memcpy because the pointer slots start at offset 4 and so are not aligned
        // for 8-byte pointers.
        std::memcpy(copy + 4 + size_t(k) * sizeof(void*), &record, sizeof record);
    }
    return copy;
}

// Clones one element into a new one of the same kind, not yet linked to any layer. Null means that
// there is nothing to copy, either because the source holds no data or because its kind is not
// handled, and CopyLayers then leaves the element out. Element names are copied as pointers, so
// their text has to outlive both elements.
CLayerElementBase* CopyElement(const CLayerElementBase* s) {
    CLayerElementBase* d = nullptr;
    switch (s->Kind()) {
        case eLayerElement_Background: {
            const auto* from = static_cast<const CLayerBackgroundElement*>(s);
            if (from->background == nullptr) return nullptr;
            auto* to = static_cast<CLayerBackgroundElement*>(LayerPool_TakeElement(eLayerElement_Background));
            *to->background = *from->background;
            to->name = from->name;
            d = to;
            break;
        }
        case eLayerElement_Instance: {
            auto* to = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(eLayerElement_Instance));
            // Only the id is carried over. The instance pointer belongs to the running room, and
            // StartRoomLayers removes the elements that still have none after its set-up passes.
            to->instanceId = static_cast<const CLayerInstanceElement*>(s)->instanceId;
            d = to;
            break;
        }
        case eLayerElement_TileGroup: {
            const auto* from = static_cast<const CLayerTileGroupElement*>(s);
            // A tile group can hold its tiles as a list, as a chain of blocks, or as both. One
            // with neither is dropped.
            if (from->tileList == nullptr && from->blocks.head == nullptr) return nullptr;
            auto* to = static_cast<CLayerTileGroupElement*>(LayerPool_TakeElement(eLayerElement_TileGroup));
            to->tileList = CopyTileList(from->tileList, from->tileCount);
            // If the list could not be copied, the count drops to 0 so that it never promises
            // records that are not there.
            to->tileCount = to->tileList != nullptr ? from->tileCount : 0;
            // Clones the block chain by appending at the tail, which keeps the source order. The
            // blocks themselves are new, so changes to the room's tiles do not reach the asset.
            for (const TileBlock* b = from->blocks.head; b != nullptr; b = b->next) {
                TileBlock* n = LayerPool_TakeTileBlock();
                std::memcpy(n->entries, b->entries, sizeof n->entries);
                n->used = b->used;
                // A block from the pool may have been used before, so both links are set here; n
                // ends the chain until the next block is added.
                n->next = nullptr;
                n->prev = to->blocks.tail;
                if (to->blocks.tail != nullptr) to->blocks.tail->next = n; else to->blocks.head = n;
                to->blocks.tail = n;
                ++to->blocks.count;
            }
            // A group that has blocks is marked ready at once. One that has only a tile list keeps
            // the flag value that its pool element came with.
            if (to->blocks.head != nullptr) to->runtimeReady = 1;
            d = to;
            break;
        }
        case eLayerElement_Sprite: {
            const auto* from = static_cast<const CLayerSpriteElement*>(s);
            CLayerSpriteElement* to = CLayerManager::NewSpriteElement();
            to->spriteIndex = from->spriteIndex;
            // The frame head starts from the source's imageIndex and not from its frameHead, so
            // both fields of the copy begin at the same frame: an imageIndex of 2.5 gives 2.5 in
            // each.
            to->frameHead = from->imageIndex;
            to->imageIndex = from->imageIndex;
            to->imageSpeed = from->imageSpeed;
            to->speedType = from->speedType;
            to->xScale = from->xScale;
            to->yScale = from->yScale;
            to->angle = from->angle;
            to->blend = from->blend;
            to->alpha = from->alpha;
            to->x = from->x;
            to->y = from->y;
            to->name = from->name;
            d = to;
            break;
        }
        case eLayerElement_Tilemap: {
            const auto* from = static_cast<const CLayerTilemapElement*>(s);
            auto* to = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
            to->tilesetIndex = from->tilesetIndex;
            to->x = from->x;
            to->y = from->y;
            to->width = from->width;
            to->height = from->height;
            to->frame = from->frame;
            to->name = from->name;
            // Multiplied in 64 bits because two 32-bit sizes can overflow: 70000 by 70000 is 4.9
            // billion cells, which the test below then refuses.
            const int64_t cells = int64_t(from->width) * from->height;
            if (cells > 0 && cells <= INT32_MAX && from->tiles != nullptr) {
                to->tiles = static_cast<uint32_t*>(std::calloc(size_t(cells), sizeof(uint32_t)));
                if (to->tiles != nullptr) {
                    // A non-zero encodedBytes means that tiles points to run-length encoded bytes
                    // and not to one word per cell. The copy always gets plain words, so later
                    // changes can address cells directly.
                    if (from->encodedBytes != 0) {
                        Tilemap_DecodeRLE(reinterpret_cast<const uint8_t*>(from->tiles), from->encodedBytes, to->tiles,
                                          int32_t(cells));
                    } else {
                        std::memcpy(to->tiles, from->tiles, size_t(cells) * sizeof(uint32_t));
                    }
                }
            }
            // Covers a missing source, a bad size and a failed allocation alike. With both sizes
            // at 0, code that loops over the cells does not touch the null pointer.
            if (to->tiles == nullptr) to->width = to->height = 0;
            d = to;
            break;
        }
        case eLayerElement_Particle: {
            CLayerParticleElement* to = CLayerManager::NewParticleElement();
            const auto* from = static_cast<const CLayerParticleElement*>(s);
            to->systemId = from->systemId;
            to->systemAsset = from->systemAsset;
            to->xScale = from->xScale;
            to->yScale = from->yScale;
            to->angle = from->angle;
            to->blend = from->blend;
            to->alpha = from->alpha;
            to->x = from->x;
            to->y = from->y;
            to->name = from->name;
            d = to;
            break;
        }
        case eLayerElement_Tile: {
            auto* to = static_cast<CLayerTileElement*>(LayerPool_TakeElement(eLayerElement_Tile));
            const auto* from = static_cast<const CLayerTileElement*>(s);
            to->spriteIndex = from->spriteIndex;
            to->x = from->x;
            to->y = from->y;
            to->width = from->width;
            to->height = from->height;
            to->xScale = from->xScale;
            to->yScale = from->yScale;
            to->extra = from->extra;
            to->blend = from->blend;
            to->alpha = from->alpha;
            to->left = from->left;
            to->top = from->top;
            to->visible = from->visible;
            d = to;
            break;
        }
        case eLayerElement_Sequence: {
            CLayerSequenceElement* to = CLayerManager::NewSequenceElement();
            const auto* from = static_cast<const CLayerSequenceElement*>(s);
            to->sequenceIndex = from->sequenceIndex;
            to->instanceId = from->instanceId;
            to->playbackSpeed = from->playbackSpeed;
            to->speedType = from->speedType;
            to->xScale = from->xScale;
            to->yScale = from->yScale;
            to->angle = from->angle;
            to->blend = from->blend;
            to->alpha = from->alpha;
            to->x = from->x;
            to->y = from->y;
            to->headPosition = from->headPosition;
            to->overrideFlags = from->overrideFlags;
            to->name = from->name;
            d = to;
            break;
        }
        case eLayerElement_Text: {
            CLayerTextElement* to = CLayerManager::NewTextElement();
            const auto* from = static_cast<const CLayerTextElement*>(s);
            to->x = from->x;
            to->y = from->y;
            to->font = from->font;
            to->xScale = from->xScale;
            to->yScale = from->yScale;
            to->angle = from->angle;
            to->blend = from->blend;
            to->alpha = from->alpha;
            to->xOrigin = from->xOrigin;
            to->yOrigin = from->yOrigin;
            to->origin = from->origin;
            // Text that lies in the loaded game image, or that is already marked as shared, is
            // used in place. Other text is duplicated, and the flag records which case applies, so
            // that borrowed text is not taken for the element's own.
            to->textShared = from->textShared || Wad_ContainsPointer(from->text);
            to->text = to->textShared ? from->text : Duplicate(from->text);
            to->alignment = from->alignment;
            to->charSpacing = from->charSpacing;
            to->lineSpacing = from->lineSpacing;
            to->paragraphSpacing = from->paragraphSpacing;
            to->frameWidth = from->frameWidth;
            to->frameHeight = from->frameHeight;
            to->wrap = from->wrap;
            to->wrapMode = from->wrapMode;
            to->name = from->name;
            d = to;
            break;
        }
        default: return nullptr;
    }
    // A copy keeps the id of its source, so ids taken from the room asset also name the elements
    // of the running room. ReadLayer does the opposite and hands out new ids.
    d->id = s->id;
    return d;
}

}  // namespace layer_rooms_cpp

namespace lr = layer_rooms_cpp;

// Replaces the layers of dest with clones of those in source. The test for dest == source matters
// because the first step empties dest, and the source would be gone before it could be copied. UI
// layers found in dest are not destroyed; ClearLayers moves them to the Kept list.
void CLayerManager::CopyLayers(CRoom* dest, const CRoom* source) {
    if (dest == nullptr || source == nullptr || dest == source) return;
    ClearLayers(dest);
    lr::EmptyMap(&dest->layerMap);
    lr::EmptyMap(&dest->elementMap);
    lr::EmptyMap(&dest->instanceElementMap);
    dest->lastElement = nullptr;
    // Has to come before the loop, which registers the effect layers of the new room again one by
    // one.
    dest->ClearEffectLayers();
    for (const CLayer* s = source->layers.first; s != nullptr; s = s->next) {
        CLayer* l = LayerPool_TakeLayer();
        l->id = s->id;
        l->depth = s->depth;
        l->kind = s->kind;
        l->xOffset = s->xOffset;
        l->yOffset = s->yOffset;
        l->hSpeed = s->hSpeed;
        l->vSpeed = s->vSpeed;
        l->visible = s->visible;
        // The copies start with dynamic at 0 whatever the source holds.
        l->dynamic = 0;
        lr::CopyScript(&l->beginScript, s->beginScript, "layer_script_begin");
        lr::CopyScript(&l->endScript, s->endScript, "layer_script_end");
        l->fxEnabled = s->fxEnabled;
        l->fxEnabledRequested = s->fxEnabledRequested;
        RValue_Assign(&l->effect, &s->effect);
        l->shader = s->shader;
        // The effect description is cloned, so each layer has its own, while the effect value
        // assigned above refers to the same effect object as the source.
        if (s->effectInfo != nullptr) {
            l->effectInfo = new LayerEffectInfo();
            LayerEffectInfo::Copy(l->effectInfo, s->effectInfo);
        }
        // Scripted layers need the shared script instance. EndRoomLayers frees it, so it is asked
        // for again each time a room's layers are built.
        if (HasBeginScript(l) || HasEndScript(l)) Layer_GetScriptInstance();
        // Same rule as for text elements: a name inside the game image is borrowed, any other is
        // duplicated, and nameShared tells the two apart.
        l->nameShared = s->nameShared || Wad_ContainsPointer(s->name);
        l->name = l->nameShared ? s->name : lr::Duplicate(s->name);
        for (const CLayerElementBase* e = s->elements.head; e != nullptr; e = e->next) {
            CLayerElementBase* c = lr::CopyElement(e);
            if (c != nullptr) InsertElement(dest, l, c, false);
        }
        // Appending keeps the layers in the order of the source. No sorting by depth takes place
        // here, unlike in ReadLayer.
        Layer_Append(dest, l);
        // Every visit of a room shares the effect objects of its layers.
        if (RValue_Kind(&l->effect) == VALUE_OBJECT && l->effect.pObj != nullptr &&
            l->effect.pObj->kind == OBJECT_KIND_EFFECT_INSTANCE)
            dest->AddEffectLayer(l->id);
    }
}

// Makes freshly placed layers live, in steps that depend on their order: elements are set up,
// instances without a layer are given one, instance elements that found no instance are removed,
// and deactivated instances go to the end of their lists. Removing the orphans any earlier could
// discard elements that are still about to be tied to their instance.
void CLayerManager::StartRoomLayers(CRoom* room) {
    if (room == nullptr) return;
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        for (CLayerElementBase* e = l->elements.head; e != nullptr;) {
            // Read before SetUpElement runs, so the walk goes on even if that call takes e out of
            // the list.
            CLayerElementBase* n = e->next;
            SetUpElement(room, l, e);
            e = n;
        }
    }
    // Covers active and deactivated instances alike. Those that already carry kInstanceOnLayer are
    // skipped, which prevents a second element for the same instance.
    for (RoomInstanceList* list : {&room->active, &room->deactivated}) {
        for (CInstance* i = list->first; i != nullptr; i = i->roomNext) {
            if ((i->instanceFlags & kInstanceOnLayer) == 0) AddInstance(room, i);
        }
    }
    // Gathered first and removed afterwards, since removing an element during the walk would break
    // the links being followed.
    std::vector<CLayerElementBase*> orphans;
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        for (CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
            if (e->Kind() == eLayerElement_Instance && static_cast<CLayerInstanceElement*>(e)->instance == nullptr) {
                orphans.push_back(e);
            }
        }
    }
    for (CLayerElementBase* e : orphans) RemoveElementPtr(room, e, true, false, true);
    // Goes from tail to head and moves each deactivated instance behind the rest. With A, B and C,
    // where A and B are deactivated, B moves first and gives A C B, then A moves and gives C B A;
    // the moved ones end up in reverse order. UI layers keep their order.
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        if (l->kind != kLayerKindRoom) continue;
        for (CLayerElementBase* e = l->elements.tail; e != nullptr;) {
            // Taken before the move, because e->prev then points to the old tail and the walk
            // would start over from there.
            CLayerElementBase* p = e->prev;
            if (e->Kind() == eLayerElement_Instance) {
                const CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
                if (i != nullptr && (i->instanceFlags & kInstanceDeactivated) != 0 && e != l->elements.tail) {
                    // Move to the tail.
                    if (e->prev != nullptr) e->prev->next = e->next; else l->elements.head = e->next;
                    // e->next cannot be null here, since the condition above excludes the tail.
                    e->next->prev = e->prev;
                    e->prev = l->elements.tail;
                    e->next = nullptr;
                    l->elements.tail->next = e;
                    l->elements.tail = e;
                }
            }
            e = p;
        }
    }
}

// Puts the parked UI layers into the new room and leaves the Kept list empty, so a second call
// does nothing. Layers are taken from the back, which means that the last one parked is inserted
// first; Layer_InsertByDepth finds their place.
void CLayerManager::MoveUILayersToRoom(CRoom* room) {
    if (room == nullptr) return;
    auto& kept = lr::Kept();
    while (!kept.empty()) {
        CLayer* l = kept.back();
        kept.pop_back();
        Layer_InsertByDepth(room, l);
        // The lookup maps belong to a room and not to a layer, so the elements have to be entered
        // again in the new one. Without this their ids would not be found there, although the
        // layer itself is in place.
        for (CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
            room->elementMap.Insert(e->id, reinterpret_cast<int64_t>(e));
            if (e->Kind() == eLayerElement_Sequence) room->AddSequenceElement(e->id);
            if (e->Kind() == eLayerElement_Instance) {
                auto* ie = static_cast<CLayerInstanceElement*>(e);
                // Keyed by the instance id and not the element id, which allows going from an
                // instance to its element.
                room->instanceElementMap.Insert(ie->instanceId, reinterpret_cast<int64_t>(ie));
            }
        }
    }
}

// Parks the UI layers with their elements intact and not torn down. It has to run while the layers
// still hang in the old room.
void CLayerManager::KeepUILayers(CRoom* room) {
    if (room == nullptr) return;
    for (CLayer* l = room->layers.first; l != nullptr;) {
        // Unlinking changes the links of l, so the next layer is read first.
        CLayer* n = l->next;
        if (l->kind != kLayerKindRoom) {
            Layer_Unlink(room, l);
            room->layerMap.Remove(l->id);
            lr::Kept().push_back(l);
        }
        l = n;
    }
}

// Tears down the elements of the room's own layers without removing them; freeing is left to
// ClearLayers. UI layers are passed over because they stay live for the next room. The script
// instance goes last, after the teardown.
void CLayerManager::EndRoomLayers(CRoom* room) {
    if (room == nullptr) return;
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        if (l->kind != kLayerKindRoom) continue;
        for (CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) TearDownElement(room, e);
    }
    Layer_FreeScriptInstance();
}

// Empties a room. Its own layers are destroyed and returned to the pool, while UI layers go to the
// Kept list with their elements, so this also saves them when KeepUILayers has not run before.
void CLayerManager::ClearLayers(CRoom* room) {
    if (room == nullptr) return;
    // Takes the first layer each time, so the loop ends only because every pass unlinks the layer
    // it took.
    while (CLayer* l = room->layers.first) {
        const bool roomLayer = l->kind == kLayerKindRoom;
        if (roomLayer) {
            while (l->elements.head != nullptr) RemoveElementPtr(room, l->elements.head, false, false, true);
        }
        Layer_Unlink(room, l);
        room->layerMap.Remove(l->id);
        if (roomLayer) {
            l->Destroy();
            LayerPool_GiveLayer(l);
        } else {
            lr::Kept().push_back(l);
        }
    }
    // Also drops what the maps still hold for elements of UI layers just parked.
    // MoveUILayersToRoom enters those again in the room that takes them.
    for (IntHashMap* map : {&room->layerMap, &room->elementMap, &room->instanceElementMap}) lr::EmptyMap(map);
    // This remembered pointer could otherwise lead to an element that has gone back to its pool.
    room->lastElement = nullptr;
}

int32_t CLayerManager::KeptUILayerCount() { return int32_t(lr::Kept().size()); }

// Destroys layers that no room has taken up again. The list is cleared afterwards, since its
// pointers then refer to layers that the pool may hand out anew.
void CLayerManager::FreeKeptUILayers() {
    for (CLayer* l : lr::Kept()) {
        l->Destroy();
        LayerPool_GiveLayer(l);
    }
    lr::Kept().clear();
}

// --- the saved-room form -----------------------------------------------------------------

namespace layer_rooms_cpp {

// Every field passes through a double, which holds all 32-bit integers and floats exactly, so
// nothing is lost: a tile word of 4294967295 is written unchanged.
void Put(IBuffer* b, int32_t type, double value) {
    RValue v;
    RValue_FromReal(&v, value);
    b->Write(type, &v);
}

// A script or effect value as its saved s32: numbers truncated, anything
// else (methods, undefined) -1.
int32_t SavedNumber(const RValue& v) {
    switch (RValue_Kind(&v)) {
        case VALUE_NUMBER:
        // The range test comes before the cast because converting a double that does not fit is
        // undefined. 3.9 gives 3 and -3.9 gives -3, while NaN, infinity and 2147483648 give -1.
        case VALUE_BOOL: return std::isfinite(v.val) && std::fabs(v.val) < 2147483648.0 ? int32_t(v.val) : -1;
        case VALUE_INT32: return v.v32;
        // Keeps the low 32 bits and has no range test, unlike the case for doubles.
        case VALUE_INT64: return int32_t(v.v64);
        default: return -1;
    }
}

struct SavedBackground {
    LayerBackground data;
};
// Holds a tilemap while the rest of the layer is still being checked. The name is owned by the
// Names object in ReadLayer and is not passed on to the element.
struct SavedTilemap {
    int32_t tileset;
    char* name;
    float x, y;
    int32_t width, height;
    float frame;
    std::vector<uint32_t> tiles;
    uint32_t mask;
};
struct SavedSprite {
    int32_t sprite, speedType, blend;
    float imageSpeed, xScale, yScale, angle, alpha, x, y;
};
struct SavedTile {
    int32_t visible, sprite, width, height, left, top;
    float x, y, xScale, yScale, extra, alpha;
    uint32_t blend;
};

// Smallest saved record of each group (4 bytes a field).
constexpr uint64_t kBackgroundBytes = 13 * 4, kTilemapBytes = 8 * 4, kSpriteBytes = 10 * 4, kTileBytes = 13 * 4;

// Refuses a count whose records cannot fit in the bytes that are left, before anything is stored
// for them. Three backgrounds of 52 bytes need at least 156 bytes. The product is taken in 64
// bits, so a huge count cannot wrap round to a small number.
bool CountFits(BufferRecordReader& r, int32_t count, uint64_t recordBytes) {
    return r.ok() && count >= 0 && uint64_t(count) * recordBytes <= r.Left();
}

}  // namespace layer_rooms_cpp

// Reads one layer in two phases: first everything goes into local lists and is checked, then the
// layer is built. With a null room it stops after the check, which SvReadLayers uses as a trial
// run. On failure the buffer is put back to where it began and the room is unchanged; on success
// the position is just past the layer.
bool CLayerManager::ReadLayer(CRoom* room, IBuffer* b) {
    using namespace layer_rooms_cpp;
    if (b == nullptr) return false;
    const uint32_t start = b->m_Position;
    BufferRecordReader r(b);
    // Frees the texts that the reader returned on whichever path leaves the function, early
    // failures included.
    struct Names {
        std::vector<char*> texts;
        ~Names() {
            for (char* t : texts) VN_FREE(t);
        }
    } names;
    const int32_t id = r.S32();
    char* name = r.Text();
    names.texts.push_back(name);
    const int32_t depth = r.S32();
    const float xOffset = r.F32(), yOffset = r.F32(), hSpeed = r.F32(), vSpeed = r.F32();
    const int32_t visible = r.S32(), dynamic = r.S32(), begin = r.S32(), end = r.S32(), effect = r.S32(),
                  shader = r.S32();
    std::vector<SavedBackground> backgrounds;
    std::vector<SavedTilemap> tilemaps;
    std::vector<SavedSprite> sprites;
    std::vector<SavedTile> tiles;
    auto fail = [&]() {
        b->m_Position = start;
        return false;
    };
    // Offsets, speeds and positions feed the drawers' integer cell ranges:
    // a saved room that holds NaN or infinity there is refused.
    auto notFinite = [&](const char* what) {
        g_DebugConsole->Output("Saved layer \"%s\": its %s is not a finite number, room not restored\n",
                               name != nullptr ? name : "", what);
        return fail();
    };
    // The values are judged only if the reads succeeded. A buffer that ends too early is caught by
    // the count check below and fails without this message.
    if (r.ok() && !(std::isfinite(xOffset) && std::isfinite(yOffset))) return notFinite("offset");
    if (r.ok() && !(std::isfinite(hSpeed) && std::isfinite(vSpeed))) return notFinite("speed");
    int32_t count = r.S32();
    if (!CountFits(r, count, kBackgroundBytes)) return fail();
    for (int32_t k = 0; k < count; ++k) {
        LayerBackground g;
        g.visible = r.S32() != 0;
        g.foreground = r.S32() != 0;
        g.spriteIndex = r.S32();
        g.htiled = r.S32() != 0;
        g.vtiled = r.S32() != 0;
        g.xScale = r.F32();
        g.yScale = r.F32();
        g.stretch = r.S32() != 0;
        g.blend = uint32_t(r.S32());
        g.alpha = r.F32();
        g.imageIndex = r.F32();
        g.imageSpeed = r.F32();
        g.speedType = r.S32();
        backgrounds.push_back({g});
    }
    count = r.S32();
    if (!CountFits(r, count, kTilemapBytes)) return fail();
    for (int32_t k = 0; k < count; ++k) {
        SavedTilemap t;
        t.tileset = r.S32();
        t.name = r.Text();
        names.texts.push_back(t.name);
        t.x = r.F32();
        t.y = r.F32();
        t.width = r.S32();
        t.height = r.S32();
        t.frame = r.F32();
        // Checked before the product is formed, since a negative size cast to unsigned would
        // become a huge one.
        if (!r.ok() || t.width < 0 || t.height < 0) return fail();
        if (!(std::isfinite(t.x) && std::isfinite(t.y))) return notFinite("tile map position");
        if (!std::isfinite(t.frame)) return notFinite("tile map frame");
        const uint64_t cells = uint64_t(t.width) * uint64_t(t.height);
        // The extra 4 bytes are the mask that follows the cells. A map of 100 by 50 has 5000 cells
        // and needs 20004 bytes. Testing this first keeps resize from allocating room for data
        // that the buffer does not hold.
        if (cells > uint64_t(INT32_MAX) || cells * 4 + 4 > r.Left()) return fail();
        // The writer puts the cells row by row; they are read back in that order.
        t.tiles.resize(size_t(cells));
        for (uint32_t& w : t.tiles) w = r.U32();
        t.mask = r.U32();
        tilemaps.push_back(std::move(t));
    }
    count = r.S32();
    if (!CountFits(r, count, kSpriteBytes)) return fail();
    for (int32_t k = 0; k < count; ++k) {
        SavedSprite s;
        s.sprite = r.S32();
        s.imageSpeed = r.F32();
        s.speedType = r.S32();
        s.xScale = r.F32();
        s.yScale = r.F32();
        s.angle = r.F32();
        s.blend = r.S32();
        s.alpha = r.F32();
        s.x = r.F32();
        s.y = r.F32();
        sprites.push_back(s);
    }
    count = r.S32();
    if (!CountFits(r, count, kTileBytes)) return fail();
    for (int32_t k = 0; k < count; ++k) {
        SavedTile t;
        t.visible = r.S32();
        t.sprite = r.S32();
        t.x = r.F32();
        t.y = r.F32();
        t.width = r.S32();
        t.height = r.S32();
        t.xScale = r.F32();
        t.yScale = r.F32();
        t.extra = r.F32();
        t.blend = r.U32();
        t.alpha = r.F32();
        t.left = r.S32();
        t.top = r.S32();
        tiles.push_back(t);
    }
    // The background, sprite and tile loops do not test each read, so a failure in them is caught
    // here, before anything is built from the values.
    if (!r.ok()) return fail();
    if (room == nullptr) return true;

    CLayer* l = LayerPool_TakeLayer();
    l->id = id;
    // Duplicated because Names frees the text it read when the function returns, while the layer
    // keeps its name.
    l->name = Duplicate(name);
    l->depth = depth;
    l->xOffset = xOffset;
    l->yOffset = yOffset;
    l->hSpeed = hSpeed;
    l->vSpeed = vSpeed;
    l->visible = visible != 0;
    l->dynamic = dynamic != 0;
    RValue_FromReal(&l->beginScript, begin);
    RValue_FromReal(&l->endScript, end);
    // Releases the old value before its fields are overwritten by hand. v64 is cleared first so
    // that the upper half does not keep old bits beside the 32-bit number.
    RValue_Destroy(&l->effect);
    l->effect.v64 = 0;
    l->effect.v32 = effect;
    l->effect.flags = 0;
    l->effect.kind = VALUE_INT32;
    l->shader = shader;
    if (HasBeginScript(l) || HasEndScript(l)) Layer_GetScriptInstance();
    Layer_InsertByDepth(room, l);
    // Elements are set up at once only in the room that is running. For another room this is left
    // to StartRoomLayers.
    const bool current = room == g_RunRoom;
    // Gives each element a new id before inserting it, because the saved form holds no element
    // ids.
    auto add = [&](CLayerElementBase* e, bool setUp) {
        e->id = LayerElement_NewId();
        InsertElement(room, l, e, false);
        if (setUp && current) SetUpElement(room, l, e);
    };
    for (const SavedBackground& g : backgrounds) {
        auto* e = static_cast<CLayerBackgroundElement*>(LayerPool_TakeElement(eLayerElement_Background));
        *e->background = g.data;
        add(e, true);
    }
    for (SavedTilemap& t : tilemaps) {
        auto* e = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
        e->tilesetIndex = t.tileset;
        e->x = t.x;
        e->y = t.y;
        e->width = t.width;
        e->height = t.height;
        e->frame = t.frame;
        e->mask = t.mask;
        // A map with no cells keeps its tiles pointer unset. If the allocation fails, the sizes
        // drop to 0 so that they match the missing cells.
        if (!t.tiles.empty()) {
            e->tiles = static_cast<uint32_t*>(std::malloc(t.tiles.size() * sizeof(uint32_t)));
            if (e->tiles != nullptr) {
                std::memcpy(e->tiles, t.tiles.data(), t.tiles.size() * sizeof(uint32_t));
            } else {
                e->width = e->height = 0;
            }
        }
        add(e, true);
    }
    for (const SavedSprite& s : sprites) {
        CLayerSpriteElement* e = NewSpriteElement();
        e->spriteIndex = s.sprite;
        e->imageSpeed = s.imageSpeed;
        e->speedType = s.speedType;
        e->xScale = s.xScale;
        e->yScale = s.yScale;
        e->angle = s.angle;
        e->blend = uint32_t(s.blend);
        e->alpha = s.alpha;
        e->x = s.x;
        e->y = s.y;
        add(e, true);
    }
    for (const SavedTile& t : tiles) {
        auto* e = static_cast<CLayerTileElement*>(LayerPool_TakeElement(eLayerElement_Tile));
        e->visible = t.visible != 0;
        e->spriteIndex = t.sprite;
        e->x = t.x;
        e->y = t.y;
        e->width = t.width;
        e->height = t.height;
        e->xScale = t.xScale;
        e->yScale = t.yScale;
        e->extra = t.extra;
        e->blend = t.blend;
        e->alpha = t.alpha;
        e->left = t.left;
        e->top = t.top;
        // Tile elements are inserted without set-up, even in the running room.
        add(e, false);
    }
    return true;
}

// Writes the fields in exactly the order in which ReadLayer takes them, so the two have to change
// together. Backgrounds, tilemaps, sprites and tiles are stored as four counted groups; other
// kinds of element are left out, and how the kinds were interleaved on the layer is not recorded.
void CLayerManager::WriteLayer(const CLayer* l, IBuffer* b) {
    using namespace layer_rooms_cpp;
    if (l == nullptr || b == nullptr) return;
    Put(b, eBuffer_S32, l->id);
    b->WriteString(l->name != nullptr ? l->name : "");
    Put(b, eBuffer_S32, l->depth);
    for (float f : {l->xOffset, l->yOffset, l->hSpeed, l->vSpeed}) Put(b, eBuffer_F32, f);
    Put(b, eBuffer_S32, l->visible);
    Put(b, eBuffer_S32, l->dynamic);
    Put(b, eBuffer_S32, SavedNumber(l->beginScript));
    Put(b, eBuffer_S32, SavedNumber(l->endScript));
    Put(b, eBuffer_S32, SavedNumber(l->effect));
    Put(b, eBuffer_S32, l->shader);
    // Has to count exactly the elements that the loops below write, which is why a background
    // without data is left out in both places. A count that is off by one would make the reader
    // take the next group for part of this one.
    auto countOf = [&](int32_t kind) {
        int32_t n = 0;
        for (const CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
            if (e->Kind() != kind) continue;
            if (kind == eLayerElement_Background && static_cast<const CLayerBackgroundElement*>(e)->background == nullptr)
                continue;
            ++n;
        }
        return n;
    };
    Put(b, eBuffer_S32, countOf(eLayerElement_Background));
    for (const CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
        if (e->Kind() != eLayerElement_Background) continue;
        const LayerBackground* g = static_cast<const CLayerBackgroundElement*>(e)->background;
        if (g == nullptr) continue;
        for (int32_t v : {int32_t(g->visible), int32_t(g->foreground), g->spriteIndex, int32_t(g->htiled),
                          int32_t(g->vtiled)})
            Put(b, eBuffer_S32, v);
        Put(b, eBuffer_F32, g->xScale);
        Put(b, eBuffer_F32, g->yScale);
        Put(b, eBuffer_S32, g->stretch);
        Put(b, eBuffer_S32, int32_t(g->blend));
        for (float f : {g->alpha, g->imageIndex, g->imageSpeed}) Put(b, eBuffer_F32, f);
        Put(b, eBuffer_S32, g->speedType);
    }
    Put(b, eBuffer_S32, countOf(eLayerElement_Tilemap));
    for (const CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
        if (e->Kind() != eLayerElement_Tilemap) continue;
        const auto* t = static_cast<const CLayerTilemapElement*>(e);
        const int64_t cells = t->tiles != nullptr && t->width > 0 && t->height > 0 ? int64_t(t->width) * t->height : 0;
        std::vector<uint32_t> decoded;
        const uint32_t* words = t->tiles;
        // Encoded maps are expanded first, so the saved form always holds one word per cell.
        if (t->encodedBytes != 0 && cells > 0) {
            decoded.resize(size_t(cells));
            Tilemap_DecodeRLE(reinterpret_cast<const uint8_t*>(t->tiles), t->encodedBytes, decoded.data(),
                              int32_t(cells));
            words = decoded.data();
        }
        Put(b, eBuffer_S32, t->tilesetIndex);
        b->WriteString(t->name != nullptr ? t->name : "");
        Put(b, eBuffer_F32, t->x);
        Put(b, eBuffer_F32, t->y);
        // The reader works out the number of cells from these sizes, so a map without usable tiles
        // is written as 0 by 0 and not with its nominal size.
        Put(b, eBuffer_S32, cells > 0 ? t->width : 0);
        Put(b, eBuffer_S32, cells > 0 ? t->height : 0);
        Put(b, eBuffer_F32, t->frame);
        for (int64_t k = 0; k < cells; ++k) Put(b, eBuffer_U32, words[k]);
        Put(b, eBuffer_U32, t->mask);
    }
    Put(b, eBuffer_S32, countOf(eLayerElement_Sprite));
    for (const CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
        if (e->Kind() != eLayerElement_Sprite) continue;
        const auto* s = static_cast<const CLayerSpriteElement*>(e);
        Put(b, eBuffer_S32, s->spriteIndex);
        Put(b, eBuffer_F32, s->imageSpeed);
        Put(b, eBuffer_S32, s->speedType);
        for (float f : {s->xScale, s->yScale, s->angle}) Put(b, eBuffer_F32, f);
        Put(b, eBuffer_U32, s->blend);
        for (float f : {s->alpha, s->x, s->y}) Put(b, eBuffer_F32, f);
    }
    Put(b, eBuffer_S32, countOf(eLayerElement_Tile));
    for (const CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
        if (e->Kind() != eLayerElement_Tile) continue;
        const auto* t = static_cast<const CLayerTileElement*>(e);
        Put(b, eBuffer_S32, t->visible);
        Put(b, eBuffer_S32, t->spriteIndex);
        Put(b, eBuffer_F32, t->x);
        Put(b, eBuffer_F32, t->y);
        Put(b, eBuffer_S32, t->width);
        Put(b, eBuffer_S32, t->height);
        for (float f : {t->xScale, t->yScale, t->extra}) Put(b, eBuffer_F32, f);
        Put(b, eBuffer_U32, t->blend);
        Put(b, eBuffer_F32, t->alpha);
        Put(b, eBuffer_S32, t->left);
        Put(b, eBuffer_S32, t->top);
    }
}

// --- the services -----------------------------------------------------------------------

namespace layer_rooms_cpp {

bool SvLoadLayers(CRoom* room, uint8_t* image, size_t imageSize, uint32_t listOffset, char* error,
                  size_t errorSize) {
    return CLayerManager::BuildLayersFromData(room, image, imageSize, listOffset, error, errorSize);
}

// The room record's sequence list: a signed count, then the ids. A list
// that does not fit in the file fails the room's load.
bool SvLoadSequences(CRoom* room, uint8_t* image, size_t imageSize, uint32_t listOffset) {
    // Added in 64 bits so that an offset close to the 32-bit limit cannot wrap. With an image of
    // 100 bytes, 96 is the last offset that leaves room for the count.
    if (image == nullptr || uint64_t(listOffset) + 4 > imageSize) return false;
    int32_t count;
    // Copied with memcpy since the offset need not be aligned.
    std::memcpy(&count, image + listOffset, 4);
    // The subtraction cannot go below zero after the test above. At offset 80 of 100 bytes, 16
    // remain for ids: a count of 4 fits and 5 fails.
    if (count > 0 && uint64_t(count) * 4 > imageSize - listOffset - 4) return false;
    // Without a sequence hook the list is only checked, and the load still counts as successful.
    if (Layers_SequenceHooks().addRoomSequences != nullptr)
        Layers_SequenceHooks().addRoomSequences(room, image + listOffset + 4, count);
    return true;
}

void SvCopyLayers(CRoom* dest, const CRoom* source) { CLayerManager::CopyLayers(dest, source); }

// The count goes first and has to match the length of the list walked below. Layers are written
// whatever their kind, UI layers included.
void SvWriteLayers(CRoom* room, IBuffer* b) {
    Put(b, eBuffer_S32, room->layers.count);
    for (const CLayer* l = room->layers.first; l != nullptr; l = l->next) CLayerManager::WriteLayer(l, b);
}

// Either reads all saved layers or leaves the room as it was. The layers are added to those the
// room already has; nothing is cleared here.
bool SvReadLayers(CRoom* room, IBuffer* b) {
    const uint32_t start = b->m_Position;
    BufferRecordReader r(b);
    const int32_t count = r.S32();
    // The smallest layer: 13 fields and four empty groups, 4 bytes each, and
    // a one-byte name.
    if (!r.ok() || count < 0 || uint64_t(count) * (17 * 4 + 1) > r.Left()) {
        b->m_Position = start;
        return false;
    }
    // Checked whole into nothing first, then read into the room.
    const uint32_t layersAt = b->m_Position;
    // Each trial read moves the buffer on to the next layer, so the whole list is checked. A
    // failure in the last layer still sets the buffer back to before the count.
    for (int32_t k = 0; k < count; ++k) {
        if (!CLayerManager::ReadLayer(nullptr, b)) {
            b->m_Position = start;
            return false;
        }
    }
    // Goes back to the first layer, just past the count, so that the same bytes are read again,
    // this time into the room. They have already passed the checks, so the results are not tested.
    b->m_Position = layersAt;
    for (int32_t k = 0; k < count; ++k) CLayerManager::ReadLayer(room, b);
    return true;
}

}  // namespace layer_rooms_cpp

// Fills in the six layer entries of the caller's table and leaves its other entries alone. s must
// not be null.
void Layers_InstallRoomChangeServices(RoomServices* s) {
    s->loadLayers = lr::SvLoadLayers;
    s->loadSequences = lr::SvLoadSequences;
    s->copyLayers = lr::SvCopyLayers;
    s->freeLayers = CLayerManager::ClearLayers;
    s->writeLayers = lr::SvWriteLayers;
    s->readLayers = lr::SvReadLayers;
}

void Layers_InstallTransitionServices() {
    // Works on a copy of the current table and installs it again with four entries replaced, so
    // services that were set earlier by others are kept. An installer that sets a whole new table
    // afterwards would drop these four.
    RunTransitionServices t = Run_TransitionServices();
    t.takeUiLayers = CLayerManager::KeepUILayers;
    t.layersRoomEnd = CLayerManager::EndRoomLayers;
    t.moveUiLayers = CLayerManager::MoveUILayersToRoom;
    t.roomStartAfterPlace = CLayerManager::StartRoomLayers;
    Run_SetTransitionServices(&t);
}
