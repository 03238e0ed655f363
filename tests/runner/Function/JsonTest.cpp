/*
 * Checks JSON reading and writing against fixed texts and against json-c itself. Values go out
 * through F_JsonStringify or JSON_StringifyText and come back through F_JsonParse or JSON_Parse,
 * while separate cases cover the map-based F_JsonEncode and F_JsonDecode and refs to live handles.
 * One callback serves as filter and as reviver; it records the keys it sees and changes its
 * answers by file-scope switches, which the fixture resets before each test. Other cases build the
 * same value twice, by the engine's own path and by json-c, and compare the results, with fixed
 * random seeds so that a failure can be repeated.
 */
#include <json-c/json.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/CommandLine.h"
#include "runner/Code/Exception.h"
#include "runner/Font/Font_Class.h"
#include "runner/Function/Function_Type.h"
#include "runner/Function/Json.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Option/Options.h"
#include "runner/Script/Script.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsTestSupport.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/VariableNames.h"
#include "qxal/Audio_AssetApi.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tools/datafile/DataFileLayout.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

// What the filter and reviver test functions saw, and what they answer.
std::vector<std::string> g_JsonCalls;
// The name the filter treats specially (the second key of the texts below).
std::string g_JsonKeyB = "b";
// Makes the callback answer undefined for the key in g_JsonKeyB; other keys still get their value
// back.
bool g_JsonAnswerUndefinedFor_b = false;
bool g_JsonThrowFromFilter = false;
// When set, the filter grows this struct and this array while they are being
// converted.
QXObjectBase* g_JsonMutateStruct = nullptr;
RValue* g_JsonMutateArray = nullptr;

// args[0] is the key, an empty string for the root and the decimal index for an array item;
// args[1] is the value. The value is handed back unchanged unless a switch says otherwise, and a
// call with fewer than two arguments leaves result as it came in.
RValue& RecordingCallback(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    const std::string key = argc > 0 && RValue_Kind(args[0]) == VALUE_STRING && args[0]->pRefString != nullptr
                                ? RefCountedString_Text(args[0]->pRefString)
                                : "?";
    g_JsonCalls.push_back(key);
    if (g_JsonThrowFromFilter && key == g_JsonKeyB) {
        // The exception is built from the text, and the local reference is released before the
        // throw because nothing after it would run.
        RValue thrown;
        RValue_InitString(&thrown, "filter failed");
        QXVNLException e(&thrown);
        RValue_FreeIfCounted(&thrown);
        throw e;
    }
    // Fires at the first array item, when both the struct and its array are being walked. It
    // writes elements 10 to 209, so the array ends at length 210, and the struct gains 200 members
    // in the same walk.
    if (g_JsonMutateStruct != nullptr && key == "0") {
        RValue n;
        RValue_FromReal(&n, 7);
        for (int i = 0; i < 200; ++i) {
            g_JsonMutateStruct->Add(("extra" + std::to_string(i)).c_str(), &n, kPropertyDefault);
            Array_SetElement(g_JsonMutateArray, &n, nullptr, 10 + i);
        }
    }
    if (g_JsonAnswerUndefinedFor_b && key == g_JsonKeyB) {
        result.v64 = 0;
        result.flags = 0;
        result.kind = VALUE_UNDEFINED;
    } else if (argc > 1) {
        RValue_CopyInit(&result, args[1]);
    }
    return result;
}

// Sets strict parsing and picks two member names with a known listing order for each test.
// Stringify and Parse call the builtins directly, with a result that starts undefined and an
// argument array.
class JsonTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        JSON_Init();
        // A test that ends early through a failed ASSERT can leave these set, so they are cleared
        // on the way in rather than on the way out.
        g_JsonCalls.clear();
        g_JsonAnswerUndefinedFor_b = false;
        g_JsonThrowFromFilter = false;
        g_JsonMutateStruct = nullptr;
        g_JsonMutateArray = nullptr;
        PickKeysInMapOrder();
        savedOptions_ = g_OptionBits;
        // With this bit clear, text after the end of the JSON is an error; StrictTrailingText sets
        // the bit itself and TearDown puts the old options back.
        g_OptionBits &= ~(uint64_t(1) << kOptionJsonAllowTrailing);
    }
    void TearDown() override {
        g_OptionBits = savedOptions_;
        DsTest::TearDown();
    }

    // The argument count is 3 only with a filter, so a plain call looks to the builtin like one
    // without a third argument. An exception from the filter passes straight through to the test.
    std::string Stringify(const RValue& v, bool pretty = false, const RValue* filter = nullptr) {
        RValue args[3] = {v, Undefined(), Undefined()};
        RValue_FromBool(&args[1], pretty);
        if (filter != nullptr) args[2] = *filter;
        RValue result = Undefined();
        F_JsonStringify(result, nullptr, nullptr, filter != nullptr ? 3 : 2, args);
        std::string text = TextOf(&result);
        RValue_FreeIfCounted(&result);
        return text;
    }
    // The parsed value (the caller's to release) or undefined.
    RValue Parse(const char* text, const RValue* reviver = nullptr, bool keepAt = false) {
        // Three arguments are passed each time: an undefined reviver means none, and keepAt true
        // leaves marker texts such as @@nan$$ as strings instead of turning them into values.
        RValue args[3] = {Str(text), Undefined(), Undefined()};
        if (reviver != nullptr) args[1] = *reviver;
        RValue_FromBool(&args[2], keepAt);
        RValue result = Undefined();
        F_JsonParse(result, nullptr, nullptr, 3, args);
        return result;
    }
    std::string RoundTrip(const char* text) {
        RValue v = Parse(text);
        std::string out = Stringify(v);
        RValue_FreeIfCounted(&v);
        return out;
    }
    RValue Method() {
        RValue m;
        RValue_NewMethod(&m, RecordingCallback, nullptr);
        return m;
    }
    static RValue Ref(uint32_t type, int32_t index) {
        RValue v;
        Ds_MakeHandle(&v, type, index);
        return v;
    }
    // An array value whose single item is the given value.
    static RValue ArrayOf(const RValue& item) {
        RValue a;
        a.pRefArray = Array_Create();
        a.flags = 0;
        a.kind = VALUE_ARRAY;
        Array_SetElement(&a, &item, nullptr, 0);
        return a;
    }

    // The text with $a and $b replaced by the two keys.
    std::string Keyed(std::string text) const {
        // Takes two characters per match, so "$a" becomes the first key and a "$" followed by
        // anything else the second. The loop ends because the keys hold no "$"; marker texts that
        // contain one must not be passed through here.
        for (size_t at; (at = text.find('$')) != std::string::npos;) {
            text.replace(at, 2, text[at + 1] == 'a' ? keyA_ : keyB_);
        }
        return text;
    }

