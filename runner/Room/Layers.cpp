// Layer and element records, their ids and pools, tilemap resizing and the
// room maps' look-ups.
#include "runner/Room/Layers.h"
#include "runner/Room/LayerScripts.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "runner/Room/Room.h"
#include "runner/Runner/GameImage.h"

// Hands out layer, element and tile-block records from free lists and takes them back, next to the
// id counters, tilemap resizing and room look-ups that work on the same records. Each pool is a
// function-local static that fills itself on first use, so LayerPools_Init only moves that cost
// forward. Records leave through a Take call with default fields and come back through the
// matching Give call, which restores the defaults and links them at the head of the free list. A
// layer needs Destroy before it is given back, because Reset overwrites its pointers without
// freeing them.
int32_t g_LayerNextId = 0;
int32_t g_LayerMaxDataId = 0;
int32_t g_LayerNextElementId = 0;

namespace layers_cpp {

// The copy comes from malloc, so its owner must release it with std::free. Null comes back both
// for null input and for a failed allocation.
char* CopyText(const char* s) {
    if (s == nullptr) return nullptr;
    const size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c != nullptr) std::memcpy(c, s, n);
    return c;
}

// Texts and tiles may point straight into the loaded game data. Such a pointer was never returned
// by malloc, so ownership is decided by address before freeing.
void FreeUnlessInImage(void* p) {
    if (p != nullptr && !Wad_ContainsPointer(p)) std::free(p);
}

// A pool of records of one type, linked through their own next/prev fields.
template <class T>
struct Pool {
    explicit Pool(int32_t initialCount) : initial(initialCount) {}
    // Reaches only the records on the free list; a record that is still taken out belongs to its
    // holder.
    ~Pool() {
        for (T* p = head; p != nullptr;) {
            T* n = p->next;
            Drop(p);
            p = n;
        }
    }
    static void Drop(T* p);

    // Last in, first out: the record given back most recently is the next one taken. In an empty
    // pool the record becomes both head and tail.
    void Push(T* p) {
        p->prev = nullptr;
        p->next = head;
        if (head != nullptr) head->prev = p; else tail = p;
        head = p;
        ++freeCount;
    }
    void Make(int32_t n) {
        for (int32_t k = 0; k < n; ++k) Push(new T());
    }
    void Fill() {
        if (filled) return;
        filled = true;
        Make(initial);
        refill = initial;
    }
    T* Take() {
        // Makes the pool usable even when LayerPools_Init has not run yet.
        Fill();
        // Each refill doubles the number of records made so far. With initial 32, Fill makes 32
        // and sets refill to 32; the first time the list runs dry 32 more are made and refill
        // becomes 64, the next time 64 more, and so on.
        if (head == nullptr) {
            Make(refill);
            refill *= 2;
        }
        T* p = head;
        head = p->next;
        if (head != nullptr) head->prev = nullptr; else tail = nullptr;
        // The caller links the record into its own list through these same two fields, so they
        // must not still point into the pool.
        p->next = p->prev = nullptr;
        --freeCount;
        return p;
    }
    // Destroys and rebuilds the record at the same address, which brings every field back to its
    // default. The record must already be out of any other list, since Push overwrites its links,
    // and giving it twice would link it to itself.
    void Give(T* p) {
        p->~T();
        new (p) T();
        Push(p);
    }

    T* head = nullptr;
    T* tail = nullptr;
    int32_t freeCount = 0;
    int32_t mode = 3;
    int32_t refill = 0;
    int32_t initial;
    bool filled = false;
};

