// The built-in effect manager, its twelve recipes and the effect builtins.
#include "runner/Particle/ParticleEffect.h"

#include <cmath>
#include <unordered_map>

#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Support/RandomGenerator.h"
#include "runner/Particle/Function_Particle.h"
#include "runner/Particle/Particle.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"

namespace particle_effect_cpp {

// The value -1 means not made yet. An id whose system has since gone is replaced in
// ParticleEffect_Ensure.
int32_t s_below = -1, s_above = -1;
// Slots 0 to 5 hold a pair per size for kind 0, slots 6 to 32 three sizes each for kinds 1 to 9,
// slot 33 is kind 10 and slot 34 is kind 11. Spawns of the same kind and size share a type, and
// drawing looks the type up again, so a new spawn can also affect particles already alive.
int32_t s_types[kParticleEffectTypeCount];
// Layer id to its effect system; a stale system id is replaced on use.
std::unordered_map<int32_t, int32_t> s_layerSystems;

// Shape numbers, which must agree with the order of the shape name table in the drawing code.
constexpr int32_t kShapeLine = 3, kShapeStar = 4, kShapeRing = 6, kShapeFlare = 8, kShapeSpark = 9,
                  kShapeExplosion = 10, kShapeSnow = 13;

// 0 small, 2 large, anything else medium.
int32_t SizeIndex(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }
// The type of kinds 1 to 9 for a size.
int32_t KindType(int32_t kind, int32_t s) { return s_types[6 + (kind - 1) * 3 + s]; }
// A life of n steps scaled by F, rounded to nearest with halves to even.
int32_t Life(float n, float f) { return int32_t(std::nearbyintf(n / f)); }

void Create(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t count) {
    ParticleSystem_CreateParticlesColour(system, x, y, type, uint32_t(colour), count);
}

// The system is made without a layer (-1) and placed by depth instead. The true makes it
// persistent, unlike the systems of ParticleEffect_LayerSystem.
int32_t MakeSystem(float depth) {
    const int32_t id = ParticleSystem_CreateOnLayer(-1, true, -1);
    ParticleSystem_SetDepth(id, depth);
    return id;
}

// Kinds 4 and 5: puffs scattered round the point.
void Puffs(int32_t kind, int32_t system, float x, float y, int32_t size, int32_t colour) {
    const float f = ParticleEffect_TimeScale();
    const int32_t s = SizeIndex(size);
    const int32_t t = KindType(kind, s);
    static const float kMin[] = {0.2f, 0.4f, 0.4f}, kMax[] = {0.4f, 0.7f, 1.0f}, kLife[] = {25, 30, 50};
    static const int32_t kSpread[] = {5, 15, 30}, kCount[] = {6, 11, 16};
    ParticleType_SetShape(t, kShapeExplosion);
    // The change per step shrinks by f while the life grows by 1/f, so the total stays the same. A
    // medium puff loses 0.01 * 30 = 0.3 at f = 1, and 0.005 * 60 = 0.3 at f = 0.5.
    ParticleType_SetSize(t, kMin[s], kMax[s], -0.01f * f, 0);
    ParticleType_SetAlpha2(t, 0.4f, 0);
    ParticleType_SetLife(t, Life(kLife[s], f), Life(kLife[s], f));
    // Only kind 5 moves its puffs, in direction 90. Kind 4 has its own types in the table, so
    // these settings do not reach it.
    if (kind == 5) {
        static const float kSpeedMin[] = {3, 5, 6}, kSpeedMax[] = {4, 6, 7};
        ParticleType_SetSpeed(t, kSpeedMin[s] * f, kSpeedMax[s] * f, 0, 0);
        ParticleType_SetDirection(t, 90, 90, 0, 0);
    }
    const int32_t h = kSpread[s];
    for (int32_t i = 0; i < kCount[s]; ++i) {
        // The y offset is drawn before the x offset; swapping the two lines would change the
        // result for a given random sequence. Subtracting h centres the square on the point: with
        // h = 15, a = 20 lands at x + 5.
        const int32_t b = Random_Integer(2 * h);
        const int32_t a = Random_Integer(2 * h);
        Create(system, x - float(h) + float(a), y - float(h) + float(b), t, colour, 1);
    }
}

// Kinds 6 to 8: one shrinking shape at a random angle.
void Shrinking(int32_t kind, int32_t shape, int32_t system, float x, float y, int32_t size, int32_t colour) {
    const float f = ParticleEffect_TimeScale();
    const int32_t s = SizeIndex(size);
    const int32_t t = KindType(kind, s);
    static const float kMax[] = {0.3f, 0.75f, 1.2f}, kIncr[] = {-0.02f, -0.03f, -0.04f}, kLife[] = {20, 25, 30};
    const float smallMax = kind == 6 ? 0.3f : 0.4f;
    // Medium and large start at one fixed size, and their shrink rate uses it up just as the life
    // ends: 0.75 - 0.03 * 25 = 0 and 1.2 - 0.04 * 30 = 0 at f = 1.
    const float min = s == 0 ? 0.4f : kMax[s], max = s == 0 ? smallMax : kMax[s];
    ParticleType_SetShape(t, shape);
    ParticleType_SetSize(t, min, max, kIncr[s] * f, 0);
    ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
    ParticleType_SetLife(t, Life(kLife[s], f), Life(kLife[s], f));
    Create(system, x, y, t, colour, 1);
}

// Kinds 1 and 2: a ring growing from nothing.
void Ring(int32_t kind, int32_t system, float x, float y, int32_t size, int32_t colour) {
    const float f = ParticleEffect_TimeScale();
    const int32_t s = SizeIndex(size);
    const int32_t t = KindType(kind, s);
    static const float kIncr1[] = {0.15f, 0.25f, 0.4f}, kIncr2[] = {0.2f, 0.35f, 0.6f};
    static const float kLifeMin[] = {10, 13, 18}, kLifeMax[] = {12, 15, 20};
    ParticleType_SetShape(t, kShapeRing);
    ParticleType_SetAlpha2(t, 1, 0);
    // The ring starts at size 0 and gets its final size from growth alone. A medium ring of kind 1
    // reaches 0.25 * 13 = 3.25 to 0.25 * 15 = 3.75, while its alpha fades to 0.
    ParticleType_SetSize(t, 0, 0, (kind == 1 ? kIncr1[s] : kIncr2[s]) * f, 0);
    // Halving the vertical scale flattens the ring of kind 2 into an ellipse.
    if (kind == 2) ParticleType_SetScale(t, 1, 0.5f);
    ParticleType_SetLife(t, Life(kLifeMin[s], f), Life(kLifeMax[s], f));
    Create(system, x, y, t, colour, 1);
}

}  // namespace particle_effect_cpp

