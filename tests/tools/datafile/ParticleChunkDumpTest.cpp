// The PSEM and PSYS chunks through the writer and the dump: the records
// decode with their regions, types and emitter lists, and damaged ones are
// reported.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/tools/datafile/FileBytes.h"
#include "tools/datafile/DataFileDump.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

using namespace datafile;
using datafile_test::PutU32;

// Writes one file with an emitter, an empty emitter slot and a system that lists both, then checks
// that its dump has no errors and shows the decoded fields. Three copies are then damaged in one
// word each, so that each dump has a single fault to report.
TEST(ParticleChunkDump, EmittersAndSystemsAreDecodedAndDamageReported) {
    DataFileWriter w;
    ParticleEmitterAssetRecord spark;
    spark.name = "spark";
    spark.mode = 1;
    spark.number = 12;
    spark.x = 100;
    spark.y = 50;
    spark.width = 20;
    spark.height = 10;
    spark.colour1 = 0x80FF0000u;
    spark.additive = true;
    w.AddParticleEmitters({spark, std::nullopt});
    ParticleSystemAssetRecord fire;
    fire.name = "ps_fire";
    fire.xorigin = 4;
    fire.globalSpace = true;
    fire.emitters = {0, 1};
    w.AddParticleSystems({fire});
    w.AddStrings();
    FileLayout layout;
    const std::vector<uint8_t> f = w.Finish(&layout);
    auto dump = [](const std::vector<uint8_t>& bytes, std::string& text) {
        std::ostringstream out;
        const DumpSummary s = DumpDataFile(bytes.data(), bytes.size(), out);
        text = out.str();
        return s;
    };
    std::string text;
    const DumpSummary clean = dump(f, text);
    EXPECT_EQ(clean.errors, 0) << text;
    // The region is centred on x and y: 100 minus and plus half of 20 gives 90 and 110, and 50
    // minus and plus half of 10 gives 45 and 55.
    for (const char* expected : {"\"spark\" enabled mode 1 number 12 region 0 (90, 45)-(110, 55)", "colours 80ff0000",
                                 " additive", "[1] empty", "\"ps_fire\" origin (4, 0) old to new global space emitters 2",
                                 "PSEM entries: 0 1"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    auto past = f;
    // The list's count is at 20 and its indices start at 24. At four bytes each, 2^30 entries need
    // 2^32 bytes, which would wrap to 0 in 32 bits.
    PutU32(past, layout.Find(TAG_PSYS)->records[0] + 20, 1u << 30);
    EXPECT_EQ(dump(past, text).errors, 1) << text;
    EXPECT_NE(text.find("PSYS emitter list at"), std::string::npos) << text;
    auto index = f;
    // The second index is at 28; with two entries, 2 is the first value out of range.
    PutU32(index, layout.Find(TAG_PSYS)->records[0] + 28, 2);
    EXPECT_EQ(dump(index, text).warnings, clean.warnings + 1) << text;
    EXPECT_NE(text.find("PSYS: system 0 emitter 1 names PSEM entry 2 of 2"), std::string::npos) << text;
    auto record = f;
    // Points a PSEM record at the last 8 bytes of the file, where it cannot fit.
    PutU32(record, layout.Find(TAG_PSEM)->bodyOffset + 8, uint32_t(f.size() - 8));
    EXPECT_EQ(dump(record, text).errors, 1) << text;
    EXPECT_NE(text.find("PSEM record at"), std::string::npos) << text;
}

}  // namespace
