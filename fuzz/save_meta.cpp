// Coverage-guided fuzz target of the save slots' meta reader: any bytes are
// slot 0's meta file (beside a document), read by save_slot_meta and shown
// as the slot menu labels it (the name as text, the length formatted). The
// result is undefined or a record with a text name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/SaveFuzz.h"
#include "game/scr_game/scr_game.h"

namespace {
bool g_ready = false;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_ready = save_fuzz::StartGame();
    if (g_ready) {
        const char doc[] = "{}";
        save_fuzz::WriteSaveFile("save_1.json", reinterpret_cast<const uint8_t*>(doc), sizeof doc - 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready || size > (1 << 16)) return 0;
    save_fuzz::WriteSaveFile("save_1_meta.json", data, size);
    CInstance* self = save_fuzz::Self();
    vnl::Local meta = vnl::CallScript(self, self, scr_save::vnl_Script_save_slot_meta, 0);
    if (RValue_Kind(&meta) == VALUE_UNDEFINED) return 0;
    if (RValue_Kind(&meta) != VALUE_OBJECT) std::abort();
    const RValue* name = meta.pObj->FindVariable("name");
    if (name == nullptr || RValue_Kind(name) != VALUE_STRING) std::abort();
    const RValue* len = meta.pObj->FindVariable("length_cm");
    vnl::Local cm = len != nullptr ? vnl::Local(*len) : vnl::Local(0);
    vnl::Local label = vnl::CallScript(self, self, scr_game::vnl_Script_length_text, cm);
    if (RValue_Kind(&label) != VALUE_STRING) std::abort();
    return 0;
}
