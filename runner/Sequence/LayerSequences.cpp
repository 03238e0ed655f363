// Layer builtins for sequence elements: create, find, destroy, the element's
// transform (each setter marks what it changed for the sequence update) and
// the steering of the element's sequence instance (head, direction, speed,
// pause and play).
#include <cmath>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceBuiltins.h"
#include "runner/Sequence/SequenceUpdate.h"

namespace layer_sequences_cpp {

// Reads argument 0 as a sequence element of the target room, which need not be the running one.
// The cast rests on the element kind handed to LayerArg_Element, so the two must stay in step. The
// result can be null, and callers test it before touching a field.
CLayerSequenceElement* Element(int32_t argc, const RValue* args) {
    return static_cast<CLayerSequenceElement*>(
        LayerArg_Element(CLayerManager::GetTargetRoom(), argc, args, 0, eLayerElement_Sequence));
}

// Goes from the element to its playing instance through instanceId. Null covers both a missing
// element and an element whose instance can't be found, so callers can't tell the two apart; a
// caller that also needs the element looks both up itself, as F_HeadPos does.
CSequenceInstance* InstanceOf(int32_t argc, const RValue* args) {
    const CLayerSequenceElement* e = Element(argc, args);
    return e != nullptr ? CSequenceManager::GetInstance(e->instanceId) : nullptr;
}

enum class Field { X, Y, Angle, XScale, YScale, Alpha, Blend };
// One row per transform setter: the member to write and the bit to raise in the element's
// overrideFlags. Members that change together share a bit, so x and y both raise
// kSeqChangedPosition.
struct Setter {
    const char* name;
    Field field;
    uint64_t flag;
};
// F_Set<N> picks its row by position, so the order here is tied to the numbers in kBuiltins.
// F_Set<3>, for example, is the xscale row; a row inserted before it would make that builtin write
// another field.
const Setter kSetters[] = {
    {"layer_sequence_x", Field::X, kSeqChangedPosition},
    {"layer_sequence_y", Field::Y, kSeqChangedPosition},
    {"layer_sequence_angle", Field::Angle, kSeqChangedAngle},
    {"layer_sequence_xscale", Field::XScale, kSeqChangedScale},
    {"layer_sequence_yscale", Field::YScale, kSeqChangedScale},
    {"layer_sequence_alpha", Field::Alpha, kSeqChangedColour},
    {"layer_sequence_blend", Field::Blend, kSeqChangedColour},
};

// Shared body of the transform setters, with the row fixed at compile time because a builtin is a
// plain function pointer with no room for extra data. The script gets -1 whether or not the write
// took place.
template <int N>
void F_Set(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Setter& s = kSetters[N];
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, s.name)) return;
    CLayerSequenceElement* e = Element(argc, args);
    if (e == nullptr) {
        Error_Warning("%s() - invalid sequence element specified", s.name);
        return;
    }
    switch (s.field) {
        case Field::X: e->x = Arg_GetFloat(argc, args, 1); break;
        case Field::Y: e->y = Arg_GetFloat(argc, args, 1); break;
        case Field::Angle: e->angle = Arg_GetFloat(argc, args, 1); break;
        case Field::XScale: e->xScale = Arg_GetFloat(argc, args, 1); break;
        case Field::YScale: e->yScale = Arg_GetFloat(argc, args, 1); break;
        case Field::Alpha: e->alpha = Arg_GetFloat(argc, args, 1); break;
        // Blend is read as an integer, not a float: a float holds whole numbers exactly only up to
        // 16777216, so a larger packed value could lose its low bits. The cast keeps the bit
        // pattern, so -1 is stored as 0xFFFFFFFF.
        case Field::Blend: e->blend = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1)); break;
    }
    // The bit is added to those already set, so setting x and then the angle leaves both changes
    // marked.
    e->overrideFlags |= s.flag;
}

// The member pointer lets one function read any of these fields, but only float ones: blend is
// stored as uint32_t and would not fit this type.
struct Getter {
    const char* name;
    float CLayerSequenceElement::* f;
};
const Getter kGetters[] = {
    {"layer_sequence_get_x", &CLayerSequenceElement::x},
    {"layer_sequence_get_y", &CLayerSequenceElement::y},
    {"layer_sequence_get_angle", &CLayerSequenceElement::angle},
    {"layer_sequence_get_xscale", &CLayerSequenceElement::xScale},
    {"layer_sequence_get_yscale", &CLayerSequenceElement::yScale},
};

