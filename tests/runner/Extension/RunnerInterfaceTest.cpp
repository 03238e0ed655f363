// The runner interface native libraries receive: found and called once from
// the package libraries' load, and the slots' behaviour through the copy of
// the table the test library kept.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <string>

#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Extension/Extension.h"
#include "runner/Extension/RunnerInterface.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Sprite/SpriteRuntime.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/Values.h"

namespace {

using CountFn = int (*)();
using SizeFn = unsigned long (*)();
using TableFn = const void* (*)();

// Runs the real package load on a library copied into the bundle, then takes a second handle to
// it. Through that handle the tests call the library's exports and use the interface table it
// kept, as an extension would.
class RunnerInterface : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        std::ifstream in(VN_TEST_RUNNER_INTERFACE_LIBRARY, std::ios::binary);
        std::ofstream file(bundle + "libhost.so", std::ios::binary);
        file << in.rdbuf();
        ASSERT_TRUE(file.good());
        CExtensionFunction f;
        f.name = "calls";
        f.id = 0;
        f.externalName = "vn_iface_calls";
        f.argumentCount = 0;
        CExtensionPackage host;
        host.name = "Host";
        host.version = "2.5.1";
        host.files = {CExtensionFile{"libhost.so", 0, "", "", {f}}};
        // The table is set directly instead of being read from a chunk. The init and final names
        // of the file are empty, as these tests need just the library load.
        g_Extensions = {host};
        Extension_LoadLibraries();
        // The module stays loaded until TearDown, so its statics hold.
        module = dlopen((bundle + "libhost.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        // RTLD_NOLOAD gives a handle only for a library that is already loaded, so a null here
        // means Extension_LoadLibraries didn't load it. The handle adds a reference that TearDown
        // has to give back.
        ASSERT_NE(module, nullptr);
        calls = reinterpret_cast<CountFn>(dlsym(module, "vn_iface_calls"));
        size = reinterpret_cast<SizeFn>(dlsym(module, "vn_iface_size"));
        // The exported function is called at once and returns the address of the library's own
        // copy. The pointer is therefore valid only while the module stays loaded.
        table = static_cast<const QXRunnerInterface*>(reinterpret_cast<TableFn>(dlsym(module, "vn_iface_table"))());
    }
    // Gives back the handle taken in SetUp, then clears the packages and frees the loaded
    // libraries. The table pointer must not be used after this. Async requests and data structures
    // made through the slots are global and are freed here too.
    void TearDown() override {
        if (module != nullptr) dlclose(module);
        Extension_ClearPackages();
        External_FreeAll();
        Async_FreeAll();
        DS_DestroyAll();
        FileAreaTest::TearDown();
    }
    void* module = nullptr;
    CountFn calls = nullptr;
    SizeFn size = nullptr;
    const QXRunnerInterface* table = nullptr;
};

TEST_F(RunnerInterface, TheBoolEntryReceivesTheTableOnceWithItsSize) {
    // The test library's entry carries the compiler's own name for the
    // declaration the loader looks for.
    EXPECT_NE(dlsym(module, "_Z21QXExtensionInitialisePK17QXRunnerInterfacem"), nullptr);
    // The entry ran during SetUp, so one call is already counted, and taking the second handle
    // must not add another.
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(size(), 800u);
    QXRunnerInterface fresh;
    RunnerInterface_Fill(&fresh);
    // The comparison is bytewise and fresh has no initializer, so RunnerInterface_Fill has to set
    // every byte of the table, slots without a function included.
    EXPECT_EQ(std::memcmp(&fresh, table, sizeof fresh), 0) << "every library gets the same table";
    EXPECT_EQ(*table->ZeroCounter, 0);
    // This slot is a pointer to the request counter. Peeking reads the next id without using it
    // up, so both sides agree.
    EXPECT_EQ(*table->AsyncRequestId, Async_PeekRequestId());
    // A library without an entry is passed over quietly.
    void* plain = dlopen(VN_TEST_NATIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plain, nullptr);
    // The result is false when the library has no entry to call.
    EXPECT_FALSE(RunnerInterface_StartLibrary(plain, VN_TEST_NATIVE_LIBRARY));
    dlclose(plain);
}

TEST_F(RunnerInterface, ValueSlots) {
    RValue flagged = Num(2.0);
    // Sets a flag bit above the kind. A plain comparison of the field with VALUE_NUMBER would now
    // fail, while the slot masks the bit away.
    flagged.kind |= 0x80000000u;
    EXPECT_EQ(table->ValueKind(&flagged), VALUE_NUMBER) << "the kind without the flags in its top byte";
    RValue real = Num(4.0);
    // A value that isn't an array gives -1, which can't be confused with the length of an empty
    // array.
    EXPECT_EQ(table->ArrayLength(&real), -1);

    RValue array = Undefined();
    const double reals[] = {1.5, 2.5, 3.5};
    table->ValueMakeRealArray(&array, 3, reals);
    EXPECT_EQ(table->ArrayLength(&array), 3);
    RValue item = Undefined();
    ASSERT_TRUE(table->ArrayGetElement(&item, &array, nullptr, 2, false, false));
    EXPECT_EQ(item.val, 3.5);

    // The target already holds a string, so the copy has to replace an existing counted value and
    // not just fill an empty one.
    RValue copy = Str("old");
    table->ValueCopy(&copy, &array);
    EXPECT_EQ(table->ArrayLength(&copy), 3);
    // Freeing also resets the kind, payload and flags, which is why the same variable can take a
    // new string right after.
    EXPECT_EQ(table->ValueFree(&copy), 0);
    EXPECT_EQ(copy.kind, uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(copy.v64, 0);
    EXPECT_EQ(copy.flags, 0u);
    table->ValueSetString(&copy, "moss");
    EXPECT_STREQ(RValue_StringText(&copy), "moss");
    EXPECT_STREQ(table->ValueKindName(&copy), "string");
    // The test owns the values the slots filled and has to release them. The item read from the
    // array is a plain number and holds nothing to free.
    RValue_FreeIfCounted(&copy);
    RValue_FreeIfCounted(&array);
}

TEST_F(RunnerInterface, Base64NeedsRoomForTheWholeText) {
    const unsigned char bytes[] = {'a', 'b', 'c'};
    char out[16] = {};
    // Three bytes make four characters and their end: 8 bytes at least.
    EXPECT_FALSE(table->Base64Encode(bytes, 3, out, 7));
    EXPECT_FALSE(table->Base64Encode(bytes, 3, out, 3));
    // The text and its end take five bytes, yet 7 is refused above: the slot asks for more room
    // than this result fills, and a caller has to size its buffer by that rule.
    ASSERT_TRUE(table->Base64Encode(bytes, 3, out, 8));
    EXPECT_STREQ(out, "YWJj");
}

TEST_F(RunnerInterface, StructSlotsBuildAndListMembers) {
    RValue s = Undefined();
    table->StructCreate(&s);
    table->StructAddReal(&s, "a", 1.0);
    table->StructAddBool(&s, "b", true);
    table->StructAddInt(&s, "c", 3);
    table->StructAddString(&s, "d", "four");
    // 1 shifted by 40 is 1099511627776, too large for the 32-bit integer slot used just before.
    table->StructAddInt64(&s, "e", int64_t(1) << 40);
    const char* names[5] = {};
    int32_t count = 2;
    // The count goes in as the room in the array and comes out as the number of names written,
    // while the return value is the full number of members. Room for 2 out of 5 gives back 5 and
    // leaves the count at 2.
    EXPECT_EQ(table->StructMemberNames(&s, names, &count), 5);
    EXPECT_EQ(count, 2);
    ASSERT_NE(names[0], nullptr);
    ASSERT_NE(names[1], nullptr);
    EXPECT_EQ(names[2], nullptr) << "no name past the in-count";
    // With null for both outputs the call only counts, so a caller can size its array first.
    EXPECT_EQ(table->StructMemberNames(&s, nullptr, nullptr), 5);
    // The result points at the member inside the struct. It isn't freed on its own and must not be
    // used once the struct is released.
    RValue* d = table->StructFindMember(&s, "d");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(RValue_StringText(d), "four");
    EXPECT_EQ(table->StructFindMember(&s, "z"), nullptr);
    RValue number = Num(1.0);
    EXPECT_EQ(table->StructMemberNames(&number, names, &count), 0);
    // For a value that isn't a struct the count is set to 0 too, so the names left over from the
    // earlier call aren't taken for new ones.
    EXPECT_EQ(count, 0);
    RValue_FreeIfCounted(&s);
}

TEST_F(RunnerInterface, MapSlotsWorkOnExistingMapsOnly) {
    // The entry follows its count as a key, a number and a text, with null for the text when the
    // number is the value. The number must be written as 1.0, since a variadic call doesn't
    // convert an int to a double.
    const int32_t map = table->DsMapCreate(1, "first", 1.0, nullptr);
    ASSERT_GE(map, 0);
    EXPECT_TRUE(table->DsMapAddReal(map, "r", 2.5));
    EXPECT_TRUE(table->DsMapAddString(map, "s", "spore"));
    EXPECT_TRUE(table->DsMapAddInt64(map, "i", 7));
    EXPECT_FALSE(table->DsMapAddReal(map + 100, "r", 1.0));
    RValue v = Num(9.0);
    table->DsMapAddValue(map + 100, "quiet", &v);  // no map: nothing, no error
    // A null key on an existing map has to be tolerated as well.
    table->DsMapAddValue(map, nullptr, &v);
    const int32_t list = table->DsListCreate();
    table->DsListAddMap(list, map);
    table->DsListAddValue(list, &v);
    // The map and the plain value count as one entry each.
    EXPECT_EQ(GetDsList(list)->count, 2);
    table->DsListClear(list);
    EXPECT_EQ(GetDsList(list)->count, 0);
    table->DsMapDestroy(map);
    EXPECT_EQ(GetDsMap(map), nullptr);
}

TEST_F(RunnerInterface, SpriteUrlSlotsMakeASpriteAndFreeItsRecord) {
    int32_t sprite = -1;
    void* record = table->SpriteUrlContext(&sprite, 3, 4, 2, 0);
    ASSERT_NE(record, nullptr) << "the sprite module's load record";
    EXPECT_TRUE(Sprite_Exists(sprite)) << "a new empty sprite";
    EXPECT_EQ(Sprite_AsyncRecordSprite(record), sprite);
    HTTP_REQ_CONTEXT request;
    request.userData = record;
    table->SpriteUrlCleanup(&request);
    // The cleanup takes the record from userData and sets the field to null, so the request keeps
    // no pointer to freed memory.
    EXPECT_EQ(request.userData, nullptr) << "the record is freed";
    // Freeing the record leaves the sprite in place, so the test deletes it separately.
    Sprite_DeleteAdded(sprite);
}

TEST_F(RunnerInterface, OptionsAndVersionsComeFromThePackage) {
    // The fields here are name, kind and encoded text, while the writer's ExtensionOptionRecord
    // takes the text before the kind.
    CExtensionOption yes{"loud", 0, "VHJ1ZQ=="};  // "True"
    CExtensionOption rate{"rate", 1, "MTIuNWFiYw=="};  // "12.5abc"
    // The options are set after the library was loaded, so the slots must read the package table
    // at each call.
    g_Extensions[0].options = {yes, rate};
    EXPECT_EQ(table->ExtensionOptionReal("Host", "loud"), 1.0);
    EXPECT_EQ(table->ExtensionOptionReal("Host", "rate"), 12.5);
    EXPECT_STREQ(table->ExtensionOptionString("Host", "rate"), "12.50") << "as a real converts to text";
    EXPECT_EQ(table->ExtensionOptionReal("Host", "none"), 0.0);
    EXPECT_STREQ(table->ExtensionVersion("Host"), "2.5.1");
    EXPECT_EQ(table->ExtensionVersion("Nobody"), nullptr);
}

}  // namespace