private:
    // Members land in bucket (slot + 1) & 7 of a new member map, and slots are
    // given on first use, so which of two names a struct lists first depends
    // on what ran before. Two fresh names with following buckets list in this
    // order.
    void PickKeysInMapOrder() {
        // Static, so a name is not reused by a later attempt or a later test; a used name would
        // already have its slot.
        static int counter = 0;
        for (;;) {
            const std::string n = std::to_string(++counter);
            keyA_ = "json_a" + n;
            keyB_ = "json_b" + n;
            // The second name gets the slot after this one. Its bucket must not wrap round to 0,
            // or it would be listed first: slot 5 puts the pair in buckets 6 and 7 and is taken,
            // slot 6 gives 7 and 0 and another pair is tried.
            const int32_t first = Variable_FindOrAddSlot(keyA_.c_str());
            Variable_FindOrAddSlot(keyB_.c_str());
            if (((first + 1) & 7) + 2 <= 8) break;
        }
        g_JsonKeyB = keyB_;
    }

    std::string keyA_;
    std::string keyB_;
    uint64_t savedOptions_ = 0;
};

TEST_F(JsonTest, CompactTextsAreByteExact) {
    // A real keeps a decimal point, so 3 prints as 3.0. A 64-bit integer prints bare at 2147483646
    // but as a real at the 32-bit limits themselves, and 2^53 + 1 goes into a marker string in
    // hex, 20000000000001, since a double can't hold it.
    struct Case {
        RValue value;
        const char* text;
    } cases[] = {
        {Real(0.1), "0.10000000000000001"},
        {Real(-0.0), "-0.0"},
        {Real(3), "3.0"},
        {Real(1e21), "1e+21"},
        {Real(std::nan("")), "\"@@nan$$\""},
        {Real(INFINITY), "\"@@infinity$$\""},
        {Real(-INFINITY), "\"@@-infinity$$\""},
        {Int64(2147483647), "2147483647.0"},
        {Int64(-2147483648LL), "-2147483648.0"},
        {Int64(2147483646), "2147483646"},
        {Int64((int64_t(1) << 53) + 1), "\"@i64@20000000000001$i64$\""},
        {Int64(-1), "-1"},
        {Int64(INT64_MIN), "-9.2233720368547758e+18"},
        {Int32(5), "5"},
        {Str("a/b\x1f\"\\\n"), "\"a\\/b\\u001f\\\"\\\\\\n\""},
        {Undefined(), "null"},
        {Ref(kRefTypeDsList, 3), "\"@ref ds_list(3)\""},
        {Ref(0x7FFF0000, 3), "\"@ref unknown\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Stringify(c.value), c.text) << c.text;
    RValue yes;
    RValue_FromBool(&yes, true);
    EXPECT_EQ(Stringify(yes), "true");
    const std::string keyed = Keyed("{\"$a\":1.0,\"$b\":[1.0,2.5]}");
    EXPECT_EQ(RoundTrip(keyed.c_str()), keyed);
}

// Numbers are printed by the engine's own formatter; its texts must be the
// ones json-c's default number printing gives, for every kind of double
// (integral, fractional, huge, tiny, subnormal, negative zero) and integer,
// in both layouts.
TEST_F(JsonTest, NumberTextsMatchTheLibrarysOwnPrinting) {
    // The fixed values crowd around 1e15 to 1e17, where printing with 17 significant digits turns
    // to exponent form, and include the smallest subnormal, the smallest normal and the largest
    // double.
    std::vector<double> reals = {0.0,  -0.0, 1,     -1,      0.1,    1e16,   1e17, 1e21,   1e-5, 1e-7,
                                 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                                 9007199254740993.0, 0.30000000000000004, -1234.5, 42.75,
                                 9999999999999998.0, -9999999999999998.0, 1e15, -1e16, 1e16 + 2};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 3000; ++i) {
        // Random bit patterns spread over the whole exponent range. NaN and infinities are dropped
        // because Stringify writes them as marker strings, which json-c would not. The three lines
        // after add integers up to a million, hundredths up to 1000 and fractions with few binary
        // digits.
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) reals.push_back(d);
        reals.push_back(double(int64_t(rng() % 2000001) - 1000000));
        reals.push_back(double(int64_t(rng() % 200001) - 100000) / 100.0);
        reals.push_back(std::ldexp(double(rng() % 100000), -int(rng() % 30)));
    }
    // Takes over the object: the text is copied first because json-c keeps the printed buffer
    // inside the object that json_object_put frees.
    auto libraryText = [](json_object* o, int flags) {
        std::string text = json_object_to_json_string_ext(o, flags);
        json_object_put(o);
        return text;
    };
    for (const bool pretty : {false, true}) {
        const int flags = pretty ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_PLAIN;
        for (double d : reals) {
            ASSERT_EQ(Stringify(Real(d), pretty), libraryText(json_object_new_double(d), flags)) << d;
        }
        // The 64-bit list stops one short of the 32-bit limits, where Stringify changes to a real;
        // the 32-bit values below include the limits, because an Int32 prints bare there as well.
        for (int64_t v : {int64_t(0), int64_t(-1), int64_t(2147483646), int64_t(-2147483647), int64_t(123456789)}) {
            ASSERT_EQ(Stringify(Int64(v), pretty), libraryText(json_object_new_int64(v), flags)) << v;
        }
        for (int32_t v : {0, -7, 2147483647, -2147483647 - 1}) {
            ASSERT_EQ(Stringify(Int32(v), pretty), libraryText(json_object_new_int64(v), flags)) << v;
        }
    }
}

TEST_F(JsonTest, PrettyAndSpacedLayouts) {
    RValue empty;
    JS_NewStruct(&empty);
    EXPECT_EQ(Stringify(empty, true), "{\n}");
    RValue v = Parse("{\"a\":[1,{\"b\":2}]}");
    EXPECT_EQ(Stringify(v, true), "{\n  \"a\":[\n    1.0,\n    {\n      \"b\":2.0\n    }\n  ]\n}");

    const int32_t m = DsMap_Create();
    char* text = nullptr;
    JSON_MapToText(m, &text);
    EXPECT_STREQ(text, "{ }");
    DsMap_AddReal(m, "a", 1);
    JSON_MapToText(m, &text);
    EXPECT_STREQ(text, "{ \"a\": 1.0 }");
    char* untouched = text;
    // No map 99 exists, so the pointer must come back as it went in. The text itself belongs to
    // the caller and is freed once at the end.
    JSON_MapToText(99, &untouched);
    EXPECT_EQ(untouched, text);
    VN_FREE(text);
}

// Parsed objects are plain structs (the info structs' prototype) carrying the
// class name of the scripts' struct literals.
TEST_F(JsonTest, ParsedObjectsArePlainStructsOfTheLiteralClass) {
    // A struct set up directly gives the prototype to compare with, so the test needs no name for
    // it.
    RValue plain;
    RValue_NewStruct(&plain);
    Struct_SetupPlainObject(&plain);
    RValue v = Parse("{\"a\":{\"b\":1}}");
    ASSERT_EQ(RValue_Kind(&v), uint32_t(VALUE_OBJECT));
    const RValue* inner = v.pObj->FindVariable("a");
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(RValue_Kind(inner), uint32_t(VALUE_OBJECT));
    for (QXObjectBase* o : {v.pObj, inner->pObj}) {
        EXPECT_STREQ(o->className, "___struct___");
        EXPECT_EQ(o->prototype, plain.pObj->prototype);
        EXPECT_NE(o->flags & kObjectFlagExtensible, 0u);
    }
}

