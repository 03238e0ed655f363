// Secure maps: the machine key, the four builtins over files and buffers,
// and every way a foreign or damaged input comes back as no map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_DS.h"
#include "runner/Function/DsSecureMaps.h"
#include "runner/Function/Json.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsSecure.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/runner/Support/DsTestSupport.h"
#include "tests/support/BuiltinCalls.h"

namespace {

// A fixed machine id, so the derived key is the same on whatever machine the tests run.
constexpr const char* kGuid = "0123456789abcdef0123456789abcdef";

// The file-area layout, set up and taken down by the container fixture.
struct FileArea : file_area_test::FileAreaTest {
    // The test class of the library leaves TestBody pure virtual. The empty body lets this fixture
    // be created as a plain member, and the using lines below make its members callable from
    // outside.
    void TestBody() override {}
    using FileAreaTest::SetUp;
    using FileAreaTest::TearDown;
    using FileAreaTest::ReadFile;
    using FileAreaTest::WriteFile;
    using FileAreaTest::save;
};

// Tests the secure map rows through the builtin table, with files in a private area. The container
// fixture is the base class and the file area a member, so SetUp and TearDown must call the area
// by hand. The machine id and the key setting are global and feed the key, so both are set to
// known values before each test and reset after it. Most tests save a map, load it back or damage
// the data, and compare JSON texts or the number of live maps.
class DsSecure : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        area.SetUp();
        Function_FreeTable();
        Builtins_RegisterDS();
        savedSuppressed = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        // Must come before any save or load, since the key is derived from this id.
        OS_SetMachineGuidForTest(kGuid);
        g_DsSecureKeySetting = kDsSecureKeySettingDefault;
    }
    void TearDown() override {
        OS_SetMachineGuidForTest(nullptr);
        g_DsSecureKeySetting = kDsSecureKeySettingDefault;
        // Tests leave their buffers behind; they are all deleted here.
        Buffer_DeleteAll();
        g_ErrorsSuppressed = savedSuppressed;
        calls.Clear();
        Function_FreeTable();
        area.TearDown();
        DsTest::TearDown();
    }

    const RValue& Call(const char* name, std::vector<RValue> args) { return calls.Call(name, std::move(args)); }
    static RValue S(const char* text) {
        RValue v;
        RValue_InitString(&v, text);
        return v;
    }
    // The map index of a handle result; -1 for the handle of no map.
    static int32_t MapIndex(const RValue& handle) {
        // Even a failed load must give a handle of map type. Its lower 32 bits are then
        // 0xFFFFFFFF, which the cast turns into -1.
        EXPECT_EQ(RValue_Kind(&handle), uint32_t(VALUE_REF));
        EXPECT_EQ(uint32_t(uint64_t(handle.v64) >> 32), kRefTypeDsMap);
        return int32_t(uint32_t(handle.v64));
    }
    static std::string Json(int32_t map) {
        char* text = nullptr;
        JSON_MapToText(map, &text);
        std::string s = text != nullptr ? text : "<none>";
        VN_FREE(text);
        return s;
    }
    // Counts the used slots of the map registry. Comparing it before and after a refused load
    // shows whether a half-built map was left behind.
    static int32_t LiveMaps() { return DsRegistry_CountUsed(&g_DsMaps, nullptr, nullptr); }
    // A map {"name": "spore", "list": [1, "two"], "inner": {"n": 3}}.
    static int32_t NestedMap() {
        // Holds a text, a list and a nested map, so a round trip covers nested containers. The
        // caller destroys the result.
        const int32_t m = JSON_DecodeToMap(R"({"name":"spore","list":[1,"two"],"inner":{"n":3}})", -1);
        EXPECT_GE(m, 0);
        return m;
    }
    // Builds a handle from a bare index without asking whether the map exists, so a test can also
    // pass a destroyed one.
    RValue MapRef(int32_t m) {
        RValue v;
        Ds_MakeHandle(&v, kRefTypeDsMap, m);
        return v;
    }

    FileArea area;
    BuiltinCalls calls;
    uint8_t savedSuppressed = 0;
};

// The four rows follow ds_map_read in table order, with their counts.
TEST_F(DsSecure, RowsFollowMapReadInTableOrder) {
    int32_t read = -1;
    ASSERT_TRUE(Function_Find("ds_map_read", &read));
    const std::pair<const char*, int32_t> rows[] = {{"ds_map_secure_save", 2},
                                                    {"ds_map_secure_load", 1},
                                                    {"ds_map_secure_load_buffer", 1},
                                                    {"ds_map_secure_save_buffer", 2}};
    // The four rows must sit at read + 1 to read + 4 with nothing between them.
    for (int k = 0; k < 4; ++k) {
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(read + 1 + k, &name, &fn, &count);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, rows[k].first);
        EXPECT_EQ(count, rows[k].second);
    }
}

