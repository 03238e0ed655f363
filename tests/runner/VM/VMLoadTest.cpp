// Bytecode from the game file: CODE entries written by the data file writer,
// loaded in bytecode mode into code objects and run by the interpreter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Runner/WadTestSupport.h"
#include "runner/Script/Code.h"
#include "runner/Script/Script.h"
#include "runner/Script/VM.h"
#include "runner/Debug/DebugSource.h"
#include "runner/Win32/Win32_Main.h"
#include "support/VMAssembler.h"

namespace {

using namespace datafile;
using wad_test::ConsoleCapture;

// Writes small game files in memory, runs the loader's passes over them, builds code objects by
// entry index and checks their fields and what they do when run. The fixture switches native mode
// off, so that a code object takes its bytecode from the loaded file, and quiets the interpreter's
// error output, so that failures are read through VM_LastError. Code objects made through Make
// belong to the fixture. Two entries can share the bytes of one block, so the objects are deleted
// while the base fixture's file is still loaded.
class VMLoadTest : public wad_test::WadTest {
protected:
    void SetUp() override {
        WadTest::SetUp();
        g_CodeNativeMode = false;
        g_VMQuietErrors = true;
        VM_ClearError();
    }
    // The code objects go first because their buffers were built from the file that the base
    // fixture lets go of. Native mode is left on and quiet mode off for the tests that follow.
    void TearDown() override {
        for (CCode* c : made) delete c;
        made.clear();
        WadTest::TearDown();
        g_CodeNativeMode = true;
        g_VMQuietErrors = false;
        VM_ClearError();
    }
    // The index may carry the constructor bit above the entry number. The fixture owns the object,
    // so a test that deletes it early also has to clear the list.
    CCode* Make(int32_t index) { return made.emplace_back(new CCode(index, 0)); }
    // Runs the code with no self; the result's text or number as text.
    std::string Result(CCode* code) {
        RValue r;
        RValue_InitUnset(&r);
        const bool ran = Code_ExecuteTrapped(nullptr, nullptr, code, &r, false);
        // A number is cut to an int, so 7.9 would read as "7"; an unset result, as from a program
        // that leaves nothing on its stack, reads as "kind " and the kind's number.
        std::string out = !ran ? "failed: " + VM_LastError()
                          : RValue_Kind(&r) == VALUE_STRING ? std::string(RValue_StringText(&r))
                          : RValue_Kind(&r) == VALUE_NUMBER ? std::to_string(int(r.val))
                                                            : "kind " + std::to_string(RValue_Kind(&r));
        RValue_FreeIfCounted(&r);
        return out;
    }
    std::vector<CCode*> made;
};

CodeRecord Entry(const char* name, std::vector<uint8_t> bytes) {
    CodeRecord r;
    r.name = std::string(name);
    r.bytecode = std::move(bytes);
    return r;
}

TEST_F(VMLoadTest, SharedBlockEntriesTakeTheirFieldsAndRunFromTheirStart) {
    DataFileWriter w(17);
    w.AddGeneral(wad_test::Header());
    const uint32_t hi = w.AddString("hi there");
    // One block: a function returning 7, then one returning the text.
    VMAsm a;
    a.push_i(7).conv(kVMInt32, kVMVariable).exit();
    // The first function is push, conv and exit, one word each, so the second starts at byte 12 of
    // the block.
    const int32_t second = a.Here();
    a.push_s(hi).conv(kVMString, kVMVariable).exit();
    CodeRecord inner;
    inner.name = std::string("inner");
    inner.block = 0;
    inner.start = uint32_t(second);
    inner.locals = 2;
    // The count sits in the low 13 bits and the flags in the top three: 3 | 6 << 13 is 0xC003,
    // which has to come apart again as 3 arguments and flags 6.
    inner.arguments = uint16_t(3 | 6u << 13);
    w.AddCode({Entry("outer", a.Bytes()), inner});
    w.AddScripts({ScriptRecord{std::string("scr_inner"), 1, true}});
    w.AddStrings();
    ASSERT_TRUE(BothPasses(w.Finish()));

    CCode* outer = Make(0);
    CCode* in = Make(int32_t(1 | kCodeIndexConstructorBit));
    ASSERT_NE(outer->bytecode, nullptr);
    ASSERT_NE(in->bytecode, nullptr);
    EXPECT_STREQ(outer->name, "outer");
    EXPECT_STREQ(in->name, "inner");
    // The same pointer, so neither entry has a copy. The size is that of the whole block for the
    // inner entry too, although it starts at byte 12.
    EXPECT_EQ(in->bytecode->code, outer->bytecode->code);
    EXPECT_EQ(in->bytecode->size, int32_t(a.Bytes().size()));
    EXPECT_EQ(in->startOffset, second);
    EXPECT_EQ(in->localsCount, 2);
    EXPECT_EQ(in->argumentsCount, 3);
    EXPECT_EQ(in->flags, 6u | kCodeIndexConstructorBit);
    EXPECT_EQ(outer->startOffset, 0);
    EXPECT_EQ(Result(outer), "7");
    EXPECT_EQ(Result(in), "hi there");

    // The script links to the entry and a call by function index runs it.
    ASSERT_EQ(Script_Number(), 1);
    ASSERT_TRUE(Script_Data(0)->Link());
    RValue r;
    RValue_InitUnset(&r);
    // A function index is 100000 plus the script's index, so this is script 0, linked to code
    // entry 1.
    EXPECT_TRUE(Script_Call(100000, nullptr, nullptr, 0, &r, nullptr));
    ASSERT_EQ(RValue_Kind(&r), VALUE_STRING);
    EXPECT_STREQ(RValue_StringText(&r), "hi there");
    RValue_FreeIfCounted(&r);
}

TEST_F(VMLoadTest, OldEntriesCarryTheirBytecodeInlineConverted) {
    DataFileWriter w(14);
    w.AddGeneral(wad_test::Header());
    // Old numbering: exit is opcode 30 (with the top bits of 0x9D).
    w.AddCode({Entry("old", wad_test::Words({0x9E000000u}))});
    w.AddStrings();
    ASSERT_TRUE(BothPasses(w.Finish()));
    CCode* c = Make(0);
    ASSERT_NE(c->bytecode, nullptr);
    EXPECT_STREQ(c->name, "old");
    EXPECT_EQ(c->bytecode->size, 4);
    EXPECT_EQ(c->localsCount, 0);
    EXPECT_EQ(c->startOffset, 0);
    uint32_t word;
    std::memcpy(&word, c->bytecode->code, 4);
    // The low five bits go from 30 to 29 while the top three stay: 0x9E becomes 0x9D.
    EXPECT_EQ(word, 0x9D000000u);
    // The converted exit runs with an empty stack, so the result keeps the unset kind it was
    // given.
    EXPECT_EQ(Result(c), "kind " + std::to_string(VALUE_UNSET));
}

TEST_F(VMLoadTest, BadEntriesMakeNoRunnableCode) {
    DataFileWriter w(17);
    w.AddGeneral(wad_test::Header());
    CodeRecord past = Entry("past", VMAsm().push_i(1).popz(kVMInt32).Bytes());
    past.start = 12;  // beyond its 8 bytes
    // A branch into the operand of the push that follows it.
    std::vector<uint8_t> intoOperand = VMAsm().Word(uint32_t(kOpBranch) << 24 | 2).push_int(5).Bytes();
    w.AddCode({past, Entry("broken", intoOperand)});
    w.AddStrings();
    ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(w.Finish()));
    EXPECT_EQ(Make(0)->bytecode, nullptr);
    CCode* broken = Make(1);
    // Unlike the entry with a bad start, this one gets a buffer; running it is what fails, with
    // the entry's name in the text.
    ASSERT_NE(broken->bytecode, nullptr);
    EXPECT_NE(capture.Debug().find("Malformed bytecode in broken at offset 0"), std::string::npos) << capture.Debug();
    EXPECT_EQ(Result(broken).rfind("failed: Malformed bytecode in broken", 0), 0u);
    // Past the chunk's entries there is no code.
    EXPECT_EQ(Make(2)->bytecode, nullptr);
}

