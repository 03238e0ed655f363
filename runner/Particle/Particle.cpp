// Particle types, the system registry, emitter slots, particle birth,
// emission, the per-frame update and the layer binding.
#include "runner/Particle/Particle.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Debug/ProfileScope.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Support/RandomGenerator.h"
#include "runner/Particle/ParticleDraw.h"
#include "runner/Particle/ParticleEffect.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sprite/Sprite_Class.h"

// Keeps particle types and particle systems in shared tables and runs the particles' lives from
// birth to removal. A type is a set of ranges and rates found by index; a system owns emitter
// slots, and each slot owns its array of particle records. An update rebuilds the system's
// transform, then ages, moves and recolours each active slot's particles, and last counts down the
// delay or interval that triggers a new burst. Bursts pass through the region code, which picks
// points, to the spawn code, which fills records from the type. A system is shown through an
// element on a room layer, so persistent systems are detached when a room ends and attached again
// when the next one starts.
bool g_ParticleEffectTypesMade = false;

namespace particle_cpp {

constexpr float kPi = 3.1415927f;
constexpr float kDegToRad = 0.017453292f;

std::vector<ParticleTypeRecord*> s_types;

double Rand01() { return Random_Real(1.0); }

// Resets a type but carries color4 to color6 and the additive flag across the wipe, so clearing a
// type does not undo its blend setting. Fields not assigned below take the record's own initial
// values.
void TypeDefaults(ParticleTypeRecord* t) {
    const uint32_t c4 = t->color4, c5 = t->color5, c6 = t->color6;
    const bool additive = t->additive;
    *t = ParticleTypeRecord{};
    t->sprite = -1;
    t->frame = 0;
    t->animate = true;
    t->stretch = false;
    t->random = false;
    t->shape = 0;
    t->size_xmin = t->size_xmax = t->size_ymin = t->size_ymax = 1.0f;
    t->xscale = t->yscale = 1.0f;
    t->life_min = t->life_max = 100;
    // Directions are in degrees and UpdateMotion subtracts the sine from y, so 270 pulls towards
    // larger y.
    t->grav_dir = 270.0f;
    t->color_mode = 0;
    t->color1 = t->color2 = t->color3 = 0xFFFFFFu;
    t->color4 = c4;
    t->color5 = c5;
    t->color6 = c6;
    t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
    t->additive = additive;
}

// --- the registry ---
std::vector<ParticleSystemRecord*> s_low;
std::vector<ParticleSystemRecord*> s_high;  // sorted by id; size() is the count
// A bookkeeping figure kept apart from the vector's real capacity. It doubles when the table
// reaches it and halves in ParticleSystem_Destroy when the table falls to a quarter of it.
int32_t s_highCapacity = 2;
// One-entry cache for lookups in the high table. It holds a bare pointer, so it must be cleared
// before the record it points to is deleted.
ParticleSystemRecord* s_lastHit = nullptr;
// Layer names held between room end and room start, indexed by enumeration position. Entries are
// malloc-style copies owned here and released with free; null means that no name was kept.
std::vector<char*> s_savedNames;
// Ids whose depth changed and whose layer element has not been moved yet. A live id appears at
// most once; -1 marks an entry whose system has since been destroyed.
std::vector<int32_t> s_pendingDepth;
// Counts slots with inUse set, over all systems. Code that changes inUse, or deletes a slot that
// has it set, must adjust this number too.
int32_t s_liveEmitters = 0;

// Enumeration: low slots in index order, then the high table.
int64_t Positions() { return int64_t(s_low.size()) + int64_t(s_high.size()); }
// Treats both tables as one list: with 3 low slots, position 4 is s_high[1]. Null means either an
// empty low slot or a position past the end, and loops here rely on both being skippable.
ParticleSystemRecord* AtPosition(int64_t i) {
    if (i < 0) return nullptr;
    if (i < int64_t(s_low.size())) return s_low[size_t(i)];
    i -= int64_t(s_low.size());
    return i < int64_t(s_high.size()) ? s_high[size_t(i)] : nullptr;
}

void SetIdentity(float* m) {
    // In a 4 by 4 matrix stored flat, the diagonal sits at indices 0, 5, 10 and 15, the multiples
    // of 5.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Resets settings only: inUse, the particle array and its count are left alone, so living
// particles survive. The old name is freed, so it must be null or a malloc-style allocation.
void EmitterDefaults(ParticleEmitterRecord* e) {
    e->enabled = true;
    e->mode = -1;
    e->number = 0;
    e->relative = false;
    e->delayMin = e->delayMax = e->delayRemaining = 0;
    e->delayUnit = 1;
    // With a remaining interval of 0 the countdown expires on every update, so an emitter with
    // default timing emits its streamed number each update. The default number of 0 keeps it
    // silent until then.
    e->intervalMin = e->intervalMax = e->intervalRemaining = 0;
    e->intervalUnit = 1;
    e->xmin = e->xmax = e->ymin = e->ymax = 0;
    e->distribution = 0;
    e->shape = 0;
    e->type = 0;
    std::free(e->name);
    e->name = nullptr;
    e->destroyedWithParticles = false;
}

void FreeParticles(ParticleEmitterRecord* e) {
    // Walks the capacity, not the count, because records of dead particles stay allocated beyond
    // count for reuse. Entries that were never filled are null, which delete accepts.
    for (int32_t i = 0; i < e->capacity; ++i) delete e->particles[i];
    std::free(e->particles);
    e->particles = nullptr;
    e->capacity = 0;
    e->count = 0;
}

// Returns a slot whether or not it is in use, unlike ParticleEmitter_Get. The update code needs
// this to reach destroyed emitters that still have particles.
ParticleEmitterRecord* Slot(ParticleSystemRecord* s, int32_t index) {
    if (s == nullptr || index < 0 || index >= s->slotCount) return nullptr;
    return s->slots[index];
}

// Grows the particle array so that it holds at least want entries (new ones
// null). False when want passes the per-slot limit.
bool Reserve(ParticleEmitterRecord* e, int64_t want) {
    if (want <= e->capacity) return true;
    // Callers ask for count + n + 100 after holding count + n to the limit, so the extra 100 here
    // lets their spare room through.
    if (want > int64_t(kParticleSlotLimit) + 100) return false;
    auto* grown = static_cast<ParticleRecord**>(std::realloc(e->particles, size_t(want) * sizeof(ParticleRecord*)));
    // When realloc fails the old array is still valid and still owned by the emitter, so nothing
    // is assigned before this check.
    if (grown == nullptr) return false;
    // Null tells Particle_Spawn that the entry has no record to reuse and needs a new one.
    for (int64_t i = e->capacity; i < want; ++i) grown[i] = nullptr;
    e->particles = grown;
    e->capacity = int32_t(want);
    return true;
}

CRoom* s_roomOverride = nullptr;

// Triangle wave for t from 0 to 4, with results from -1 to 1: 0 gives -1, 2 gives 1, 3 gives 0 and
// 4 gives -1 again.
float Tri(float t) { return (t > 2.0f ? 4.0f - t : t) - 1.0f; }

// One step in a time unit: a frame, or the frame's delta time in seconds.
double StepIn(int32_t unit) {
    if (unit == 1) return 1.0;
    // The factor treats deltaTime as microseconds: 20000 becomes 0.02. The trip through float
    // rounds the result to single precision.
    return double(float(double(g_FrameTiming.deltaTime) * 0.000001));
}

// A spawn count from a number: -N gives one with chance 1/N.
int32_t SpawnCount(int32_t n) {
    if (n < 0) {
        // For n = -4 the draw is scaled to 0..4 and truncated, so one particle results when the
        // draw is below 0.25.
        const int32_t k = int32_t(std::trunc(Rand01() * -double(n)));
        return k == 0 ? 1 : 0;
    }
    return n;
}

}  // namespace particle_cpp

namespace pc = particle_cpp;

// === types ======================================================================================

ParticleTypeRecord* ParticleType_Get(int32_t index) {
    // Returns null for an index out of range and also for a destroyed type, whose slot stays in
    // the table as null.
    if (index < 0 || index >= int32_t(pc::s_types.size())) return nullptr;
    return pc::s_types[size_t(index)];
}

// Takes the lowest free index before growing the table. Particles store their type as an index, so
// any still alive from a destroyed type follow the new type once its index is reused.
int32_t ParticleType_Create() {
    auto* t = new ParticleTypeRecord{};
    pc::TypeDefaults(t);
    for (size_t i = 0; i < pc::s_types.size(); ++i) {
        if (pc::s_types[i] == nullptr) {
            pc::s_types[i] = t;
            return int32_t(i);
        }
    }
    pc::s_types.push_back(t);
    return int32_t(pc::s_types.size() - 1);
}

void ParticleType_Destroy(int32_t index) {
    ParticleTypeRecord* t = ParticleType_Get(index);
    if (t == nullptr) return;
    delete t;
    // The slot is emptied, not erased, so the other indices keep their meaning. Living particles
    // of this type still age and die, but UpdateMotion and UpdateLook skip them.
    pc::s_types[size_t(index)] = nullptr;
}

void ParticleType_Clear(int32_t index) {
    if (ParticleTypeRecord* t = ParticleType_Get(index)) pc::TypeDefaults(t);
}

void ParticleType_DestroyAll() {
    for (ParticleTypeRecord* t : pc::s_types) delete t;
    // Emptying the table makes numbering start again at 0, so indices handed out earlier no longer
    // refer to their types.
    pc::s_types.clear();
    pc::s_types.shrink_to_fit();
    g_ParticleEffectTypesMade = false;
}

bool ParticleType_Exists(int32_t index) { return ParticleType_Get(index) != nullptr; }
// Counts slots, destroyed ones included; ParticleType_CountLive gives the number of types that
// exist.
int32_t ParticleType_Count() { return int32_t(pc::s_types.size()); }

// Both out parameters may be null. With no live type the highest index is reported as -1.
int32_t ParticleType_CountLive(int32_t* highest, int32_t* slots) {
    int32_t live = 0, high = -1;
    for (size_t i = 0; i < pc::s_types.size(); ++i) {
        if (pc::s_types[i] != nullptr) {
            ++live;
            high = int32_t(i);
        }
    }
    if (highest != nullptr) *highest = high;
    if (slots != nullptr) *slots = int32_t(pc::s_types.size());
    return live;
}

// Declares t in the calling function and returns early when the type does not exist, so it fits
// only void functions and can be used once per scope. The setters built on it silently ignore a
// bad index.
#define PT_WITH(index) \
    ParticleTypeRecord* t = ParticleType_Get(index); \
    if (t == nullptr) return

void ParticleType_SetShape(int32_t index, int32_t shape) {
    PT_WITH(index);
    t->shape = shape;
    // A shape replaces the sprite, while ParticleType_SetSprite leaves the stored shape as it was.
    t->sprite = -1;
}
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random) {
    PT_WITH(index);
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->random = random;
}
void ParticleType_SetSubimage(int32_t index, int32_t image) {
    PT_WITH(index);
    t->frame = image;
}
// Gives both axes the same range. Particle_Spawn uses one random draw for both sizes, so such a
// particle is born with equal x and y size.
void ParticleType_SetSize(int32_t index, float min, float max, float incr, float wiggle) {
    ParticleType_SetSizeX(index, min, max, incr, wiggle);
    ParticleType_SetSizeY(index, min, max, incr, wiggle);
}
void ParticleType_SetSizeX(int32_t index, float min, float max, float incr, float wiggle) {
    PT_WITH(index);
    t->size_xmin = min;
    t->size_xmax = max;
    t->size_xincr = incr;
    t->size_xwiggle = wiggle;
}
void ParticleType_SetSizeY(int32_t index, float min, float max, float incr, float wiggle) {
    PT_WITH(index);
    t->size_ymin = min;
    t->size_ymax = max;
    t->size_yincr = incr;
    t->size_ywiggle = wiggle;
}
void ParticleType_SetScale(int32_t index, float xscale, float yscale) {
    PT_WITH(index);
    t->xscale = xscale;
    t->yscale = yscale;
}
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max) {
    PT_WITH(index);
    t->life_min = min;
    t->life_max = max;
}
// A negative number is a chance: -10 means one particle in about one update out of ten. A step
// type equal to the type itself is not spawned; UpdateLife reports an error instead.
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type) {
    PT_WITH(index);
    t->step_number = number;
    t->step_type = type;
}
// Follows the same rule for negative numbers as the step setting. Here the type may name itself,
// because the same-type check in UpdateLife covers step spawning only.
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type) {
    PT_WITH(index);
    t->death_number = number;
    t->death_type = type;
}
void ParticleType_SetSpeed(int32_t index, float min, float max, float incr, float wiggle) {
    PT_WITH(index);
    t->speed_min = min;
    t->speed_max = max;
    t->speed_incr = incr;
    t->speed_wiggle = wiggle;
}
void ParticleType_SetDirection(int32_t index, float min, float max, float incr, float wiggle) {
    PT_WITH(index);
    t->dir_min = min;
    t->dir_max = max;
    t->dir_incr = incr;
    t->dir_wiggle = wiggle;
}
void ParticleType_SetOrientation(int32_t index, float min, float max, float incr, float wiggle, bool relative) {
    PT_WITH(index);
    t->ang_min = min;
    t->ang_max = max;
    t->ang_incr = incr;
    t->ang_wiggle = wiggle;
    t->ang_relative = relative;
}
void ParticleType_SetGravity(int32_t index, float amount, float direction) {
    PT_WITH(index);
    t->grav_amount = amount;
    t->grav_dir = direction;
}
// The mode tells Particle_ComputeColour how to read the colour fields: 0 is one fixed colour, 1
// and 2 blend over the lifetime, 3 and 4 draw channels from ranges, and 5 is a random mix chosen
// at birth.
void ParticleType_SetColour1(int32_t index, uint32_t c1) {
    PT_WITH(index);
    t->color_mode = 0;
    t->color1 = c1;
}
void ParticleType_SetColour2(int32_t index, uint32_t c1, uint32_t c2) {
    PT_WITH(index);
    t->color_mode = 1;
    t->color1 = c1;
    t->color2 = c2;
}
void ParticleType_SetColour3(int32_t index, uint32_t c1, uint32_t c2, uint32_t c3) {
    PT_WITH(index);
    t->color_mode = 2;
    t->color1 = c1;
    t->color2 = c2;
    t->color3 = c3;
}
// The six values are three min and max pairs, one pair per channel, in the order in which
// Particle_ComputeColour reads them.
static void SetSix(ParticleTypeRecord* t, int32_t mode, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                   uint32_t f) {
    t->color_mode = mode;
    t->color1 = a;
    t->color2 = b;
    t->color3 = c;
    t->color4 = d;
    t->color5 = e;
    t->color6 = f;
}
void ParticleType_SetColourRGB(int32_t index, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax,
                               uint32_t bmin, uint32_t bmax) {
    PT_WITH(index);
    SetSix(t, 3, rmin, rmax, gmin, gmax, bmin, bmax);
}
void ParticleType_SetColourHSV(int32_t index, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax,
                               uint32_t vmin, uint32_t vmax) {
    PT_WITH(index);
    SetSix(t, 4, hmin, hmax, smin, smax, vmin, vmax);
}
void ParticleType_SetColourMix(int32_t index, uint32_t c1, uint32_t c2) {
    PT_WITH(index);
    t->color_mode = 5;
    t->color1 = c1;
    t->color2 = c2;
}
void ParticleType_SetAlpha1(int32_t index, float a) {
    PT_WITH(index);
    t->alpha1 = t->alpha2 = t->alpha3 = a;
}
void ParticleType_SetAlpha2(int32_t index, float a1, float a2) {
    PT_WITH(index);
    t->alpha1 = a1;
    // Alpha runs from alpha1 at birth through alpha2 at half life to alpha3 at the end. Using the
    // mean in the middle makes both halves one straight line: 1 and 0 give 0.5 at half life.
    t->alpha2 = (a1 + a2) / 2.0f;
    t->alpha3 = a2;
}
void ParticleType_SetAlpha3(int32_t index, float a1, float a2, float a3) {
    PT_WITH(index);
    t->alpha1 = a1;
    t->alpha2 = a2;
    t->alpha3 = a3;
}
void ParticleType_SetBlend(int32_t index, bool additive) {
    PT_WITH(index);
    t->additive = additive;
}
#undef PT_WITH