// The derivation's constants are fixed: a key for a given id never changes
// (a change orphans every secure file written before it).
TEST_F(DsSecure, KeyForAFixedIdIsGolden) {
    // The key is handed over to the caller, so each one is freed before the variable is used
    // again.
    char* key = DsSecure_MachineKeyFor(kGuid);
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key, "dd543248fe6e70b7793dfeb60732cf202e619c27442b90e723f70f3ce47945dc1e0f9f3ddb41a327");
    VN_FREE(key);
    // This text goes through the same derivation as any other id and has a fixed key of its own.
    key = DsSecure_MachineKeyFor("NOT SUPPORTED");
    EXPECT_STREQ(key, "87f5f1ec0b5ecfbd4f3be233de883100e80ce643c80327fd860cbb21cbb530c73070378321ec45f7");
    VN_FREE(key);
    // Another setting gives another key.
    ASSERT_TRUE(DsSecure_SetKeySettingText("7, 0x11, 200"));
    // The id is the same as in the first case, so the setting alone makes the difference.
    key = DsSecure_MachineKeyFor(kGuid);
    EXPECT_STRNE(key, "dd543248fe6e70b7793dfeb60732cf202e619c27442b90e723f70f3ce47945dc1e0f9f3ddb41a327");
    VN_FREE(key);
}

TEST_F(DsSecure, SettingTextIsCheckedWhole) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Accepted is a text of exactly three numbers, with spaces and hexadecimal allowed. 0xff
    // passes while 256 and -1 do not, and two or four numbers are refused, as are an empty and a
    // null text.
    const Case cases[] = {{"5,90,195", true},  {" 0 , 0x00 , 0xff ", true}, {"5,90", false},
                          {"5,90,195,1", false}, {"-1,0,0", false},         {"5,256,0", false},
                          {"5,90,x", false},    {"", false},                {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        // Known values before each case. "5,90,x" fails only at its third part, so storing the
        // parts one by one would leave 5 in pickIndex instead of 1.
        g_DsSecureKeySetting = {1, 2, 3};
        EXPECT_EQ(DsSecure_SetKeySettingText(c.text), c.ok);
        if (!c.ok) {
            EXPECT_EQ(g_DsSecureKeySetting.pickIndex, 1);
            EXPECT_EQ(g_DsSecureKeySetting.maskOdd, 3);
        }
    }
}

TEST_F(DsSecure, FileRoundTripsNestedAndEmptyMaps) {
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "nested");
        // The empty map is a case of its own: it must load as a map with no entries, not as no
        // map.
        const int32_t m = empty ? DsMap_Create() : NestedMap();
        const RValue& saved = Call("ds_map_secure_save", {MapRef(m), S("secure.dat")});
        ASSERT_EQ(RValue_Kind(&saved), uint32_t(VALUE_NUMBER));
        EXPECT_EQ(saved.val, 0);
        const std::optional<std::string> file = area.ReadFile(area.save + "secure.dat");
        ASSERT_TRUE(file);
        char* key = DsSecure_MachineKey();
        // The file starts with the key as 80 characters of plain text; the map data follows
        // directly.
        EXPECT_EQ(file->substr(0, 80), key);
        VN_FREE(key);
        // Base64 text, nothing after its last character.
        EXPECT_EQ(file->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 80),
                  std::string::npos);

        const int32_t loaded = MapIndex(Call("ds_map_secure_load", {S("secure.dat")}));
        ASSERT_GE(loaded, 0);
        // The source map is still alive, so a load must create a new one with another index.
        EXPECT_NE(loaded, m);
        EXPECT_EQ(Json(loaded), Json(m));
        if (!empty) {
            // The nested containers come back as containers.
            CDS_Map* map = static_cast<CDS_Map*>(DsRegistry_Get(&g_DsMaps, loaded));
            ASSERT_NE(map, nullptr);
            // Three top-level entries: name, list and inner. What is inside them was compared by
            // the JSON texts above.
            EXPECT_EQ(map->Size(), 3);
        }
        DsMap_Destroy(loaded);
        DsMap_Destroy(m);
    }
}

