#include "runner/Debug/Disasm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Script/VM.h"
#include "runner/Script/VMInternal.h"
#include "runner/Variable/VariableNames.h"

void TextBuilder_Printf(TextBuilder* builder, const char* format, ...) {
    char piece[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    builder->text += piece;
}

int32_t Code_OperandSize(uint32_t type) { return VM_OperandSize(type & 15); }

const char* Disasm_TypeSuffix(uint32_t type) {
    static const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                              ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    return kSuffixes[type & 15];
}

const char* Disasm_OpcodeName(uint8_t opcode, uint32_t value) {
    switch (opcode) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99: case 0xD9: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    case 0xFF:
        switch (value & 0xFFFF) {
        case 0xFFF5: return "pushref";
        case 0xFFF6: return "isnullish";
        case 0xFFF7: return "restorearef";
        case 0xFFF8: return "savearef";
        case 0xFFF9: return "setstatic";
        case 0xFFFA: return "isstaticok";
        case 0xFFFB: return "setowner";
        case 0xFFFC: return "pushac";
        case 0xFFFD: return "popaf";
        case 0xFFFE: return "pushaf";
        case 0xFFFF: return "chkindex";
        default: return "break";
        }
    default: return "unknown";
    }
}

namespace {

template <typename T>
T Read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Pad(TextBuilder& line, int32_t* column, int32_t to) {
    while (*column < to) {
        line.text += ' ';
        ++*column;
    }
}

}  // namespace

int32_t Disasm_Instruction(const uint8_t* code, int32_t size, int32_t offset, tagIConsole* console) {
    if (code == nullptr || offset < 0 || offset + 4 > size) return size;
    const uint32_t word = Read<uint32_t>(code + offset);
    const uint32_t type1 = (word >> 16) & 15, type2 = (word >> 20) & 15;
    const uint8_t opcode = uint8_t(word >> 24);
    const bool hasOperand = (word & 0x40000000u) != 0;
    int32_t next = offset + 4 + (hasOperand ? Code_OperandSize(type1) : 0);
    const bool cut = next > size;
    if (cut) next = size;

    TextBuilder line;
    TextBuilder_Printf(&line, "[%08x] %08x : ", uint32_t(reinterpret_cast<uintptr_t>(code + offset)), uint32_t(offset));
    for (int32_t i = offset; i < next; ++i) TextBuilder_Printf(&line, "%02x", code[i]);
    int32_t column = 11 + 2 * (next - offset);
    Pad(line, &column, 36);

    const char* name = Disasm_OpcodeName(opcode, word & 0xFFFF);
    line.text += name;
    column += int32_t(std::strlen(name));
    if ((opcode & 0xA0) == 0x80) {
        line.text += Disasm_TypeSuffix(type1);
        column += 2;
    } else if ((opcode & 0xA0) == 0) {
        line.text += Disasm_TypeSuffix(type1);
        line.text += Disasm_TypeSuffix(type2);
        column += 4;
    }
    Pad(line, &column, 46);

    const uint8_t* operand = code + offset + 4;
    if (opcode == 0x84) {
        TextBuilder_Printf(&line, "%d", int32_t(int16_t(word & 0xFFFF)));
    } else if (hasOperand && !cut) {
        switch (type1) {
        case 0: TextBuilder_Printf(&line, "%f", Read<double>(operand)); break;
        case 1: TextBuilder_Printf(&line, "%f", double(Read<float>(operand))); break;
        case 2: {
            const int32_t v = Read<int32_t>(operand);
            if (opcode == 0xD9 && v >= 0 && v < 100000 && v < g_BuiltinFunctionCount)
                TextBuilder_Printf(&line, "%s", g_BuiltinFunctions[v].name);
            else
                TextBuilder_Printf(&line, "%d", v);
            break;
        }
        case 3: TextBuilder_Printf(&line, "%lld", static_cast<long long>(Read<int64_t>(operand))); break;
        case 4: line.text += Read<uint32_t>(operand) == 1 ? "true" : "false"; break;
        case 5: {
            const uint32_t ref = Read<uint32_t>(operand);
            if ((ref & (1u << 29)) != 0) {
                TextBuilder_Printf(&line, "$%s$", Variable_GetName(int32_t(ref & 0x07FFFFFFu)));
            } else {
                line.text += "$unknown$";
            }
            break;
        }
        case 6: case 7: {
            bool valid = false;
            const uint32_t index = Read<uint32_t>(operand);
            const char* text = type1 == 6 ? VM_StringAt(index, &valid) : VM_ExpressionStringAt(index, &valid);
            TextBuilder_Printf(&line, "\"%s\"", valid && text != nullptr ? text : "");
            break;
        }
        case 15: TextBuilder_Printf(&line, "%d", int32_t(int16_t(word & 0xFFFF))); break;
        default: break;
        }
    } else if ((opcode & 0x20) != 0) {
        int32_t delta = int32_t(word << 9) >> 9;
        TextBuilder_Printf(&line, "0x%08x", uint32_t(offset + 4 * delta));
    }
    line.text += '\n';
    if (console != nullptr) console->Output("%s", line.text.c_str());
    return next;
}

void Disasm_Code(const VMBuffer* buffer, tagIConsole* console) {
    if (buffer == nullptr || buffer->code == nullptr) return;
    for (int32_t offset = 0; offset < buffer->size;) offset = Disasm_Instruction(buffer->code, buffer->size, offset, console);
}
