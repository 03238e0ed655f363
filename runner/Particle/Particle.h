// Particles: types (templates every particle is born from), systems with
// their emitter slots, emission from regions, the per-frame update and the
// binding of systems to room layer elements.
//
// Every operation takes integer ids and does nothing for an id that names
// nothing. Main thread only.
#pragma once

#include <cstdint>

class CRoom;

// --- types -------------------------------------------------------------------------------------
struct ParticleTypeRecord {
    int32_t sprite;
    int32_t frame;
    bool animate, stretch, random;
    int32_t shape;
    float size_xmin, size_xmax, size_ymin, size_ymax;
    float size_xincr, size_yincr;
    float size_xwiggle, size_ywiggle;
    float xscale, yscale;
    int32_t life_min, life_max;
    int32_t death_type, death_number;
    int32_t step_type, step_number;
    float speed_min, speed_max, speed_incr, speed_wiggle;
    float dir_min, dir_max, dir_incr, dir_wiggle;
    float grav_amount, grav_dir;
    float ang_min, ang_max, ang_incr, ang_wiggle;
    bool ang_relative;
    int32_t color_mode;
    uint32_t color1, color2, color3, color4, color5, color6;
    float alpha1, alpha2, alpha3;
    bool additive;
};

// Set by the built-in effects once their types exist; cleared by
// ParticleType_DestroyAll so that they make them again.
extern bool g_ParticleEffectTypesMade;

ParticleTypeRecord* ParticleType_Get(int32_t index);
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t index);
void ParticleType_Clear(int32_t index);
void ParticleType_DestroyAll();
bool ParticleType_Exists(int32_t index);
int32_t ParticleType_Count();
int32_t ParticleType_CountLive(int32_t* highest, int32_t* slots);
void ParticleType_SetShape(int32_t index, int32_t shape);
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSubimage(int32_t index, int32_t image);
void ParticleType_SetSize(int32_t index, float min, float max, float incr, float wiggle);
void ParticleType_SetSizeX(int32_t index, float min, float max, float incr, float wiggle);
void ParticleType_SetSizeY(int32_t index, float min, float max, float incr, float wiggle);
void ParticleType_SetScale(int32_t index, float xscale, float yscale);
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t index, float min, float max, float incr, float wiggle);
void ParticleType_SetDirection(int32_t index, float min, float max, float incr, float wiggle);
void ParticleType_SetOrientation(int32_t index, float min, float max, float incr, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t index, float amount, float direction);
void ParticleType_SetColour1(int32_t index, uint32_t c1);
void ParticleType_SetColour2(int32_t index, uint32_t c1, uint32_t c2);
void ParticleType_SetColour3(int32_t index, uint32_t c1, uint32_t c2, uint32_t c3);
void ParticleType_SetColourRGB(int32_t index, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax,
                               uint32_t bmin, uint32_t bmax);
void ParticleType_SetColourHSV(int32_t index, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax,
                               uint32_t vmin, uint32_t vmax);
void ParticleType_SetColourMix(int32_t index, uint32_t c1, uint32_t c2);
void ParticleType_SetAlpha1(int32_t index, float a);
void ParticleType_SetAlpha2(int32_t index, float a1, float a2);
void ParticleType_SetAlpha3(int32_t index, float a1, float a2, float a3);
void ParticleType_SetBlend(int32_t index, bool additive);

// --- particles, emitters, systems --------------------------------------------------------------
struct ParticleRecord {
    bool alive;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y;
    float xprevious, yprevious;
    float speed, direction, angle;
    int32_t colourMode;
    uint32_t colourParams[6];
    uint32_t colour;
    float alpha;
    float xsize, ysize;
    int32_t imageStart;
    float image;
    int32_t seed;
};

uint32_t Particle_ComputeColour(ParticleRecord* p);

struct ParticleEmitterRecord {
    int32_t capacity;
    ParticleRecord** particles;  // live first (oldest first), then spares
    int32_t count;
    bool inUse;
    bool destroyedWithParticles;
    char* name;
    bool enabled;
    int32_t mode;  // 0 stream, 1 burst, -1 none set (acts as stream)
    float number;
    bool relative;
    double delayMin, delayMax, delayRemaining;
    int32_t delayUnit;  // 1 frames, 0 seconds
    double intervalMin, intervalMax, intervalRemaining;
    int32_t intervalUnit;
    float xmin, xmax, ymin, ymax;
    int32_t distribution;  // 0 linear, 1 gaussian, 2 inverse gaussian
    int32_t shape;         // 0 rectangle, 1 ellipse, 2 diamond, 3 line
    int32_t type;
};

struct ParticleSystemRecord {
    int32_t id;
    int32_t originAsset;
    int32_t slotCount;
    ParticleEmitterRecord** slots;
    bool oldToNew;
    float depth;
    float xorigin, yorigin;
    float x, y;
    bool autoUpdate;
    bool autoDraw;
    uint32_t colour;
    float alpha;
    float angle;
    bool globalSpace;
    float transform[16];  // row vectors, translation in the last row
    int32_t layerElement;
    bool destroyAtRoomEnd;
};

