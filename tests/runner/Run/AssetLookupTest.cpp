// Asset lookups across the tables: the search order of names, kinds and
// their texts, reference values, asset_get_ids by kind, the argument readers
// of several asset forms, and the texture debug lines.
#include <cstring>
#include <string>
#include <vector>

#include "runner/CommandLine.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/Asset.h"
#include "runner/Sequence/AssetArgs.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/support/Values.h"

namespace {

// Checks asset lookups against a small world whose names collide on purpose. The fixture fills the
// sprite, object, room, script and builtin function tables, and the tests then call the lookup
// functions directly or, for script builtins, through a helper that owns the results. Console text
// lands in a capture console that several tests compare as a whole, so the set-up itself must
// print nothing there. Consoles, hooks, audio state and tables are process-wide, so whatever a
// test changes is put back before it ends. The function on this line is an empty builtin body, for
// a row that needs a name only.
void Nothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

class AssetLookupTest : public RoomWorld {
protected:
    // The function table is emptied before the resource builtins are registered, so row numbers
    // depend on these registrations alone. The console is swapped first, so anything the later
    // steps print is captured.
    void SetUp() override {
        RoomWorld::SetUp();
        m_savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
        Function_FreeTable();
        Builtins_RegisterResource();
        // This row has to exist: the lookup that expects a miss for this name would otherwise pass
        // merely because nothing was registered under it.
        Function_Add("@@NewVNLObject@@", Nothing, -1, 0);
        // Sprites 0 "shared" and 1 "spr_b"; rooms 0 "shared" and 1 "obj_a";
        // object 0 "obj_a", 1 the internal one, 2 "obj_c"; scripts 100000
        // scr_move and 100001 an entry without the compiled prefix.
        Sprite_AddEmpty("shared");
        Sprite_AddEmpty("spr_b");
        AddObject(0, "obj_a");
        // Placed between two ordinary objects, so the listing by kind must step over it and still
        // reach object 2, not stop there.
        AddObject(1, "__QXInternalObject__0");
        AddObject(2, "obj_c");
        datafile::RoomRecord r0, r1;
        r0.name = std::string("shared");
        r1.name = std::string("obj_a");
        LoadRooms({r0, r1});
        // Script ids are 100000 plus the position in this list, so the second entry is 100001.
        BuildScriptChunk(image, {{"vnl_Script_scr_move", 0}, {"bare", 1}});
        // A failed load ends the set-up and GoogleTest skips the test body, but TearDown still
        // runs. The image is a member, so its bytes outlive the Script_Free there.
        ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    }
    // Held results are released while the script and function tables still exist. The old console
    // goes back before the fixture dies, because the capture console is a member of it.
    void TearDown() override {
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        Script_Free();
        Function_FreeTable();
        g_DebugConsole = m_savedDebug;
        RoomWorld::TearDown();
    }
    // Takes over the arguments: counted ones are released after the call, so a string made for the
    // call needs no clean-up but must not be used again. The result stays in the held list until
    // TearDown, so callers may read its string or array and must not free it.
    RValue Call(BuiltinScriptFn f, std::vector<RValue> args) {
        RValue r = Undefined();
        f(r, nullptr, nullptr, int32_t(args.size()), args.data());
        held.push_back(r);
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        return r;
    }
    int32_t Row(const char* name) {
        int32_t row = -1;
        Function_Find(name, &row);
        return row;
    }

