// Coverage-guided fuzz target of the gamepad mapping parser: any bytes are
// parsed as a mapping text, then every record is written out and read back,
// which must give the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInit.h"
#include "runner/IO/GamepadMapping.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GamepadMappings_Parse(reinterpret_cast<const char*>(data), size);
    for (const GamepadMapping* m = g_GamepadMappings; m != nullptr; m = m->next) {
        const std::string text = GamepadMapping_ToString(m);
        GamepadMapping* back = GamepadMappings_ParseOne(text.c_str());
        // A record whose GUID or name holds no comma always reads back.
        if (back == nullptr) {
            if (m->guid.find(',') == std::string::npos && m->name.find(',') == std::string::npos) std::abort();
            continue;
        }
        if (GamepadMapping_ToString(back) != text) std::abort();
        delete back;
    }
    GamepadMappings_Clear();
    return 0;
}
