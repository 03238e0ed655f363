// The ini_* builtins and their entries for compiled code: one open file,
// written at close, at the next open or on the flush command.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Ini.h"

#include <utility>
#include "support/Values.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

// An argument list of numbers and texts.
struct Args {
    std::vector<RValue> values;
    // Starts from a real so that the value is initialised before the string is set over it.
    // Returning *this lets calls chain, but the chain yields an lvalue; Call takes Args by value
    // and copying is deleted, hence the std::move around the chains in the tests.
    Args& Text(const char* t) {
        RValue v;
        RValue_FromReal(&v, 0);
        RValue_SetString(&v, t);
        values.push_back(v);
        return *this;
    }
    Args& Number(double d) {
        RValue v;
        RValue_FromReal(&v, d);
        values.push_back(v);
        return *this;
    }
    Args() = default;
    // Moved, never copied: each counted value is released once.
    Args(Args&& other) noexcept : values(std::move(other.values)) { other.values.clear(); }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    // Releases the values after the builtin has returned, since Call holds the list as its own
    // parameter.
    ~Args() {
        for (RValue& v : values) RValue_FreeIfCounted(&v);
    }
};

class IniBuiltins : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        // The table is emptied first so that it holds no builtins but the ini ones while a test
        // runs.
        Function_FreeTable();
        Builtins_RegisterIni();
    }
    void TearDown() override {
        // Closing writes pending changes, so it has to come before the base class takes the file
        // area down.
        Ini_CloseOpenFile();
        Function_FreeTable();
        FileAreaTest::TearDown();
    }

    // Calls the builtin registered under name; the result's text or number
    // in *text / *number.
    void Call(const char* name, Args args, std::string* text = nullptr, double* number = nullptr) {
        int32_t index = -1;
        // A failed assertion returns from Call alone; the test goes on with *text and *number
        // unchanged.
        ASSERT_TRUE(Function_Find(name, &index)) << name;
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        ASSERT_NE(fn, nullptr);
        RValue result;
        result.v64 = 0;
        result.flags = 0;
        result.kind = VALUE_UNDEFINED;
        fn(result, nullptr, nullptr, int32_t(args.values.size()), args.values.data());
        if (text != nullptr) {
            ASSERT_EQ(RValue_Kind(&result), uint32_t(VALUE_STRING)) << name;
            *text = RefCountedString_Text(result.pRefString);
        }
        if (number != nullptr) {
            ASSERT_EQ(RValue_Kind(&result), uint32_t(VALUE_NUMBER)) << name;
            *number = result.val;
        }
        // The text has been copied out by now, so the string can be released.
        RValue_FreeIfCounted(&result);
    }
};

