// The extension queries over a filled package table, and the external-library
// builtins calling a real shared library found in the file areas.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "runner/CommandLine.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Extension/Extension.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Extension.h"
#include "runner/Runner/General.h"
#include "support/Values.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/BuiltinCalls.h"

namespace {

class ExtensionBuiltins : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        // The table is emptied first, so the fixture starts with just the extension builtins
        // registered.
        Function_FreeTable();
        Builtins_RegisterExtension();
        ExtensionPackage pack;
        pack.name = "Pack";
        pack.version = "1.2.3";
        // The second field selects the type of an option: 0 gives a bool, 1 a number and 2 a text.
        // The values are stored in base64 and decoded when they are queried.
        pack.options = {{"flag", 0, "VHJ1ZQ=="},       // True
                        {"lower", 0, "dHJ1ZQ=="},      // true
                        {"speed", 1, "Mi41"},          // 2.5
                        {"title", 2, "SGkgdGhlcmU="}};  // Hi there
        g_Extensions = {pack};
        // With errors suppressed a failing builtin reports its message and still returns, so the
        // tests can check both the message and the result.
        g_ErrorsSuppressed = 1;
    }
    void TearDown() override {
        // The globals are reset here whether or not a test changed them, including the flags that
        // decide which builtins get registered, so no test inherits another's setup.
        External_FreeAll();
        g_Extensions.clear();
        g_ErrorsSuppressed = 0;
        g_StoreSwitch = g_WallpaperMode = g_ExtensionTrace = false;
        g_General.infoFlags = 0;
        calls.Clear();
        Function_FreeTable();
        FileAreaTest::TearDown();
    }
    // The result stays with calls and is handed out by reference; callers do not release it.
    const RValue& Call(const char* name, std::vector<RValue> args) { return calls.Call(name, std::move(args)); }
    double N(const char* name, std::vector<RValue> args) {
        const RValue& r = Call(name, std::move(args));
        // A result of another kind fails the test but does not stop it, so the value returned in
        // that case means nothing.
        EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << name;
        return r.val;
    }
    void InstallLibrary(const std::string& where) {
        // The result is ignored because the save folder may already exist.
        mkdir(save.c_str(), 0777);
        std::ifstream in(VN_TEST_NATIVE_LIBRARY, std::ios::binary);
        // The stream is closed when the function returns, so the library is completely written
        // before a test loads it. The ASSERT below leaves only this helper; the calling test goes
        // on.
        std::ofstream out(where, std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(out.good()) << where;
    }
    // Builds the arguments in the order external_define takes them, with the number of types
    // before the types. Type 0 is a number and 1 a string, so vn_label with result 1 and types {1,
    // 0} ends in 0, 1, 2, 1, 0.
    std::vector<RValue> Define(const char* library, const char* fn, int result, std::vector<int> types) {
        std::vector<RValue> a{Str(library), Str(fn), Num(0), Num(result), Num(double(types.size()))};
        for (int t : types) a.push_back(Num(t));
        return a;
    }
    BuiltinCalls calls;
};

TEST_F(ExtensionBuiltins, PackageQueries) {
    EXPECT_EQ(N("extension_exists", {Str("Pack")}), 1.0);
    EXPECT_EQ(N("extension_exists", {Str("Nope")}), 0.0);
    EXPECT_EQ(std::string(RValue_StringText(&Call("extension_get_version", {Str("Pack")}))), "1.2.3");
    EXPECT_EQ(N("extension_get_option_count", {Str("Pack")}), 4.0);
    const RValue& names = Call("extension_get_option_names", {Str("Pack")});
    ASSERT_EQ(RValue_Kind(&names), VALUE_ARRAY);
    // Fatal, because items[3] is read below.
    ASSERT_EQ(names.pRefArray->length, 4);
    EXPECT_EQ(std::string(RValue_StringText(&names.pRefArray->items[3])), "title");
    // For an unknown package these queries answer undefined, unlike extension_exists, which
    // answers 0.
    for (const char* absent : {"extension_get_version", "extension_get_option_count", "extension_get_option_names",
                               "extension_get_options"})
        EXPECT_EQ(RValue_Kind(&Call(absent, {Str("Nope")})), VALUE_UNDEFINED) << absent;

    // Typed values: a bool is true only for the exact text True.
    const RValue& flag = Call("extension_get_option_value", {Str("Pack"), Str("flag")});
    EXPECT_EQ(RValue_Kind(&flag), VALUE_BOOL);
    EXPECT_TRUE(RValue_ToBool(&flag));
    EXPECT_FALSE(RValue_ToBool(&Call("extension_get_option_value", {Str("Pack"), Str("lower")})));
    EXPECT_EQ(N("extension_get_option_value", {Str("Pack"), Str("speed")}), 2.5);
    EXPECT_EQ(std::string(RValue_StringText(&Call("extension_get_option_value", {Str("Pack"), Str("title")}))),
              "Hi there");
    EXPECT_EQ(RValue_Kind(&Call("extension_get_option_value", {Str("Pack"), Str("none")})), VALUE_UNDEFINED);
    const RValue& options = Call("extension_get_options", {Str("Pack")});
    ASSERT_EQ(RValue_Kind(&options), VALUE_OBJECT);
    EXPECT_EQ(RValue_ToReal(options.pObj->FindVariable("speed")), 2.5);
    EXPECT_EQ(std::string(RValue_StringText(options.pObj->FindVariable("title"))), "Hi there");

    // The routines native extensions call.
    EXPECT_EQ(std::string(Extension_GetVersionText("Pack")), "1.2.3");
    // The routine for native callers gives the text "undefined" for an unknown package, so they
    // always get a string in this case too.
    EXPECT_EQ(std::string(Extension_GetVersionText("Nope")), "undefined");
    EXPECT_EQ(Extension_GetOptionReal("Pack", "flag"), 1.0);
    EXPECT_EQ(Extension_GetOptionReal("Pack", "speed"), 2.5);
    // A missing option reads as 0, which a caller cannot tell from a stored zero.
    EXPECT_EQ(Extension_GetOptionReal("Pack", "none"), 0.0);
    EXPECT_EQ(std::string(Extension_GetOptionText("Pack", "title")), "Hi there");
}

