// `datawin dump` and the loader agree on what is an error: for each file the
// dump reports errors exactly when the loader refuses it.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tests/runner/Runner/WadTestSupport.h"
#include "tools/datafile/DataFileDump.h"

namespace {

using datafile::DataFileWriter;
using datafile::FileLayout;
using datafile::ObjectRecord;
using datafile::RoomRecord;
using datafile::TextureRecord;
using wad_test::ConsoleCapture;
using wad_test::GetU32;
using wad_test::Header;
using wad_test::SetU32;

// Runs each row of a table through both DumpDataFile and the loader's two passes, on the same
// bytes, and compares each result with the row's expected verdict. Comparing with a verdict, not
// just with each other, also catches both sides being wrong alike. DataFileWriter builds the file,
// and the row's edit then patches the finished bytes through the layout from the same Finish call.
class DumpAgreementTest : public wad_test::WadTest {};

// The parent is a position in the AddObjects list: obj_a at 0 naming 1 and obj_b at 1 naming 0
// form the loop.
ObjectRecord AgreementObject(const char* name, int32_t parent) {
    ObjectRecord o;
    o.name = std::string(name);
    o.parent = parent;
    o.events = {{0, 0, -1}};
    return o;
}

struct AgreementCase {
    const char* name;
    uint8_t version;
    std::function<void(DataFileWriter&)> build;
    std::function<void(std::vector<uint8_t>&, const FileLayout&)> edit;
    bool isError;
};

TEST_F(DumpAgreementTest, DumpReportsAnErrorExactlyWhenTheLoaderRefuses) {
    // The loop calls edit without testing it, and an empty std::function would throw, so rows
    // without an edit pass this.
    auto none = [](std::vector<uint8_t>&, const FileLayout&) {};
    const AgreementCase cases[] = {
        {"room lists at offset 0", 15,
         [](DataFileWriter& w) {
             RoomRecord r;
             r.name = std::string("rm_lists");
             r.instances.resize(1);
             w.AddRooms({r});
         },
         [](std::vector<uint8_t>& b, const FileLayout& l) {
             const uint32_t rec = l.Find(datafile::TAG_ROOM)->records[0];
             // Offset 0 in these fields must count as an absent list, not as a reference to the
             // file's start.
             for (uint32_t field : {datafile::room::VIEWS, datafile::room::INSTANCES, datafile::room::CREATION_ORDER})
                 SetU32(b, rec + field, 0);
         },
         false},
        {"object event list at offset 0", 15, [](DataFileWriter& w) { w.AddObjects({AgreementObject("obj", -1)}); },
         [](std::vector<uint8_t>& b, const FileLayout& l) {
             const uint32_t rec = l.Find(datafile::TAG_OBJT)->records[0];
             SetU32(b, rec + datafile::objt::EventListsOffset(15, 0) + 4, 0);
         },
         false},
        {"empty texture chunk before the pages", 15,
         [](DataFileWriter& w) {
             // With no records nothing depends on the pages yet; the next row has the same order
             // with one record and must fail.
             w.AddTextures({});
             w.AddTexturePages({});
         },
         none, false},
        {"texture record before the pages", 15,
         [](DataFileWriter& w) {
             w.AddTextures(std::vector<TextureRecord>(1));
             w.AddTexturePages({});
         },
         none, true},
        {"parent loop", 15,
         [](DataFileWriter& w) { w.AddObjects({AgreementObject("obj_a", 1), AgreementObject("obj_b", 0)}); }, none,
         true},
        {"old-format variable chunk of one record", 14,
         [](DataFileWriter& w) {
             datafile::VariableChunk v;
             v.variables.push_back({std::string("hp")});
             w.AddVariables(v);
         },
         none, false},
        {"variable count beyond the file", 15,
         [](DataFileWriter& w) {
             datafile::VariableChunk v;
             // Claims 268435456 instance variables in a file that holds a single variable record.
             v.instanceCount = 0x10000000u;
             v.variables.push_back({std::string("hp")});
             w.AddVariables(v);
         },
         none, true},
    };
    for (const AgreementCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w(c.version);
        w.AddGeneral(Header());
        c.build(w);
        w.AddStrings();
        FileLayout layout;
        std::vector<uint8_t> bytes = w.Finish(&layout);
        c.edit(bytes, layout);

        std::ostringstream text;
        const datafile::DumpSummary dump = datafile::DumpDataFile(bytes.data(), bytes.size(), text);
        bool loaded = false;
        {
            ConsoleCapture capture;
            loaded = BothPasses(bytes);
        }
        EXPECT_EQ(dump.errors > 0, c.isError) << text.str();
        EXPECT_EQ(!loaded, c.isError) << g_LastErrorMessage;
        // GoogleTest calls these once per test, not per row; its own final TearDown pairs with the
        // last SetUp here.
        TearDown();
        SetUp();
    }
}

}  // namespace
