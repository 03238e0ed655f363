// Particle-system assets: the PSEM and PSYS readers, the asset table and
// systems made from or burst from an asset.
#include "runner/Particle/ParticleAsset.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Support/ImageReader.h"

// An asset's position in this table is its id and equals its index field. Entries are null for a
// zero offset in the data file and after a free, and they stay in place so that later ids do not
// shift.
std::vector<ParticleSystemAsset*> g_ParticleSystemAssets;
// PSYS records refer to emitters by position in this table, so PSEM_Load has to run before
// PSYS_Load. Entries can be null here too, which users of the table must expect.
std::vector<ParticleEmitterRecord*> g_ParticleEmitterAssets;

namespace particle_asset_cpp {

// Most entries one chunk header may declare, and most emitters one system
// record may list; far beyond any real game, small enough that nothing
// sized from them can overflow.
constexpr uint32_t kMaxEntries = 1u << 20;

// The copy comes from malloc, so its owner releases it with std::free and not delete. The result
// is null for null text and also when the allocation fails.
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

// Record offsets of a PSEM or PSYS header, checked against the chunk.
bool ReadHeader(const char* chunk, const uint8_t* body, uint32_t size, std::vector<uint32_t>* offsets) {
    // Eight bytes are the least a header takes: a word that is not read here, then the entry count
    // at offset 4. A chunk of exactly 8 bytes passes with a count of 0 and yields an empty list.
    if (body == nullptr || size < 8) {
        g_ErrorConsole->Output("%s: the chunk is too short\n", chunk);
        return false;
    }
    const uint32_t n = ReadU32(body + 4);
    // Dividing the space left, instead of multiplying n by 4, keeps a huge count from wrapping
    // past the test. A chunk of 20 bytes has room for (20 - 8) / 4 = 3 offsets.
    if (n > kMaxEntries || n > (size - 8) / 4) {
        g_ErrorConsole->Output("%s: %u entries do not fit in the chunk\n", chunk, n);
        return false;
    }
    offsets->resize(n);
    for (uint32_t i = 0; i < n; ++i) (*offsets)[i] = ReadU32(body + 8 + size_t(i) * 4);
    return true;
}

// A truncated float as an int32; NaN and out-of-range values saturate.
int32_t Trunc(float f) {
    // NaN is the one value that differs from itself. It has to be caught first, since it would
    // fail both range tests below and converting it to an integer is undefined.
    if (!(f == f)) return 0;
    // 2147483520 is the largest float below 2^31; the next one up no longer fits an int32.
    if (f >= 2147483520.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

// Reads the type half of a PSEM record, from offset 72 on; NewEmitterAsset reads the emitter half
// before it. The caller must already have checked that the record at this image offset lies inside
// the file. The 64-bit offset keeps the additions from wrapping.
void FillType(ParticleTypeRecord* t, const ImageReader& r, uint64_t at) {
    t->sprite = r.I32(at + 72);
    t->shape = r.I32(at + 76);
    // Frame and lifetimes are floats in the record but integers in the type, so fractions are
    // dropped: 30.9 becomes 30.
    t->frame = Trunc(r.F32(at + 80));
    t->animate = r.U32(at + 84) != 0;
    t->stretch = r.U32(at + 88) != 0;
    t->random = r.U32(at + 92) != 0;
    t->color_mode = 2;
    t->color1 = r.U32(at + 96);
    t->color2 = r.U32(at + 100);
    t->color3 = r.U32(at + 104);
    // The top byte of each colour word is its alpha: 0x80FFFFFF gives 128 / 255, about 0.5. The
    // colour fields keep that byte as well.
    t->alpha1 = float(t->color1 >> 24) / 255.0f;
    t->alpha2 = float(t->color2 >> 24) / 255.0f;
    t->alpha3 = float(t->color3 >> 24) / 255.0f;
    t->additive = r.U32(at + 108) != 0;
    t->life_min = Trunc(r.F32(at + 112));
    t->life_max = Trunc(r.F32(at + 116));
    t->xscale = r.F32(at + 120);
    t->yscale = r.F32(at + 124);
    t->size_xmin = r.F32(at + 128);
    t->size_xmax = r.F32(at + 132);
    t->size_ymin = r.F32(at + 136);
    t->size_ymax = r.F32(at + 140);
    t->size_xincr = r.F32(at + 144);
    t->size_yincr = r.F32(at + 148);
    t->size_xwiggle = r.F32(at + 152);
    t->size_ywiggle = r.F32(at + 156);
    t->speed_min = r.F32(at + 160);
    t->speed_max = r.F32(at + 164);
    t->speed_incr = r.F32(at + 168);
    t->speed_wiggle = r.F32(at + 172);
    t->grav_amount = r.F32(at + 176);
    t->grav_dir = r.F32(at + 180);
    t->dir_min = r.F32(at + 184);
    t->dir_max = r.F32(at + 188);
    t->dir_incr = r.F32(at + 192);
    t->dir_wiggle = r.F32(at + 196);
    t->ang_min = r.F32(at + 200);
    t->ang_max = r.F32(at + 204);
    t->ang_incr = r.F32(at + 208);
    t->ang_wiggle = r.F32(at + 212);
    t->ang_relative = r.U32(at + 216) != 0;
    t->death_type = r.I32(at + 220);
    t->death_number = r.I32(at + 224);
    t->step_type = r.I32(at + 228);
    t->step_number = r.I32(at + 232);
}

// Builds a template, not a running emitter: the zeroed record has no particle array and no
// remaining delay. It is freed through FreeEmitterAsset once it is in the table.
ParticleEmitterRecord* NewEmitterAsset(const ImageReader& r, uint64_t at, const char* name, int32_t type) {
    auto* e = new ParticleEmitterRecord{};
    e->name = CopyText(name);
    e->enabled = r.U32(at + 4) != 0;
    e->mode = r.I32(at + 8);
    e->number = r.F32(at + 12);
    e->relative = r.U32(at + 16) != 0;
    e->delayMin = r.F32(at + 20);
    e->delayMax = r.F32(at + 24);
    e->delayUnit = r.I32(at + 28);
    e->intervalMin = r.F32(at + 32);
    e->intervalMax = r.F32(at + 36);
    e->intervalUnit = r.I32(at + 40);
    e->distribution = r.I32(at + 44);
    e->shape = r.I32(at + 48);
    const float x = r.F32(at + 52), y = r.F32(at + 56), w = r.F32(at + 60), h = r.F32(at + 64);
    // The record stores a centre and a full size, while the emitter wants edges. With x = 100 and
    // w = 40 the region runs from 80 to 120.
    e->xmin = x - w / 2;
    e->xmax = x + w / 2;
    e->ymin = y - h / 2;
    e->ymax = y + h / 2;
    e->type = type;
    return e;
}

// The entry is set to null, not erased, so other emitter ids stay valid and a second call for the
// same index does nothing. The particle type that the emitter names is left alone; whoever owns it
// destroys it.
void FreeEmitterAsset(int32_t index) {
    if (index < 0 || size_t(index) >= g_ParticleEmitterAssets.size()) return;
    ParticleEmitterRecord* e = g_ParticleEmitterAssets[size_t(index)];
    if (e == nullptr) return;
    std::free(e->name);
    delete e;
    g_ParticleEmitterAssets[size_t(index)] = nullptr;
}

// Types the data file's emitter assets made (they belong to no asset).
std::vector<int32_t> s_fileTypes;

}  // namespace particle_asset_cpp

// Works in two passes: the first checks every record, the second creates. A file rejected in the
// first pass therefore leaves no types or emitter assets behind. Offsets count from the start of
// the image, not of the chunk.
bool PSEM_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    namespace pa = particle_asset_cpp;
    std::vector<uint32_t> offsets;
    if (!pa::ReadHeader("PSEM", body, size, &offsets)) return false;
    const ImageReader r{image, imageSize};
    std::vector<const char*> names(offsets.size(), nullptr);
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t at = offsets[i];
        // A zero offset marks an empty entry. It needs no checks, and the second pass gives it a
        // null so that the following emitters keep their numbers.
        if (at == 0) continue;
        if (!r.Has(at, kPsemRecordSize)) {
            g_ErrorConsole->Output("PSEM: emitter %zu: its record lies outside the file\n", i);
            return false;
        }
        if (!ImageText(image, imageSize, r.U32(at), &names[i])) {
            g_ErrorConsole->Output("PSEM: emitter %zu: its name lies outside the file\n", i);
            return false;
        }
    }
    // Everything checked: make the types and the emitter assets.
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t at = offsets[i];
        if (at == 0) {
            g_ParticleEmitterAssets.push_back(nullptr);
            continue;
        }
        const int32_t type = ParticleType_Create();
        pa::FillType(ParticleType_Get(type), r, at);
        // Remembered apart from the emitter, because freeing an emitter asset does not destroy its
        // type; ParticleSystemAsset_FreeAll works through this list.
        pa::s_fileTypes.push_back(type);
        g_ParticleEmitterAssets.push_back(pa::NewEmitterAsset(r, at, names[i], type));
    }
    return true;
}

