// Sequences and sequence instances as collected script objects: their
// classes and defaults, what keeps them alive, and their script properties
// (setter bounds and warnings, the track and keyframe lists, the instance's
// sequence and head).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/CommandLine.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/GC/GCTestSupport.h"
#include "runner/Font/Font_Class.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Variable/VariableAccess.h"
#include "tests/support/Values.h"
#include "tests/runner/Sound/AudioTablesOn.h"

namespace {

// Index that Get and Set use to address a property as a whole. It lies far from the indices the
// tests pass, including -1, which has to reach a getter as a real but out-of-range index.
constexpr int32_t kSeqWhole = INT32_MIN;

// Stands in for the debug console and appends each message to text, so a test can compare a whole
// warning down to its newline. Nothing here empties text, so a test that expects exact output
// clears it before the call it checks.
class SeqPropertyConsole : public tagIConsole {
public:
    void Output(const char* format, ...) override {
        // A message longer than 511 characters is cut at the buffer's end, so an expected text
        // must stay below that.
        char buffer[512];
        va_list args;
        va_start(args, format);
        // A null format counts as an empty string, as vsnprintf needs a valid one.
        std::vsnprintf(buffer, sizeof buffer, format != nullptr ? format : "", args);
        va_end(args);
        text += buffer;
    }
    std::string text;
};

// Fixture that drives properties the way a script would, through name lookup and the variable
// access calls, while the tests compare against the C++ fields directly. Array and string values
// are counted and released in TearDown. Objects belong to the collector, so the tests create them
// with new and do not delete them.
class SequenceProperties : public GCTest {
protected:
    // The current console is saved before it is replaced, and TearDown relies on that saved
    // pointer.
    void SetUp() override {
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
        saved = g_DebugConsole;
        g_DebugConsole = &console;
    }
    // Runs after a failed ASSERT too, so cleanup that must happen belongs here. The console goes
    // back first because the replacement is a member of this fixture and dies with it. The held
    // values are released next, before the sequence and curve tables are cleared and the base
    // class finishes.
    void TearDown() override {
        g_DebugConsole = saved;
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        CSequenceManager::Clear();
        CAnimCurveManager::Clear();
        SequenceEvalStack_Reset();
        GCTest::TearDown();
    }

    // Reads a property by name; without an index it reads the whole property. The result is also
    // recorded in held, which owns its reference. A test can therefore use the returned array or
    // string until the end, and must not free it.
    RValue Get(QXObjectBase* o, const char* name, int32_t index = kSeqWhole) {
        // Starts as undefined, so a getter that raises an error without writing a result leaves a
        // valid value to hold.
        RValue out = kUndefined;
        Variable_GetOnObject(o, Variable_FindSlot(name), index, &out, false, false);
        held.push_back(out);
        return out;
    }
    // Writes a property by name. Unlike Get, it does not record the value, so a counted value
    // passed in stays the caller's to release, for instance by adding it to held.
    void Set(QXObjectBase* o, const char* name, const RValue& v, int32_t index = kSeqWhole) {
        Variable_SetOnObject(o, Variable_FindSlot(name), index, &v);
    }
    // Runs a call and returns the error it raised, or an empty string if it raised none. The raise
    // counter decides, not the text, so an old message cannot pass for a new one. Errors are
    // expected to return here normally, and if a call raises several, the last message is
    // returned.
    template <class F>
    std::string Raised(F call) {
        const int before = g_ErrorRaiseCount;
        g_LastErrorMessage[0] = '\0';
        call();
        return g_ErrorRaiseCount > before ? g_LastErrorMessage : "";
    }
    // Builds a script array of objects in the given order. The array is released through held, so
    // it can be written straight into a Set call.
    RValue Array(const std::vector<QXObjectBase*>& objects) {
        RValue a = kUndefined;
        ObjectArray_ToValue(&a, objects.data(), int32_t(objects.size()));
        held.push_back(a);
        return a;
    }
    // Wraps an object as a script value without recording it in held. The value does not keep the
    // object alive: the collector needs a path from a table or a global object.
    static RValue Obj(QXObjectBase* o) {
        RValue v;
        RValue_FromObject(&v, o);
        return v;
    }
    // Gives the objects of an array in order. A value that is not an array, such as the -1 some
    // properties read as, gives an empty list, so the comparison fails instead of reading a wrong
    // pointer. Item kinds are not checked, so use it on arrays of objects.
    static std::vector<QXObjectBase*> Items(const RValue& a) {
        std::vector<QXObjectBase*> out;
        if (RValue_Kind(&a) != VALUE_ARRAY) return out;
        for (int32_t i = 0; i < a.pRefArray->length; ++i) out.push_back(a.pRefArray->items[i].pObj);
        return out;
    }
    // A moment keyframe with just its frame set, enough for tests that look at list order and
    // identity.
    static Keyframe<CMomentEventKey>* Moment(float frame) {
        auto* k = new Keyframe<CMomentEventKey>();
        k->frame = frame;
        return k;
    }

