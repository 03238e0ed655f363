/*
 * Implements the script functions that create, look up, destroy and inspect sequences and make
 * their tracks, keyframes and keys. Sequence_BuiltinBody finds a function by its script name in
 * kRows. Each body first sets the result to -1, so early returns leave that value, and then checks
 * the argument count if it takes arguments. Sequence arguments mostly go through FindSequence and
 * then Known, since a resolved struct need not be in the manager's table. Object collection is a
 * recursive walk over tracks and nested sequences, shared by the script function and
 * Sequence_GetObjects.
 */
#include "runner/Sequence/SequenceBuiltins.h"

#include <algorithm>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Object.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/TrackKindWork.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Variable/QXObjectBase.h"

namespace sequence_builtins {

// A sequence struct, a name (first in table order) or a handle read against
// the table (range-checked).
CSequence* FindSequence(int32_t, RValue* args, int32_t i) { return CSequenceManager::GetSequenceFromValue(&args[i]); }

// Needed besides the lookup: a script can still hold the struct of a sequence that has left the
// table, and that struct keeps kind 8.
bool Known(const CSequence* s) { return CSequenceManager::ContainsSequence(s); }

// Null leaves r untouched, so the -1 set by the caller stands.
void ResultStruct(RValue& r, CSequence* s) {
    if (s != nullptr) RValue_FromObject(&r, s);
}

void F_SequenceCreate(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_SetReal(&r, -1.0);
    CSequence* s = CSequenceManager::NewSequence();
    if (s == nullptr) {
        Error_Raise("sequence_create() - could not create new sequence");
        return;
    }
    ResultStruct(r, s);
}

void F_SequenceDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 1) {
        Error_Raise("sequence_destroy() - requires a sequence ID or object");
        return;
    }
    CSequence* s = FindSequence(argc, args, 0);
    if (!Known(s)) {
        Error_Raise("sequence_destroy() - specified sequence not valid");
        return;
    }
    // Read only once Known has passed. Sequences of the game data carry 1 here and cannot be
    // destroyed by a script.
    if (s->editorFlag != 0) {
        Error_Raise("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    // Only the table slot is given up here. The object itself lasts until the collector finds it
    // unreachable, so a struct the script still holds stays readable but no longer passes Known.
    // The result remains -1 on success too.
    CSequenceManager::DeleteSequence(s);
}

// Answers 1 or 0 for one argument, and -1 only with a wrong count. Unlike its neighbours it does
// not use FindSequence, so a string is not looked up as a sequence name.
void F_SequenceExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 1) {
        Error_Raise("sequence_exists() - requires a sequence ID or struct");
        return;
    }
    bool exists = false;
    if (RValue_Kind(&args[0]) == VALUE_OBJECT) {
        exists = Known(Sequence_FromValue(&args[0]));
    } else {
        // Read without a range check or type messages; strings read as numbers.
        const int64_t value = Arg_GetRefValue(argc, args, 0, 0x01000009, true);
        // The low 32 bits are the slot. The sign test is made on the whole value: 0x100000003
        // gives slot 3, while -1 fails at once. The upper bound keeps the narrowing to int32_t
        // from turning a large index negative.
        const int64_t index = value & 0xFFFFFFFF;
        exists = value >= 0 && index <= 0x7FFFFFFF && Sequence_Exists(int32_t(index));
    }
    RValue_SetReal(&r, exists ? 1.0 : 0.0);
}

void F_SequenceGet(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 1) {
        Error_Raise("sequence_get() - requires a sequence ID");
        return;
    }
    CSequence* s = FindSequence(argc, args, 0);
    if (!Known(s)) {
        Error_Raise("sequence_get() - specified sequence not valid");
        return;
    }
    ResultStruct(r, s);
}

// A sequence that is not in the table gives -1 without an error, whereas one with no instance keys
// gives an empty array.
void F_SequenceGetObjects(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 1) {
        Error_Raise("sequence_get_objects() - wrong number of arguments");
        return;
    }
    CSequence* s = FindSequence(argc, args, 0);
    if (!Known(s)) return;
    const std::vector<int32_t> objects = Sequence_GetObjects(s);
    RValue a{};
    a.pRefArray = Array_Create();
    a.kind = VALUE_ARRAY;
    for (size_t i = 0; i < objects.size(); ++i) {
        RValue ref;
        // AddObject has already dropped -1, which this mask would otherwise turn into 16777215.
        RValue_FromAssetRef(&ref, objects[i] & 0x00FFFFFF);  // asset type 0: object
        Array_SetElement(&a, &ref, nullptr, int32_t(i));
    }
    r = a;
}