// Checks everything before it adds anything, as PSEM_Load does. The emitter table must already be
// filled, since each listed emitter is checked against its present size.
bool PSYS_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    namespace pa = particle_asset_cpp;
    std::vector<uint32_t> offsets;
    if (!pa::ReadHeader("PSYS", body, size, &offsets)) return false;
    const ImageReader r{image, imageSize};
    std::vector<const char*> names(offsets.size(), nullptr);
    const size_t emitterAssets = g_ParticleEmitterAssets.size();
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t at = offsets[i];
        if (at == 0) continue;
        if (!r.Has(at, kPsysRecordSize)) {
            g_ErrorConsole->Output("PSYS: system %zu: its record lies outside the file\n", i);
            return false;
        }
        if (!ImageText(image, imageSize, r.U32(at), &names[i])) {
            g_ErrorConsole->Output("PSYS: system %zu: its name lies outside the file\n", i);
            return false;
        }
        const int32_t count = r.I32(uint64_t(at) + 20);
        // The emitter list follows directly after the fixed part of the record, so its length can
        // only be tested once the count has been read. The count is bounded before its size in
        // bytes is worked out.
        if (count < 0 || uint32_t(count) > pa::kMaxEntries || !r.Has(uint64_t(at) + kPsysRecordSize, uint64_t(count) * 4)) {
            g_ErrorConsole->Output("PSYS: system %zu: its %d emitters do not fit in the file\n", i, count);
            return false;
        }
        for (int32_t k = 0; k < count; ++k) {
            const uint32_t e = r.U32(uint64_t(at) + kPsysRecordSize + uint64_t(k) * 4);
            // This proves the index is within the table, not that an emitter is there: the entry
            // may be null, and the code that makes or bursts a system skips it.
            if (e >= emitterAssets) {
                g_ErrorConsole->Output("PSYS: system %zu: emitter %d names entry %u of %zu\n", i, k, e, emitterAssets);
                return false;
            }
        }
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t at = offsets[i];
        if (at == 0) {
            g_ParticleSystemAssets.push_back(nullptr);
            continue;
        }
        auto* a = new ParticleSystemAsset{};
        // Taken before the push, so it is the position the asset is about to get. Null entries
        // count too: after four assets and one empty entry the next index is 5.
        a->index = int32_t(g_ParticleSystemAssets.size());
        a->name = pa::CopyText(names[i]);
        a->xorigin = r.I32(uint64_t(at) + 4);
        a->yorigin = r.I32(uint64_t(at) + 8);
        a->newToOld = r.I32(uint64_t(at) + 12);
        a->globalSpace = r.U32(uint64_t(at) + 16) != 0;
        const int32_t count = r.I32(uint64_t(at) + 20);
        // The owned lists stay empty for assets read from the file. Several systems may name the
        // same emitter, so freeing one of them must not free its emitters.
        a->emitters.reserve(size_t(count));
        for (int32_t k = 0; k < count; ++k)
            a->emitters.push_back(int32_t(r.U32(uint64_t(at) + kPsysRecordSize + uint64_t(k) * 4)));
        g_ParticleSystemAssets.push_back(a);
    }
    return true;
}

