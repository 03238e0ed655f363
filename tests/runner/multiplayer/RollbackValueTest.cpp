// The rollback value encoding: byte-exact fixtures of the writer, the shape
// of the object graph kept through a round trip (self holding structs, shared
// arrays and structs, methods, instances by id and by position), and a reader
// that fails inside its buffer on truncated and hostile blocks, nested
// chains included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_Type.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "runner/multiplayer/RollbackPrefs.h"
#include "runner/multiplayer/RollbackValue.h"
#include "support/Values.h"
#include "tests/runner/Variable/ObjectTestSupport.h"

namespace rollback_value_test {

using Bytes = std::vector<uint8_t>;

// Gives the method test a function to name; only its index in the function table matters.
void Nop(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&result, 1.0); }

// Fixture around three steps: build a value, Write it to bytes, Read the bytes back. Values and
// instances are noted in held and instances, which TearDown works through, so a test that stops
// early at an ASSERT still has them cleaned up.
class RollbackValue : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Runner_MarkMainThread();
        g_ErrorsSuppressed = 0;
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        Variable_SetGlobalCount(0);
        Variable_FreeTables();
        Variable_Global_Init();
        global = GlobalObject_Create(16);
        Function_FreeTable();
        Function_Add("nop", Nop, -1, 0);
        ASSERT_TRUE(Function_Find("nop", &nopIndex));
    }
    // Values and id map entries go first, then the functions, then the collector's roots and
    // generations. The variable tables are rebuilt after that, when the test's objects are no
    // longer in use.
    void TearDown() override {
        CAnimCurveManager::Clear();
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        for (CInstance* i : instances) {
            Instance_IdMap().Delete(i->id);
        }
        instances.clear();
        Function_FreeTable();
        GC_DropGlobalRoots();
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
        g_GlobalObject = nullptr;
        Variable_FreeTables();
        Variable_BuiltIn_Init();
        Variable_SetGlobalCount(0);
        Variable_Init(0, 0);
        ObjectTest::TearDown();
    }

    // Notes the value for release in TearDown and hands the same bits back. Both share one
    // reference, so a test must neither release the result nor Keep it twice.
    RValue Keep(RValue v) {
        held.push_back(v);
        return v;
    }
    QXObjectBase* NewMemberStruct() {
        RValue s = Keep(Struct());
        s.pObj->flags |= kObjectFlagExtensible;
        return s.pObj;
    }
    // Fills the array with the numbers 0 to n - 1: NewArray(3) holds 0, 1, 2, and NewArray(0) is
    // empty. The result is already kept.
    RValue NewArray(int32_t n) {
        RValue a{};
        a.pRefArray = Array_Create();
        a.kind = VALUE_ARRAY;
        for (int32_t k = 0; k < n; ++k) {
            RValue x = Num(k);
            Array_SetElement(&a, &x, nullptr, k);
        }
        return Keep(a);
    }
    // Enters the instance in the id map, where a reader looks for it; TearDown takes the entry out
    // again by the id.
    CInstance* NewInstance(int32_t id, int32_t objectIndex = -1) {
        auto* i = new CInstance(0, 0, id, objectIndex, false);
        Instance_IdMap().Insert(id, i);
        instances.push_back(i);
        return i;
    }
    static void Set(QXObjectBase* o, const char* name, const RValue& v) { o->Add(name, &v, 0); }
    static const RValue* Get(QXObjectBase* o, const char* name) { return o->FindVariable(name); }

    // Uses a new context for each call, so RefIDs start at 0 every time. An instance in mapped is
    // written as its place in that list; with an empty list references keep their ids.
    Bytes Write(const RValue& v, CInstance* self = nullptr, std::vector<CInstance*> mapped = {}) {
        RollbackSerialiser context;
        context.MapInstances(mapped.data(), int32_t(mapped.size()));
        IBuffer buffer;
        EXPECT_TRUE(Rollback_WriteValue(context, &buffer, self, &v));
        // The position after writing is the number of bytes written, so it has to be taken before
        // the seek back to the start.
        const int64_t n = buffer.Seek(1, 0);
        Bytes out(static_cast<size_t>(n));
        buffer.Seek(0, 0);
        if (n > 0) buffer.ReadMemory(out.data(), 1, n);
        return out;
    }
    // Reads bytes from a fixed buffer of exactly their size; the value read
    // is released at the end of the test.
    bool Read(const Bytes& bytes, RValue* out, std::vector<uint32_t> mapping = {}, CInstance* self = nullptr,
              bool resolve = true) {
        RollbackDeserialiser context;
        context.mapping = std::move(mapping);
        // The buffer lies over a copy of exactly the block's size and is of the kind that does not
        // grow, so a reader that wants more than the block holds has to fail.
        Bytes copy = bytes;
        IBuffer buffer(copy.data(), int32_t(copy.size()), buffer_fixed, 1, false);
        // Set before the read because *out goes into held whatever the result. One variable can
        // therefore serve many reads: the value it loses when overwritten is still in held.
        RValue_InitUndefined(out);
        const bool ok = Rollback_ReadValue(context, &buffer, self, nullptr, out);
        if (resolve) Rollback_ResolvePendingInstances(context);
        held.push_back(*out);
        return ok;
    }
    RValue RoundTrip(const RValue& v) {
        RValue out;
        EXPECT_TRUE(Read(Write(v), &out));
        return out;
    }

    // Lowest byte first: U32(300) gives 2C 01 00 00.
    static Bytes U32(uint32_t x) { return {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)}; }
    static Bytes Cat(std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    QXObjectBase* global = nullptr;
    int32_t nopIndex = -1;
    std::vector<RValue> held;
    std::vector<CInstance*> instances;
};

