// Layer effects without a renderer: the descriptions read from FEDS files
// made by the writer (hostile ones included), the default descriptions, the
// parameter members of effect objects, the frame step and the fx_* and
// layer-effect builtins.
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Room/LayerEffects.h"
#include "runner/Shader/EffectsManager.h"
#include "runner/Variable/JSObject.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"
#include "tools/datafile/DataFileWriter.h"

namespace effects_test {
namespace {

using datafile::EffectRecord;

// The file image and the FEDS chunk's body inside it.
struct FedsFile {
    // The chunk is kept as an offset and a size, not as a pointer, so both stay right when a test
    // copies the image or puts a saved one back.
    std::vector<uint8_t> image;
    size_t body = 0;
    uint32_t size = 0;
};

FedsFile Build(const std::vector<EffectRecord>& effects) {
    datafile::DataFileWriter w;
    w.AddEffects(effects);
    // Strings are added last, so the image ends with a text's terminating zero. The test of an
    // unterminated text overwrites that final byte.
    w.AddStrings();
    FedsFile f;
    f.image = w.Finish();
    // Starts behind the 8-byte outer header and walks the chunks, each a 4-byte tag, a 4-byte size
    // and the body. A chunk at 8 with size 20 puts the next one at 8 + 8 + 20 = 36. The bound
    // keeps a whole header readable; if no FEDS chunk turns up, body and size stay 0.
    for (size_t at = 8; at + 8 <= f.image.size();) {
        uint32_t size;
        std::memcpy(&size, &f.image[at + 4], 4);
        if (std::memcmp(&f.image[at], "FEDS", 4) == 0) {
            f.body = at + 8;
            f.size = size;
            break;
        }
        at += 8 + size;
    }
    return f;
}

// The whole image goes along with the chunk because the offsets stored in the chunk count from the
// start of the image, not from the chunk's body.
bool Load(FedsFile& f) {
    return g_EffectsManager.LoadChunk(f.image.data() + f.body, f.size, f.image.data(), f.image.size());
}

// Leaves the three raw fields empty. A test assigns one of them to force a chosen offset into the
// file in place of the real one.
EffectRecord Entry(const char* name, const char* json) { return EffectRecord{name, json, {}, {}, {}}; }

class EffectsTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        // The manager is a global shared by the tests, so descriptions left there would answer
        // lookups in the next one.
        g_EffectsManager.FreeDescriptions();
        g_LastErrorMessage[0] = 0;
    }
    void TearDown() override {
        // The order matters. Values held by the calls may refer to effects, and an effect points
        // at its description without owning it, so the calls are cleared first, then the effects
        // are shut down, and the descriptions are freed after both.
        calls.Clear();
        g_RunRoom = nullptr;
        LayerEffects_Shutdown();
        g_EffectsManager.FreeDescriptions();
        Function_FreeTable();
        RoomWorld::TearDown();
    }
    // An effect object of a described type whose host is a plain struct,
    // as a script effect's would be.
    EffectInstance* Make(const char* type) {
        // Assembles the effect by hand instead of through CreateEffect, which needs a shader or a
        // constructor of that name. FindInfo also answers for types that no chunk describes.
        EffectInfo* info = g_EffectsManager.FindInfo(type);
        RValue s = Undefined();
        RValue_NewStruct(&s);
        auto* e = new EffectInstance();
        e->host = s.pObj;
        // Host and info must both be set before ApplyDefaults, which reads the declared parameters
        // from the one and writes members to the other.
        e->info = info;
        EffectInstance::ApplyDefaults(e);
        // A bare struct lacks this member, which the single-layer builtins read and write.
        Effect_SetIntMember(e->host, "vnAffectsSingleLayerOnly", 0);
        made.push_back(e);
        return e;
    }
    RValue Value(EffectInstance* e) {
        RValue v = Undefined();
        RValue_FromObject(&v, e);
        return v;
    }
    const RValue& Call(const char* name, std::vector<RValue> args = {}) {
        // Cleared before each call, so a message found afterwards belongs to that call and not to
        // an earlier one.
        g_LastErrorMessage[0] = 0;
        return calls.Call(name, std::move(args));
    }
    BuiltinCalls calls;
    std::vector<EffectInstance*> made;
};

