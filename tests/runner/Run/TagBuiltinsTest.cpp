// The asset-tag builtins: the asset argument by kind, the argument-count and
// kind errors, the tag-list argument and script ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/Console.h"
#include "runner/Function/Function_Tags.h"
#include "runner/Run/TagManager.h"
#include "runner/Script/Script.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/support/Values.h"

namespace tag_builtins_test {
namespace {

// Calls the asset-tag builtins directly, as a script would, over a room world in which two scripts
// are loaded: scr_a at index 0 and scr_b at index 1. Call passes the arguments in and keeps every
// result in held, so a test can go on reading a returned array until TearDown releases it. The
// tags themselves live in the global tag manager, which TearDown empties so that no test sees
// another's tags. Refusals show up in two places: errors in g_LastErrorMessage, and logged lines
// in the debug console that SetUp puts in place of the global one.
class TagBuiltinsTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        BuildScriptChunk(image, {{"vnl_Script_scr_a", 0}, {"vnl_Script_scr_b", 1}});
        ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
        // The error text is a global that outlives a test, so it is emptied here; otherwise a
        // message left by an earlier test could satisfy a comparison.
        g_LastErrorMessage[0] = 0;
        m_savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
    }
    void TearDown() override {
        // The console put in by SetUp is a member of this fixture, so the global must stop
        // pointing at it before the fixture is destroyed.
        g_DebugConsole = m_savedDebug;
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        g_TagManager.Free();
        Script_Free();
        RoomWorld::TearDown();
    }
    // The result is owned by held, so callers read it but must not free it. The arguments are
    // released here once the builtin returns, which lets tests build strings and arrays inline in
    // the argument list.
    RValue Call(BuiltinScriptFn f, std::vector<RValue> args) {
        RValue r = Undefined();
        f(r, nullptr, nullptr, int32_t(args.size()), args.data());
        held.push_back(r);
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        return r;
    }
    // Reads the number field without looking at the kind, so use it only with builtins that answer
    // with a number.
    double Real(BuiltinScriptFn f, std::vector<RValue> args) { return Call(f, std::move(args)).val; }
    RValue Array(const std::vector<RValue>& items) {
        RValue a = Undefined();
        RValue_NewArrayLiteral(&a, nullptr, 0);
        for (size_t k = 0; k < items.size(); ++k) Array_SetElement(&a, &items[k], nullptr, int32_t(k));
        return a;
    }
    // A result that is not an array gives a marker text instead of an empty list. A test that
    // expects an empty list therefore also proves that the builtin returned a real array.
    static std::vector<std::string> Texts(const RValue& v) {
        std::vector<std::string> out;
        if (RValue_Kind(&v) != VALUE_ARRAY || v.pRefArray == nullptr) return {"(not an array)"};
        for (int32_t i = 0; i < v.pRefArray->length; ++i)
            out.push_back(RValue_Kind(&v.pRefArray->items[i]) == VALUE_STRING ? RValue_StringText(&v.pRefArray->items[i])
                                                                             : "(not a string)");
        return out;
    }

    ImageBuilder image;
    std::vector<RValue> held;
    TErrStreamConsole debug;
    tagIConsole* m_savedDebug = nullptr;
};

