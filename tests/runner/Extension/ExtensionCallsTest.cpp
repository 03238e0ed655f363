// Defining and calling library functions: the native-signature form, the
// registration callbacks, and the packages' libraries loaded at game-file
// load with their per-id call tables.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/Library.h"
#include "runner/CommandLine.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Extension/Extension.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Support/DsContainers.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/Values.h"

namespace {

struct CallsConsole : tagIConsole {
    std::string text;
    // The object itself counts as the first parameter for the format attribute, hence 2 and 3.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char buffer[4096];
        va_list args;
        va_start(args, format);
        // A message longer than the buffer is cut off and still ends in a zero, so appending it is
        // well defined.
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
};

class ExtensionCalls : public file_area_test::FileAreaTest {
protected:
    void TearDown() override {
        // Packages, defined functions, queued events and data structures are all global, so each
        // is emptied before the next test loads its own.
        Extension_ClearPackages();
        External_FreeAll();
        Async_FreeAll();
        DS_DestroyAll();
        g_ExtensionTrace = false;
        FileAreaTest::TearDown();
    }
    void Copy(const char* from, const std::string& where) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream file(where, std::ios::binary);
        file << in.rdbuf();
        ASSERT_TRUE(file.good()) << where;
    }
    double CallReal(int32_t id, std::vector<RValue> args) {
        RValue result = Undefined();
        DLL_Call(nullptr, nullptr, id, int32_t(args.size()), args.data(), &result);
        // The arguments belong to this helper, and counted ones such as strings are released after
        // the call has read them.
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        EXPECT_EQ(RValue_Kind(&result), VALUE_NUMBER);
        return result.val;
    }
};

TEST_F(ExtensionCalls, NativeSignatureFunctionsGetTheValuesAsTheyAre) {
    Copy(VN_TEST_NATIVE_CPP_LIBRARY, bundle + "native.so");
    char path[1024];
    // DLL_Load also writes the path it loaded from, and DLL_Define takes that path to recognise a
    // function it already knows.
    void* module = DLL_Load("native.so", path, sizeof path);
    ASSERT_NE(module, nullptr);
    // Found under this compiler's mangled name of the declaration; the
    // argument limits do not apply to it.
    std::vector<int32_t> kinds(20, 1);
    const int32_t id = DLL_Define(module, path, "vn_native", 0, 20, kinds.data(), false);
    ASSERT_GE(id, 0);
    // The function adds its real arguments and 1000 for each argument passed: 1.5 + 2 is 3.5, and
    // four arguments add 4000. The text and the bool count as arguments but add no value.
    EXPECT_EQ(CallReal(id, {Num(1.5), Str("text"), Num(2), Bool(true)}), 3.5 + 4000.0) << "a bool is not a real here";
    g_ExtensionTrace = true;
    EXPECT_EQ(CallReal(id, {Num(7)}), 1007.0) << "\"-ext\" stops only marshalled calls";
    // The different count and the absent kinds do not matter, since the existing entry is found
    // first.
    EXPECT_EQ(DLL_Define(module, path, "vn_native", 0, 1, nullptr, false), id) << "same path and name: reused";
    // Without a module even a known path and name are refused.
    EXPECT_EQ(DLL_Define(nullptr, path, "vn_native", 0, 1, nullptr, false), -1);
    // The table entry: the found form, and nothing outside the table.
    const DLL_RFunction* entry = DLL_GetFunction(id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "vn_native");
    EXPECT_EQ(entry->callType, 2);
    EXPECT_EQ(entry->module, module);
    // Only one function was defined here, so the next index is already past the end.
    EXPECT_EQ(DLL_GetFunction(id + 1), nullptr);
    EXPECT_EQ(DLL_GetFunction(-1), nullptr);
}

TEST_F(ExtensionCalls, RegisterCallbacksRunsAtItsDefinition) {
    Copy(VN_TEST_NATIVE_LIBRARY, bundle + "libnative.so");
    char path[1024];
    void* module = DLL_Load("libnative.so", path, sizeof path);
    ASSERT_NE(module, nullptr);
    // Requests may already be waiting, so only the difference counts.
    const int32_t before = Async_RequestCount();
    ASSERT_GE(DLL_Define(module, path, "vn_RegisterCallbacks_now", 0, 4, nullptr, false), 0);
    const int32_t count = DLL_Define(module, path, "vn_registrations", 0, 0, nullptr, false);
    // Nothing has called the function yet, so the one registration the library reports comes from
    // its definition.
    EXPECT_EQ(CallReal(count, {}), 1.0);
    EXPECT_EQ(Async_RequestCount(), before + 1) << "its event is queued";
}