// Ten items, each aimed at one parser case. Three must be dropped: the bare string, the negative
// element count, and g_Huge, whose 100000 x 100000 = 10,000,000,000 values do not fit a 32-bit
// count. Seven remain, and other tests rely on that number and order.
const char kTint[] = R"({"name": "tint", "type": "filter", "parameters": [
  {"name": "g_Colour", "type": "float", "elements": 4, "defaults": [1, 0.5, 0.25, 1, 9, 9], "min": [0, 0, 0, 0], "max": [1, 1, 1, 1]},
  {"name": "g_Grid", "type": "int", "elements": 2, "arraysize": 3, "defaults": [7, 8]},
  {"name": "g_On", "type": "bool", "elements": 1, "default": true, "min": 0, "max": 1},
  {"name": "g_Amount", "type": "float", "elements": 1, "default": 0.75, "defaults": 0.1},
  {"name": "g_Tex", "type": "sampler", "elements": 1, "default": "spr_missing", "options": "repeat|filter"},
  {"name": "g_Plain", "type": "float", "elements": 1, "options": "repeat|filter"},
  "not an object",
  {"name": "g_Bad", "type": "float", "elements": -1, "defaults": [1]},
  {"name": "g_Huge", "type": "float", "elements": 100000, "arraysize": 100000},
  {"name": "g_NoDefault", "type": "float", "elements": 1}
]})";

TEST_F(EffectsTest, DescriptionsFromTheChunkKeepEveryKey) {
    FedsFile f = Build({Entry("tint", kTint)});
    ASSERT_TRUE(Load(f));
    EffectInfo* info = g_EffectsManager.PeekInfo("tint");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->kind, EFFECT_KIND_FILTER);
    EXPECT_STREQ(info->implementationName, "tint_shader");
    // The non-object item and the two malformed ones are skipped; the rest
    // pack in order.
    ASSERT_EQ(info->paramCount, 7);
    // Dropped items leave no gap, so the indexes below count survivors: g_NoDefault is the tenth
    // item in the text but p[6] here.
    const EffectParamInfo* p = info->params;
    const char* names[] = {"g_Colour", "g_Grid", "g_On", "g_Amount", "g_Tex", "g_Plain", "g_NoDefault"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(p[i].name, names[i]);
    // Value count 4; defaults cut at 4.
    EXPECT_EQ(p[0].ValueCount(), 4);
    // Defaults are stored untyped and must be cast by the parameter's type: float, 32-bit integer,
    // one byte for a bool, or text pointers for a sampler.
    const float* c = static_cast<const float*>(p[0].defaults);
    EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{1, 0.5f, 0.25f, 1}));
    ASSERT_NE(p[0].min, nullptr);
    EXPECT_EQ(static_cast<const float*>(p[0].max)[3], 1.0f);
    // 2 x 3 = 6, the defaults shorter: zero-filled.
    EXPECT_EQ(p[1].ValueCount(), 6);
    const int32_t* g = static_cast<const int32_t*>(p[1].defaults);
    EXPECT_EQ(std::vector<int32_t>(g, g + 6), (std::vector<int32_t>{7, 8, 0, 0, 0, 0}));
    // bool: a one-byte default; no min or max.
    EXPECT_EQ(static_cast<const uint8_t*>(p[2].defaults)[0], 1);
    EXPECT_EQ(p[2].min, nullptr);
    EXPECT_EQ(p[2].max, nullptr);
    // "default" before "defaults" for a single value.
    EXPECT_EQ(static_cast<const float*>(p[3].defaults)[0], 0.75f);
    // Options only for samplers.
    EXPECT_EQ(p[4].repeat, 1);
    EXPECT_EQ(p[4].filter, 1);
    // The sprite's name is kept as text here, although no such sprite exists. Looking it up is
    // left to the moment the defaults are applied to a host.
    EXPECT_STREQ(static_cast<char* const*>(p[4].defaults)[0], "spr_missing");
    EXPECT_EQ(p[5].repeat, 0);
    EXPECT_EQ(p[5].filter, 0);
    // Without a default the pointer is null, not an array of zeros. That difference is why no
    // member appears on the host for this parameter.
    EXPECT_EQ(p[6].defaults, nullptr);
}

