// Hands the particle module's work to the frame, the layer drawer and the
// room changes.
#include "runner/Particle/Particle.h"
#include "runner/Particle/ParticleAsset.h"
#include "runner/Particle/ParticleEffect.h"

#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/RoomTransitions.h"

namespace particle_install_cpp {

void (*s_previousRoomEnd)() = nullptr;
void (*s_previousRoomStart)(CRoom*) = nullptr;

// Each start-up installs the services again, so another module's hook may
// already call this one as its previous: the guard runs each hook once.
bool s_inRoomEnd = false, s_inRoomStart = false;

void RoomEnd() {
    if (s_inRoomEnd) return;
    s_inRoomEnd = true;
    ParticleSystem_RoomEnd();
    if (s_previousRoomEnd != nullptr) s_previousRoomEnd();
    s_inRoomEnd = false;
}
void RoomStart(CRoom* room) {
    if (s_inRoomStart) return;
    s_inRoomStart = true;
    ParticleSystem_RoomStart();
    if (s_previousRoomStart != nullptr) s_previousRoomStart(room);
    s_inRoomStart = false;
}

void* HookGet(int32_t id) { return ParticleSystem_Get(id); }
bool HookAutoDraw(void* system) { return static_cast<ParticleSystemRecord*>(system)->autoDraw; }
const float* HookMatrix(void* system) { return static_cast<ParticleSystemRecord*>(system)->transform; }
void HookDraw(void* system, uint32_t blend, float alpha) {
    ParticleSystem_Draw(static_cast<ParticleSystemRecord*>(system)->id, blend, alpha);
}

// The element's system is bound to it under the element's id. Only an id of
// the caller-given range can be asked for; any other gets a fresh one (a low
// id asked for would land where no lookup finds it).
void HookCreateForElement(CLayerParticleElement* p, int32_t layerId) {
    if (p->systemAsset != -1 && !ParticleSystem_Exists(p->systemId) && ParticleSystemAsset_IsValid(p->systemAsset)) {
        const int32_t id = p->systemId >= kParticleSystemHighIdBase ? p->systemId : -1;
        ParticleSystem_CreateFromAsset(p->systemAsset, layerId, false, p, id);
    }
}

}  // namespace particle_install_cpp

void Particle_Install() {
    namespace pi = particle_install_cpp;
    RunTransitionServices t = Run_TransitionServices();
    if (t.roomEndSubsystems != pi::RoomEnd) pi::s_previousRoomEnd = t.roomEndSubsystems;
    if (t.roomStartBeforePlace != pi::RoomStart) pi::s_previousRoomStart = t.roomStartBeforePlace;
    // Effects never carry over into the next room.
    t.resetBuiltinParticles = ParticleEffect_ClearAll;
    t.roomEndSubsystems = pi::RoomEnd;
    t.roomStartBeforePlace = pi::RoomStart;
    Run_SetTransitionServices(&t);
    g_FrameStages.particlesUpdate = ParticleSystem_UpdateAll;
    g_FrameStages.applyParticleDepthChanges = ParticleSystem_ApplyDepthChanges;
    g_LayerParticleHooks =
        LayerParticleHooks{pi::HookGet, pi::HookAutoDraw, pi::HookMatrix, pi::HookDraw, pi::HookCreateForElement};
}