int32_t ParticleEffect_BelowSystem() { return particle_effect_cpp::s_below; }
int32_t ParticleEffect_AboveSystem() { return particle_effect_cpp::s_above; }
// Gives -1 for an index outside the table.
int32_t ParticleEffect_Type(int32_t index) {
    return index >= 0 && index < kParticleEffectTypeCount ? particle_effect_cpp::s_types[index] : -1;
}

// Cheap to call before every spawn, since it makes only what is absent. The existence test covers
// both the initial -1 and a system destroyed since, while the types depend on their own flag and
// are made once.
void ParticleEffect_Ensure() {
    namespace pe = particle_effect_cpp;
    if (!ParticleSystem_Exists(pe::s_below)) pe::s_below = pe::MakeSystem(50);
    if (!ParticleSystem_Exists(pe::s_above)) pe::s_above = pe::MakeSystem(-15000);
    if (!g_ParticleEffectTypesMade) {
        g_ParticleEffectTypesMade = true;
        for (int32_t& t : pe::s_types) t = ParticleType_Create();
    }
}

// Recipes are written for 30 steps a second, and this factor adapts them to faster games. It is
// never above 1 and never 0, so Life can divide by it. A target of 60 gives 30 / 60 = 0.5 when the
// measured rate is near it; if the game only reaches 40, the ratio 1.5 passes the 1.2 limit and
// the measured rate is used, 30 / 40 = 0.75.
float ParticleEffect_TimeScale() {
    const int32_t g = int32_t(GameSpeed_GetFPS(&g_GameSpeed));
    if (g <= 30) return 1;
    const int32_t m = g_FrameTiming.fpsValue;
    if (m <= 30) return 1;
    if (float(g) / float(m) >= 1.2f) return 30.0f / float(m);
    return 30.0f / float(g);
}