TEST_F(EffectsTest, ChunkEntriesSkipReplaceAndRefuseHostileOffsets) {
    {
        // Offset-0 entries are skipped; a later name replaces the earlier
        // (the earlier is freed: the sanitizer build sees any leak).
        EffectRecord empty{};
        // Here the entry's own offset is zero, while the next record has a real entry whose text
        // offset is zero. Both must be passed over without failing the load.
        empty.rawEntry = 0;
        EffectRecord noText = Entry("gone", "{}");
        noText.rawJson = 0;
        FedsFile f = Build({Entry("a", R"({"name": "first", "type": "filter"})"), empty, noText,
                            Entry("a", R"({"name": "second", "type": "effect", "scriptname": "s"})")});
        ASSERT_TRUE(Load(f));
        ASSERT_NE(g_EffectsManager.PeekInfo("a"), nullptr);
        // The lookup key is the entry's name, "a" in both records, while info->name comes from the
        // JSON text. That makes the name a witness of which record won.
        EXPECT_STREQ(g_EffectsManager.PeekInfo("a")->name, "second");
        EXPECT_EQ(g_EffectsManager.PeekInfo("a")->kind, EFFECT_KIND_EFFECT);
        EXPECT_EQ(g_EffectsManager.PeekInfo("gone"), nullptr);
    }
    g_EffectsManager.FreeDescriptions();
    {
        // Text that is not JSON at load: reported, kind 0, no script error.
        FedsFile f = Build({Entry("broken", "{ nope")});
        ASSERT_TRUE(Load(f));
        ASSERT_NE(g_EffectsManager.PeekInfo("broken"), nullptr);
        EXPECT_EQ(g_EffectsManager.PeekInfo("broken")->kind, EFFECT_KIND_NONE);
        EXPECT_EQ(g_LastErrorMessage[0], 0);
    }
    // Structural faults fail the load and keep nothing of the chunk.
    struct Case {
        const char* what;
        EffectRecord bad;
    };
    EffectRecord outsideEntry = Entry("x", "{}");
    // Still positive as a signed 32-bit number but far beyond the image, so a test for negative
    // offsets would not catch it; it takes a comparison with the image's size.
    outsideEntry.rawEntry = 0x7FFFFFF0u;
    EffectRecord outsideName = Entry("x", "{}");
    outsideName.rawName = 0x7FFFFFF0u;
    for (const EffectRecord& bad : {outsideEntry, outsideName}) {
        g_EffectsManager.FreeDescriptions();
        // The good entry stands before the bad one, so it may already have been read when the
        // fault is met. Finding nothing under "good" afterwards shows that the load is all or
        // nothing.
        FedsFile f = Build({Entry("good", "{}"), bad});
        EXPECT_FALSE(Load(f));
        EXPECT_EQ(g_EffectsManager.PeekInfo("good"), nullptr);
    }
    // A count larger than the chunk, and a text running to the end unterminated.
    FedsFile f = Build({Entry("good", "{}")});
    std::vector<uint8_t> saved = f.image;
    const int32_t huge = 0x10000000;
    // The count sits 4 bytes into the body, and the entry offsets follow at 8. With 4 bytes for
    // each offset, this count would need 0x40000000 bytes, far more than the chunk has.
    std::memcpy(&f.image[f.body + 4], &huge, 4);
    EXPECT_FALSE(Load(f));
    // Brings back the intact image, so the next failure can come from the unterminated text and
    // not from the count.
    f.image = saved;
    f.image.back() = 'x';  // the last text loses its terminating zero
    uint32_t entry, nameOffset;
    std::memcpy(&entry, &f.image[f.body + 8], 4);
    // Points the first entry's name at the image's last byte, now 'x'. The name starts inside the
    // image but has no zero before its end, so a reader that checks just the start would run past
    // the buffer.
    nameOffset = uint32_t(f.image.size() - 1);
    // The entry's offset counts from the start of the image, and the entry's first field is the
    // offset of its name.
    std::memcpy(&f.image[entry], &nameOffset, 4);
    EXPECT_FALSE(Load(f));
    EXPECT_EQ(g_EffectsManager.PeekInfo("good"), nullptr);
}

TEST_F(EffectsTest, DefaultDescriptionsFollowTheNamePrefix) {
    // A name starting with "effect_" or "_effect_" gives an effect whose implementation has the
    // same name. The other names give a filter with "_shader" appended, so "blur" becomes
    // "blur_shader".
    struct Case {
        const char* name;
        uint32_t kind;
        const char* implementation;
    } cases[] = {
        {"effect_glow", EFFECT_KIND_EFFECT, "effect_glow"},
        {"_effect_x", EFFECT_KIND_EFFECT, "_effect_x"},
        {"blur", EFFECT_KIND_FILTER, "blur_shader"},
        {"_filter_tint", EFFECT_KIND_FILTER, "_filter_tint_shader"},
    };
    for (const Case& c : cases) {
        // FindInfo makes a description when there is none, whereas PeekInfo just looks. The second
        // FindInfo below must return the same pointer, since effects hold on to it.
        EffectInfo* info = g_EffectsManager.FindInfo(c.name);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->kind, c.kind) << c.name;
        EXPECT_STREQ(info->implementationName, c.implementation) << c.name;
        EXPECT_EQ(info->paramCount, 0) << c.name;
        EXPECT_EQ(g_EffectsManager.FindInfo(c.name), info) << "kept in the map";
    }
}

