// Reference-counted strings: sharing, constant text, release and the readers'
// view of null records.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"

namespace {

// Bytes in use through the memory manager, whether a block came from a pool
// or the heap: heap bytes held, less the free bytes waiting in the pools.
int64_t UsedBytes() { return MemoryManager::GetHeapBytes() - MemoryManager::GetPoolBytes(); }

// Finds leaks by arithmetic: a test reads the used bytes again once its values are released and
// compares them with the level recorded before its first allocation.
class RefStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes sure the small-size pools exist before anything is measured.
        VN_FREE(VN_ALLOC(16, false));
        VN_FREE(VN_ALLOC(8, false));
        // Has to come after both warm-up blocks are freed; taken while one was still held, the
        // figure would be too high for a test to return to.
        baseline = UsedBytes();
    }
    int64_t baseline = 0;
};

TEST_F(RefStringTest, ConstantStringWrapsTextAndFreesOnlyItsRecord) {
    static const char kName[] = "settings.ini";
    RValue v{};
    v.flags = 7;
    // The value carries flags 7 beforehand, so a setter that cleared them would be noticed.
    // RValue_SetString, tested further down, does clear them.
    RValue_SetConstString(&v, kName);
    EXPECT_EQ(v.kind, VALUE_STRING);
    EXPECT_EQ(v.flags, 7u) << "flags are not touched";
    ASSERT_NE(v.pRefString, nullptr);
    // Compares two addresses, not the characters behind them.
    EXPECT_EQ(v.pRefString->text, kName) << "the text is not copied";
    // The text has 12 characters, 0x0C, and the constant mark is the top bit, so the field holds
    // 0x80000000 | 12. The raw field is therefore not a length; RefCountedString_Length takes the
    // mark off and gives 12.
    EXPECT_EQ(v.pRefString->length, 0x8000000Cu);
    EXPECT_EQ(RefCountedString_Length(v.pRefString), 12u);
    EXPECT_EQ(v.pRefString->refCount, 1u);
    RValue_FreeIfCounted(&v);
    EXPECT_EQ(UsedBytes(), baseline) << "the record is freed";

    // Constant text that lives in a memory-manager block is left alone: only
    // the record goes.
    char* text = static_cast<char*>(VN_ALLOC(600, false));
    // 599 letters and the terminator fill the 600-byte block, hence the expected length of 599.
    memset(text, 'a', 599);
    text[599] = 0;
    // Measured while the text block is held: if the release also freed the text, the later figure
    // would fall below this one.
    const int64_t withText = UsedBytes();
    RValue_SetConstString(&v, text);
    EXPECT_EQ(v.pRefString->length, 599u | kRefStringConstant);
    RValue_FreeIfCounted(&v);
    EXPECT_EQ(UsedBytes(), withText);
    EXPECT_EQ(v.kind, VALUE_STRING);
    EXPECT_EQ(v.pRefString, nullptr);
    EXPECT_EQ(strlen(text), 599u);
    VN_FREE(text);

    // The release above left a null record in v, so this call overwrites nothing that is still
    // owned.
    RValue_SetConstString(&v, nullptr);
    ASSERT_NE(v.pRefString, nullptr);
    EXPECT_EQ(v.pRefString->length, 0u) << "null text: no constant bit";
    RValue_FreeIfCounted(&v);
}

TEST_F(RefStringTest, SetStringOwnsACopy) {
    char source[] = "hello";
    RValue v{};
    RValue_FromReal(&v, 1.0);
    v.flags = 7;
    RValue_SetString(&v, source);
    ASSERT_EQ(v.kind, VALUE_STRING);
    EXPECT_EQ(v.flags, 0u);
    ASSERT_NE(v.pRefString, nullptr);
    EXPECT_NE(v.pRefString->text, source);
    // Changing the source afterwards tells a copy from a borrowed pointer, which would now read
    // "jello".
    source[0] = 'j';
    EXPECT_STREQ(v.pRefString->text, "hello");
    EXPECT_EQ(v.pRefString->length, 5u);
    EXPECT_EQ(v.pRefString->refCount, 1u);

    // Replacing the string releases the old record and text.
    const int64_t withOne = UsedBytes();
    // Both words have five characters, so old and new blocks are equal in size and the total must
    // match exactly. An unreleased record or text would leave it higher.
    RValue_SetString(&v, "world");
    EXPECT_EQ(UsedBytes(), withOne);
    EXPECT_STREQ(RefCountedString_Text(v.pRefString), "world");

    // The value's own text as the source: the copy is made before the release.
    RValue_SetString(&v, v.pRefString->text);
    EXPECT_STREQ(RefCountedString_Text(v.pRefString), "world");
    RValue_FreeIfCounted(&v);
    EXPECT_EQ(UsedBytes(), baseline);
}

TEST_F(RefStringTest, NullTextGivesEmptyRecord) {
    RValue v{};
    RValue_InitString(&v, nullptr);
    ASSERT_EQ(v.kind, VALUE_STRING);
    ASSERT_NE(v.pRefString, nullptr);
    // The record exists but its text field is null. Code that reads the field directly must expect
    // that, while RefCountedString_Text substitutes an empty string.
    EXPECT_EQ(v.pRefString->text, nullptr);
    EXPECT_EQ(v.pRefString->length, 0u);
    EXPECT_STREQ(RefCountedString_Text(v.pRefString), "");
    RValue_FreeIfCounted(&v);
    EXPECT_EQ(UsedBytes(), baseline);
}

