// The sequence builtins: finding sequences by struct, name and handle,
// creating and destroying them, the track and keyframe type tables, and the
// objects a sequence's instance tracks use.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/RValue.h"
#include "runner/GC/GCTestSupport.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/SequenceBuiltins.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/Tracks.h"
#include "tests/support/Values.h"

namespace {

// Runs a builtin's body directly by name. The result starts as undefined, so a body that never
// writes it shows up as undefined rather than as stale data. The arguments are freed here after
// the call, so callers build them in place and don't free them again.
RValue Call(const char* name, std::vector<RValue> args) {
    RValue r;
    RValue_InitUndefined(&r);
    BuiltinScriptFn f = Sequence_BuiltinBody(name);
    // EXPECT and not ASSERT, because ASSERT returns without a value and only compiles in void
    // functions. The null test below is therefore still needed to guard the call.
    EXPECT_NE(f, nullptr) << name;
    if (f != nullptr) f(r, nullptr, nullptr, int32_t(args.size()), args.data());
    for (RValue& a : args) RValue_Free(&a);
    return r;
}

// Packs a typed reference: type in the high 32 bits, index in the low 32. Ref(0x01000009, 0) holds
// 0x0100000900000000.
RValue Ref(uint32_t type, int32_t index) {
    RValue v{};
    // The index goes through uint32_t so that a negative one can't sign-extend over the type bits.
    v.v64 = int64_t((uint64_t(type) << 32) | uint32_t(index));
    v.kind = VALUE_REF;
    return v;
}

class SequenceBuiltins : public GCTest {
protected:
    void SetUp() override {
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
    }
    // The sequence manager and the evaluation stack are global, so both are emptied before the
    // base fixture tears down; otherwise a sequence of one test would still be listed in the next.
    void TearDown() override {
        CSequenceManager::Clear();
        SequenceEvalStack_Reset();
        GCTest::TearDown();
    }
    // Slot 0 a named sequence of the game data, slot 1 empty.
    static CSequence* LoadOne() {
        auto* s = new CSequence();
        s->name = "seq_data";
        // The position in this list is the sequence's handle. The null slot makes handle 1 in
        // range yet naming nothing, and it is also the slot a sequence created at run time fills.
        CSequenceManager::SetLoaded({s, nullptr});
        return s;
    }
    // A top-level track of the sequence, kept alive as the loader keeps them.
    template <class Key>
    static CSequenceStoreTrack<Key>* AddTrack(CSequence* s, int32_t kind) {
        // The cast is unchecked, so Key has to be the key class that belongs to kind, as
        // CInstanceTrackKey does to eTrack_Instance.
        auto* t = static_cast<CSequenceStoreTrack<Key>*>(SequenceTrack_Create(kind));
        s->trackList.push_back(t);
        AddGlobalObject(t);
        return t;
    }
    // Adds one keyframe whose channels are numbered by position: values {3, -1, 5} become channels
    // 0, 1 and 2, each with its own key written by fill.
    template <class Key, class Fill>
    static void AddKeyframe(CSequenceStoreTrack<Key>* t, float frame, std::vector<int32_t> values, Fill fill) {
        auto* map = new ChannelMap<Key>();
        for (size_t i = 0; i < values.size(); ++i) {
            auto* key = new Key();
            fill(key, values[i]);
            map->Set(int32_t(i), key);
        }
        // A failing ASSERT leaves only this helper, not the test that called it, which then
        // carries on without the keyframe.
        ASSERT_TRUE(t->Store()->AddKeyframe(frame, 1, false, false, map));
    }
};

TEST_F(SequenceBuiltins, TrackAndKeyframeTypeTables) {
    // The two tables differ: 8 to 11 and 19 are tracks without a keyframe type, while 15 and 16
    // are keyframe types without a track. 0 and 12 are in neither.
    const std::set<int32_t> tracks = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 17, 18, 19};
    const std::set<int32_t> keys = {1, 2, 3, 4, 5, 6, 7, 13, 14, 15, 16, 17, 18};
    // Runs past both ends of the tables, so that -1, 0, 20 and 21 check the refusal below and
    // above the valid types.
    for (int32_t type = -1; type <= 21; ++type) {
        SCOPED_TRACE(type);
        struct Row {
            const char* name;
            bool supported;
            int32_t kind;
            const char* error;
        } rows[] = {
            {"sequence_track_new", tracks.count(type) > 0, OBJECT_KIND_SEQUENCE_TRACK, "Unsupported track type"},
            {"sequence_keyframe_new", keys.count(type) > 0, OBJECT_KIND_KEYFRAME, "Unsupported keyframe type"},
            {"sequence_keyframedata_new", keys.count(type) > 0, OBJECT_KIND_TRACK_KEY, "Unsupported keyframe type"},
        };
        for (const Row& row : rows) {
            // A fresh collector for each row, so the expected count of 1 belongs to this call
            // alone.
            Errors errors;
            RValue r = Call(row.name, {Num(type)});
            // A refused type yields the number -1 and one error. There is no object to look at
            // then, hence the continue.
            if (!row.supported) {
                EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << row.name;
                EXPECT_EQ(r.val, -1.0) << row.name;
                EXPECT_EQ(errors.Count(), 1) << row.name;
                EXPECT_EQ(errors.Last(), row.error) << row.name;
                continue;
            }
            EXPECT_EQ(errors.Count(), 0) << row.name << ": " << errors.Last();
            ASSERT_EQ(RValue_Kind(&r), VALUE_OBJECT) << row.name;
            EXPECT_EQ(r.pObj->kind, row.kind) << row.name;
            if (row.kind == OBJECT_KIND_SEQUENCE_TRACK) {
                auto* t = static_cast<CSequenceBaseTrack*>(r.pObj);
                EXPECT_EQ(t->type, type);
                // Kinds 8-11 carry no keys; every other track has an empty store.
                EXPECT_EQ(t->GetKeyframeStore() != nullptr, type < 8 || type > 11);
                if (t->GetKeyframeStore() != nullptr) {
                    EXPECT_EQ(t->GetKeyframeStore()->GetKeyframeCount(), 0);
                }
            }
        }
    }
    // 15 gives a message-event keyframe and key; 19 an audio-effect track.
    RValue k = Call("sequence_keyframe_new", {Num(15)});
    ASSERT_EQ(RValue_Kind(&k), VALUE_OBJECT);
    // The object kind checked in the loop is the same for every keyframe type, so only a
    // dynamic_cast tells which key class a type number selects.
    auto* message = dynamic_cast<Keyframe<CMessageEventKey>*>(k.pObj);
    ASSERT_NE(message, nullptr);
    ASSERT_NE(message->channels, nullptr);
    EXPECT_EQ(message->channels->Count(), 0);
    RValue d = Call("sequence_keyframedata_new", {Num(16)});
    EXPECT_NE(dynamic_cast<CMomentEventKey*>(d.pObj), nullptr);
    RValue t = Call("sequence_track_new", {Num(19)});
    EXPECT_NE(dynamic_cast<CSequenceAudioEffectTrack*>(t.pObj), nullptr);

