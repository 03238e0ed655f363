// Value conversions with their error texts, the text form of values, the
// number parsers, the ref type table, value records and the nursery.
#include "runner/Code/Conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Font/Font_Class.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Room/Room.h"
#include "runner/Code/Nursery.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/ScriptRef.h"
#include "support/Values.h"

namespace {


// Builds an array value from copies of the items. The holder creates the array record, and the
// returned value carries the address of that record, not of the items. The extra byte keeps the
// allocation size above zero for an empty list.
RValue Arr(std::initializer_list<RValue> items) {
    auto* holder = new GCArrayThing();
    RefCountedArray* a = holder->array;
    a->length = a->capacity = static_cast<int32_t>(items.size());
    a->items = static_cast<RValue*>(VN_ALLOC(items.size() * sizeof(RValue) + 1, true));
    int32_t i = 0;
    for (const RValue& item : items) RValue_CopyInit(&a->items[i++], &item);
    return Raw(VALUE_ARRAY, reinterpret_cast<int64_t>(a));
}


class ConversionTest : public ::testing::Test {
protected:
    // Strictness is a global that some tests switch off; without this, the tests after them would
    // parse leniently.
    void TearDown() override { g_StrictNumberParsing = true; }
};

// --- conversions ---------------------------------------------------------------

TEST_F(ConversionTest, NumbersToIntegers) {
    // Doubles are cut toward zero, so -1.9 gives -1 and 2147483647.5 still fits an int32. Outside
    // the int32 range, and for NaN and the infinities, the 32-bit result is INT32_MIN. The 64-bit
    // result is 0 for NaN and the nearer limit for an infinity, but a finite 1e19 gives INT64_MIN
    // although it is positive.
    const struct {
        double d;
        int32_t i32;
        int64_t i64;
    } cases[] = {
        {-1.9, -1, -1},
        {2.99, 2, 2},
        {2147483647.5, 2147483647, 2147483647},
        {2147483648.0, INT32_MIN, 2147483648LL},
        {-2147483648.9, INT32_MIN, -2147483648LL},
        {-2147483649.0, INT32_MIN, -2147483649LL},
        {kNaN, INT32_MIN, 0},
        {kInf, INT32_MIN, INT64_MAX},
        {-kInf, INT32_MIN, INT64_MIN},
        {1e19, INT32_MIN, INT64_MIN},
        {-9223372036854775808.0, INT32_MIN, INT64_MIN},
    };
    for (const auto& c : cases) {
        const RValue v = Num(c.d);
        EXPECT_EQ(RValue_ToInt32(&v), c.i32) << c.d;
        EXPECT_EQ(RValue_ToInt64(&v), c.i64) << c.d;
    }
    // Unlike the int64 conversion, the pointer conversion turns NaN into INT64_MIN rather than 0.
    const RValue big = Num(1e300), nan = Num(kNaN), neg = Num(-7.9);
    EXPECT_EQ(RValue_ToPointer(&big), INT64_MIN);
    EXPECT_EQ(RValue_ToPointer(&nan), INT64_MIN);
    EXPECT_EQ(RValue_ToPointer(&neg), -7);
}

// The compiled code's reader answers numbers and int32 values inline: the
// same as the general conversion, an int32 by its low word alone.
TEST_F(ConversionTest, AsRealAgreesWithToReal) {
    // The raw int32 has bits above its low word: 0x1FFFFFFFC has the low word 0xFFFFFFFC, which is
    // -4. The next one has an extra high bit in its kind word and must still be read as an int32.
    const RValue values[] = {Num(-2.5), Int32(-4), Raw(VALUE_INT32, 0x1FFFFFFFCLL), Int32(INT32_MIN),
                             Raw(VALUE_INT32 | 0x40000000u, 255), Int64(0x100000005LL), Bool(true),
                             Ref(0x08000001, 12)};
    for (const RValue& v : values) EXPECT_EQ(RValue_AsReal(&v), RValue_ToReal(&v)) << RValue_KindName(&v);
    const RValue highBits = Raw(VALUE_INT32, 0x1FFFFFFFCLL);
    // Pins the number itself, since the loop would also pass if both readers were wrong in the
    // same way.
    EXPECT_EQ(RValue_AsReal(&highBits), -4.0);
}

TEST_F(ConversionTest, ToBoolAndOtherKinds) {
    // A number is true above 0.5, not merely when nonzero. Text is read as true or false in either
    // letter case, or else as a number.
    const RValue half = Num(0.5), above = Num(0.51), yes = Str("TRUE"), two = Str("2");
    EXPECT_FALSE(RValue_ToBool(&half));
    EXPECT_TRUE(RValue_ToBool(&above));
    EXPECT_TRUE(RValue_ToBool(&yes));
    EXPECT_TRUE(RValue_ToBool(&two));

    // A ref converts to its index; its type code plays no part in the result.
    const RValue ref12 = Ref(0x08000001, 12), refNeg = Ref(0x01000001, -3);
    EXPECT_EQ(RValue_ToReal(&ref12), 12.0);
    EXPECT_EQ(RValue_ToInt32(&refNeg), -3);
    EXPECT_EQ(RValue_ToInt64(&refNeg), -3);
    EXPECT_FALSE(RValue_ToBool(&refNeg));

    // An int64 is narrowed to its low word, 0x100000005 to 5, where a double too large for an
    // int32 would give INT32_MIN. As a real it keeps its full value, 4294967301.
    const RValue i64 = Raw(VALUE_INT64, 0x100000005LL);
    EXPECT_EQ(RValue_ToInt32(&i64), 5);
    EXPECT_EQ(RValue_ToReal(&i64), 4294967301.0);
    const RValue i32 = Int32(-4);
    EXPECT_EQ(RValue_ToInt64(&i32), -4);
    EXPECT_EQ(RValue_ToPointer(&i32), -4);
    // Negative values are false, unlike in C++.
    EXPECT_FALSE(RValue_ToBool(&i32));

    // The address is made up, so the conversions may look at its bits but must not follow it.
    const RValue ptr = Raw(VALUE_PTR, 0x1234567890LL);
    EXPECT_EQ(RValue_ToInt32(&ptr), 0x34567890);
    EXPECT_EQ(RValue_ToInt64(&ptr), 0x1234567890LL);
    EXPECT_TRUE(RValue_ToBool(&ptr));

    // A string without a record or text is 0 without an error.
    Errors e;
    const RValue noRecord = Raw(VALUE_STRING), noText = Str(nullptr);
    EXPECT_EQ(RValue_ToReal(&noRecord), 0.0);
    EXPECT_EQ(RValue_ToInt64(&noText), 0);
    EXPECT_FALSE(RValue_ToBool(&noText));
    EXPECT_EQ(e.Count(), 0);
}

TEST_F(ConversionTest, StringsThatDoNotParseGiveWhatWasReached) {
    // A failed parse gives the number read so far and raises one error that names the wanted type.
    // "12abc" therefore gives 12 three times, with three different texts.
    const RValue t = Str("12abc");
    Errors e;
    EXPECT_EQ(RValue_ToReal(&t), 12.0);
    EXPECT_EQ(e.Last(), "unable to convert string \"12abc\" to number");
    EXPECT_EQ(RValue_ToInt32(&t), 12);
    EXPECT_EQ(e.Last(), "unable to convert string \"12abc\" to integer");
    EXPECT_EQ(RValue_ToInt64(&t), 12);
    EXPECT_EQ(e.Last(), "unable to convert string \"12abc\" to int64");
    EXPECT_EQ(e.Count(), 3);

    // No number can be read from "yes", so the result is false and the error is still raised.
    const RValue y = Str("yes");
    EXPECT_FALSE(RValue_ToBool(&y));
    EXPECT_EQ(e.Last(), "unable to convert string \"yes\" to bool");

    // Lenient parsing accepts the leading number, so the same string gives 12 without an error.
    g_StrictNumberParsing = false;
    Errors lenient;
    EXPECT_EQ(RValue_ToReal(&t), 12.0);
    EXPECT_EQ(lenient.Count(), 0);
}

TEST_F(ConversionTest, ErrorTextsByKind) {
    const RValue struct_ = Struct(), method = Method();
    // One row per kind, with the expected error of each conversion; nullptr means that the
    // conversion raises none. The real conversion tells struct from method, while the integer
    // conversions give the kind number 6 for both.
    const struct {
        RValue v;
        const char* real;
        const char* i32;
        const char* i64;
        const char* boolean;
        const char* ptr;
    } cases[] = {
        {Arr({}), "REAL argument incorrect type array", "I32 argument is array", "INT64 argument is array",
         "bool argument is array", nullptr},
        {Raw(VALUE_PTR, 8), "REAL argument incorrect type ptr", nullptr, nullptr, nullptr, nullptr},
        {Raw(VALUE_UNDEFINED), "REAL argument incorrect type undefined", "I32 argument is undefined",
         "I64 argument is undefined", nullptr, "PTR argument is undefined"},
        {struct_, "REAL argument incorrect type struct", "I32 argument incorrect type 6",
         "I64 argument incorrect type 6", nullptr, nullptr},
        {method, "REAL argument incorrect type method", "I32 argument incorrect type 6",
         "I64 argument incorrect type 6", nullptr, nullptr},
        {Raw(VALUE_VEC3), "REAL argument incorrect type vec3", "I32 argument incorrect type 4",
         "I64 argument incorrect type 4", "bool argument incorrect type 4", "PTR argument incorrect type 4"},
        {Raw(VALUE_ACCESSOR, 8), "REAL argument incorrect type accessor", "I32 argument incorrect type 11",
         "I64 argument incorrect type 11", "bool argument incorrect type 11", "PTR argument incorrect type 11"},
        {Raw(VALUE_NULL), "REAL argument incorrect type null", "I32 argument incorrect type 12",
         "I64 argument incorrect type 12", "bool argument incorrect type 12", "PTR argument incorrect type 12"},
        {Raw(VALUE_ITERATOR), "REAL argument incorrect type iterator", "I32 argument incorrect type 14",
         "I64 argument incorrect type 14", "bool argument incorrect type 14", "PTR argument incorrect type 14"},
        {Raw(16), "REAL argument incorrect type unknown", "I32 argument incorrect type 16",
         "I64 argument incorrect type 16", "bool argument incorrect type 16", "PTR argument incorrect type 16"},
        {Raw(VALUE_UNSET), "REAL argument is unset", "I32 argument is unset", "I64 argument is unset",
         "bool argument is unset", "PTR argument is unset"},
    };
    for (const auto& c : cases) {
        const std::string kind = RValue_KindName(&c.v);
        // Generic over the converter and its zero, so the same checks serve double, integer and
        // bool results. An expected text requires exactly one error and a zero result; without one
        // only the absence of errors is checked, and the values are looked at after the loop.
        auto check = [&](const char* expected, auto convert, auto zero) {
            Errors e;
            const auto result = convert(&c.v);
            if (expected == nullptr) {
                EXPECT_EQ(e.Count(), 0) << kind << ": " << e.Last();
            } else {
                EXPECT_EQ(e.Count(), 1) << kind << ": " << expected;
                EXPECT_EQ(e.Last(), expected);
                EXPECT_EQ(result, zero) << kind << ": " << expected;
            }
        };
        check(c.real, RValue_ToReal, 0.0);
        check(c.i32, RValue_ToInt32, 0);
        check(c.i64, RValue_ToInt64, int64_t{0});
        check(c.boolean, RValue_ToBool, false);
        check(c.ptr, RValue_ToPointer, int64_t{0});
    }
    // What the kinds without an error give.
    EXPECT_TRUE(RValue_ToBool(&struct_));
    // The pointer conversion gives the address the value carries: the object for a struct, the
    // array record for an array.
    EXPECT_EQ(RValue_ToPointer(&struct_), reinterpret_cast<int64_t>(struct_.pObj));
    const RValue array = Arr({Num(1)});
    EXPECT_EQ(RValue_ToPointer(&array), reinterpret_cast<int64_t>(array.pRefArray));
}

TEST_F(ConversionTest, PointerFromText) {
    // Text is read as hexadecimal with or without "0x", after leading spaces and a sign, up to the
    // first character that is no hex digit: "7fzz" gives 0x7F, or 127. Text without digits gives
    // 0, and too large a number stops at INT64_MAX. None of this raises an error, unlike the other
    // string conversions.
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {{"0x1F", 31}, {"  -ff", -255}, {"7fzz", 127}, {"zz", 0}, {"", 0},
                 {"FFFFFFFFFFFFFFFFFF", INT64_MAX}};
    for (const auto& c : cases) {
        Errors e;
        const RValue v = Str(c.text);
        EXPECT_EQ(RValue_ToPointer(&v), c.value) << c.text;
        EXPECT_EQ(e.Count(), 0);
    }
}

TEST_F(ConversionTest, KindNames) {
    const RValue struct_ = Struct(), method = Method();
    // Struct and method are told apart by the object, and an object kind without an object is
    // called a struct. The unset kind has no name of its own here, although the conversion errors
    // do call it unset.
    const struct {
        RValue v;
        const char* name;
    } cases[] = {
        {Num(1), "number"}, {Str("a"), "string"}, {Arr({}), "array"}, {Raw(VALUE_PTR), "ptr"},
        {Raw(VALUE_VEC3), "vec3"}, {Raw(VALUE_UNDEFINED), "undefined"}, {struct_, "struct"},
        {method, "method"}, {Raw(VALUE_OBJECT), "struct"}, {Int32(1), "int32"}, {Raw(VALUE_VEC4), "vec4"},
        {Raw(VALUE_VEC44), "vec44"}, {Raw(VALUE_INT64), "int64"}, {Raw(VALUE_ACCESSOR), "accessor"},
        {Raw(VALUE_NULL), "null"}, {Bool(true), "bool"}, {Raw(VALUE_ITERATOR), "iterator"},
        {Ref(1, 1), "ref"}, {Raw(16), "unknown"}, {Raw(VALUE_UNSET), "unknown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(RValue_KindName(&c.v), c.name);
}

TEST_F(ConversionTest, RefTypeTableLookups) {
    // Looks up each row in both directions, which also fails if two rows share a code or a name.
    for (const RefTypeRow& row : RefTypeTable) {
        EXPECT_STREQ(Ref_TypeName(row.code), row.name);
        EXPECT_EQ(Ref_TypeFromName(row.name), static_cast<int32_t>(row.code)) << row.name;
    }
    // Fixed codes are checked besides the loop, because the loop takes its expected values from
    // the table itself and would follow a changed code.
    EXPECT_STREQ(Ref_TypeName(0x08000001), "buffer");
    EXPECT_STREQ(Ref_TypeName(0x01000001), "sprite");
    EXPECT_STREQ(Ref_TypeName(0x0100000D), "tileset");
    EXPECT_STREQ(Ref_TypeName(0x08000008), "unknown");
    EXPECT_STREQ(Ref_TypeName(0), "unknown");
    EXPECT_EQ(Ref_TypeFromName("instance"), 0x04000001);
    // Names must match exactly: another letter case or a trailing space gives -1.
    EXPECT_EQ(Ref_TypeFromName("Sprite"), -1);
    EXPECT_EQ(Ref_TypeFromName("ds_list "), -1);
    EXPECT_EQ(Ref_TypeFromName(""), -1);
}

TEST_F(ConversionTest, HashesAndKeys) {
    // CRC-32 of "123456789" is 0xCBF43926 with the final inversion.
    const RValue text = Str("123456789");
    // The hash is the CRC-32 without the final inversion, so it is the complement of the published
    // check value: 0x340BC6D9. It is widened without a sign and stays positive.
    EXPECT_EQ(RValue_ToHash(&text), int64_t{~0xCBF43926u});
    EXPECT_EQ(RValue_ToKey32(&text), ~0xCBF43926u);
    // A string without a record hashes to 0 and undefined to 1, so the two differ. An int32 keeps
    // its sign in the 64-bit hash.
    const RValue noRecord = Raw(VALUE_STRING), undef = Raw(VALUE_UNDEFINED), neg = Int32(-2);
    EXPECT_EQ(RValue_ToHash(&noRecord), 0);
    EXPECT_EQ(RValue_ToKey32(&noRecord), 0u);
    EXPECT_EQ(RValue_ToHash(&undef), 1);
    EXPECT_EQ(RValue_ToKey32(&undef), 1u);
    EXPECT_EQ(RValue_ToHash(&neg), -2);

    const RValue number = Num(1.0);
    EXPECT_EQ(RValue_ToHash(&number), 0x3FF0000000000000LL) << "the raw payload";
    // The 32-bit key of a number comes from its integer part, not from its bits as the hash does:
    // 3.9 gives 3, -1.5 gives -1 and so 0xFFFFFFFF, and 4294967301, which is 2^32 + 5, gives 5.
    const RValue k1 = Num(3.9), k2 = Num(-1.5), k3 = Num(4294967301.0);
    EXPECT_EQ(RValue_ToKey32(&k1), 3u);
    EXPECT_EQ(RValue_ToKey32(&k2), 0xFFFFFFFFu);
    EXPECT_EQ(RValue_ToKey32(&k3), 5u);
    const RValue array = Arr({Num(1)});
    // The key of an array is the low half of the address of its items, where the pointer
    // conversion gives the address of the array record.
    EXPECT_EQ(RValue_ToKey32(&array), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(array.pRefArray->items)));
    const RValue ptr = Raw(VALUE_PTR, 0x1122334455667788LL);
    EXPECT_EQ(RValue_ToKey32(&ptr), 0x55667788u);

    Errors e;
    // The hash and the key each raise an error for an unset value, hence the count of two.
    const RValue unset = Raw(VALUE_UNSET);
    EXPECT_EQ(RValue_ToHash(&unset), 0);
    EXPECT_EQ(RValue_ToKey32(&unset), 0u);
    EXPECT_EQ(e.Count(), 2);
    EXPECT_EQ(e.Last(), "HASH argument is unset");
}

// --- text form -------------------------------------------------------------------

std::string Print(const RValue& v, int32_t capacity = 256) {
    // The append call takes the cursor, the start and the capacity by address, because it may move
    // the buffer to a larger one and must then update all three. The text has to be copied and
    // freed through the updated start. The buffer begins as an empty terminated string.
    char* start = static_cast<char*>(VN_ALLOC(capacity, false));
    start[0] = '\0';
    char* cursor = start;
    RValue_AppendText(&cursor, &start, &capacity, &v);
    EXPECT_EQ(*cursor, '\0');
    // Strictly less, so that the terminator lies inside the buffer too.
    EXPECT_LT(cursor - start, capacity);
    std::string s(start, cursor);
    VN_FREE(start);
    return s;
}

TEST_F(ConversionTest, TextForms) {
    // Whole numbers that fit an int64 print without decimals, others with two. So -2^63 prints in
    // full, while 1e20 is whole but too large and gets ".00". 0.125 lies exactly between two
    // results and prints as 0.12. A string is quoted inside an array but not on its own. An array
    // value without an array prints the same warning as a cycle.
    const struct {
        RValue v;
        const char* text;
    } cases[] = {
        {Num(3), "3"},
        {Num(2.5), "2.50"},
        {Num(0.5), "0.50"},
        {Num(-0.004), "-0.00"},
        {Num(0.125), "0.12"},
        {Num(-0.0), "0"},
        {Num(1e20), "100000000000000000000.00"},
        {Num(-9223372036854775808.0), "-9223372036854775808"},
        {Num(kNaN), "NaN"},
        {Num(kInf), "inf"},
        {Num(-kInf), "-inf"},
        {Bool(true), "1"},
        {Bool(false), "0"},
        {Int32(-5), "-5"},
        {Raw(VALUE_INT64, INT64_MIN), "-9223372036854775808"},
        {Str("hi \"there\""), "hi \"there\""},
        {Str(nullptr), ""},
        {Raw(VALUE_STRING), ""},
        {Raw(VALUE_PTR, 0xABCDEF), "0000000000ABCDEF"},
        {Raw(VALUE_PTR), "null"},
        {Raw(VALUE_UNDEFINED), "undefined"},
        {Ref(0x08000001, 2), "ref buffer 2"},
        {Ref(0x02000002, -1), "ref ds_map -1"},
        {Ref(0x7F, 3), "ref unknown 3"},
        {Raw(VALUE_OBJECT), "null"},
        {Raw(VALUE_VEC3), ""},
        {Raw(VALUE_NULL), ""},
        {Raw(VALUE_ACCESSOR, 8), ""},
        {Raw(40), ""},
        {Arr({Num(1), Num(2)}), "[ 1,2 ]"},
        {Arr({}), "[  ]"},
        {Arr({Str("hi"), Arr({Str("in"), Int32(3)}), Num(0.5)}), "[ \"hi\",[ \"in\",3 ],0.50 ]"},
        {Raw(VALUE_ARRAY), "\"Warning: recursive array found\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Print(c.v), c.text);
    // Every array print that raised the nesting level must have lowered it again.
    EXPECT_EQ(g_PrintNestingLevel, 0);
}

// A getter with a fixed result: it ignores the object and the arguments, so a printed 7 can come
// from nowhere else.
void ReadSeven(RValue* result, QXObjectBase*, QXObjectBase*, int32_t, RValue**) { RValue_FromReal(result, 7.0); }

// An item holding a "Property" accessor prints what its getter gives, as an
// indexed read of the item would.
TEST_F(ConversionTest, ArrayItemsArePrintedThroughTheirAccessors) {
    // The accessor sits in the array as an ordinary item; printing must call its getter and not
    // print the accessor object itself.
    RValue owner = Struct();
    const RValue accessor = Obj(Property_Create(owner.pObj, ReadSeven, nullptr));
    EXPECT_EQ(Print(Arr({Num(1), accessor})), "[ 1,7 ]");
    EXPECT_EQ(g_PrintNestingLevel, 0);
}

// Does nothing, as the test needs just its name and row in the function table.
void PrintedBuiltin(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// Asset handles print the asset's name where its table has one, else the
// index; handles that are not assets always print the index.
TEST_F(ConversionTest, AssetRefsPrintTheAssetsName) {
    // The tables are global. Each is emptied or set up afresh first, so that entries from other
    // tests cannot give a name to an index that should have none.
    Function_FreeTable();
    Function_Add("h6_printed_builtin", PrintedBuiltin, 0, 0);
    int32_t row = -1;
    ASSERT_TRUE(Function_Find("h6_printed_builtin", &row));
    Room_Init();
    const int32_t room = Room_Add();
    ASSERT_GE(room, 0);
    const std::string roomName = Room_GetName(room);
    Sprite_ResetTable();
    Font_Init();
    // A sprite of one frame, and a font made from it.
    static const TPageEntry frame{0, 0, 4, 8, 0, 0, 4, 8, 4, 8, 0};
    CSprite one;
    one.width = 4;
    one.height = 8;
    one.frameCount = 1;
    const int32_t sprite = 0;
    // The sprite must be in the table, with its page entry, before the font is made from it.
    Sprite_Insert(sprite, one, "spr_x")->pageEntries = new const TPageEntry*[1]{&frame};
    const int32_t font = Font_AddSprite(sprite, 65, true, 0);
    ASSERT_GE(font, 0);
    const std::string fontName = Font_GetName(font);

    // Each asset type with a table is asked for an index that exists and for one beyond the
    // entries made here; the second must print the bare number. The room index -1 checks the lower
    // bound as well.
    const struct {
        RValue v;
        std::string text;
    } cases[] = {
        {Ref(kRefTypeAssetBase + 5, row), "ref script h6_printed_builtin"},
        {Ref(kRefTypeAssetBase + 5, row + 50), "ref script " + std::to_string(row + 50)},
        {Ref(kRefTypeAssetBase + 3, room), "ref room " + roomName},
        {Ref(kRefTypeAssetBase + 3, room + 1), "ref room " + std::to_string(room + 1)},
        {Ref(kRefTypeAssetBase + 3, -1), "ref room -1"},
        {Ref(kRefTypeAssetBase + 1, sprite), "ref sprite spr_x"},
        {Ref(kRefTypeAssetBase + 1, sprite + 1), "ref sprite " + std::to_string(sprite + 1)},
        {Ref(kRefTypeAssetBase + 6, font), "ref font " + fontName},
        {Ref(kRefTypeAssetBase + 6, font + 1), "ref font " + std::to_string(font + 1)},
        // Tables not built yet, and tilemaps, which have no names.
        {Ref(kRefTypeAssetBase + 4, 0), "ref path 0"},
        {Ref(kRefTypeAssetBase + 12, 0), "ref tilemap 0"},
        {Ref(0x08000001, 0), "ref buffer 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Print(c.v), c.text);
    // Undone in reverse for the font and its sprite: the font goes before the sprite it was made
    // from.
    Font_Init();
    Sprite_ResetTable();
    Room_FreeAll();
    Function_FreeTable();
}

// The object a value designates: objects themselves; numbers and object or
// instance refs through the instance lookup; nothing for other kinds.
TEST_F(ConversionTest, ResolveObjectFindsTheDesignatedObject) {
    RValue s = Struct();
    EXPECT_EQ(RValue_ResolveObject(&s), s.pObj);
    // For these kinds the result is null without an error, as they do not name an instance. The
    // pointer value holds a made-up address that must not be followed, and the ref is a sprite,
    // not an object.
    for (const RValue& v : {Str("x"), Raw(VALUE_UNDEFINED), Raw(VALUE_PTR, 8), Ref(kRefTypeAssetBase + 1, 3)}) {
        Errors errors;
        EXPECT_EQ(RValue_ResolveObject(&v), nullptr);
        EXPECT_EQ(errors.Count(), 0);
    }
    // No instance exists: the lookup is made, and says so.
    for (const RValue& v : {Num(12), Int32(12), Int64(12), Ref(kRefTypeInstance, 12), Ref(kRefTypeAssetBase, 12)}) {
        // Made anew for each value, so the error read below was raised by that value and not by
        // the one before it.
        Errors errors;
        EXPECT_EQ(RValue_ResolveObject(&v), nullptr);
        EXPECT_EQ(errors.Last(), "Unable to find any instance for object index '12' name '(null)'");
    }
}

TEST_F(ConversionTest, ContainersMetAgainInsideThemselvesAreCutOff) {
    RValue a = Arr({Num(1), Num(0)});
    // Replaces the second item with the array itself. Printing it writes the 1, meets the same
    // array again and puts the warning in its place instead of recursing without end.
    RValue_CopyInit(&a.pRefArray->items[1], &a);
    EXPECT_EQ(Print(a), "[ 1,\"Warning: recursive array found\" ]");

    // The same array twice side by side is not a cycle.
    const RValue inner = Arr({Num(7)});
    // An array counts as met only while it is being printed. Its mark is gone by the time the
    // second copy is reached, so both print in full.
    EXPECT_EQ(Print(Arr({inner, inner})), "[ [ 7 ],[ 7 ] ]");

    // A struct inside its own array is cut off when met again.
    RValue s = Struct();
    EXPECT_EQ(Print(s), "");
    // Marks the struct by hand as one that is being printed, which gives the state of a struct met
    // inside its own text.
    PrintSet_Add(s.pObj);
    EXPECT_EQ(Print(Arr({s})), "[ \"Warning: recursive struct found\" ]");
    // The mark was set by hand, so it must be removed by hand; left in place, it would cut off
    // this struct in later prints.
    PrintSet_Remove(s.pObj);
    EXPECT_FALSE(PrintSet_Contains(s.pObj));
    EXPECT_EQ(g_PrintNestingLevel, 0);
}

TEST_F(ConversionTest, PrintSetKeepsAddressesSorted) {
    // Only the addresses of the slots matter, and they rise with the index. The even slots go in
    // upward and the odd ones downward, so most of the second group must be inserted between
    // existing entries.
    std::vector<int> slots(40);
    // Interleaved order, past the first capacity of 10.
    for (int i = 0; i < 40; i += 2) PrintSet_Add(&slots[i]);
    for (int i = 39; i > 0; i -= 2) PrintSet_Add(&slots[i]);
    for (int& s : slots) EXPECT_TRUE(PrintSet_Contains(&s));
    // Removes slots 0, 3, 6 and so on up to 39, which is 14 of the 40. The next loop checks that
    // the other 26 survived the removals, including the first and last neighbours.
    for (int i = 0; i < 40; i += 3) PrintSet_Remove(&slots[i]);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(PrintSet_Contains(&slots[i]), i % 3 != 0) << i;
    for (int i = 0; i < 40; ++i)
        if (i % 3 != 0) PrintSet_Remove(&slots[i]);
    for (int& s : slots) EXPECT_FALSE(PrintSet_Contains(&s));

    testing::internal::CaptureStdout();
    // The set is empty by now. Removing an absent address must print the message and return, not
    // damage the set or stop the program.
    PrintSet_Remove(&slots[0]);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("This should not happen"), std::string::npos);
}

TEST_F(ConversionTest, OutputGrowsAndUnsetIsRefused) {
    // Starting from one byte the text grows as often as needed.
    std::string expected = "[ ";
    std::vector<RValue> items;
    for (int i = 0; i < 200; ++i) expected += (i ? "," : "") + std::to_string(i * 1000);
    expected += " ]";
    // The array is filled by hand because its length is not a fixed list. The items run from 0 to
    // 199000 in steps of 1000.
    RValue a = Arr({});
    RefCountedArray* r = a.pRefArray;
    r->items = static_cast<RValue*>(VN_ALLOC(200 * sizeof(RValue), true));
    r->length = r->capacity = 200;
    for (int i = 0; i < 200; ++i) RValue_FromReal(&r->items[i], i * 1000);
    // A capacity of one byte has room for the terminator alone, so the first character already
    // forces growth.
    EXPECT_EQ(Print(a, 1), expected);

    Errors e;
    // An unset item adds no text, but its separators stay, and the items after it are still
    // printed.
    EXPECT_EQ(Print(Arr({Num(1), Raw(VALUE_UNSET), Num(2)})), "[ 1,,2 ]");
    EXPECT_EQ(e.Count(), 1);
    EXPECT_EQ(e.Last(), "STRING argument is unset");
}

TEST_F(ConversionTest, TextBufferAppends) {
    TextBuffer b{};
    // Growth takes one and a half times the size needed: 10 bytes give a capacity of 15.
    char* end = TextBuffer_Reserve(&b, 10);
    EXPECT_EQ(b.capacity, 15u);
    EXPECT_EQ(end, b.text);
    // The first string is appended unquoted because it is a value on its own; the one inside the
    // array gets quotes. Together that makes 6 + 7 = 13 characters.
    const RValue values[] = {Str("x="), Num(2.5), Arr({Str("s")})};
    for (const RValue& v : values) TextBuffer_AppendValue(&b, &v);
    EXPECT_STREQ(b.text, "x=2.50[ \"s\" ]");
    EXPECT_EQ(b.length, 13u);
    EXPECT_GT(b.capacity, b.length);
    // No growth while the request fits before the terminator.
    const uint32_t capacity = b.capacity;
    // Length plus request comes to one less than the capacity, which leaves the last byte for the
    // terminator.
    TextBuffer_Reserve(&b, capacity - b.length - 1);
    EXPECT_EQ(b.capacity, capacity);
    // One byte more makes length plus request equal to the capacity. That leaves no room for the
    // terminator, so the buffer grows by half, and the text must survive the move.
    TextBuffer_Reserve(&b, capacity - b.length);
    EXPECT_EQ(b.capacity, capacity * 3 / 2);
    EXPECT_STREQ(b.text, "x=2.50[ \"s\" ]");
    TextBuffer_Free(&b);
}

// --- parsing -------------------------------------------------------------------------

TEST_F(ConversionTest, ParseNumbers) {
    enum Parser { Real, I64, I32 };
    // The value is checked for failed parses too: it is what was read before the text went wrong.
    // The integer parsers skip underscores, even doubled or trailing ones, while the real parser
    // stops at one in a decimal number. Decimal integers beyond the unsigned range stop at its
    // maximum and read back as -1, but hex and binary digits keep just the low bits, so
    // 0x1_0000_0001 is 1 as an int32. A minus sign negates the unsigned number: -4294967295 gives
    // 1.
    const struct {
        Parser parser;
        const char* text;
        bool strict;
        bool ok;
        double value;
    } cases[] = {
        {Real, "0x1F", true, true, 31},
        {Real, "0xFF_FF", true, true, 65535},
        {Real, "0xff_ff", true, false, 255},
        {Real, "0xff_ff", false, true, 255},
        {Real, "0b1010_1010", true, true, 170},
        {Real, "0x", true, false, 0},
        {Real, "0b2", true, false, 0},
        {Real, "12abc", true, false, 12},
        {Real, "12abc", false, true, 12},
        {Real, "  -2.5e3", true, true, -2500},
        {Real, "+.5", true, true, 0.5},
        {Real, "1_000", true, false, 1},
        {Real, "1e400", true, true, kInf},
        {Real, "-INFINITY", true, true, -kInf},
        {Real, "ref 5", true, true, 5},
        {Real, "ref 5x", true, false, 5},
        {Real, "ref 5x", false, true, 5},
        {Real, "ref sprite", true, false, 0},
        {Real, "refs", true, false, 0},
        {Real, " 0x10", true, false, 0},
        {Real, "abc", false, false, 0},
        {Real, "", false, false, 0},
        {I64, "1_000_000", true, true, 1000000},
        {I64, "1__000", true, true, 1000},
        {I64, "1_", true, true, 1},
        {I64, "1_x", true, false, 1},
        {I64, "-42", true, true, -42},
        {I64, "-18446744073709551615", true, true, 1},
        {I64, "99999999999999999999", true, true, -1},
        {I64, "0x7FFF_FFFF_FFFF_FFFF", true, true, 9223372036854775807.0},
        {I64, "0b1_0000000000000000000000000000000000000000000000000000000000000000", true, true, 0},
        {I64, "0xFF", true, true, 255},
        {I64, "0X1F", true, false, 0},
        {I64, "1.5", false, true, 1},
        {I64, "1.5", true, false, 1},
        {I64, "x", false, false, 0},
        {I32, "1_000_000", true, true, 1000000},
        {I32, "4294967295", true, true, -1},
        {I32, "99999999999", true, true, -1},
        {I32, "0xFFFF_FFFF", true, true, -1},
        {I32, "0x1_0000_0001", true, true, 1},
        {I32, "0b1_1", true, true, 3},
        {I32, "-7", true, true, -7},
        {I32, "-4294967295", true, true, 1},
        {I32, "-4294967296", true, true, -1},
        {I32, "7 ", true, false, 7},
    };
    for (const auto& c : cases) {
        // Set for each row, as the same text can pass leniently and fail strictly, such as
        // "12abc".
        g_StrictNumberParsing = c.strict;
        bool ok;
        double value;
        if (c.parser == Real) {
            ok = String_ParseReal(c.text, &value);
        } else if (c.parser == I64) {
            // No row expects -99, so a parser that leaves its output untouched is noticed, even
            // where it reports failure.
            int64_t i = -99;
            ok = String_ParseInt64(c.text, &i);
            // Compared as a double to share one column. 0x7FFFFFFFFFFFFFFF is rounded to 2^63 by
            // this, but so is the expected literal.
            value = static_cast<double>(i);
        } else {
            int32_t i = -99;
            ok = String_ParseInt32(c.text, &i);
            value = i;
        }
        EXPECT_EQ(ok, c.ok) << c.text << " strict " << c.strict;
        EXPECT_EQ(value, c.value) << c.text << " strict " << c.strict;
    }
    // Tested apart from the table because NaN does not compare equal to itself.
    double nan = 0;
    EXPECT_TRUE(String_ParseReal("nan", &nan));
    EXPECT_TRUE(std::isnan(nan));
}

TEST_F(ConversionTest, ParseBool) {
    // Numbers in text follow the same rule as real values, so "0.5" is false and "0.51" true. The
    // words ignore letter case but allow no trailing space. Since the variable starts out true,
    // the failing rows expect true: it was not touched.
    const struct {
        const char* text;
        bool ok;
        bool value;
    } cases[] = {
        {"TRUE", true, true}, {"true", true, true}, {"fAlSe", true, false}, {"2", true, true},
        {"0.5", true, false}, {"0.51", true, true}, {"0x1", true, true}, {"yes", false, true},
        {"true ", false, true}, {"", false, true},
    };
    for (const auto& c : cases) {
        bool b = true;  // left as it is on failure
        EXPECT_EQ(String_ParseBool(c.text, &b), c.ok) << c.text;
        EXPECT_EQ(b, c.value) << c.text;
    }
}

// --- value records --------------------------------------------------------------------

std::vector<uint8_t> Write(const RValue& v, uint32_t alignment = 1) {
    // The writer starts without a buffer and allocates as it goes. Only the used part is copied
    // out, before the writer's memory is freed.
    ValueRecordWriter w{nullptr, 0, 0, alignment};
    RValue_WriteRecord(&v, &w);
    std::vector<uint8_t> bytes(w.data, w.data + w.used);
    ValueRecordWriter_Free(&w);
    return bytes;
}

// The position is where the reader stopped, which lets a test see whether a record was consumed
// whole.
struct ReadResult {
    bool ok;
    RValue v;
    size_t position;
};
ReadResult Read(const std::vector<uint8_t>& bytes, uint32_t alignment = 1) {
    // The reader works directly on the caller's bytes, starting at position 0. Its alignment must
    // be the one used for writing, or the fields are looked for at the wrong places.
    ValueRecordReader r{bytes.data(), bytes.size(), 0, alignment};
    ReadResult result{};
    result.ok = RValue_ReadRecord(&result.v, &r);
    result.position = r.position;
    return result;
}

// Appends the bytes of a value as they lie in memory, without padding, so expected records can be
// put together field by field.
template <class T>
void Put(std::vector<uint8_t>& bytes, T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}

TEST_F(ConversionTest, RecordLayout) {
    // An array is its kind 2 and its length, followed by each item as a record of its own. The
    // number is kind 0 with eight bytes, the string kind 1 with its terminated text and no length:
    // 4 + 4 + 12 + 7 = 27 bytes.
    std::vector<uint8_t> expected;
    Put<uint32_t>(expected, 2);
    Put<int32_t>(expected, 2);
    Put<uint32_t>(expected, 0);
    Put<double>(expected, 1.0);
    Put<uint32_t>(expected, 1);
    expected.insert(expected.end(), {'h', 'i', 0});
    EXPECT_EQ(Write(Arr({Num(1), Str("hi")})), expected);

    // With alignment 8 each field starts on a multiple of 8.
    std::vector<uint8_t> aligned;
    // The kind takes bytes 0 to 3, four zero bytes fill up to 8, and the value follows there.
    // Nothing is added after the last field, so the record has 12 bytes.
    Put<uint32_t>(aligned, 7);
    Put<uint32_t>(aligned, 0);
    Put<int32_t>(aligned, -3);
    EXPECT_EQ(Write(Int32(-3), 8), aligned);

    // Kinds a record cannot carry write their kind only; a string without
    // text is the byte 4.
    EXPECT_EQ(Write(Struct()), (std::vector<uint8_t>{6, 0, 0, 0}));
    EXPECT_EQ(Write(Raw(VALUE_UNSET)), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(Write(Str(nullptr)), (std::vector<uint8_t>{1, 0, 0, 0, 4, 0}));
}

// Joins the kind to the text because the text alone is ambiguous: true and the number 1 both print
// as "1", and null prints as nothing, like an empty string.
std::string Describe(const RValue& v) { return std::string(RValue_KindName(&v)) + ":" + Print(v); }

TEST_F(ConversionTest, RecordsRoundTrip) {
    const RValue values[] = {
        Arr({Num(1.5), Str("hi"), Arr({Arr({Int32(-9)}), Str("")}), Bool(true), Raw(VALUE_UNDEFINED),
             Raw(VALUE_INT64, INT64_MIN), Ref(0x01000001, 4), Raw(VALUE_NULL), Arr({})}),
        Num(-0.0),
        Str("text with spaces"),
    };
    // The alignment is not stored in the record, so the same one is passed to the writer and the
    // reader.
    for (uint32_t alignment : {1u, 4u, 8u}) {
        for (const RValue& v : values) {
            const std::vector<uint8_t> bytes = Write(v, alignment);
            Errors e;
            const ReadResult r = Read(bytes, alignment);
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(e.Count(), 0) << e.Last();
            // The reader must stop exactly at the end, with no bytes left over.
            EXPECT_EQ(r.position, bytes.size());
            EXPECT_EQ(Describe(r.v), Describe(v));
            // Writing the result again finds what the text hides: the kinds of nested items, and
            // the sign of -0.0, which prints as "0".
            EXPECT_EQ(Write(r.v, alignment), bytes);
        }
    }
    const ReadResult unset = Read(Write(Raw(VALUE_UNSET)));
    EXPECT_TRUE(unset.ok);
    EXPECT_EQ(unset.v.kind, VALUE_UNSET);
    // A read array is counted once when copy-on-write is on.
    g_ArrayCopyOnWrite = true;
    const ReadResult counted = Read(Write(Arr({Num(1)})));
    // Switched off before the checks, because a failing ASSERT leaves the test at once and would
    // leave the global on for the tests after it.
    g_ArrayCopyOnWrite = false;
    ASSERT_EQ(counted.v.kind, VALUE_ARRAY);
    EXPECT_EQ(counted.v.pRefArray->refCount, 1);
    EXPECT_EQ(counted.v.pRefArray->capacity, 1);
    // The holder and the array must point at each other, as they do for an array made by Arr.
    EXPECT_EQ(counted.v.pRefArray->holder->array, counted.v.pRefArray);
}

TEST_F(ConversionTest, ObjectsReadBackAsUndefined) {
    // Their records hold a kind and no content, so there is nothing to rebuild. Reading succeeds
    // and gives undefined with a null pointer, not an object value that points nowhere.
    for (const RValue& v : {Struct(), Method(), Raw(VALUE_ACCESSOR, 64)}) {
        const ReadResult r = Read(Write(v));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.v.kind, VALUE_UNDEFINED);
        EXPECT_EQ(r.v.ptr, nullptr);
    }
}

TEST_F(ConversionTest, WritingCutsOffCyclesAndDepth) {
    RValue a = Arr({Num(1), Num(0)});
    RValue_CopyInit(&a.pRefArray->items[1], &a);
    Errors e;
    // The error comes from writing: the array inside itself is written as undefined. The record is
    // therefore finite and valid, and reads back without a further error.
    const ReadResult r = Read(Write(a));
    EXPECT_EQ(e.Count(), 1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Print(r.v), "[ 1,undefined ]");

    RValue deep = Num(1);
    // Wraps the number in five arrays more than the limit allows. The writer cuts at the limit
    // with a single error, not one for each level left out.
    for (int i = 0; i < kValueRecordMaxDepth + 5; ++i) deep = Arr({deep});
    Errors d;
    const ReadResult back = Read(Write(deep));
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(d.Count(), 1);
    int depth = 0;
    // Follows the first item down until it is no longer an array, counting the levels that were
    // kept.
    for (RValue v = back.v; v.kind == VALUE_ARRAY; v = v.pRefArray->items[0]) ++depth;
    EXPECT_EQ(depth, kValueRecordMaxDepth);
}

TEST_F(ConversionTest, HostileRecordsAreRefused) {
    // Builds a record from 32-bit words, for kinds, lengths and values alike.
    auto record = [](std::initializer_list<int32_t> words) {
        std::vector<uint8_t> bytes;
        for (int32_t w : words) Put(bytes, w);
        return bytes;
    };
    std::vector<uint8_t> deep;
    // Runs once more than the limit, so the nesting is one array too deep, the smallest depth that
    // must be refused. Each level is kind 2 with length 1, and the innermost item is an undefined,
    // kind 5.
    for (int i = 0; i <= kValueRecordMaxDepth; ++i) {
        Put<int32_t>(deep, 2);
        Put<int32_t>(deep, 1);
    }
    Put<int32_t>(deep, 5);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"kind 16", record({16}), "RValue_ReadRecord: unknown value kind 16"},
        {"negative kind", record({-1}), "RValue_ReadRecord: unknown value kind -1"},
        {"kind above unset", record({0x1000000}), "RValue_ReadRecord: unknown value kind 16777216"},
        {"unknown item kind", record({2, 2, 5, 99}), "RValue_ReadRecord: unknown value kind 99"},
        {"negative length", record({2, -1}), "RValue_ReadRecord: array length -1 does not fit the record"},
        {"huge length", record({2, 0x7FFFFFFF, 5}),
         "RValue_ReadRecord: array length 2147483647 does not fit the record"},
        {"length past the end", record({2, 3, 5, 5}),
         "RValue_ReadRecord: array length 3 does not fit the record"},
        {"empty", {}, "RValue_ReadRecord: record is truncated"},
        {"short kind", {1, 0}, "RValue_ReadRecord: record is truncated"},
        {"number cut", record({0, 0}), "RValue_ReadRecord: record is truncated"},
        {"unterminated text", {1, 0, 0, 0, 'a', 'b'}, "RValue_ReadRecord: record is truncated"},
        {"too deep", deep, "RValue_ReadRecord: arrays nested too deep"},
    };
    for (const auto& c : cases) {
        Errors e;
        const ReadResult r = Read(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        // A refused record must leave an undefined value with a null pointer, even if some items
        // were read before the bad one, as in the row with kind 99.
        EXPECT_EQ(r.v.kind, VALUE_UNDEFINED) << c.what;
        EXPECT_EQ(r.v.ptr, nullptr) << c.what;
        EXPECT_EQ(e.Last(), c.error) << c.what;
        EXPECT_LE(r.position, c.bytes.size()) << c.what;
    }

    // A pointer is never taken from a record; the record after it still reads.
    std::vector<uint8_t> bytes;
    // The pointer record takes 4 + 8 = 12 bytes. The reader must step over the address as well as
    // refuse it, or the int32 record behind it would be read from the wrong place.
    Put<int32_t>(bytes, 3);
    Put<uint64_t>(bytes, 0xDEADBEEF);
    Put<int32_t>(bytes, 7);
    Put<int32_t>(bytes, 11);
    ValueRecordReader r{bytes.data(), bytes.size(), 0, 1};
    Errors e;
    RValue p{}, next{};
    // Reading returns true although an error is raised: the value becomes undefined, and the
    // record still counts as read.
    EXPECT_TRUE(RValue_ReadRecord(&p, &r));
    EXPECT_EQ(p.kind, VALUE_UNDEFINED);
    EXPECT_EQ(p.ptr, nullptr);
    EXPECT_EQ(e.Last(), "RValue_ReadRecord: pointer values cannot be read from a record");
    EXPECT_TRUE(RValue_ReadRecord(&next, &r));
    EXPECT_EQ(next.kind, VALUE_INT32);
    EXPECT_EQ(next.v32, 11);
}

TEST_F(ConversionTest, EveryCutOfAValidRecordIsRefused) {
    const std::vector<uint8_t> bytes =
        Write(Arr({Num(2), Str("abc"), Arr({Int32(1), Raw(VALUE_INT64, 5)}), Ref(0x08000004, 1)}), 4);
    // Tries each shorter length, from no bytes to all but the last, so the cuts fall inside kinds,
    // lengths, text and numbers at both nesting levels.
    for (size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        Errors e;
        const ReadResult r = Read(cut, 4);
        EXPECT_FALSE(r.ok) << n;
        EXPECT_EQ(r.v.kind, VALUE_UNDEFINED) << n;
        EXPECT_GE(e.Count(), 1) << n;
    }
}

// --- nursery ----------------------------------------------------------------------------

TEST(Nursery, ChunksGrowByHalfAndTheResetKeepsTheLargest) {
    // The nursery is global; releasing it first makes the sizes below independent of earlier
    // allocations.
    Nursery_Release();
    char* a = static_cast<char*>(Nursery_Alloc(100));
    NurseryStats s = Nursery_GetStats();
    EXPECT_EQ(s.chunkCount, 1);
    // A new chunk has one and a half times the larger of the request and the size reached so far:
    // 100 gives 150, which leaves 50.
    EXPECT_EQ(s.sizeReached, 150u);
    EXPECT_EQ(s.remaining, 50u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a[i], 0);

    // The 50 bytes left are too few, so a second chunk of 150 * 3 / 2 = 225 is made, and 125
    // remain.
    char* b = static_cast<char*>(Nursery_Alloc(100));
    s = Nursery_GetStats();
    EXPECT_EQ(s.chunkCount, 2);
    EXPECT_EQ(s.sizeReached, 225u);
    EXPECT_EQ(s.remaining, 125u);
    std::memset(b, 'b', 100);

    // Only the last allocation can be given back.
    Nursery_FreeLast(a);
    Nursery_FreeLast(nullptr);
    EXPECT_EQ(Nursery_GetStats().remaining, 125u);
    Nursery_FreeLast(b);
    // Giving back the last 100 bytes makes all 225 free again, and the next allocation starts at
    // the same address.
    EXPECT_EQ(Nursery_GetStats().remaining, 225u);
    EXPECT_EQ(Nursery_Alloc(10), b);
    Nursery_FreeLast(b);
    Nursery_FreeLast(b);  // no longer the last one
    EXPECT_EQ(Nursery_GetStats().remaining, 225u);

    // After the reset there is one main block of the largest size reached, and no chunks. Pointers
    // handed out earlier must not be used any more.
    Nursery_Reset();
    s = Nursery_GetStats();
    EXPECT_EQ(s.mainSize, 225u);
    EXPECT_EQ(s.remaining, 225u);
    EXPECT_EQ(s.chunkCount, 0);
    // Later frames allocate from the main block until it is full.
    char* c = static_cast<char*>(Nursery_Alloc(200));
    char* d = static_cast<char*>(Nursery_Alloc(25));
    // The two allocations lie side by side without padding and fill the 225 bytes exactly, so the
    // single byte asked for next needs a chunk.
    EXPECT_EQ(d, c + 200);
    EXPECT_EQ(Nursery_GetStats().chunkCount, 0);
    Nursery_Alloc(1);
    s = Nursery_GetStats();
    EXPECT_EQ(s.chunkCount, 1);
    // 225 * 3 / 2 is 337.5, cut to 337.
    EXPECT_EQ(s.sizeReached, 337u);
    Nursery_Reset();
    EXPECT_EQ(Nursery_GetStats().mainSize, 337u);
    Nursery_Release();
}

}  // namespace