TEST_F(JsonTest, ParsedNumbersStringsAndConventions) {
    // An integer becomes a real while it is small and an int64 beyond: 2147483647 is a number,
    // 5000000000 an int64. At the lower end -2147483648 is already an int64. Marker integers are
    // read as hex of up to 16 digits, so 16 f's are -1; with 17 digits, with none, or with a
    // missing tail the text stays a string.
    struct Case {
        const char* text;
        uint32_t kind;
        double real;
        int64_t i64;
        const char* str;
    } cases[] = {
        {"5", VALUE_NUMBER, 5, 0, nullptr},
        {"5000000000", VALUE_INT64, 0, 5000000000LL, nullptr},
        {"-2147483648", VALUE_INT64, 0, -2147483648LL, nullptr},
        {"2147483647", VALUE_NUMBER, 2147483647.0, 0, nullptr},
        // Past the int64 range on either side: reals, never clamped.
        {"9223372036854775807", VALUE_INT64, 0, INT64_MAX, nullptr},
        {"9223372036854775808", VALUE_NUMBER, 9223372036854775808.0, 0, nullptr},
        {"18446744073709551615", VALUE_NUMBER, 18446744073709551615.0, 0, nullptr},
        {"-9223372036854775808", VALUE_INT64, 0, INT64_MIN, nullptr},
        {"-9223372036854775809", VALUE_NUMBER, -9223372036854775809.0, 0, nullptr},
        {"1000000000000000000000000", VALUE_NUMBER, 1e24, 0, nullptr},
        {"-000000000000000000001", VALUE_NUMBER, -1, 0, nullptr},
        {"1e-99999999999999999999", VALUE_NUMBER, 0, 0, nullptr},
        {"true", VALUE_BOOL, 1, 0, nullptr},
        {"null", VALUE_UNDEFINED, 0, 0, nullptr},
        {"\"@i64@20000000000001$i64$\"", VALUE_INT64, 0, (int64_t(1) << 53) + 1, nullptr},
        {"\"@i64@ffffffffffffffff$i64$\"", VALUE_INT64, 0, -1, nullptr},
        {"\"@i64@$i64$\"", VALUE_STRING, 0, 0, "@i64@$i64$"},
        {"\"@i64@1fffffffffffffffff$i64$\"", VALUE_STRING, 0, 0, "@i64@1fffffffffffffffff$i64$"},
        {"\"@i64@zz$i64$\"", VALUE_STRING, 0, 0, "@i64@zz$i64$"},
        {"\"@i64@12\"", VALUE_STRING, 0, 0, "@i64@12"},
        {"\"@other\"", VALUE_STRING, 0, 0, "@other"},
    };
    for (const Case& c : cases) {
        RValue v = Parse(c.text);
        ASSERT_EQ(RValue_Kind(&v), c.kind) << c.text;
        if (c.kind == VALUE_NUMBER || c.kind == VALUE_BOOL) {
            EXPECT_EQ(v.val, c.real) << c.text;
        }
        if (c.kind == VALUE_INT64) {
            EXPECT_EQ(v.v64, c.i64) << c.text;
        }
        if (c.str != nullptr) {
            EXPECT_EQ(TextOf(&v), c.str);
        }
        RValue_FreeIfCounted(&v);
    }
    // Digits in strings and comments are left alone; the parse end (for the
    // strict trailing-text check) is still found in the text as given.
    EXPECT_EQ(RoundTrip("[\"99999999999999999999\", /* 99999999999999999999 */ 18446744073709551616] "),
              "[\"99999999999999999999\",1.8446744073709552e+19]");
    // NaN is not equal to itself, so it is tested with isnan. With keepAt set, the same marker
    // stays a string, equal to the printed text without its quotes.
    for (double d : {double(NAN), double(INFINITY), double(-INFINITY)}) {
        const std::string text = Stringify(Real(d));
        RValue back = Parse(text.c_str());
        EXPECT_EQ(RValue_Kind(&back), uint32_t(VALUE_NUMBER));
        EXPECT_TRUE(std::isnan(d) ? std::isnan(back.val) : back.val == d);
        RValue kept = Parse(text.c_str(), nullptr, true);
        EXPECT_EQ("\"" + TextOf(&kept) + "\"", text);
        RValue_FreeIfCounted(&kept);
    }
}

int32_t JsonLastInstanceId() { return 100005; }
bool JsonLiveBuffer(int32_t index) { return index < 10; }
bool JsonLiveSurface(int32_t index) { return index == 1; }

// Refs are read back through the handle tables and the asset names: live
// instances, buffers, surfaces, containers and named assets come back, the
// rest as the missing handle of their type. A script asset table of two
// scripts stands for the assets.
class JsonRefTest : public JsonTest {
protected:
    void SetUp() override {
        JsonTest::SetUp();
        BuildScriptChunk(image, {{"vnl_Script_Animal", 0}, {"Dog", 1}});
        ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
        g_HandleLastInstanceId = JsonLastInstanceId;
        Handle_SetTableHook(kRefTypeBuffer, JsonLiveBuffer);
        Handle_SetTableHook(kRefTypeSurface, JsonLiveSurface);
    }
    void TearDown() override {
        g_HandleLastInstanceId = nullptr;
        Handle_SetTableHook(kRefTypeBuffer, nullptr);
        Handle_SetTableHook(kRefTypeSurface, nullptr);
        Script_Free();
        JsonTest::TearDown();
    }
    // Each constant is the upper half of a ref value; the lower half is the index.
    static constexpr uint32_t kRefTypeInstance = 0x04000001, kRefTypeBuffer = 0x08000001,
                              kRefTypeSurface = 0x08000004, kRefTypeScript = 0x01000005,
                              kRefTypeSprite = 0x01000001, kRefTypeLayer = 0x08000006,
                              kRefTypeSound = 0x01000002, kRefTypeFont = 0x01000006,
                              kRefTypeShader = 0x01000008;
    ImageBuilder image;
};

TEST_F(JsonRefTest, RefTextsFindOnlyLiveHandles) {
    const int32_t map = DsMap_Create();
    // An index that isn't live gives a handle of the right type with -1, or -4 for instances; a
    // missing index or an unknown type name gives undefined. 4294967296 is 2^32 and would become 0
    // if cut to 32 bits, so it has to be refused as out of range. Scripts are found by name, not
    // number: the vnl_Script_ prefix is dropped, Animal is row 0 and its index is 100000.
    struct Case {
        std::string text;
        bool defined;
        uint32_t type;
        int32_t index;
    } cases[] = {
        {"@ref ds_map(" + std::to_string(map) + ")", true, kRefTypeDsMap, map},
        {"@ref ds_map(7)", true, kRefTypeDsMap, -1},
        {"@ref ds_map(4294967296)", true, kRefTypeDsMap, -1},
        {"@ref ds_map(99999999999999999999999)", true, kRefTypeDsMap, -1},
        {"@ref ds_list(x)", true, kRefTypeDsList, -1},
        {"@ref instance(100001)", true, kRefTypeInstance, 100001},
        {"@ref instance(100006)", true, kRefTypeInstance, -4},
        {"@ref instance(99999)", true, kRefTypeInstance, -4},
        {"@ref instance(-4)", true, kRefTypeInstance, -4},
        {"@ref buffer(3)", true, kRefTypeBuffer, 3},
        {"@ref buffer(10)", true, kRefTypeBuffer, -1},
        {"@ref buffer(-1)", true, kRefTypeBuffer, -1},
        {"@ref surface(1)", true, kRefTypeSurface, 1},
        {"@ref surface(0)", true, kRefTypeSurface, -1},
        {"@ref script(Animal)", true, kRefTypeScript, 100000},
        {"@ref script(Dog)", true, kRefTypeScript, 100001},
        {"@ref script(Cat)", true, kRefTypeScript, -1},
        {"@ref script(100000)", true, kRefTypeScript, -1},
        {"@ref script(-1)", true, kRefTypeScript, -1},
        {"@ref sprite(Animal)", true, kRefTypeSprite, -1},
        {"@ref ds_map", false, 0, 0},
        {"@ref nosuchtype(1)", false, 0, 0},
    };
    for (const Case& c : cases) {
        RValue v;
        JSON_ParseRefText(&v, c.text.c_str());
        ASSERT_EQ(RValue_Kind(&v) == VALUE_REF, c.defined) << c.text;
        if (!c.defined) continue;
        EXPECT_EQ(uint32_t(uint64_t(v.v64) >> 32), c.type) << c.text;
        EXPECT_EQ(int32_t(v.v64 & 0xFFFFFFFF), c.index) << c.text;
    }
}