// Answers the field as it now stands on the element. A result of -1 can mean a missing element or
// a field that holds -1.
template <int N>
void F_Get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const Getter& g = kGetters[N];
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, g.name)) return;
    const CLayerSequenceElement* e = Element(argc, args);
    if (e != nullptr) LayerResult_Real(result, e->*g.f);
}

// The instance getters: default, then the value when the instance exists.
enum class Query { HeadPos, HeadDir, SpeedScale, Length, Paused, Finished };
// The value in missing is what a script gets when the element or its instance can't be found. It
// is -1 except for the head direction, where it is 1.
struct InstanceGetter {
    const char* name;
    Query query;
    double missing;
};
const InstanceGetter kInstanceGetters[] = {
    {"layer_sequence_get_headpos", Query::HeadPos, -1},  {"layer_sequence_get_headdir", Query::HeadDir, 1},
    {"layer_sequence_get_speedscale", Query::SpeedScale, -1}, {"layer_sequence_get_length", Query::Length, -1},
    {"layer_sequence_is_paused", Query::Paused, -1},     {"layer_sequence_is_finished", Query::Finished, -1},
};

// There are two defaults in turn: -1 stands if the argument check fails, and the row's own value
// replaces it once the check passes. So headdir gives -1 on a failed check but 1 for an element
// that doesn't exist.
template <int N>
void F_Query(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const InstanceGetter& g = kInstanceGetters[N];
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, g.name)) return;
    LayerResult_Real(result, g.missing);
    const CSequenceInstance* i = InstanceOf(argc, args);
    if (i == nullptr) return;
    switch (g.query) {
        case Query::HeadPos: LayerResult_Real(result, i->head); break;
        case Query::HeadDir: LayerResult_Real(result, i->direction); break;
        case Query::SpeedScale: LayerResult_Real(result, i->speedScale); break;
        case Query::Length: {
            // The length belongs to the sequence, not to the instance, so it needs a second
            // lookup; -1 is the answer when the index leads to no sequence.
            const CSequence* s = CSequenceManager::GetSequence(i->sequenceIndex);
            LayerResult_Real(result, s != nullptr ? s->length : -1.0);
            break;
        }
        case Query::Paused: LayerResult_Real(result, i->paused ? 1 : 0); break;
        case Query::Finished: LayerResult_Real(result, i->finished ? 1 : 0); break;
    }
}

// The element's instance, and the sequence it plays, as struct values; -1
// when missing.
void F_GetInstance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "layer_sequence_get_instance")) return;
    if (CSequenceInstance* i = InstanceOf(argc, args)) {
        // The result already holds the -1 written above, so it is released before the struct value
        // takes its place.
        RValue_FreeIfCounted(&result);
        RValue_FromObject(&result, i);
    }
}

void F_GetSequence(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "layer_sequence_get_sequence")) return;
    const CSequenceInstance* i = InstanceOf(argc, args);
    // Both lookups fold into one test: without an instance the sequence lookup is skipped, and
    // either failure leaves the -1 in place.
    if (CSequence* s = i != nullptr ? CSequenceManager::GetSequence(i->sequenceIndex) : nullptr) {
        RValue_FreeIfCounted(&result);
        RValue_FromObject(&result, s);
    }
}

// Moves the head to a position held within 0 and the sequence length. With a length of 60, -5
// becomes 0 and 75 becomes 60. The element is fetched as well as the instance because the change
// is marked on the element.
void F_HeadPos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, "layer_sequence_headpos")) return;
    CLayerSequenceElement* e = Element(argc, args);
    CSequenceInstance* i = e != nullptr ? CSequenceManager::GetInstance(e->instanceId) : nullptr;
    if (i == nullptr) return;
    float p = Arg_GetFloat(argc, args, 1);
    // Written so that a NaN, which fails every comparison, also ends up as 0.
    p = p > 0 ? p : 0.0f;
    const CSequence* s = CSequenceManager::GetSequence(i->sequenceIndex);
    // Without a sequence there is no upper bound and the position is used as it is.
    if (s != nullptr && !(s->length > p)) p = s->length;
    // Both positions must match before the call counts as no change; if only head equals p,
    // previousHead still has to be brought along and the change marked.
    if (i->head == p && i->previousHead == p) return;
    i->head = i->previousHead = p;
    e->overrideFlags |= kSeqChangedHead;
}