// Works from the parameters copied into the particle at birth, so recolouring a type does not
// affect particles already alive. At age 0 it picks the starting colour; later calls recompute
// modes 0 to 2 and leave the others as they were drawn.
uint32_t Particle_ComputeColour(ParticleRecord* p) {
    const uint32_t* c = p->colourParams;
    if (p->age > 0 && p->life > 0) {
        const float age = float(p->age), life = float(p->life);
        switch (p->colourMode) {
            case 0: p->colour = c[0]; break;
            case 1: p->colour = Colour_Merge(c[0], c[1], std::fmin(age / life, 1.0f)); break;
            case 2: {
                // Maps the lifetime to 0..2, one unit per blend. With life 100, age 25 gives 0.5,
                // half way from the first colour to the second, and age 75 gives 1.5, half way
                // from the second to the third.
                const float t = std::fmin(2.0f * age / life, 2.0f);
                p->colour = t < 1.0f ? Colour_Merge(c[0], c[1], t) : Colour_Merge(c[1], c[2], t - 1.0f);
                break;
            }
            // Modes 3 to 5 were drawn at random at birth; drawing them again here would make the
            // particle flicker.
            default: break;
        }
        return p->colour;
    }
    switch (p->colourMode) {
        case 0:
        case 1:
        case 2: p->colour = c[0]; break;
        case 3: {
            // The mask keeps the low byte, so a drawn value of 300 wraps to 44 and cannot spill
            // into the neighbouring channel.
            const uint32_t r = uint32_t(int32_t(Particle_RandomInRange(float(c[0]), float(c[1]), 0))) & 0xFF;
            const uint32_t g = uint32_t(int32_t(Particle_RandomInRange(float(c[2]), float(c[3]), 0))) & 0xFF;
            const uint32_t b = uint32_t(int32_t(Particle_RandomInRange(float(c[4]), float(c[5]), 0))) & 0xFF;
            // Red is in the low byte and blue in the third: r 255, g 128, b 0 gives 255 + 32768 =
            // 33023.
            p->colour = r + g * 256 + b * 65536;
            break;
        }
        case 4: {
            // Unlike the RGB case, values outside 0..255 are clamped and do not wrap.
            auto clamp = [](float v) { return std::fmax(0.0f, std::fmin(255.0f, std::trunc(v))); };
            const float h = clamp(Particle_RandomInRange(float(c[0]), float(c[1]), 0));
            const float s = clamp(Particle_RandomInRange(float(c[2]), float(c[3]), 0));
            const float v = clamp(Particle_RandomInRange(float(c[4]), float(c[5]), 0));
            p->colour = Colour_HSVToRGB(h, s, v);
            break;
        }
        case 5: p->colour = Colour_Merge(c[0], c[1], float(pc::Rand01())); break;
        default: break;
    }
    return p->colour;
}