// --- the byte format --------------------------------------------------------------------

TEST_F(RollbackValue, ScalarFixturesAreByteExact) {
    // A string kind with a null payload is not the same as Str(""): the writer marks it with a
    // text of the single byte 4, while the empty text is just its end byte.
    RValue missingText{};
    missingText.kind = VALUE_STRING;  // no string record
    RValue emptyText = Keep(Str(""));
    RValue missingArray{};
    missingArray.kind = VALUE_ARRAY;
    RValue upper = Num(2.5);
    // The kind word goes out whole. The number kind is 0, so the word is 0xAB000000, and 2.5
    // follows as a double whose last two bytes are 04 40.
    upper.kind |= 0xAB000000u;
    struct Case {
        const char* name;
        RValue value;
        Bytes bytes;
    } cases[] = {
        {"missing array", missingArray, {2, 0, 0, 0, 3, 0, 0, 0, 0}},
        {"missing text", missingText, {1, 0, 0, 0, 4, 0}},
        {"empty text", emptyText, {1, 0, 0, 0, 0}},
        {"int32", Int32(-2), Cat({U32(7), U32(uint32_t(-2))})},
        {"undefined", Undefined(), U32(5)},
        {"int64", Int64(0x0102030405060708), Cat({U32(10), {8, 7, 6, 5, 4, 3, 2, 1}})},
        {"bool", Bool(true), Cat({U32(13), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}})},
        {"upper kind bits", upper, Cat({U32(0xAB000000u), {0, 0, 0, 0, 0, 0, 4, 0x40}})},
        {"ref without map", Ref(kRefTypeInstance, 100003), Cat({U32(15), U32(100003)})},
    };
    for (const Case& c : cases) EXPECT_EQ(Write(c.value), c.bytes) << c.name;
}

// A missing payload does not stay missing: the text returns as a string of the one byte 4, the
// array as a real one of length 0. Numbers return bit for bit.
TEST_F(RollbackValue, ScalarsComeBackWithTheirKindWordAndBits) {
    RValue missingText{};
    missingText.kind = VALUE_STRING;
    RValue out = RoundTrip(missingText);
    ASSERT_EQ(RValue_Kind(&out), uint32_t(VALUE_STRING));
    EXPECT_STREQ(RValue_StringText(&out), "\x04");
    out = RoundTrip(Keep(Str("")));
    EXPECT_STREQ(RValue_StringText(&out), "");

    RValue missingArray{};
    missingArray.kind = VALUE_ARRAY;
    out = RoundTrip(missingArray);
    ASSERT_EQ(RValue_Kind(&out), uint32_t(VALUE_ARRAY));
    ASSERT_NE(out.pRefArray, nullptr);
    EXPECT_EQ(out.pRefArray->length, 0);

    // Needs memcmp below, since == would mislead both ways: NaN differs from itself, and -0.0
    // equals 0.0.
    for (double d : {kNaN, -kNaN, kInf, -kInf, -0.0}) {
        RValue v = Num(d);
        v.kind |= 0x5A000000u;
        out = RoundTrip(v);
        EXPECT_EQ(out.kind, v.kind);
        EXPECT_EQ(std::memcmp(&out.val, &v.val, 8), 0) << d;
    }
    out = RoundTrip(Int64(-5));
    EXPECT_EQ(out.v64, -5);
    out = RoundTrip(Int32(-7));
    EXPECT_EQ(out.v32, -7);
    EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_INT32));
}

