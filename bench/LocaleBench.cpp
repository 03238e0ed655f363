// The translation file's record reader over a file of the game's size: 200
// keys in 12 languages, each text a short sentence with a quoted cell every
// tenth row. The rest of the start-up's locale work (the struct writes) is
// the value model's and measured by its own benchmarks.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "game/scr_locale/scr_locale.h"

namespace {

std::vector<std::string> LocaleFileLines() {
    std::vector<std::string> lines;
    std::string header = "\xEF\xBB\xBFkey,context";
    for (const char* code : {"en", "de", "fr", "es", "it", "pt-BR", "ru", "uk", "zh-Hant", "zh-Hans", "ko", "ja"})
        header += std::string(",") + code;
    lines.push_back(header);
    for (int k = 0; k < 200; ++k) {
        std::string row = "key_" + std::to_string(k) + ",a note";
        for (int l = 0; l < 12; ++l) {
            if (k % 10 == 0) {
                row += ",\"Text " + std::to_string(k) + ", with \"\"quotes\"\"";
                lines.push_back(row);
                row = "and a second line\"";
            } else {
                row += ",Text number " + std::to_string(k) + " in language " + std::to_string(l);
            }
        }
        lines.push_back(row);
    }
    return lines;
}

void BM_LocaleCsvRecords(benchmark::State& state) {
    const std::vector<std::string> lines = LocaleFileLines();
    for (auto _ : state) {
        scr_locale::CsvRecords reader;
        for (const std::string& line : lines) reader.AddLine(line);
        benchmark::DoNotOptimize(reader.records.data());
        if (reader.records.size() != 201) state.SkipWithError("wrong record count");
    }
}
BENCHMARK(BM_LocaleCsvRecords);

}  // namespace