// === registry ===================================================================================

ParticleSystemRecord* ParticleSystem_Get(int32_t id) {
    if (id < 0) return nullptr;
    // Ids from the base upwards are looked up in the sorted table; smaller ids are direct indices
    // into s_low.
    if (id >= kParticleSystemHighIdBase) {
        if (pc::s_lastHit != nullptr && pc::s_lastHit->id == id) return pc::s_lastHit;
        // Binary search over the half-open range [low, high). It depends on s_high staying sorted
        // by id, which ParticleSystem_Create ensures by inserting in place.
        size_t low = 0, high = pc::s_high.size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            ParticleSystemRecord* s = pc::s_high[mid];
            if (s->id == id) {
                pc::s_lastHit = s;
                return s;
            }
            if (s->id < id) low = mid + 1;
            else high = mid;
        }
        return nullptr;
    }
    return size_t(id) < pc::s_low.size() ? pc::s_low[size_t(id)] : nullptr;
}

bool ParticleSystem_Exists(int32_t id) { return ParticleSystem_Get(id) != nullptr; }
// Includes empty low slots, so it is an upper bound for enumeration and not the number of systems.
int64_t ParticleSystem_SlotCount() { return pc::Positions(); }
int32_t ParticleSystem_HighCapacity() { return pc::s_highCapacity; }
int32_t ParticleEmitter_LiveCount() { return pc::s_liveEmitters; }

CRoom* Particle_CurrentRoom() { return g_RunRoom; }

// A negative id asks for the lowest free low slot. An explicit id goes into the high table as
// given, so the caller must supply an unused one from the high range, the only ids that
// ParticleSystem_Get looks for there.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent, CLayerParticleElement* element, int32_t id) {
    auto* s = new ParticleSystemRecord{};
    if (id >= 0) {
        if (int32_t(pc::s_high.size()) == pc::s_highCapacity) pc::s_highCapacity *= 2;
        size_t pos = 0;
        while (pos < pc::s_high.size() && pc::s_high[pos]->id < id) ++pos;
        pc::s_high.insert(pc::s_high.begin() + std::ptrdiff_t(pos), s);
        s->id = id;
    } else {
        size_t slot = 0;
        while (slot < pc::s_low.size() && pc::s_low[slot] != nullptr) ++slot;
        if (slot == pc::s_low.size()) pc::s_low.push_back(s);
        else pc::s_low[slot] = s;
        s->id = int32_t(slot);
    }
    // ParticleSystem_Clear does not touch this field, so the unattached state has to be set here.
    s->layerElement = -1;
    // Clear finds the system by id, so the record must be in its table with its id set by now. It
    // also resets depth to 0, which is why the layer's depth is applied further down.
    ParticleSystem_Clear(s->id, false);
    if (element != nullptr) {
        element->systemId = s->id;
        s->layerElement = element->id;
    }
    s->destroyAtRoomEnd = !persistent;
    if (layerId >= 0) {
        if (CLayer* l = CLayerManager::GetLayerFromID(Particle_CurrentRoom(), layerId)) s->depth = float(l->depth);
    }
    return s->id;
}

// Returns -1 when a layer is asked for but the target room or the layer cannot be found. Without a
// layer, the element is added to the current room at depth 0.
int32_t ParticleSystem_CreateOnLayer(int32_t layerId, bool persistent, int32_t id) {
    CRoom* current = Particle_CurrentRoom();
    if (layerId >= 0) {
        CRoom* target = CLayerManager::GetTargetRoom();
        if (target == nullptr) return -1;
        CLayer* layer = CLayerManager::GetLayerFromID(target, layerId);
        if (layer == nullptr) return -1;
        if (target == current) {
            CLayerParticleElement* e = CLayerManager::NewParticleElement();
            if (CLayerManager::AddElement(target, layer, e, true) < 0) {
                // The element was not accepted by the layer, so it is handed back before the
                // failure is reported, and no system is created.
                CLayerManager::RemoveElementPtr(target, e, false, false, false);
                return -1;
            }
            return ParticleSystem_Create(layerId, persistent, e, id);
        }
    }
    CLayerParticleElement* e = CLayerManager::NewParticleElement();
    if (current != nullptr) CLayerManager::AddElementAtDepth(current, 0, e, true, true);
    return ParticleSystem_Create(layerId, persistent, e, id);
}

// Leaves id, layerElement, destroyAtRoomEnd and the slots alone, so a cleared system keeps its
// identity and its persistence.
static void SystemDefaults(ParticleSystemRecord* s) {
    pc::SetIdentity(s->transform);
    s->depth = 0;
    s->xorigin = s->yorigin = 0;
    s->x = s->y = 0;
    s->angle = 0;
    s->globalSpace = false;
    s->originAsset = -1;
    s->oldToNew = true;
    s->autoUpdate = true;
    s->autoDraw = true;
    s->colour = 0xFFFFFFu;
    s->alpha = 1.0f;
}

// Replaces the element with a new one at the given depth. Only the system id is carried over;
// scale, angle or offset set on the old element are not copied.
static void Reattach(ParticleSystemRecord* s, int32_t depth) {
    CRoom* room = Particle_CurrentRoom();
    if (room == nullptr) return;
    if (s->layerElement >= 0) CLayerManager::RemoveElement(room, s->layerElement, false, false, false);
    CLayerParticleElement* e = CLayerManager::NewParticleElement();
    e->systemId = s->id;
    s->layerElement = CLayerManager::AddElementAtDepth(room, depth, e, true, true);
}