TEST_F(EffectsTest, ScriptTextThatIsNotJsonRaisesAndStaysEmpty) {
    // Zeroed memory is a valid empty description of kind none, which is what must be left when
    // parsing fails. It comes from calloc, so it goes back through free.
    EffectInfo* info = static_cast<EffectInfo*>(std::calloc(1, sizeof(EffectInfo)));
    // With true as the last argument, bad text raises a script error. The same kind of fault met
    // while loading a chunk leaves the error message empty.
    EXPECT_FALSE(EffectInfo::ParseJSON(info, "[1, 2", true));
    EXPECT_STREQ(g_LastErrorMessage, "JSON parse error");
    EXPECT_EQ(info->kind, EFFECT_KIND_NONE);
    std::free(info);
}

TEST_F(EffectsTest, DefaultsBecomeHostMembers) {
    FedsFile f = Build({Entry("tint", kTint)});
    ASSERT_TRUE(Load(f));
    EffectInstance* e = Make("tint");
    const RValue* colour = e->host->FindVariable("g_Colour");
    ASSERT_NE(colour, nullptr);
    // A parameter of several values becomes an array member, one of a single value a plain number.
    // Float values widen to double, and 0.5 survives that exactly.
    ASSERT_EQ(RValue_Kind(colour), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(colour->pRefArray->length, 4);
    EXPECT_EQ(colour->pRefArray->items[1].val, 0.5);
    const RValue* on = e->host->FindVariable("g_On");
    ASSERT_NE(on, nullptr);
    // The description holds a bool's default in one byte, but the host member is a 32-bit integer.
    EXPECT_EQ(RValue_Kind(on), uint32_t(VALUE_INT32));
    EXPECT_EQ(on->v32, 1);
    // This is where the sampler's text default is turned into a sprite index.
    const RValue* tex = e->host->FindVariable("g_Tex");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->v32, -1) << "a missing sprite name is -1";
    EXPECT_EQ(e->host->FindVariable("g_NoDefault"), nullptr);
    // Room-data parameters write through SetParameterData.
    const float four[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The count decides the shape again: four values land in an array, the single one below in a
    // plain number. 0.4f has no exact binary form, hence the tolerant comparison; 2.5 can be
    // compared exactly.
    EffectInstance::SetParameterData(e, "g_Colour", EFFECT_PARAM_FLOAT, 4, four);
    EXPECT_FLOAT_EQ(float(e->host->FindVariable("g_Colour")->pRefArray->items[3].val), 0.4f);
    const float one = 2.5f;
    EffectInstance::SetParameterData(e, "g_Amount", EFFECT_PARAM_FLOAT, 1, &one);
    EXPECT_EQ(e->host->FindVariable("g_Amount")->val, 2.5);
}

class EffectBuiltinsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // Emptied first, so that the table holds just what the next line registers.
        Function_FreeTable();
        Builtins_RegisterResource();
        g_RunRoom = &room;
        FedsFile f = Build({Entry("tint", kTint), Entry("bare", R"({"name": "bare", "type": "filter"})")});
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // missing descriptions. TearDown still runs.
        ASSERT_TRUE(Load(f));
    }
    void TearDown() override {
        // Layers hold effects, so they are freed before the base class shuts the effects down and
        // frees the descriptions.
        CLayerManager::FreeRoomLayers(&room);
        room.ClearEffectLayers();
        EffectsTest::TearDown();
    }
};