// One named asset in each of the sprite, font, sound and shader tables (the
// sound library counted as started), emptied again when it goes.
struct JsonAssetTables {
    // The order follows what the steps use: the font is made from sprite 0, so the sprite goes in
    // first. Failures are kept in soundAdded and shaderLoaded for the test to assert, since a
    // constructor can't use the ASSERT macros.
    JsonAssetTables() {
        Sprite_ResetTable();
        Font_Init();
        // Static because the sprite keeps a pointer to it after the constructor returns.
        static const TPageEntry frame{0, 0, 4, 8, 0, 0, 4, 8, 4, 8, 0};
        CSprite one;
        one.width = 4;
        one.height = 8;
        one.frameCount = 1;
        Sprite_Insert(0, one, "spr_x")->pageEntries = new const TPageEntry*[1]{&frame};
        font = Font_AddSprite(0, 65, true, 0);
        g_AudioEnabled = true;
        g_AudioInterfaceState = 1;
        // In no audio group, so that dropping it leaves no group pointing at it.
        const AudioAssetDesc desc{"snd_x", nullptr, 0, 1.0f, 0xFFFFFFFFu, 0, 1.0f};
        soundAdded = QXAL_AssetAdd(&desc, &sound) == 0;
        // A shader whose only blob is its error text: no renderer needed.
        datafile::ShaderAssetRecord shader;
        shader.name = "sh_x";
        shader.pixel = std::vector<uint8_t>{'e', 0};
        datafile::DataFileWriter w;
        // The empty first entry keeps slot 0 without a shader, so sh_x gets index 1; the round
        // trip uses both.
        w.AddShaders({std::nullopt, shader});
        w.AddStrings();
        datafile::FileLayout layout;
        image = w.Finish(&layout);
        const datafile::ChunkLayout* c = layout.Find(datafile::TAG_SHDR);
        shaderLoaded = c != nullptr &&
                       Shader_LoadChunk(image.data() + c->bodyOffset, c->bodySize, image.data(), image.size());
    }
    ~JsonAssetTables() {
        // The destructor body runs before the members go, so the table is dropped while the image
        // it points into is still there.
        Shader_FreeTable();
        AudioSoundTables& t = Audio_SoundTables();
        // The tables hold bare pointers, so the sounds are deleted here, and the two name tables
        // are cleared with them so that no name leads to a deleted sound.
        for (SoundAsset* a : t.assets) delete a;
        t.assets.clear();
        t.assetNames.clear();
        t.assetIndexByName.clear();
        g_AudioInterfaceState = savedState;
        g_AudioEnabled = savedEnabled;
        Font_Init();
        Sprite_ResetTable();
    }
    JsonAssetTables(const JsonAssetTables&) = delete;
    JsonAssetTables& operator=(const JsonAssetTables&) = delete;

    // Member initialisers run before the constructor body, whatever their place in the class, so
    // these hold the values from before the sound flags were changed.
    const uint32_t savedState = g_AudioInterfaceState;
    const bool savedEnabled = g_AudioEnabled;
    int32_t font = -1, sound = -1;
    bool soundAdded = false, shaderLoaded = false;
    std::vector<uint8_t> image;  // the shader table points into it
};

// A struct holding a ref of each group saves to text and loads back equal:
// assets by their names, every other handle by its index.
TEST_F(JsonRefTest, RefsRoundTripThroughText) {
    const JsonAssetTables assets;
    ASSERT_GE(assets.font, 0);
    ASSERT_TRUE(assets.soundAdded);
    ASSERT_TRUE(assets.shaderLoaded);
    const std::string fontText = std::string("\"@ref font(") + Font_GetName(assets.font) + ")\"";
    const int32_t map = DsMap_Create();
    const int32_t list = DsList_Create();
    struct Member {
        const char* name;
        uint32_t type;
        int32_t index;
        const char* text;
    } members[] = {
        {"m", kRefTypeDsMap, map, nullptr},
        {"l", kRefTypeDsList, list, nullptr},
        {"i", kRefTypeInstance, 100003, "\"@ref instance(100003)\""},
        {"b", kRefTypeBuffer, 4, "\"@ref buffer(4)\""},
        {"s", kRefTypeSurface, 1, "\"@ref surface(1)\""},
        {"a", kRefTypeScript, 100000, "\"@ref script(Animal)\""},
        {"d", kRefTypeScript, 100001, "\"@ref script(Dog)\""},
        {"y", kRefTypeLayer, 12, "\"@ref layer(12)\""},
        {"p", kRefTypeSprite, 0, "\"@ref sprite(spr_x)\""},
        {"n", kRefTypeSprite, 1, "\"@ref sprite(-1)\""},  // no such sprite: no name
        {"f", kRefTypeFont, assets.font, fontText.c_str()},
        {"o", kRefTypeSound, assets.sound, "\"@ref sound(snd_x)\""},
        {"h", kRefTypeShader, 1, "\"@ref shader(sh_x)\""},
        {"e", kRefTypeShader, 0, "\"@ref shader(-1)\""},  // an empty slot
    };
    RValue s;
    JS_NewStruct(&s);
    // Keeps the struct reachable for the collector while members are added and the text is made.
    GCRootScope root(s.pObj);
    for (const Member& m : members) {
        RValue ref = Ref(m.type, m.index);
        s.pObj->Add(m.name, &ref, kPropertyDefault);
    }
    const std::string text = Stringify(s);
    for (const Member& m : members) {
        if (m.text != nullptr) {
            EXPECT_NE(text.find(m.text), std::string::npos) << m.text << " in " << text;
        }
    }
    RValue back = Parse(text.c_str());
    ASSERT_EQ(RValue_Kind(&back), uint32_t(VALUE_OBJECT)) << text;
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        const RValue* v = back.pObj->FindVariable(m.name);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(RValue_Kind(v), uint32_t(VALUE_REF));
        EXPECT_EQ(uint32_t(uint64_t(v->v64) >> 32), m.type);
        // A sprite or shader without a name prints as (-1) and comes back as -1 with its type
        // intact, so sprite 1 and shader 0 don't return to their old index.
        const bool unnamed = m.text != nullptr && std::strstr(m.text, "(-1)") != nullptr;
        EXPECT_EQ(int32_t(v->v64 & 0xFFFFFFFF), unnamed ? -1 : m.index);
    }
    RValue_FreeIfCounted(&back);
}