TEST_F(RollbackValue, MembersAreWrittenInSlotOrderWhateverTheOrderOfAdding) {
    // Entering the names beforehand gives them slots in this order, so "a" is expected first
    // although bac gets "b" first. If the order of adding showed, equal states would give
    // different blocks.
    Variable_FindOrAddSlot("a");
    Variable_FindOrAddSlot("b");
    Variable_FindOrAddSlot("c");
    QXObjectBase* bac = NewMemberStruct();
    Set(bac, "b", Num(2));
    Set(bac, "a", Num(1));
    Set(bac, "c", Num(3));
    QXObjectBase* abc = NewMemberStruct();
    Set(abc, "a", Num(1));
    Set(abc, "b", Num(2));
    Set(abc, "c", Num(3));
    const Bytes bytes = Write(Obj(bac));
    EXPECT_EQ(bytes, Write(Obj(abc)));
    // kind 6, not null, kind 0, new RefID 0, three members, "a" first.
    const Bytes head = Cat({U32(6), U32(0), U32(0), {0}, U32(0), U32(3), {'a', 0}, U32(0)});
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + long(head.size())), head);
}

// The member list of an instance record is written by its caller: the
// members alone, their number added to the count the caller keeps; read
// back one member at a time, with one context for the whole list, so an
// array shared by two members stays one array.
TEST_F(RollbackValue, MemberMapsWriteWithoutTheirCountAndReadOneByOne) {
    Variable_FindOrAddSlot("a");
    Variable_FindOrAddSlot("b");
    Variable_FindOrAddSlot("c");
    QXObjectBase* s = NewMemberStruct();
    RValue shared = NewArray(2);
    Set(s, "c", Num(3));
    Set(s, "a", shared);
    Set(s, "b", shared);
    RollbackSerialiser writing;
    IBuffer buffer;
    // Starts at 1 to tell adding from setting: three members must make it 4, not 3.
    int32_t count = 1;
    ASSERT_TRUE(Rollback_WriteMembers(writing, &buffer, nullptr, s->members, count));
    EXPECT_EQ(count, 4) << "three members added to the one already counted";
    ASSERT_TRUE(Rollback_WriteMembers(writing, &buffer, nullptr, nullptr, count));
    EXPECT_EQ(count, 4) << "no map, no members";
    const int64_t n = buffer.Seek(1, 0);
    Bytes bytes(static_cast<size_t>(n));
    buffer.Seek(0, 0);
    buffer.ReadMemory(bytes.data(), 1, n);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 'a') << "the first member's name, no count before it";

    // One context serves all the reads. It remembers the array read with "a" under its RefID, and
    // "b" carries only that RefID, so a new context for each member would have no array to give
    // it.
    RollbackDeserialiser reading;
    IBuffer in(bytes.data(), int32_t(bytes.size()), buffer_fixed, 1, false);
    QXObjectBase* out = NewMemberStruct();
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(Rollback_ReadMember(reading, &in, nullptr, out)) << k;
    // The members carry no count, so only the end of the bytes stops the reader here. Where more
    // data follows, the caller has to ask for just as many members as were counted at writing.
    EXPECT_FALSE(Rollback_ReadMember(reading, &in, nullptr, out)) << "the block is used up";
    const RValue* a = Get(out, "a");
    const RValue* b = Get(out, "b");
    const RValue* c = Get(out, "c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(c->val, 3.0);
    ASSERT_EQ(RValue_Kind(a), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(a->pRefArray, b->pRefArray) << "one array for both members";
    EXPECT_EQ(a->pRefArray->length, 2);
}

TEST_F(RollbackValue, SelfHoldingStructIsABackReference) {
    QXObjectBase* s = NewMemberStruct();
    Set(s, "me", Obj(s));
    // The struct gets RefID 0 before its members are written, so "me" can refer back to it with
    // the mark 1. In the same way the reader must enter the new struct before it reads the
    // members, or RefID 0 would be unknown to it.
    const Bytes bytes = Write(Obj(s));
    const Bytes expected = Cat({U32(6), U32(0), U32(0), {0}, U32(0), U32(1), {'m', 'e', 0}, U32(6), U32(0), U32(0),
                                {1}, U32(0)});
    EXPECT_EQ(bytes, expected);
    RValue out;
    ASSERT_TRUE(Read(bytes, &out));
    ASSERT_EQ(RValue_Kind(&out), uint32_t(VALUE_OBJECT));
    EXPECT_NE(out.pObj, s);
    const RValue* me = Get(out.pObj, "me");
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->pObj, out.pObj);
    EXPECT_STREQ(out.pObj->className, "___struct___");
    // The block says nothing of the prototype, so the reader has to set it up; a struct made in
    // the usual way shows what it should be.
    RValue plain;
    RValue_NewStruct(&plain);
    Struct_SetupPlainObject(&plain);
    EXPECT_EQ(out.pObj->prototype, plain.pObj->prototype) << "a plain struct";
}