TEST_F(VMLoadTest, TheLoaderSwitchesToBytecodeAndCodeTakesItsDebugSymbols) {
    // The loader, not the test, decides the mode: no compiled rows are linked.
    g_CodeNativeMode = true;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vn_vmload_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    DataFileWriter w(17);
    w.AddGeneral(wad_test::Header());
    w.AddCode({Entry("two_lines", VMAsm().push_i(1).popz(kVMInt32).Bytes())});
    w.AddStrings();
    const std::vector<uint8_t> game = w.Finish();
    DebugSymbols symbols;
    DebugSymbolsCode c;
    c.codeIndex = 0;
    // Pairs of bytecode offset and text position: offset 0 is at position 0, and offset 4 at
    // position 2, the "b" on the second line.
    c.pairs = {0, 0, 4, 2};
    c.source = std::string("a\nb");
    symbols.codes.push_back(c);
    symbols.instances = {"inst_a"};
    const std::vector<uint8_t> debug = BuildDebugSymbols(symbols);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the loader opens it.
    std::ofstream(dir / "game.win", std::ios::binary).write(reinterpret_cast<const char*>(game.data()), long(game.size()));
    std::ofstream(dir / "game.qxdebug", std::ios::binary)
        .write(reinterpret_cast<const char*>(debug.data()), long(debug.size()));
    const std::string path = (dir / "game.win").string();
    Win32_SetGameFilePath(path.c_str());
    {
        ConsoleCapture capture;
        RunnerLoadGame();
    }
    ASSERT_NE(Wad_Image(), nullptr);
    ASSERT_TRUE(Wad_FirstPass(Wad_Image(), Wad_ImageSize()));
    EXPECT_FALSE(g_CodeNativeMode);
    CCode* code = Make(0);
    ASSERT_NE(code->bytecode, nullptr);
    ASSERT_NE(code->debugBuffer, nullptr);
    EXPECT_EQ(code->debugBuffer->size, 16);
    EXPECT_STREQ(code->sourceText, "a\nb");
    EXPECT_EQ(Debug_GetSourceLine(Debug_FindLineRecord(code->debugBuffer, 4), code->sourceText, nullptr), 2);
    ASSERT_EQ(DebugInfo_InstanceCount(), 1u);
    // Deleted before the game is freed, and the list cleared so that the tear-down does not delete
    // them again.
    for (CCode* m : made) delete m;
    made.clear();
    SourceLineCache_Reset();
    RunnerFreeGame();
    EXPECT_TRUE(g_CodeNativeMode);
    Win32_SetGameFilePath(nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