ParticleSystemAsset* ParticleSystemAsset_Get(int32_t index) {
    if (index < 0 || size_t(index) >= g_ParticleSystemAssets.size()) return nullptr;
    return g_ParticleSystemAssets[size_t(index)];
}
bool ParticleSystemAsset_IsValid(int32_t index) { return ParticleSystemAsset_Get(index) != nullptr; }

// Releases the asset with the emitters and types it owns; emitters it merely lists survive. Its id
// is not given to another asset here, and later lookups return null.
void ParticleSystemAsset_Free(int32_t index) {
    ParticleSystemAsset* a = ParticleSystemAsset_Get(index);
    if (a == nullptr) return;
    g_ParticleSystemAssets[size_t(index)] = nullptr;
    std::free(a->name);
    for (int32_t e : a->ownedEmitters) particle_asset_cpp::FreeEmitterAsset(e);
    for (int32_t t : a->ownedTypes)
        if (ParticleType_Exists(t)) ParticleType_Destroy(t);
    delete a;
}

// Systems go first, because freeing them releases owned emitters through the emitter table. Those
// entries are then null, so the emitter loop frees just what is left and nothing is freed twice.
void ParticleSystemAsset_FreeAll() {
    namespace pa = particle_asset_cpp;
    for (size_t i = 0; i < g_ParticleSystemAssets.size(); ++i) ParticleSystemAsset_Free(int32_t(i));
    g_ParticleSystemAssets.clear();
    for (size_t i = 0; i < g_ParticleEmitterAssets.size(); ++i) pa::FreeEmitterAsset(int32_t(i));
    g_ParticleEmitterAssets.clear();
    for (int32_t t : pa::s_fileTypes) ParticleType_Destroy(t);
    pa::s_fileTypes.clear();
}