void ParticleEffect_Spawn(int32_t system, int32_t kind, float x, float y, int32_t size, int32_t colour) {
    // The types must exist before a recipe runs, because recipes read their ids from s_types.
    ParticleEffect_Ensure();
    using Recipe = void (*)(int32_t, float, float, int32_t, int32_t);
    // Indexed by kind, so the order of the entries is the numbering scripts use.
    static const Recipe kRecipes[] = {
        ParticleEffect_SpawnKind0, ParticleEffect_SpawnKind1, ParticleEffect_SpawnKind2,  ParticleEffect_SpawnKind3,
        ParticleEffect_SpawnKind4, ParticleEffect_SpawnKind5, ParticleEffect_SpawnKind6,  ParticleEffect_SpawnKind7,
        ParticleEffect_SpawnKind8, ParticleEffect_SpawnKind9, ParticleEffect_SpawnKind10, ParticleEffect_SpawnKind11};
    if (kind < 0 || kind > 11) return;
    kRecipes[kind](system, x, y, size, colour);
}

// Touches only the two shared systems; effects in layer systems keep running. The systems
// themselves stay alive for later spawns.
void ParticleEffect_ClearAll() {
    namespace pe = particle_effect_cpp;
    if (ParticleSystem_Exists(pe::s_below)) ParticleSystem_ClearParticles(pe::s_below);
    if (ParticleSystem_Exists(pe::s_above)) ParticleSystem_ClearParticles(pe::s_above);
}

// Reuses the layer's system while it lives, so repeated effects on one layer gather in one system.
// A null layer gives -1.
int32_t ParticleEffect_LayerSystem(CLayer* layer) {
    namespace pe = particle_effect_cpp;
    if (layer == nullptr) return -1;
    auto found = pe::s_layerSystems.find(layer->id);
    if (found != pe::s_layerSystems.end() && ParticleSystem_Exists(found->second)) return found->second;
    const int32_t id = ParticleSystem_CreateOnLayer(layer->id, false, -1);
    pe::s_layerSystems[layer->id] = id;
    return id;
}

// Destroys nothing, and leaves the types and their flag alone, so the next ParticleEffect_Ensure
// makes new shared systems but keeps the type table.
void ParticleEffect_Reset() {
    namespace pe = particle_effect_cpp;
    pe::s_below = pe::s_above = -1;
    pe::s_layerSystems.clear();
}