TEST_F(EffectBuiltinsTest, WrongCountsAndArgumentsRaiseTheirTexts) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"fx_create", {}, "fx_create() - wrong number of arguments"});
    cases.push_back({"fx_get_name", {Num(1)}, "fx_get_name() - parameter should be an FX object"});
    cases.push_back({"fx_get_parameter", {Num(1), Str("p")}, "fx_get_parameter() - first parameter should be an FX object"});
    // The number 1 is no FX object either, but the count is checked first, so the complaint is
    // about the count.
    cases.push_back({"fx_get_parameter", {Num(1)}, "fx_get_parameter() - wrong number of arguments"});
    cases.push_back({"fx_get_parameter_names", {Str("x")}, "fx_get_parameter_names() - parameter should be an FX object"});
    cases.push_back({"fx_get_parameters", {Num(0)}, "fx_get_parameters() - parameter should be an FX object"});
    cases.push_back({"fx_get_single_layer", {}, "fx_get_single_layer() - wrong number of arguments"});
    cases.push_back({"fx_set_parameter", {Num(1), Str("p")}, "fx_set_parameter() - wrong number of arguments"});
    cases.push_back({"fx_set_parameter", {Num(1), Str("p"), Num(2)}, "fx_set_parameter() - first parameter should be an FX object"});
    // Both arguments are wrong here; the first one is reported.
    cases.push_back({"fx_set_parameters", {Num(1), Num(2)}, "fx_set_parameters() - first parameter should be an FX object"});
    cases.push_back({"fx_set_single_layer", {Num(1), Num(2)}, "fx_set_single_layer() - first parameter should be an FX object"});
    // No layer is called "nope", yet the message is about the second argument: the effect is
    // checked before a missing layer can end the call quietly.
    cases.push_back({"layer_set_fx", {Str("nope"), Num(2)}, "layer_set_fx() - second parameter should be an FX object"});
    cases.push_back({"layer_get_fx", {}, "layer_get_fx() - wrong number of arguments"});
    cases.push_back({"layer_enable_fx", {Str("x")}, "layer_enable_fx() - wrong number of arguments"});
    cases.push_back({"layer_fx_is_enabled", {}, "layer_fx_is_enabled() - wrong number of arguments"});
    for (Case& c : cases) {
        const RValue& r = Call(c.name, std::move(c.args));
        EXPECT_STREQ(g_LastErrorMessage, c.error) << c.name;
        // A refused call leaves the builtin's starting result: 0 for fx_get_single_layer, 1 for
        // layer_fx_is_enabled and -1 for the others listed.
        EXPECT_EQ(r.val, std::strcmp(c.name, "fx_get_single_layer") == 0  ? 0.0
                         : std::strcmp(c.name, "layer_fx_is_enabled") == 0 ? 1.0
                                                                            : -1.0)
            << c.name;
    }
    // A struct that is not an effect's parameter struct.
    EffectInstance* e = Make("tint");
    // The first argument has to be a real effect, or the call would stop there and never get to
    // judge the second.
    Call("fx_set_parameters", {Value(e), Num(3)});
    EXPECT_STREQ(g_LastErrorMessage, "fx_set_parameters() - second parameter should be a parameter struct");
}