TEST_F(TagBuiltinsTest, NumbersNeedTheKindAndNamesAndReferencesCarryIt) {
    // With no kind given, the number 3 could be an asset of several kinds, so the call gives 0,
    // and the lookup below shows that nothing was stored for sprite 3.
    EXPECT_EQ(Real(F_AssetAddTags, {Num(3), Str("x")}), 0.0);
    EXPECT_STREQ(g_LastErrorMessage, "asset_add_tags() - asset type argument is required for numeric asset indexes");
    EXPECT_EQ(g_TagManager.FindAssetTags(3, 1), nullptr);
    // Sprite 3 need not exist.
    EXPECT_EQ(Real(F_AssetAddTags, {Num(3), Str("x"), Num(1)}), 1.0);
    // The upper half of the reference, 0x01000001, holds kind 1 in its low bits, and the lower
    // half holds index 3. This reaches the list stored just above by number and kind.
    EXPECT_EQ(Texts(Call(F_AssetGetTags, {Ref(0x01000001, 3)})), (std::vector<std::string>{"x"}));
    EXPECT_EQ(Real(F_AssetHasTags, {Num(3), Str("y")}), 0.0);
    EXPECT_STREQ(g_LastErrorMessage, "asset_has_tags() - asset type argument is required for numeric asset indexes");

    // A name gives the kind; a different one given with it is an error.
    g_LastErrorMessage[0] = 0;
    // Kind 5 is the script kind and agrees with what the name resolves to, so the optional
    // argument is accepted without a message.
    EXPECT_EQ(Real(F_AssetAddTags, {Str("scr_a"), Str("t"), Num(5)}), 1.0);
    EXPECT_STREQ(g_LastErrorMessage, "");
    // Kind 0 means object here. On a mismatch the answer is still an array, only an empty one.
    EXPECT_EQ(Texts(Call(F_AssetGetTags, {Str("scr_a"), Num(0)})), std::vector<std::string>{});
    EXPECT_STREQ(g_LastErrorMessage,
                 "asset_get_tags() - asset 'scr_a' is a script, but optional asset type argument specified a object");
    // scr_a does carry "t" by now, so the 0 comes from the kind mismatch and not from a missing
    // tag.
    EXPECT_EQ(Real(F_AssetHasAnyTag, {Str("scr_a"), Str("t"), Num(1)}), 0.0);
    EXPECT_STREQ(g_LastErrorMessage,
                 "asset_has_any_tag() - asset 'scr_a' is a script, but optional asset type argument specified a sprite");
    // An unknown name is no asset: nothing is tagged.
    EXPECT_EQ(Real(F_AssetAddTags, {Str("nowhere"), Str("t")}), 0.0);

    // Counts.
    Call(F_AssetGetTags, {});
    EXPECT_STREQ(g_LastErrorMessage, "asset_get_tags() - wrong number of arguments");
    Call(F_AssetHasTags, {Num(1)});
    EXPECT_STREQ(g_LastErrorMessage, "asset_has_tags() - wrong number of arguments");
    Call(F_TagGetAssetIds, {Str("t")});
    EXPECT_STREQ(g_LastErrorMessage, "tag_get_asset_ids() - wrong number of arguments");
}

TEST_F(TagBuiltinsTest, TagListArguments) {
    // The result tells whether the asset gained a tag: the repeated "a" is stored once and the
    // call gives 1, while the next call brings nothing new and gives 0.
    ASSERT_EQ(Real(F_AssetAddTags, {Num(0), Array({Str("a"), Str("a"), Str("b")}), Num(1)}), 1.0);
    EXPECT_EQ(Real(F_AssetAddTags, {Num(0), Array({Str("a"), Str("b")}), Num(1)}), 0.0);
    EXPECT_EQ(Texts(Call(F_AssetGetTags, {Num(0), Num(1)})), (std::vector<std::string>{"a", "b"}));

    // An empty array and a number are logged under "asset_has_tag" and give 0.
    EXPECT_EQ(Real(F_AssetHasTags, {Num(0), Array({}), Num(1)}), 0.0);
    EXPECT_EQ(Real(F_AssetHasAnyTag, {Num(0), Num(4), Num(1)}), 0.0);
    // Parameters are counted from 1 in these messages, so the tag list, second in the call, is
    // parameter 2.
    EXPECT_NE(std::string(debug.Text()).find("asset_has_tag: array parameter 2 invalid\n"), std::string::npos) << debug.Text();
    EXPECT_NE(std::string(debug.Text()).find("asset_has_tag: parameter 2 should be string or array of strings\n"),
              std::string::npos);
    // An array of numbers is an empty list: all of nothing is held.
    EXPECT_EQ(Real(F_AssetHasTags, {Num(0), Array({Num(1), Num(2)}), Num(1)}), 1.0);
    // "unknown" was never added to the sprite, so asking for both tags fails, while asking for any
    // of them succeeds through "a".
    EXPECT_EQ(Real(F_AssetHasTags, {Num(0), Array({Str("a"), Str("unknown")}), Num(1)}), 0.0);
    EXPECT_EQ(Real(F_AssetHasAnyTag, {Num(0), Array({Str("a"), Str("unknown")}), Num(1)}), 1.0);

    EXPECT_EQ(Real(F_AssetRemoveTags, {Num(0), Array({Str("a"), Str("b")}), Num(1)}), 1.0);
    // Removing both tags leaves an empty list behind, and clearing a list that exists gives 1.
    // Sprite 1 never had a list, so the next line gives 0.
    EXPECT_EQ(Real(F_AssetClearTags, {Num(0), Num(1)}), 1.0);
    EXPECT_EQ(Real(F_AssetClearTags, {Num(1), Num(1)}), 0.0);
}