TEST_F(JsonTest, CyclesBecomeNull) {
    RValue s;
    JS_NewStruct(&s);
    // The struct is its own member. A value met again inside itself is written as null, so the
    // walk ends after one level.
    s.pObj->Add("self", &s, kPropertyDefault);
    EXPECT_EQ(Stringify(s), "{\"self\":null}");
    RValue a = ArrayOf(Real(1));
    Array_SetElement(&a, &a, nullptr, 1);
    EXPECT_EQ(Stringify(a), "[1.0,null]");
    EXPECT_EQ(Stringify(s), "{\"self\":null}") << "the visit set is empty again";
}

// Compact texts are written straight from the values; they must be the texts
// json-c prints for the tree the same values convert to: escapes of every
// byte, nesting of structs, arrays and marked containers, map keys of
// different kinds giving the same text, cycles, integers at the limits.
TEST_F(JsonTest, CompactTextsMatchTheLibrarysTreePrinting) {
    // JSON_ValueToObject builds the json-c tree that the direct writer skips; the tree belongs to
    // the caller, so it is put after its text is copied.
    auto libraryText = [](const RValue& v) {
        json_object* tree = JSON_ValueToObject(nullptr, &v);
        std::string text = json_object_to_json_string_ext(tree, JSON_C_TO_STRING_PLAIN);
        json_object_put(tree);
        return text;
    };
    std::string everyByte;
    // Starts at 1, since a zero byte would end the C string. Bytes from 128 up aren't valid UTF-8
    // in this order and must pass through both writers alike.
    for (int c = 1; c < 256; ++c) everyByte += char(c);

    RValue top;
    JS_NewStruct(&top);
    GCRootScope root(top.pObj);
    // Str values stay the fixture's; arrays made here are released below.
    auto add = [](RValue& s, const char* name, RValue v) { s.pObj->Add(name, &v, kPropertyDefault); };
    add(top, "bytes", Str(everyByte.c_str()));
    add(top, "key \"/\\\x01\x7f\xc3\xa9", Real(0.5));
    // These sit on both sides of the points where the integer form changes, such as the 32-bit
    // limits and 2^53.
    for (int64_t v : {INT64_MIN, int64_t(-2147483648LL), int64_t(-2147483647), int64_t(2147483646),
                      int64_t(2147483647), (int64_t(1) << 53) + 1, int64_t(1) << 62, INT64_MAX}) {
        add(top, ("i" + std::to_string(v)).c_str(), Int64(v));
    }
    RValue flag;
    RValue_FromBool(&flag, false);
    add(top, "flag", flag);
    add(top, "nan", Real(std::nan("")));
    add(top, "undef", Undefined());
    add(top, "ref", Ref(kRefTypeDsList, 3));
    RValue ptr = Undefined();
    ptr.kind = VALUE_PTR;
    ptr.ptr = reinterpret_cast<void*>(uintptr_t(0xABCDEF12));
    add(top, "ptr", ptr);
    RValue inner;
    JS_NewStruct(&inner);
    add(inner, "up", top);  // a cycle
    RValue holey = ArrayOf(Undefined());
    add(inner, "empty", holey);
    RValue_FreeIfCounted(&holey);
    RValue nested = ArrayOf(inner);
    // Item 1 is the array itself, which makes a second cycle; item 2 tests a struct without
    // members.
    Array_SetElement(&nested, &nested, nullptr, 1);
    RValue emptyStruct;
    JS_NewStruct(&emptyStruct);
    Array_SetElement(&nested, &emptyStruct, nullptr, 2);
    RValue_FreeIfCounted(&emptyStruct);
    RValue_FreeIfCounted(&inner);
    add(top, "nested", nested);

    // A map whose keys 1 and "1" print alike, a plain map, a list in a map.
    const int32_t list = DsList_Create();
    RValue item = Str("x");
    GetDsList(list)->Add(&item);
    item = Real(2);
    GetDsList(list)->Add(&item);
    const int32_t repeats = DsMap_Create();
    const int32_t plain = DsMap_Create();
    {
        // The real 1 and the string "1" are two keys in the map but one name in a JSON object,
        // where the later value replaces the earlier one. The direct writer has no tree to do
        // that, yet must give the same text.
        RValue keys[] = {Real(1), Str("z"), Str("1"), Str("tail")};
        RValue values[] = {Real(10), Real(list), Str("later"), Real(plain)};
        // The mark in kind tells the writer that the number is the index of a list or a map to be
        // written out in place; without it the index would print as a plain real.
        values[1].kind |= kDsMarkList;
        values[3].kind |= kDsMarkMap;
        for (size_t i = 0; i < 4; ++i) GetDsMap(repeats)->Add(&keys[i], &values[i]);
    }
    DsMap_AddReal(plain, "a", 1);
    RValue marked = Real(repeats);
    marked.kind |= kDsMarkMap;
    add(top, "map", marked);
    marked = Real(list);
    marked.kind |= kDsMarkList;
    add(top, "list", marked);

    const std::string expected = libraryText(top);
    EXPECT_EQ(Stringify(top), expected);
    EXPECT_EQ(JSON_StringifyText(&top, false), expected);
    EXPECT_NE(expected.find("\"1\":\"later\""), std::string::npos) << expected;
    EXPECT_NE(expected.find("\\u001f"), std::string::npos) << expected;
    for (const RValue& v : {Str(everyByte.c_str()), Undefined(), nested, Real(-0.0)}) {
        EXPECT_EQ(Stringify(v), libraryText(v));
    }
    RValue_FreeIfCounted(&nested);
}

TEST_F(JsonTest, FilterSeesParentsFirstAndReviverChildrenFirst) {
    RValue f = Method();
    RValue v = Parse(Keyed("{\"$a\":[1,2],\"$b\":3}").c_str());
    // For the filter the root comes first, under the empty key, then each member before its items.
    // Undefined from the filter is written as null, and the member stays.
    g_JsonAnswerUndefinedFor_b = true;
    EXPECT_EQ(Stringify(v, false, &f), Keyed("{\"$a\":[1.0,2.0],\"$b\":null}"));
    EXPECT_EQ(g_JsonCalls, (std::vector<std::string>{"", Keyed("$a"), "0", "1", Keyed("$b")}));
    RValue_FreeIfCounted(&v);

    // The reviver works from the inside out and takes array items from the last to the first, so
    // "1" comes before "0" and the root comes at the end. The switch is still on, which leaves $b
    // present but undefined.
    g_JsonCalls.clear();
    RValue revived = Parse(Keyed("{\"$a\":[1,2],\"$b\":3}").c_str(), &f);
    EXPECT_EQ(g_JsonCalls, (std::vector<std::string>{"1", "0", Keyed("$a"), Keyed("$b"), ""}));
    const RValue* b = revived.pObj->FindVariable(Keyed("$b").c_str());
    ASSERT_NE(b, nullptr) << "a reviver's undefined leaves the member present";
    EXPECT_EQ(RValue_Kind(b), uint32_t(VALUE_UNDEFINED));
    RValue_FreeIfCounted(&revived);
}