TEST_F(ExtensionBuiltins, QueriesCheckTheirArgumentCounts) {
    struct Row { const char* name; std::vector<RValue> args; const char* message; };
    std::vector<Row> rows;
    rows.push_back({"extension_exists", {Str("Pack"), Str("x")}, "extension_exists() - requires one argument to be passed in"});
    rows.push_back({"extension_get_version", {}, "extension_get_version() - requires one argument to be passed in"});
    rows.push_back({"extension_get_option_count", {}, "extension_get_option_count() - requires one argument to be passed in"});
    rows.push_back({"extension_get_option_names", {}, "extension_get_option_names() - requires one argument to be passed in"});
    rows.push_back({"extension_get_options", {}, "extension_get_options() - requires one argument to be passed in"});
    rows.push_back({"extension_get_option_value", {Str("Pack")}, "extension_get_option_value() - requires two arguments to be passed in"});
    for (Row& row : rows) {
        // A new catcher for each row, so Last() cannot return a message left by the row before.
        Errors errors;
        Call(row.name, std::move(row.args));
        EXPECT_EQ(errors.Last(), row.message);
    }
}

TEST_F(ExtensionBuiltins, ExternalDefineChecksItsDeclaration) {
    struct Row { std::vector<RValue> args; const char* message; };
    std::vector<Row> rows;
    // Four arguments end before the number of types, so the fixed part of the declaration is
    // already incomplete.
    rows.push_back({{Str("lib.so"), Str("f"), Num(0), Num(0)}, "Wrong number of arguments to external_define()"});
    rows.push_back({Define("lib.so", "f", 0, {0}), nullptr});
    // The declaration promises one type and then gives none. The count has to be compared with
    // what was really passed.
    rows.back().args.pop_back();
    rows.back().message = "Wrong number of arguments to external_define()";
    // 17 types are one more than the limit; 16 are accepted in the test of the real library.
    rows.push_back({Define("lib.so", "f", 0, std::vector<int>(17, 0)), "DLL functions can have at most 16 arguments"});
    // Five arguments are allowed only if all are numbers, and here the last is a string.
    rows.push_back({Define("lib.so", "f", 0, {0, 0, 0, 0, 1}), "DLL functions with more than 4 arguments cannot have string arguments"});
    for (Row& row : rows) {
        Errors errors;
        EXPECT_EQ(N("external_define", std::move(row.args)), -1.0);
        EXPECT_EQ(errors.Last(), row.message);
    }
}