template <class T>
void Pool<T>::Drop(T* p) {
    // For a CLayer this runs Destroy through the destructor; a pooled layer has been Reset, so it
    // has no name, effect description or elements left to release.
    delete p;
}
// Element records link through CLayerElementBase pointers; each pool keeps
// its own type.
template <class E>
struct KindPool {
    explicit KindPool(int32_t initialCount) : initial(initialCount) {}
    ~KindPool() {
        for (CLayerElementBase* p = head; p != nullptr;) {
            CLayerElementBase* n = p->next;
            // The element structs have no destructor that frees drawData, so it is released by
            // hand before the delete.
            std::free(p->drawData);
            // CLayerElementBase has no virtual destructor, so the delete must go through the real
            // type E.
            delete static_cast<E*>(p);
            p = n;
        }
    }
    void Push(CLayerElementBase* p) {
        p->prev = nullptr;
        p->next = head;
        if (head != nullptr) head->prev = p;
        head = p;
        ++freeCount;
    }
    void Make(int32_t n) {
        for (int32_t k = 0; k < n; ++k) Push(new E());
    }
    void Fill() {
        if (filled) return;
        filled = true;
        Make(initial);
        refill = initial;
    }
    E* Take() {
        Fill();
        if (head == nullptr) {
            Make(refill);
            refill *= 2;
        }
        CLayerElementBase* p = head;
        head = p->next;
        if (head != nullptr) head->prev = nullptr;
        p->next = p->prev = nullptr;
        --freeCount;
        return static_cast<E*>(p);
    }
    // The element must really be an E, which LayerPool_GiveElement ensures by choosing the pool
    // from Kind. Only drawData is freed here; the caller must first release anything else the
    // element owns, because the rebuild sets those pointers to null.
    void Give(CLayerElementBase* p) {
        std::free(p->drawData);
        E* e = static_cast<E*>(p);
        e->~E();
        new (e) E();
        Push(e);
    }
    LayerPoolStats Stats() const { return {freeCount, refill, filled}; }

    CLayerElementBase* head = nullptr;
    int32_t freeCount = 0;
    int32_t refill = 0;
    int32_t initial;
    bool filled = false;
};

Pool<CLayer>& Layers() {
    static Pool<CLayer> pool(32);
    return pool;
}
Pool<TileBlock>& Blocks() {
    static Pool<TileBlock> pool(32);
    return pool;
}

KindPool<CLayerBackgroundElement>& Backgrounds() { static KindPool<CLayerBackgroundElement> p(32); return p; }
KindPool<CLayerInstanceElement>& Instances() { static KindPool<CLayerInstanceElement> p(256); return p; }
KindPool<CLayerTileGroupElement>& TileGroups() { static KindPool<CLayerTileGroupElement> p(32); return p; }
KindPool<CLayerSpriteElement>& Sprites() { static KindPool<CLayerSpriteElement> p(64); return p; }
KindPool<CLayerTilemapElement>& Tilemaps() { static KindPool<CLayerTilemapElement> p(32); return p; }
KindPool<CLayerParticleElement>& Particles() { static KindPool<CLayerParticleElement> p(32); return p; }
KindPool<CLayerTileElement>& Tiles() { static KindPool<CLayerTileElement> p(1024); return p; }
KindPool<CLayerSequenceElement>& Sequences() { static KindPool<CLayerSequenceElement> p(32); return p; }
KindPool<CLayerTextElement>& Texts() { static KindPool<CLayerTextElement> p(32); return p; }

// Deletes an element that is not going back to a pool.
void DeleteElement(CLayerElementBase* e) {
    std::free(e->drawData);
    // Kind masks off the pending-removal bit, so a type of 0x10002 still reaches the instance
    // case. The switch stands in for a virtual destructor.
    switch (e->Kind()) {
        case eLayerElement_Background: {
            auto* b = static_cast<CLayerBackgroundElement*>(e);
            delete b->background;
            delete b;
            return;
        }
        case eLayerElement_Instance: delete static_cast<CLayerInstanceElement*>(e); return;
        case eLayerElement_TileGroup: {
            auto* g = static_cast<CLayerTileGroupElement*>(e);
            std::free(g->tileList);
            for (TileBlock* b = g->blocks.head; b != nullptr;) {
                // The successor is read first because giving the block back rebuilds it and
                // relinks its next field into the pool.
                TileBlock* n = b->next;
                LayerPool_GiveTileBlock(b);
                b = n;
            }
            delete g;
            return;
        }
        case eLayerElement_Sprite: delete static_cast<CLayerSpriteElement*>(e); return;
        case eLayerElement_Tilemap: {
            auto* t = static_cast<CLayerTilemapElement*>(e);
            // A non-zero encodedBytes means the pointer refers to encoded words inside the game
            // data, which the element does not own.
            if (t->encodedBytes == 0) FreeUnlessInImage(t->tiles);
            delete t;
            return;
        }
        case eLayerElement_Particle: delete static_cast<CLayerParticleElement*>(e); return;
        case eLayerElement_Tile: delete static_cast<CLayerTileElement*>(e); return;
        case eLayerElement_Sequence: delete static_cast<CLayerSequenceElement*>(e); return;
        case eLayerElement_Text: {
            auto* t = static_cast<CLayerTextElement*>(e);
            if (t->textShared == 0) FreeUnlessInImage(t->text);
            delete t;
            return;
        }
        default: return;
    }
}

}  // namespace layers_cpp