void F_HeadDir(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, "layer_sequence_headdir")) return;
    CSequenceInstance* i = InstanceOf(argc, args);
    if (i == nullptr) return;
    const float d = Arg_GetFloat(argc, args, 1);
    // Only the sign counts: 0.2 and 5 both give 1. Zero and NaN pass neither test and leave the
    // direction as it was.
    if (d > 0) i->direction = 1;
    if (d < 0) i->direction = -1;
}

void F_SpeedScale(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, "layer_sequence_speedscale")) return;
    CSequenceInstance* i = InstanceOf(argc, args);
    // The scale is stored without limits, so zero and negative values are kept too.
    if (i != nullptr) i->speedScale = Arg_GetFloat(argc, args, 1);
}

// Pausing and playing; the instances' sounds are not paused or resumed
// (audio tracks do not play).
void F_Pause(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "layer_sequence_pause")) return;
    CSequenceInstance* i = InstanceOf(argc, args);
    if (i != nullptr) i->Pause();
}

void F_Play(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "layer_sequence_play")) return;
    CSequenceInstance* i = InstanceOf(argc, args);
    if (i == nullptr) return;
    i->Resume();
    // An unfinished instance carries on from where its head stands. Only a finished one is
    // rewound, to the end it starts from in its current direction.
    if (!i->finished) return;
    const CSequence* s = CSequenceManager::GetSequence(i->sequenceIndex);
    if (i->direction < 0) {
        // Playing backwards starts one frame before the length, so a sequence of length 60
        // restarts at 59. If the sequence can't be found, the head stays put but the finished
        // state is still cleared.
        if (s != nullptr) i->head = i->previousHead = s->length - 1;
    } else {
        i->head = i->previousHead = 0;
    }
    i->finished = false;
}

// Layer and sequence are both resolved before anything is created, so a bad argument leaves no
// half-made element behind. On success the result is the element's id, which F_Destroy takes as
// its argument.
void F_Create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 4, "layer_sequence_create")) return;
    CRoom* room = CLayerManager::GetTargetRoom();
    CLayer* layer = LayerArg_Layer(room, argc, args, 0);
    if (layer == nullptr) {
        Error_Raise("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    // A sequence struct, index or name.
    const CSequence* sequence = nullptr;
    // A struct counts only if the manager still lists it; a string is looked up by name, and other
    // kinds are read as an index.
    if (RValue_Kind(&args[3]) == VALUE_OBJECT)
        sequence = CSequenceManager::ContainsSequence(Sequence_FromValue(&args[3])) ? Sequence_FromValue(&args[3])
                                                                                    : nullptr;
    else if (const char* name = RValue_Kind(&args[3]) == VALUE_STRING ? Arg_GetString(argc, args, 3) : nullptr)
        sequence = CSequenceManager::FindSequenceByName(name);
    else
        sequence = CSequenceManager::GetSequence(Arg_GetInt32(argc, args, 3));
    if (sequence == nullptr) {
        Error_Raise("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    auto* e = static_cast<CLayerSequenceElement*>(LayerElement_Create(room, layer, eLayerElement_Sequence));
    if (e == nullptr) return;
    e->x = static_cast<float>(Arg_GetReal(argc, args, 1));
    e->y = static_cast<float>(Arg_GetReal(argc, args, 2));
    e->sequenceIndex = sequence->index;
    // Set up at once in the running room, before the sequence was known: the
    // instance takes it now and runs its create handler.
    if (CSequenceInstance* i = CSequenceManager::GetInstance(e->instanceId)) {
        // The index must be in place before the event runs, and x, y and the element's own index
        // are already set, so the handler meets a complete element.
        i->sequenceIndex = sequence->index;
        SequenceInstance_PerformEvent(i, 0, 0);
    }
    LayerResult_Real(result, e->id);
}

void F_Destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 1, "layer_sequence_destroy")) return;
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return;
    // The raw id is kept, rather than going through Element, because LayerElement_Destroy takes
    // the id and may be called even when no sequence element was found.
    const int32_t id = Arg_GetInt32(argc, args, 0);
    CLayerElementBase* e = CLayerManager::GetElementFromID(room, id);
    const bool sequence = e != nullptr && e->type == eLayerElement_Sequence;
    if (sequence) {
        // The event runs before the element is destroyed, while its instanceId can still be read.
        SequenceInstance_PerformEvent(
            CSequenceManager::GetInstance(static_cast<CLayerSequenceElement*>(e)->instanceId), 1, 0);
    }
    // In the running room only sequence elements are destroyed here; in another target room the id
    // is passed on whatever it names.
    if (sequence || room != g_RunRoom) LayerElement_Destroy(room, id);
}

