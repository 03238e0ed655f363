// Coverage-guided fuzz target of the high-score file reader. The bytes are
// read as a file, and also, when they are hexadecimal text, as the file that
// text spells (the seeds are written that way). Whatever was read must save
// and read back to the same table.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/IO/HighScore.h"

namespace {

std::string Table() {
    std::string s;
    for (int32_t i = 1; i <= kScoreEntries; ++i) {
        const char* n = Score_GetName(i);
        s += n != nullptr ? n : "";  // no name and an empty one read the same
        s += '\0' + std::to_string(Score_GetValue(i)) + '\0';
    }
    return s;
}

void ReadAndCheck(const uint8_t* data, size_t size) {
    HighScore_Init();
    Score_LoadFromBytes(data, size);
    const std::string table = Table();
    const std::vector<uint8_t> saved = Score_Serialise();
    HighScore_Init();
    if (!Score_LoadFromBytes(saved.data(), saved.size()) || Table() != table) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAndCheck(data, size);
    std::vector<uint8_t> decoded;
    for (size_t i = 0; i + 1 < size; i += 2) {
        if (!std::isxdigit(data[i]) || !std::isxdigit(data[i + 1])) break;
        decoded.push_back(uint8_t(std::stoi(std::string{char(data[i]), char(data[i + 1])}, nullptr, 16)));
    }
    ReadAndCheck(decoded.data(), decoded.size());
    return 0;
}