void ParticleEffect_SpawnKind0(int32_t system, float x, float y, int32_t size, int32_t colour) {
    namespace pe = particle_effect_cpp;
    const float f = ParticleEffect_TimeScale();
    const int32_t s = pe::SizeIndex(size);
    // Each size owns two neighbouring types, for instance 4 and 5 for large, so both parts of the
    // effect can be alive at once with different settings.
    const int32_t burst = pe::s_types[2 * s], cloud = pe::s_types[2 * s + 1];
    static const float kSize[] = {0.1f, 0.3f, 0.4f}, kBurstIncr[] = {0.05f, 0.1f, 0.2f};
    static const float kSpeed[] = {2, 4, 7}, kSpeedIncr[] = {-0.1f, -0.18f, -0.2f};
    static const float kLifeMin[] = {10, 12, 15}, kLifeMax[] = {15, 17, 20};
    static const float kCloudIncr[] = {0.1f, 0.2f, 0.4f}, kCloudLife[] = {15, 17, 20};
    ParticleType_SetShape(burst, pe::kShapeExplosion);
    ParticleType_SetSize(burst, kSize[s], kSize[s], kBurstIncr[s] * f, 0);
    ParticleType_SetOrientation(burst, 0, 360, 0, 0, false);
    ParticleType_SetDirection(burst, 0, 360, 0, 0);
    ParticleType_SetSpeed(burst, kSpeed[s] * f, kSpeed[s] * f, kSpeedIncr[s] * f, 0);
    ParticleType_SetAlpha2(burst, 0.6f, 0);
    ParticleType_SetLife(burst, pe::Life(kLifeMin[s], f), pe::Life(kLifeMax[s], f));
    // Twenty pieces in the caller's colour fly out in random directions.
    pe::Create(system, x, y, burst, colour, 20);
    ParticleType_SetShape(cloud, pe::kShapeExplosion);
    ParticleType_SetSize(cloud, kSize[s], kSize[s], kCloudIncr[s] * f, 0);
    ParticleType_SetOrientation(cloud, 0, 360, 0, 0, false);
    ParticleType_SetAlpha2(cloud, 0.8f, 0);
    ParticleType_SetLife(cloud, pe::Life(kCloudLife[s], f), pe::Life(kCloudLife[s], f));
    // A single puff over the same point, in colour 0 (black) whatever colour the caller asked for.
    pe::Create(system, x, y, cloud, 0, 1);
}

void ParticleEffect_SpawnKind1(int32_t system, float x, float y, int32_t size, int32_t colour) {
    particle_effect_cpp::Ring(1, system, x, y, size, colour);
}
void ParticleEffect_SpawnKind2(int32_t system, float x, float y, int32_t size, int32_t colour) {
    particle_effect_cpp::Ring(2, system, x, y, size, colour);
}

void ParticleEffect_SpawnKind3(int32_t system, float x, float y, int32_t size, int32_t colour) {
    namespace pe = particle_effect_cpp;
    const float f = ParticleEffect_TimeScale();
    const int32_t s = pe::SizeIndex(size);
    const int32_t t = pe::KindType(3, s);
    static const float kSpeedMax[] = {3, 6, 8}, kLifeMin[] = {15, 20, 30}, kLifeMax[] = {25, 30, 40};
    static const float kGravity[] = {0.1f, 0.15f, 0.17f};
    static const int32_t kCount[] = {75, 150, 250};
    ParticleType_SetShape(t, pe::kShapeFlare);
    ParticleType_SetSize(t, 0.1f, 0.2f, 0, 0);
    ParticleType_SetSpeed(t, 0.5f * f, kSpeedMax[s] * f, 0, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 0);
    ParticleType_SetAlpha2(t, 1, 0.4f);
    ParticleType_SetLife(t, pe::Life(kLifeMin[s], f), pe::Life(kLifeMax[s], f));
    // Pulls the sparks in direction 270, towards larger y, so the burst sags as it spreads.
    ParticleType_SetGravity(t, kGravity[s] * f, 270);
    pe::Create(system, x, y, t, colour, kCount[s]);
}

void ParticleEffect_SpawnKind4(int32_t system, float x, float y, int32_t size, int32_t colour) {
    particle_effect_cpp::Puffs(4, system, x, y, size, colour);
}
void ParticleEffect_SpawnKind5(int32_t system, float x, float y, int32_t size, int32_t colour) {
    particle_effect_cpp::Puffs(5, system, x, y, size, colour);
}
void ParticleEffect_SpawnKind6(int32_t system, float x, float y, int32_t size, int32_t colour) {
    particle_effect_cpp::Shrinking(6, particle_effect_cpp::kShapeStar, system, x, y, size, colour);
}
void ParticleEffect_SpawnKind7(int32_t system, float x, float y, int32_t size, int32_t colour) {
    particle_effect_cpp::Shrinking(7, particle_effect_cpp::kShapeSpark, system, x, y, size, colour);
}
void ParticleEffect_SpawnKind8(int32_t system, float x, float y, int32_t size, int32_t colour) {
    particle_effect_cpp::Shrinking(8, particle_effect_cpp::kShapeFlare, system, x, y, size, colour);
}

