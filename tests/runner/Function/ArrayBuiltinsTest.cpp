// The array builtins: range rule, storage rules (checked against a plain
// model), set operations against a quadratic oracle, sorting with hostile
// comparators, equality of self-containing arrays, the edge cases of each
// builtin and the element-access entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runner/Code/Conversion.h"
#include "runner/Code/Exception.h"
#include "runner/Code/Operators.h"
#include "runner/Function/Function_Array.h"
#include "runner/Function/Random.h"
#include "runner/Variable/GCArrayThing.h"
#include "tests/runner/Function/BuiltinCallSupport.h"

namespace {

// --- range rule --------------------------------------------------------------

// The visits of an offset and length, by walking: from the start index, one
// step at a time, while the index stays inside the array and a whole further
// visit fits in the length.
std::vector<int64_t> WalkRange(double offset, double length, int64_t L, bool* warned) {
    std::vector<int64_t> out;
    // A NaN offset counts as 0, while a NaN length visits nothing. Neither of them warns.
    if (offset != offset) offset = 0;
    *warned = offset != 0 && (offset < -L || offset >= L);
    // An empty array warns for any offset other than 0, since no other offset is within its
    // bounds; offset 0 gives an empty walk without a warning.
    if (*warned || L == 0 || length != length) return out;
    // A negative offset counts from the end and is truncated only after the length is added. With
    // L 4, -0.5 becomes 3.5 and starts at index 3, and -1.5 becomes 2.5 and starts at 2.
    int64_t i = static_cast<int64_t>(offset >= 0 ? std::trunc(std::min<double>(offset, L - 1))
                                                 : std::trunc(std::max<double>(offset + L, 0)));
    const int64_t step = length >= 0 ? 1 : -1;
    const double limit = std::fabs(length);
    // A visit needs a whole unit of length, so 2.75 gives two visits and 0.5 gives none. An
    // infinite length is stopped by the edge of the array.
    for (double visited = 0; visited + 1 <= limit && i >= 0 && i < L; ++visited, i += step) out.push_back(i);
    return out;
}

TEST(ArrayRangeTest, ResolveMatchesAWalkForEveryOffsetAndLength) {
    const double inf = kInf;
    for (int64_t L = 0; L <= 4; ++L) {
        // The same values serve as offset and as length: the special ones, and whole and
        // fractional numbers reaching two steps past both ends of the array, so each boundary is
        // met from both sides.
        std::vector<double> values = {kNaN, inf, -inf, -0.5, 0.5, -0.0};
        for (double v = -L - 2; v <= L + 2; v += 1) {
            values.push_back(v);
            values.push_back(v + 0.25);
            values.push_back(v + 0.75);
        }
        for (double offset : values) {
            for (double length : values) {
                bool warned;
                const std::vector<int64_t> want = WalkRange(offset, length, L, &warned);
                ArrayRange r;
                const bool ok = Array_ResolveRangeValues(offset, length, L, &r);
                ASSERT_EQ(ok, !warned) << "L " << L << " offset " << offset << " length " << length;
                std::vector<int64_t> got;
                // The resolved range is a start, a step and a count. It is spelled out into
                // indices to compare it with the walk, and is read only when the call accepted the
                // offset.
                for (int64_t k = 0; ok && k < r.count; ++k) got.push_back(r.start + r.step * k);
                ASSERT_EQ(got, want) << "L " << L << " offset " << offset << " length " << length;
            }
        }
    }
}

// --- storage rules against a model --------------------------------------------

// One slot as the model sees it: number (with its value), undefined or unset.
struct Slot {
    uint32_t kind;
    double value;
    bool operator==(const Slot& o) const {
        // Numbers are compared by their bytes, so 0.0 and -0.0 differ and a NaN equals itself. For
        // the other kinds the value is ignored.
        return kind == o.kind && (kind != VALUE_NUMBER || std::memcmp(&value, &o.value, sizeof value) == 0);
    }
};

// Storage covers the whole capacity, not just the length, since slots past the length keep their
// contents and show up again when the array grows back over them.
struct Model {
    std::vector<Slot> storage;  // capacity slots
    int64_t length = 0;
    bool growByHalf = false;