void F_SequenceTrackNew(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 1) {
        Error_Raise("sequencetrack_new() - requires a type parameter");
        return;
    }
    CSequenceBaseTrack* track = SequenceTrack_Create(Arg_GetInt32(argc, args, 0));
    if (track == nullptr) {
        Error_Raise("Unsupported track type");
        return;
    }
    RValue_FromObject(&r, track);
}

void F_SequenceInstanceOverrideObject(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 3) {
        Error_Raise("sequence_instance_override_object() - wrong number of arguments");
        return;
    }
    CSequenceInstance* instance = SequenceInstance_FromValue(&args[0]);
    if (instance == nullptr) {
        Error_Raise("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    // An instance whose sequence is no longer in its slot is left alone: the result is -1, no
    // error is raised and the other two arguments are not read.
    if (CSequenceManager::GetSequence(instance->sequenceIndex) == nullptr) return;
    const int32_t object = Arg_GetRef(argc, args, 1, 0x01000000, g_ObjectCount, nullptr, false, false);
    const int32_t replacement = Arg_GetInt32(argc, args, 2);
    SequenceInstance_OverrideObject(instance, object, replacement);
}

// Wraps a constructor in a plain function returning the base pointer, so that KeyMakers can hold
// every key type under one signature.
template <class T>
QXObjectBase* NewKeyframe() {
    return new Keyframe<T>();
}
template <class T>
QXObjectBase* NewKey() {
    return new T();
}

// Keyframe and keyframe-data classes by type; 8-12 and codes outside 1-18
// have none.
struct KeyMakers {
    QXObjectBase* (*keyframe)();
    QXObjectBase* (*key)();
};
// Types 15 and 16 are not track kinds: they are the keys of a sequence's message and moment event
// stores. The two pointers are either both set or both null, so each caller tests just the one it
// uses.
KeyMakers KeyMakersOf(int32_t type) {
    switch (type) {
        case 1: return {NewKeyframe<CGraphicTrackKey>, NewKey<CGraphicTrackKey>};
        case 2: return {NewKeyframe<CAudioTrackKey>, NewKey<CAudioTrackKey>};
        case 3: return {NewKeyframe<CRealTrackKey>, NewKey<CRealTrackKey>};
        case 4: return {NewKeyframe<CColorTrackKey>, NewKey<CColorTrackKey>};
        case 5: return {NewKeyframe<CBoolTrackKey>, NewKey<CBoolTrackKey>};
        case 6: return {NewKeyframe<CStringTrackKey>, NewKey<CStringTrackKey>};
        case 7: return {NewKeyframe<CSequenceTrackKey>, NewKey<CSequenceTrackKey>};
        case 13: return {NewKeyframe<CSpriteFramesTrackKey>, NewKey<CSpriteFramesTrackKey>};
        case 14: return {NewKeyframe<CInstanceTrackKey>, NewKey<CInstanceTrackKey>};
        case 15: return {NewKeyframe<CMessageEventKey>, NewKey<CMessageEventKey>};
        case 16: return {NewKeyframe<CMomentEventKey>, NewKey<CMomentEventKey>};
        case 17: return {NewKeyframe<CTextTrackKey>, NewKey<CTextTrackKey>};
        case 18: return {NewKeyframe<CParticleTrackKey>, NewKey<CParticleTrackKey>};
        default: return {nullptr, nullptr};
    }
}

void F_SequenceKeyframeNew(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 1) {
        Error_Raise("sequencekeyframe_new() - requires a type parameter");
        return;
    }
    const KeyMakers m = KeyMakersOf(Arg_GetInt32(argc, args, 0));
    if (m.keyframe == nullptr) {
        Error_Raise("Unsupported keyframe type");
        return;
    }
    // The new keyframe goes only into the result; it belongs to no store until something adds it.
    RValue_FromObject(&r, m.keyframe());
}

void F_SequenceKeyframeDataNew(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 1) {
        Error_Raise("sequencekeyframedata_new() - requires a type parameter");
        return;
    }
    const KeyMakers m = KeyMakersOf(Arg_GetInt32(argc, args, 0));
    if (m.key == nullptr) {
        Error_Raise("Unsupported keyframe type");
        return;
    }
    RValue_FromObject(&r, m.key());
}

