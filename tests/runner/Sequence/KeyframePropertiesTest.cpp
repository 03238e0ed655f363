// Script properties of keyframe stores and keyframes: the index protocol of
// scalars and lists, the whole-list "keyframes" setter (order kept, capacity
// to a power of two, keyframes of another key kind refused), and the
// "channels" map read sorted, renumbered by an indexed write and replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/GC/GCTestSupport.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Variable/VariableAccess.h"
#include "tests/support/Values.h"

namespace {

// Exercises the properties of graphic keyframes and their store, with a message store and key
// supplying values of the wrong kind. A keyframe's properties are reached by name through Get and
// Set, while the store's list goes through GetKeyframes and SetKeyframes, which fetch the accessor
// from the store itself. Items flattens a returned array to pointers so that order and identity
// can be compared at once. Results that may own a reference wait in held until TearDown. INT32_MIN
// as the index means the property as a whole, which leaves -1 free to be tested as a bad index.
constexpr int32_t kWhole = INT32_MIN;

class KeyframeProperties : public GCTest {
protected:
    void SetUp() override {
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
    }
    void TearDown() override {
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        CAnimCurveManager::Clear();
        SequenceEvalStack_Reset();
        GCTest::TearDown();
    }

    // Reads and writes as a script does: through the member lookup, which
    // finds the accessor on the prototype.
    RValue Get(QXObjectBase* o, const char* name, int32_t index = kWhole) {
        RValue out = kUndefined;
        Variable_GetOnObject(o, Variable_FindSlot(name), index, &out, false, false);
        held.push_back(out);
        return out;
    }
    void Set(QXObjectBase* o, const char* name, const RValue& v, int32_t index = kWhole) {
        Variable_SetOnObject(o, Variable_FindSlot(name), index, &v);
    }
    // The store's "keyframes" is an own member holding the accessor.
    RValue GetKeyframes(IKeyframeStore* s, int32_t index = kWhole) {
        RValue out = kUndefined;
        Property_Read(&out, s->FindVariableBySlot(Variable_FindSlot("keyframes")), s, index);
        held.push_back(out);
        return out;
    }
    void SetKeyframes(IKeyframeStore* s, const RValue& v, int32_t index = kWhole) {
        Property_Write(s->FindVariableBySlot(Variable_FindSlot("keyframes")), &v, s, index);
    }
    // The error the call raised, "" when none.
    template <class F>
    std::string Raised(F call) {
        const int before = g_ErrorRaiseCount;
        g_LastErrorMessage[0] = '\0';
        call();
        return g_ErrorRaiseCount > before ? g_LastErrorMessage : "";
    }
    RValue Array(const std::vector<QXObjectBase*>& objects) {
        RValue a = kUndefined;
        ObjectArray_ToValue(&a, objects.data(), int32_t(objects.size()));
        held.push_back(a);
        return a;
    }
    static RValue Obj(QXObjectBase* o) {
        RValue v;
        RValue_FromObject(&v, o);
        return v;
    }
    // A value that is not an array gives an empty list instead of following pRefArray, so a
    // comparison with an empty list would not tell the two apart; check the kind as well.
    static std::vector<QXObjectBase*> Items(const RValue& a) {
        std::vector<QXObjectBase*> out;
        if (RValue_Kind(&a) != VALUE_ARRAY) return out;
        for (int32_t i = 0; i < a.pRefArray->length; ++i) out.push_back(a.pRefArray->items[i].pObj);
        return out;
    }
    // Makes a registered store with one keyframe of length 10 at each given frame and no channel
    // map. The adds are checked with EXPECT_TRUE because ASSERT_TRUE needs a function that returns
    // nothing.
    CKeyFrameStore<CGraphicTrackKey>* Store(std::initializer_list<float> frames) {
        auto* store = new CKeyFrameStore<CGraphicTrackKey>();
        AddGlobalObject(store);
        for (float f : frames) EXPECT_TRUE(store->AddKeyframe(f, 10, false, false, nullptr));
        return store;
    }
    std::vector<RValue> held;
};

TEST_F(KeyframeProperties, ScalarsReadWriteAndRefuseAnIndex) {
    auto* store = Store({4});
    Keyframe<CGraphicTrackKey>* k = store->keyframes[0];
    EXPECT_EQ(Get(k, "frame").val, 4.0);
    EXPECT_EQ(Get(k, "length").val, 10.0);
    Set(k, "frame", Num(2.5));
    // A flag takes a number: 3 is stored as true and reads back as the number 1, so the value
    // written is not preserved.
    Set(k, "stretch", Num(3));
    Set(k, "disabled", Num(0));
    EXPECT_EQ(k->frame, 2.5f);
    EXPECT_TRUE(k->stretch);
    const RValue stretch = Get(k, "stretch");
    EXPECT_EQ(RValue_Kind(&stretch), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(stretch.val, 1.0);
    EXPECT_EQ(Get(k, "disabled").val, 0.0);

    const char* kNotArray = "trying to index a property which is not an array";
    // Both directions are tried, with different indices; 99 must not reach the fields checked
    // after the loop.
    for (const char* name : {"frame", "length", "stretch", "disabled"}) {
        EXPECT_EQ(Raised([&] { Get(k, name, 0); }), kNotArray) << name;
        EXPECT_EQ(Raised([&] { Set(k, name, Num(99), 1); }), kNotArray) << name;
    }
    EXPECT_EQ(k->frame, 2.5f);
    EXPECT_EQ(k->length, 10.0f);
}

TEST_F(KeyframeProperties, KeyframesListReadsItemsAndRaisesOutOfRange) {
    auto* store = Store({0, 10, 20});
    const RValue all = GetKeyframes(store);
    ASSERT_EQ(RValue_Kind(&all), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(Items(all), (std::vector<QXObjectBase*>{store->keyframes[0], store->keyframes[1], store->keyframes[2]}));
    EXPECT_EQ(GetKeyframes(store, 2).pObj, store->keyframes[2]);
    EXPECT_EQ(Raised([&] { GetKeyframes(store, 3); }), "trying to access index 3 from an array with 3 elements");
    EXPECT_EQ(Raised([&] { GetKeyframes(store, -1); }), "trying to access index -1 from an array with 3 elements");
    // The returned struct is the live keyframe.
    Set(GetKeyframes(store, 1).pObj, "frame", Num(15));
    // Written through the value the list returned, yet seen in the store, so no copy was made.
    EXPECT_EQ(store->keyframes[1]->frame, 15.0f);
}

TEST_F(KeyframeProperties, KeyframesSetterKeepsOrderCapacityAndRefusesStrangers) {
    auto* store = Store({0, 10, 20, 30, 40});
    // Adding five keyframes one at a time has taken the capacity to 8, the first power of two that
    // holds them.
    EXPECT_EQ(store->GetCapacity(), 8);
    Keyframe<CGraphicTrackKey>* a = store->keyframes[0];
    Keyframe<CGraphicTrackKey>* e = store->keyframes[4];
    Keyframe<CGraphicTrackKey>* c = store->keyframes[2];

    // Unsorted input is kept as given; the capacity does not shrink.
    SetKeyframes(store, Array({e, a, c}));
    // The frames now run 40, 0, 20, so code that needs an ordered list cannot rely on this setter
    // to sort it.
    EXPECT_EQ(store->keyframes, (std::vector<Keyframe<CGraphicTrackKey>*>{e, a, c}));
    EXPECT_EQ(store->GetCapacity(), 8);
    SetKeyframes(store, Array({}));
    EXPECT_EQ(store->GetKeyframeCount(), 0);
    EXPECT_EQ(store->GetCapacity(), 8);

    // Grows to the next power of two of the needed count.
    std::vector<QXObjectBase*> nine;
    // Two keyframes alternate, five times e and four times a, so the setter also has to accept
    // duplicates; nine entries do not fit in 8 and need 16.
    for (int i = 0; i < 9; ++i) nine.push_back(i % 2 ? a : e);
    SetKeyframes(store, Array(nine));
    EXPECT_EQ(store->GetKeyframeCount(), 9);
    EXPECT_EQ(store->GetCapacity(), 16);

    // Refusals change nothing.
    auto* other = new CKeyFrameStore<CMessageEventKey>();
    AddGlobalObject(other);
    ASSERT_TRUE(other->AddKeyframe(0, 1, false, false, nullptr));
    const char* kInvalid = "Invalid value found in keyframe array passed to keyframes property";
    // The first entry is valid in both arrays, so a setter that stored while checking would lose
    // the nine entries counted at the end.
    EXPECT_EQ(Raised([&] { SetKeyframes(store, Array({a, other->keyframes[0]})); }), kInvalid);  // other key kind
    EXPECT_EQ(Raised([&] { SetKeyframes(store, Array({a, store})); }), kInvalid);
    // Refused for the index alone: a is a valid keyframe and entry 0 exists.
    EXPECT_EQ(Raised([&] { SetKeyframes(store, Obj(a), 0); }),
              "Can't currently set an individual element of the keyframes property");
    EXPECT_EQ(Raised([&] { SetKeyframes(store, Num(4)); }), "");  // not an array: ignored
    EXPECT_EQ(store->GetKeyframeCount(), 9);
}

TEST_F(KeyframeProperties, ChannelsReadSortedRenumberAndReplace) {
    auto* map = new ChannelMap<CGraphicTrackKey>();
    std::vector<CGraphicTrackKey*> keys;
    for (int32_t channel : {3, 0, 1}) {
        auto* key = new CGraphicTrackKey();
        // The key's own number and its number in the map are set alike, because the whole-list
        // setter later files keys by the former.
        key->channel = channel;
        map->Set(channel, key);
        keys.push_back(key);
    }
    auto* store = new CKeyFrameStore<CGraphicTrackKey>();
    AddGlobalObject(store);
    ASSERT_TRUE(store->AddKeyframe(0, 5, false, false, map));
    Keyframe<CGraphicTrackKey>* k = store->keyframes[0];

    // Added as 3, 0, 1 and read as 0, 1, 3, hence keys[1], keys[2], keys[0].
    EXPECT_EQ(Items(Get(k, "channels")), (std::vector<QXObjectBase*>{keys[1], keys[2], keys[0]}));
    // The index is a channel number, not a position: 3 finds a key in a map of three entries.
    EXPECT_EQ(Get(k, "channels", 3).pObj, keys[0]);
    EXPECT_EQ(Raised([&] { Get(k, "channels", 7); }), "Channel with index 7 not found in keyframe");

    // An indexed write renumbers the key.
    auto* fresh = new CGraphicTrackKey();
    AddGlobalObject(fresh);
    Set(k, "channels", Obj(fresh), 5);
    EXPECT_EQ(fresh->channel, 5);
    EXPECT_EQ(k->channels->Find(5), fresh);
    // keys[2] was channel 1; the index 3 overrides the number it carried.
    Set(k, "channels", Obj(keys[2]), 3);  // replaces channel 3
    EXPECT_EQ(k->channels->Find(3), keys[2]);
    EXPECT_EQ(keys[2]->channel, 3);

    auto* message = new CMessageEventKey();
    AddGlobalObject(message);
    EXPECT_EQ(Raised([&] { Set(k, "channels", Obj(message), 2); }),
              "Parameter passed to channels property is not a keyframe channel");
    EXPECT_EQ(Raised([&] { Set(k, "channels", Num(1), 2); }),
              "Parameter passed to channels property is not a keyframe channel");
    EXPECT_EQ(k->channels->Find(2), nullptr);

    // The whole list: every key under its own number, nothing renumbered.
    const int32_t count = k->channels->Count();
    // The valid key comes first and the count still holds afterwards, so the map is not replaced
    // until the whole array has passed.
    EXPECT_EQ(Raised([&] { Set(k, "channels", Array({fresh, message})); }),
              "Entry 1 in array passed to channels property is not an keyframe channel");
    EXPECT_EQ(k->channels->Count(), count);
    // fresh carries 5 from the indexed write and keys[1] carries 0. Channel 3 is not in the array,
    // so it is gone: the map is replaced, not merged.
    Set(k, "channels", Array({fresh, keys[1]}));
    EXPECT_EQ(k->channels->Count(), 2);
    EXPECT_EQ(k->channels->Find(5), fresh);
    EXPECT_EQ(k->channels->Find(0), keys[1]);
    EXPECT_EQ(k->channels->Find(3), nullptr);
}

}  // namespace