    void Store(int64_t i, Slot v) {
        if (i < 0) return;
        // A store past the length but within the capacity only moves the length. The slots in
        // between keep whatever earlier operations left there, and are not reset to 0.
        if (i >= length) {
            if (i >= int64_t(storage.size())) {
                int64_t capacity = i + 1;
                // Growth is exact until a push has marked the array, and by at least half from
                // then on. A store at index 10 with 10 slots gives 11 in the first case and
                // max(11, 15) = 15 in the second.
                if (growByHalf) capacity = std::max<int64_t>(capacity, int64_t(storage.size()) * 3 / 2);
                storage.resize(size_t(capacity), Slot{VALUE_NUMBER, 0.0});
            }
            length = i + 1;
        }
        storage[size_t(i)] = v;
    }
    // Reads up to the capacity, so an index past the length can return a leftover slot. Beyond the
    // capacity the answer is undefined.
    Slot At(int64_t i) const { return i < int64_t(storage.size()) ? storage[size_t(i)] : Slot{VALUE_UNDEFINED, 0}; }
};

Slot SlotOf(const RValue* v) { return Slot{RValue_Kind(v), RValue_Kind(v) == VALUE_NUMBER ? v->val : 0.0}; }

void ExpectMatches(const Model& m, const RefCountedArray* a, const std::string& step) {
    ASSERT_EQ(a->length, m.length) << step;
    ASSERT_EQ(a->capacity, int64_t(m.storage.size())) << step;
    // The loop runs to the capacity on purpose: a wrong leftover is reported at the step that made
    // it, before a later growth brings it into view.
    for (size_t i = 0; i < m.storage.size(); ++i) ASSERT_EQ(SlotOf(&a->items[i]), m.storage[i]) << step << " slot " << i;
}

class ArrayBuiltinTest : public BuiltinTest {};

TEST_F(ArrayBuiltinTest, RandomOperationsKeepLengthCapacityAndTheSlotsPastTheLengthAsTheModelSays) {
    // The seed is fixed, so a failure repeats, and the step text names the round, the operation
    // and its arguments.
    std::mt19937 rng(1234);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 30; ++round) {
        RValue a = Call("array_create", {Num(pick(0, 4))});
        Model m;
        for (int64_t i = 0; i < a.pRefArray->length; ++i) m.Store(i, Slot{VALUE_NUMBER, 0.0});
        double next = 1;
        for (int op = 0; op < 40; ++op) {
            const int64_t L = m.length;
            std::string step = "round " + std::to_string(round) + " op " + std::to_string(op) + ": ";
            switch (pick(0, 8)) {
                case 0: {  // push
                    const int n = pick(1, 3);
                    step += "push " + std::to_string(n);
                    std::vector<RValue> args = {a};
                    // Set before the stores because the push that marks the array already grows by
                    // the new rule. The mark stays for the rest of the round.
                    m.growByHalf = true;
                    for (int k = 0; k < n; ++k) args.push_back(Num(next + k));
                    // The last value is stored first, so the storage grows once. With 4 slots and
                    // 3 values the first store is at index 6 and makes max(7, 6) = 7 slots;
                    // storing upwards would grow to 6 and then to 9.
                    for (int k = n - 1; k >= 0; --k) m.Store(L + k, Slot{VALUE_NUMBER, next + k});
                    next += n;
                    if (n == 1) Call("array_push", {args[0], args[1]});
                    if (n == 2) Call("array_push", {args[0], args[1], args[2]});
                    if (n == 3) Call("array_push", {args[0], args[1], args[2], args[3]});
                    break;
                }
                case 1:  // pop
                    step += "pop";
                    Call("array_pop", {a});
                    if (L > 0) {
                        // The popped slot becomes undefined and stays in the storage; the capacity
                        // does not change.
                        m.storage[size_t(L - 1)] = Slot{VALUE_UNDEFINED, 0};
                        --m.length;
                    }
                    break;
                case 2:  // shift
                    step += "shift";
                    Call("array_shift", {a});
                    if (L > 0) {
                        m.storage.erase(m.storage.begin());
                        // The gap left by the shift is filled at the old last index, so the slots
                        // past the length keep their places. It is marked unset, where a pop
                        // leaves undefined.
                        m.storage.insert(m.storage.begin() + (L - 1), Slot{VALUE_UNSET, 0});
                        --m.length;
                    }
                    break;
                case 3: {  // insert
                    const int index = pick(-int(L) - 2, int(L) + 2);
                    step += "insert at " + std::to_string(index);
                    Call("array_insert", {a, Num(index), Num(next)});
                    // An index too far below zero is held at -L before L is added. With L 3, both
                    // -3 and -5 insert at 0, and -1 inserts at 2, before the last element.
                    int64_t at = std::max<int64_t>(index, -L);
                    if (at < 0) at += L;
                    // Room for one more element is made before anything moves, even if the index
                    // lies further out. The store at the end may then grow the storage a second
                    // time: length 3 without spare slots and index 5 gives first 4 slots, then 6.
                    if (L + 1 > int64_t(m.storage.size())) {
                        int64_t capacity = L + 1;
                        if (m.growByHalf) capacity = std::max<int64_t>(capacity, int64_t(m.storage.size()) * 3 / 2);
                        m.storage.resize(size_t(capacity), Slot{VALUE_NUMBER, 0});
                    }
                    m.length = L + 1;
                    if (at < L) {
                        m.storage.insert(m.storage.begin() + at, Slot{VALUE_NUMBER, 0});
                        // The insertion pushes the first spare slot from L to L + 1. Removing that
                        // one keeps the capacity and leaves the slots behind it where they were.
                        m.storage.erase(m.storage.begin() + (L + 1));
                    }
                    m.Store(at, Slot{VALUE_NUMBER, next++});
                    break;
                }
                case 4: {  // delete, real index and number
                    const double index = pick(-int(L) - 1, int(L)) + (pick(0, 1) ? 0.5 : 0.0);
                    const double number = pick(-3, 3) + (pick(0, 1) ? 0.5 : 0.0);
                    step += "delete " + std::to_string(index) + " " + std::to_string(number);
                    Call("array_delete", {a, Num(index), Num(number)});
                    // An index outside the array changes nothing. For an empty array this holds
                    // for every index, so the computation below always has at least one element.
                    if (index < -L || index >= L) break;
                    const int64_t start = int64_t(index >= 0 ? std::trunc(std::min<double>(index, L - 1))
                                                             : std::trunc(std::max<double>(index + L, 0)));
                    int64_t count, begin;
                    if (number >= 0) {
                        count = int64_t(std::trunc(std::min<double>(number, L - start)));
                        begin = start;
                    } else {
                        // A negative number deletes backwards and includes the start. Start 2 with
                        // -2 gives count 2 and begin 1, so elements 1 and 2 go.
                        count = int64_t(std::trunc(std::min<double>(-number, start + 1)));
                        begin = start - count + 1;
                    }
                    // A number between -1 and 1 truncates to no elements, and the array is left
                    // alone.
                    if (count <= 0) break;
                    for (int64_t k = begin; k < begin + count; ++k) m.storage[size_t(k)] = Slot{VALUE_UNDEFINED, 0};
                    // What is left behind depends on where the deleted part was. At the end, its
                    // slots stay undefined. Before the end, the rest moves down and zeros fill up:
                    // {1, 2, 3, 4} without the middle two becomes 1, 4 with two 0 slots behind.
                    if (begin + count < L) {
                        m.storage.erase(m.storage.begin() + begin, m.storage.begin() + begin + count);
                        m.storage.insert(m.storage.begin() + (L - count), size_t(count), Slot{VALUE_NUMBER, 0});
                    }
                    m.length = L - count;
                    break;
                }
                case 5: {  // resize
                    const int n = pick(-1, int(L) + 3);
                    step += "resize " + std::to_string(n);
                    Call("array_resize", {a, Num(n)});
                    const int64_t to = std::max(n, 0);
                    // Shrinking marks the dropped slots undefined and keeps the capacity. Growing
                    // again within that capacity brings those slots back as they are.
                    for (int64_t k = to; k < L; ++k) m.storage[size_t(k)] = Slot{VALUE_UNDEFINED, 0};
                    // A resize grows to exactly the wanted size, even after a push has switched
                    // the array to growing by half.
                    if (to > int64_t(m.storage.size())) m.storage.resize(size_t(to), Slot{VALUE_NUMBER, 0});
                    m.length = to;
                    break;
                }
                case 6: {  // set
                    const int i = pick(-1, int(L) + 2);
                    step += "set " + std::to_string(i);
                    Errors errors;
                    Call("array_set", {a, Num(i), Num(next)});
                    // A negative index raises one error and stores nothing, which matches the
                    // model's Store returning early.
                    EXPECT_EQ(errors.Count(), i < 0 ? 1 : 0) << step;
                    m.Store(i, Slot{VALUE_NUMBER, next++});
                    break;
                }
                default: {  // copy within the array
                    const double di = pick(-int(L) - 1, int(L) + 1);
                    const double si = pick(-int(L) - 1, int(L) + 1);
                    const double n = pick(-3, 3);
                    step += "copy " + std::to_string(di) + " " + std::to_string(si) + " " + std::to_string(n);
                    Call("array_copy", {a, Num(di), a, Num(si), Num(n)});
                    if (L == 0) break;
                    // The source index is held inside the array here, unlike in the range rule, so
                    // the walk below never warns. With L 3 a source of -4 reads from index 0 and
                    // one of 4 from index 2.
                    const double sc = std::min<double>(std::max<double>(si, -L), L - 1);
                    bool warned;
                    const std::vector<int64_t> visits = WalkRange(sc, n, L, &warned);
                    const double d = di < 0 ? std::max<double>(di + L, 0) : di;
                    // Stores go from the last visit to the first, and each one reads the model as
                    // it is by then. This settles what overlapping parts give: copying two
                    // elements of {1, 2, 3} from 0 to 1 stores 2 at index 2, then 1 at index 1,
                    // and leaves {1, 1, 2}.
                    for (int64_t k = int64_t(visits.size()) - 1; k >= 0; --k) {
                        m.Store(int64_t(d) + k, m.At(visits[size_t(k)]));
                    }
                    break;
                }
            }
            ExpectMatches(m, a.pRefArray, step);
            // A fatal assertion inside ExpectMatches returns just from that helper, so the test
            // has to stop itself; otherwise each later step would fail as well.
            if (HasFatalFailure()) return;
        }
    }
}