TEST_F(RollbackValue, OneArrayInTwoMembersStaysOneRecord) {
    QXObjectBase* s = NewMemberStruct();
    RValue a = NewArray(2);
    Set(s, "first", a);
    Set(s, "second", a);
    RValue out = RoundTrip(Obj(s));
    const RValue* first = Get(out.pObj, "first");
    const RValue* second = Get(out.pObj, "second");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->pRefArray, second->pRefArray);
    ASSERT_EQ(first->pRefArray->length, 2);
    EXPECT_EQ(first->pRefArray->items[1].val, 1.0);
    first->pRefArray->items[0].val = 9;
    EXPECT_EQ(second->pRefArray->items[0].val, 9.0);
}

TEST_F(RollbackValue, MethodKeepsItsFunctionAndUnsetBoundSelf) {
    RValue method = Undefined();
    // Undefined as the first argument leaves the method unbound. The function is written as its
    // bare index, so a block reads back to the same function only where the function table has the
    // same order.
    RValue args[2] = {Undefined(), Num(nopIndex)};
    F_Method(method, nullptr, nullptr, 2, args);
    Keep(method);
    ASSERT_EQ(RValue_Kind(&method), uint32_t(VALUE_OBJECT));
    const Bytes bytes = Write(method);
    // kind 6, not null, kind 3, new 0, function index, unbound, then the
    // method's own members.
    const Bytes head = Cat({U32(6), U32(0), U32(3), {0}, U32(0), U32(uint32_t(nopIndex)), U32(0)});
    ASSERT_GT(bytes.size(), head.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + long(head.size())), head);
    RValue out;
    ASSERT_TRUE(Read(bytes, &out));
    ASSERT_EQ(RValue_Kind(&out), uint32_t(VALUE_OBJECT));
    ASSERT_EQ(out.pObj->kind, OBJECT_KIND_SCRIPTREF);
    EXPECT_EQ(Method_GetFunctionIndex(&out), nopIndex);
    EXPECT_TRUE(RValue_IsUnset(&static_cast<CScriptRef*>(out.pObj)->boundSelf));
}

// --- instances -------------------------------------------------------------------------