// Removes the particles and the emitters and restores the defaults, so emitter indices obtained
// earlier are void afterwards.
void ParticleSystem_Clear(int32_t id, bool reattach) {
    ParticleSystemRecord* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    ParticleSystem_ClearParticles(id);
    ParticleSystem_FreeEmitters(id);
    SystemDefaults(s);
    if (!reattach) return;
    CRoom* room = Particle_CurrentRoom();
    if (room == nullptr) return;
    CLayer* layer = nullptr;
    // An element already on a layer at depth 0 matches the reset depth and is kept; otherwise it
    // is moved there.
    if (s->layerElement >= 0 && CLayerManager::GetElementFromID(room, s->layerElement, &layer) != nullptr &&
        layer != nullptr && layer->depth == 0)
        return;
    Reattach(s, 0);
}

void ParticleSystem_Destroy(int32_t id) {
    ParticleSystemRecord* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    ParticleSystem_Clear(id, false);
    if (s->layerElement >= 0 && Particle_CurrentRoom() != nullptr)
        CLayerManager::RemoveElement(Particle_CurrentRoom(), s->layerElement, false, false, false);
    // A later system may be given the same low id, so the queued entry is disabled; otherwise the
    // newcomer would be moved for a change it never made.
    for (int32_t& pending : pc::s_pendingDepth)
        if (pending == id) pending = -1;
    if (id >= kParticleSystemHighIdBase) {
        // The cache must let go before the record is deleted below, or the next lookup could read
        // freed memory.
        if (pc::s_lastHit == s) pc::s_lastHit = nullptr;
        for (size_t i = 0; i < pc::s_high.size(); ++i) {
            if (pc::s_high[i] == s) {
                pc::s_high.erase(pc::s_high.begin() + std::ptrdiff_t(i));
                break;
            }
        }
        const int32_t count = int32_t(pc::s_high.size());
        // With a capacity of 8, dropping to 2 systems lowers it to 4. An empty table keeps its
        // figure.
        if (count >= 1 && count <= pc::s_highCapacity / 4) pc::s_highCapacity /= 2;
    } else {
        // Low ids are indices, so the slot is nulled and not erased; the other systems keep their
        // ids.
        pc::s_low[size_t(id)] = nullptr;
    }
    delete s;
}

void ParticleSystem_DestroyAll() {
    for (int64_t i = 0; i < pc::Positions();) {
        ParticleSystemRecord* s = pc::AtPosition(i);
        if (s == nullptr) {
            ++i;
            continue;
        }
        // Read before the destroy call, which deletes the record. Destroying a high system shifts
        // the next one into this position, so i advances only after a low one.
        const bool high = s->id >= kParticleSystemHighIdBase;
        ParticleSystem_Destroy(s->id);
        if (!high) ++i;
    }
    pc::s_high.clear();
    pc::s_highCapacity = 2;
    pc::s_low.clear();
    pc::s_lastHit = nullptr;
    pc::s_pendingDepth.clear();
}

void Particle_ClearAll() {
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    ParticleEffect_Reset();
}

void Particle_Shutdown() {
    for (int64_t i = 0; i < pc::Positions(); ++i) {
        if (ParticleSystemRecord* s = pc::AtPosition(i)) {
            ParticleSystem_ClearParticles(s->id);
            ParticleSystem_FreeEmitters(s->id);
        }
    }
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    // Names are still held here if a room ended and no room start followed to release them.
    for (char* n : pc::s_savedNames) std::free(n);
    pc::s_savedNames.clear();
    Particle_FreeTextures();
}

void ParticleSystem_FreeEmitters(int32_t id) {
    ParticleSystemRecord* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    for (int32_t i = 0; i < s->slotCount; ++i) {
        ParticleEmitterRecord* e = s->slots[i];
        if (e == nullptr) continue;
        // ParticleEmitter_Destroy has already subtracted emitters that are no longer in use, so
        // only the others count here.
        if (e->inUse) --pc::s_liveEmitters;
        pc::FreeParticles(e);
        std::free(e->name);
        delete e;
    }
    std::free(s->slots);
    // A null array with a count of 0 lets ParticleEmitter_Create grow it again, since realloc on
    // null acts as malloc.
    s->slots = nullptr;
    s->slotCount = 0;
}

// The highest value is an enumeration position, not a system id; the two differ for systems in the
// high table. It is -1 when there are none.
int32_t ParticleSystem_CountLive(int32_t* highest, int32_t* positions) {
    int32_t live = 0;
    int64_t high = -1;
    for (int64_t i = 0; i < pc::Positions(); ++i) {
        if (pc::AtPosition(i) != nullptr) {
            ++live;
            high = i;
        }
    }
    if (highest != nullptr) *highest = int32_t(high);
    if (positions != nullptr) *positions = int32_t(pc::Positions());
    return live;
}

// Declares s and returns from the calling void function when the system does not exist.
#define PS_WITH(id) \
    ParticleSystemRecord* s = ParticleSystem_Get(id); \
    if (s == nullptr) return

void ParticleSystem_SetPosition(int32_t id, float x, float y) {
    PS_WITH(id);
    s->x = x;
    s->y = y;
}
void ParticleSystem_SetAngle(int32_t id, float angle) {
    PS_WITH(id);
    s->angle = angle;
}
void ParticleSystem_SetColour(int32_t id, uint32_t colour, float alpha) {
    PS_WITH(id);
    s->colour = colour;
    s->alpha = alpha;
}
void ParticleSystem_SetDrawOrder(int32_t id, bool oldToNew) {
    PS_WITH(id);
    s->oldToNew = oldToNew;
}
void ParticleSystem_SetAutoUpdate(int32_t id, bool flag) {
    PS_WITH(id);
    s->autoUpdate = flag;
}
void ParticleSystem_SetAutoDraw(int32_t id, bool flag) {
    PS_WITH(id);
    s->autoDraw = flag;
}
void ParticleSystem_SetGlobalSpace(int32_t id, bool flag) {
    PS_WITH(id);
    s->globalSpace = flag;
}
// The matrix holds only until the next ParticleSystem_Update, which rebuilds the whole transform
// from position, angle and layer element.
void ParticleSystem_SetMatrix(int32_t id, const float* m) {
    PS_WITH(id);
    if (m != nullptr) std::memcpy(s->transform, m, sizeof s->transform);
}
// Stores the depth at once but leaves the layer move to ParticleSystem_ApplyDepthChanges, so
// several changes in between cost one move.
void ParticleSystem_SetDepth(int32_t id, float depth) {
    PS_WITH(id);
    s->depth = depth;
    for (int32_t pending : pc::s_pendingDepth)
        if (pending == id) return;
    pc::s_pendingDepth.push_back(id);
}

void ParticleSystem_ApplyDepthChanges() {
    std::vector<int32_t> pending;
    // Takes the list away first, so a depth change queued while this loop runs goes into the fresh
    // list and waits for the next call.
    pending.swap(pc::s_pendingDepth);
    for (int32_t id : pending)
        if (id >= 0) ParticleSystem_ReattachAtDepth(id);
}

void ParticleSystem_ReattachAtDepth(int32_t id) {
    PS_WITH(id);
    Reattach(s, Room_TruncateToInt32(s->depth));
}

void ParticleSystem_SetLayer(int32_t id, int32_t layerId) {
    PS_WITH(id);
    CRoom* room = Particle_CurrentRoom();
    // Remembered before the field is cleared, because a missing layer is handled differently for
    // systems that were attached and for those that were not.
    const bool hadElement = s->layerElement >= 0;
    if (room != nullptr && hadElement) CLayerManager::RemoveElement(room, s->layerElement, false, false, false);
    s->layerElement = -1;
    CRoom* target = CLayerManager::GetTargetRoom();
    // The layer is looked up only when the target room is the current one; otherwise the call
    // continues as if the layer did not exist.
    CLayer* layer = (target != nullptr && target == room) ? CLayerManager::GetLayerFromID(room, layerId) : nullptr;
    CLayerParticleElement* e = CLayerManager::NewParticleElement();
    e->systemId = s->id;
    if (layer != nullptr) {
        const int32_t elementId = CLayerManager::AddElement(room, layer, e, true);
        if (elementId >= 0) {
            s->layerElement = elementId;
            // On a named layer the system takes over the layer's depth, so a later reattachment by
            // depth uses the same value.
            s->depth = float(layer->depth);
            return;
        }
        CLayerManager::RemoveElementPtr(room, e, false, false, false);
        return;
    }
    if (!hadElement && room != nullptr) {
        s->layerElement = CLayerManager::AddElementAtDepth(room, Room_TruncateToInt32(s->depth), e, true, true);
        return;
    }
    // Stays unattached until moved again; the element goes back to the pool.
    CLayerManager::RemoveElementPtr(room, e, false, false, false);
}