void ParticleEffect_SpawnKind9(int32_t system, float x, float y, int32_t size, int32_t colour) {
    namespace pe = particle_effect_cpp;
    const float f = ParticleEffect_TimeScale();
    const int32_t s = pe::SizeIndex(size);
    const int32_t t = pe::KindType(9, s);
    static const float kSize[] = {2, 4, 8};
    ParticleType_SetShape(t, pe::kShapeExplosion);
    // Nothing changes the size afterwards, so the large one stays at 8. On a built-in texture,
    // whose quad is 64 units wide at scale 1, that is 512 wide and, with the vertical scale of
    // 0.5, 256 high.
    ParticleType_SetSize(t, kSize[s], kSize[s], 0, 0);
    ParticleType_SetScale(t, 1, 0.5f);
    // Three alpha stages make the cloud fade in from nothing to 0.3 and out again.
    ParticleType_SetAlpha3(t, 0, 0.3f, 0);
    ParticleType_SetLife(t, pe::Life(100, f), pe::Life(100, f));
    pe::Create(system, x, y, t, colour, 1);
}

// The position is ignored, as its unnamed parameters show: drops start at random places along the
// top of the room. Without a current room nothing is spawned.
void ParticleEffect_SpawnKind10(int32_t system, float, float, int32_t size, int32_t colour) {
    namespace pe = particle_effect_cpp;
    CRoom* room = Particle_CurrentRoom();
    if (room == nullptr) return;
    const float f = ParticleEffect_TimeScale();
    // One type serves all sizes, because size changes only the number of drops.
    const int32_t t = pe::s_types[33];
    static const int32_t kCount[] = {2, 5, 9};
    ParticleType_SetShape(t, pe::kShapeLine);
    ParticleType_SetSize(t, 0.2f, 0.3f, 0, 0);
    // The final true makes the angle relative to the direction of travel, so each line lies along
    // its path.
    ParticleType_SetOrientation(t, 0, 0, 0, 0, true);
    ParticleType_SetSpeed(t, 7 * f, 7 * f, 0, 0);
    ParticleType_SetDirection(t, 260, 260, 0, 0);
    ParticleType_SetAlpha1(t, 0.4f);
    // The life is long enough to cross the room. With height 500 and f = 1 it is 100 steps of 7
    // units, 700 in all; with f = 0.5 it is 200 steps of 3.5, the same distance.
    const int32_t life = int32_t(std::nearbyintf(float(room->height) * 0.2f / f));
    ParticleType_SetLife(t, life, life);
    for (int32_t i = 0; i < kCount[pe::SizeIndex(size)]; ++i) {
        const double u = Random_Real(1.0);
        const double v = Random_Real(20.0);
        // Drops start above the room's top edge, as v = 5 gives y = -25. The x range runs a fifth
        // past the right edge because direction 260 drifts left, and without that the right side
        // would thin out lower down.
        pe::Create(system, float(double(room->width) * (u * 1.2)), float(v - 30), t, colour, 1);
    }
}