bool ParticleSystemAsset_Exists(int32_t index) { return ParticleSystemAsset_IsValid(index); }
// The text still belongs to the asset, so the pointer must not be freed and is dead once the asset
// is.
const char* ParticleSystemAsset_Name(int32_t index) {
    ParticleSystemAsset* a = ParticleSystemAsset_Get(index);
    return a != nullptr ? a->name : nullptr;
}
// Matches the case exactly and returns the lowest index when names repeat.
int32_t ParticleSystemAsset_Find(const char* name) {
    if (name == nullptr) return -1;
    for (ParticleSystemAsset* a : g_ParticleSystemAssets)
        if (a != nullptr && a->name != nullptr && std::strcmp(a->name, name) == 0) return a->index;
    return -1;
}
// Counts entries, empty and freed ones included, so it is a bound for walking the ids and not the
// number of live assets.
int32_t ParticleSystemAsset_Count() { return int32_t(g_ParticleSystemAssets.size()); }

namespace particle_asset_cpp {

ParticleEmitterRecord* EmitterAsset(int32_t index) {
    if (index < 0 || size_t(index) >= g_ParticleEmitterAssets.size()) return nullptr;
    return g_ParticleEmitterAssets[size_t(index)];
}

}  // namespace particle_asset_cpp

// Copies the asset's settings into a new system, which can therefore outlive the asset, though its
// emitters still name particle types by index. Returns -1 if the asset or the new system does not
// exist.
int32_t ParticleSystem_CreateFromAsset(int32_t asset, int32_t layerId, bool persistent,
                                       CLayerParticleElement* element, int32_t id) {
    namespace pa = particle_asset_cpp;
    ParticleSystemAsset* a = ParticleSystemAsset_Get(asset);
    if (a == nullptr) return -1;
    // When an element is given it decides the placement and layerId is ignored. The free-standing
    // value also goes the first way, with -1 as its layer.
    const int32_t sid = element != nullptr || layerId == kParticleSystemFreeStanding
                            ? ParticleSystem_Create(-1, persistent, element, id)
                            : ParticleSystem_CreateOnLayer(layerId, persistent, id);
    ParticleSystemRecord* s = ParticleSystem_Get(sid);
    if (s == nullptr) return -1;
    s->originAsset = asset;
    s->xorigin = float(a->xorigin);
    s->yorigin = float(a->yorigin);
    // The asset stores the opposite sense, so zero there means old to new.
    s->oldToNew = a->newToOld == 0;
    s->globalSpace = a->globalSpace;
    // The list is walked from its end: for emitters A, B, C the first one created is C.
    // ParticleSystem_Burst pairs slots in the same reversed order. Testing before the decrement
    // keeps the unsigned counter from wrapping, also for an empty list.
    for (size_t k = a->emitters.size(); k-- > 0;) {
        const ParticleEmitterRecord* from = pa::EmitterAsset(a->emitters[k]);
        if (from == nullptr) continue;
        const int32_t slot = ParticleEmitter_Create(sid);
        ParticleEmitterRecord* e = ParticleEmitter_Get(sid, slot);
        if (e == nullptr) continue;
        e->name = pa::CopyText(from->name);
        e->enabled = from->enabled;
        e->mode = from->mode;
        e->number = from->number;
        e->relative = from->relative;
        e->distribution = from->distribution;
        e->shape = from->shape;
        e->xmin = from->xmin;
        e->xmax = from->xmax;
        e->ymin = from->ymin;
        e->ymax = from->ymax;
        e->type = from->type;
        // Passing through float changes nothing for limits read from the file, which were floats
        // already. A limit held as a double, such as 0.1, is rounded to the nearest float.
        e->delayMin = float(from->delayMin);
        e->delayMax = float(from->delayMax);
        e->delayUnit = from->delayUnit;
        // The roll gets nothing but the record, so the limits and unit have to be in place first.
        // The remaining delay it leaves decides below whether a burst goes off at once.
        ParticleEmitter_RollDelay(e);
        e->intervalMin = float(from->intervalMin);
        e->intervalMax = float(from->intervalMax);
        e->intervalUnit = from->intervalUnit;
        ParticleEmitter_RollInterval(e);
        // A disabled emitter still gets its slot and full settings; it just is not started.
        if (!e->enabled) continue;
        if (e->mode == 0) ParticleEmitter_Stream(sid, slot, e->type, e->number);
        else if (e->delayRemaining <= 0) ParticleEmitter_Burst(sid, slot, e->type, e->number);
    }
    return sid;
}