// --- edge cases of each builtin ------------------------------------------------------

TEST_F(ArrayBuiltinTest, CreateFillsWithCopiesAndRefusesWhatCannotBeHeld) {
    EXPECT_EQ(Nums(Call("array_create", {Num(3)})), (std::vector<double>{0, 0, 0}));
    for (const RValue& size : {Num(0), Num(-1)}) EXPECT_EQ(Call("array_create", {size}).pRefArray->length, 0);
    EXPECT_EQ(Call("array_create", {}).pRefArray->length, 0);

    RValue text = Keep(Str("shared"));
    const int32_t before = text.pRefString->refCount;
    RValue& two = Call("array_create", {Num(2), Keep(text)});
    ASSERT_EQ(two.pRefArray->length, 2);
    EXPECT_EQ(two.pRefArray->items[0].pRefString, text.pRefString);
    EXPECT_EQ(two.pRefArray->items[1].pRefString, text.pRefString);
    // The two elements share the one string object and each holds a reference to it, so the count
    // rises by two and the text is not duplicated.
    EXPECT_EQ(text.pRefString->refCount, before + 2);

}

#if !defined(__SANITIZE_ADDRESS__)
// The C runtime refusing the storage (the sanitizer build stops instead).
TEST_F(ArrayBuiltinTest, CreateOfMoreThanMemoryHoldsIsRefusedNamingTheBuiltin) {
    Errors errors;
    RValue& huge = Call("array_create", {Num(2147483647), Num(1)});
    EXPECT_GE(errors.Count(), 1);
    EXPECT_NE(errors.Last().find("array_create"), std::string::npos) << errors.Last();
    // A refused creation hands back undefined, not a shorter array.
    EXPECT_EQ(RValue_Kind(&huge), VALUE_UNDEFINED);
}
#endif

TEST_F(ArrayBuiltinTest, PopAndShiftLeaveUndefinedAndUnsetBehind) {
    RValue empty = NumArr({});
    EXPECT_EQ(RValue_Kind(&Call("array_pop", {empty})), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(&Call("array_shift", {empty})), VALUE_UNDEFINED);
    EXPECT_EQ(empty.pRefArray->length, 0);

    RValue a = NumArr({1, 2, 3});
    EXPECT_EQ(Call("array_pop", {a}).val, 3);
    // Resizing back to the old length uncovers the vacated slot, which shows what the pop left
    // there. The same is done below for the shift.
    Call("array_resize", {a, Num(3)});
    EXPECT_EQ(RValue_Kind(&a.pRefArray->items[2]), VALUE_UNDEFINED);

    RValue b = NumArr({1, 2, 3});
    EXPECT_EQ(Call("array_shift", {b}).val, 1);
    Call("array_resize", {b, Num(3)});
    EXPECT_EQ(Nums(b)[0], 2);
    EXPECT_EQ(RValue_Kind(&b.pRefArray->items[2]), VALUE_UNSET);
}

