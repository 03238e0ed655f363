// The bytecode disassembler: one line per instruction ("[address] offset :
// bytes  mnemonic.suffixes  operand"), written to a console. The interpreter
// lists a code object this way before it runs it while "-vmtrace" is on.
#pragma once

#include <cstdint>
#include <string>

struct tagIConsole;
class VMBuffer;

// A growable text: each piece is formatted into 4,096 bytes and appended.
struct TextBuilder {
    std::string text;
};
void TextBuilder_Printf(TextBuilder* builder, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Operand bytes of a type code in the instruction stream.
int32_t Code_OperandSize(uint32_t type);
// ".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u", "" (10-14), ".e".
const char* Disasm_TypeSuffix(uint32_t type);
// The mnemonic of an opcode byte (0xFF by its 16-bit value); "unknown".
const char* Disasm_OpcodeName(uint8_t opcode, uint32_t value);

// Lists the instruction at offset of size bytes of code; returns the offset
// of the next one. An instruction whose operand would pass the end is listed
// with the bytes there are and ends the listing (the size is returned).
int32_t Disasm_Instruction(const uint8_t* code, int32_t size, int32_t offset, tagIConsole* console);
// Lists every instruction of the buffer.
void Disasm_Code(const VMBuffer* buffer, tagIConsole* console);