TEST_F(RefStringTest, SharedRecordGoesWithItsLastValue) {
    RValue a{}, b{};
    RValue_InitString(&a, "shared text");
    RValue_CopyInit(&b, &a);
    ASSERT_EQ(b.pRefString, a.pRefString);
    // Kept in a separate pointer because releasing a value nulls its pRefString. The count can
    // still be read through it as long as b holds a reference.
    RefCountedString* record = a.pRefString;
    EXPECT_EQ(record->refCount, 2u);

    RValue_FreeIfCounted(&a);
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_STREQ(record->text, "shared text");
    EXPECT_NE(UsedBytes(), baseline);

    RValue_FreeIfCounted(&b);
    EXPECT_EQ(UsedBytes(), baseline) << "text and record freed together";
}

TEST_F(RefStringTest, SetStringRecordSharesTheRecord) {
    RValue holder{};
    RValue_InitString(&holder, "caption");
    RefCountedString* record = holder.pRefString;

    RValue v{};
    RValue_FromReal(&v, 3.0);
    v.flags = 5;
    // Takes a reference of its own, so the count goes from 1 to 2 and releasing v brings it back
    // to 1 without disturbing holder.
    RValue_SetStringRecord(&v, record);
    EXPECT_EQ(v.kind, VALUE_STRING);
    EXPECT_EQ(v.flags, 0u);
    EXPECT_EQ(v.pRefString, record);
    EXPECT_EQ(record->refCount, 2u);
    RValue_FreeIfCounted(&v);
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_STREQ(record->text, "caption");

    // The record the value already holds, as its only reference: kept.
    RValue_SetStringRecord(&holder, record);
    // Dropping the old reference before taking the new one would move the count from 1 to 0 and
    // free the record under the value.
    EXPECT_EQ(holder.pRefString, record);
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_STREQ(record->text, "caption");

    // Storing null still releases the record held before. That was the last reference, so the used
    // bytes return to the baseline.
    RValue_SetStringRecord(&holder, nullptr);
    EXPECT_EQ(holder.kind, VALUE_STRING);
    EXPECT_EQ(holder.pRefString, nullptr);
    EXPECT_EQ(UsedBytes(), baseline);
}

TEST_F(RefStringTest, ReleasedValueReadsAsEmptyString) {
    RValue v{};
    RValue_InitString(&v, "gone");
    RValue_Free(&v);
    EXPECT_EQ(v.kind, VALUE_STRING);
    EXPECT_EQ(v.pRefString, nullptr);
    EXPECT_STREQ(RefCountedString_Text(v.pRefString), "");
    EXPECT_EQ(RefCountedString_Length(v.pRefString), 0u);

    // Every operation tolerates the null record.
    RValue copy{};
    RValue_CopyInit(&copy, &v);
    EXPECT_EQ(copy.kind, VALUE_STRING);
    EXPECT_EQ(copy.pRefString, nullptr);
    RValue_Free(&v);
    RValue_Assign(&copy, &v);
    RValue_SetReal(&v, 2.0);
    EXPECT_EQ(v.kind, VALUE_NUMBER);
    EXPECT_EQ(UsedBytes(), baseline);
}

TEST(RefStringHelpers, LengthBounded) {
    struct Case {
        const char* bytes;
        size_t n;
        size_t expected;
    };
    const char noZero[5] = {'a', 'b', 'c', 'd', 'e'};
    // The scan stops at the terminator or at n, whichever comes first. "abc" with 10 stops at 3,
    // the unterminated array stops at its bound of 5, and "ab\0cd" stops at 2 although the bound
    // allows 6.
    const Case cases[] = {
        {"abc", 10, 3}, {noZero, 5, 5}, {"", 4, 0}, {"abc", 0, 0}, {"ab\0cd", 6, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String_LengthBounded(c.bytes, c.n), c.expected) << c.n;
    }
}

TEST(RefStringHelpers, DuplicateAndEmpty) {
    const char* text = "copy me";
    char* copy = String_Duplicate(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    VN_FREE(copy);
    EXPECT_EQ(String_Duplicate(nullptr), nullptr);

    EXPECT_EQ(String_Empty()[0], '\0');
    // Compares pointers: both calls must return the same address, not merely equal text.
    EXPECT_EQ(String_Empty(), String_Empty());
}

// Releases come from the main thread and from the collector: the decrement
// is atomic, so none is lost.
TEST(RefStringConcurrency, ReleasesFromTwoThreadsLoseNothing) {
    constexpr int kPerThread = 20000;
    RValue owner{};
    RValue_InitString(&owner, "contended");
    RefCountedString* record = owner.pRefString;
    // Adds 40000 to the owner's 1 before either thread starts. The threads release exactly those
    // 40000, so the count cannot reach zero and free the record while they run.
    record->refCount += 2 * kPerThread;

    auto releaseMany = [record] {
        for (int i = 0; i < kPerThread; ++i) RefCountedString_Release(record);
    };
    std::thread a(releaseMany);
    std::thread b(releaseMany);
    a.join();
    b.join();
    // Read after both joins, so no release is still under way. A lost decrement would leave the
    // count above 1.
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_STREQ(record->text, "contended");
    RValue_FreeIfCounted(&owner);
}

}  // namespace