int32_t ParticleSystem_GetLayer(int32_t id) {
    ParticleSystemRecord* s = ParticleSystem_Get(id);
    if (s == nullptr || s->layerElement < 0 || Particle_CurrentRoom() == nullptr) return -1;
    CLayer* layer = nullptr;
    if (CLayerManager::GetElementFromID(Particle_CurrentRoom(), s->layerElement, &layer) == nullptr ||
        layer == nullptr)
        return -1;
    return layer->id;
}

void ParticleSystem_RoomEnd() {
    CRoom* room = Particle_CurrentRoom();
    for (char* n : pc::s_savedNames) std::free(n);
    // One entry per position as counted before any system is destroyed. Removals only shrink the
    // list, so each later position still has an entry.
    pc::s_savedNames.assign(size_t(pc::Positions()), nullptr);
    const int64_t positions = pc::Positions();
    // The bound stays at the starting count although high systems may be erased on the way; the
    // positions left over at the end read as null and are skipped.
    for (int64_t i = 0; i < positions; ++i) {
        ParticleSystemRecord* s = pc::AtPosition(i);
        if (s == nullptr) continue;
        CLayer* layer = nullptr;
        CLayerElementBase* element = nullptr;
        if (room != nullptr && s->layerElement >= 0)
            element = CLayerManager::GetElementFromID(room, s->layerElement, &layer);
        if (s->destroyAtRoomEnd) {
            if (element != nullptr && layer != nullptr && layer->dynamic == 0) {
                if (element->Kind() == eLayerElement_Particle)
                    static_cast<CLayerParticleElement*>(element)->systemId = -1;
                // With the link cut on both sides, ParticleSystem_Destroy leaves the element in
                // its layer. On a dynamic layer the link stays and Destroy removes the element.
                s->layerElement = -1;
            }
            const bool high = s->id >= kParticleSystemHighIdBase;
            ParticleSystem_Destroy(s->id);
            // Names are therefore stored under the positions that remain after removal, the ones
            // that room start will see. If positions 3 and 4 are high systems and 3 goes, the
            // other's name is stored at 3.
            if (high) --i;  // the high table shifted down
            continue;
        }
        if (element != nullptr) CLayerManager::RemoveElement(room, s->layerElement, false, false, false);
        // This value is what ParticleSystem_RoomStart looks for when it picks the systems to
        // attach.
        s->layerElement = -1;
        if (layer != nullptr && layer->dynamic == 0 && layer->name != nullptr && size_t(i) < pc::s_savedNames.size())
            pc::s_savedNames[size_t(i)] = strdup(layer->name);
    }
}

void ParticleSystem_RoomStart() {
    CRoom* room = Particle_CurrentRoom();
    // Systems created since the room ended have no saved name; padding with null lets the loop
    // index the list at every position.
    if (pc::s_savedNames.size() < size_t(pc::Positions())) pc::s_savedNames.resize(size_t(pc::Positions()), nullptr);
    for (int64_t i = 0; i < pc::Positions() && room != nullptr; ++i) {
        ParticleSystemRecord* s = pc::AtPosition(i);
        if (s == nullptr || s->layerElement != -1) continue;
        CLayerParticleElement* e = CLayerManager::NewParticleElement();
        e->systemId = s->id;
        int32_t elementId = -1;
        const int32_t depth = Room_TruncateToInt32(s->depth);
        if (const char* name = pc::s_savedNames[size_t(i)]) {
            CLayer* layer = CLayerManager::GetLayerFromName(room, name);
            // The new room may lack a layer of that name, so one is created at the system's own
            // depth.
            if (layer == nullptr) layer = CLayerManager::AddLayer(room, depth, name, kLayerKindRoom);
            if (layer != nullptr) elementId = CLayerManager::AddElement(room, layer, e, true);
        }
        // Covers both systems without a saved name and a failed add to the named layer; these are
        // placed by depth alone.
        if (elementId < 0) elementId = CLayerManager::AddElementAtDepth(room, depth, e, true, true);
        s->layerElement = elementId;
    }
    for (char* n : pc::s_savedNames) std::free(n);
    pc::s_savedNames.clear();
}

// === emitter slots ==============================================================================

ParticleEmitterRecord* ParticleEmitter_Get(int32_t system, int32_t index) {
    // Hides slots that are free or destroyed, even if the latter still hold particles.
    ParticleEmitterRecord* e = pc::Slot(ParticleSystem_Get(system), index);
    return (e != nullptr && e->inUse) ? e : nullptr;
}

int32_t ParticleEmitter_Create(int32_t system) {
    ParticleSystemRecord* s = ParticleSystem_Get(system);
    if (s == nullptr) return -1;
    int32_t index = -1;
    for (int32_t i = 0; i < s->slotCount; ++i) {
        // A destroyed slot whose particles have not run out is passed over; a new emitter there
        // would inherit them.
        if (!s->slots[i]->inUse && !s->slots[i]->destroyedWithParticles) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        auto* grown = static_cast<ParticleEmitterRecord**>(
            std::realloc(s->slots, size_t(s->slotCount + 1) * sizeof(ParticleEmitterRecord*)));
        if (grown == nullptr) return -1;
        s->slots = grown;
        // Only the pointer array moves when it grows. The emitter records are separate
        // allocations, so pointers to them stay valid.
        s->slots[s->slotCount] = new ParticleEmitterRecord{};
        index = s->slotCount++;
    }
    ParticleEmitterRecord* e = s->slots[index];
    e->inUse = true;
    pc::EmitterDefaults(e);
    ++pc::s_liveEmitters;
    return index;
}

// Claims a particular slot as ParticleEmitter_Create would, and does nothing if it is in use or
// still draining.
void ParticleEmitter_TakeIntoUse(int32_t system, int32_t index) {
    ParticleEmitterRecord* e = pc::Slot(ParticleSystem_Get(system), index);
    if (e == nullptr || e->inUse || e->destroyedWithParticles) return;
    pc::EmitterDefaults(e);
    e->inUse = true;
    ++pc::s_liveEmitters;
}

// Ends emission but keeps the slot and its particles. ParticleSystem_Update goes on ageing them
// while the slot is enabled, and clears destroyedWithParticles once the count is 0, which frees
// the slot for reuse.
void ParticleEmitter_Destroy(int32_t system, int32_t index) {
    ParticleEmitterRecord* e = ParticleEmitter_Get(system, index);
    if (e == nullptr) return;
    std::free(e->name);
    e->name = nullptr;
    e->inUse = false;
    e->destroyedWithParticles = true;
    --pc::s_liveEmitters;
}

void ParticleEmitter_DestroyAll(int32_t system) {
    ParticleSystemRecord* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    for (int32_t i = s->slotCount - 1; i >= 0; --i) ParticleEmitter_Destroy(system, i);
}

void ParticleEmitter_Clear(int32_t system, int32_t index) {
    if (ParticleEmitterRecord* e = ParticleEmitter_Get(system, index)) pc::EmitterDefaults(e);
}

void ParticleEmitter_Enable(int32_t system, int32_t index, bool flag) {
    if (ParticleEmitterRecord* e = ParticleEmitter_Get(system, index)) e->enabled = flag;
}

bool ParticleEmitter_Exists(int32_t system, int32_t index) { return ParticleEmitter_Get(system, index) != nullptr; }

