// The tile_* builtins: reading and writing the fields of a tile data word
// (index in bits 0-18, mirror 28, flip 29, rotate 30). Words come in through
// Arg_GetInt32 and go back as signed 32-bit numbers.
#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/BuiltinFunctions.h"

namespace layer_tile_words_cpp {

constexpr uint32_t kIndexMask = 0x7FFFF;

void SetWord(RValue& result, uint32_t word) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, static_cast<int32_t>(word));
}

enum class Op { GetIndex, GetEmpty, GetBit, SetIndex, SetEmpty, SetBit };

struct WordRow {
    const char* countName;  // the name the count message uses
    Op op;
    int32_t argc;
    int32_t bit;
};

const WordRow kRows[] = {
    {"tilemap_tile_get_index", Op::GetIndex, 1, 0},  {"tilemap_tile_get_empty", Op::GetEmpty, 1, 0},
    {"tilemap_tile_get_mirror", Op::GetBit, 1, 28},  {"tilemap_tile_get_flip", Op::GetBit, 1, 29},
    {"tilemap_tile_get_rotate", Op::GetBit, 1, 30},  {"tile_set_index", Op::SetIndex, 2, 0},
    {"tile_set_empty", Op::SetEmpty, 1, 0},          {"tile_set_mirror", Op::SetBit, 2, 28},
    {"tile_set_flip", Op::SetBit, 2, 29},            {"tile_set_rotate", Op::SetBit, 2, 30},
};

template <int N>
void F_Word(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const WordRow& r = kRows[N];
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, -1);
    if (argc != r.argc) {
        Error_Raise("%s() - wrong number of arguments", r.countName);
        return;
    }
    const uint32_t word = static_cast<uint32_t>(Arg_GetInt32(argc, args, 0));
    const uint32_t bit = 1u << r.bit;
    switch (r.op) {
        case Op::GetIndex: SetWord(result, word & kIndexMask); break;
        case Op::GetEmpty: SetWord(result, (word & kIndexMask) == 0 ? 1 : 0); break;
        case Op::GetBit: SetWord(result, (word >> r.bit) & 1u); break;
        // The index is not masked: bits above 18 of it go into the word too.
        case Op::SetIndex:
            SetWord(result, (word & ~kIndexMask) | static_cast<uint32_t>(Arg_GetInt32(argc, args, 1)));
            break;
        case Op::SetEmpty: SetWord(result, word & ~kIndexMask); break;
        case Op::SetBit: SetWord(result, Arg_GetFloat(argc, args, 1) > 0.5f ? word | bit : word & ~bit); break;
    }
}

}  // namespace layer_tile_words_cpp

// tile_get_index, _empty, _mirror, _flip, _rotate, then tile_set_index,
// _empty, _mirror, _flip, _rotate.
BuiltinScriptFn LayerTileWord_Function(int32_t n) {
    namespace w = layer_tile_words_cpp;
    static const BuiltinScriptFn kFns[] = {w::F_Word<0>, w::F_Word<1>, w::F_Word<2>, w::F_Word<3>, w::F_Word<4>,
                                           w::F_Word<5>, w::F_Word<6>, w::F_Word<7>, w::F_Word<8>, w::F_Word<9>};
    return n >= 0 && n < 10 ? kFns[n] : nullptr;
}