TEST_F(ArrayBuiltinTest, DeleteInsertAndCopyCases) {
    struct Case {
        const char* what;
        std::vector<double> before;
        std::vector<RValue> args;  // after the array
        const char* name;
        std::vector<double> after;
    };
    // Each row calls the builtin with the array in front of its arguments. In the backwards case,
    // start 2 and number -2 remove elements 2 and 1 of {1, 2, 3, 4}. The far insert at 5 fills the
    // gap at 3 and 4 with zeros.
    const std::vector<Case> cases = {
        {"delete last", {1, 2, 3}, {Num(-1), Num(1)}, "array_delete", {1, 2}},
        {"delete backwards", {1, 2, 3, 4}, {Num(2), Num(-2)}, "array_delete", {1, 4}},
        {"delete to the end", {1, 2, 3}, {Num(1), Num(100)}, "array_delete", {1}},
        {"insert before last", {1, 2, 3}, {Num(-1), Num(9)}, "array_insert", {1, 2, 9, 3}},
        {"insert far before", {1, 2, 3}, {Num(-100), Num(9)}, "array_insert", {9, 1, 2, 3}},
        {"insert past end", {1, 2, 3}, {Num(5), Num(9)}, "array_insert", {1, 2, 3, 0, 0, 9}},
    };
    for (const Case& c : cases) {
        RValue a = NumArr({});
        for (size_t i = 0; i < c.before.size(); ++i) {
            RValue v = Num(c.before[i]);
            Array_SetElement(&a, &v, nullptr, int32_t(i));
        }
        if (c.args.size() == 2) Call(c.name, {a, c.args[0], c.args[1]});
        EXPECT_EQ(Nums(a), c.after) << c.what;
    }

    RValue d = NumArr({7, 8, 9});
    // Destination -1 is index 2, and the second value lands past the end, so the array grows to
    // four elements.
    Call("array_copy", {d, Num(-1), NumArr({1, 2}), Num(0), Num(2)});
    EXPECT_EQ(Nums(d), (std::vector<double>{7, 8, 1, 2}));
    RValue e = NumArr({7, 8, 9});
    // A negative count reads the source downwards from index 1, giving 2 and then 1, while the
    // destination still fills upwards from 0.
    Call("array_copy", {e, Num(0), NumArr({1, 2, 3}), Num(1), Num(-2)});
    EXPECT_EQ(Nums(e), (std::vector<double>{2, 1, 9}));

    Errors errors;
    Call("array_delete", {NumArr({}), Num(0), Num(1)});
    Call("array_delete", {NumArr({1}), Num(0)});
    Call("array_copy", {e, Num(3e9), NumArr({1}), Num(0), Num(1)});
    Call("array_insert", {e, Num(2147483647), Num(1)});
    Call("array_insert", {e, Num(1)});
    EXPECT_EQ(errors.Count(), 4) << errors.Last();  // the empty delete only warns
    // The refused copy and inserts must leave their array untouched, including the two whose index
    // is too large.
    EXPECT_EQ(Nums(e), (std::vector<double>{2, 1, 9}));
}

TEST_F(ArrayBuiltinTest, PushAndInsertStoreUnderTheArraysOwnStamp) {
    g_ArrayCopyOnWrite = true;
    g_ArrayOwnerStamp = 5;
    RValue a = NumArr({1});
    // The array's stamp differs from the global 5, so the checks can tell which of the two the
    // stored array was given.
    a.pRefArray->ownerStamp = 9;
    RValue inner = NumArr({});
    inner.pRefArray->ownerStamp = 0;
    Call("array_push", {a, inner});
    // The pushed array takes over 9 from the array that now holds it, and the global stamp reads 5
    // again afterwards. A newly created array, in contrast, takes the global one.
    EXPECT_EQ(inner.pRefArray->ownerStamp, 9);
    EXPECT_NE(a.pRefArray->flags & kArrayFlagGrowByHalf, 0u);
    EXPECT_EQ(g_ArrayOwnerStamp, 5);
    RValue& made = Call("array_create", {Num(1)});
    EXPECT_EQ(made.pRefArray->ownerStamp, 5);
    // This switch is global and would otherwise stay on for the tests that follow.
    g_ArrayCopyOnWrite = false;
}

TEST_F(ArrayBuiltinTest, SearchesFollowTheRangeAndWarnOutsideIt) {
    g_WarningsAreErrors = 1;  // the warning becomes a countable error
    struct Case {
        const char* name;
        std::vector<RValue> args;
        double want;  // bool or real
        bool warns;
    };
    // Searching {1, 2, 3} for 2 from index 2 misses it, and from -2, which is index 1, finds it.
    // In the extended form with true, the wanted results are those of counting the elements that
    // occur in the list and comparing with its length: {1, 1} against {1, 2} counts 2 of 2, {1, 2,
    // 2} counts 3. An empty list matches.
    const std::vector<Case> cases = {
        {"array_contains", {NumArr({1, 2, 3}), Num(2), Num(2)}, 0, false},
        {"array_contains", {NumArr({1, 2, 3}), Num(2), Num(3)}, 0, true},
        {"array_contains", {NumArr({1, 2, 3}), Num(2), Num(-2)}, 1, false},
        {"array_contains", {NumArr({}), Num(2), Num(0)}, 0, false},
        {"array_contains_ext", {NumArr({1, 1}), NumArr({1, 2}), Bool(true)}, 1, false},
        {"array_contains_ext", {NumArr({1, 2, 2}), NumArr({1, 2}), Bool(true)}, 0, false},
        {"array_contains_ext", {NumArr({3}), NumArr({}), Num(0)}, 1, false},
        {"array_contains_ext", {NumArr({3, 4}), NumArr({4}), Bool(false)}, 1, false},
        {"array_get_index", {NumArr({5, 6, 6}), Num(6)}, 1, false},
        {"array_get_index", {NumArr({5, 6, 6}), Num(6), Num(-1), Num(-3)}, 2, false},
        {"array_get_index", {NumArr({5, 6, 6}), Num(7)}, -1, false},
        {"array_get_index", {NumArr({5}), Num(5), Num(-2)}, -1, true},
    };
    for (const Case& c : cases) {
        Errors errors;
        RValue r;
        // The argument count is part of each case, because leaving out the offset or length
        // selects the builtin's defaults.
        if (c.args.size() == 2) r = Call(c.name, {c.args[0], c.args[1]});
        if (c.args.size() == 3) r = Call(c.name, {c.args[0], c.args[1], c.args[2]});
        if (c.args.size() == 4) r = Call(c.name, {c.args[0], c.args[1], c.args[2], c.args[3]});
        EXPECT_EQ(r.val, c.want) << c.name;
        EXPECT_EQ(errors.Count(), c.warns ? 1 : 0) << c.name;
        if (c.warns) {
            EXPECT_EQ(errors.Last(), std::string(c.name) + " :: index is not within the array bounds.\n");
        }
    }
}