TEST_F(IniBuiltins, WithoutAnOpenFileEachBuiltinRaisesItsError) {
    struct Case {
        const char* name;
        int args;
        const char* error;
    } cases[] = {
        {"ini_read_string", 3, "Trying to read from undefined INI file"},
        {"ini_read_real", 3, "Trying to read from undefined INI file"},
        {"ini_key_exists", 2, "Trying to read from undefined INI file"},
        {"ini_section_exists", 1, "Trying to read from undefined INI file"},
        {"ini_write_string", 3, "Trying to write to undefined INI file"},
        {"ini_write_real", 3, "Trying to write to undefined INI file"},
        {"ini_key_delete", 2, "Trying to change undefined INI file"},
        {"ini_section_delete", 1, "Trying to change undefined INI file"},
    };
    for (const Case& c : cases) {
        Args args;
        // The arguments need not be real names: with no file open, the call ends in its one error.
        for (int i = 0; i < c.args; ++i) args.Number(7);
        Errors errors;
        Call(c.name, std::move(args));
        EXPECT_EQ(errors.Count(), 1) << c.name;
        EXPECT_EQ(errors.Last(), c.error) << c.name;
    }
    double number = 0;
    // The error does not change the answer: a read without a file still hands back the given
    // default, 42.
    Call("ini_read_real", std::move(Args().Text("s").Text("k").Number(42)), nullptr, &number);
    EXPECT_EQ(number, 42.0);
    Errors none;
    std::string text = "x";
    // text starts as "x" so that an untouched result can't pass for the empty text; closing with
    // nothing open gives that and raises no error.
    Call("ini_close", Args(), &text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(IniBuiltins, ASettingsFileRoundTrip) {
    Call("ini_open", std::move(Args().Text("settings.ini")));
    Call("ini_write_real", std::move(Args().Text("audio").Text("volume").Number(1)));
    // ini_write_string takes a number too and stores it as "2", while ini_write_real stores 1 as
    // "1.000000"; both forms show in the expected text below.
    Call("ini_write_string", std::move(Args().Text("display").Text("mode").Number(2)));
    Call("ini_write_string", std::move(Args().Text("display").Text("name").Text("full screen")));
    // Seen before anything is written.
    EXPECT_FALSE(Exists(save + "settings.ini"));
    double number = 0;
    Call("ini_read_real", std::move(Args().Text("audio").Text("volume").Number(-1)), nullptr, &number);
    EXPECT_EQ(number, 1.0);
    // The key exists but holds "full screen", so the read gives 0 and not the default; the default
    // -1 is kept for a missing key.
    Call("ini_read_real", std::move(Args().Text("display").Text("name").Number(-1)), nullptr, &number);
    EXPECT_EQ(number, 0.0);
    Call("ini_read_real", std::move(Args().Text("display").Text("missing").Number(-1)), nullptr, &number);
    EXPECT_EQ(number, -1.0);
    std::string text;
    Call("ini_read_string", std::move(Args().Text("display").Text("mode").Text("d")), &text);
    EXPECT_EQ(text, "2");
    Call("ini_read_string", std::move(Args().Text("display").Text("missing").Number(5)), &text);
    EXPECT_EQ(text, "5");
    Call("ini_key_exists", std::move(Args().Text("audio").Text("volume")), nullptr, &number);
    EXPECT_EQ(number, 1.0);
    Call("ini_section_exists", std::move(Args().Text("nothing")), nullptr, &number);
    EXPECT_EQ(number, 0.0);
    Call("ini_key_delete", std::move(Args().Text("display").Text("name")));
    // An empty name keeps the open file open.
    Call("ini_open", std::move(Args().Text("")));
    Call("ini_key_exists", std::move(Args().Text("display").Text("name")), nullptr, &number);
    EXPECT_EQ(number, 0.0);

    Call("ini_close", Args(), &text);
    // Sections and keys keep the order in which they were written, values are quoted and lines end
    // in CRLF. The deleted name is gone.
    const std::string expected = "[audio]\r\nvolume=\"1.000000\"\r\n[display]\r\nmode=\"2\"\r\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(ReadFile(save + "settings.ini"), expected);

    // Opening another file writes the first; a file from a text never is.
    Call("ini_open", std::move(Args().Text("settings.ini")));
    Call("ini_section_delete", std::move(Args().Text("audio")));
    Call("ini_open_from_string", std::move(Args().Text("[x]\ny=1\n")));
    // Opening from a text closed settings.ini first, and with that the deletion of the audio
    // section reached the disk.
    EXPECT_EQ(ReadFile(save + "settings.ini"), "[display]\r\nmode=\"2\"\r\n");
    Call("ini_read_string", std::move(Args().Text("x").Text("y").Text("")), &text);
    EXPECT_EQ(text, "1");
    Call("ini_write_string", std::move(Args().Text("x").Text("y").Text("2")));
    Call("ini_close", Args(), &text);
    EXPECT_EQ(text, "[x]\r\ny=\"2\"\r\n");
    // The change to the text came back from ini_close above but made no second file.
    EXPECT_EQ(Listing(save), "settings.ini;");
}

TEST_F(IniBuiltins, NumbersUseTheCLocaleAndKeepTheirDigits) {
    // A decimal-comma locale where one is installed; the C locale otherwise.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because later setlocale calls may overwrite the buffer it returned.
    const std::string saved = previous != nullptr ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C"})
        if (std::setlocale(LC_ALL, name) != nullptr) break;
    Ini_Open("numbers.ini");
    Ini_WriteReal("n", "half", 2.5);
    // 2.5 is stored as 2.500000; in that form 1e300 needs more than 300 digits, and reading it
    // back equal shows that nothing was cut.
    Ini_WriteReal("n", "huge", 1e300);
    Ini_WriteReal("n", "negative", -0.125);
    EXPECT_EQ(Ini_ReadReal("n", "half", 0), 2.5);
    EXPECT_EQ(Ini_ReadReal("n", "huge", 0), 1e300);
    EXPECT_EQ(Ini_ReadReal("n", "negative", 0), -0.125);
    EXPECT_EQ(Ini_ReadReal("n", "missing", 9), 9.0);
    Ini_CloseOpenFile();
    // Restored before the assertions, because a failed ASSERT_TRUE leaves the test at once and
    // would keep the locale for later tests.
    std::setlocale(LC_ALL, saved.c_str());
    const auto text = ReadFile(save + "numbers.ini");
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("half=\"2.500000\""), std::string::npos) << *text;
    EXPECT_NE(text->find("negative=\"-0.125000\""), std::string::npos) << *text;

    Ini_OpenFromString("[a]\nb=  3.75xyz\n");
    // Leading blanks are skipped and reading stops at the x, leaving 3.75.
    EXPECT_EQ(Ini_ReadReal("a", "b", 0), 3.75);
    // After a null text b can no longer be found, so the default comes back.
    Ini_OpenFromString(nullptr);
    EXPECT_EQ(Ini_ReadReal("a", "b", 4), 4.0);
}

}  // namespace