void ParticleEffect_SpawnKind11(int32_t system, float, float, int32_t size, int32_t colour) {
    namespace pe = particle_effect_cpp;
    CRoom* room = Particle_CurrentRoom();
    if (room == nullptr) return;
    const float f = ParticleEffect_TimeScale();
    const int32_t t = pe::s_types[34];
    static const int32_t kCount[] = {1, 3, 7};
    ParticleType_SetShape(t, pe::kShapeSnow);
    ParticleType_SetSize(t, 0.1f, 0.25f, 0, 0);
    ParticleType_SetAlpha1(t, 0.6f);
    ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
    ParticleType_SetSpeed(t, 2.5f * f, 3 * f, 0, 0);
    ParticleType_SetDirection(t, 240, 300, 0, 20);
    // Snow is slower than the drops of kind 10, so it gets a longer life. With height 500 and f =
    // 1 that is 250 steps at 2.5 to 3 units, a path of 625 to 750.
    const int32_t life = int32_t(std::nearbyintf(float(room->height) * 0.5f / f));
    ParticleType_SetLife(t, life, life);
    for (int32_t i = 0; i < kCount[pe::SizeIndex(size)]; ++i) {
        const double u = Random_Real(1.0);
        const double v = Random_Real(20.0);
        // Flakes drift to either side, so the range is moved left by 60 to overlap both edges: a
        // room 1000 wide gets x from -60 to 1140.
        pe::Create(system, float(double(room->width) * (u * 1.2) - 60), float(v - 30), t, colour, 1);
    }
}

// --- builtins ------------------------------------------------------------------------------------

namespace particle_effect_cpp {

#define BUILTIN(fn) void fn(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)

// Reads kind, x, y, size and colour from five consecutive arguments starting at first. The layer
// and depth builtins pass 1, as their argument 0 names the place.
void SpawnFrom(int32_t system, int32_t argc, RValue* args, int32_t first) {
    const int32_t kind = Arg_GetInt32(argc, args, first);
    const float x = Arg_GetFloat(argc, args, first + 1), y = Arg_GetFloat(argc, args, first + 2);
    const int32_t size = Arg_GetInt32(argc, args, first + 3), colour = Arg_GetInt32(argc, args, first + 4);
    ParticleEffect_Spawn(system, kind, x, y, size, colour);
}

BUILTIN(F_EffectBelow) {
    // Needed here although ParticleEffect_Spawn does the same: s_below is read as an argument
    // before that call runs, and would still be -1 or stale on first use.
    ParticleEffect_Ensure();
    SpawnFrom(s_below, argc, args, 0);
}
BUILTIN(F_EffectAbove) {
    ParticleEffect_Ensure();
    SpawnFrom(s_above, argc, args, 0);
}
BUILTIN(F_EffectLayer) {
    CLayer* layer = Arg_GetLayer(argc, args, 0);
    // An unknown layer raises a script error and spawns nothing, whereas the depth builtin makes a
    // layer when it finds none.
    if (layer == nullptr) {
        Error_Raise("Specified layer does not exist");
        return;
    }
    SpawnFrom(ParticleEffect_LayerSystem(layer), argc, args, 1);
}
BUILTIN(F_EffectDepth) {
    const int32_t depth = Arg_GetInt32(argc, args, 0);
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return;
    CLayer* layer = CLayerManager::FindLayerAtDepth(room, depth, true);
    // No layer at this depth yet, so one is made to hold the effect system. If there is no target
    // room or no layer can be made, the call ends without an error.
    if (layer == nullptr) layer = CLayerManager::NewDynamicLayer(room, depth);
    if (layer == nullptr) return;
    SpawnFrom(ParticleEffect_LayerSystem(layer), argc, args, 1);
}
BUILTIN(F_EffectClear) {
    (void)argc;
    (void)args;
    ParticleEffect_ClearAll();
}
#undef BUILTIN

}  // namespace particle_effect_cpp

void Builtins_RegisterParticleEffects() {
    namespace pe = particle_effect_cpp;
    // The third value matches the arguments each function reads: five for the shared systems, and
    // six where a layer or depth comes first.
    Function_Add("effect_create_below", pe::F_EffectBelow, 5, 0);
    Function_Add("effect_create_above", pe::F_EffectAbove, 5, 0);
    Function_Add("effect_create_layer", pe::F_EffectLayer, 6, 0);
    Function_Add("effect_create_depth", pe::F_EffectDepth, 6, 0);
    Function_Add("effect_clear", pe::F_EffectClear, 0, 0);
}