TEST_F(ArrayBuiltinTest, ReverseAndShuffleWorkOnTheRange) {
    // Start 3 with length -2 visits 3 and then 2, and the reversed copy holds just these, as 2, 3.
    // The in-place form below swaps the same two elements, leaves the rest and returns how many it
    // covered.
    EXPECT_EQ(Nums(Call("array_reverse", {NumArr({0, 1, 2, 3, 4}), Num(3), Num(-2)})), (std::vector<double>{2, 3}));
    EXPECT_EQ(Nums(Call("array_reverse", {NumArr({0, 1, 2})})), (std::vector<double>{2, 1, 0}));
    RValue a = NumArr({0, 1, 2, 3, 4});
    EXPECT_EQ(Call("array_reverse_ext", {a, Num(3), Num(-2)}).val, 2);
    EXPECT_EQ(Nums(a), (std::vector<double>{0, 1, 3, 2, 4}));

    Random_SeedShifted(3);
    std::vector<double> s = Nums(Call("array_shuffle", {NumArr({0, 1, 2, 3, 4}), Num(3), Num(-2)}));
    // Sorted before comparing, because the test fixes which elements are taken and not the order
    // the shuffle gives them.
    std::sort(s.begin(), s.end());
    EXPECT_EQ(s, (std::vector<double>{2, 3}));

    // A one-element range still makes its 8 swaps of two draws each.
    RandomState state;
    Random_GetState(&state);
    Call("array_shuffle_ext", {NumArr({0, 1, 2}), Num(1), Num(1)});
    const uint32_t after = Random_Next();
    // The generator is rewound and drawn from 16 times by hand. If the next number is the same as
    // after the shuffle, both have used up the same stretch of the sequence.
    Random_SetState(&state);
    for (int k = 0; k < 16; ++k) Random_Next();
    EXPECT_EQ(Random_Next(), after);
}

// --- sets against an oracle -------------------------------------------------------------

int64_t OracleKey(const RValue* v) {
    // Two values count as duplicates when their keys are equal, whatever their kinds. Strings go
    // by the checksum of their text and reals by their bits, so real 1 and int32 1 differ, as do 0
    // and -0.0, while undefined and int32 1 share the key 1.
    switch (RValue_Kind(v)) {
        case VALUE_STRING: return CRC32_CalcString(v->pRefString->text);
        case VALUE_UNDEFINED: return 1;
        case VALUE_INT32: return v->v32;
        default: {
            int64_t bits;
            std::memcpy(&bits, &v->val, sizeof bits);
            return bits;
        }
    }
}

bool SameValue(const RValue* a, const RValue* b) {
    // Stricter than the key, since the kind has to match too. This checks that the very element
    // the oracle chose was kept, not just one with an equal key.
    return RValue_Kind(a) == RValue_Kind(b) && (RValue_Kind(a) == VALUE_STRING
                                                    ? std::strcmp(a->pRefString->text, b->pRefString->text) == 0
                                                    : a->v64 == b->v64);
}

TEST_F(ArrayBuiltinTest, UniqueUnionAndIntersectionMatchAQuadraticOracle) {
    std::mt19937 rng(77);
    // The choices are few and close to each other, such as 1 as real, int32 and text, or 0 and
    // -0.0, so that short arrays contain many duplicates and near duplicates.
    auto randomValue = [&rng]() -> RValue {
        switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
            case 0: return Num(1);
            case 1: return Int32(1);
            case 2: return Num(0);
            case 3: return Num(-0.0);
            case 4: return Str("1");
            case 5: return Str("a");
            case 6: return Int32(2);
            default: return Num(2);
        }
    };
    auto randomArray = [&](int n) {
        RValue a = NumArr({});
        for (int i = 0; i < n; ++i) {
            RValue v = randomValue();
            Array_SetElement(&a, &v, nullptr, i);
            // The local value gives up its reference once it is stored; the array element keeps
            // its own.
            RValue_FreeIfCounted(&v);
        }
        return a;
    };
    auto keyIn = [](const RefCountedArray* a, int32_t upTo, int64_t key) {
        // Looks at the first upTo elements. With the current index as the limit it asks whether
        // the key was seen earlier, with the full length whether it occurs at all.
        for (int32_t j = 0; j < upTo; ++j) {
            if (OracleKey(&a->items[j]) == key) return true;
        }
        return false;
    };
    for (int round = 0; round < 40; ++round) {
        RValue x = randomArray(std::uniform_int_distribution<int>(0, 8)(rng));
        RValue y = randomArray(std::uniform_int_distribution<int>(0, 8)(rng));
        const RefCountedArray* X = x.pRefArray;
        const RefCountedArray* Y = y.pRefArray;

        // These lists point into the elements of x and y, so both arrays must stay alive and
        // unchanged until the comparisons are done.
        std::vector<const RValue*> unique, uni, inter;
        for (int32_t i = 0; i < X->length; ++i) {
            if (!keyIn(X, i, OracleKey(&X->items[i]))) unique.push_back(&X->items[i]);
        }
        // The union starts with the first occurrences in x and appends those of y whose key x does
        // not have. The intersection keeps the order of x.
        uni = unique;
        for (int32_t i = 0; i < Y->length; ++i) {
            const int64_t k = OracleKey(&Y->items[i]);
            if (!keyIn(X, X->length, k) && !keyIn(Y, i, k)) uni.push_back(&Y->items[i]);
        }
        for (const RValue* v : unique) {
            if (keyIn(Y, Y->length, OracleKey(v))) inter.push_back(v);
        }
        auto expectSame = [](const RValue& got, const std::vector<const RValue*>& want, const char* what) {
            ASSERT_EQ(got.pRefArray->length, int32_t(want.size())) << what;
            for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(SameValue(&got.pRefArray->items[i], want[i])) << what << i;
        };
        expectSame(Call("array_unique", {x}), unique, "unique");
        expectSame(Call("array_union", {x, y}), uni, "union");
        expectSame(Call("array_intersection", {x, y}), inter, "intersection");
    }
    EXPECT_EQ(Nums(Call("array_union", {NumArr({1, 2}), NumArr({2, 3})})), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Nums(Call("array_intersection", {NumArr({1, 2, 2, 3}), NumArr({3, 2, 4})})),
              (std::vector<double>{2, 3}));
    RValue u = NumArr({1, 2, 1, 3, 2});
    EXPECT_EQ(Call("array_unique_ext", {u}).val, 3);
    // The three unique values are moved to the front and the array keeps its length. Slots 3 and 4
    // are not cleared and still hold the old 3 and 2.
    EXPECT_EQ(Nums(u), (std::vector<double>{1, 2, 3, 3, 2}));

    Errors errors;
    RValue& bad = Call("array_union", {NumArr({1}), Num(3)});
    EXPECT_EQ(errors.Count(), 1);
    // A wrong argument raises one error and the result is still an array, an empty one.
    EXPECT_EQ(bad.pRefArray->length, 0);
    Call("array_intersection", {NumArr({1})});
    EXPECT_EQ(errors.Last(), "array_intersection :: needs at least 2 arguments to operate on");
}