TEST_F(JsonTest, AThrowingFilterLeavesNothingBehind) {
    RValue f = Method();
    RValue v = Parse(Keyed("{\"$a\":[1,2],\"$b\":3}").c_str());
    // The throw comes at the second key, when the struct is open and its first member is already
    // done, so there is state to unwind.
    g_JsonThrowFromFilter = true;
    EXPECT_THROW(Stringify(v, false, &f), QXVNLException);
    g_JsonThrowFromFilter = false;
    // The visit set and the filter slot were restored: no filter now, and the
    // struct is not taken for a cycle.
    EXPECT_EQ(Stringify(v), Keyed("{\"$a\":[1.0,2.0],\"$b\":3.0}"));
    RValue_FreeIfCounted(&v);
}

// A filter that grows the struct and the array being converted converts what
// was there when their walk began.
TEST_F(JsonTest, AFilterChangingWhatIsConvertedConvertsTheEarlierContents) {
    RValue f = Method();
    RValue v = Parse("{\"a\":[1,2]}");
    RValue* a = v.pObj->FindVariable("a");
    ASSERT_NE(a, nullptr);
    g_JsonMutateStruct = v.pObj;
    g_JsonMutateArray = a;
    const std::string text = Stringify(v, false, &f);
    g_JsonMutateStruct = nullptr;
    g_JsonMutateArray = nullptr;
    EXPECT_EQ(text, "{\"a\":[1.0,2.0]}");
    EXPECT_EQ(a->pRefArray->length, 210);
    RValue_FreeIfCounted(&v);
}

TEST_F(JsonTest, NestingLimitsOnBothSides) {
    // The limit for reading is 128 open arrays: that many parse, and one more gives the error and
    // undefined.
    std::string ok(128, '['), tooDeep(129, '[');
    ok += std::string(128, ']');
    tooDeep += std::string(129, ']');
    RValue v = Parse(ok.c_str());
    EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_ARRAY));
    RValue_FreeIfCounted(&v);
    v = Parse(tooDeep.c_str());
    EXPECT_STREQ(g_LastErrorMessage, "JSON parse error : nesting too deep");
    EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_UNDEFINED));

    // Deep nesting is refused with one error, never a stack overflow: the
    // limit leaves room on any thread's stack, sanitizer builds included.
    RValue deep = ArrayOf(Real(1));
    // ArrayOf adds one level per turn to the one already there, which makes one level more than
    // the limit.
    for (int i = 0; i < kJsonMaxWriteDepth; ++i) deep = ArrayOf(deep);
    int before = ErrorsRaised();
    Stringify(deep);
    EXPECT_EQ(ErrorsRaised(), before + 1);

    RValue top;
    JS_NewStruct(&top);
    // Just the outermost struct is rooted; the others are reached through it, as each is added to
    // its parent as soon as it exists.
    GCRootScope root(top.pObj);
    QXObjectBase* inner = top.pObj;
    for (int i = 0; i < 10000; ++i) {
        RValue next;
        JS_NewStruct(&next);
        inner->Add("x", &next, kPropertyDefault);
        inner = next.pObj;
    }
    const RValue filter = Method();
    // Runs without and with a filter, because both must stop at the limit with a single error and
    // not one per level. The text still begins with the outer members: output is cut short, not
    // emptied.
    for (const RValue* f : {static_cast<const RValue*>(nullptr), &filter}) {
        before = ErrorsRaised();
        const std::string text = Stringify(top, false, f);
        EXPECT_EQ(ErrorsRaised(), before + 1);
        EXPECT_EQ(text.compare(0, 5, "{\"x\":"), 0);
    }

    // 10,000 maps each nested in the one before, as json_encode sees them.
    const int32_t first = DsMap_Create();
    int32_t outer = first;
    for (int i = 0; i < 10000; ++i) {
        const int32_t next = DsMap_Create();
        RValue key, value = Real(next);
        RValue_InitString(&key, "m");  // released below, not held by the fixture
        value.kind |= kDsMarkMap;
        GetDsMap(outer)->Add(&key, &value);
        RValue_FreeIfCounted(&key);
        outer = next;
    }
    RValue index = Real(first), encoded = Undefined();
    before = ErrorsRaised();
    F_JsonEncode(encoded, nullptr, nullptr, 1, &index);
    EXPECT_EQ(ErrorsRaised(), before + 1);
    EXPECT_EQ(TextOf(&encoded).compare(0, 5, "{\"m\":"), 0);
    RValue_FreeIfCounted(&encoded);
}

TEST_F(JsonTest, StrictTrailingText) {
    RValue v = Parse("{} x");
    EXPECT_STREQ(g_LastErrorMessage, "JSON parse error : extra characters at the end of JSON");
    EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_UNDEFINED));
    v = Parse("{} \t\r\n ");
    EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_OBJECT));
    // Huge integers are read as reals; the end is still found in this text.
    v = Parse("[99999999999999999999,-99999999999999999999] x");
    EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_UNDEFINED));
    v = Parse("[99999999999999999999,-99999999999999999999] ");
    EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_ARRAY));
    RValue_FreeIfCounted(&v);
    // With the bit set the text after the value is ignored. An error inside the value is still
    // reported, as the missing colon below shows.
    g_OptionBits |= uint64_t(1) << kOptionJsonAllowTrailing;
    RValue lenient = Parse("{} x");
    EXPECT_EQ(RValue_Kind(&lenient), uint32_t(VALUE_OBJECT));
    v = Parse("{\"a\" 1}");
    EXPECT_STREQ(g_LastErrorMessage, "JSON parse error : object property name separator ':' expected");

    RValue number = Real(3);
    RValue result = Undefined();
    F_JsonParse(result, nullptr, nullptr, 1, &number);
    EXPECT_STREQ(g_LastErrorMessage, "json_parse : expects a string argument");
    // With a count of 0 the argument array is null, so this also shows that the count is looked at
    // before the array.
    F_JsonStringify(result, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(g_LastErrorMessage, "json_stringify expects a parameter");

    // JSON_Parse reports failure through its return value and leaves the bare message in
    // JSON_LastParseError, without the prefix that json_parse puts in front.
    RValue out;
    EXPECT_FALSE(JSON_Parse(&out, "[1,"));
    EXPECT_STREQ(JSON_LastParseError(), "unexpected end of data");
    EXPECT_TRUE(JSON_Parse(&out, "[1]"));
    RValue_FreeIfCounted(&out);
}