    const struct {
        const char* name;
        const char* error;
    } counts[] = {
        {"sequence_track_new", "sequencetrack_new() - requires a type parameter"},
        {"sequence_keyframe_new", "sequencekeyframe_new() - requires a type parameter"},
        {"sequence_keyframedata_new", "sequencekeyframedata_new() - requires a type parameter"},
    };
    for (const auto& c : counts) {
        Errors errors;
        // With no arguments the data pointer may be null, so a body has to test the count before
        // it reads its first argument.
        RValue r = Call(c.name, {});
        EXPECT_EQ(r.val, -1.0) << c.name;
        EXPECT_EQ(errors.Last(), c.error);
    }
}

TEST_F(SequenceBuiltins, FindCreateDestroyAndExists) {
    CSequence* data = LoadOne();
    // By handle, by ref and by name: one struct standing for the sequence.
    RValue byIndex = Call("sequence_get", {Num(0)});
    ASSERT_EQ(RValue_Kind(&byIndex), VALUE_OBJECT);
    EXPECT_EQ(byIndex.pObj->kind, OBJECT_KIND_SEQUENCE);
    EXPECT_EQ(byIndex.pObj, static_cast<QXObjectBase*>(data)) << "the sequence is its own script value";
    EXPECT_EQ(Call("sequence_get", {Str("seq_data")}).pObj, byIndex.pObj);
    EXPECT_EQ(Call("sequence_get", {Ref(0x01000009, 0)}).pObj, byIndex.pObj);
    EXPECT_EQ(Call("sequence_get", {Obj(byIndex.pObj)}).pObj, byIndex.pObj);
    EXPECT_EQ(Call("sequence_exists", {Obj(byIndex.pObj)}).val, 1.0);
    EXPECT_EQ(Call("sequence_exists", {Num(0)}).val, 1.0);

    // One refused or negative call. A result of 0 is a plain "no" from sequence_exists, while -1
    // marks a call that couldn't be carried out, with or without an error.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        double result;
        const char* error;  // null: none
    };
    std::vector<Case> cases;
    cases.push_back({"sequence_exists", {Num(1)}, 0, nullptr});
    cases.push_back({"sequence_exists", {Num(99)}, 0, nullptr});  // no range error
    cases.push_back({"sequence_exists", {Struct()}, 0, nullptr});
    cases.push_back({"sequence_exists", {}, -1, "sequence_exists() - requires a sequence ID or struct"});
    cases.push_back({"sequence_get", {Num(1)}, -1, "sequence_get() - specified sequence not valid"});
    cases.push_back({"sequence_get", {Str("missing")}, -1, "sequence_get() - specified sequence not valid"});
    cases.push_back({"sequence_get", {}, -1, "sequence_get() - requires a sequence ID"});
    cases.push_back({"sequence_destroy", {Num(0)}, -1,
                     "sequence_destroy() - can't delete a sequence created in the IDE"});
    cases.push_back({"sequence_destroy", {Str("seq_data")}, -1,
                     "sequence_destroy() - can't delete a sequence created in the IDE"});
    cases.push_back({"sequence_destroy", {Num(1)}, -1, "sequence_destroy() - specified sequence not valid"});
    cases.push_back({"sequence_destroy", {}, -1, "sequence_destroy() - requires a sequence ID or object"});
    // Unlike sequence_get on the same empty slot, this returns -1 without reporting an error.
    cases.push_back({"sequence_get_objects", {Num(1)}, -1, nullptr});
    cases.push_back({"sequence_get_objects", {}, -1, "sequence_get_objects() - wrong number of arguments"});
    cases.push_back({"sequence_instance_override_object", {Num(0)}, -1,
                     "sequence_instance_override_object() - wrong number of arguments"});
    // The argument count is right here, so the call gets as far as checking the first value, which
    // is a sequence and not an instance of one.
    cases.push_back({"sequence_instance_override_object", {Obj(data), Num(0), Num(0)}, -1,
                     "sequence_instance_override_object() - specified sequence instance is not valid"});
    for (Case& c : cases) {
        Errors errors;
        RValue r = Call(c.name, c.args);
        EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << c.name;
        EXPECT_EQ(r.val, c.result) << c.name;
        EXPECT_EQ(errors.Count(), c.error ? 1 : 0) << c.name << ": " << errors.Last();
        if (c.error) {
            EXPECT_EQ(errors.Last(), c.error) << c.name;
        }
    }
    EXPECT_EQ(CSequenceManager::GetSequence(0), data) << "the refused destroy keeps the sequence";

    // A sequence made at run time takes the free slot and can be destroyed;
    // the value a script still holds then names nothing.
    RValue made = Call("sequence_create", {});
    ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
    CSequence* s = Sequence_FromValue(&made);
    ASSERT_NE(s, nullptr);
    // Index 1 shows that the empty slot was reused; appending to the two loaded slots would have
    // given 2.
    EXPECT_EQ(s->index, 1);
    EXPECT_EQ(s->editorFlag, 0);
    Errors errors;
    // From here on the test only passes s and made.pObj on for lookup and reads nothing through
    // them. Handle, pointer and old script value must each fail to find the sequence.
    Call("sequence_destroy", {Obj(made.pObj)});
    EXPECT_EQ(errors.Count(), 0) << errors.Last();
    EXPECT_FALSE(Sequence_Exists(1));
    EXPECT_FALSE(CSequenceManager::ContainsSequence(s));
    EXPECT_EQ(Call("sequence_exists", {Obj(made.pObj)}).val, 0.0);
    EXPECT_EQ(Call("sequence_get", {Obj(made.pObj)}).val, -1.0);
    EXPECT_EQ(errors.Last(), "sequence_get() - specified sequence not valid");
}