void F_Exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 2, "layer_sequence_exists")) return;
    const CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    // An undefined id answers 0 straight away, before it would be converted to a number.
    if (layer == nullptr || RValue_Kind(&args[1]) == VALUE_UNDEFINED) return;
    LayerResult_Real(result, LayerElement_Exists(layer, Arg_GetInt32(argc, args, 1), eLayerElement_Sequence));
}

// The argument is compared with each element's sequenceIndex, not with an element or instance id:
// the answer is true if at least one sequence element in the target room uses that sequence.
void F_InstanceExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetBool(&result, false);
    if (!LayerArg_Count(argc, 1, "sequence_instance_exists")) return;
    const int32_t v = Arg_GetInt32(argc, args, 0);
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return;
    for (int32_t k = 0; k < room->sequenceElements.count; ++k) {
        CLayerElementBase* e = CLayerManager::GetElementFromID(room, int32_t(room->sequenceElements.items[k]));
        // Ids that no longer lead to an element are skipped, and the kind is checked before the
        // cast.
        if (e != nullptr && e->Kind() == eLayerElement_Sequence &&
            static_cast<CLayerSequenceElement*>(e)->sequenceIndex == v) {
            RValue_SetBool(&result, true);
            return;
        }
    }
}

// Script names and their functions. Each template number is a row position in kSetters, kGetters
// or kInstanceGetters, so it must follow those tables and not the order of this one: is_finished
// is F_Query<5> although other entries stand between it and is_paused.
const LayerNamedBuiltin kBuiltins[] = {
    {"layer_sequence_create", F_Create},
    {"layer_sequence_destroy", F_Destroy},
    {"layer_sequence_exists", F_Exists},
    {"layer_sequence_x", F_Set<0>},
    {"layer_sequence_y", F_Set<1>},
    {"layer_sequence_angle", F_Set<2>},
    {"layer_sequence_xscale", F_Set<3>},
    {"layer_sequence_yscale", F_Set<4>},
    {"layer_sequence_alpha", F_Set<5>},
    {"layer_sequence_blend", F_Set<6>},
    {"layer_sequence_headpos", F_HeadPos},
    {"layer_sequence_headdir", F_HeadDir},
    {"layer_sequence_pause", F_Pause},
    {"layer_sequence_play", F_Play},
    {"layer_sequence_speedscale", F_SpeedScale},
    {"layer_sequence_get_x", F_Get<0>},
    {"layer_sequence_get_y", F_Get<1>},
    {"layer_sequence_get_angle", F_Get<2>},
    {"layer_sequence_get_xscale", F_Get<3>},
    {"layer_sequence_get_yscale", F_Get<4>},
    {"layer_sequence_get_headpos", F_Query<0>},
    {"layer_sequence_get_headdir", F_Query<1>},
    {"layer_sequence_get_speedscale", F_Query<2>},
    {"layer_sequence_get_length", F_Query<3>},
    {"layer_sequence_is_paused", F_Query<4>},
    {"layer_sequence_get_instance", F_GetInstance},
    {"layer_sequence_get_sequence", F_GetSequence},
    {"layer_sequence_is_finished", F_Query<5>},
    {"sequence_instance_exists", F_InstanceExists},
};

}  // namespace layer_sequences_cpp

// Looks a builtin up by exact, case-sensitive name, going through the table in order. Null means
// the name is not one of these; the name passed in must not be null, since strcmp reads it.
BuiltinScriptFn LayerSequences_Find(const char* name) {
    for (const LayerNamedBuiltin& b : layer_sequences_cpp::kBuiltins) {
        if (std::strcmp(b.name, name) == 0) return b.function;
    }
    return nullptr;
}