TEST_F(EffectBuiltinsTest, ParametersReadAndWriteThroughTheHost) {
    // No shader named "tint_shader" and no script: nothing to create; a
    // number names the effect by its text.
    EXPECT_EQ(Call("fx_create", {Str("tint")}).val, -1.0);
    EXPECT_EQ(Call("fx_create", {Num(5)}).val, -1.0);
    // The failed creation still went through the description lookup, which leaves a default
    // description under the text "5".
    EXPECT_NE(g_EffectsManager.PeekInfo("5"), nullptr);

    EffectInstance* e = Make("tint");
    EXPECT_STREQ(RValue_StringText(&Call("fx_get_name", {Value(e)})), "tint");
    // Four values after the name store a 4-item array, unconverted.
    Call("fx_set_parameter", {Value(e), Str("g_Amount"), Num(1), Num(2), Num(3), Num(4)});
    // g_Amount declares a single element, so the array shows that the number of arguments sets the
    // shape, not the declaration.
    const RValue* amount = e->host->FindVariable("g_Amount");
    ASSERT_EQ(RValue_Kind(amount), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(amount->pRefArray->length, 4);
    EXPECT_EQ(amount->pRefArray->items[3].val, 4.0);
    // Undeclared names change nothing and answer -1.
    Call("fx_set_parameter", {Value(e), Str("g_amount"), Num(9)});
    // Parameter names are case-sensitive: "g_amount" is not the declared "g_Amount", and the write
    // must not create a new member on the host.
    EXPECT_EQ(e->host->FindVariable("g_amount"), nullptr);
    EXPECT_EQ(Call("fx_get_parameter", {Value(e), Str("nothing")}).val, -1.0);
    // A declared parameter without a default reads undefined and gains the member.
    EXPECT_EQ(RValue_Kind(&Call("fx_get_parameter", {Value(e), Str("g_NoDefault")})), uint32_t(VALUE_UNDEFINED));
    EXPECT_NE(e->host->FindVariable("g_NoDefault"), nullptr);
    // Names in order; -1 without parameters.
    const RValue& names = Call("fx_get_parameter_names", {Value(e)});
    ASSERT_EQ(RValue_Kind(&names), uint32_t(VALUE_ARRAY));
    // The list comes from the description, not from the host's members, so it has all seven names
    // in declared order and leaves out others such as vnAffectsSingleLayerOnly.
    ASSERT_EQ(names.pRefArray->length, 7);
    EXPECT_STREQ(RValue_StringText(&names.pRefArray->items[0]), "g_Colour");
    EXPECT_STREQ(RValue_StringText(&names.pRefArray->items[6]), "g_NoDefault");
    EffectInstance* bare = Make("bare");
    EXPECT_EQ(Call("fx_get_parameter_names", {Value(bare)}).val, -1.0);
    EXPECT_EQ(Call("fx_get_parameters", {Value(bare)}).val, -1.0);
    // The parameter struct: its class, prototype and members; writing it
    // back sets declared members only.
    const RValue& params = Call("fx_get_parameters", {Value(e)});
    ASSERT_EQ(RValue_Kind(&params), uint32_t(VALUE_OBJECT));
    EXPECT_STREQ(params.pObj->className, "EffectParameterObject");
    ASSERT_NE(params.pObj->prototype, nullptr);
    EXPECT_EQ(params.pObj->prototype->kind, OBJECT_KIND_PROTOTYPE);
    EXPECT_STREQ(params.pObj->prototype->className, "[[EffectParameterObject]]");
    EXPECT_NE(params.pObj->prototype->FindVariable("toString"), nullptr);
    // Changes the parameter struct, not the host. The host's g_Amount was last set to four values,
    // so reading 0.25 there later shows that fx_set_parameters wrote it.
    params.pObj->AddReal("g_Amount", 0.25, 0);
    params.pObj->AddReal("stray", 1, 0);
    RValue pv = Undefined();
    RValue_FromObject(&pv, params.pObj);
    Call("fx_set_parameters", {Value(e), pv});
    EXPECT_EQ(e->host->FindVariable("g_Amount")->val, 0.25);
    EXPECT_EQ(e->host->FindVariable("stray"), nullptr);
    // Single-layer mode.
    EXPECT_EQ(Call("fx_get_single_layer", {Value(e)}).val, 0.0);
    // The setter and getter work on the host member that Make set to 0, so the change must also be
    // visible there as a 32-bit 1.
    Call("fx_set_single_layer", {Value(e), Num(1)});
    EXPECT_EQ(Call("fx_get_single_layer", {Value(e)}).val, 1.0);
    EXPECT_EQ(e->host->FindVariable("vnAffectsSingleLayerOnly")->v32, 1);
}

TEST_F(EffectBuiltinsTest, LayerEffectsJoinAndLeaveTheEffectList) {
    CLayer* a = CLayerManager::AddLayer(&room, 100, "a", 1);
    ASSERT_NE(a, nullptr);
    EffectInstance* e = Make("tint");
    // The layer was added as "a" and is addressed as "A": layer names are found regardless of
    // case, unlike parameter names.
    Call("layer_set_fx", {Str("A"), Value(e)});
    ASSERT_EQ(room.effectLayers.count, 1);
    // The room's list holds layer ids, not layer or effect pointers.
    EXPECT_EQ(int32_t(room.effectLayers.items[0]), a->id);
    const RValue& got = Call("layer_get_fx", {Str("a")});
    EXPECT_EQ(RValue_Kind(&got), uint32_t(VALUE_OBJECT));
    // The very same object comes back, not a copy, so changes made through it reach the layer's
    // effect.
    EXPECT_EQ(got.pObj, e);
    // Not found: nothing, the starting result, no error.
    EXPECT_EQ(Call("layer_get_fx", {Str("nope")}).val, -1.0);
    EXPECT_EQ(g_LastErrorMessage[0], 0);
    EXPECT_EQ(Call("layer_fx_is_enabled", {Str("nope")}).val, 1.0);
    Call("layer_enable_fx", {Str("a"), Num(0)});
    // The answer follows the request at once, although no step has run since. The layer's own
    // enabled flag would still have to wait for one.
    EXPECT_EQ(Call("layer_fx_is_enabled", {Str("a")}).val, 0.0);
    Call("layer_clear_fx", {Str("a")});
    // Clearing the effect must also take the layer's id off the room's list, or the step would
    // keep visiting a layer without an effect.
    EXPECT_EQ(room.effectLayers.count, 0);
    EXPECT_EQ(Call("layer_get_fx", {Str("a")}).val, -1.0);
}

// A host whose "step" counts its calls.
int g_steps = 0;
// Both hosts share this function and one counter, so the test sees the total number of steps but
// not which host was stepped.
void CountStep(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    ++g_steps;
    RValue_InitUndefined(&r);
}

TEST_F(EffectBuiltinsTest, StepLatchesTheRequestAndStepsASharedObjectOnce) {
    CLayer* a = CLayerManager::AddLayer(&room, 100, "a", 1);
    CLayer* b = CLayerManager::AddLayer(&room, 200, "b", 1);
    CLayer* hidden = CLayerManager::AddLayer(&room, 300, "hidden", 1);
    EffectInstance* shared = Make("tint");
    EffectInstance* other = Make("bare");
    RValue m = Undefined();
    RValue_FromObject(&m, JS_NewNativeFunction(CountStep, 0, false));
    shared->host->Add("step", &m, 0);
    other->host->Add("step", &m, 0);
    Call("layer_set_fx", {Str("a"), Value(shared)});
    Call("layer_set_fx", {Str("b"), Value(shared)});
    Call("layer_set_fx", {Str("hidden"), Value(other)});
    // The other effect sits on this layer alone. Hiding it must keep that effect from being
    // stepped, which leaves the shared one, counted once for its two layers.
    hidden->visible = 0;
    g_steps = 0;
    LayerEffects_Step(&room);
    EXPECT_EQ(g_steps, 1) << "one object on two layers, and an invisible layer";
    // A request made now shows in the layer's enabled flag after the next step.
    Call("layer_enable_fx", {Str("a"), Num(0)});
    // Both layers must be switched off. With b still enabled, the next step would reach the shared
    // effect through it and the count would be 2.
    Call("layer_enable_fx", {Str("b"), Num(0)});
    // The request alone changes nothing yet; the flag keeps its value until the next step.
    EXPECT_EQ(a->fxEnabled, 1);
    LayerEffects_Step(&room);
    EXPECT_EQ(a->fxEnabled, 0);
    EXPECT_EQ(b->fxEnabled, 0);
    EXPECT_EQ(g_steps, 1) << "disabled layers are not stepped";
    // A plain number (as a restored save holds) is no effect.
    RValue number = Num(7);
    // Layer a now holds a number and is enabled again, b stays disabled and the third layer is
    // hidden, so the step finds no host to call and the count stays at 1.
    a->SetEffect(&number);
    Call("layer_enable_fx", {Str("a"), Num(1)});
    LayerEffects_Step(&room);
    EXPECT_EQ(g_steps, 1);
}


// What the hosts' methods saw: the method, the event, the current layer and
// the argument.
std::vector<std::string> g_seen;
// N picks the name. For the two layer hooks, N of 3 and 4, the line also holds the event, the
// current layer and the argument, as in "layer_begin 8/0 layer 12 arg 12", with "-" for a missing
// argument. The other three log the bare name.
template <int N>
void Record(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    static const char* names[] = {"step", "room_start", "room_end", "layer_begin", "layer_end"};
    std::string line = names[N];
    if (N >= 3)
        line += " " + std::to_string(g_CurrentEventType) + "/" + std::to_string(g_CurrentEventNumber) + " layer " +
                std::to_string(g_CurrentEventObject) + " arg " + (argc > 0 ? std::to_string(RValue_ToInt32(&args[0])) : "-");
    g_seen.push_back(line);
    RValue_InitUndefined(&r);
}

TEST_F(EffectBuiltinsTest, HostsHearTheFrameTheRoomChangesAndTheDrawHooks) {
    CLayer* a = CLayerManager::AddLayer(&room, 100, "a", 1);
    EffectInstance* e = Make("tint");
    // Same order as the names below and as the table in Record, which the loop relies on when it
    // pairs them by index.
    const BuiltinScriptFn fns[] = {Record<0>, Record<1>, Record<2>, Record<3>, Record<4>};
    const char* names[] = {"step", "room_start", "room_end", "layer_begin", "layer_end"};
    for (int i = 0; i < 5; ++i) {
        RValue m = Undefined();
        RValue_FromObject(&m, JS_NewNativeFunction(fns[i], 0, false));
        e->host->Add(names[i], &m, 0);
    }
    Call("layer_set_fx", {Str("a"), Value(e)});
    // Set directly, because the room calls below come before any step that could carry a request
    // over into this flag.
    a->fxEnabled = 1;
    // Copied by value before the install replaces entries, so the last line can put the services
    // back for later tests.
    const RunTransitionServices saved = Run_TransitionServices();
    LayerEffects_Install();
    g_seen.clear();
    // The room change's calls and the frame's step go through the installed
    // services.
    Run_TransitionServices().layerEffectsEvent("room_end");
    Run_TransitionServices().layerEffectsEvent("room_start");
    g_FrameStages.layerEffectsStep();
    // The draw pass's hooks: the event and the layer set for the call.
    g_CurrentEventType = 3;
    // The hook receives the event type and number, and sets them and the current layer around the
    // call. The type was 3 beforehand, so finding 3 afterwards shows that it is restored.
    Layer_CallEffectHook(a, "layer_begin", 8, 0);
    Layer_CallEffectHook(a, "layer_end", 8, 64);
    EXPECT_EQ(g_CurrentEventType, 3) << "the event is put back";
    // The id is expected twice in each hook's line, once as the current event object and once as
    // the argument passed to the method.
    const std::string id = std::to_string(a->id);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"room_end", "room_start", "step",
                                                "layer_begin 8/0 layer " + id + " arg " + id,
                                                "layer_end 8/64 layer " + id + " arg " + id}));
    // A saved game's layer holds a number: no host, no call.
    g_seen.clear();
    RValue number = Num(5);
    a->SetEffect(&number);
    Layer_CallEffectHook(a, "layer_begin", 8, 0);
    g_FrameStages.layerEffectsStep();
    EXPECT_TRUE(g_seen.empty());
    // Reset by hand, since the saved copy covers the transition services and not the frame stages.
    g_FrameStages.layerEffectsStep = nullptr;
    Run_SetTransitionServices(&saved);
}

