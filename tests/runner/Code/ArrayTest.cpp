// Arrays: creation and copies, the compiled and engine item paths with their
// growth and copy-on-write splits, index refusals, "Property" accessors in
// variables and items, and the array literal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GCArrayThing.h"
#include "tests/runner/Variable/ObjectTestSupport.h"
#include "support/Values.h"

namespace {


RValue Number(double d) {
    RValue v;
    RValue_FromReal(&v, d);
    return v;
}

// The kind goes first because val means something only for a number; the payload of an array or
// string would otherwise be compared as if it were a double.
bool IsNumber(const RValue* v, double d) { return RValue_Kind(v) == VALUE_NUMBER && v->val == d; }

// Measures against the capacity, not the length, so a pointer to a spare cell also counts as
// inside. The addresses are compared as integers because ordering pointers into unrelated blocks
// is not defined, and an array without storage contains nothing.
bool Inside(const RValue* p, const RefCountedArray* a) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(a->items);
    return a->items != nullptr && at >= base && at < base + size_t(a->capacity) * sizeof(RValue);
}

// What the last accessor call saw.
struct AccessorCall {
    int calls;
    QXObjectBase* self;
    QXObjectBase* other;
    int32_t argc;
    int64_t index;
    // Filled by the setter only; the getter stores undefined here.
    RValue value;
};
AccessorCall g_getterCall;
AccessorCall g_setterCall;
QXObjectBase* g_getterGives;  // an object the getter returns, or null for a number

// Gives 40 plus the index it receives, so a read of item 2 yields 42 and shows both that the
// getter ran and which index reached it. With g_getterGives set it returns that object instead,
// for the write barrier check.
void TestGetter(RValue* result, QXObjectBase* self, QXObjectBase* other, int32_t argc, RValue** args) {
    // The count is carried over from the old record while every other field is replaced by this
    // call's arguments.
    g_getterCall = {g_getterCall.calls + 1, self, other, argc, args[0]->v64, Undefined()};
    // The caller's cell may still hold a counted value from an earlier read, which has to be
    // released before it is overwritten.
    RValue_FreeIfCounted(result);
    if (g_getterGives != nullptr) {
        RValue_FromObject(result, g_getterGives);
    } else {
        RValue_FromReal(result, 40.0 + double(args[0]->v64));
    }
}

// The value comes first and the index second, and the index is read even though the tests expect
// argc to be 1: it sits just past the counted argument.
void TestSetter(RValue* result, QXObjectBase* self, QXObjectBase* other, int32_t argc, RValue** args) {
    g_setterCall = {g_setterCall.calls + 1, self, other, argc, args[1]->v64, *args[0]};
    RValue_FromReal(result, 1.0);
}

class ArrayTest : public ObjectTest {
protected:
    // The option and the stamp are saved for TearDown before they are overwritten; the remaining
    // globals are simply set to a known start. Array tests depend on that start, since creation,
    // copying and writing all consult these globals.
    void SetUp() override {
        ObjectTest::SetUp();
        savedCopyOnWrite = g_ArrayCopyOnWrite;
        savedStamp = g_ArrayOwnerStamp;
        g_ArrayCopyOnWrite = false;
        g_ArrayOwnerStamp = 0;
        g_IndexFailure = {0, 0, 0};
        g_CurrentArrayHolder = nullptr;
        // A recognisable non-zero value, so that an item reference can be told by finding it in
        // the flags.
        g_ArrayItemRefStamp = 0x1230;
        g_getterCall = {};
        g_setterCall = {};
        g_getterGives = nullptr;
        // The raise count is not reset here, so NewErrors works on the difference from this point.
        errors = g_ErrorRaiseCount;
    }
    void TearDown() override {
        // Holders are deleted in table order; uncounted, their items do not
        // reach into records already gone.
        g_ArrayCopyOnWrite = false;
        ObjectTest::TearDown();
        // The saved option returns only after the base class has deleted the holders, because that
        // deletion has to run with copy-on-write off.
        g_ArrayCopyOnWrite = savedCopyOnWrite;
        g_ArrayOwnerStamp = savedStamp;
    }

    // An array value holding the given numbers (length = capacity).
    static RValue ArrayOf(std::initializer_list<double> numbers) {
        // Builds through the compiled write path, one index after the other. Each write then
        // extends a plain array by exactly one cell, which is why length equals capacity. Counts
        // and stamps follow the globals in force, so a test that needs copy-on-write has to switch
        // it on before calling this.
        RValue v = Undefined();
        int32_t k = 0;
        for (double d : numbers) RValue_FromReal(Variable_ArrayWriteSlot(&v, k++), d);
        // An empty list makes no write, so the variable would still be undefined; the record is
        // attached by hand instead.
        if (k == 0) {
            v.pRefArray = Array_Create();
            v.kind = VALUE_ARRAY;
        }
        return v;
    }

    int NewErrors() const { return g_ErrorRaiseCount - errors; }
    std::string LastError() const { return g_LastErrorMessage; }

    bool savedCopyOnWrite = false;
    int64_t savedStamp = 0;
    int errors = 0;
};

// --- records ---------------------------------------------------------------------

