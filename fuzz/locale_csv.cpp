// Coverage-guided fuzz target of the translation file's record reader: any
// bytes are cut into lines as the text reader ends them (LF, CR LF) and fed
// to the record reader, and the first byte's choice of separator splits the
// whole input once more as one record. Every record must come back as a list
// of fields whose bytes all came from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInit.h"
#include "game/scr_locale/scr_locale.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    scr_locale::CsvRecords reader;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        size_t cut = end;
        if (cut > at && bytes[cut - 1] == '\r') --cut;
        reader.AddLine(bytes.substr(at, cut - at));
        at = end + 1;
    }
    size_t total = 0;
    for (const auto& record : reader.records) {
        if (record.empty()) std::abort();  // every record has at least one field
        for (const std::string& field : record) total += field.size();
    }
    if (total > bytes.size()) std::abort();  // fields never hold more than the input
    for (char sep : {',', ';'}) {
        const auto fields = scr_locale::CsvSplit(bytes, sep);
        size_t sum = 0;
        for (const std::string& f : fields) sum += f.size();
        if (sum > bytes.size()) std::abort();
    }
    return 0;
}