TEST_F(EffectsTest, AnInfoGlobalDescribesAnEffectAndBadTextRaises) {
    // A bare global object: the shared prototypes GlobalObject_Create makes
    // would outlive this suite's object table.
    QXObjectBase* saved = g_GlobalObject;
    // An empty struct stands in as the global object, so the lookups below see just the two
    // members added here.
    g_GlobalObject = QXObjectBase::Alloc(64, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    // The global is found by the effect's name with "_info" appended: "fx_glow" leads to
    // "fx_glow_info".
    const int32_t slot = Variable_FindOrAddSlot("fx_glow_info");
    const int32_t badSlot = Variable_FindOrAddSlot("fx_bad_info");
    RValue text = Str(R"({"name": "fx_glow", "type": "filter", "parameters": [{"name": "g_Amount", "type": "float", "elements": 1, "default": 2}]})");
    g_GlobalObject->AddBySlot(slot, &text, 0);
    RValue bad = Str("{ not json");
    g_GlobalObject->AddBySlot(badSlot, &bad, 0);
    EffectInfo* info = g_EffectsManager.FindInfo("fx_glow");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->kind, EFFECT_KIND_FILTER);
    // This is the telling check. A default description for this name would be a filter too, but
    // without parameters, so the single parameter shows that the global's text was used.
    ASSERT_EQ(info->paramCount, 1);
    EXPECT_EQ(static_cast<const float*>(info->params[0].defaults)[0], 2.0f);
    EffectInfo* broken = g_EffectsManager.FindInfo("fx_bad");
    EXPECT_STREQ(g_LastErrorMessage, "JSON parse error");
    // Bad text still yields a description, of kind none; it does not fall back to the default
    // filter that the name alone would give.
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->kind, EFFECT_KIND_NONE);
    RValue_FreeIfCounted(&text);
    RValue_FreeIfCounted(&bad);
    RValue undefined = Undefined();
    g_GlobalObject->AddBySlot(slot, &undefined, 0);
    g_GlobalObject->AddBySlot(badSlot, &undefined, 0);
    g_GlobalObject = saved;
}
}  // namespace
}  // namespace effects_test