// Emits one asset's particles once into an existing system. Just region, shape, distribution, type
// and number are used; the mode, delays and intervals of the asset's emitters and the asset's
// origin play no part.
void ParticleSystem_Burst(int32_t system, float x, float y, int32_t asset) {
    namespace pa = particle_asset_cpp;
    ParticleSystemRecord* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        g_DebugConsole->Output("part_particles_burst :: particle system does not exist!\n");
        return;
    }
    ParticleSystemAsset* a = ParticleSystemAsset_Get(asset);
    if (a == nullptr) {
        g_DebugConsole->Output("part_particles_burst :: particle system asset does not exist!\n");
        return;
    }
    // A free slot that receives particles is taken into use, so that they age
    // and die like any others (and so that the slots made below are new ones).
    std::vector<int32_t> slots;
    for (int32_t i = 0; i < s->slotCount; ++i) {
        // Disabled slots are passed over and do not count towards the number needed. A system with
        // two enabled slots and one disabled needs three new ones for an asset of five emitters.
        if (!s->slots[i]->enabled) continue;
        if (!s->slots[i]->inUse) ParticleEmitter_TakeIntoUse(system, i);
        slots.push_back(i);
    }
    while (slots.size() < a->emitters.size()) {
        const int32_t made = ParticleEmitter_Create(system);
        // If no more emitters can be made, the burst goes on with the slots it has.
        if (made < 0) break;
        slots.push_back(made);
    }
    // Fetched again because emitters may have been added since the pointer was first taken.
    s = ParticleSystem_Get(system);
    for (size_t k = 0; k < a->emitters.size() && k < slots.size(); ++k) {
        // Slots are matched with the asset's emitters from the last to the first. If A, B, C have
        // just two slots, C and B are emitted and A is dropped.
        const ParticleEmitterRecord* from = pa::EmitterAsset(a->emitters[a->emitters.size() - 1 - k]);
        // An empty or disabled emitter emits nothing but still uses up its slot, so the pairing of
        // the others does not shift.
        if (from == nullptr || !from->enabled) continue;
        // The region is moved by the burst position and passed as corner and size: edges -20 and
        // 20 with x = 300 give a left edge of 280 and a width of 40.
        ParticleEmitter_EmitInRegion(s, slots[k], from->xmin + x, from->ymin + y, from->xmax - from->xmin,
                                     from->ymax - from->ymin, from->shape, from->distribution, from->type,
                                     from->number);
    }
}