// Accepts any existing slot, even one whose emitter is destroyed, because dying particles there
// may still spawn others. An unknown type, or a count below 1, makes nothing.
void Particle_Spawn(ParticleSystemRecord* s, int32_t slot, float x, float y, int32_t type, int32_t n,
                    bool fixedColour, uint32_t colour) {
    ParticleEmitterRecord* e = pc::Slot(s, slot);
    if (e == nullptr || n < 1) return;
    ParticleTypeRecord* t = ParticleType_Get(type);
    if (t == nullptr) return;
    // Checked before count + n + 100 is formed, so that no count overflows.
    if (int64_t(e->count) + int64_t(n) > int64_t(kParticleSlotLimit)) {
        g_DebugConsole->Output("Particle emitter full: %d particles requested beyond the limit of %d\n", n,
                               kParticleSlotLimit);
        n = kParticleSlotLimit - e->count;
        if (n < 1) return;
    }
    // Grows when the array would be exactly full, with 100 entries to spare: count 50, n 10 and
    // capacity 60 leads to 160.
    if (e->capacity <= e->count + n && !pc::Reserve(e, int64_t(e->count) + n + 100)) return;
    for (int32_t k = 0; k < n; ++k) {
        ParticleRecord*& slotRecord = e->particles[e->count];
        // A dead particle's record may be sitting here and is reused without being wiped, so any
        // field that must not carry over from its last life has to be set below.
        if (slotRecord == nullptr) slotRecord = new ParticleRecord{};
        ParticleRecord* p = slotRecord;
        p->x = p->xprevious = x;
        p->y = p->yprevious = y;
        p->alive = true;
        p->type = type;
        p->age = 0;
        // A maximum at or below the minimum yields the minimum, without using up a random draw.
        // Direction, angle and life follow the same rule.
        p->speed = t->speed_max - t->speed_min > 0 ? t->speed_min + float(pc::Rand01()) * (t->speed_max - t->speed_min)
                                                   : t->speed_min;
        p->direction =
            t->dir_max - t->dir_min > 0 ? t->dir_min + float(pc::Rand01()) * (t->dir_max - t->dir_min) : t->dir_min;
        p->angle =
            t->ang_max - t->ang_min > 0 ? t->ang_min + float(pc::Rand01()) * (t->ang_max - t->ang_min) : t->ang_min;
        const int32_t span = t->life_max - t->life_min;
        // The fraction is cut off: a range of 10 to 20 with a draw of 0.55 gives 15.5 and so a
        // life of 15.
        p->life = span > 0 ? int32_t(std::trunc(double(t->life_min) + pc::Rand01() * double(span))) : t->life_min;
        p->colourMode = t->color_mode;
        p->colourParams[0] = t->color1;
        p->colourParams[1] = t->color2;
        p->colourParams[2] = t->color3;
        p->colourParams[3] = t->color4;
        p->colourParams[4] = t->color5;
        p->colourParams[5] = t->color6;
        // Needs age 0 and the six parameters in place, since that is when it draws the starting
        // colour.
        Particle_ComputeColour(p);
        p->alpha = t->alpha1;
        // One draw serves both axes, which keeps them in step: ranges 1..2 and 2..4 with 0.5 give
        // 1.5 by 3.
        const float r = float(pc::Rand01());
        p->xsize = t->size_xmin + r * (t->size_xmax - t->size_xmin);
        p->ysize = t->size_ymin + r * (t->size_ymax - t->size_ymin);
        p->imageStart = t->random ? Random_Integer(10000) : t->frame;
        p->image = float(p->imageStart);
        // In global space the particle must carry the system's rotation itself. With equal scales
        // the arc tangent recovers the angle, so a system turned by 90 adds 90 degrees to the
        // direction.
        if (s->globalSpace)
            p->direction += float(std::atan2(double(s->transform[4]), double(s->transform[0])) * 57.29577951308232);
        // Shifts the particle's phase in the wiggle waves of UpdateMotion, so neighbours do not
        // swing together.
        p->seed = Random_Integer(100000);
        // Switching to mode 0 as well as setting the colour keeps later updates from restoring the
        // type's colours.
        if (fixedColour) {
            p->colourMode = 0;
            p->colourParams[0] = colour;
            p->colour = colour;
        }
        ++e->count;
    }
}

