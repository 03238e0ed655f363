// The disassembler's lines: columns, mnemonics with type suffixes, operand
// texts (immediates, builtin names, branch targets) and cut-off operands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Debug/Disasm.h"
#include "runner/Function/Function.h"
#include "runner/Script/VM.h"
#include "support/VMAssembler.h"

namespace {

// Feeds small hand-assembled bytecode buffers to the disassembler and compares the printed text
// and the returned offset with expected values. One test decodes single instructions through a
// table of cases; the other lists a whole buffer and counts its lines. Both catch the output in a
// console object that keeps its text in memory. The builtin function table is process-wide, so the
// test that adds a name to it empties it before and after.
void Nothing(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_FromReal(&result, 0); }

// The line of the instruction at offset, without its "[address] " prefix.
std::string Line(const std::vector<uint8_t>& code, int32_t offset, int32_t* next = nullptr) {
    TErrStreamConsole out;
    const int32_t n = Disasm_Instruction(code.data(), int32_t(code.size()), offset, &out);
    if (next != nullptr) *next = n;
    const std::string text = out.Text();
    // The prefix is eleven characters long. Shorter output is returned whole, so a failed
    // comparison still shows what was printed.
    return text.size() > 11 ? text.substr(11) : text;
}

TEST(DisasmTest, GoldenLines) {
    Function_FreeTable();
    Function_Add("disasm_probe", Nothing, 0, 0);
    int32_t probe = -1;
    ASSERT_TRUE(Function_Find("disasm_probe", &probe));

    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        int32_t offset;
        const char* line;
        int32_t next;
    };
    // Bytes are printed in memory order, low byte first. In the branch case ffff7fb6 is
    // 0xB67FFFFF, whose low 23 bits are -1, a distance in four-byte words: 4 - 4 gives target 0.
    // The cut-off case has one operand byte where four are needed, so the operand stays blank and
    // the next offset is the buffer's end, 5.
    const Case cases[] = {
        {"add.i.i, no operand", VMAsm().arith(kOpAdd, kVMInt32, kVMInt32).Bytes(), 0,
         "00000000 : 0000220c                 add.i.i   \n", 4},
        {"push.i.e 5", VMAsm().push_i(5).Bytes(), 0, "00000000 : 05000f84                 push.i.e  5\n", 4},
        {"push.i.e -1", VMAsm().push_i(-1).Bytes(), 0, "00000000 : ffff0f84                 push.i.e  -1\n", 4},
        {"a call shows the builtin's name", VMAsm().call(probe, 1).Bytes(), 0,
         nullptr, 8},
        {"a branch target", VMAsm().label("top").push_i(1).b("top").Bytes(), 4,
         "00000004 : ffff7fb6                 b         0x00000000\n", 8},
        {"push.d", VMAsm().push_d(2.5).Bytes(), 0,
         "00000000 : 000000c00000000000000440 push.d    2.500000\n", 12},
        {"an operand cut off by the end", std::vector<uint8_t>{0, 0, 0x02, 0xC0, 7}, 0,
         "00000000 : 000002c007               push.i    \n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t next = -1;
        const std::string line = Line(c.code, c.offset, &next);
        // A null line marks the call case: its bytes contain the index the table gave the probe,
        // so only the mnemonic and the resolved name are compared.
        if (c.line != nullptr) EXPECT_EQ(line, c.line);
        else EXPECT_NE(line.find("call.i    disasm_probe\n"), std::string::npos) << line;
        EXPECT_EQ(next, c.next);
    }
    // For opcode 0xFF the second argument selects the mnemonic, and a value without a name of its
    // own falls back to "break".
    EXPECT_STREQ(Disasm_OpcodeName(0xFF, 0xFFFC), "pushac");
    EXPECT_STREQ(Disasm_OpcodeName(0xFF, 0x1234), "break");
    EXPECT_STREQ(Disasm_OpcodeName(0x42, 0), "unknown");
    EXPECT_STREQ(Disasm_TypeSuffix(7), ".ds");
    EXPECT_STREQ(Disasm_TypeSuffix(12), "");
    Function_FreeTable();
}

TEST(DisasmTest, WholeBufferListsEveryInstruction) {
    const std::vector<uint8_t> code = VMAsm().push_i(1).push_int(2).arith(kOpAdd, kVMInt32, kVMInt32).Bytes();
    VMBuffer buffer(code.data(), int32_t(code.size()), 0, 0, false);
    TErrStreamConsole out;
    Disasm_Code(&buffer, &out);
    const std::string text = out.Text();
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(text.find("push.i    2\n"), std::string::npos) << text;
}

}  // namespace