// --- LayerEffectInfo ---------------------------------------------------------------------

void LayerEffectInfo::Release() {
    // Every field freed here is also cleared, so the struct can be filled again and a second call
    // does nothing.
    std::free(typeName);
    typeName = nullptr;
    for (int64_t k = 0; params != nullptr && k < paramCount; ++k) {
        LayerEffectParam& p = params[k];
        std::free(p.name);
        // For type 4, values is an array of count separately allocated strings, so the strings go
        // before the array that holds them.
        if (p.type == 4 && p.values != nullptr) {
            char** names = static_cast<char**>(p.values);
            for (int32_t v = 0; v < p.count; ++v) std::free(names[v]);
        }
        std::free(p.values);
    }
    delete[] params;
    params = nullptr;
    paramCount = 0;
}

void LayerEffectInfo::Copy(LayerEffectInfo* target, const LayerEffectInfo* source) {
    if (target == nullptr || source == nullptr || target == source) return;
    // Runs only after the self-copy test above, since releasing the target would otherwise destroy
    // the source. The target must be initialised, as its pointers are freed.
    target->Release();
    target->typeName = layers_cpp::CopyText(source->typeName);
    target->singleLayer = source->singleLayer;
    if (source->paramCount <= 0 || source->params == nullptr) return;
    target->params = new LayerEffectParam[size_t(source->paramCount)];
    target->paramCount = source->paramCount;
    for (int64_t k = 0; k < source->paramCount; ++k) {
        const LayerEffectParam& s = source->params[k];
        LayerEffectParam& d = target->params[k];
        d.name = layers_cpp::CopyText(s.name);
        d.type = s.type;
        d.count = s.values != nullptr && s.count > 0 ? s.count : 0;
        if (d.count == 0) continue;
        if (s.type == 4) {
            // Zeroed entries keep the array releasable even if a later string copy yields null.
            auto** names = static_cast<char**>(std::calloc(size_t(d.count), sizeof(char*)));
            const auto* from = static_cast<char* const*>(s.values);
            for (int32_t v = 0; names != nullptr && v < d.count; ++v) names[v] = layers_cpp::CopyText(from[v]);
            d.values = names;
        } else {
            // Every type other than 4 is copied as 4-byte floats, so a count of 6 copies 24 bytes.
            d.values = std::malloc(size_t(d.count) * sizeof(float));
            if (d.values != nullptr) std::memcpy(d.values, s.values, size_t(d.count) * sizeof(float));
        }
        // Keeps count from promising values that could not be allocated.
        if (d.values == nullptr) d.count = 0;
    }
}

// --- CLayer -------------------------------------------------------------------------------

CLayer::CLayer() {
    // The three script values must be initialised before Reset, which calls RValue_Destroy on them
    // and would otherwise read raw memory.
    RValue_InitUndefined(&beginScript);
    RValue_InitUndefined(&endScript);
    RValue_InitUndefined(&effect);
    name = nullptr;
    effectInfo = nullptr;
    Reset();
}

CLayer::~CLayer() { Destroy(); }

void CLayer::Reset() {
    id = -1;
    depth = 0;
    xOffset = yOffset = hSpeed = vSpeed = 0;
    visible = 1;
    deleting = 0;
    std::memset(savedViewport, 0, sizeof savedViewport);
    std::memset(savedView, 0, sizeof savedView);
    dynamic = 0;
    kind = kLayerKindRoom;
    name = nullptr;
    nameShared = 0;
    RValue_Destroy(&beginScript);
    RValue_FromReal(&beginScript, -1.0);
    RValue_Destroy(&endScript);
    RValue_FromReal(&endScript, -1.0);
    fxEnabled = fxEnabledRequested = 1;
    RValue_Destroy(&effect);
    RValue_InitUndefined(&effect);
    effectInfo = nullptr;
    shader = -1;
    // Forgets the elements without freeing them; Destroy is what walks and deletes them.
    elements = LayerElementList{};
    next = prev = nullptr;
    proxy = nullptr;
}