TEST_F(TagBuiltinsTest, AssetIdsAreReferencesOfTheAskedKindAndScriptIdsForScripts) {
    // Script asset index 1 as the TAGS chunk keys it.
    std::vector<const char*> boss = {"boss"};
    // Goes past the builtins to store the plain index 1 as the key; a builtin given a script name
    // would store the id instead. The texts sit in a named vector because interning rewrites the
    // pointers.
    ASSERT_TRUE(g_TagManager.AddTags(1, 5, boss.data(), 1));
    ASSERT_EQ(Real(F_AssetAddTags, {Num(2), Str("boss"), Num(1)}), 1.0);
    const RValue ids = Call(F_TagGetAssetIds, {Str("boss"), Num(5)});
    ASSERT_EQ(RValue_Kind(&ids), VALUE_ARRAY);
    ASSERT_EQ(ids.pRefArray->length, 1);
    const RValue& id = ids.pRefArray->items[0];
    EXPECT_EQ(RValue_Kind(&id), VALUE_REF);
    // The upper half is the script reference tag and the lower half the script id: stored index 1
    // comes back as 100000 + 1 = 100001.
    EXPECT_EQ(uint64_t(id.v64), uint64_t(0x01000005) << 32 | 100001u);
    // Script 1 carries "boss" too, but asking for kind 1 leaves it out, so only sprite 2 is
    // returned.
    const RValue sprites = Call(F_TagGetAssetIds, {Array({Str("boss")}), Num(1)});
    ASSERT_EQ(sprites.pRefArray->length, 1);
    EXPECT_EQ(uint64_t(sprites.pRefArray->items[0].v64), uint64_t(0x01000001) << 32 | 2u);
    // Names: the script has one, sprite 2 does not exist and is skipped.
    EXPECT_EQ(Texts(Call(F_TagGetAssets, {Str("boss")})), (std::vector<std::string>{"scr_b"}));
    EXPECT_EQ(Texts(Call(F_TagGetAssets, {Str("unknown")})), std::vector<std::string>{});
    // A script tagged by name is keyed by its id, and answers as the same script.
    ASSERT_EQ(Real(F_AssetAddTags, {Str("scr_a"), Str("minion")}), 1.0);
    const RValue byName = Call(F_TagGetAssetIds, {Str("minion"), Num(5)});
    ASSERT_EQ(byName.pRefArray->length, 1);
    // The stored key is already the id 100000, and it comes back unchanged; the 100000 is not
    // added a second time.
    EXPECT_EQ(uint64_t(byName.pRefArray->items[0].v64), uint64_t(0x01000005) << 32 | 100000u);
    EXPECT_EQ(Texts(Call(F_TagGetAssets, {Str("minion")})), (std::vector<std::string>{"scr_a"}));
}

}  // namespace
}  // namespace tag_builtins_test