TEST_F(ExtensionCalls, PackagesLoadTheirLibrariesIntoTheCallTables) {
    Copy(VN_TEST_NATIVE_LIBRARY, bundle + "libnative.so");
    // Builds one function record. In packages kind 1 is a text and 2 a number, unlike
    // external_define, where a number is 0.
    auto fn = [](const char* name, int32_t id, const char* external, std::vector<int32_t> kinds, int32_t ret) {
        CExtensionFunction f;
        f.name = name;
        f.id = id;
        f.externalName = external;
        f.argumentCount = int32_t(kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i) f.argumentKinds[i] = kinds[i];
        f.returnKind = ret;
        return f;
    };
    CExtensionFile lib{"libnative.so", 0, "count_start", "", {}};
    // The ids leave a gap at 2, and mixed5 breaks the rule that more than four parameters must all
    // be numbers.
    lib.functions = {fn("add", 0, "vn_add", {2, 2}, 2), fn("label", 1, "vn_label", {1, 2}, 1),
                     fn("mixed5", 3, "vn_sum16", {2, 2, 2, 2, 1}, 2), fn("count_start", 7, "vn_count_start", {}, 2),
                     fn("starts", 8, "vn_starts", {}, 2)};
    // The library exists, but a file of this kind is passed over, as is the one after it for its
    // name; neither gets entries in the call table.
    CExtensionFile kind5{"libnative.so", 5, "", "", {fn("never", 4, "vn_nothing", {}, 2)}};
    CExtensionFile script{"moss.vnl", 0, "", "", {fn("scripted", 5, "vn_nothing", {}, 2)}};
    CExtensionFile missing{"gone.so", 0, "", "", {fn("lost", 6, "vn_nothing", {}, 2)}};
    CExtensionPackage moss;
    moss.name = "Moss";
    moss.files = {lib, kind5, script, missing};
    CExtensionPackage quor;
    quor.name = "Quor";
    quor.tag = "QuorWorks";
    // The id 900 lies far outside the range of the others and must get no entry.
    quor.files = {CExtensionFile{"libnative.so", 0, "", "", {fn("huge", 900, "vn_add", {2, 2}, 2)}}};
    g_Extensions = {moss, quor};
    CallsConsole debugConsole;
    tagIConsole* saved = g_DebugConsole;
    // The console is a local object, so the global pointer is swapped only around the load and is
    // put back at once.
    g_DebugConsole = &debugConsole;
    Extension_LoadLibraries();
    g_DebugConsole = saved;
    EXPECT_NE(debugConsole.text.find("ERROR :: Extension function vn_sum16 has more than 4 parameters and they are "
                                     "not all numbers\n"),
              std::string::npos)
        << debugConsole.text;
    EXPECT_NE(g_ExtensionCallFunction, nullptr);

    std::vector<RValue> two{Num(2), Num(3.5)};
    RValue result = Undefined();
    EXPECT_TRUE(Extension_CallFunction(nullptr, nullptr, 0, 2, two.data(), &result));
    EXPECT_EQ(result.val, 5.5);
    std::vector<RValue> labelled{Str("moss"), Num(4)};
    EXPECT_TRUE(Extension_CallFunction(nullptr, nullptr, 1, 2, labelled.data(), &result));
    EXPECT_STREQ(RValue_StringText(&result), "moss#4");
    // The caller owns both the argument and the returned text and releases them.
    RValue_FreeIfCounted(&labelled[0]);
    RValue_FreeIfCounted(&result);
    // The file's initialisation names a library function: game start calls it.
    RValue before = Undefined();
    ASSERT_TRUE(Extension_CallFunction(nullptr, nullptr, 8, 0, nullptr, &before));
    // The counter in the library is compared before and after, so the check holds whatever its
    // starting value was. It must rise by exactly one: a single file names an initialisation
    // function.
    EXPECT_TRUE(Extension_Initialize());
    RValue after = Undefined();
    ASSERT_TRUE(Extension_CallFunction(nullptr, nullptr, 8, 0, nullptr, &after));
    EXPECT_EQ(after.val, before.val + 1);
    struct Case {
        int32_t id;
        bool called;
    } cases[] = {{2, false}, {3, true}, {4, false}, {5, false}, {6, true}, {900, false}, {-1, false}};
    // The return value tells whether the id has an entry, not whether a library function ran. The
    // rejected mixed5 (3) and the function of the absent file (6) keep entries that give 0; the
    // gap, the passed-over files and the ids out of range have none.
    for (const Case& c : cases) {
        RValue r = Undefined();
        EXPECT_EQ(Extension_CallFunction(nullptr, nullptr, c.id, 0, nullptr, &r), c.called) << c.id;
        // The result starts as undefined, so this shows that a call without an entry also writes
        // the number 0.
        EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << c.id;
        EXPECT_EQ(r.val, 0.0) << c.id;
    }
}

}  // namespace