    SeqPropertyConsole console;
    // The console that was active before the test, put back by TearDown.
    tagIConsole* saved = nullptr;
    // Values whose references TearDown releases. The collector does not treat them as roots: an
    // object inside a held array is still freed once nothing else reaches it, as the evaluation
    // node test shows at its end.
    std::vector<RValue> held;
};

// Looks at new objects from two sides: their C++ fields, and the conversions from script values
// that must tell a sequence from an instance.
TEST_F(SequenceProperties, ObjectsCarryTheirKindClassAndDefaults) {
    CSequence* s = CSequenceManager::NewSequence();
    CSequenceInstance* i = CSequenceManager::NewInstance();
    EXPECT_EQ(s->kind, OBJECT_KIND_SEQUENCE);
    EXPECT_STREQ(s->className, "Sequence");
    EXPECT_EQ(i->kind, OBJECT_KIND_SEQUENCE_INSTANCE);
    EXPECT_STREQ(i->className, "SequenceInstance");
    EXPECT_EQ(s->playbackSpeed, 30.0f);
    EXPECT_EQ(s->volume, 1.0f);
    EXPECT_NE(s->messageKeyframes, nullptr);
    EXPECT_NE(s->momentKeyframes, nullptr);
    // The event slots are looked up as variables on the object, not as C++ fields. Each must exist
    // and hold -1. ASSERT is used for existence because the next check dereferences the pointer.
    for (const char* name : {"event_create", "event_destroy", "event_clean_up", "event_step", "event_step_begin",
                             "event_step_end", "event_async_system", "event_broadcast_message"}) {
        const RValue* m = s->FindVariable(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->val, -1.0) << name;
    }
    EXPECT_EQ(i->volume, 1.0f);
    EXPECT_EQ(i->direction, 1);
    EXPECT_EQ(Get(i, "elementID").val, -1.0) << "no room runs";

    // Values name them as the sequence lookups and the value readers see.
    const RValue sv = Obj(s), iv = Obj(i);
    EXPECT_EQ(Sequence_FromValue(&sv), s);
    EXPECT_EQ(Sequence_FromValue(&iv), nullptr);
    EXPECT_EQ(SequenceInstance_FromValue(&iv), i);
    EXPECT_EQ(CSequenceManager::GetSequenceFromValue(&sv), s);
    EXPECT_EQ(CSequenceManager::GetSequenceFromValue(&iv), nullptr) << "an instance is no sequence";
}

// Goes through three ways a sequence stays alive: its place in the manager's table, a reference
// from a script object, and a track of its own that something else holds. Each one is then taken
// away to show that it was the reason.
TEST_F(SequenceProperties, TheTableKeepsSequencesAliveAndAScriptValueOutlivesTheirDeletion) {
    CSequence* kept = CSequenceManager::NewSequence();
    CSequence* dropped = CSequenceManager::NewSequence();
    CSequenceBaseTrack* track = SequenceTrack_Create(eTrack_Graphic);
    kept->AddTrack(track, false);
    IKeyframeStore* messages = kept->messageKeyframes;
    // A script holds the second one when it is deleted.
    QXObjectBase* holder = Node(1);
    // The holder has to be a global object itself. Otherwise the collection would free it together
    // with the sequence it refers to.
    AddGlobalObject(holder);
    Link(holder, "seq", dropped);
    // Deleting takes the sequence out of the table but leaves the object to the collector, so the
    // pointer is still valid for the checks that follow.
    CSequenceManager::DeleteSequence(dropped);
    GC_CollectAll();
    EXPECT_TRUE(IsLive(kept));
    EXPECT_TRUE(IsLive(track)) << "the sequence marks its tracks";
    EXPECT_TRUE(IsLive(messages)) << "and its event stores";
    EXPECT_TRUE(IsLive(dropped)) << "a deleted sequence lives while a script holds it";
    EXPECT_FALSE(CSequenceManager::ContainsSequence(dropped));
    Link(holder, "seq", nullptr);
    // The variable is made undefined as well, so the holder is not left with an object value
    // around a null pointer.
    holder->FindVariable("seq")->kind = VALUE_UNDEFINED;
    RemoveGlobalObject(holder);
    GC_CollectAll();
    EXPECT_FALSE(IsLive(dropped));
    EXPECT_TRUE(IsLive(kept));
    // A script holding a track keeps its sequence (the track's parent).
    AddGlobalObject(track);
    CSequenceManager::Clear();
    GC_CollectAll();
    EXPECT_TRUE(IsLive(kept));
    EXPECT_EQ(track->parent, kept);
    RemoveGlobalObject(track);
    // Sequence and track still refer to each other here. Such a cycle does not keep them alive
    // once neither is reachable from outside.
    GC_CollectAll();
    EXPECT_FALSE(IsLive(track)) << "a sequence leaving the table is the collector's";
    EXPECT_FALSE(IsLive(kept));
}

// An instance the collector frees (never destroyed through the manager)
// stops its audio as it goes: the emitter of its audio map is freed.
TEST_F(SequenceProperties, TheCollectorStopsTheAudioOfAnInstanceItFrees) {
    audio_test::AudioTablesOn on;
    // Created with new and not through the manager, so no table holds it and the next collection
    // frees it.
    auto* instance = new CSequenceInstance();
    const int32_t emitter = Audio_EmitterCreate();
    ASSERT_TRUE(Audio_EmitterExists(emitter));
    // The emitter number in this entry is what ties the emitter to the instance. The collection
    // below has to find it through the audio map and free it.
    CSequenceInstance::AudioEntry entry;
    entry.emitter = emitter;
    instance->audio.Insert(TrackPath{{instance}}, entry);
    GC_CollectAll();
    EXPECT_FALSE(IsLive(instance));
    EXPECT_FALSE(Audio_EmitterExists(emitter));
    // Reached with a live emitter just when the check above failed. It then frees the emitter so
    // the failure does not spill into later tests.
    if (Audio_EmitterExists(emitter)) Audio_EmitterFree(emitter);
}

// The rows run in order on one sequence, so the value read after a refused write is the one left
// by earlier rows. Two policies show up: the two mode properties refuse a bad value with a
// warning, while length and volume silently raise a negative value to 0.
TEST_F(SequenceProperties, SequenceSettersKeepTheirBounds) {
    CSequence* s = CSequenceManager::NewSequence();
    // Starting from 1 makes a refusal visible. Had the setter clamped 3 or -1 to a limit, the
    // property would read something other than 1.
    s->playbackMode = 1;
    // One write with the value read back and the exact console output. For example, loopmode 2.7
    // loses its fraction and reads 2 with no warning, and volume 7 stays 7 because there is no
    // upper limit at 1.
    struct Case {
        const char* property;
        double value;
        double read;
        const char* warning;  // "" none
    } cases[] = {
        {"loopmode", 3, 1, "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"},
        {"loopmode", -1, 1, "Trying to set loopmode property of sequence to out-of-bounds value -1.000000\n"},
        {"loopmode", 2.7, 2, ""},
        {"playbackSpeedType", 2, 0, "Trying to set playbackSpeedType property of sequence to out-of-bounds value "
                                    "2.000000\n"},
        {"playbackSpeedType", 1, 1, ""},
        {"playbackSpeed", -12.5, -12.5, ""},
        {"length", -5, 0, ""},
        {"length", 120, 120, ""},
        {"volume", -1, 0, ""},
        {"volume", 7, 7, ""},
        {"xorigin", 3.5, 3.5, ""},
        {"yorigin", -2, -2, ""},
    };
    for (const Case& c : cases) {
        // Cleared for each row, since a warning from the row before would otherwise be compared
        // again.
        console.text.clear();
        Set(s, c.property, Num(c.value));
        EXPECT_EQ(Get(s, c.property).val, c.read) << c.property << " " << c.value;
        EXPECT_EQ(console.text, c.warning) << c.property << " " << c.value;
    }
    Set(s, "name", Num(12));
    EXPECT_EQ(s->name, "12") << "a number is stored as its text";
    const RValue name = Get(s, "name");
    EXPECT_STREQ(RValue_StringText(&name), "12");
    // Any real index on a scalar property is an error, even 0, for reading and writing alike. The
    // refused write leaves volume at the 7 set by the table.
    EXPECT_EQ(Raised([&] { Get(s, "length", 0); }), "trying to index a property which is not an array");
    EXPECT_EQ(Raised([&] { Set(s, "volume", Num(1), 2); }), "trying to index a property which is not an array");
    EXPECT_EQ(s->volume, 7.0f);
}

// Covers writing the track list as a whole and by index. In both forms a track has one parent at a
// time, so placing it somewhere takes it out of where it was.
TEST_F(SequenceProperties, TrackListsKeepArrayOrderAndMoveTracksBetweenParents) {
    CSequence* s = CSequenceManager::NewSequence();
    CSequence* other = CSequenceManager::NewSequence();
    CSequenceBaseTrack* a = SequenceTrack_Create(eTrack_Graphic);
    CSequenceBaseTrack* b = SequenceTrack_Create(eTrack_Group);
    CSequenceBaseTrack* c = SequenceTrack_Create(eTrack_Text);
    CSequenceBaseTrack* old = SequenceTrack_Create(eTrack_Graphic);
    CSequenceBaseTrack* nested = SequenceTrack_Create(eTrack_Graphic);
    // The sequence starts with a track that the new list omits, and b starts with a child. The
    // whole-list write must therefore detach old, while nested stays under b for a later step.
    s->AddTrack(old, false);
    CSequenceBaseTrack::AddSubTrack(b, nested, false);
    Set(s, "tracks", Array({a, b, c}));
    EXPECT_EQ(Items(Get(s, "tracks")), (std::vector<QXObjectBase*>{a, b, c}));
    EXPECT_EQ(old->parent, nullptr) << "a track left out of the list has no parent";
    EXPECT_EQ(a->parent, s);
    EXPECT_EQ(Get(s, "tracks", 1).pObj, b);

    // tracks[0] takes a track from another sequence; the index after the last appends.
    CSequenceBaseTrack* foreign = SequenceTrack_Create(eTrack_Graphic);
    other->AddTrack(foreign, false);
    // An indexed write replaces the entry, so a is detached and the list stays at three entries:
    // foreign, b, c.
    Set(s, "tracks", Obj(foreign), 0);
    EXPECT_TRUE(other->trackList.empty()) << "the track left its sequence";
    EXPECT_EQ(Items(Get(s, "tracks")), (std::vector<QXObjectBase*>{foreign, b, c}));
    EXPECT_EQ(a->parent, nullptr);
    // Index 3 equals the current length, so this appends and leaves four entries. The track comes
    // from under b this time, showing that the move works from a track as well as from a sequence.
    Set(s, "tracks", Obj(nested), 3);
    EXPECT_EQ(b->firstChild, nullptr) << "and a sub-track left its track";
    EXPECT_EQ(nested->parent, s);
    EXPECT_EQ(s->trackList.size(), 4u);

    // With four entries, 0 to 3 overwrite and 4 appends. Index 6 would leave a gap and is refused.
    EXPECT_EQ(Raised([&] { Set(s, "tracks", Obj(a), 6); }),
              "Array index 6 passed to tracks property is invalid\nYou can only overwrite an existing entry or add "
              "a new one just following the existing entries");
    EXPECT_EQ(Raised([&] { Set(s, "tracks", Obj(s), 0); }), "Parameter passed to tracks property is not a track");
    // Entry 0 is a good track and entry 1 is not. The list must be checked before it is changed,
    // or a would already have been moved in when the error comes.
    EXPECT_EQ(Raised([&] { Set(s, "tracks", Array({a, s})); }),
              "Entry 1 in array passed to tracks property is not a track");
    // Reading is stricter than writing: index 4 could be appended to, but there is nothing there
    // to read.
    EXPECT_EQ(Raised([&] { Get(s, "tracks", 4); }), "trying to access index 4 from an array with 4 elements");
    EXPECT_EQ(s->trackList.size(), 4u) << "refused writes change nothing";
}

// Event keyframes follow the same index rules as tracks, and each store also accepts just
// keyframes of its own key type.
TEST_F(SequenceProperties, EventKeyframeListsAndTheirErrors) {
    CSequence* s = CSequenceManager::NewSequence();
    Keyframe<CMomentEventKey>* m1 = Moment(4);
    Keyframe<CMomentEventKey>* m2 = Moment(1);
    // The frames are 4 and then 1 on purpose: a setter that sorted by frame would swap the two.
    Set(s, "momentKeyframes", Array({m1, m2}));
    EXPECT_EQ(s->momentKeyframes->GetKeyframeCount(), 2);
    EXPECT_EQ(Items(Get(s, "momentKeyframes")), (std::vector<QXObjectBase*>{m1, m2})) << "order as given";
    Keyframe<CMomentEventKey>* m3 = Moment(9);
    Set(s, "momentKeyframes", Obj(m3), 2);
    EXPECT_EQ(s->momentKeyframes->GetKeyframeCount(), 3) << "the index after the last appends";
    // m3 is already at index 2, and writing it to index 0 as well is accepted.
    Set(s, "momentKeyframes", Obj(m3), 0);
    EXPECT_EQ(Get(s, "momentKeyframes", 0).pObj, m3);

    EXPECT_EQ(Raised([&] { Set(s, "momentKeyframes", Obj(m1), 5); }),
              "Array index 5 passed to momentKeyframes property is invalid\nYou can only overwrite an existing "
              "entry or add a new one just following the existing entries");
    // A real keyframe, but with message keys. The check has to look at the key type, not just at
    // whether the object is a keyframe.
    auto* message = new Keyframe<CMessageEventKey>();
    EXPECT_EQ(Raised([&] { Set(s, "momentKeyframes", Obj(message), 0); }),
              "Parameter passed to momentKeyframes property is not a keyframe")
        << "a keyframe of another key kind";
    // The first entry fits and the second does not, so the whole array is refused and the store
    // stays empty.
    EXPECT_EQ(Raised([&] { Set(s, "messageEventKeyframes", Array({message, m1})); }),
              "Invalid value found in keyframe array passed to messageEventKeyframes property");
    EXPECT_EQ(s->messageKeyframes->GetKeyframeCount(), 0);

    // The store is unhooked for a moment to reach the branch for a sequence without one: reading
    // gives -1 and writing raises an error. It is put back afterwards because the sequence is what
    // keeps its stores alive.
    IKeyframeStore* store = s->messageKeyframes;
    s->messageKeyframes = nullptr;
    EXPECT_EQ(Get(s, "messageEventKeyframes").val, -1.0);
    EXPECT_EQ(Raised([&] { Set(s, "messageEventKeyframes", Array({message})); }), "Sequence data is corrupted");
    s->messageKeyframes = store;
}

// Covers the instance's link to a sequence, which it keeps as an index, and then the head,
// direction and plain properties.
TEST_F(SequenceProperties, InstanceSetters) {
    CSequence* s = CSequenceManager::NewSequence();
    // Upper limit for the headPosition rows below.
    s->length = 120;
    CSequenceInstance* i = CSequenceManager::NewInstance();
    EXPECT_EQ(Get(i, "sequence").val, -1.0) << "no sequence: the id as a number";

    Set(i, "sequence", Obj(s));
    EXPECT_EQ(i->sequenceIndex, s->index);
    // A successful change prints a line too. The console was not cleared before, so this also
    // shows that nothing earlier in the test printed.
    EXPECT_EQ(console.text, "setting sequence ID " + std::to_string(s->index) + "!!!\n");
    EXPECT_EQ(Get(i, "sequence").pObj, s);
    // Values the sequence property refuses. Note that -1, which the property reads as when no
    // sequence is set, is not accepted as a way to clear it. A number that matches no sequence and
    // an object of the wrong kind give different warnings.
    struct Refused {
        RValue value;
        const char* warning;
    } refused[] = {
        {Num(9999), "sequence property - specified sequence does not exist\n"},
        {Num(-1), "sequence property - specified sequence does not exist\n"},
        {Obj(i), "sequence property - specified object is not a sequence\n"},
    };
    for (const Refused& r : refused) {
        console.text.clear();
        Set(i, "sequence", r.value);
        EXPECT_EQ(console.text, r.warning);
        // The instance keeps the sequence it had.
        EXPECT_EQ(i->sequenceIndex, s->index);
    }

    // The rows build on each other: the 40.5 in the direction rows is the head left by the third
    // row. Positions are limited to 0 to 120, so 500 gives 120 and -3 gives 0. A direction is
    // reduced to its sign, with 0 counting as forward: -7 gives -1, 0.01 gives 1.
    struct Case {
        const char* property;
        double value;
        float head, previous, direction;
    } cases[] = {
        {"headPosition", 500, 120, 120, 1}, {"headPosition", -3, 0, 0, 1},   {"headPosition", 40.5, 40.5, 40.5, 1},
        {"headDirection", 0, 40.5, 40.5, 1}, {"headDirection", -7, 40.5, 40.5, -1},
        {"headDirection", 0.01, 40.5, 40.5, 1},
    };
    for (const Case& c : cases) {
        // A value no row expects, so the check below proves that the position setter moved
        // previousHead along with the head.
        i->previousHead = -99;
        Set(i, c.property, Num(c.value));
        if (std::string(c.property) == "headPosition") {
            EXPECT_EQ(i->previousHead, c.previous) << c.value;
        }
        EXPECT_EQ(i->head, c.head) << c.property << " " << c.value;
        EXPECT_EQ(i->direction, c.direction) << c.property << " " << c.value;
    }
    // Volume stops at 0, while speedScale may go negative.
    Set(i, "volume", Num(-1));
    EXPECT_EQ(i->volume, 0.0f);
    Set(i, "speedScale", Num(-2));
    EXPECT_EQ(Get(i, "speedScale").val, -2.0);
    i->paused = true;
    EXPECT_EQ(Get(i, "paused").val, 1.0);
    EXPECT_EQ(Get(i, "finished").val, 0.0);
    EXPECT_EQ(Get(i, "async_load").val, -1.0);
}

// First checks which class each track kind gets, then uses one real track for the properties that
// are derived or limited.
TEST_F(SequenceProperties, TrackClassesByKindAndTheirScalars) {
    struct Kind {
        int32_t kind;
        const char* className;
    } kinds[] = {{eTrack_Graphic, "SequenceTrack"},
                 {eTrack_Real, "SequenceRealTrack"},
                 {eTrack_Colour, "SequenceColourTrack"},
                 {eTrack_AudioEffect, "SequenceAudioEffectTrack"},
                 {eTrack_ClipMask, "SequenceClipMaskTrack"},
                 {eTrack_Group, "SequenceTrack"}};
    for (const Kind& k : kinds) {
        CSequenceBaseTrack* t = SequenceTrack_Create(k.kind);
        // The track belongs to no sequence, so it is made a global object to stay reachable during
        // the script calls.
        AddGlobalObject(t);
        EXPECT_STREQ(t->className, k.className) << k.kind;
        if (k.kind == eTrack_AudioEffect) {
            // A parameter track: its interpolation reads and writes.
            Set(t, "interpolation", Num(0));
            EXPECT_EQ(static_cast<CSequenceParameterTrack*>(t)->interpolation, 0);
            Set(t, "interpolation", Num(1));
            EXPECT_EQ(Get(t, "interpolation").val, 1.0);
        }
        EXPECT_EQ(Get(t, "type").val, double(k.kind));
        EXPECT_EQ(Get(t, "visible").val, 1.0) << "no tags: visible";
        EXPECT_EQ(Get(t, "enabled").val, 1.0);
        RemoveGlobalObject(t);
    }

    CSequenceBaseTrack* t = SequenceTrack_Create(eTrack_Real);
    AddGlobalObject(t);
    Set(t, "name", Str("image_angle"));
    // The sub-type follows from the name, so it changes with each rename. An unknown name gives 0
    // and does not keep the 14 from the name before.
    EXPECT_EQ(Get(t, "subType").val, 8.0);
    Set(t, "name", Str("Position"));
    EXPECT_EQ(Get(t, "subType").val, 14.0);
    Set(t, "name", Str("wobble"));
    EXPECT_EQ(Get(t, "subType").val, 0.0) << "an unknown name";
    Set(t, "traits", Num(6));
    const RValue traits = Get(t, "traits");
    // The kind is checked first because the number must then be read from v32, not from val as for
    // a real.
    EXPECT_EQ(RValue_Kind(&traits), uint32_t(VALUE_INT32)) << "traits read as a 32-bit integer";
    EXPECT_EQ(traits.v32, 6);

    // Tags: a state asked twice adds one tag; back to 1 removes it.
    Set(t, "visible", Num(0));
    Set(t, "visible", Num(0));
    EXPECT_NE(t->GetTag(eTag_Invisible), nullptr);
    EXPECT_EQ(Get(t, "visible").val, 0.0);
    EXPECT_TRUE(t->RemoveTag(eTag_Invisible));
    EXPECT_FALSE(t->RemoveTag(eTag_Invisible)) << "only one tag was added";
    Set(t, "enabled", Num(0));
    Set(t, "enabled", Num(1));
    EXPECT_EQ(t->GetTag(eTag_Disable), nullptr);

    // The cast relies on a real track being a parameter track, as the audio effect track above is.
    auto* p = static_cast<CSequenceParameterTrack*>(t);
    Set(t, "interpolation", Num(0));
    EXPECT_EQ(p->interpolation, 0);
    console.text.clear();
    // Interpolation is refused outside its range and keeps its 0, while 1.9 is cut to 1 and
    // accepted.
    Set(t, "interpolation", Num(2));
    EXPECT_EQ(console.text, "Trying to set interpolation property of track to out-of-bounds value 2.000000\n");
    EXPECT_EQ(p->interpolation, 0);
    Set(t, "interpolation", Num(1.9));
    EXPECT_EQ(p->interpolation, 1);
    EXPECT_EQ(Raised([&] { Get(t, "type", 0); }), "trying to index a property which is not an array");
    RemoveGlobalObject(t);
}

// A link redirects keyframe access to another track's store, in both directions. The second half
// checks that the track tree cannot be turned into a loop.
TEST_F(SequenceProperties, TrackKeyframesFollowLinksAndSubTrackListsRefuseCycles) {
    CSequenceBaseTrack* target = SequenceTrack_Create(eTrack_Graphic);
    CSequenceBaseTrack* linked = SequenceTrack_Create(eTrack_Graphic);
    CSequenceBaseTrack* group = SequenceTrack_Create(eTrack_Group);
    for (CSequenceBaseTrack* t : {target, linked, group}) AddGlobalObject(t);
    // The link stores the target's id, not a pointer to it.
    auto* tag = new TagLink(target->id);
    linked->AddTag(tag);
    EXPECT_EQ(Get(linked, "linked").val, 1.0);
    EXPECT_EQ(Get(linked, "linkedTrack").pObj, target);
    EXPECT_EQ(Get(target, "linkedTrack").val, -1.0);
    auto* k = new Keyframe<CGraphicTrackKey>();
    k->frame = 3;
    Set(linked, "keyframes", Array({k}));
    EXPECT_EQ(target->GetKeyframeStore()->GetKeyframeCount(), 1) << "written into the linked track's store";
    EXPECT_EQ(linked->GetKeyframeStore()->GetKeyframeCount(), 0);
    // Reading goes through the link as well, so the script sees the keyframe on the linked track
    // although that track's own store is empty.
    EXPECT_EQ(Items(Get(linked, "keyframes")), (std::vector<QXObjectBase*>{k}));
    EXPECT_EQ(Get(group, "keyframes").val, -1.0) << "a group has no store";
    EXPECT_EQ(Raised([&] { Set(group, "keyframes", Array({k})); }), "Track data is corrupted");

    // Sub-tracks in array order; a track may not go under itself or below.
    CSequenceBaseTrack* a = SequenceTrack_Create(eTrack_Graphic);
    CSequenceBaseTrack* b = SequenceTrack_Create(eTrack_Text);
    Set(group, "tracks", Array({a, b}));
    EXPECT_EQ(Items(Get(group, "tracks")), (std::vector<QXObjectBase*>{a, b}));
    // The group is already the parent of a, so placing it under a would close a loop, and walking
    // the tree would not end. The next check covers the shortest loop, a track under itself.
    EXPECT_EQ(Raised([&] { Set(a, "tracks", Array({group})); }), "Attempting to make a track its own ancestor");
    EXPECT_EQ(Raised([&] { Set(group, "tracks", Obj(group), 0); }), "Attempting to make a track its own ancestor");
    EXPECT_EQ(group->parent, nullptr) << "nothing changed";
    EXPECT_EQ(Items(Get(group, "tracks")), (std::vector<QXObjectBase*>{a, b}));
    Set(group, "tracks", Obj(target), 0);
    EXPECT_EQ(Items(Get(group, "tracks")), (std::vector<QXObjectBase*>{target, b}));
    EXPECT_EQ(a->parent, nullptr);
    // Siblings form a linked chain, so a replacement must also mend the neighbour: target becomes
    // the head and b points back to it instead of to a.
    EXPECT_EQ(target->prev, nullptr);
    EXPECT_EQ(b->prev, target);
    for (CSequenceBaseTrack* t : {target, linked, group}) RemoveGlobalObject(t);
}

// The mask and subject properties are views onto the clip track's child list, so each write is
// checked through the tracks property as well.
TEST_F(SequenceProperties, ClipMaskPartsAreReplacedInPlace) {
    CSequenceBaseTrack* clip = SequenceTrack_Create(eTrack_ClipMask);
    AddGlobalObject(clip);
    EXPECT_EQ(Get(clip, "mask").val, -1.0);
    CSequenceBaseTrack* subject = SequenceTrack_Create(eTrack_ClipMaskSubject);
    CSequenceBaseTrack* mask = SequenceTrack_Create(eTrack_ClipMaskMask);
    CSequenceBaseTrack* mask2 = SequenceTrack_Create(eTrack_ClipMaskMask);
    // A subject track is a valid track but the wrong kind for the mask, so the setter checks the
    // kind and not just the class.
    EXPECT_EQ(Raised([&] { Set(clip, "mask", Obj(subject)); }), "Attempting to set mask track to an invalid value");
    EXPECT_EQ(Raised([&] { Set(clip, "subject", Num(3)); }), "Attempting to set subject track to an invalid value");
    Set(clip, "subject", Obj(subject));
    Set(clip, "mask", Obj(mask));
    // The subject was set first, yet the mask comes first in the list: the order depends on the
    // part, not on the order of the writes.
    EXPECT_EQ(Items(Get(clip, "tracks")), (std::vector<QXObjectBase*>{mask, subject}));
    Set(clip, "mask", Obj(mask2));
    EXPECT_EQ(Items(Get(clip, "tracks")), (std::vector<QXObjectBase*>{mask2, subject})) << "same length and order";
    EXPECT_EQ(mask->parent, nullptr);
    EXPECT_EQ(Get(clip, "mask").pObj, mask2);
    EXPECT_EQ(Get(clip, "subject").pObj, subject);
    RemoveGlobalObject(clip);
}

// Builds a script array of real numbers. As a free function it cannot reach the fixture's held, so
// releasing the array is up to the caller.
RValue Reals(std::vector<double> values) {
    RValue a = kUndefined;
    a.pRefArray = Array_Create();
    a.kind = VALUE_ARRAY;
    // Runs from the last index to 0, so the first write already reaches the final length. The
    // decrement inside the condition keeps the unsigned counter from wrapping in the body, and an
    // empty list runs no pass.
    for (size_t i = values.size(); i-- > 0;) {
        RValue item = Num(values[i]);
        Array_SetElement(&a, &item, nullptr, int32_t(i));
    }
    return a;
}

// Reads each item as a real without checking its kind, so it suits arrays of numbers. A value that
// is not an array gives an empty list.
std::vector<double> NumbersOf(const RValue& a) {
    std::vector<double> out;
    if (RValue_Kind(&a) != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < a.pRefArray->length; ++i) out.push_back(a.pRefArray->items[i].val);
    return out;
}

// A script sees the colour as four numbers from 0 to 1 in the order alpha, red, green, blue. The
// key packs them with alpha in the top byte, then blue, green and red. Both spellings of the
// property name reach the same colour.
TEST_F(SequenceProperties, ColourKeysReadAndClampTheirChannels) {
    auto* k = new CColorTrackKey();
    AddGlobalObject(k);
    EXPECT_EQ(NumbersOf(Get(k, "color")), (std::vector<double>{1, 1, 1, 1}));
    // For example, 0.5 at index 0 becomes 127.5, cut to 127 or 0x7F in the top byte. In the last
    // row index 3 is 1, which fills bits 16 to 23 and gives 0xFFFF0000.
    struct Case {
        int32_t index;  // kSeqWhole: the array form
        RValue value;
        uint32_t colour;  // after, from 0xFFFFFFFF
    } cases[] = {
        {0, Num(0.5), 0x7FFFFFFFu},         // alpha 127
        {2, Num(2), 0xFFFFFFFFu},           // green limited to 255
        {2, Num(-1), 0xFFFF00FFu},          // and to 0 below
        {kSeqWhole, Reals({2, 0, 0, 0}), 0xFF000000u},  // each item limited too
        {kSeqWhole, Reals({1, 0, 0, 1}), 0xFFFF0000u},  // opaque blue
    };
    for (Case& c : cases) {
        // Each row starts from white, so the bytes that differ come from that row alone.
        k->colour = 0xFFFFFFFFu;
        Set(k, "colour", c.value, c.index);
        EXPECT_EQ(k->colour, c.colour) << c.index;
        // Hands the arrays made by Reals to TearDown for release.
        held.push_back(c.value);
    }
    // Reads what the last row left behind, alpha and blue at full.
    EXPECT_EQ(Get(k, "color", 3).val, 1.0) << "index 3 is blue";
    EXPECT_EQ(Raised([&] { Set(k, "color", Num(1), 4); }),
              "Specified array index 4 out of range trying to set colour track key value");
    // Here -1 is an ordinary index that is out of range. The whole-property form uses kSeqWhole
    // instead.
    EXPECT_EQ(Raised([&] { Get(k, "color", -1); }), "trying to access index -1 from an array with 4 elements");
    EXPECT_EQ(Raised([&] { Set(k, "color", Reals({1, 1})); }), "Invalid array passed to color property");
    RemoveGlobalObject(k);
}

// A real key holds either a plain value or a curve, and the track evaluates through a channel
// curve made from its keys. The test changes the key through its properties and watches both
// levels.
TEST_F(SequenceProperties, CurvesOfKeysAndAnEditReachingTheChannel) {
    auto* t = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(eTrack_Real));
    AddGlobalObject(t);
    auto* map = new ChannelMap<CRealTrackKey>();
    auto* key = new CRealTrackKey();
    key->value = 1;
    map->Set(0, key);
    ASSERT_TRUE(t->Store()->AddKeyframe(0, 10, false, false, map));
    float v = 0;
    // This first evaluation matters: it makes the track work out the channel with the value 1, so
    // the second one shows whether the later edit gets through.
    ASSERT_TRUE(t->EvaluateChannel(0, 5, 30, &v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    Set(key, "value", Num(7));
    SequenceChangeCounter_Take();
    ASSERT_TRUE(t->EvaluateChannel(0, 5, 30, &v));
    EXPECT_FLOAT_EQ(v, 7.0f) << "the setter's edit reaches the channel curve";

    CAnimCurve* listed = CAnimCurveManager::NewCurve();
    // A curve in the manager's table can be named by its number. The key stores that index, and
    // reading gives back the curve object itself.
    Set(key, "curve", Num(listed->index));
    EXPECT_EQ(key->curve.curve, listed->index);
    EXPECT_EQ(Get(key, "curve").pObj, listed);
    // Made with new, so it has no place in the table and no index could find it again. The key
    // therefore has to keep the object itself.
    auto* loose = new CAnimCurve();
    Set(key, "curve", Obj(loose));
    EXPECT_EQ(key->curve.curveEmbedded, 1u) << "a curve outside the table is embedded";
    EXPECT_EQ(Get(key, "curve").pObj, loose);
    EXPECT_EQ(Raised([&] { Set(key, "curve", Num(9999)); }),
              "Invalid curve passed to curve property of keyframe channel");
    EXPECT_EQ(key->curve.embeddedCurve, loose) << "unchanged";
    // Writing a plain value switches the key back from curve to value, and the curve property
    // reads -1 again.
    Set(key, "value", Num(3));
    EXPECT_EQ(Get(key, "curve").val, -1.0) << "a value drops the curve";
    RemoveGlobalObject(t);
}

// Covers three key types whose properties need packing, list handling or a lookup. None of the
// keys sits in a track, so each is made a global object.
TEST_F(SequenceProperties, TextMessageAndSequenceKeys) {
    auto* text = new CTextTrackKey();
    auto* message = new CMessageEventKey();
    auto* nested = new CSequenceTrackKey();
    for (QXObjectBase* o : std::initializer_list<QXObjectBase*>{text, message, nested}) AddGlobalObject(o);
    // The horizontal part keeps one byte: 257 is 0x101, and 1 remains. Without the mask, the extra
    // bit would spill into the vertical part in the next byte.
    Set(text, "alignmentH", Num(257));
    EXPECT_EQ(text->alignment, 1u);
    Set(text, "alignmentV", Num(2));
    const RValue v = Get(text, "alignmentV");
    EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_INT32));
    EXPECT_EQ(v.v32, 2);
    // Vertical 2 goes to bits 8 to 15 and horizontal 1 stays in the low byte, giving 0x201.
    EXPECT_EQ(text->alignment, 0x201u);
    Set(text, "wrapMode", Num(2));
    // Written as 2 but read as 1: the property works as an on/off switch.
    EXPECT_EQ(Get(text, "wrapMode").val, 1.0);
    Set(text, "text", Str("hello"));
    const RValue message_text = Get(text, "text");
    EXPECT_STREQ(RValue_StringText(&message_text), "hello");