// --- equality -----------------------------------------------------------------------------

TEST_F(ArrayBuiltinTest, EqualsComparesNestedArraysAndEndsOnSelfContainingOnes) {
    EXPECT_TRUE(Call("array_equals", {Arr({Num(1), NumArr({2, 3})}), Arr({Num(1), NumArr({2, 3})})}).val);
    EXPECT_FALSE(Call("array_equals", {Arr({Num(1), NumArr({2, 3})}), Arr({Num(1), NumArr({2, 4})})}).val);
    EXPECT_FALSE(Call("array_equals", {NumArr({kNaN}), NumArr({kNaN})}).val);
    EXPECT_FALSE(Call("array_equals", {NumArr({1}), NumArr({1, 2})}).val);
    // Numbers inside arrays are compared with a tolerance, so a difference of one millionth counts
    // as equal. NaN, checked above, does not even equal itself.
    EXPECT_TRUE(Call("array_equals", {NumArr({1}), NumArr({1.000001})}).val);

    RValue a = NumArr({1});
    RValue b = NumArr({1});
    // Puts each array into itself as its second element. Comparing them leads back to the same
    // pair of arrays, so the builtin has to notice the repetition to come to an end.
    Array_SetElement(&a, &a, nullptr, 1);
    Array_SetElement(&b, &b, nullptr, 1);
    EXPECT_TRUE(Call("array_equals", {a, b}).val);
    EXPECT_TRUE(Call("array_equals", {a, a}).val);

    Errors errors;
    Call("array_equals", {NumArr({1})});
    EXPECT_EQ(errors.Last(), "array_equals :: takes 2 arguments");
}

// --- sorting ------------------------------------------------------------------------------

// Comparators of the sort tests, as builtin-style methods.
int g_sortMode = 0;
// The comparator has the fixed signature of a builtin, so the tests hand it its mode and other
// state through these globals. The seed is fixed to make the random answers repeatable.
std::mt19937 g_sortRng(5);
// The array being sorted, which mode 3 shortens from inside the comparison.
RValue g_sortTarget;
int g_sortCalls = 0;
// Lets the comparator call builtins through the running test. Mode 5 needs it set.
BuiltinTest* g_sortTest = nullptr;

// The sign of the result orders a against b. Missing arguments count as 0, and the mode decides
// how far the answers can be relied on.
void SortComparator(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    ++g_sortCalls;
    const double a = argc > 0 ? args[0].val : 0;
    const double b = argc > 1 ? args[1].val : 0;
    double r = 0;
    switch (g_sortMode) {
        case 0: r = a < b ? -1 : (a > b ? 1 : 0); break;  // ascending
        case 1: r = double(int(g_sortRng() % 3)) - 1; break;  // random answers
        // The answer depends on the sum alone, so swapping the arguments does not change it: 1 and
        // 3 give -1 both ways, and so does a value against itself.
        case 2: r = (int64_t(a) + int64_t(b)) % 2 == 0 ? -1 : 1; break;  // not transitive
        case 3:  // shrinks the array under the sort
            // Takes one element off per comparison and stops at length 1, so a sort that read the
            // live array would soon run past its end.
            if (g_sortTarget.pRefArray->length > 1) Array_SetLength(g_sortTarget.pRefArray, g_sortTarget.pRefArray->length - 1);
            r = a - b;
            break;
        case 4:  // throws after a few comparisons
            // The sixth comparison is the first to throw. Inputs that need five or fewer finish
            // normally, so the test has to handle both outcomes in this mode.
            if (g_sortCalls > 5) Error_Raise("comparison failed");
            r = a - b;
            break;
        case 5: {  // sorts another array with a bool inside every comparison
            // The inner sort orders by a bool, not by this comparator. If it overwrote the state
            // of the outer sort, the outer array would come out unordered.
            RValue inner = NumArr({3, 1, 2});
            g_sortTest->Call("array_sort", {inner, Bool(true)});
            EXPECT_EQ(Nums(inner), (std::vector<double>{1, 2, 3}));
            r = a - b;
            break;
        }
    }
    RValue_SetReal(&result, r);
}