TEST_F(SequenceBuiltins, GetObjectsWalksInstanceAndNestedTracksOnce) {
    CSequence* outer = CSequenceManager::NewSequence();
    CSequence* inner = CSequenceManager::NewSequence();
    auto setObject = [](CInstanceTrackKey* k, int32_t v) { k->objectIndex = v; };
    auto setSequence = [](CSequenceTrackKey* k, int32_t v) { k->sequence = v; };

    auto* inst = AddTrack<CInstanceTrackKey>(outer, eTrack_Instance);
    // The -1 in channel 1 names no object and must not appear in the result.
    AddKeyframe(inst, 0, {3, -1, 5}, setObject);
    // Object 3 again in a later keyframe, to show that repeats across keyframes are dropped.
    AddKeyframe(inst, 10, {3}, setObject);
    // A nested sequence track under a group: the inner sequence, one that
    // leads back to the outer one, and a slot naming nothing.
    auto* group = SequenceTrack_Create(eTrack_Group);
    outer->trackList.push_back(group);
    AddGlobalObject(group);
    auto* nested = static_cast<CSequenceSequenceTrack*>(SequenceTrack_Create(eTrack_Sequence));
    // The nested track is not in the outer trackList itself, so object 7 can only be found by
    // descending into the group's sub-tracks.
    CSequenceBaseTrack::AddSubTrack(group, nested, true);
    AddKeyframe(nested, 0, {inner->index, outer->index, 77}, setSequence);

    auto* innerInst = AddTrack<CInstanceTrackKey>(inner, eTrack_Instance);
    AddKeyframe(innerInst, 0, {7, 5}, setObject);
    auto* back = AddTrack<CSequenceTrackKey>(inner, eTrack_Sequence);
    // Closes a cycle from outer to inner and back to outer. A walk that didn't remember the
    // sequences it had visited would never end.
    AddKeyframe(back, 0, {outer->index}, setSequence);

    // Objects come in order of first meeting. Outer gives 3 and 5 from its own track, then inner
    // adds 7, its 5 being known already. Starting at inner gives 7 and 5, then 3 by way of the
    // track leading back to outer.
    EXPECT_EQ(Sequence_GetObjects(outer), (std::vector<int32_t>{3, 5, 7}));
    EXPECT_EQ(Sequence_GetObjects(inner), (std::vector<int32_t>{7, 5, 3}));

    RValue r = Call("sequence_get_objects", {Num(outer->index)});
    ASSERT_EQ(RValue_Kind(&r), VALUE_ARRAY);
    // Fatal on a mismatch, because the loop below indexes three items.
    ASSERT_EQ(r.pRefArray->length, 3);
    const int32_t want[] = {3, 5, 7};
    for (int32_t i = 0; i < 3; ++i) {
        const RValue* e = &r.pRefArray->items[i];
        ASSERT_EQ(RValue_Kind(e), VALUE_REF);
        // Elements are typed references and not plain numbers, with the object index in the low
        // half.
        EXPECT_EQ(RValue_RefType(e), 0x01000000u);
        EXPECT_EQ(RValue_RefIndex(e), want[i]);
    }
    RValue_Free(&r);
    // A valid sequence without tracks gives an empty array, which sets it apart from the -1 of an
    // invalid handle.
    RValue empty = Call("sequence_get_objects", {Obj(CSequenceManager::NewSequence())});
    ASSERT_EQ(RValue_Kind(&empty), VALUE_ARRAY);
    EXPECT_EQ(empty.pRefArray->length, 0);
    RValue_Free(&empty);
}

}  // namespace