// First id of the caller-given range.
constexpr int32_t kParticleSystemHighIdBase = 0x800000;
// Most particles one emitter slot holds; a spawn beyond it makes nothing
// more and says so on the debug console.
constexpr int32_t kParticleSlotLimit = 1 << 22;

ParticleSystemRecord* ParticleSystem_Get(int32_t id);
bool ParticleSystem_Exists(int32_t id);
// The room that system elements live in (the running room); tests may set it.
CRoom* Particle_CurrentRoom();
int32_t ParticleSystem_Create(int32_t layerId, bool persistent, struct CLayerParticleElement* element, int32_t id);
int32_t ParticleSystem_CreateOnLayer(int32_t layerId, bool persistent, int32_t id);
void ParticleSystem_Clear(int32_t id, bool reattach);
void ParticleSystem_Destroy(int32_t id);
void ParticleSystem_DestroyAll();
int64_t ParticleSystem_SlotCount();
// High table capacity (for the registry's own checks).
int32_t ParticleSystem_HighCapacity();
void Particle_ClearAll();
void Particle_Shutdown();
void ParticleSystem_FreeEmitters(int32_t id);
int32_t ParticleSystem_CountLive(int32_t* highest, int32_t* positions);
void ParticleSystem_SetPosition(int32_t id, float x, float y);
void ParticleSystem_SetAngle(int32_t id, float angle);
void ParticleSystem_SetColour(int32_t id, uint32_t colour, float alpha);
void ParticleSystem_SetDrawOrder(int32_t id, bool oldToNew);
void ParticleSystem_SetAutoUpdate(int32_t id, bool flag);
void ParticleSystem_SetAutoDraw(int32_t id, bool flag);
void ParticleSystem_SetGlobalSpace(int32_t id, bool flag);
void ParticleSystem_SetMatrix(int32_t id, const float* matrix16);
void ParticleSystem_SetDepth(int32_t id, float depth);
// Applies the pending depth changes (the frame's list processing).
void ParticleSystem_ApplyDepthChanges();
void ParticleSystem_ReattachAtDepth(int32_t id);
void ParticleSystem_SetLayer(int32_t id, int32_t layerId);
int32_t ParticleSystem_GetLayer(int32_t id);
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();
int32_t ParticleEmitter_LiveCount();

ParticleEmitterRecord* ParticleEmitter_Get(int32_t system, int32_t index);  // in use only
int32_t ParticleEmitter_Create(int32_t system);
// Puts a free slot (neither in use nor holding a destroyed emitter's
// particles) into use with the emitter defaults.
void ParticleEmitter_TakeIntoUse(int32_t system, int32_t index);
void ParticleEmitter_Destroy(int32_t system, int32_t index);
void ParticleEmitter_DestroyAll(int32_t system);
void ParticleEmitter_Clear(int32_t system, int32_t index);
void ParticleEmitter_Enable(int32_t system, int32_t index, bool flag);
bool ParticleEmitter_Exists(int32_t system, int32_t index);
void Particle_Spawn(ParticleSystemRecord* system, int32_t slot, float x, float y, int32_t type, int32_t n,
                    bool fixedColour, uint32_t colour);
void ParticleSystem_CreateParticles(int32_t id, float x, float y, int32_t type, int32_t n);
void ParticleSystem_CreateParticlesColour(int32_t id, float x, float y, int32_t type, uint32_t colour, int32_t n);
void ParticleSystem_ClearParticles(int32_t id);
int32_t ParticleSystem_ParticleCount(int32_t id);

// --- emission ----------------------------------------------------------------------------------
float Particle_RandomInRange(float min, float max, int32_t distribution);
void ParticleEmitter_SetRegion(int32_t system, int32_t slot, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_SetRelative(int32_t system, int32_t slot, bool flag);
void ParticleEmitter_Stream(int32_t system, int32_t slot, int32_t type, float number);
void ParticleEmitter_Burst(int32_t system, int32_t slot, int32_t type, float number);
void ParticleEmitter_SetDelay(int32_t system, int32_t slot, double min, double max, int32_t unit);
void ParticleEmitter_SetInterval(int32_t system, int32_t slot, double min, double max, int32_t unit);
void ParticleEmitter_RollDelay(ParticleEmitterRecord* slot);
void ParticleEmitter_RollInterval(ParticleEmitterRecord* slot);
void ParticleEmitter_EmitInRegion(ParticleSystemRecord* system, int32_t slot, float x, float y, float width,
                                  float height, int32_t shape, int32_t distribution, int32_t type, float number);

// --- update ------------------------------------------------------------------------------------
void ParticleSystem_UpdateAll();
void ParticleSystem_Update(int32_t id);
void ParticleEmitter_UpdateLife(int32_t system, int32_t slot);
void ParticleEmitter_UpdateMotion(int32_t system, int32_t slot);
void ParticleEmitter_UpdateLook(int32_t system, int32_t slot);

// --- drawing -----------------------------------------------------------------------------------
void ParticleSystem_Draw(int32_t id, uint32_t colour, float alpha);
void ParticleEmitter_DrawParticles(ParticleSystemRecord* system, int32_t slot, int32_t first, int32_t end,
                                   int32_t step, uint32_t colour, float alpha);

// Fills the frame stages, the layer drawer's hooks and the room-change
// services with the particle module's work.
void Particle_Install();