RValue ComparatorMethod() {
    auto* m = new CScriptRef(0, kDefaultMemberKindUnset);
    // Wraps the native function in a new method object, so that array_sort receives it the way it
    // would receive a script's method.
    m->builtinFunction = SortComparator;
    return Obj(m);
}

TEST_F(ArrayBuiltinTest, SortOrdersWithConsistentComparatorsAndKeepsAPermutationWithHostileOnes) {
    g_sortTest = this;
    std::mt19937 rng(9);
    for (int mode = 0; mode <= 5; ++mode) {
        for (int round = 0; round < 6; ++round) {
            std::vector<double> input;
            const int n = std::uniform_int_distribution<int>(0, 40)(rng);
            // Ten possible values for up to 40 elements make ties common. Lengths 0 and 1, where
            // there is nothing to compare, can occur too.
            for (int i = 0; i < n; ++i) input.push_back(double(rng() % 10));
            RValue a = NumArr({});
            for (int i = 0; i < n; ++i) {
                RValue v = Num(input[size_t(i)]);
                Array_SetElement(&a, &v, nullptr, i);
            }
            g_sortMode = mode;
            // Refers to the same array as a, so that shortening it in mode 3 acts on the array
            // under the sort.
            g_sortTarget = a;
            g_sortCalls = 0;
            // Switched on just for the mode that raises an error, and off again right after the
            // catch, so the remaining calls run without it.
            g_ScriptsLoaded = mode == 4;
            bool threw = false;
            try {
                Call("array_sort", {a, ComparatorMethod()});
            } catch (QXVNLException&) {
                threw = true;
            }
            g_ScriptsLoaded = false;
            std::vector<double> got = Nums(a);
            if (threw) {
                EXPECT_EQ(got, input) << "a failed sort leaves the array as it was";
                continue;
            }
            // The full length is required in mode 3 as well, although the comparator has cut the
            // array down by then: the sort must put all the elements back.
            ASSERT_EQ(got.size(), input.size()) << "mode " << mode;
            // These modes compare consistently, so the order itself is checked. Random and
            // non-transitive answers promise no order, and there only the contents are compared.
            if (mode == 0 || mode == 3 || mode == 5) {
                EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << "mode " << mode;
            }
            // Sorting both sides turns the comparison into one of contents: no element may be
            // lost, doubled or changed.
            std::sort(got.begin(), got.end());
            std::vector<double> sortedInput = input;
            std::sort(sortedInput.begin(), sortedInput.end());
            EXPECT_EQ(got, sortedInput) << "mode " << mode;
        }
    }
    // The pointer would outlive the test object it points to.
    g_sortTest = nullptr;

    RValue mixed = NumArr({3, kNaN, 1, 2, kNaN, 0});
    Call("array_sort", {mixed, Bool(false)});
    // An order cannot be stated for input with NaN, so the check is that the sort ends and keeps
    // the length.
    EXPECT_EQ(mixed.pRefArray->length, 6);
    RValue down = NumArr({1, 3, 2});
    Call("array_sort", {down, Bool(false)});
    EXPECT_EQ(Nums(down), (std::vector<double>{3, 2, 1}));

    Errors errors;
    Call("array_sort", {NumArr({2, 1})});
    EXPECT_EQ(errors.Last(), "array_sort :: argument 1 is neither a method or a function");
}

// --- element access --------------------------------------------------------------------------