// Anything that is not this machine's secure data loads as no map and
// makes none.
TEST_F(DsSecure, ForeignAndDamagedFilesLoadAsNoMap) {
    const int32_t m = NestedMap();
    ASSERT_EQ(Call("ds_map_secure_save", {MapRef(m), S("good.dat")}).val, 0);
    const std::string good = *area.ReadFile(area.save + "good.dat");
    // Taken after the source map is made, so any rise later comes from a load that failed.
    const int32_t before = LiveMaps();

    std::vector<std::pair<std::string, std::string>> files;
    for (size_t k = 0; k < 80; ++k) {
        std::string bad = good;
        // Swaps in '1' for '0' and '0' for everything else, so the character always changes. One
        // wrong character anywhere in the key must be enough to refuse the file.
        bad[k] = bad[k] == '0' ? '1' : '0';
        files.push_back({"key character " + std::to_string(k), bad});
    }
    files.push_back({"plain JSON", R"({"name":"spore"})"});
    // One byte short of a whole key. The next case has the whole key and no data, and the one
    // after it has data outside the Base64 alphabet.
    files.push_back({"under 80 bytes", good.substr(0, 79)});
    files.push_back({"key only", good.substr(0, 80)});
    files.push_back({"key and garbage", good.substr(0, 80) + "!!!!"});
    files.push_back({"empty", ""});
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        area.WriteFile(area.save + "bad.dat", bytes);
        EXPECT_EQ(MapIndex(Call("ds_map_secure_load", {S("bad.dat")})), -1);
        EXPECT_EQ(LiveMaps(), before);
    }
    EXPECT_EQ(MapIndex(Call("ds_map_secure_load", {S("missing.dat")})), -1);

    // Another machine: the same file no longer loads.
    OS_SetMachineGuidForTest("fedcba9876543210fedcba9876543210");
    // The file is untouched, but the key now derived differs from the one stored at its start.
    EXPECT_EQ(MapIndex(Call("ds_map_secure_load", {S("good.dat")})), -1);
    EXPECT_EQ(LiveMaps(), before);
    DsMap_Destroy(m);
}

TEST_F(DsSecure, SaveThatWritesNothingAnswersMinusOne) {
    const int32_t m = DsMap_Create();
    // Neither an empty name nor one leading out of the save area gives a file, and both answer -1.
    EXPECT_EQ(Call("ds_map_secure_save", {MapRef(m), S("")}).val, -1);
    EXPECT_EQ(Call("ds_map_secure_save", {MapRef(m), S("../outside.dat")}).val, -1);
    // A destroyed map is refused by the handle check, the result stays 0.
    DsMap_Destroy(m);
    EXPECT_EQ(Call("ds_map_secure_save", {MapRef(m), S("x.dat")}).val, 0);
    // A successful save also answers 0, so only the absence of the file proves that nothing was
    // saved.
    EXPECT_FALSE(area.ReadFile(area.save + "x.dat"));
}

// The buffer form reads and writes at the buffer's position.
TEST_F(DsSecure, BufferFormWorksFromPosition100) {
    const int32_t m = NestedMap();
    // Starts at 16 bytes, so the 100 bytes of junk already make it grow.
    const int32_t b = Buffer_Create(16, buffer_grow, 1);
    ASSERT_GE(b, 0);
    IBuffer* buffer = Buffer_Get(b);
    const std::string junk(100, 'j');
    buffer->WriteMemory(junk.data(), 1, 100);
    ASSERT_EQ(buffer->m_Position, 100u);
    RValue index;
    RValue_FromReal(&index, b);
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {MapRef(m), index}).val, 0);
    // Read through m_pData again after the save, since growing may move the memory. The bytes
    // before the start position must be unchanged.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->m_pData), 100), junk);

    // The save moved the position past its data, so the load needs it set back to 100, where the
    // key begins.
    buffer->Seek(0, 100);
    const int32_t loaded = MapIndex(Call("ds_map_secure_load_buffer", {index}));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Json(loaded), Json(m));
    DsMap_Destroy(loaded);

    // From the start the junk is read as the key.
    buffer->Seek(0, 0);
    // The first 80 bytes are then the letter j, which is not the key.
    EXPECT_EQ(MapIndex(Call("ds_map_secure_load_buffer", {index})), -1);
    // A position too close to the end.
    buffer->Seek(0, int64_t(buffer->m_UsedSize) - 10);
    // Ten bytes are left, too few for the 80 of the key.
    EXPECT_EQ(MapIndex(Call("ds_map_secure_load_buffer", {index})), -1);

    // No buffer at the index.
    RValue none;
    RValue_FromReal(&none, 31);
    EXPECT_EQ(MapIndex(Call("ds_map_secure_load_buffer", {none})), -1);
    // Taken after the load from no buffer, so the check below counts only the error of the save.
    const int raised = ErrorsRaised();
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {MapRef(m), none}).val, -1);
    EXPECT_EQ(ErrorsRaised(), raised + 1);
    EXPECT_STREQ(g_LastErrorMessage, "Illegal Buffer Index 31");
    DsMap_Destroy(m);
}

}  // namespace
