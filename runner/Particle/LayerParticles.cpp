// Layer builtins for particle-system elements: find an element by name, hand
// out its system, and read and change its transform and colour. A miss
// returns the default silently; only wrong argument counts are reported.
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/RValue.h"
#include "runner/Particle/Function_Particle.h"
#include "runner/Particle/Particle.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"

namespace layer_particles_cpp {

// Maps layer_particle_* names to bodies that work on one particle element of the target room.
// LayerParticles_Find searches kBuiltins for the name; the setter and getter bodies are template
// instances whose number picks a row of kSetters or kGetters, and that row gives the field and the
// name used in the count check. A body writes its failure result first, then checks the argument
// count, then looks up the layer or element, so an early return needs no further work. Setters
// write straight into the element's fields.
constexpr uint32_t kRefTypeParticleSystemResource = 0x0100000B;

// The cast holds only because LayerArg_Element is asked for eLayerElement_Particle; with another
// element kind there, the fields would be read through the wrong type.
CLayerParticleElement* Element(int32_t argc, const RValue* args) {
    return static_cast<CLayerParticleElement*>(
        LayerArg_Element(CLayerManager::GetTargetRoom(), argc, args, 0, eLayerElement_Particle));
}

enum class Field { X, Y, XScale, YScale, Angle, Alpha, Blend };

struct Setter {
    const char* name;
    Field field;
};
// Row numbers are the template arguments in kBuiltins: row 3 is layer_particle_yscale and belongs
// to F_Set<3>. A row put in between shifts the ones after it, so both tables change together.
const Setter kSetters[] = {
    {"layer_particle_x", Field::X},           {"layer_particle_y", Field::Y},
    {"layer_particle_xscale", Field::XScale}, {"layer_particle_yscale", Field::YScale},
    {"layer_particle_angle", Field::Angle},   {"layer_particle_alpha", Field::Alpha},
    {"layer_particle_blend", Field::Blend},
};

template <int N>
void F_Set(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Setter& s = kSetters[N];
    // Stays -1 on success too; a setter has no other result.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, s.name)) return;
    CLayerParticleElement* e = Element(argc, args);
    if (e == nullptr) return;
    switch (s.field) {
        case Field::X: e->x = Arg_GetFloat(argc, args, 1); break;
        case Field::Y: e->y = Arg_GetFloat(argc, args, 1); break;
        case Field::XScale: e->xScale = Arg_GetFloat(argc, args, 1); break;
        case Field::YScale: e->yScale = Arg_GetFloat(argc, args, 1); break;
        case Field::Angle: e->angle = Arg_GetFloat(argc, args, 1); break;
        case Field::Alpha: e->alpha = Arg_GetFloat(argc, args, 1); break;
        // Stored unsigned, so -1 becomes 0xFFFFFFFF and F_Get later reports 4294967295.
        case Field::Blend: e->blend = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1)); break;
    }
}

struct Getter {
    const char* name;
    Field field;
    double missing;  // the result when the element is not found
};
const Getter kGetters[] = {
    {"layer_particle_get_x", Field::X, 0},           {"layer_particle_get_y", Field::Y, 0},
    {"layer_particle_get_xscale", Field::XScale, 1}, {"layer_particle_get_yscale", Field::YScale, 1},
    {"layer_particle_get_angle", Field::Angle, 0},   {"layer_particle_get_alpha", Field::Alpha, 0},
    {"layer_particle_get_blend", Field::Blend, 0},
};

template <int N>
void F_Get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Getter& g = kGetters[N];
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, g.name)) return;
    // From here a miss gives the field's own default: a wrong argument count leaves -1, an element
    // not found gives 1 for the scales and 0 for the rest.
    LayerResult_Real(result, g.missing);
    const CLayerParticleElement* e = Element(argc, args);
    if (e == nullptr) return;
    switch (g.field) {
        case Field::X: LayerResult_Real(result, e->x); break;
        case Field::Y: LayerResult_Real(result, e->y); break;
        case Field::XScale: LayerResult_Real(result, e->xScale); break;
        case Field::YScale: LayerResult_Real(result, e->yScale); break;
        case Field::Angle: LayerResult_Real(result, e->angle); break;
        case Field::Alpha: LayerResult_Real(result, e->alpha); break;
        case Field::Blend: LayerResult_Real(result, double(e->blend)); break;
    }
}

void F_GetId(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, "layer_particle_get_id")) return;
    // The name is searched only within this one layer; when the layer is not found, the -1 written
    // above stays.
    const CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer == nullptr) return;
    const char* name = Arg_GetString(argc, args, 1);
    LayerResult_Real(result, LayerElement_IdByName(layer, name, eLayerElement_Particle));
}

void F_GetInstance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Ref(result, kRefTypeParticleSystemInstance, -1);
    if (!LayerArg_Count(argc, 1, "layer_particle_get_instance")) return;
    const CLayerParticleElement* e = Element(argc, args);
    if (e != nullptr) LayerResult_Ref(result, kRefTypeParticleSystemInstance, e->systemId);
}

void F_GetSystem(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Ref(result, kRefTypeParticleSystemResource, -1);
    if (!LayerArg_Count(argc, 1, "layer_particle_get_system")) return;
    const CLayerParticleElement* e = Element(argc, args);
    // A systemId of -1 ends here, before the lookup; a system that ParticleSystem_Get does not
    // find likewise leaves the -1 reference.
    if (e == nullptr || e->systemId == -1) return;
    const ParticleSystemRecord* system = ParticleSystem_Get(e->systemId);
    // Hands out the asset index kept in the system record, whereas F_GetInstance hands out the id
    // of the system itself.
    if (system != nullptr) LayerResult_Ref(result, kRefTypeParticleSystemResource, system->originAsset);
}

const LayerNamedBuiltin kBuiltins[] = {
    {"layer_particle_x", F_Set<0>},
    {"layer_particle_y", F_Set<1>},
    {"layer_particle_xscale", F_Set<2>},
    {"layer_particle_yscale", F_Set<3>},
    {"layer_particle_angle", F_Set<4>},
    {"layer_particle_alpha", F_Set<5>},
    {"layer_particle_blend", F_Set<6>},
    {"layer_particle_get_x", F_Get<0>},
    {"layer_particle_get_y", F_Get<1>},
    {"layer_particle_get_xscale", F_Get<2>},
    {"layer_particle_get_yscale", F_Get<3>},
    {"layer_particle_get_angle", F_Get<4>},
    {"layer_particle_get_alpha", F_Get<5>},
    {"layer_particle_get_blend", F_Get<6>},
    {"layer_particle_get_id", F_GetId},
    {"layer_particle_get_instance", F_GetInstance},
    {"layer_particle_get_system", F_GetSystem},
};

}  // namespace layer_particles_cpp

// Goes through the table row by row with an exact, case-sensitive match. The name must not be
// null, since strcmp reads it.
BuiltinScriptFn LayerParticles_Find(const char* name) {
    for (const LayerNamedBuiltin& b : layer_particles_cpp::kBuiltins) {
        if (std::strcmp(b.name, name) == 0) return b.function;
    }
    return nullptr;
}