    RValue list = kUndefined;
    list.pRefArray = Array_Create();
    list.kind = VALUE_ARRAY;
    for (int i = 1; i >= 0; --i) {
        RValue item = Str(i == 0 ? "go" : "stop");
        Array_SetElement(&list, &item, nullptr, i);
        // The local string is released once it has been stored; the array goes to held further
        // down.
        RValue_Free(&item);
    }
    held.push_back(list);
    Set(message, "events", list);
    ASSERT_EQ(message->count, 2);
    EXPECT_STREQ(message->messages[1], "stop");
    // Two messages exist, so index 2 appends a third. Index 5 would leave a gap and is refused
    // below.
    Set(message, "events", Str("again"), 2);
    EXPECT_EQ(message->count, 3);
    EXPECT_EQ(Raised([&] { Set(message, "events", Str("x"), 5); }),
              "Array index 5 passed to events property is invalid\nYou can only overwrite an existing entry or add a "
              "new one just following the existing entries");
    // A number is not turned into text here, unlike a sequence's name, which stores 12 as "12".
    EXPECT_EQ(Raised([&] { Set(message, "events", Num(1), 0); }), "Parameter passed to events property is not a string");
    EXPECT_EQ(Raised([&] { Get(message, "events", 3); }), "Trying to access entry 3 in an array with 3 elements");