// An animation curve travels with its channels and points (no headers of
// their own), its name and its asset flag; read back it is a new curve of
// the curve table. A channel or point count the block cannot hold fails
// the read before anything is made for it.
TEST_F(RollbackValue, AnimationCurvesTravelWithTheirChannelsAndPoints) {
    CAnimCurve* curve = CAnimCurveManager::NewCurve();
    curve->SetName("ease");
    curve->editorFlag = 1;
    auto* channel = new CAnimCurveChannel();
    curve->AddChannel(channel);
    channel->SetName("x");
    channel->type = 1;
    channel->iterations = 8;
    // Gives the values 0 and 2. In the expected bytes a point is six floats: the position, the
    // value, three that stay zero, and outHandleY.
    for (float x : {0.0f, 1.0f}) {
        auto* point = new CCurvePoint();
        channel->AddPoint(point);
        point->posx = x;
        point->value = 2 * x;
        point->outHandleY = 0.5f;
    }
    const Bytes bytes = Write(Obj(curve));
    auto f32 = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    };
    const Bytes expected = Cat({U32(6), U32(0), U32(11), {0}, U32(0), {'e', 'a', 's', 'e', 0}, U32(1), U32(1),
                                {'x', 0}, U32(1), U32(8), U32(2), f32(0), f32(0), f32(0), f32(0), f32(0), f32(0.5f),
                                f32(1), f32(2), f32(0), f32(0), f32(0), f32(0.5f), U32(0)});
    EXPECT_EQ(bytes, expected);

    // The source curve stays in the table, so the count rises by one only if the reader enters a
    // curve of its own.
    const int32_t before = CAnimCurveManager::GetCount();
    RValue out;
    ASSERT_TRUE(Read(bytes, &out));
    ASSERT_EQ(RValue_Kind(&out), uint32_t(VALUE_OBJECT));
    ASSERT_NE(out.pObj, nullptr);
    ASSERT_EQ(out.pObj->kind, OBJECT_KIND_ANIMCURVE);
    auto* back = static_cast<CAnimCurve*>(out.pObj);
    EXPECT_NE(back, curve);
    EXPECT_EQ(CAnimCurveManager::GetCount(), before + 1) << "a curve of the table";
    EXPECT_EQ(CAnimCurveManager::GetCurve(back->index), back);
    EXPECT_STREQ(back->name, "ease");
    EXPECT_EQ(back->editorFlag, 1);
    ASSERT_EQ(back->channels.size(), 1u);
    const CAnimCurveChannel* c = back->channels[0];
    EXPECT_STREQ(c->name, "x");
    EXPECT_EQ(c->type, 1);
    EXPECT_EQ(c->iterations, 8);
    ASSERT_EQ(c->points.size(), 2u);
    EXPECT_EQ(c->points[1]->posx, 1.0f);
    EXPECT_EQ(c->points[1]->value, 2.0f);
    EXPECT_EQ(c->points[1]->outHandleY, 0.5f);

    // A channel and a point as values of their own.
    RValue ch = RoundTrip(Obj(channel));
    ASSERT_NE(ch.pObj, nullptr);
    ASSERT_EQ(ch.pObj->kind, OBJECT_KIND_ANIMCURVE_CHANNEL);
    EXPECT_EQ(static_cast<CAnimCurveChannel*>(ch.pObj)->points.size(), 2u);
    RValue pt = RoundTrip(Obj(channel->points[1]));
    ASSERT_NE(pt.pObj, nullptr);
    ASSERT_EQ(pt.pObj->kind, OBJECT_KIND_CURVE_POINT);
    EXPECT_EQ(static_cast<CCurvePoint*>(pt.pObj)->value, 2.0f);

    for (const size_t at : {size_t(22), size_t(40)}) {  // the channel count, the point count
        // The header takes 17 bytes (three words, the mark for a new object, the RefID) and "ease"
        // with its end 5, which makes 22. Two words, "x" with its end, the type and the iterations
        // add 18, which makes 40.
        Bytes hostile = bytes;
        // The four bytes spell 0x7FFFFFFF, the largest signed 32-bit value, so a check for
        // negative counts alone would let it through.
        hostile[at] = 0xFF, hostile[at + 1] = 0xFF, hostile[at + 2] = 0xFF, hostile[at + 3] = 0x7F;
        RValue bad;
        EXPECT_FALSE(Read(hostile, &bad)) << at;
    }
}

