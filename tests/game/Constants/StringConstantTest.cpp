// The string constants of the compiled game: one record per literal over
// the literal's own bytes, marked constant, shared by counted copies and
// never freeing the text. Each unit makes its own; two namespaces here
// stand for two units using the same texts.
#include <gtest/gtest.h>

#include <memory>

#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Script/CompiledGame.h"

namespace unit_a {
const char kNewline[] = "\n";
const char kBackslashN[] = "\\n";
const char kKey[] = "surface_height_px";
const vnl::ConstString str_newline{kNewline};
const vnl::ConstString str_backslash_n{kBackslashN};
const vnl::ConstString str_key{kKey};
const vnl::ConstString str_empty{""};
}  // namespace unit_a
namespace unit_b {
const vnl::ConstString str_key{"surface_height_px"};
}  // namespace unit_b

namespace {

uint32_t Count(const RValue& v) { return v.pRefString->refCount; }
uint32_t Length(const RValue& v) { return v.pRefString->length; }

TEST(StringConstantTest, EachLiteralIsARecordOverItsOwnTextMarkedConstant) {
    struct Case {
        const vnl::ConstString& constant;
        const char* text;
        uint32_t length;
    };
    for (const Case& c : {Case{unit_a::str_newline, unit_a::kNewline, 1}, Case{unit_a::str_backslash_n, unit_a::kBackslashN, 2},
                          Case{unit_a::str_key, unit_a::kKey, 17}}) {
        ASSERT_EQ(RValue_Kind(&c.constant), VALUE_STRING) << c.text;
        EXPECT_EQ(c.constant.flags, 0u) << c.text;
        EXPECT_EQ(c.constant.pRefString->text, c.text) << "the literal's bytes, not a copy";
        EXPECT_EQ(Length(c.constant), c.length | kRefStringConstant) << c.text;
        EXPECT_EQ(RefCountedString_Length(c.constant.pRefString), c.length) << c.text;
    }
    EXPECT_EQ(Length(unit_a::str_empty), kRefStringConstant);
    EXPECT_STREQ(RefCountedString_Text(unit_a::str_empty.pRefString), "");
    EXPECT_NE(unit_a::str_newline.pRefString, unit_a::str_backslash_n.pRefString);
}

TEST(StringConstantTest, CopiesCountAndReleasesNeverFreeTheText) {
    for (const vnl::ConstString* c : {&unit_a::str_key, &unit_a::str_empty}) {
        const uint32_t before = Count(*c);
        {
            vnl::Local copy(*c);  // a use: a counted copy of the same record
            EXPECT_EQ(copy.pRefString, c->pRefString);
            EXPECT_EQ(Count(*c), before + 1);
            vnl::Local joined = vnl::Add(copy, *c);
            EXPECT_EQ(Count(*c), before + 1) << "concatenating takes no reference";
        }
        EXPECT_EQ(Count(*c), before);
        EXPECT_EQ(Length(*c) & kRefStringConstant, kRefStringConstant);
    }
    EXPECT_STREQ(unit_a::str_key.pRefString->text, "surface_height_px");
}

// The constant released while a copy is still held (a global at exit): the
// record stays with the copy and its text is the literal's, still readable.
TEST(StringConstantTest, ACopyOutlivesTheConstantsRelease) {
    static const char kText[] = "held at exit";
    auto constant = std::make_unique<vnl::ConstString>(kText);
    RValue held;
    RValue_InitUnset(&held);
    RValue_Assign(&held, constant.get());
    RefCountedString* record = held.pRefString;
    EXPECT_EQ(record->refCount, 2u);
    constant.reset();
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_EQ(record->text, kText);
    EXPECT_STREQ(RefCountedString_Text(held.pRefString), "held at exit");
    RValue_FreeIfCounted(&held);
    EXPECT_STREQ(kText, "held at exit") << "the text is never freed";
}

TEST(StringConstantTest, TheSameTextInTwoUnitsIsTwoRecordsThatCompareEqual) {
    EXPECT_NE(unit_a::str_key.pRefString, unit_b::str_key.pRefString);
    EXPECT_NE(unit_a::str_key.pRefString->text, unit_b::str_key.pRefString->text);
    EXPECT_TRUE(vnl::Equal(unit_a::str_key, unit_b::str_key));
    EXPECT_FALSE(vnl::Equal(unit_a::str_newline, unit_a::str_backslash_n));
}

}  // namespace