TEST_F(ArrayTest, CreateMakesAnEmptyRecordOwnedByItsHolder) {
    // Array_Create ignores the current stamp: 6 is in force and the record still starts at 0. The
    // option does matter, as a new record counts one reference with copy-on-write and none without
    // it. Holder and record point at each other either way.
    for (bool cow : {false, true}) {
        g_ArrayCopyOnWrite = cow;
        g_ArrayOwnerStamp = 6;
        RefCountedArray* a = Array_Create();
        ASSERT_NE(a->holder, nullptr);
        EXPECT_EQ(a->holder->array, a);
        EXPECT_EQ(a->holder->kind, OBJECT_KIND_ARRAY);
        EXPECT_EQ(a->items, nullptr);
        EXPECT_EQ(a->length, 0);
        EXPECT_EQ(a->capacity, 0);
        EXPECT_EQ(a->ownerStamp, 0);
        EXPECT_EQ(a->refCount, cow ? 1 : 0);
    }
}

TEST_F(ArrayTest, CopyRangeCopiesCountedItemsStampsTheCopyAndDropsTheSource) {
    // Reference counts of arrays move only with the option on, as the last part of this test shows
    // with it off.
    g_ArrayCopyOnWrite = true;
    RValue src = ArrayOf({1, 2, 3, 4});
    RValue_InitString(Variable_ArrayWriteSlot(&src, 1), "two");
    RefCountedArray* s = src.pRefArray;
    RefCountedString* text = s->items[1].pRefString;
    // Set by hand so that the loss of one reference can be seen: the copy takes the caller's place
    // on the source, 3 becomes 2, and the new record starts at 1.
    s->refCount = 3;

    // Stamp 9, from item 1, two items: the copy holds "two" and 3. The string is shared rather
    // than duplicated, so its own count rises to 2.
    RefCountedArray* c = Array_CopyRange(s, 9, 1, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, s);
    EXPECT_EQ(c->length, 2);
    EXPECT_EQ(c->capacity, 2);
    EXPECT_EQ(c->ownerStamp, 9);
    EXPECT_EQ(c->refCount, 1);
    EXPECT_EQ(c->items[0].pRefString, text);
    EXPECT_EQ(text->refCount, 2u);
    EXPECT_TRUE(IsNumber(&c->items[1], 3));
    EXPECT_EQ(s->refCount, 2);
    // Whatever the copy pushed as a root while allocating must be popped again before it returns.
    EXPECT_EQ(g_GCRootStack.depth, 0);

    // Count "all" is the source's length; ranges reaching outside are cut.
    struct Case {
        // From 2 with count 5 only items 2 and 3 exist, so two are copied. A start of -3 is raised
        // to 0 while the count stays 2, giving items 0 and 1 and not an empty range. A start past
        // the end and a negative count both give an empty array rather than null.
        int32_t start, count, length, first;
    } cases[] = {{0, kArrayCopyAll, 4, 1}, {2, 5, 2, 3}, {-3, 2, 2, 1}, {6, 1, 0, 0}, {1, -2, 0, 0}};
    for (const Case& k : cases) {
        RefCountedArray* r = Array_CopyRange(s, 0, k.start, k.count);
        EXPECT_EQ(r->length, k.length) << k.start << "," << k.count;
        if (k.length > 0) {
            EXPECT_TRUE(IsNumber(&r->items[0], k.first)) << k.start;
        }
    }
    // Null comes only from a null source, so callers can tell "no array" from "nothing in range".
    EXPECT_EQ(Array_CopyRange(nullptr, 0, 0, kArrayCopyAll), nullptr);

    // Without copy-on-write no count moves.
    g_ArrayCopyOnWrite = false;
    const int32_t before = s->refCount;
    RefCountedArray* r = Array_CopyRange(s, 0, 0, kArrayCopyAll);
    EXPECT_EQ(r->refCount, 0);
    EXPECT_EQ(s->refCount, before);
}

// --- compiled item access -----------------------------------------------------------

