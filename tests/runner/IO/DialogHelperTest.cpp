// Dialogs through a stand-in helper program put first on PATH: it records
// its argument vector and answers as a test tells it. Texts arrive as single
// arguments, literally; filters, default extensions and long names convert
// as the file dialogs need.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/IO/Dialogs.h"
#include "runner/CommandLine.h"

namespace dialog_helper_test {

namespace fs = std::filesystem;

// The fixture puts a script named like a real dialog helper into a folder of its own, ahead of
// PATH, and the dialog functions then run it as they would the real one. A test writes the exit
// code and output with Answer, opens a dialog, and reads the received arguments back with Args.
// The files "code", "answer" and "args" in that folder are the only channel between test and
// script. A new dialog overwrites "args", so Args belongs between one dialog and the next.
class DialogHelper : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process share the path, so TearDown has to remove the folder.
        dir = fs::temp_directory_path() / ("vn_dialog_helper_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        const char* display = std::getenv("DISPLAY");
        savedDisplay = display != nullptr ? display : "";
        // Tells an unset DISPLAY from an empty one; savedDisplay is "" in both cases, and TearDown
        // must unset the first but set the second.
        hadDisplay = display != nullptr;
        setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
        setenv("DISPLAY", ":99", 1);
        savedHeadless = g_RunnerHeadless;
        g_RunnerHeadless = false;
        Dialog_SetBackend(nullptr);
        Dialog_ForgetHelper();
        Install("zenity");
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        if (hadDisplay) {
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        g_RunnerHeadless = savedHeadless;
        Dialog_ForgetHelper();
        fs::remove_all(dir);
    }
    // The stand-in helper under a name.
    void Install(const std::string& name) {
        const fs::path script = dir / name;
        // The script ends each argument with a NUL, the one byte an argument cannot hold, so
        // spaces and newlines survive. It calls cat by its full path because one test cuts PATH
        // down to this folder. The stream is a temporary, closed at the end of the statement and
        // so before the chmod.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << (dir / "args").string()
                              << "'\n"
                              << "/bin/cat '" << (dir / "answer").string() << "'\n"
                              << "exit $(/bin/cat '" << (dir / "code").string() << "')\n";
        chmod(script.c_str(), 0755);
    }
    // Must run before the dialog opens, since the script reads both files when it starts. The code
    // is written as text for the shell's exit, which keeps only 0 to 255.
    void Answer(int code, const std::string& output) {
        std::ofstream(dir / "code") << code;
        std::ofstream(dir / "answer", std::ios::binary) << output;
    }
    // The arguments the helper got, without its name.
    std::vector<std::string> Args() {
        std::ifstream in(dir / "args", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string all = ss.str();
        std::vector<std::string> out;
        size_t start = 0;
        // Cuts at each NUL: in "--entry\0--title=T\0" they stand at 7 and 17, giving "--entry" and
        // "--title=T". As each argument ends with a NUL, an empty argument is kept as "" and
        // nothing is left over after the loop.
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == 0) {
                out.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        return out;
    }
    fs::path dir;
    std::string savedPath, savedDisplay;
    bool hadDisplay = false;
    bool savedHeadless = false;
};

TEST_F(DialogHelper, TextsArriveAsSingleLiteralArguments) {
    // Each piece would go wrong in its own way if not passed literally: the leading "--help" as an
    // option, the tags as markup, the quotes and the newline as shell syntax.
    const std::string tricky = "--help <b>bold</b> \"quoted\" 'single'\nsecond line";
    Answer(0, "");
    EXPECT_TRUE(InputQuery_Question("-t", tricky.c_str()));
    EXPECT_EQ(Args(), (std::vector<std::string>{"--question", "--no-markup", "--title=-t", "--text=" + tricky}));

    // Exit 1 is No; anything else could not be shown, which is No too.
    for (int code : {1, 5, 255}) {
        Answer(code, "");
        EXPECT_FALSE(InputQuery_Question("T", "Sure?")) << code;
    }

    Answer(0, "typed -x\n");
    std::string text;
    EXPECT_TRUE(InputQuery_GetString("T", "-p", "--default", &text));
    // The newline the helper prints after its answer is not part of the text.
    EXPECT_EQ(text, "typed -x");
    EXPECT_EQ(Args(), (std::vector<std::string>{"--entry", "--title=T", "--text=-p", "--entry-text=--default"}));
    Answer(1, "ignored\n");
    text = "kept";
    EXPECT_FALSE(InputQuery_GetString("T", "p", "d", &text));
    EXPECT_EQ(text, "kept");
}

TEST_F(DialogHelper, FileFiltersAndDefaultExtensions) {
    // The extension comes from the first pattern of the first filter and is added only when the
    // chosen name has none: "/x/pic" becomes "/x/pic.png", while "/x/pic.gif" stays. "*.tar.gz"
    // adds both parts, the dot in the folder "/x.d" does not count as an extension, and "*.*" adds
    // nothing. A filter without a bar gives neither option nor extension.
    struct Case {
        const char* filter;
        const char* chosen;
        std::vector<std::string> filterArgs;
        const char* result;
    } const cases[] = {
        {"Images|*.png;*.jpg", "/x/pic", {"--file-filter=Images | *.png *.jpg"}, "/x/pic.png"},
        {"Images|*.png;*.jpg", "/x/pic.gif", {"--file-filter=Images | *.png *.jpg"}, "/x/pic.gif"},
        {"no bar at all", "/x/a", {}, "/x/a"},
        {"Archives|*.tar.gz", "/x/a", {"--file-filter=Archives | *.tar.gz"}, "/x/a.tar.gz"},
        {"Text|*.txt|All files|*.*", "/x.d/b", {"--file-filter=Text | *.txt", "--file-filter=All files | *.*"},
         "/x.d/b.txt"},
        {"All|*.*", "/x/b", {"--file-filter=All | *.*"}, "/x/b"},
    };
    for (const Case& c : cases) {
        Answer(0, std::string(c.chosen) + "\n");
        std::string out;
        ASSERT_TRUE(Dialog_GetSaveFileName(c.filter, "name", "/start", "Save", &out)) << c.filter;
        EXPECT_EQ(out, c.result) << c.filter;
        std::vector<std::string> expected = {"--file-selection", "--save", "--confirm-overwrite", "--title=Save",
                                             "--filename=/start/name"};
        expected.insert(expected.end(), c.filterArgs.begin(), c.filterArgs.end());
        EXPECT_EQ(Args(), expected) << c.filter;
    }
    // The open dialog adds no extension and does not ask about overwriting.
    Answer(0, "/x/plain\n");
    std::string out;
    ASSERT_TRUE(Dialog_GetOpenFileName("Text|*.txt", "", "", "", &out));
    EXPECT_EQ(out, "/x/plain");
    // An empty title, name and folder leave out their options altogether instead of passing empty
    // ones.
    EXPECT_EQ(Args(), (std::vector<std::string>{"--file-selection", "--file-filter=Text | *.txt"}));
    // Cancel gives none.
    Answer(1, "");
    EXPECT_FALSE(Dialog_GetOpenFileName("", "", "", "", &out));
}

TEST_F(DialogHelper, LongNamesAndPathsAndTheCurrentDirectory) {
    std::string name;
    for (int i = 0; i < 150; ++i) name += "\xC3\xA9";  // 300 bytes of "é"
    const std::string longPath = "/" + std::string(599, 'p');
    Answer(0, longPath + "\n");
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    std::string out;
    ASSERT_TRUE(Dialog_GetOpenFileName("", name.c_str(), "", "", &out));
    EXPECT_EQ(out, longPath);  // whole, 600 bytes
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);
    const std::vector<std::string> args = Args();
    ASSERT_EQ(args.size(), 2u);
    const std::string given = args[1].substr(std::string("--filename=").size());
    // With two-byte characters a cut at 259 bytes would split one, so the name ends at 258, which
    // is 129 whole characters.
    EXPECT_EQ(given.size(), 258u);  // below 260 bytes, on a character boundary
    EXPECT_EQ(given, name.substr(0, 258));
}

TEST_F(DialogHelper, KdialogWhenThereIsNoZenity) {
    fs::remove(dir / "zenity");
    Install("kdialog");
    // Only the stand-in may answer: PATH holds nothing else for this lookup.
    setenv("PATH", dir.string().c_str(), 1);
    Dialog_ForgetHelper();
    Answer(0, "");
    EXPECT_TRUE(InputQuery_Question("Title", "-q <i>x</i>"));
    EXPECT_EQ(Args(), (std::vector<std::string>{"--title=Title", "--yesno=-q <i>x</i>"}));
    Answer(0, "typed\n");
    std::string text;
    EXPECT_TRUE(InputQuery_GetString("T", "-p", "-d", &text));
    EXPECT_EQ(text, "typed");
    // The default text is a separate argument here, so "--" has to come before it; otherwise "-d"
    // would be read as an option.
    EXPECT_EQ(Args(), (std::vector<std::string>{"--title=T", "--inputbox=-p", "--", "-d"}));
}

}  // namespace dialog_helper_test