TEST_F(JsonTest, DecodeWrapsWhatIsNotAnObject) {
    // Takes the map index from the low half of the handle and returns the map itself; the type in
    // the upper half is checked on the way.
    auto decode = [&](const RValue& arg) {
        RValue a = arg;
        RValue result = Undefined();
        F_JsonDecode(result, nullptr, nullptr, 1, &a);
        EXPECT_EQ(uint32_t(uint64_t(result.v64) >> 32), kRefTypeDsMap);
        return GetDsMap(int32_t(result.v64 & 0xFFFFFFFF));
    };
    RValue defaultKey = Str("default");
    CDS_Map* word = decode(Str("hello"));
    EXPECT_EQ(TextOf(&word->Find(&defaultKey)->value), "hello");

    CDS_Map* array = decode(Str("[1, 2]"));
    // A nested container is stored as its index with a mark in kind, so the mark is checked before
    // val is used as a list index.
    const RValue& nested = array->Find(&defaultKey)->value;
    ASSERT_NE(nested.kind & kDsMarkList, 0u);
    CDS_List* list = GetDsList(int32_t(nested.val));
    ASSERT_EQ(list->Size(), 2);
    EXPECT_EQ(list->GetAt(1)->val, 2.0);

    CDS_Map* flags = decode(Str("{\"t\":true,\"f\":false,\"m\":{\"x\":\"@@nan$$\"},\"n\":null}"));
    RValue t = Str("t"), m = Str("m"), x = Str("x"), n = Str("n");
    EXPECT_EQ(RValue_Kind(&flags->Find(&t)->value), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(flags->Find(&t)->value.val, 1.0);
    EXPECT_EQ(RValue_Kind(&flags->Find(&n)->value), uint32_t(VALUE_UNDEFINED));
    const RValue& inner = flags->Find(&m)->value;
    ASSERT_NE(inner.kind & kDsMarkMap, 0u);
    EXPECT_TRUE(std::isnan(GetDsMap(int32_t(inner.val))->Find(&x)->value.val));

    CDS_Map* number = decode(Real(4));
    EXPECT_EQ(number->Find(&defaultKey)->value.val, 4.0);

    // Encoding follows the marks back into nested text.
    const int32_t encodedMap = JSON_DecodeToMap("{\"l\":[1,{\"k\":2}]}", -1);
    ASSERT_GE(encodedMap, 0);
    RValue args[1] = {Real(encodedMap)};
    RValue handle = Undefined();
    F_JsonEncode(handle, nullptr, nullptr, 1, args);
    EXPECT_EQ(TextOf(&handle), "{\"l\":[1.0,{\"k\":2.0}]}");
    RValue_FreeIfCounted(&handle);
    RValue missing = Real(999);
    handle = Undefined();
    F_JsonEncode(handle, nullptr, nullptr, 1, &missing);
    EXPECT_EQ(TextOf(&handle), "");
    RValue_FreeIfCounted(&handle);
    // JSON_DecodeToMap itself doesn't wrap: an array gives -1, where F_JsonDecode would make a map
    // around it.
    EXPECT_EQ(JSON_DecodeToMap("[1]", -1), -1);
}

// Hostile input: mutated save-like texts never crash, hang or leak; each is
// either a value or a parse error.
TEST_F(JsonTest, MutatedSaveTextsAreHandled) {
    const std::string save =
        "{\"version\":3,\"seed\":\"@i64@20000000000001$i64$\",\"world\":{\"chunks\":[[1,2,3],[4,5,6]],"
        "\"name\":\"caf\xc3\xa9\",\"nan\":\"@@nan$$\",\"ref\":\"@ref ds_map(0)\"},\"flags\":[true,false,null],"
        "\"score\":-1.5e300}";
    std::mt19937 rng(3);
    for (int i = 0; i < 3000; ++i) {
        std::string text = save;
        // Makes one to four edits: overwrite a byte, erase up to eight, or insert a structural
        // character. Later edits may land in the damage of earlier ones.
        for (int k = 1 + int(rng() % 4); k > 0; --k) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
                case 0: text[at] = char(rng() % 256); break;
                case 1: text.erase(at, 1 + rng() % 8); break;
                default: text.insert(at, 1, "{}[]\",:@\\"[rng() % 9]); break;
            }
            // An emptied text would make the next rng() % text.size() divide by zero.
            if (text.empty()) text = "{";
        }
        // Parse stops at a zero byte that an edit may have written, while JSON_ReadUntrusted is
        // given the length and so the bytes behind it too.
        RValue v = Parse(text.c_str());
        RValue_FreeIfCounted(&v);
        JSON_ReadUntrusted(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    int32_t highest = 0;
    // A map or list still counted here would be one that a read built and did not give back.
    EXPECT_EQ(DsRegistry_CountUsed(&g_DsMaps, &highest, nullptr), 0) << "nothing the reads built is left";
    EXPECT_EQ(DsRegistry_CountUsed(&g_DsLists, &highest, nullptr), 0);
    RValue v = Parse(save.c_str());
    EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_OBJECT));
    RValue_FreeIfCounted(&v);
}


// Both readings of a text agree: kinds, numbers to the bit, texts, items, and
// members with their names in the order a struct lists them.
void ExpectSameValue(const RValue& a, const RValue& b, const std::string& at) {
    // The switch reads both payloads by a's kind, so differing kinds have to stop here.
    ASSERT_EQ(RValue_Kind(&a), RValue_Kind(&b)) << at;
    switch (RValue_Kind(&a)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            // Compared as bytes, since == takes -0.0 for 0.0 and finds NaN unequal to itself.
            EXPECT_EQ(std::memcmp(&a.val, &b.val, sizeof a.val), 0) << at << ": " << a.val << " vs " << b.val;
            return;
        case VALUE_STRING:
            EXPECT_EQ(std::string(RefCountedString_Text(a.pRefString)), RefCountedString_Text(b.pRefString)) << at;
            return;
        case VALUE_ARRAY: {
            const int32_t n = a.pRefArray != nullptr ? a.pRefArray->length : 0;
            ASSERT_EQ(n, b.pRefArray != nullptr ? b.pRefArray->length : 0) << at;
            for (int32_t i = 0; i < n; ++i)
                ExpectSameValue(a.pRefArray->items[i], b.pRefArray->items[i], at + "[" + std::to_string(i) + "]");
            return;
        }
        case VALUE_OBJECT: {
            auto members = [](const RValue& v) {
                std::vector<std::pair<std::string, const RValue*>> out;
                if (v.pObj->members != nullptr)
                    for (const VariableMapEntry& e : *v.pObj->members) out.emplace_back(Variable_GetName(e.key), e.value);
                return out;
            };
            const auto ma = members(a), mb = members(b);
            ASSERT_EQ(ma.size(), mb.size()) << at;
            for (size_t i = 0; i < ma.size(); ++i) {
                // Compared by position and not by name, so a reader that gives the same members in
                // another order fails.
                ASSERT_EQ(ma[i].first, mb[i].first) << at;
                ExpectSameValue(*ma[i].second, *mb[i].second, at + "." + ma[i].first);
            }
            return;
        }
        default:
            EXPECT_EQ(a.v64, b.v64) << at;
    }
}