TEST_F(RollbackValue, RefsThroughTheInstanceMap) {
    CInstance* a = NewInstance(100010);
    CInstance* b = NewInstance(100011);
    // Mapped: written as the position; an unmapped id as undefined alone.
    EXPECT_EQ(Write(Ref(kRefTypeInstance, 100011), nullptr, {a, b}), Cat({U32(15), U32(1)}));
    // An id that is not in the list leaves only the four bytes of the undefined kind, so a reader
    // can't tell it from a variable that was undefined all along.
    const Bytes outside = Write(Ref(kRefTypeInstance, 100099), nullptr, {a, b});
    EXPECT_EQ(outside, U32(5));
    RValue out;
    ASSERT_TRUE(Read(outside, &out, {100010, 100011}));
    EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_UNDEFINED));

    // Read with a mapping list: the position names the id.
    ASSERT_TRUE(Read(Cat({U32(15), U32(1)}), &out, {200, 300}));
    EXPECT_EQ(RValue_RefType(&out), kRefTypeInstance);
    EXPECT_EQ(RValue_RefIndex(&out), 300);
    // Out of range: reported, n kept as the id.
    Errors errors;
    // A position outside the list does not fail the read: the word is used up either way, so what
    // follows stays in step. The message gives the list's size, 2, as the end of the range.
    ASSERT_TRUE(Read(Cat({U32(15), U32(7)}), &out, {200, 300}));
    EXPECT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors.Last(),
              "Instance mapping is enabled but we tried to deserialise an out of range index. 7 is not in [0, 2].");
    EXPECT_EQ(RValue_RefIndex(&out), 7);
}

TEST_F(RollbackValue, InstanceObjectsAreReferredToAndResolvedLater) {
    CInstance* self = NewInstance(100020, 4);
    QXObjectBase* s = NewMemberStruct();
    Set(s, "me", Obj(self));
    Set(s, "later", Obj(reinterpret_cast<QXObjectBase*>(NewInstance(100021, 5))));
    const Bytes bytes = Write(Obj(s), self);
    // Self is written as id -1 and read back as the reading instance.
    CInstance* reader = NewInstance(100030, 4);
    Instance_IdMap().Delete(100021);  // not there yet at read time
    // The helper Read is not used because it resolves pending instances at once, and the test
    // looks at the state between reading and resolving.
    RollbackDeserialiser context;
    Bytes copy = bytes;
    IBuffer buffer(copy.data(), int32_t(copy.size()), buffer_fixed, 1, false);
    RValue out;
    RValue_InitUndefined(&out);
    ASSERT_TRUE(Rollback_ReadValue(context, &buffer, reader, nullptr, &out));
    Keep(out);
    EXPECT_EQ(Get(out.pObj, "me")->pObj, reader);
    const RValue* later = Get(out.pObj, "later");
    EXPECT_EQ(later->pObj, nullptr);
    // Only "later" waits; "me" was settled during the read. The entry is filled in from the id
    // map, so resolving has to come after the instance is registered and while the context still
    // exists.
    ASSERT_EQ(context.pending.size(), 1u);
    Instance_IdMap().Insert(100021, instances[1]);
    Rollback_ResolvePendingInstances(context);
    EXPECT_EQ(Get(out.pObj, "later")->pObj, instances[1]);
}

// --- hostile blocks ---------------------------------------------------------------------