static void CreateParticlesIn(int32_t id, float x, float y, int32_t type, int32_t n, bool fixed, uint32_t colour) {
    ParticleSystemRecord* s = ParticleSystem_Get(id);
    if (s == nullptr) {
        g_DebugConsole->Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    if (!ParticleType_Exists(type)) {
        g_DebugConsole->Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    int32_t slot = -1;
    // Particles made without naming an emitter go to the first slot that is enabled and in use. If
    // there is none, one is created; should that fail, the slot is -1 and Particle_Spawn makes
    // nothing.
    for (int32_t i = 0; i < s->slotCount; ++i) {
        if (s->slots[i]->enabled && s->slots[i]->inUse) {
            slot = i;
            break;
        }
    }
    if (slot < 0) slot = ParticleEmitter_Create(id);
    Particle_Spawn(s, slot, x, y, type, n, fixed, colour);
}

void ParticleSystem_CreateParticles(int32_t id, float x, float y, int32_t type, int32_t n) {
    CreateParticlesIn(id, x, y, type, n, false, 0);
}
void ParticleSystem_CreateParticlesColour(int32_t id, float x, float y, int32_t type, uint32_t colour, int32_t n) {
    CreateParticlesIn(id, x, y, type, n, true, colour);
}

void ParticleSystem_ClearParticles(int32_t id) {
    PS_WITH(id);
    for (int32_t i = 0; i < s->slotCount; ++i) pc::FreeParticles(s->slots[i]);
}

int32_t ParticleSystem_ParticleCount(int32_t id) {
    ParticleSystemRecord* s = ParticleSystem_Get(id);
    if (s == nullptr) return 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < s->slotCount; ++i) sum += s->slots[i]->count;
    return int32_t(sum);
}

// === emission ===================================================================================

float Particle_RandomInRange(float min, float max, int32_t distribution) {
    const float range = max - min;
    // Written as a negation so that a NaN range also returns min, along with empty and reversed
    // ranges.
    if (!(range > 0)) return min;
    if (distribution != 1 && distribution != 2) return min + float(pc::Rand01()) * range;
    double x;
    // Rejection sampling: x is uniform in -3..3 and kept with probability exp(-x*x/2), which
    // yields a bell curve cut off at three standard deviations.
    for (;;) {
        x = (pc::Rand01() - 0.5) * 6.0;
        const double r2 = pc::Rand01();
        if (std::exp(-x * x / 2.0) > r2) break;
    }
    // Distribution 1 puts the peak in the middle: x = 0.6 lands at 0.6 of the range. Distribution
    // 2 wraps the negative half to the far end, so values crowd at both edges: 0.6 lands at 0.1
    // and -0.6 at 0.9.
    if (distribution == 1) x += 3.0;
    else if (x < 0) x += 6.0;
    return float(min + (x / 6.0) * range);
}

void ParticleEmitter_SetRegion(int32_t system, int32_t slot, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution) {
    ParticleEmitterRecord* e = ParticleEmitter_Get(system, slot);
    if (e == nullptr) return;
    e->xmin = xmin;
    e->xmax = xmax;
    e->ymin = ymin;
    e->ymax = ymax;
    e->shape = shape;
    e->distribution = distribution;
}

void ParticleEmitter_SetRelative(int32_t system, int32_t slot, bool flag) {
    if (ParticleEmitterRecord* e = ParticleEmitter_Get(system, slot)) e->relative = flag;
}

void ParticleEmitter_Stream(int32_t system, int32_t slot, int32_t type, float number) {
    ParticleSystemRecord* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        g_DebugConsole->Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    // Any existing slot accepts stream settings, but ParticleSystem_Update emits only through
    // ParticleEmitter_Burst, which needs the emitter to be in use.
    ParticleEmitterRecord* e = pc::Slot(s, slot);
    if (e == nullptr) {
        g_DebugConsole->Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    e->type = type;
    e->number = number;
}

void ParticleEmitter_Burst(int32_t system, int32_t slot, int32_t type, float number) {
    ParticleSystemRecord* s = ParticleSystem_Get(system);
    // A missing system also gives a null emitter here, so s is not used when it is null.
    ParticleEmitterRecord* e = ParticleEmitter_Get(system, slot);
    if (e == nullptr || !e->enabled) return;
    ParticleEmitter_EmitInRegion(s, slot, e->xmin, e->ymin, e->xmax - e->xmin, e->ymax - e->ymin, e->shape,
                                 e->distribution, type, number);
}

void ParticleEmitter_SetDelay(int32_t system, int32_t slot, double min, double max, int32_t unit) {
    ParticleEmitterRecord* e = ParticleEmitter_Get(system, slot);
    if (e == nullptr) return;
    e->delayMin = min;
    e->delayMax = max;
    e->delayUnit = unit;
    // The new delay starts at once. The update does not roll it again, so it holds back the first
    // burst only, whereas the interval is rolled after each burst it triggers.
    ParticleEmitter_RollDelay(e);
}

void ParticleEmitter_SetInterval(int32_t system, int32_t slot, double min, double max, int32_t unit) {
    ParticleEmitterRecord* e = ParticleEmitter_Get(system, slot);
    if (e == nullptr) return;
    e->intervalMin = min;
    e->intervalMax = max;
    e->intervalUnit = unit;
    ParticleEmitter_RollInterval(e);
}

// low + a draw from [0, high - low): whole frames in unit 1, seconds
// otherwise. A span below one frame draws 0.
static double RollRange(double a, double b, int32_t unit) {
    // The bounds may come in either order.
    const double low = std::fmin(a, b), high = std::fmax(a, b);
    if (!(high - low > 0)) return low;
    if (unit == 1) {
        const double frames = std::trunc(high - low);
        if (!(frames >= 1) || frames > 2147483647.0) return low + (frames >= 1 ? Random_Integer(2147483647) : 0);
        // For 10 to 15.5 frames the span is cut to 5, so the result is 10 plus 0 to 4.
        return low + Random_Integer(int32_t(frames));
    }
    return low + Random_Real(high - low);
}

void ParticleEmitter_RollDelay(ParticleEmitterRecord* e) {
    if (e != nullptr) e->delayRemaining = RollRange(e->delayMin, e->delayMax, e->delayUnit);
}
void ParticleEmitter_RollInterval(ParticleEmitterRecord* e) {
    if (e != nullptr) e->intervalRemaining = RollRange(e->intervalMin, e->intervalMax, e->intervalUnit);
}

void ParticleEmitter_EmitInRegion(ParticleSystemRecord* s, int32_t slot, float x, float y, float width, float height,
                                  int32_t shape, int32_t distribution, int32_t type, float number) {
    ParticleEmitterRecord* e = pc::Slot(s, slot);
    if (e == nullptr) return;
    // A relative emitter reads the number as a density: a 200 by 100 region with number 10 gives
    // 20000 * 10 * 0.00003 = 6 particles.
    float c = e->relative ? width * height * number * 0.00003f : number;
    // Infinity and NaN cannot be converted to an integer below, so they end the call here.
    if (!std::isfinite(c)) return;
    if (c < 0) {
        // A negative number is a chance, as in SpawnCount: -4.7 is cut to 4, and one particle is
        // made when a draw from four values gives 0.
        const double whole = -std::trunc(double(c));
        // -1 < c < 0 has no whole count: nothing to draw from, nothing made.
        if (!(whole >= 1)) return;
        const int32_t k = whole > 2147483647.0 ? 1 : Random_Integer(int32_t(whole));
        if (k != 0) return;
        c = 1;
    }
    // Capped while still a float, so the conversion to int32_t cannot go out of range.
    if (double(c) > double(kParticleSlotLimit)) c = float(kParticleSlotLimit);
    int32_t n = int32_t(std::trunc(c));
    const float f = c - float(n);
    // The fraction becomes a chance of one more: 2.25 makes two particles, and a third when the
    // draw is at most 0.25, so the average comes out right.
    if (f > 0 && double(f) >= pc::Rand01()) ++n;
    if (n == 0) return;
    if (int64_t(e->count) + n > int64_t(kParticleSlotLimit)) {
        g_DebugConsole->Output("Particle emitter full: %d particles requested beyond the limit of %d\n", n,
                               kParticleSlotLimit);
        n = kParticleSlotLimit - e->count;
        if (n < 1) return;
    }
    // Makes room for the whole burst in one go, so the one-by-one spawns below do not have to grow
    // the array.
    if (e->capacity <= e->count + n && !pc::Reserve(e, int64_t(e->count) + n + 100)) return;
    // A burst into a free slot takes it into use, so its particles age and die.
    if (!e->inUse && !e->destroyedWithParticles) {
        e->inUse = true;
        ++pc::s_liveEmitters;
    }
    // The region is an origin and two edge vectors, and a particle lands at origin + u * first
    // edge + v * second edge with u and v in 0..1.
    float ox = x, oy = y, ux = width, uy = 0, vx = 0, vy = height;
    if (s->globalSpace) {
        const float* m = s->transform;
        // In global space the origin takes the full transform with translation, while the edges
        // below are only turned and scaled, since they are lengths and not places.
        const float px = x + s->x, py = y + s->y;
        ox = px * m[0] + py * m[4] + m[12];
        oy = px * m[1] + py * m[5] + m[13];
        ux = width * m[0];
        uy = width * m[1];
        vx = height * m[4];
        vy = height * m[5];
    }
    int32_t made = 0;
    // Points that fall outside the shape are drawn again without being counted, so exactly n are
    // accepted. The count also rises when Particle_Spawn refuses an unknown type, so the loop
    // still ends.
    while (made < n) {
        float u = Particle_RandomInRange(0, 1, distribution);
        float v = Particle_RandomInRange(0, 1, distribution);
        // With both coordinates crowding at 0 and 1, particles would gather in the corners.
        // Redrawing one of them evenly spreads them along the edges instead; a line has just one
        // coordinate and needs no such step.
        if (distribution == 2 && shape != 3) {
            if (pc::Rand01() < 0.5) u = float(pc::Rand01());
            else v = float(pc::Rand01());
        }
        if (shape == 1) {
            // Keeps points within 0.5 of the centre of the unit square, which becomes an ellipse
            // once stretched to the region.
            if ((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
        } else if (shape == 2) {
            // Keeps a diamond that touches the middle of each side: (0.9, 0.5) passes with 0.4,
            // while (0.9, 0.8) is rejected with 0.7.
            if (std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
        } else if (shape == 3) {
            // Equal coordinates give the diagonal from the region's origin to the opposite corner.
            v = u;
        }
        Particle_Spawn(s, slot, ox + ux * u + vx * v, oy + uy * u + vy * v, type, 1, false, 0);
        ++made;
    }
}

// === update =====================================================================================

void ParticleSystem_UpdateAll() {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileParticleSystemUpdateAll);
    const int64_t positions = pc::Positions();
    for (int64_t i = 0; i < positions; ++i) {
        ParticleSystemRecord* s = pc::AtPosition(i);
        if (s != nullptr && s->autoUpdate) ParticleSystem_Update(s->id);
    }
}

// Combines the system's own position, origin and angle with the scale, angle and offset of its
// layer element. Without a room or a particle element, scale 1 and offset 0 apply.
static void ComputeTransform(ParticleSystemRecord* s) {
    float sx = 1, sy = 1, turn = s->angle, ex = 0, ey = 0;
    CRoom* room = Particle_CurrentRoom();
    if (room != nullptr && s->layerElement >= 0) {
        CLayerElementBase* base = CLayerManager::GetElementFromID(room, s->layerElement);
        if (base != nullptr && base->Kind() == eLayerElement_Particle) {
            auto* e = static_cast<CLayerParticleElement*>(base);
            sx = e->xScale;
            sy = e->yScale;
            turn = e->angle + s->angle;
            ex = e->x;
            ey = e->y;
        }
    }
    const float a = turn * pc::kDegToRad;
    const float c = std::cos(a), sn = std::sin(a);
    // T(-p) x S x Rz: rows [sx c, -sx s], [sy s, sy c], translation (-p) * (S Rz).
    float* m = s->transform;
    pc::SetIdentity(m);
    m[0] = sx * c;
    m[1] = -sx * sn;
    m[4] = sy * sn;
    m[5] = sy * c;
    const float tx = -(s->x + s->xorigin), ty = -(s->y + s->yorigin);
    // The point at position plus origin lands on the position plus the element's offset. Unturned
    // and unscaled, x = 100 with xorigin = 8 gives a shift of -100 - 8 + 100 = -8.
    m[12] = tx * m[0] + ty * m[4] + s->x + ex;
    m[13] = tx * m[1] + ty * m[5] + s->y + ey;
}

void ParticleSystem_Update(int32_t id) {
    ParticleSystemRecord* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    // Must come before the slots are handled, because bursts of this same update use the matrix in
    // global space.
    ComputeTransform(s);
    for (int32_t i = 0; i < s->slotCount; ++i) {
        ParticleEmitterRecord* e = s->slots[i];
        // A disabled emitter is frozen as a whole: its particles neither age nor move, and its
        // timers stand still.
        if (!e->enabled || (!e->inUse && !e->destroyedWithParticles)) continue;
        // Life goes first, so dead particles are gone and ages are current before the other two
        // passes. Bursts follow later, so new particles are first aged in the next update.
        ParticleEmitter_UpdateLife(id, i);
        ParticleEmitter_UpdateMotion(id, i);
        ParticleEmitter_UpdateLook(id, i);
        s = ParticleSystem_Get(id);  // a raised error's handler may have run scripts
        if (s == nullptr || i >= s->slotCount) return;
        e = s->slots[i];
        if (e->delayRemaining > 0) {
            e->delayRemaining -= pc::StepIn(e->delayUnit);
            // The burst that ends the delay comes in this update; the interval begins to count in
            // the next one.
            if (e->delayRemaining <= 0) ParticleEmitter_Burst(id, i, e->type, e->number);
        } else {
            // In mode 1 the interval is not used, so apart from direct calls the emitter fires
            // only when its delay runs out.
            if (e->mode != 1) {
                e->intervalRemaining -= pc::StepIn(e->intervalUnit);
                // An interval of 3 frames fires on the third update. Time beyond zero is dropped,
                // as the next interval is rolled afresh.
                if (e->intervalRemaining <= 0) {
                    ParticleEmitter_Burst(id, i, e->type, e->number);
                    ParticleEmitter_RollInterval(e);
                }
            }
            // The last particle is gone, so a destroyed slot becomes available to
            // ParticleEmitter_Create again.
            if (e->count == 0) e->destroyedWithParticles = false;
        }
    }
}

void ParticleEmitter_UpdateLife(int32_t system, int32_t slot) {
    ParticleSystemRecord* s = ParticleSystem_Get(system);
    ParticleEmitterRecord* e = pc::Slot(s, slot);
    if (e == nullptr) return;
    // The walk covers the particles there at its start and those they spawn
    // (aged in this same update); what that generation spawns in turn waits
    // for the next update, so one update always ends.
    const int32_t first = e->count;
    int32_t limit = first;
    bool sameTypeError = false;
    for (int32_t i = 0; i < limit; ++i) {
        ParticleRecord* p = e->particles[i];
        ++p->age;
        ParticleTypeRecord* t = ParticleType_Get(p->type);
        const float px = p->x, py = p->y;
        const int32_t ownType = p->type;
        if (p->age >= p->life) {
            p->alive = false;
            // A particle whose type was destroyed still dies of age, but leaves nothing behind.
            if (t != nullptr) {
                const int32_t n = pc::SpawnCount(t->death_number);
                if (n > 0) Particle_Spawn(s, slot, px, py, t->death_type, n, false, 0);
            }
        }
        // The array may have moved: read the record again.
        p = e->particles[i];
        if (p->alive && t != nullptr) {
            const int32_t n = pc::SpawnCount(t->step_number);
            if (n > 0) {
                if (t->step_type == ownType) {
                    sameTypeError = true;
                } else {
                    Particle_Spawn(s, slot, px, py, t->step_type, n, false, 0);
                }
            }
        }
        // Widens the walk once, when the last original particle is done: 10 particles that spawned
        // 4 raise the limit to 14, and anything added by those 4 stays beyond it.
        if (i + 1 == first) limit = e->count;
    }
    int32_t front = 0;
    for (int32_t i = 0; i < e->count; ++i) {
        ParticleRecord* p = e->particles[i];
        if (!p->alive) continue;
        // Swapping keeps the dead records allocated behind the living ones, where Particle_Spawn
        // reuses them. The living keep their order, which goes from old to new.
        if (front != i) std::swap(e->particles[front], e->particles[i]);
        ++front;
    }
    e->count = front;
    // Raised after the list is whole again: the error may leave this update.
    if (sameTypeError) Error_ReportRuntime("Error: a particle cannot spawn another of the same type", 0, 0);
}

void ParticleEmitter_UpdateMotion(int32_t system, int32_t slot) {
    ParticleEmitterRecord* e = pc::Slot(ParticleSystem_Get(system), slot);
    if (e == nullptr) return;
    const float k = pc::kPi / 180.0f;
    for (int32_t i = 0; i < e->count; ++i) {
        ParticleRecord* p = e->particles[i];
        ParticleTypeRecord* t = ParticleType_Get(p->type);
        if (t == nullptr) continue;
        p->xprevious = p->x;
        p->yprevious = p->y;
        p->speed += t->speed_incr;
        if (p->speed < 0) p->speed = 0;
        p->direction += t->dir_incr;
        p->angle += t->ang_incr;
        if (t->grav_amount != 0) {
            // Gravity is added as a vector to the velocity. The y axis points down, hence the
            // negated sines.
            const float vx = std::cos(p->direction * k) * p->speed + std::cos(t->grav_dir * k) * t->grav_amount;
            const float vy = -std::sin(p->direction * k) * p->speed - std::sin(t->grav_dir * k) * t->grav_amount;
            if (vx != 0) {
                const float a = std::atan2(vy, vx) / k;
                // Turns the screen angle back into 0..360 counted anticlockwise: velocity (1, -1)
                // gives -45 and so 45, while (1, 1) gives 45 and so 315.
                p->direction = a <= 0 ? -a : 360.0f - a;
            } else if (vy > 0) {
                p->direction = 270.0f;
            } else if (vy < 0) {
                p->direction = 90.0f;
            }
            // Brings the angle into one turn: 450 / 360 floors to 1, which leaves 90.
            p->direction = p->direction - std::trunc(std::floor(p->direction / 360.0f)) * 360.0f;
            p->speed = std::sqrt(vx * vx + vy * vy);
        }
        const int64_t seed = p->seed, age = p->age;
        // The direction swings in a cycle of 24 updates and the speed in one of 20, each scaled to
        // the 0..4 that Tri expects. A remainder of 12 gives 2 and thus the full positive swing.
        const float wd = pc::Tri(float((age + 3 * seed) % 24) / 6.0f);
        const float ws = pc::Tri(float((age + 4 * seed) % 20) / 5.0f);
        // The wiggle goes into local values only; stored in the particle, it would add up from
        // update to update.
        const float dir = (p->direction + wd * t->dir_wiggle) * k;
        const float speed = p->speed + ws * t->speed_wiggle;
        p->x += std::cos(dir) * speed;
        p->y -= std::sin(dir) * speed;
    }
}

void ParticleEmitter_UpdateLook(int32_t system, int32_t slot) {
    ParticleEmitterRecord* e = pc::Slot(ParticleSystem_Get(system), slot);
    if (e == nullptr) return;
    for (int32_t i = 0; i < e->count; ++i) {
        ParticleRecord* p = e->particles[i];
        ParticleTypeRecord* t = ParticleType_Get(p->type);
        if (t == nullptr) continue;
        p->xsize += t->size_xincr;
        if (p->xsize < 0) p->xsize = 0;
        p->ysize += t->size_yincr;
        if (p->ysize < 0) p->ysize = 0;
        Particle_ComputeColour(p);
        // Half life is 1 and the end is 2. With life 100, age 25 gives 0.5, an even mix of alpha1
        // and alpha2, and age 75 gives 1.5, an even mix of alpha2 and alpha3.
        const float tt = p->life > 0 ? 2.0f * float(p->age) / float(p->life) : 1.0f;
        p->alpha = tt < 1.0f ? (1.0f - tt) * t->alpha1 + tt * t->alpha2 : (tt - 1.0f) * t->alpha3 + (2.0f - tt) * t->alpha2;
        // From here on only the image number changes, so particles without a usable sprite are
        // finished.
        if (!Sprite_Exists(t->sprite)) continue;
        const CSprite* sprite = Sprite_Data(t->sprite);
        if (sprite == nullptr || sprite->frameCount < 1) continue;
        const bool skeletal = sprite->kind == kSpriteKindSkeleton;
        if (!t->animate) {
            p->image = float(p->imageStart);
        } else if (!t->stretch) {
            if (!skeletal) {
                p->image += 1.0f;
            } else {
                const float speed = float(GameSpeed_GetFPS(&g_GameSpeed));
                // A skeletal image counts in seconds, not frames: at 60 updates per second each
                // adds 1/60.
                if (speed > 0) p->image += 1.0f / speed;
            }
        } else if (p->life > 0 && !skeletal) {
            // A skeletal sprite's animation length is not known here: its
            // image stays where it is.
            p->image = float(p->imageStart) + float(p->age) * float(sprite->frameCount) / float(p->life);
        }
    }
}
#undef PS_WITH