// Leaves id, depth and the layer's own next and prev alone, so it does not take the layer out of a
// room's list. Cleared pointers make it harmless when the destructor runs it again.
void CLayer::Destroy() {
    if (nameShared == 0) layers_cpp::FreeUnlessInImage(name);
    name = nullptr;
    nameShared = 0;
    if (effectInfo != nullptr) {
        effectInfo->Release();
        delete effectInfo;
        effectInfo = nullptr;
    }
    RValue_Destroy(&beginScript);
    RValue_FromReal(&beginScript, -1.0);
    RValue_Destroy(&endScript);
    RValue_FromReal(&endScript, -1.0);
    RValue_Destroy(&effect);
    RValue_InitUndefined(&effect);
    for (CLayerElementBase* e = elements.head; e != nullptr;) {
        // Read before the delete, since the element's memory is gone afterwards.
        CLayerElementBase* n = e->next;
        layers_cpp::DeleteElement(e);
        e = n;
    }
    elements = LayerElementList{};
    Layer_DetachProxy(this);
}

// --- ids ----------------------------------------------------------------------------------

int32_t Layer_NewId() {
    // Keeps new ids above those of the game data: with a next id of 5 and a highest data id of 100
    // this returns 101, then 102.
    g_LayerNextId = (g_LayerNextId > g_LayerMaxDataId ? g_LayerNextId : g_LayerMaxDataId) + 1;
    return g_LayerNextId;
}

// Returns the counter before raising it, so the first element id is 0, while the first layer id is
// at least 1.
int32_t LayerElement_NewId() { return g_LayerNextElementId++; }

// --- pools ----------------------------------------------------------------------------------

LayerPoolStats LayerPool_Stats(int32_t pool) {
    using namespace layers_cpp;
    switch (pool) {
        case 0: return {Layers().freeCount, Layers().refill, Layers().filled};
        case 1: return Backgrounds().Stats();
        case 2: return Instances().Stats();
        case 3: return TileGroups().Stats();
        case 4: return Sprites().Stats();
        case 5: return Tilemaps().Stats();
        case 6: return Particles().Stats();
        case 7: return Tiles().Stats();
        case 8: return Sequences().Stats();
        case 9: return Texts().Stats();
        case kLayerPoolTileBlocks: return {Blocks().freeCount, Blocks().refill, Blocks().filled};
        default: return {0, 0, false};
    }
}

void LayerPools_Init() {
    using namespace layers_cpp;
    Layers().Fill();
    Backgrounds().Fill();
    Instances().Fill();
    TileGroups().Fill();
    Sprites().Fill();
    Tilemaps().Fill();
    Particles().Fill();
    Tiles().Fill();
    Sequences().Fill();
    Texts().Fill();
    Blocks().Fill();
}

CLayer* LayerPool_TakeLayer() { return layers_cpp::Layers().Take(); }

void LayerPool_GiveLayer(CLayer* layer) {
    if (layer == nullptr) return;
    // Must come before Push: Reset clears next and prev, so the other order would cut the rest of
    // the free list off.
    layer->Reset();
    layers_cpp::Layers().Push(layer);
}

CLayerElementBase* LayerPool_TakeElement(int32_t kind) {
    using namespace layers_cpp;
    switch (kind) {
        case eLayerElement_Background: {
            CLayerBackgroundElement* b = Backgrounds().Take();
            // A pooled background element has a null background, so each take attaches a new
            // record that the element then owns.
            b->background = new LayerBackground();
            return b;
        }
        case eLayerElement_Instance: return Instances().Take();
        case eLayerElement_TileGroup: return TileGroups().Take();
        case eLayerElement_Sprite: return Sprites().Take();
        case eLayerElement_Tilemap: return Tilemaps().Take();
        case eLayerElement_Particle: return Particles().Take();
        case eLayerElement_Tile: return Tiles().Take();
        case eLayerElement_Sequence: return Sequences().Take();
        case eLayerElement_Text: return Texts().Take();
        default: return nullptr;
    }
}