TEST_F(ArrayBuiltinTest, ElementAccessEntryPoints) {
    RValue a = NumArr({10, 11, 12});
    EXPECT_EQ(Call("array_get", {a, Num(1)}).val, 11);
    {
        Errors errors;
        RValue& r = Call("array_get", {a, Num(-1)});
        // The get message shows -1 as 2147483647, whereas array_set below reports its negative
        // index as given. The result after the error is 0.
        EXPECT_EQ(errors.Last(), "array_get :: Index [2147483647] out of range [3]");
        EXPECT_EQ(r.val, 0);
    }
    {
        Errors errors;
        Call("array_get", {Num(1), Num(0)});
        EXPECT_EQ(errors.Last(), "array_get :: argument 0 is not an array 0(00000000)");
    }
    // Through a reference, and growth by a store past the end.
    RValue ref = Ptr(&a);
    // The store goes through the reference to a itself. Length 3 becomes 11 and the skipped
    // elements 3 to 9 are 0.
    Call("array_set", {ref, Num(10), Num(5)});
    EXPECT_EQ(a.pRefArray->length, 11);
    EXPECT_EQ(Nums(a)[9], 0);
    EXPECT_EQ(Nums(a)[10], 5);
    {
        Errors errors;
        Call("array_set", {a, Num(-1), Num(5)});
        EXPECT_EQ(errors.Last(), "array_set :: variable Index [-1] out of range [11]");
        Call("array_set", {a, Num(1)});
        EXPECT_EQ(errors.Last(), "array_set :: takes 3 arguments");
        Call("array_set", {Num(0), Num(1), Num(2)});
        EXPECT_EQ(errors.Last(), "array_set :: argument 0 is not an array");
    }
    // The pre form returns the value just stored, 7; the post form returns the one it replaced,
    // which is that same 7 when 8 is stored.
    EXPECT_EQ(Call("array_set_pre", {a, Num(0), Num(7)}).val, 7);
    EXPECT_EQ(Call("array_set_post", {a, Num(0), Num(8)}).val, 7);
    EXPECT_EQ(Nums(a)[0], 8);
    {
        Errors errors;
        // The post form must return an old value and there is none at 50, so an index past the end
        // is an error here and the length stays 11, where array_set would grow the array.
        Call("array_set_post", {a, Num(50), Num(1)});
        EXPECT_EQ(errors.Last(), "array_set_post :: variable Index [50] out of range [11]");
        EXPECT_EQ(a.pRefArray->length, 11);
    }

    // The reference form turns a number element into an empty array.
    RValue& r = Call("@@array_get@@", {a, Num(1), Bool(true)});
    ASSERT_EQ(RValue_Kind(&r), VALUE_PTR);
    // The result points at the element in place, so a nested store can go through it. The 11 that
    // stood there is replaced by the empty array. Without the third argument the plain value is
    // returned.
    EXPECT_EQ(r.ptr, &a.pRefArray->items[1]);
    EXPECT_EQ(RValue_Kind(&a.pRefArray->items[1]), VALUE_ARRAY);
    EXPECT_EQ(Call("@@array_get@@", {a, Num(2)}).val, 12);

    RValue b = NumArr({1, 2});
    // Element 1 is the number 2 at first. It is replaced by an array, which then grows to three
    // elements to take the 9 at index 2.
    Call("array_set_2D", {b, Num(1), Num(2), Num(9)});
    ASSERT_EQ(RValue_Kind(&b.pRefArray->items[1]), VALUE_ARRAY);
    EXPECT_EQ(Nums(b.pRefArray->items[1]), (std::vector<double>{0, 0, 9}));
    EXPECT_EQ(Call("@@array_get_2D@@", {b, Num(1), Num(2)}).val, 9);
    EXPECT_EQ(Call("array_set_2D_pre", {b, Num(1), Num(0), Num(4)}).val, 4);
    EXPECT_EQ(Call("array_set_2D_post", {b, Num(1), Num(0), Num(5)}).val, 4);
    {
        Errors errors;
        Call("@@array_get_2D@@", {b, Num(0), Num(0)});
        // Element 0 is still the number 1, and reading through it is an error; unlike a store, a
        // read does not turn it into an array. The names in these messages differ from the called
        // ones in case and in the missing signs.
        EXPECT_EQ(errors.Last(), "array_get_2D :: first referenced entry is not an array");
        Call("@@array_get_2D@@", {b, Num(0)});
        EXPECT_EQ(errors.Last(), "array_get_2D :: takes 3 arguments");
        Call("array_set_2D", {b, Num(0), Num(0)});
        EXPECT_EQ(errors.Last(), "array_set_2d :: takes 4 arguments");
        // The bad index can be the outer or the inner one, and the range in the message tells
        // which: 2 is the length of b, 3 that of its element 1.
        Call("array_set_2D_pre", {b, Num(-1), Num(0), Num(1)});
        EXPECT_EQ(errors.Last(), "array_set_2d_pre :: variable Index [-1] out of range [2]");
        Call("array_set_2D_post", {b, Num(1), Num(-2), Num(1)});
        EXPECT_EQ(errors.Last(), "array_set_2d_post :: variable Index [-2] out of range [3]");
    }

    Call("@@array_set_owner@@", {Num(77)});
    EXPECT_EQ(g_ArrayOwnerStamp, 77);
}

TEST_F(ArrayBuiltinTest, LengthsFirstAndLast) {
    RValue nested = Arr({Num(1), NumArr({1, 2, 3})});
    EXPECT_EQ(Call("array_length", {nested}).val, 2);
    // A value that is not an array has length 0 and raises no error. The same goes below for a
    // number element and for a negative index.
    EXPECT_EQ(Call("array_length_1d", {Num(4)}).val, 0);
    EXPECT_EQ(Call("array_length_2d", {nested, Num(1)}).val, 3);
    EXPECT_EQ(Call("array_length_2d", {nested, Num(0)}).val, 0);
    EXPECT_EQ(Call("array_length_2d", {nested, Num(-1)}).val, 0);
    EXPECT_EQ(Call("array_height_2d", {nested}).val, 2);
    // The height is asked for with one argument; with a second one the expected answer is 0.
    EXPECT_EQ(Call("array_height_2d", {nested, Num(1)}).val, 0);
    EXPECT_EQ(Call("array_first", {NumArr({4, 5})}).val, 4);
    EXPECT_EQ(Call("array_last", {NumArr({4, 5})}).val, 5);
    EXPECT_EQ(RValue_Kind(&Call("array_last", {NumArr({})})), VALUE_UNDEFINED);
    Errors errors;
    Call("array_first", {Num(1)});
    EXPECT_EQ(errors.Last(), "array_first :: argument 0 is not an array");
    // The empty array adds nothing and the others keep their order. At least two arguments are
    // required, so a single array is refused below.
    EXPECT_EQ(Nums(Call("array_concat", {NumArr({1}), NumArr({}), NumArr({2, 3})})), (std::vector<double>{1, 2, 3}));
    Call("array_concat", {NumArr({1})});
    EXPECT_EQ(errors.Last(), "array_concat :: needs at least 2 arguments to operate on");
}

}  // namespace

namespace {

// The "method" builtin as the call layer uses it: an unbound method for a
// builtin row.
void RowMethod(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    auto* m = new CScriptRef(0, kDefaultMemberKindUnset);
    // The second argument is the row in the builtin table and is used as an index without a check,
    // so it must be a valid one. The first argument is not read.
    m->builtinFunction = g_BuiltinFunctions[static_cast<int32_t>(args[1].val)].function;
    RValue_FromObject(&result, m);
}

TEST_F(ArrayBuiltinTest, SortTakesANumberAsTheIndexOfTheComparisonFunction) {
    // Registered here because array_sort turns a number into a comparator by way of the builtin of
    // this name.
    Function_Add("method", RowMethod, 2, 0);
    Function_Add("compare_for_sort", SortComparator, 2, 0);
    int32_t row = -1;
    // The row is looked up and not assumed, since it depends on what has been registered before.
    ASSERT_TRUE(Function_Find("compare_for_sort", &row));
    // Has to be set, because the other sort test leaves the mode at 5, which calls through the
    // test pointer it has cleared.
    g_sortMode = 0;
    RValue a = NumArr({3, 1, 2});
    Call("array_sort", {a, Num(row)});
    EXPECT_EQ(Nums(a), (std::vector<double>{1, 2, 3}));
}

}  // namespace