TEST_F(RollbackValue, DeclinedKindsAndHeadersAreReportedAndKeepStep) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* report;
        uint32_t kind;  // of the value read
    } cases[] = {
        {"vec3 kind", U32(4), "Invalid RValue in deserialisation.", VALUE_UNDEFINED},
        {"kind 16", U32(16), "Invalid RValue in deserialisation.", VALUE_UNDEFINED},
        {"unknown RefID", Cat({U32(6), U32(0), U32(0), {1}, U32(44)}), "RefID 44 has no object (malformed input?).",
         VALUE_OBJECT},
        {"bad ReferenceKind", Cat({U32(2), {9}}), "Invalid ReferenceKind 9 (malformed input?).", VALUE_ARRAY},
        // An array holder as an object and an unknown kind: declined, the
        // member list read and dropped.
        {"object kind 5", Cat({U32(6), U32(0), U32(5), {0}, U32(0), U32(1), {'x', 0}, U32(5)}),
         "No idea how to create OBJECT_KIND=5.", VALUE_OBJECT},
        {"object kind 42", Cat({U32(6), U32(0), U32(42), {0}, U32(0), U32(0)}),
         "No idea how to create OBJECT_KIND=42.", VALUE_OBJECT},
    };
    // Read returns true for each of these: the bad part is reported and replaced by undefined, an
    // array or a null object. For object kind 5 the reader must still go through member "x", or
    // whatever came next would be read from the wrong place.
    for (const Case& c : cases) {
        Errors errors;
        RValue out;
        EXPECT_TRUE(Read(c.bytes, &out)) << c.name;
        EXPECT_EQ(errors.Last(), c.report) << c.name;
        EXPECT_EQ(RValue_Kind(&out), c.kind) << c.name;
        if (c.kind == VALUE_OBJECT) {
            EXPECT_EQ(out.pObj, nullptr) << c.name;
        }
    }
    // An array's RefID is never taken as an object.
    QXObjectBase* s = NewMemberStruct();
    Set(s, "arr", NewArray(1));
    Bytes bytes = Write(Obj(s));
    const Bytes asObject = Cat({U32(6), U32(0), U32(0), {1}, U32(1)});
    // Byte 17 is the low byte of the member count, right behind the 17 header bytes. Raising it to
    // 2 makes the reader take the appended "o" as well. Structs and arrays share one numbering,
    // the struct 0 and the array 1, so "o" names something that exists but is not an object.
    bytes[17] = 2;  // one more member
    bytes.insert(bytes.end(), {'o', 0});
    bytes.insert(bytes.end(), asObject.begin(), asObject.end());
    Errors errors;
    RValue out;
    ASSERT_TRUE(Read(bytes, &out));
    EXPECT_EQ(errors.Last(), "RefID 1 has no object (malformed input?).");
    EXPECT_EQ(Get(out.pObj, "o")->pObj, nullptr);
}

TEST_F(RollbackValue, TruncatedAndHostileBlocksFailInsideTheBuffer) {
    QXObjectBase* inner = NewMemberStruct();
    Set(inner, "t", Keep(Str("text")));
    QXObjectBase* s = NewMemberStruct();
    Set(s, "list", NewArray(3));
    Set(s, "inner", Obj(inner));
    // A second member on the same struct puts a back reference into the block, so the cuts and
    // edits below hit that form too.
    Set(s, "again", Obj(inner));
    Set(s, "n", Int64(3));
    const Bytes good = Write(Obj(s));
    RValue out;
    ASSERT_TRUE(Read(good, &out));
    // Each length from 0 to one byte short of the whole must fail. A reader that took missing
    // bytes for zeros would pass at some of them.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Errors errors;
        EXPECT_FALSE(Read(Bytes(good.begin(), good.begin() + long(cut)), &out)) << cut;
    }
    // Every aligned and unaligned word replaced by a hostile count.
    for (uint32_t word : {0xFFFFFFFFu, 0x7FFFFFFFu, uint32_t(good.size()), 0u}) {
        // The result is not checked, as a word may land where any value will do, such as in the
        // number of "n". What counts is that the read returns without leaving the buffer. Errors
        // are expected here, so they are suppressed around the call.
        for (size_t at = 0; at + 4 <= good.size(); ++at) {
            Bytes bad = good;
            std::memcpy(bad.data() + at, &word, 4);
            g_ErrorsSuppressed = 1;
            Read(bad, &out);
            g_ErrorsSuppressed = 0;
        }
    }
    // Random edits.
    std::mt19937 rng(11);
    // The seed is given, so each run makes the same 2000 blocks and a failure can be repeated. Two
    // of the three edits may hit the same byte.
    for (int round = 0; round < 2000; ++round) {
        Bytes bad = good;
        for (int e = 0; e < 3; ++e) bad[rng() % bad.size()] = uint8_t(rng());
        g_ErrorsSuppressed = 1;
        Read(bad, &out);
        g_ErrorsSuppressed = 0;
    }
    // A count that claims more items than the bytes left can hold fails
    // before anything is allocated for it.
    EXPECT_FALSE(Read(Cat({U32(2), {0}, U32(0), U32(1000)}), &out));
    // Read as a signed number this count is -1, which a check for "more than the bytes left" alone
    // would miss.
    EXPECT_FALSE(Read(Cat({U32(2), {0}, U32(0), U32(0xFFFFFFFFu)}), &out));
    EXPECT_FALSE(Read(Cat({U32(6), U32(0), U32(0), {0}, U32(0), U32(3), {'a', 0}, U32(5)}), &out));
}