TEST_F(ArrayTest, WriteSlotOnAnUndefinedVariableMakesAZeroFilledArray) {
    QXObjectBase* owner = NewStruct();
    // The top of the root stack stands for the object that holds the variable: the compiled form
    // has no owner argument, and the barrier expected below names this object as the container.
    GC_PushRoot(owner);
    g_ArrayOwnerStamp = 5;
    RValue v = Undefined();
    // Index 5 on a variable with no array gives length 6 and capacity 6, with items 0 to 4 filled
    // as the number 0, not undefined. The new record also takes the current stamp, 5, which
    // Array_Create on its own does not give it.
    RValue* item = Variable_ArrayWriteSlot(&v, 5);
    RValue_FromReal(item, 7.0);

    ASSERT_EQ(RValue_Kind(&v), VALUE_ARRAY);
    RefCountedArray* a = v.pRefArray;
    EXPECT_EQ(a->length, 6);
    EXPECT_EQ(a->capacity, 6);
    for (int32_t k = 0; k < 5; ++k) EXPECT_TRUE(IsNumber(&a->items[k], 0.0)) << k;
    EXPECT_TRUE(IsNumber(&a->items[5], 7.0));
    EXPECT_EQ(a->ownerStamp, 5);
    EXPECT_EQ(g_GCLastBarrierContainer, owner);
    EXPECT_EQ(g_GCLastBarrierObject, a->holder);

    // A string variable gives back its string when it becomes an array.
    RValue s;
    RValue_InitString(&s, "old");
    RefCountedString* text = s.pRefString;
    // A second holder keeps the text alive after the variable lets go, so its count can still be
    // read: 2 before the write, 1 after.
    RValue keep = Undefined();
    RValue_CopyInit(&keep, &s);
    Variable_ArrayWriteSlot(&s, 0);
    EXPECT_EQ(RValue_Kind(&s), VALUE_ARRAY);
    EXPECT_EQ(text->refCount, 1u);
    RValue_Free(&keep);
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(ArrayTest, GrowthIsExactOrByHalfPerForm) {
    // The three ways to write: the slot used by compiled code, the engine's set, and the engine's
    // get when asked for a writable item and allowed to grow.
    enum Form { kWriteSlot, kSet, kGetWriteGrow };
    // Without the flag the new capacity is index + 1. With it, the first two forms take the larger
    // of index + 1 and one and a half times the old capacity: 4 cells and index 4 give 6, 4 cells
    // and index 9 give 10, 8 cells give 12, and an empty array gives 1. The third form ignores the
    // flag, so 4 cells and index 4 give 5.
    struct Case {
        Form form;
        bool byHalf;
        int32_t length;  // = capacity before
        int32_t index;
        int32_t capacity;
    } cases[] = {
        {kWriteSlot, false, 4, 4, 5},  {kWriteSlot, true, 4, 4, 6},   {kWriteSlot, true, 4, 9, 10},
        {kWriteSlot, true, 0, 0, 1},   {kSet, false, 4, 7, 8},        {kSet, true, 4, 4, 6},
        {kSet, true, 8, 8, 12},        {kGetWriteGrow, true, 4, 4, 5}, {kGetWriteGrow, false, 2, 6, 7},
    };
    for (const Case& k : cases) {
        RValue v = ArrayOf({});
        for (int32_t n = 0; n < k.length; ++n) RValue_FromReal(Variable_ArrayWriteSlot(&v, n), n + 1.0);
        RefCountedArray* a = v.pRefArray;
        ASSERT_EQ(a->capacity, k.length);
        // Set only after the array is filled; with the flag on earlier, the filling itself would
        // leave spare cells and the capacity would not match the case.
        if (k.byHalf) a->flags |= kArrayFlagGrowByHalf;
        const RValue x = Number(-1);
        RValue ref = Undefined();
        switch (k.form) {
            case kWriteSlot: RValue_FromReal(Variable_ArrayWriteSlot(&v, k.index), -1); break;
            case kSet: Variable_SetArrayElement(&v, &x, nullptr, k.index); break;
            case kGetWriteGrow:
                EXPECT_TRUE(Variable_GetArrayElement(&ref, &v, nullptr, k.index, true, true));
                break;
        }
        const std::string what = std::to_string(k.form) + "/" + std::to_string(k.index);
        EXPECT_EQ(a->length, k.index + 1) << what;
        EXPECT_EQ(a->capacity, k.capacity) << what;
        // Runs to the capacity, not the length, because the spare cells beyond the last item must
        // hold the number 0 too. A later write can then extend the length without meeting garbage.
        for (int32_t n = 0; n < a->capacity; ++n) {
            const double want = n < k.length ? n + 1.0 : (n == k.index && k.form != kGetWriteGrow ? -1 : 0.0);
            // The get form leaves a nested array in this item instead of a number, so there is no
            // number to compare.
            if (n == k.index && k.form == kGetWriteGrow) continue;
            EXPECT_TRUE(IsNumber(&a->items[n], want)) << what << " item " << n;
        }
    }
}

// Which writes split a shared array, and the counts and stamps after.
TEST_F(ArrayTest, CopyOnWriteSplitsByOptionOwnerAndForm) {
    enum Form { kWriteSlot, kSet, kGetWriteGrow };
    // For the slot and set forms, a split here needs three things together: the option on, a stamp
    // different from the current one, and a second reference. Stamp 7 against 0 splits when shared
    // and stays when not; 0 against 0 never splits; 0 against 5 does. The new record takes the
    // current stamp.
    struct Case {
        const char* name;
        bool cow;
        // The record's stamp before the write, where 0 means unstamped. The get form looks at this
        // and not at sharing: 7 against 0 splits even an unshared array, while an unstamped one is
        // kept and merely takes the current stamp, as in the builtin case with 5.
        int64_t stamp;
        bool shared;
        // The stamp in force during the write. With the option off it splits nothing, but the set
        // form still puts it on an unstamped record while the slot form leaves 0.
        int64_t current;
        Form form;
        bool split;
        int64_t stampAfter;  // of the record the variable holds afterwards
    } cases[] = {
        {"other owner, shared", true, 7, true, 0, kWriteSlot, true, 0},
        {"other owner, shared", true, 7, true, 0, kSet, true, 0},
        {"other owner, shared", true, 7, true, 0, kGetWriteGrow, true, 0},
        {"unstamped, shared, scripts", true, 0, true, 0, kWriteSlot, false, 0},
        {"unstamped, shared, scripts", true, 0, true, 0, kSet, false, 0},
        {"unstamped, shared, scripts", true, 0, true, 0, kGetWriteGrow, false, 0},
        {"other owner, unshared", true, 7, false, 0, kWriteSlot, false, 7},
        {"other owner, unshared", true, 7, false, 0, kSet, false, 7},
        {"other owner, unshared", true, 7, false, 0, kGetWriteGrow, true, 0},
        {"own stamp, shared", true, 7, true, 7, kWriteSlot, false, 7},
        {"own stamp, shared", true, 7, true, 7, kGetWriteGrow, false, 7},
        {"unstamped, shared, builtin", true, 0, true, 5, kWriteSlot, true, 5},
        {"unstamped, shared, builtin", true, 0, true, 5, kSet, true, 5},
        {"unstamped, shared, builtin", true, 0, true, 5, kGetWriteGrow, false, 5},
        {"option off", false, 7, true, 0, kWriteSlot, false, 7},
        {"option off", false, 7, true, 0, kSet, false, 7},
        {"option off", false, 7, true, 0, kGetWriteGrow, false, 7},
        {"option off, unstamped", false, 0, true, 5, kWriteSlot, false, 0},
        {"option off, unstamped", false, 0, true, 5, kSet, false, 5},
    };
    for (const Case& k : cases) {
        const std::string what = std::string(k.name) + " form " + std::to_string(k.form);
        g_ArrayCopyOnWrite = k.cow;
        // Building under stamp 0 leaves the record unstamped; the case's own stamps go in after
        // the array and its copy exist, so neither step can disturb them.
        g_ArrayOwnerStamp = 0;
        RValue v = ArrayOf({1, 2});
        RefCountedArray* original = v.pRefArray;
        RValue other = Undefined();
        if (k.shared) RValue_CopyInit(&other, &v);
        // Read rather than assumed, since it depends on the option and on whether a copy was
        // taken.
        const int32_t countBefore = original->refCount;
        original->ownerStamp = k.stamp;
        g_ArrayOwnerStamp = k.current;

        const RValue x = Number(99);
        RValue ref = Undefined();
        switch (k.form) {
            case kWriteSlot: RValue_FromReal(Variable_ArrayWriteSlot(&v, 0), 99); break;
            case kSet: Variable_SetArrayElement(&v, &x, nullptr, 0); break;
            case kGetWriteGrow:
                ASSERT_TRUE(Variable_GetArrayElement(&ref, &v, nullptr, 0, true, true)) << what;
                break;
        }
        RefCountedArray* now = v.pRefArray;
        // The write form leaves the item as an array, the others as 99.
        const uint32_t writtenKind = k.form == kGetWriteGrow ? VALUE_ARRAY : VALUE_NUMBER;
        EXPECT_EQ(now != original, k.split) << what;
        EXPECT_EQ(now->ownerStamp, k.stampAfter) << what;
        EXPECT_EQ(RValue_Kind(&now->items[0]), writtenKind) << what;
        EXPECT_TRUE(IsNumber(&now->items[1], 2)) << what;
        // On a split the variable moves to a new record with one reference, the original loses
        // one, and the other holder still sees the old 1 in item 0.
        if (k.split) {
            EXPECT_EQ(now->refCount, 1) << what;
            EXPECT_EQ(original->refCount, countBefore - 1) << what;
            EXPECT_TRUE(IsNumber(&original->items[0], 1)) << what;
        } else {
            EXPECT_EQ(original->refCount, countBefore) << what;
            // Without a split both variables name one record, so the write shows through the other
            // one as well.
            if (k.shared) {
                EXPECT_EQ(RValue_Kind(&other.pRefArray->items[0]), writtenKind) << what;
            }
        }
        if (k.shared) {
            EXPECT_EQ(other.pRefArray, original) << what;
        }
    }
}

// Negative indices and INT32_MAX (whose length would overflow) make no item.
TEST_F(ArrayTest, IndicesWithoutAnItemAreRefusedByEveryWriteForm) {
    enum Form { kWriteSlot, kSet, kGetWriteGrow };
    for (Form form : {kWriteSlot, kSet, kGetWriteGrow}) {
        // INT32_MIN itself is left out: it is the index that stands for the whole variable, as the
        // accessor test sees it passed on, and not a refused item.
        for (int32_t index : {-1, -70000, INT32_MIN + 1, INT32_MAX}) {
            const std::string what = std::to_string(form) + "/" + std::to_string(index);
            RValue v = ArrayOf({1, 2, 3});
            RefCountedArray* a = v.pRefArray;
            g_IndexFailure = {0, 0, 0};
            const int before = g_ErrorRaiseCount;
            const RValue x = Number(8);
            RValue result = Number(5);
            // Each form refuses in its own way. The slot raises an error and returns a cell
            // outside the array, set drops the value silently, and get returns false with the
            // number 0 in the result. What they share is the failure record and an array left
            // exactly as it was.
            switch (form) {
                case kWriteSlot: {
                    RValue* cell = Variable_ArrayWriteSlot(&v, index);
                    ASSERT_NE(cell, nullptr) << what;
                    EXPECT_FALSE(Inside(cell, a)) << what;
                    // Compiled code stores through the returned pointer without testing it, so the
                    // store must be harmless; the checks after the switch confirm that no item
                    // changed.
                    RValue_FromReal(cell, 8);
                    EXPECT_EQ(g_ErrorRaiseCount, before + 1) << what;
                    EXPECT_EQ(LastError(), "index out of bounds request " + std::to_string(index) +
                                               " maximum size is 3")
                        << what;
                    break;
                }
                case kSet:
                    Variable_SetArrayElement(&v, &x, nullptr, index);
                    EXPECT_EQ(g_ErrorRaiseCount, before) << what;
                    break;
                case kGetWriteGrow:
                    EXPECT_FALSE(Variable_GetArrayElement(&result, &v, nullptr, index, true, true)) << what;
                    EXPECT_TRUE(IsNumber(&result, 0.0)) << what;
                    break;
            }
            EXPECT_EQ(v.pRefArray, a) << what;
            EXPECT_EQ(a->length, 3) << what;
            EXPECT_EQ(a->capacity, 3) << what;
            for (int32_t n = 0; n < 3; ++n) EXPECT_TRUE(IsNumber(&a->items[n], n + 1.0)) << what;
            EXPECT_EQ(g_IndexFailure.failed, 1) << what;
            EXPECT_EQ(g_IndexFailure.index, index) << what;
            EXPECT_EQ(g_IndexFailure.length, 3) << what;
        }
    }

    // A refused compiled write leaves a variable that is not an array alone.
    RValue u = Undefined();
    EXPECT_NE(Variable_ArrayWriteSlot(&u, -2), nullptr);
    EXPECT_EQ(RValue_Kind(&u), VALUE_UNDEFINED);
    // There is no array to measure, so the failure record gives the length as 0.
    EXPECT_EQ(g_IndexFailure.length, 0);
}

TEST_F(ArrayTest, ScratchCellGivesBackTheStringAWriteLeftInIt) {
    RValue v = ArrayOf({1});
    RValue s;
    RValue_InitString(&s, "kept");
    RefCountedString* text = s.pRefString;
    // The scratch cell is reused between refused writes. What is stored in it stays referenced
    // until the next refusal, which releases it and hands the cell out as undefined: the text goes
    // from 2 references back to 1.
    RValue* cell = Variable_ArrayWriteSlot(&v, -1);
    RValue_Assign(cell, &s);
    EXPECT_EQ(text->refCount, 2u);
    RValue* again = Variable_ArrayWriteSlot(&v, -1);
    EXPECT_EQ(text->refCount, 1u);
    EXPECT_EQ(RValue_Kind(again), VALUE_UNDEFINED);
    RValue_Free(&s);
}

TEST_F(ArrayTest, ReadSlotReturnsTheItemOrRaisesAndReturnsScratch) {
    RValue v = ArrayOf({1, 2, 3});
    EXPECT_EQ(Variable_ArrayReadSlot(&v, 2), &v.pRefArray->items[2]);
    EXPECT_EQ(NewErrors(), 0);

    RValue number = Number(4);
    // An array value without a record. The readers must treat it as having length 0 instead of
    // following the pointer, hence "maximum size is 0".
    RValue nullRecord = Undefined();
    nullRecord.kind = VALUE_ARRAY;
    struct Case {
        RValue* value;
        int32_t index;
        const char* message;
    } cases[] = {
        {&v, 3, "index out of bounds request 3 maximum size is 3"},
        {&v, -1, "index out of bounds request -1 maximum size is 3"},
        {&nullRecord, 0, "index out of bounds request 0 maximum size is 0"},
        {&number, 0, "trying to index variable that is not an array"},
    };
    for (const Case& k : cases) {
        const int before = g_ErrorRaiseCount;
        // Even a failed read returns a usable cell. It reads as undefined and lies outside the
        // array, so the caller can go on after the error.
        RValue* cell = Variable_ArrayReadSlot(k.value, k.index);
        ASSERT_NE(cell, nullptr);
        EXPECT_FALSE(Inside(cell, v.pRefArray)) << k.message;
        EXPECT_EQ(RValue_Kind(cell), VALUE_UNDEFINED) << k.message;
        EXPECT_EQ(g_ErrorRaiseCount, before + 1) << k.message;
        EXPECT_EQ(LastError(), k.message);
    }
}

TEST_F(ArrayTest, ItemOrNullOnlyForItemsInRange) {
    RValue v = ArrayOf({1, 2});
    RValue number = Number(1);
    RValue nullRecord = Undefined();
    nullRecord.kind = VALUE_ARRAY;
    // Unlike the read slot, this lookup reports a missing item through null alone: out of range,
    // no record and not an array all stay quiet.
    EXPECT_EQ(Array_ItemOrNull(&v, 1), &v.pRefArray->items[1]);
    EXPECT_EQ(Array_ItemOrNull(&v, 2), nullptr);
    EXPECT_EQ(Array_ItemOrNull(&v, -1), nullptr);
    EXPECT_EQ(Array_ItemOrNull(&nullRecord, 0), nullptr);
    EXPECT_EQ(Array_ItemOrNull(&number, 0), nullptr);
    EXPECT_EQ(NewErrors(), 0);

    RValue unset;
    // Unset is a state apart from undefined and is the one input here that raises an error besides
    // giving null.
    RValue_InitUnset(&unset);
    EXPECT_EQ(Array_ItemOrNull(&unset, 0), nullptr);
    EXPECT_EQ(NewErrors(), 1);
    EXPECT_EQ(LastError(), "ARRAY argument is unset");
}

TEST_F(ArrayTest, PinnedWriteSlotPushesTheHolder) {
    RValue v = Undefined();
    RValue* item = Variable_ArrayWriteSlotPinned(&v, 1);
    EXPECT_EQ(item, &v.pRefArray->items[1]);
    // The holder stays on the root stack after the call, so whoever uses the pinned form owes one
    // pop for each call.
    ASSERT_EQ(g_GCRootStack.depth, 1);
    EXPECT_EQ(GC_RootTop(), v.pRefArray->holder);
    GC_PopRoots(1);
}

// --- engine element access -----------------------------------------------------------

TEST_F(ArrayTest, GetArrayElementReadsCopiesAndRecordsFailures) {
    g_ArrayCopyOnWrite = true;
    RValue v = ArrayOf({1, 2});
    RValue_InitString(Variable_ArrayWriteSlot(&v, 1), "item");
    RefCountedString* text = v.pRefArray->items[1].pRefString;
    // Set to a real holder so that clearing it can be seen: a plain read must leave no holder
    // behind from an earlier item reference.
    g_CurrentArrayHolder = v.pRefArray->holder;

    RValue result = Number(0);
    EXPECT_TRUE(Variable_GetArrayElement(&result, &v, nullptr, 1, false, false));
    EXPECT_EQ(result.pRefString, text);
    EXPECT_EQ(text->refCount, 2u);
    EXPECT_EQ(g_CurrentArrayHolder, nullptr);

    // Out of range: false, result (released) number 0, the failure record.
    EXPECT_FALSE(Variable_GetArrayElement(&result, &v, nullptr, 5, false, false));
    // The result cell still held the string from the read above. A failed read has to release that
    // before storing 0, which brings the text back to 1 reference.
    EXPECT_TRUE(IsNumber(&result, 0.0));
    EXPECT_EQ(text->refCount, 1u);
    EXPECT_EQ(g_IndexFailure.failed, 1);
    EXPECT_EQ(g_IndexFailure.index, 5);
    EXPECT_EQ(g_IndexFailure.length, 2);
    // A write without grow does not extend.
    EXPECT_FALSE(Variable_GetArrayElement(&result, &v, nullptr, 2, true, false));
    EXPECT_EQ(v.pRefArray->length, 2);
    EXPECT_EQ(NewErrors(), 0);

    // Not an array: the error, then the value itself.
    RValue number = Number(3);
    // Returns true although an error was raised, because the result does receive a value: the
    // variable itself.
    EXPECT_TRUE(Variable_GetArrayElement(&result, &number, nullptr, 0, false, false));
    EXPECT_EQ(LastError(), "trying to index a variable which is not an array");
    EXPECT_TRUE(IsNumber(&result, 3));

    // The whole variable: a counted copy that stamps an unstamped record.
    g_ArrayOwnerStamp = 4;
    const int32_t count = v.pRefArray->refCount;
    EXPECT_TRUE(Variable_GetArrayElement(&result, &v, nullptr, kArrayIndexWhole, false, false));
    EXPECT_EQ(result.pRefArray, v.pRefArray);
    EXPECT_EQ(v.pRefArray->refCount, count + 1);
    EXPECT_EQ(v.pRefArray->ownerStamp, 4);
}

TEST_F(ArrayTest, GetArrayElementWriteGivesAnItemReferenceToAnArrayItem) {
    QXObjectBase* owner = NewStruct();
    RValue v = Undefined();
    RValue ref = Undefined();
    ASSERT_TRUE(Variable_GetArrayElement(&ref, &v, owner, 2, true, true));
    ASSERT_EQ(RValue_Kind(&v), VALUE_ARRAY);
    RefCountedArray* a = v.pRefArray;
    EXPECT_EQ(a->length, 3);
    for (int32_t n = 0; n < 2; ++n) EXPECT_TRUE(IsNumber(&a->items[n], 0.0));

    // The reference is a raw address inside the item storage, so it holds only until that storage
    // moves. The stamp in the flags marks it as an item reference, and the holder recorded beside
    // it names the array it belongs to.
    EXPECT_EQ(RValue_Kind(&ref), VALUE_PTR);
    EXPECT_EQ(ref.ptr, &a->items[2]);
    EXPECT_EQ(ref.flags, g_ArrayItemRefStamp);
    EXPECT_EQ(g_CurrentArrayHolder, a->holder);
    // The item became an array held by the outer one.
    ASSERT_EQ(RValue_Kind(&a->items[2]), VALUE_ARRAY);
    EXPECT_EQ(g_GCLastBarrierContainer, a->holder);
    EXPECT_EQ(g_GCLastBarrierObject, a->items[2].pRefArray->holder);

    // An item that is already an array stays the same array.
    RefCountedArray* inner = a->items[2].pRefArray;
    // The item exists, so no growth is needed, and since it already is an array its contents must
    // survive another request for a reference.
    ASSERT_TRUE(Variable_GetArrayElement(&ref, &v, owner, 2, true, false));
    EXPECT_EQ(a->items[2].pRefArray, inner);

    // A new array for a variable is reported as held by the variable's object.
    RValue x = Number(1);
    const int64_t barriers = g_GCWriteBarrierCount;
    // Two steps with different outcomes: x first becomes an empty array, reported once to the
    // barrier under owner, and then index 0 fails because growing is not allowed. The call returns
    // false, yet x has changed, and with no item made there is no second barrier.
    ASSERT_FALSE(Variable_GetArrayElement(&ref, &x, owner, 0, true, false));
    EXPECT_EQ(g_GCWriteBarrierCount, barriers + 1);
    EXPECT_EQ(g_GCLastBarrierContainer, owner);
    EXPECT_EQ(g_GCLastBarrierObject, x.pRefArray->holder);
}

TEST_F(ArrayTest, SetArrayElementReadsASourceInsideTheMovedStorage) {
    // Heap blocks, not pool cells: a read of the freed storage is then seen
    // by the address sanitizer.
    const bool pools = g_MemoryPoolsEnabled.exchange(false);
    RValue a = ArrayOf({0, 1, 2, 3});
    RValue_InitString(Variable_ArrayWriteSlot(&a, 3), "three");
    RefCountedString* text = a.pRefArray->items[3].pRefString;
    ASSERT_EQ(a.pRefArray->capacity, 4);
    RValue* old = a.pRefArray->items;

    // The source is an item of the array being written. Index 10 takes the capacity from 4 to 11
    // and moves the storage, so the source has to be read before the old block is released.
    // Afterwards items 3 and 10 share the text, hence its count of 2.
    Variable_SetArrayElement(&a, &a.pRefArray->items[3], nullptr, 10);
    RefCountedArray* r = a.pRefArray;
    EXPECT_NE(r->items, old);
    EXPECT_EQ(r->length, 11);
    EXPECT_EQ(r->items[10].pRefString, text);
    EXPECT_EQ(r->items[3].pRefString, text);
    EXPECT_EQ(text->refCount, 2u);
    for (int32_t n = 4; n < 10; ++n) EXPECT_TRUE(IsNumber(&r->items[n], 0.0)) << n;
    g_MemoryPoolsEnabled = pools;
}

TEST_F(ArrayTest, SetArrayElementWholeVariableAndNonArrays) {
    const RValue seven = Number(7);
    // The whole variable is plain assignment, array or not.
    RValue a = ArrayOf({1});
    // With the whole-variable index the array is not indexed at all; the number replaces it.
    Variable_SetArrayElement(&a, &seven, nullptr, kArrayIndexWhole);
    EXPECT_TRUE(IsNumber(&a, 7));
    RValue n = Number(1);
    Variable_SetArrayElement(&n, &seven, nullptr, kArrayIndexWhole);
    EXPECT_TRUE(IsNumber(&n, 7));

    // s[2] = s: the old string ends up in the new array.
    RValue s;
    RValue_InitString(&s, "self");
    RefCountedString* text = s.pRefString;
    // Source and target are the same variable, so the string must be secured before the variable
    // turns into an array. It ends with one reference, now owned by item 2, which shows it was
    // neither freed nor left counted twice.
    Variable_SetArrayElement(&s, &s, nullptr, 2);
    ASSERT_EQ(RValue_Kind(&s), VALUE_ARRAY);
    EXPECT_EQ(s.pRefArray->length, 3);
    EXPECT_EQ(s.pRefArray->items[2].pRefString, text);
    EXPECT_EQ(text->refCount, 1u);
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(ArrayTest, ImmutableArraysRaiseAndStillTakeTheWrite) {
    const RValue x = Number(5);
    for (int form = 0; form < 2; ++form) {
        RValue v = ArrayOf({1, 2});
        // Set after the array is built, as the writes that fill it would raise the error
        // themselves.
        v.pRefArray->flags |= kArrayFlagImmutable;
        const int before = g_ErrorRaiseCount;
        if (form == 0) {
            RValue_FromReal(Variable_ArrayWriteSlot(&v, 0), 5);
        } else {
            Variable_SetArrayElement(&v, &x, nullptr, 0);
        }
        EXPECT_EQ(g_ErrorRaiseCount, before + 1);
        EXPECT_EQ(LastError(), "Unable to write to immutable array");
        // The raise returns in this setup, so the write goes ahead. The error reports the breach
        // and does not protect the contents.
        EXPECT_TRUE(IsNumber(&v.pRefArray->items[0], 5));
    }
}

// --- accessors -------------------------------------------------------------------------

TEST_F(ArrayTest, AccessorsInItemsAndVariablesRunTheirGetterAndSetter) {
    QXObjectBase* bound = NewStruct();
    QXObjectBase* self = NewStruct();
    RValue v = ArrayOf({0, 0, 0});
    // Item 2 is bound to an object and item 1 is not, so the two reads below show whose self
    // reaches the getter.
    RValue_FromObject(&v.pRefArray->items[2], Property_Create(bound, TestGetter, TestSetter));
    RValue_FromObject(&v.pRefArray->items[1], Property_Create(nullptr, TestGetter, TestSetter));

    RValue result = Number(0);
    // The bound object wins over the caller's self and is passed as other as well. The getter adds
    // the index 2 to 40, giving the 42 checked below.
    ASSERT_TRUE(Variable_GetArrayElement(&result, &v, self, 2, false, false));
    EXPECT_EQ(g_getterCall.calls, 1);
    EXPECT_EQ(g_getterCall.self, bound);
    EXPECT_EQ(g_getterCall.other, bound);
    EXPECT_EQ(g_getterCall.argc, 1);
    EXPECT_EQ(g_getterCall.index, 2);
    EXPECT_TRUE(IsNumber(&result, 42));
    // Without a bound self the caller's self is used.
    ASSERT_TRUE(Variable_GetArrayElement(&result, &v, self, 1, false, false));
    EXPECT_EQ(g_getterCall.self, self);

    const RValue x = Number(17);
    // Writing to an accessor item calls the setter and leaves the accessor in place; a plain store
    // would replace it and lose the getter for later reads.
    Variable_SetArrayElement(&v, &x, self, 2);
    EXPECT_EQ(g_setterCall.calls, 1);
    EXPECT_EQ(g_setterCall.self, bound);
    EXPECT_EQ(g_setterCall.argc, 1);
    EXPECT_EQ(g_setterCall.index, 2);
    EXPECT_TRUE(IsNumber(&g_setterCall.value, 17));
    EXPECT_EQ(RValue_Kind(&v.pRefArray->items[2]), VALUE_OBJECT);  // still the accessor

    // A variable holding an accessor, read and written whole.
    RValue var;
    RValue_FromObject(&var, Property_Create(nullptr, TestGetter, TestSetter));
    // A whole-variable access still passes an index, INT32_MIN, by which a getter or setter can
    // tell it from an item access.
    ASSERT_TRUE(Variable_GetArrayElement(&result, &var, self, kArrayIndexWhole, false, false));
    EXPECT_EQ(g_getterCall.index, int64_t(INT32_MIN));
    Variable_SetArrayElement(&var, &x, self, kArrayIndexWhole);
    EXPECT_EQ(g_setterCall.calls, 2);
    EXPECT_EQ(g_setterCall.self, self);
    EXPECT_EQ(g_setterCall.index, int64_t(INT32_MIN));
    EXPECT_EQ(RValue_Kind(&var), VALUE_OBJECT);

    // An object the getter gives is reported as held by the root top.
    QXObjectBase* given = NewStruct();
    g_getterGives = given;
    // Needed for the barrier check: the object from the getter is reported under the root top, so
    // there has to be one, and it is popped again afterwards.
    GC_PushRoot(self);
    Property_Read(&result, &var, self, 0);
    EXPECT_EQ(result.pObj, given);
    EXPECT_EQ(g_GCLastBarrierContainer, self);
    EXPECT_EQ(g_GCLastBarrierObject, given);
    GC_PopRoots(1);
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(ArrayTest, AccessorFailuresReadAndWriteNothing) {
    QXObjectBase* proto = NewStruct();
    proto->kind = OBJECT_KIND_PROTOTYPE;
    QXObjectBase* self = NewStruct();
    // The self check comes before the call, so with no bound object and no caller's self even a
    // present getter is not run. A prototype as the bound object makes the read silent, while the
    // write still raises because the setter is missing.
    struct Case {
        QXObjectBase* bound;
        PropertyAccessorFn getter;
        PropertyAccessorFn setter;
        QXObjectBase* self;
        const char* readError;   // null: none
        const char* writeError;  // null: none
    } cases[] = {
        {nullptr, TestGetter, TestSetter, nullptr, "Dynamically bound property called with NULL self",
         "Dynamically bound property called with NULL self"},
        {nullptr, nullptr, nullptr, self, "Unable to get property", "Unable to set property"},
        // On a prototype the getter is not called and nothing is raised.
        {proto, TestGetter, nullptr, self, nullptr, "Unable to set property"},
    };
    for (const Case& k : cases) {
        RValue slot;
        RValue_FromObject(&slot, Property_Create(k.bound, k.getter, k.setter));
        // A failed read must not touch the result, so this 3 has to survive; a reset to 0 or
        // undefined would show.
        RValue result = Number(3);
        int before = g_ErrorRaiseCount;
        Property_Read(&result, &slot, k.self, 0);
        EXPECT_TRUE(IsNumber(&result, 3));
        EXPECT_EQ(g_getterCall.calls, 0);
        EXPECT_EQ(g_ErrorRaiseCount, before + (k.readError ? 1 : 0));
        if (k.readError != nullptr) {
            EXPECT_EQ(LastError(), k.readError);
        }

        before = g_ErrorRaiseCount;
        const RValue x = Number(9);
        Property_Write(&slot, &x, k.self, 0);
        EXPECT_EQ(g_setterCall.calls, 0);
        EXPECT_EQ(g_ErrorRaiseCount, before + 1);
        EXPECT_EQ(LastError(), k.writeError);
        // The accessor is still in the slot: a write that could not reach a setter must not fall
        // back to overwriting it.
        EXPECT_EQ(RValue_Kind(&slot), VALUE_OBJECT);
    }
}

// --- literal ---------------------------------------------------------------------------

TEST_F(ArrayTest, LiteralSharesCountedElementsAndBuildsUnderStampZero) {
    g_ArrayCopyOnWrite = true;
    QXObjectBase* self = NewStruct();
    RValue inner = ArrayOf({5});
    RefCountedArray* innerRecord = inner.pRefArray;
    RValue text;
    RValue_InitString(&text, "two");
    const RValue one = Number(1);
    // Set after the inner array is built, to serve as the caller's stamp, which must neither reach
    // the elements nor be lost.
    g_ArrayOwnerStamp = 9;

    RValue r = Undefined();
    // Elements are passed by address after their count, so the count has to match the pointers
    // given. The new array shares the string and the inner array, and each gains one reference.
    RValue_NewArrayLiteral(&r, self, 3, &one, &text, &inner);
    ASSERT_EQ(RValue_Kind(&r), VALUE_ARRAY);
    RefCountedArray* a = r.pRefArray;
    EXPECT_EQ(a->length, 3);
    EXPECT_EQ(a->capacity, 3);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_TRUE(IsNumber(&a->items[0], 1));
    EXPECT_EQ(a->items[1].pRefString, text.pRefString);
    EXPECT_EQ(text.pRefString->refCount, 2u);
    EXPECT_EQ(a->items[2].pRefArray, innerRecord);
    EXPECT_EQ(innerRecord->refCount, 2);
    // The copy took the stamp of the build (0), not the caller's.
    EXPECT_EQ(innerRecord->ownerStamp, 0);
    // The build runs under stamp 0 and then has to put the caller's 9 back, or later writes in the
    // caller would be judged by the wrong owner.
    EXPECT_EQ(g_ArrayOwnerStamp, 9);
    EXPECT_EQ(g_GCRootStack.depth, 0);

    RValue empty = Undefined();
    // No elements and a null self still give a real array of length 0, not undefined.
    RValue_NewArrayLiteral(&empty, nullptr, 0);
    ASSERT_EQ(RValue_Kind(&empty), VALUE_ARRAY);
    EXPECT_EQ(empty.pRefArray->length, 0);
    RValue_Free(&text);
}

}  // namespace