// Keeps first-seen order and drops repeats, with -1 meaning no object: keys holding 4, -1, 7, 4
// give {4, 7}.
void AddObject(std::vector<int32_t>& out, int32_t object) {
    if (object != -1 && std::find(out.begin(), out.end(), object) == out.end()) out.push_back(object);
}

// The sequences being walked, outermost first.
using WalkPath = std::vector<const CSequence*>;

// Declared ahead because the two walks call each other.
void WalkTrack(const CSequenceBaseTrack* t, std::vector<int32_t>& out, WalkPath& path);

// The path holds only the sequences above the current one. If A contains B and B contains A, the
// inner A is found on the path and skipped, which ends the recursion. A sequence used by two
// separate tracks is walked both times, and AddObject removes the repeats. Null, as from a key
// naming a free slot, adds nothing.
void WalkSequence(const CSequence* s, std::vector<int32_t>& out, WalkPath& path) {
    if (s == nullptr) return;
    // A sequence already being walked further up is not walked again.
    if (std::find(path.begin(), path.end(), s) != path.end()) return;
    // Nor one nested deeper than the evaluation follows.
    if (path.size() > kSequenceMostNestedLevels) return;
    path.push_back(s);
    for (const CSequenceBaseTrack* t : s->trackList)
        if (t != nullptr) WalkTrack(t, out, path);
    // Must match the push above; a sequence left on the path would be skipped wherever it is used
    // again later in the walk.
    path.pop_back();
}

// Depth first: a track's own keys come before its children, which fixes the order of the resulting
// list.
void WalkTrack(const CSequenceBaseTrack* t, std::vector<int32_t>& out, WalkPath& path) {
    // The cast is only there to reach the typed stores; the walk changes nothing in the track.
    auto* track = const_cast<CSequenceBaseTrack*>(t);
    if (t->type == eTrack_Instance) {
        // A track whose class does not match its type, or which has no store, yields no keys, but
        // its children are still visited below.
        if (auto* st = dynamic_cast<CSequenceInstanceTrack*>(track); st && st->store) {
            for (Keyframe<CInstanceTrackKey>* k : st->Store()->keyframes)
                if (k != nullptr && k->channels != nullptr)
                    for (const auto& e : k->channels->entries)
                        if (e.key != nullptr) AddObject(out, e.key->objectIndex);
        }
    } else if (t->type == eTrack_Sequence) {
        if (auto* st = dynamic_cast<CSequenceSequenceTrack*>(track); st && st->store) {
            for (Keyframe<CSequenceTrackKey>* k : st->Store()->keyframes)
                if (k != nullptr && k->channels != nullptr)
                    for (const auto& e : k->channels->entries)
                        if (e.key != nullptr) WalkSequence(CSequenceManager::GetSequence(e.key->sequence), out, path);
        }
    }
    // Done for every track kind, so instance tracks inside groups are found too. Siblings are
    // followed here through next, while top-level tracks come from the sequence's trackList.
    for (const CSequenceBaseTrack* c = t->firstChild; c != nullptr; c = c->next) WalkTrack(c, out, path);
}

struct Row {
    const char* name;
    BuiltinScriptFn function;
};
// A function is reachable through Sequence_BuiltinBody only if it has a row here.
constexpr Row kRows[] = {
    {"sequence_create", F_SequenceCreate},
    {"sequence_destroy", F_SequenceDestroy},
    {"sequence_exists", F_SequenceExists},
    {"sequence_get", F_SequenceGet},
    {"sequence_get_objects", F_SequenceGetObjects},
    {"sequence_track_new", F_SequenceTrackNew},
    {"sequence_keyframe_new", F_SequenceKeyframeNew},
    {"sequence_keyframedata_new", F_SequenceKeyframeDataNew},
    {"sequence_instance_override_object", F_SequenceInstanceOverrideObject},
};

}  // namespace sequence_builtins

using namespace sequence_builtins;

// Each call starts with an empty path, so the nesting limit counts from the given sequence. Null
// gives an empty list.
std::vector<int32_t> Sequence_GetObjects(const CSequence* sequence) {
    std::vector<int32_t> out;
    WalkPath path;
    WalkSequence(sequence, out, path);
    return out;
}

// The match is exact and case-sensitive, and an unlisted name gives null. The name itself must not
// be null, as strcmp reads it.
BuiltinScriptFn Sequence_BuiltinBody(const char* name) {
    for (const Row& r : kRows)
        if (std::strcmp(r.name, name) == 0) return r.function;
    return nullptr;
}