// The kind picks the pool, so type must still hold the value the element was made with; the
// pending bit does not matter.
void LayerPool_GiveElement(CLayerElementBase* e) {
    using namespace layers_cpp;
    if (e == nullptr) return;
    switch (e->Kind()) {
        case eLayerElement_Background: Backgrounds().Give(e); return;
        case eLayerElement_Instance: Instances().Give(e); return;
        case eLayerElement_TileGroup: TileGroups().Give(e); return;
        case eLayerElement_Sprite: Sprites().Give(e); return;
        case eLayerElement_Tilemap: Tilemaps().Give(e); return;
        case eLayerElement_Particle: Particles().Give(e); return;
        case eLayerElement_Tile: Tiles().Give(e); return;
        case eLayerElement_Sequence: Sequences().Give(e); return;
        case eLayerElement_Text: Texts().Give(e); return;
        default: return;
    }
}

TileBlock* LayerPool_TakeTileBlock() { return layers_cpp::Blocks().Take(); }

void LayerPool_GiveTileBlock(TileBlock* block) {
    if (block != nullptr) layers_cpp::Blocks().Give(block);
}

// --- tilemaps -----------------------------------------------------------------------------

bool Tilemap_Resize(CLayerTilemapElement* t, int32_t w, int32_t h) {
    if (t == nullptr) return false;
    if (w == t->width && h == t->height) return true;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    // Widened before multiplying, so 70000 x 70000 gives 4900000000 and is refused instead of
    // wrapping in 32 bits. The second test keeps the byte count within size_t where that is
    // narrower.
    const uint64_t cells = uint64_t(w) * uint64_t(h);
    if (cells > 0xFFFFFFFFull || cells > SIZE_MAX / sizeof(uint32_t)) return false;
    // Zeroed, so cells outside the old area start as 0. Allocating before the old tiles are
    // touched leaves the tilemap unchanged on failure.
    auto* fresh = static_cast<uint32_t*>(std::calloc(size_t(cells), sizeof(uint32_t)));
    if (fresh == nullptr) return false;
    // Tiles still encoded inside the game data are left to the room-data
    // reader's decoder; no reader puts them there yet, so only own tile
    // data is carried over.
    const bool inImage = t->tiles != nullptr && Wad_ContainsPointer(t->tiles);
    if (t->tiles != nullptr && !inImage) {
        const int32_t rows = h < t->height ? h : t->height;
        const int32_t cols = w < t->width ? w : t->width;
        // Copied row by row because the row length changes. Going from 4 x 3 to 6 x 2 copies 2
        // rows of 4 cells; row 1 moves from index 4 to index 6, and its last two cells stay 0.
        for (int32_t r = 0; r < rows; ++r) {
            std::memcpy(fresh + size_t(r) * size_t(w), t->tiles + size_t(r) * size_t(t->width),
                        size_t(cols) * sizeof(uint32_t));
        }
        std::free(t->tiles);
    }
    t->tiles = fresh;
    t->width = w;
    t->height = h;
    return true;
}

// --- room maps ------------------------------------------------------------------------------

CLayer* RoomLayerMap_Find(CRoom* room, int32_t id) {
    if (room == nullptr) return nullptr;
    int64_t* v = room->layerMap.Find(id);
    // The map stores the record's address as an integer. Pooled records keep their memory, so an
    // entry left behind after its layer was given back would find a reused record rather than
    // fail.
    return v == nullptr ? nullptr : reinterpret_cast<CLayer*>(*v);
}

CLayerElementBase* RoomElementMap_Find(CRoom* room, int32_t id) {
    if (room == nullptr) return nullptr;
    int64_t* v = room->elementMap.Find(id);
    return v == nullptr ? nullptr : reinterpret_cast<CLayerElementBase*>(*v);
}

// Keyed by the id of the instance, not by the id of the element that carries it;
// RoomElementMap_Find takes the latter.
CLayerInstanceElement* RoomInstanceElementMap_Find(CRoom* room, int32_t instanceId) {
    if (room == nullptr) return nullptr;
    int64_t* v = room->instanceElementMap.Find(instanceId);
    return v == nullptr ? nullptr : reinterpret_cast<CLayerInstanceElement*>(*v);
}