TEST_F(RollbackValue, DeepChainsOfStructsAndArraysRoundTrip) {
    // Deep enough to show recursion: code that used a stack frame for each level would need
    // 100,000 of them, in the writer and again in the reader.
    constexpr int kDepth = 100000;
    // Structs: each holds the next under "next"; arrays: each holds the next
    // as its one item.
    QXObjectBase* head = NewMemberStruct();
    QXObjectBase* at = head;
    for (int k = 0; k < kDepth; ++k) {
        RValue next = Struct();
        next.pObj->flags |= kObjectFlagExtensible;
        Set(at, "next", next);
        at = next.pObj;
    }
    Set(at, "end", Num(7));
    RValue out = RoundTrip(Obj(head));
    QXObjectBase* o = out.pObj;
    for (int k = 0; k < kDepth; ++k) {
        const RValue* next = Get(o, "next");
        ASSERT_NE(next, nullptr) << k;
        o = next->pObj;
    }
    EXPECT_EQ(Get(o, "end")->val, 7.0);

    RValue top = NewArray(0);
    // At first cur and top share one array, so the first step fills the array that is kept, and
    // each later step fills the one just added.
    RValue cur = top;
    for (int k = 0; k < kDepth; ++k) {
        RValue next{};
        next.pRefArray = Array_Create();
        next.kind = VALUE_ARRAY;
        Array_SetElement(&cur, &next, nullptr, 0);
        cur = next;
    }
    out = RoundTrip(top);
    const RValue* v = &out;
    int depth = 0;
    // The innermost array is empty, which ends the loop after 100,000 steps down from the top.
    while (v->pRefArray->length == 1) {
        v = &v->pRefArray->items[0];
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
}

// --- player preferences ---------------------------------------------------------------

TEST_F(RollbackValue, PreferencesRoundTripAndRefuseOversizedValues) {
    QXObjectBase* s = NewMemberStruct();
    Set(s, "colour", Keep(Str("red")));
    Set(s, "pace", Num(2.5));
    PrefsBlock block;
    ASSERT_TRUE(Prefs_FromValue(&held.emplace_back(Obj(s)), &block));
    EXPECT_TRUE(block.valid);
    EXPECT_EQ(Bytes(block.data, block.data + block.size), Write(Obj(s)));
    RValue back = Undefined();
    Prefs_ToValue(block, &back);
    Keep(back);
    ASSERT_EQ(RValue_Kind(&back), uint32_t(VALUE_OBJECT));
    EXPECT_STREQ(RValue_StringText(Get(back.pObj, "colour")), "red");
    ASSERT_NE(Get(back.pObj, "pace"), nullptr);
    EXPECT_EQ(Get(back.pObj, "pace")->val, 2.5);

    // 801 bytes and more: refused, the block kept.
    const PrefsBlock before = block;
    // The 900 letters, their end byte and the four bytes of the kind word make up the 905 in the
    // message.
    RValue big = Keep(Str(std::string(900, 'x').c_str()));
    Errors errors;
    EXPECT_FALSE(Prefs_FromValue(&big, &block));
    EXPECT_EQ(errors.Last(), "Player preferences of 905 bytes exceed the 800-byte limit.");
    EXPECT_EQ(block.size, before.size);
    // Compares the whole array and not just the bytes in use, so a value partly copied before the
    // refusal would be found.
    EXPECT_EQ(std::memcmp(block.data, before.data, sizeof block.data), 0);

    // A hostile block: a size past the data, bytes that end early.
    PrefsBlock bad;
    bad.valid = true;
    // Far past the end of data, so taking it as the length to read would run out of the block.
    bad.size = 0xFFFFFFFFu;
    std::memset(bad.data, 0xFF, sizeof bad.data);
    g_ErrorsSuppressed = 1;
    Prefs_ToValue(bad, &back);
    g_ErrorsSuppressed = 0;
    // Before the call back still held the preferences from the good block, so undefined here shows
    // that the output is set on failure too.
    EXPECT_EQ(RValue_Kind(&back), uint32_t(VALUE_UNDEFINED));
}

}  // namespace rollback_value_test