    TErrStreamConsole debug;
    ImageBuilder image;
    std::vector<RValue> held;

private:
    tagIConsole* m_savedDebug = nullptr;
};

// "shared" has index 0 both as a sprite and as a room, so the kind alone shows which table won.
// "obj_a" is object 0 but room 1, so there the index differs as well.
TEST_F(AssetLookupTest, NamesAreSearchedInTheTablesOrder) {
    struct Case {
        const char* name;
        int32_t index, kind;
    };
    const Case cases[] = {
        {"shared", 0, ASSET_SPRITE},                         // sprite before room
        {"obj_a", 0, ASSET_OBJECT},                          // object before room
        {"spr_b", 1, ASSET_SPRITE},
        {"scr_move", 100000, ASSET_SCRIPT},                  // the compiled name gives the id
        {"script_execute", Row("script_execute"), ASSET_SCRIPT},  // a builtin row
        {"bare", -1, 77},                                    // only "vnl_Script_" names are scripts here
        {"@@NewVNLObject@@", -1, 77},                        // "@@" names skip the builtin rows
        {"SHARED", -1, 77},                                  // exact case
        {"nothing", -1, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t kind = 77;  // written only on a hit
        EXPECT_EQ(Asset_GetIndex(c.name, &kind), c.index);
        EXPECT_EQ(kind, c.kind);
    }
    // The table above takes its expected index from the same Row call, which starts from -1. This
    // makes sure the builtin really is registered.
    EXPECT_GT(Row("script_execute"), 0);
    // The readers of references keep finding a bare entry by its name.
    EXPECT_EQ(Asset_Find(ASSET_SCRIPT, "bare"), 100001);
    // A search limited to one kind is not shadowed by earlier tables: the same text gave object 0
    // above and gives room 1 here.
    EXPECT_EQ(Asset_Find(ASSET_ROOM, "obj_a"), 1);
}

TEST_F(AssetLookupTest, NamesAndKindTexts) {
    const int32_t row = Row("script_execute");
    EXPECT_STREQ(Asset_GetName(row, ASSET_SCRIPT), "script_execute");
    // The count is one past the last builtin row, the first index below the script range that has
    // no name.
    EXPECT_EQ(Asset_GetName(g_BuiltinFunctionCount, ASSET_SCRIPT), nullptr);
    EXPECT_STREQ(Asset_GetName(100000, ASSET_SCRIPT), "scr_move");
    // Two scripts are loaded, 100000 and 100001, so this is the first id past them.
    EXPECT_EQ(Asset_GetName(100002, ASSET_SCRIPT), nullptr);
    EXPECT_STREQ(Asset_GetName(1, ASSET_ROOM), "obj_a");
    EXPECT_EQ(Asset_GetName(5, ASSET_SPRITE), nullptr);   // no such sprite: null, not "<undefined>"
    EXPECT_EQ(Asset_GetName(7, ASSET_OBJECT), nullptr);
    EXPECT_EQ(Asset_GetName(-1, ASSET_SPRITE), nullptr);
    EXPECT_EQ(Asset_GetName(5, ASSET_TILE_MAP), nullptr);
    EXPECT_EQ(Asset_GetName(0, 14), nullptr);
    const std::pair<int32_t, const char*> kinds[] = {{0, "object"},         {5, "script"},    {10, "animation curve"},
                                                     {11, "particle system"}, {12, "unknown"}, {13, "tile set"},
                                                     {14, "unknown"},         {-1, "unknown"}};
    for (auto [kind, text] : kinds) EXPECT_STREQ(Asset_KindName(kind), text) << kind;

    int32_t kind = 99;
    // A reference carries its type in the high 32 bits and its index in the low ones. For assets
    // the type is 0x01000000 plus the kind, so 0x0100000D is kind 13. The rejected values are an
    // instance reference (0x04...), kind 14, which is past the last one, and a plain number.
    RValue sprite = Ref(0x01000001, 4), tileSet = Ref(0x0100000D, 2), instance = Ref(0x04000001, 100001),
           past = Ref(0x0100000E, 0), number = Num(3);
    EXPECT_EQ(Asset_RefKind(&sprite, &kind), sprite.v64);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(Asset_RefKind(&tileSet, &kind), tileSet.v64);
    EXPECT_EQ(kind, 13);
    // Reset so that the check after the loop proves that rejected values leave the output alone;
    // the 13 from the tile set would hide nothing but a repeat of itself.
    kind = 99;
    for (const RValue* v : {&instance, &past, &number}) EXPECT_EQ(Asset_RefKind(v, &kind), -1);
    EXPECT_EQ(kind, 99);
}

TEST_F(AssetLookupTest, AssetGetIndexAndTypeResults) {
    const RValue sprite = Call(F_AssetGetIndex, {Str("spr_b")});
    ASSERT_EQ(RValue_Kind(&sprite), uint32_t(VALUE_REF));
    EXPECT_EQ(RValue_RefType(&sprite), 0x01000001u);
    EXPECT_EQ(RValue_RefIndex(&sprite), 1);
    // The builtin also works backwards: given a reference, it returns the bare index as a number.
    const RValue back = Call(F_AssetGetIndex, {sprite});
    EXPECT_EQ(RValue_Kind(&back), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(back.val, 1.0);

    const RValue builtin = Call(F_AssetGetIndex, {Str("script_execute")});
    EXPECT_EQ(RValue_RefType(&builtin), 0x01000005u);
    EXPECT_EQ(RValue_RefIndex(&builtin), Row("script_execute"));

    for (RValue v : {Str("nothing"), Ref(0x04000001, 100003)}) {
        const RValue none = Call(F_AssetGetIndex, {v});
        EXPECT_EQ(RValue_Kind(&none), uint32_t(VALUE_NUMBER));  // the real -1, not a reference
        EXPECT_EQ(none.val, -1.0);
    }

    // For a reference the kind comes from its type without looking the asset up: room 9 does not
    // exist, yet the answer is 3. An instance reference is no asset and gives -1.
    const std::pair<RValue, double> types[] = {{Str("script_execute"), 5}, {Str("shared"), 1}, {Str("obj_a"), 0},
                                               {Str("nothing"), -1},       {Ref(0x01000003, 9), 3},
                                               {Ref(0x04000001, 100003), -1}};
    for (const auto& [v, type] : types) EXPECT_EQ(Call(F_AssetGetType, {v}).val, type);
}

TEST_F(AssetLookupTest, AssetGetIdsByKind) {
    // Flattens the returned array into pairs of reference type and index, so a comparison covers
    // kind, index and order together. An array value without storage counts as empty.
    const auto ids = [this](int32_t kind) {
        const RValue a = Call(F_AssetGetIds, {Num(kind)});
        std::vector<std::pair<uint32_t, int32_t>> out;
        EXPECT_EQ(RValue_Kind(&a), uint32_t(VALUE_ARRAY));
        if (a.pRefArray == nullptr) return out;
        for (int32_t k = 0; k < a.pRefArray->length; ++k)
            out.push_back({RValue_RefType(&a.pRefArray->items[k]), RValue_RefIndex(&a.pRefArray->items[k])});
        return out;
    };
    using V = std::vector<std::pair<uint32_t, int32_t>>;
    EXPECT_EQ(ids(0), (V{{0x01000000, 0}, {0x01000000, 2}}));  // not the internal object
    EXPECT_EQ(ids(1), (V{{0x01000001, 0}, {0x01000001, 1}}));
    EXPECT_EQ(ids(3), (V{{0x01000003, 0}, {0x01000003, 1}}));
    // The unprefixed entry is listed here although Asset_GetIndex does not find it by name.
    EXPECT_EQ(ids(5), (V{{0x01000005, 100000}, {0x01000005, 100001}}));
    // A number that is no asset kind still yields an array, just an empty one; the lambda checks
    // the value's kind.
    EXPECT_EQ(ids(12), V{});
    EXPECT_EQ(ids(14), V{});
    EXPECT_EQ(ids(9), V{});  // no sequence table yet

    // Sounds come from the audio system: none, with its warning, while it
    // is not initialised.
    const bool enabled = g_AudioEnabled;
    const uint32_t state = g_AudioInterfaceState;
    g_AudioEnabled = true;
    g_AudioInterfaceState = 0;
    TErrStreamConsole warnings;
    tagIConsole* savedError = g_ErrorConsole;
    tagIConsole* savedRelease = g_ReleaseConsole;
    // The warning is accepted from the error, release or debug console, so two are redirected here
    // and the third is already captured.
    g_ErrorConsole = &warnings;
    g_ReleaseConsole = &warnings;
    // Remembers what the debug console held, so only text added by the next call is searched.
    const std::string before = debug.Text();
    EXPECT_EQ(ids(2), V{});
    const std::string said = std::string(warnings.Text()) + std::string(debug.Text()).substr(before.size());
    // Must happen before the test returns, since the console they point at is a local.
    g_ErrorConsole = savedError;
    g_ReleaseConsole = savedRelease;
    g_AudioEnabled = enabled;
    g_AudioInterfaceState = state;
    EXPECT_NE(said.find("Prevented call into an uninitialised qxal"), std::string::npos) << said;
}

TEST_F(AssetLookupTest, StringListsTakeTheTextsOfAnArray) {
    RValue a = Undefined(), s1 = Str("a"), n = Num(3), s2 = Str("b");
    RValue_NewArrayLiteral(&a, nullptr, 3, &s1, &n, &s2);
    RValue args[] = {Num(1), a};
    int32_t count = -1;
    // The argument index counts from 0. Of the three elements the number is dropped, so the count
    // is 2, not 3.
    char** list = Arg_GetStringList(2, args, 1, "tag_get_assets", &count);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(list[0], "a");
    EXPECT_STREQ(list[1], "b");
    // One call releases the whole list; the texts in it are not freed one by one.
    VN_FREE(list);

    RValue one = Str("single");
    list = Arg_GetStringList(1, &one, 0, "f", &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0], "single");
    VN_FREE(list);

    // Argument 0 is a number, which is refused. The message counts from 1, hence "parameter 1",
    // and the count left at 1 by the previous call must go back to 0.
    EXPECT_EQ(Arg_GetStringList(2, args, 0, "tag_get_assets", &count), nullptr);
    EXPECT_EQ(count, 0);
    // Has the array kind but no array behind it, which gives a different message from a wrong
    // type.
    RValue bare = Raw(VALUE_ARRAY, 0);
    EXPECT_EQ(Arg_GetStringList(1, &bare, 0, "asset_add_tags", &count), nullptr);
    EXPECT_STREQ(debug.Text(),
              "tag_get_assets: parameter 1 should be string or array of strings\n"
              "asset_add_tags: array parameter 1 invalid\n");
    // The copy of the array in args shares this one's storage, so it is not released a second
    // time.
    for (RValue* v : {&a, &s1, &s2, &one}) RValue_FreeIfCounted(v);
}

TEST_F(AssetLookupTest, TexturesAreIdsOrLivePageEntries) {
    while (GR_Texture_Count() < 3) GR_Texture_AddPage(nullptr, 0, false);
    // The entry's page number is the id expected back, so page 2 needs the three pages added
    // above.
    TPageEntry entry{};
    entry.page = 2;
    GR_Texture_RegisterEntry(&entry);
    // Same type as the entry but never registered, so its address must be refused.
    TPageEntry stranger{};
    const struct {
        std::vector<RValue> args;
        int32_t id;
    } cases[] = {
        {{}, -1},
        {{Num(0)}, 0},
        {{Num(-1)}, -1},
        {{Num(2)}, 2},
        {{Ptr(&entry)}, 2},
        {{Num(double(reinterpret_cast<uintptr_t>(&entry)))}, 2},
        // A number that is no live entry is never read as an address.
        {{Ptr(&stranger)}, -1},
        {{Num(123456789.0)}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Arg_GetTexture(int32_t(c.args.size()), c.args.data(), 0), c.id);
    }
    // The entry lives on this stack frame, so it has to leave the registry before the test
    // returns.
    GR_Texture_ForgetEntry(&entry);
    GR_Texture_FreeAll();
    GR_Texture_FreeRecords();
}

TEST_F(AssetLookupTest, CurvesAndSequencesAreCheckedAgainstEmptyTables) {
    // No animation-curve or sequence table exists yet: a plain struct is
    // no curve (and no error); any index is out of the range of 0.
    RValue plain = Struct(), number = Num(0), name = Str("seq_intro");
    // Cleared so that the empty-string check covers only the three calls that follow. A struct or
    // an unknown name fails silently, while an index out of range sets an error.
    g_LastErrorMessage[0] = 0;
    EXPECT_EQ(Arg_GetAnimCurve(1, &plain, 0), nullptr);
    EXPECT_EQ(Arg_GetSequence(1, &plain, 0), nullptr);
    EXPECT_EQ(Arg_GetSequence(1, &name, 0), nullptr);
    EXPECT_STREQ(g_LastErrorMessage, "");
    EXPECT_EQ(Arg_GetAnimCurve(1, &number, 0), nullptr);
    EXPECT_NE(std::string(g_LastErrorMessage).find("invalid reference to (animcurve)"), std::string::npos)
        << g_LastErrorMessage;
    g_LastErrorMessage[0] = 0;
    EXPECT_EQ(Arg_GetSequence(1, &number, 0), nullptr);
    EXPECT_NE(std::string(g_LastErrorMessage).find("invalid reference to (sequence)"), std::string::npos)
        << g_LastErrorMessage;
    // With a table: the sequence itself, by struct, name or index.
    CSequence* s = CSequenceManager::NewSequence();
    s->name = "seq_intro";
    RValue value;
    RValue_FromObject(&value, s);
    for (const RValue* v : {&value, &name, &number}) EXPECT_EQ(Arg_GetSequence(1, v, 0), static_cast<void*>(s));
    // Empties the shared table again; other checks here rely on there being no sequences.
    CSequenceManager::Clear();
    RValue_FreeIfCounted(&name);
}

// Returning null for other ids is what makes the report print None as the group.
const char* GroupOfThree(int32_t id) { return id == 3 ? "Main" : nullptr; }

// Of the 18 calls only six print. Level 0 prints nothing, level 1 only the texture with a group,
// and level 2 also the one without. A texture id of -1 is not reported at any of these levels.
TEST_F(AssetLookupTest, TextureDebugLinesNameTheGroupAndSize) {
    const int savedLevel = g_TextureDebugLevel;
    const auto savedHook = g_TextureGroupNameHook;
    g_TextureGroupNameHook = GroupOfThree;
    DeviceTexture grouped(16, 8, 1), loose(4, 2, 1), none(1, 1, 1);
    grouped.textureId = 3;
    loose.textureId = 4;
    none.textureId = -1;
    for (int level : {0, 1, 2}) {
        g_TextureDebugLevel = level;
        for (const DeviceTexture* t : {&grouped, &loose, &none}) {
            Texture_ReportUnpacked(t);
            Texture_ReportFlushed(t);
        }
    }
    g_TextureDebugLevel = savedLevel;
    g_TextureGroupNameHook = savedHook;
    EXPECT_STREQ(debug.Text(),
              "Texture unpacked - Group: \"Main\", Texture ID: 3, Width: 16, Height 8\n"
              "Texture flushed - Group: \"Main\", Texture ID: 3, Width: 16, Height 8\n"
              "Texture unpacked - Group: \"Main\", Texture ID: 3, Width: 16, Height 8\n"
              "Texture flushed - Group: \"Main\", Texture ID: 3, Width: 16, Height 8\n"
              "Texture unpacked - Group: None, Texture ID: 4, Width: 4, Height 2\n"
              "Texture flushed - Group: None, Texture ID: 4, Width: 4, Height 2\n");
}

}  // namespace