    EXPECT_EQ(Get(nested, "sequence").val, -1.0);
    CSequence* s = CSequenceManager::NewSequence();
    Set(nested, "sequence", Obj(s));
    EXPECT_EQ(Get(nested, "sequence").pObj, s);
    // A number that matches no sequence raises an error here, whereas the same mistake on an
    // instance just prints a warning.
    EXPECT_EQ(Raised([&] { Set(nested, "sequence", Num(9999)); }),
              "Invalid sequence passed to sequence property of keyframe channel");
    Set(nested, "channel", Num(4));
    EXPECT_EQ(Get(nested, "channel").val, 4.0);
    for (QXObjectBase* o : std::initializer_list<QXObjectBase*>{text, message, nested}) RemoveGlobalObject(o);
}

// Builds a small evaluation tree by hand, a graphic node with a text node below it, and checks
// what each property write changes besides its own field: the matrix, the bits in setMask and the
// override flags.
TEST_F(SequenceProperties, EvaluationNodesKeepTheirMatrixAndMasksConsistent) {
    CSequenceInstance* instance = CSequenceManager::NewInstance();
    CSequenceBaseTrack* graphic = SequenceTrack_Create(eTrack_Graphic);
    CSequenceBaseTrack* text = SequenceTrack_Create(eTrack_Text);
    auto* n = new TrackEvalNode();
    auto* child = new TrackEvalNode();
    // Ownership and tree shape are separate: ownedNodes lists both nodes, while evalTree and the
    // parent and children links give the structure. All of these must be filled in when a tree is
    // set up by hand.
    instance->ownedNodes = {n, child};
    instance->evalTree = n;
    n->track = graphic;
    n->children = child;
    child->parent = n;
    child->track = text;
    n->kindValue = 7;
    EXPECT_EQ(n->kind, kObjectKindEvalNode);
    EXPECT_STREQ(n->className, "SequenceEvalNode");
    EXPECT_EQ(Items(Get(instance, "activeTracks")), (std::vector<QXObjectBase*>{n}));
    EXPECT_EQ(Items(Get(n, "activeTracks")), (std::vector<QXObjectBase*>{child}));
    EXPECT_EQ(Get(child, "parent").pObj, n);
    EXPECT_EQ(Get(n, "parent").val, -1.0);
    EXPECT_EQ(Get(n, "track").pObj, graphic);

    // posx rebuilds the matrix from all seven parts.
    n->posY = 3;
    n->rotation = 90;
    n->scaleX = 2;
    n->originX = 1;
    Set(n, "posx", Num(10));
    n->matrix[5] = 9;  // a stale matrix is replaced, not composed with
    Set(n, "posx", Num(10));
    float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The expected matrix comes from the same builder, so this checks which parts the setter
    // passes and in what order, not the matrix maths. Vertical scale 1 and vertical origin 0 are
    // the node's untouched defaults.
    BuildTrackMatrix(want, 10, 3, 2, 1, 90, 1, 0);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(n->matrix[i], want[i]) << i;
    // Exactly one bit, although the write rebuilt the whole matrix: the parts assigned directly
    // are not marked as set.
    EXPECT_EQ(n->setMask, 1ull << 14);
    Set(n, "matrix", Num(5), 12);
    EXPECT_EQ(n->posX, 10.0f) << "the matrix leaves the components";
    EXPECT_EQ(Get(n, "matrix", 12).val, 5.0);
    std::vector<double> fifteen(15, 0.0);
    EXPECT_EQ(Raised([&] { Set(n, "matrix", Reals(fifteen)); }), "Invalid array passed to matrix property");
    EXPECT_EQ(Raised([&] { Get(n, "matrix", 16); }), "trying to access index 16 from an array with 16 elements");

    // Cleared so that the next check sees the bit of this write alone.
    n->setMask = 0;
    Set(n, "colormultiply", Num(double(0x80FF0000u)));
    const std::vector<double> got = NumbersOf(Get(n, "colourmultiply"));
    ASSERT_EQ(got.size(), 4u);
    // 0x80 is 128, so alpha is about 0.502. The byte in bits 16 to 23 of the number arrives at
    // index 1 here, whereas in a colour key's packed value that byte belongs to index 3.
    EXPECT_NEAR(got[0], 128.0 / 255.0, 1e-6);
    EXPECT_EQ(std::vector<double>(got.begin() + 1, got.end()), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(n->setMask, 1ull << 10);
    n->setMask = 0;
    Set(n, "coloradd", Num(0.25), 0);
    // The script order has alpha first but the node stores it last, so index 0 lands in element 3.
    EXPECT_EQ(n->colourB[3], 0.25f) << "index 0 is alpha";
    EXPECT_EQ(n->setMask, 0u) << "an indexed write sets no bit";
    Set(n, "gain", Num(0.5));
    EXPECT_EQ(n->setMask, 1ull << 5);
    Set(n, "imageindex", Num(2));
    EXPECT_NE(n->overrideFlags & kNodeOverrideImageIndex, 0);

    // The node's single kindValue shows up under the property that fits its track kind. For the
    // graphic node spriteIndex reads the 7 set above, and the properties of other kinds read -1.
    struct Read {
        TrackEvalNode* node;
        const char* property;
        double value;
    } reads[] = {{n, "spriteIndex", 7}, {n, "soundIndex", -1}, {n, "particleSystemID", -1},
                 {n, "sequenceID", -1}, {n, "frameSizeX", -1}, {child, "frameSizeX", -1}};
    for (const Read& r : reads) EXPECT_EQ(Get(r.node, r.property).val, r.value) << r.property;
    const RValue id = Get(n, "instanceID");
    EXPECT_EQ(RValue_Kind(&id), uint32_t(VALUE_REF));
    // The id sits in the low 32 bits of the reference, so it is masked out and made signed before
    // the comparison.
    EXPECT_EQ(int32_t(id.v64 & 0xFFFFFFFF), -4) << "no instance";
    // The node's track is a graphic one, so the write is dropped and bit 22 stays clear. The same
    // write on the text node below takes effect.
    Set(n, "lineSpacing", Num(4));
    EXPECT_EQ(n->setMask & (1ull << 22), 0u) << "text rows ignore other tracks";
    Set(child, "lineSpacing", Num(4));
    EXPECT_EQ(Get(child, "lineSpacing").val, 4.0);

    // The instance keeps its nodes (and their tracks) alive.
    GC_CollectAll();
    EXPECT_TRUE(IsLive(n));
    EXPECT_TRUE(IsLive(child));
    EXPECT_TRUE(IsLive(text));
    CSequenceManager::Clear();
    GC_CollectAll();
    EXPECT_FALSE(IsLive(child));
}

// Text effects live in a separate record that a node gets when an effect is first written. Reading
// must work without the record, and a node of another track kind must not get one.
TEST_F(SequenceProperties, TextEffectsOfTextNodes) {
    CSequenceInstance* instance = CSequenceManager::NewInstance();
    auto* text = new TrackEvalNode();
    auto* graphic = new TrackEvalNode();
    instance->ownedNodes = {text, graphic};
    text->track = SequenceTrack_Create(eTrack_Text);
    graphic->track = SequenceTrack_Create(eTrack_Graphic);
    EXPECT_EQ(Get(text, "glowEnd").val, 0.0) << "no record: the default";
    EXPECT_EQ(NumbersOf(Get(text, "coreColour")), (std::vector<double>{0, 0, 0, 0}));
    Set(text, "thickness", Num(3));
    auto* e = static_cast<FontEffectParams*>(text->fontEffect);
    ASSERT_NE(e, nullptr) << "a setter makes the record";
    EXPECT_EQ(e->thickness, 3.0f);
    // Before the record existed this property read 0. Writing thickness created the record with
    // its own defaults, so glowEnd now reads 32 although it was not written.
    EXPECT_EQ(Get(text, "glowEnd").val, 32.0) << "with its defaults";
    EXPECT_EQ(e->outlineColour, 0xFF000000u);
    EXPECT_NE(text->setMask & (1ull << 24), 0u);
    Set(text, "glowEnd", Num(12));
    EXPECT_EQ(Get(text, "glowEnd").val, 12.0);
    EXPECT_EQ(Get(text, "glowStart").val, 0.0);
    // Alpha goes into a float of its own and the other three into packed bytes, so 0.5 reads back
    // exactly and is not rounded to a 255th.
    Set(text, "glowColor", Reals({0.5, 1, 0, 1}));
    EXPECT_EQ(e->glowColour, 0x00FF00FFu) << "red in bits 0-7, blue in 16-23";
    EXPECT_EQ(e->glowAlpha, 0.5f);
    EXPECT_EQ(NumbersOf(Get(text, "glowColour")), (std::vector<double>{0.5, 1, 0, 1}));
    // Index 2 is green, which fills bits 8 to 15 and leaves the other channels as they were.
    Set(text, "glowColor", Num(1), 2);
    EXPECT_EQ(e->glowColour, 0x00FFFFFFu);
    EXPECT_EQ(Raised([&] { Set(text, "glowColor", Num(1), 4); }),
              "Trying to access index 4 from an array with 4 elements");
    Set(text, "outlineEnabled", Num(1));
    EXPECT_EQ(Get(text, "outlineEnabled").val, 1.0);

    Set(graphic, "thickness", Num(3));
    EXPECT_EQ(graphic->fontEffect, nullptr) << "another track kind ignores text effects";
    EXPECT_EQ(Get(graphic, "thickness").val, 0.0);
}

}  // namespace