TEST_F(ExtensionBuiltins, CallsARealLibraryFromTheSaveArea) {
    InstallLibrary(save + "libnative.so");
    Errors errors;
    const double add = N("external_define", Define("libnative.so", "vn_add", 0, {0, 0}));
    const double label = N("external_define", Define("libnative.so", "vn_label", 1, {1, 0}));
    std::vector<int> sixteen(16, 0);
    const double sum = N("external_define", Define("libnative.so", "vn_sum16", 0, sixteen));
    const double none = N("external_define", Define("libnative.so", "vn_nothing", 0, {}));
    EXPECT_EQ(errors.Count(), 0) << errors.Last();
    ASSERT_GE(add, 0.0);
    // A second definition of the same function returns the existing id and adds no new entry.
    EXPECT_EQ(N("external_define", Define("libnative.so", "vn_add", 0, {0, 0})), add);  // reused

    EXPECT_EQ(N("external_call", {Num(add), Num(2), Num(3.5)}), 5.5);
    // Other numeric kinds are converted on the way: 4 plus true, taken as 1, is 5.
    EXPECT_EQ(N("external_call", {Num(add), Int32(4), Bool(true)}), 5.0);
    EXPECT_EQ(std::string(RValue_StringText(&Call("external_call", {Num(label), Str("abc"), Num(7)}))), "abc#7");
    std::vector<RValue> args{Num(sum)};
    double want = 0;
    for (int i = 0; i < 16; ++i) {
        args.push_back(Num(i + 0.5));
        // Each argument is weighted by its position, so swapped or shifted arguments change the
        // sum. All terms are multiples of a half and are exact in a double, and the total of 1428
        // can be compared for equality.
        want += (i + 0.5) * (i + 1);
    }
    EXPECT_EQ(N("external_call", std::move(args)), want);
    EXPECT_EQ(N("external_call", {Num(none)}), 42.0);
    EXPECT_EQ(N("external_call", {Num(add), Num(1)}), 0.0);  // wrong count: no call
    // -1 is what a failed definition returns, and it comes back as -1, whereas an id that was
    // never handed out gives 0.
    EXPECT_EQ(N("external_call", {Num(-1)}), -1.0);
    EXPECT_EQ(N("external_call", {Num(99)}), 0.0);
    g_ExtensionTrace = true;  // "-ext": no call reaches the library
    EXPECT_EQ(N("external_call", {Num(add), Num(2), Num(3)}), 0.0);
    g_ExtensionTrace = false;

    EXPECT_EQ(RValue_Kind(&Call("external_free", {Str("libnative.so")})), VALUE_UNDEFINED);
    // Freeing goes by library name and takes its functions along. The old id is still only a
    // number in the script, and calling it must do nothing.
    EXPECT_EQ(N("external_call", {Num(add), Num(2), Num(3)}), 0.0);  // released
    // The library is loaded anew, and the call uses the id returned now, since the old one need
    // not come back.
    const double again = N("external_define", Define("libnative.so", "vn_add", 0, {0, 0}));
    EXPECT_EQ(N("external_call", {Num(again), Num(2), Num(3)}), 5.0);
}

TEST_F(ExtensionBuiltins, LibrariesOutsideTheAreasLoadNothing) {
    InstallLibrary(bundle + "bundled.so");
    // The bundle folder is searched as well as the save folder.
    EXPECT_GE(N("external_define", Define("bundled.so", "vn_add", 0, {0, 0})), 0.0);
    InstallLibrary(root + "outside.so");
    // The link itself lies in the save area but its target does not, so checking the name alone
    // would let it through.
    ASSERT_EQ(symlink((root + "outside.so").c_str(), (save + "link.so").c_str()), 0);
    for (const std::string& path : {std::string(VN_TEST_NATIVE_LIBRARY), root + "outside.so",
                                    std::string("../outside.so"), std::string("sub/../../outside.so"), std::string("link.so"),
                                    std::string("missing.so")}) {
        Errors errors;
        // Each refusal looks the same to the script, whether the path is absolute, climbs out with
        // "..", follows the link or names no file.
        EXPECT_EQ(N("external_define", Define(path.c_str(), "vn_add", 0, {0, 0})), -1.0) << path;
        EXPECT_EQ(errors.Last(), "Error defining an external function.") << path;
    }
    // A bare name goes to the system's library search.
    const double cosine = N("external_define", Define("libm.so.6", "cos", 0, {0}));
    ASSERT_GE(cosine, 0.0);
    EXPECT_EQ(N("external_call", {Num(cosine), Num(0)}), 1.0);
    // A missing export says what was looked for.
    InstallLibrary(save + "libnative.so");
    // The message goes to standard output and not through the error reporting, so it is captured
    // around this one definition.
    testing::internal::CaptureStdout();
    EXPECT_EQ(N("external_define", Define("libnative.so", "nope", 0, {0, 1})), -1.0);
    // The library is named by the path it was loaded from.
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Could not find function \"nope\" in \"" + save + "libnative.so\" with argument types [0, 1].\n"),
              std::string::npos);
}

TEST_F(ExtensionBuiltins, TheStoreSwitchAndTheWallpaperMode) {
    for (int way = 0; way < 2; ++way) {
        Function_FreeTable();
        // Either setting alone removes the calls. It is made before the registration because that
        // is when the builtins are chosen; the queries remain in both cases.
        if (way == 0) g_StoreSwitch = true; else g_General.infoFlags = 0x1000;
        Builtins_RegisterExtension();
        int32_t index = -1;
        EXPECT_FALSE(Function_Find("external_call", &index)) << way;
        EXPECT_FALSE(Function_Find("external_define", &index)) << way;
        EXPECT_TRUE(Function_Find("extension_exists", &index)) << way;
        // Both settings are cleared, so the second pass depends on the flag alone.
        g_StoreSwitch = false;
        g_General.infoFlags = 0;
    }
    Function_FreeTable();
    Builtins_RegisterExtension();
    // This mode is checked when the function is called: it is set after the registration, and
    // external_call is still found.
    g_WallpaperMode = true;
    Errors errors;
    EXPECT_EQ(N("external_call", {Num(-1)}), -1.0);  // errors suppressed: it goes on
    EXPECT_EQ(errors.Last(), "Error :: external_call invalid in a Live Wallpaper\n");
}

}  // namespace