// A random document of the save's shapes: nested records and lists, reals
// printed short and long, integers of every size, texts with escapes.
std::string RandomDocument(std::mt19937& rng, int depth) {
    // Integers come from a difference of two 32-bit numbers and from a 63-bit mix, so they fall on
    // both sides of the 32-bit limits; the reals are printed with 17 digits, with six, in exponent
    // form with three decimals, or with a plain .5.
    auto number = [&]() -> std::string {
        char text[64];
        switch (rng() % 6) {
            case 0: return std::to_string(int64_t(rng()) - int64_t(rng()));
            case 1: return std::to_string((int64_t(rng()) << 31) ^ int64_t(rng()));
            case 2: std::snprintf(text, sizeof text, "%.17g", std::ldexp(double(rng()) / 4294967296.0, int(rng() % 200) - 100)); return text;
            case 3: std::snprintf(text, sizeof text, "%g", double(int32_t(rng())) / 1024.0); return text;
            case 4: std::snprintf(text, sizeof text, "%.3e", -double(rng()) * 1e10); return text;
            default: return std::to_string(rng() % 1000) + ".5";
        }
    };
    auto text = [&]() {
        static const char* const pieces[] = {"a", "col:row", "12:-3", "\\\"", "\\\\", "\\/", "\\n\\t\\r\\b\\f",
                                             "caf\xc3\xa9", " ", "@ref ds_map(0)", "@@nan$$", "@i64@1f$i64$", ""};
        std::string s = "\"";
        // Joins up to three pieces. A marker drawn alone makes the whole text a marker, which the
        // readers turn into a value; joined to other pieces it may be no more than text.
        for (int k = int(rng() % 4); k > 0; --k) s += pieces[rng() % 13];
        return s + "\"";
    };
    // Beyond depth 4 the picks for objects and arrays drop out, so the recursion ends at depth 5.
    const int pick = depth > 4 ? int(rng() % 5) : int(rng() % 7);
    switch (pick) {
        case 0: return number();
        case 1: return text();
        case 2: return rng() % 2 ? "true" : "false";
        case 3: return "null";
        case 4: return number();
        case 5: {
            std::string s = "{";
            const int n = int(rng() % 6);
            // The running number i keeps the names in an object distinct, since a repeated name
            // would send the whole text to the tokener.
            for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "_" + std::to_string(rng() % 50) + "\": " + RandomDocument(rng, depth + 1);
            return s + "}";
        }
        default: {
            std::string s = "[ ";
            const int n = int(rng() % 6);
            for (int i = 0; i < n; ++i) s += (i ? ",\n" : "") + RandomDocument(rng, depth + 1);
            return s + "]";
        }
    }
}

// The plain reader reads what it takes exactly as json-c's tokener and tree
// do, and leaves every lenient or doubtful form to them.
TEST_F(JsonTest, PlainTextsReadAsTheTokenerReadsThem) {
    // Reads the text with the plain reader off and then on, through the builtin and through
    // JSON_Parse, and leaves it switched on. The two readings must agree in value, success and
    // error text, for kept and for converted marker strings.
    auto compare = [&](const std::string& text) {
        for (bool keepAt : {false, true}) {
            JSON_SetPlainReaderForTests(false);
            RValue slow = Parse(text.c_str(), nullptr, keepAt);
            JSON_SetPlainReaderForTests(true);
            RValue fast = Parse(text.c_str(), nullptr, keepAt);
            ExpectSameValue(slow, fast, text.substr(0, 200));
            RValue_FreeIfCounted(&slow);
            RValue_FreeIfCounted(&fast);
            RValue internal;
            JSON_SetPlainReaderForTests(false);
            const bool slowOk = JSON_Parse(&internal, text.c_str());
            const std::string slowError = JSON_LastParseError();
            RValue_FreeIfCounted(&internal);
            JSON_SetPlainReaderForTests(true);
            EXPECT_EQ(JSON_Parse(&internal, text.c_str()), slowOk) << text;
            EXPECT_EQ(JSON_LastParseError(), slowError) << text;
            RValue_FreeIfCounted(&internal);
        }
    };
    // Read plain (each counted), then left to the tokener.
    const std::vector<std::string> plain = {
        "{}", "[]", " \t\r\n[ ]\n", "{\"a\":{\"b\":[1,[2,[3,{}]],\"x\"]},\"c\":null,\"d\":true,\"e\":false}",
        "[0,-0,-0.0,0.5,-1.5e300,1E+5,2e-3,4.9e-324,1.7976931348623157e308,2147483647,2147483648,-2147483647,"
        "-2147483648,9223372036854775807,-9223372036854775808,9223372036854775808,18446744073709551616,"
        "-9223372036854775809,123456789012345678901234567890,0.1,0.30000000000000004]",
        "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"caf\xc3\xa9\",\"\xff\xfe raw\",\"\",\"@@nan$$\",\"@@infinity$$\","
        "\"@@-infinity$$\",\"@i64@20000000000001$i64$\",\"@ref ds_map(0)\",\"@ref nothing(2)\",\"@other\"]",
        "{\"key \\\"q\\\"\":1,\"\":2,\"12:-3\":{\"col\":12,\"row\":-3}}",
        std::string(99, '[') + std::string(99, ']'),
    };
    const std::vector<std::string> lenient = {
        "5", "\"top\"", "null", "[1,]", "{\"a\":1,}", "[01]", "[-01]", "[1.]", "[.5]", "['x']", "[True]", "[NaN]",
        "[Infinity]", "[-Infinity]", "[\"\\u0041\\u00e9\"]", "[\"a\tb\"]", "[1]x", "[1] /* c */", "[/* c */ 1]",
        "[1e400]", "[-1e400]", "[1e-400]", "{\"a\":1,\"a\":2}", "{\"a\":1,\"b\":{\"a\":2},\"a\":[3]}", "[nulls]",
        "[truex]", "[1x]", "[1.5.2]", "[\"open", "{\"a\" 1}", "[1 2]", "", "   ", "[\v1]", "{a:1}",
        std::string(101, '[') + std::string(101, ']'), std::string(130, '[') + std::string(130, ']'),
    };
    // The counter goes up when the plain reader took a text, so the difference tells which reader
    // did the work; equal values alone would not.
    const int64_t before = JSON_PlainReadsForTests();
    for (const std::string& t : plain) compare(t);
    // Each plain text read plain twice (the builtin and the internal read)
    // for each of the two string modes.
    EXPECT_EQ(JSON_PlainReadsForTests() - before, int64_t(plain.size()) * 4);
    const int64_t afterPlain = JSON_PlainReadsForTests();
    for (const std::string& t : lenient) compare(t);
    EXPECT_EQ(JSON_PlainReadsForTests(), afterPlain) << "the lenient forms are the tokener's";
    // More than 16 keys, repeated or not.
    std::string many = "{", repeated;
    for (int i = 0; i < 40; ++i) many += (i ? "," : "") + std::string("\"m") + std::to_string(i) + "\":" + std::to_string(i);
    repeated = many + ",\"m7\":\"again\"}";
    many += "}";
    compare(many);
    compare(repeated);
    // many adds 2 reads times 2 string modes, that is 4; repeated adds none, since its second m7
    // sends it to the tokener.
    EXPECT_EQ(JSON_PlainReadsForTests(), afterPlain + 4) << "only the text without a repeated key";
    // Random documents.
    std::mt19937 rng(11);
    // Wrapped in an array because a random document can be a bare scalar, which the plain reader
    // leaves to the tokener.
    for (int i = 0; i < 300; ++i) compare("[" + RandomDocument(rng, 0) + "," + RandomDocument(rng, 0) + "]");
}

}  // namespace
