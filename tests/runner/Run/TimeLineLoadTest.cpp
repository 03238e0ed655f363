// The timeline chunk reader and the table it fills: timelines from a data file
// made by the writer (times out of order, a nameless timeline, an empty
// slot), the moment searches, preparing, run-time timelines beside loaded
// ones, and hostile tables refused with the table left as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runner/Run/Events.h"
#include "runner/Run/TimeLine.h"
#include "runner/Script/Code.h"
#include "tests/runner/Runner/WadTestSupport.h"

using namespace datafile;
using wad_test::ConsoleCapture;
using wad_test::GetU32;
using wad_test::SetU32;

namespace {

// Writes a small data file with three timeline slots, loads its timeline chunk and compares the
// resulting table with what was written. SetUp builds the bytes once per test and remembers where
// the chunk lies; Load then hands that range, together with the whole image, to the reader. The
// table is global and its names point into the loaded bytes, so those bytes must stay alive for as
// long as the table is read. The refusal test patches copies of the image and checks that a table
// filled beforehand survives.
class TimeLineLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        TimelineRecord intro;
        intro.name = "tl_intro";
        // Each moment is a time and a code index. The times are deliberately out of order, -1
        // stands for an event without code, and nullopt for a moment with no event.
        intro.moments = {{20, 3}, {0, -1}, {10, std::nullopt}};
        TimelineRecord bare;
        // This timeline gets no name, and its times ascend, which the moment searches rely on.
        bare.moments = {{0, 1}, {10, 2}, {20, 3}};
        DataFileWriter w;
        // The nullopt in the middle makes slot 1 empty, so the nameless timeline lands at index 2.
        w.AddTimelines({intro, std::nullopt, bare});
        w.AddStrings();
        file = w.Finish(&layout);
        // Points into the layout member, so it stays valid as long as the layout is not replaced.
        chunk = layout.Find(TAG_TMLN);
        savedNative = g_CodeNativeMode;
        g_CodeNativeMode = true;  // moments get code objects
    }
    void TearDown() override {
        // Freed here, while the file member still exists, because loaded names point into its
        // bytes.
        TimeLine_Free();
        g_CodeNativeMode = savedNative;
    }
    // Takes the chunk's place from the layout of the original file, so a patched copy must keep
    // every offset and size unchanged.
    bool Load(const std::vector<uint8_t>& bytes) {
        return TimeLine_Load(bytes.data() + chunk->bodyOffset, chunk->bodySize, bytes.data(), bytes.size());
    }
    static std::vector<int32_t> Times(int32_t index) {
        std::vector<int32_t> out;
        const CTimeLine* t = TimeLine_Data(index);
        for (int32_t m = 0; t != nullptr && m < t->GetMomentCount(); ++m) out.push_back(t->GetMomentTime(m));
        return out;
    }
    // An odd value is a script id packed as id * 2 + 1, not a pointer, and gives null here. The
    // slot must hold a timeline, since the table's answer is used unchecked.
    static const CEvent* Event(int32_t index, int32_t moment) {
        const uintptr_t e = TimeLine_Data(index)->GetMomentEvent(moment);
        return (e & 1) != 0 ? nullptr : reinterpret_cast<const CEvent*>(e);
    }

    std::vector<uint8_t> file;
    FileLayout layout;
    const ChunkLayout* chunk = nullptr;
    bool savedNative = false;
};

TEST_F(TimeLineLoadTest, TimelinesComeFromTheFileInItsOrderWithTheFilesNames) {
    TimeLine_Add();  // an earlier game's timeline goes with the load
    ConsoleCapture capture;
    ASSERT_TRUE(Load(file)) << capture.Errors();
    // Number counts slots, including the empty slot 1, while Count takes only the two timelines
    // that exist.
    EXPECT_EQ(TimeLine_Number(), 3);
    EXPECT_EQ(TimeLine_Count(), 2);
    EXPECT_STREQ(TimeLine_Name(0), "tl_intro");
    EXPECT_GE(reinterpret_cast<const uint8_t*>(TimeLine_Name(0)), file.data()) << "the name is the file's text";
    EXPECT_LT(reinterpret_cast<const uint8_t*>(TimeLine_Name(0)), file.data() + file.size());
    // An empty slot answers with the placeholder text, whereas an existing timeline without a name
    // answers null on the next line.
    EXPECT_STREQ(TimeLine_Name(1), "<undefined>");
    EXPECT_EQ(TimeLine_Name(2), nullptr);
    EXPECT_EQ(TimeLine_Find("tl_intro"), 0);
    EXPECT_EQ(TimeLine_Find(""), -1) << "nameless timelines are passed over";
    EXPECT_EQ(TimeLine_Find("__newtimeline0"), -1);

    EXPECT_EQ(Times(0), (std::vector<int32_t>{20, 0, 10})) << "the times as they stand in the file";
    ASSERT_NE(Event(0, 0), nullptr);
    ASSERT_NE(Event(0, 0)->code, nullptr);
    EXPECT_EQ(Event(0, 0)->code->codeIndex, 3);
    ASSERT_NE(Event(0, 1), nullptr) << "an event with code index -1 exists";
    EXPECT_EQ(Event(0, 1)->code, nullptr);
    EXPECT_EQ(TimeLine_Data(0)->GetMomentEvent(2), 0u) << "event offset 0: no event";

    // Run-time timelines go after the file's slots.
    EXPECT_EQ(TimeLine_Add(), 3);
    EXPECT_STREQ(TimeLine_Name(3), "__newtimeline3");
    // Deleting empties a slot but does not shorten the table: 4 slots remain, and with slot 1
    // empty from the start only id 2 is left.
    EXPECT_TRUE(TimeLine_Delete(0));
    EXPECT_TRUE(TimeLine_Delete(3));
    EXPECT_EQ(TimeLine_Number(), 4);
    std::vector<int32_t> ids;
    TimeLine_GetIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{2}));
}

TEST_F(TimeLineLoadTest, MomentSearchesAndPreparing) {
    ASSERT_TRUE(Load(file));
    const CTimeLine* t = TimeLine_Data(2);  // moments 0, 10, 20
    // The first search gives the moment count when nothing follows, and the last gives -1 when
    // nothing precedes. At 0.5, between times 0 and 10, they give moments 1 and 0; at 20.5 they
    // give 3 and 2.
    struct Case {
        double at;
        int32_t first, last;
    } cases[] = {{-1, 0, -1}, {0, 0, 0}, {0.5, 1, 0}, {9.99, 1, 0}, {10, 1, 1}, {20, 2, 2}, {20.5, 3, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(t->FirstMomentAtOrAfter(c.at), c.first) << c.at;
        EXPECT_EQ(t->LastMomentAtOrBefore(c.at), c.last) << c.at;
    }
    CTimeLine empty;
    EXPECT_EQ(empty.FirstMomentAtOrAfter(-5), 0);
    EXPECT_EQ(empty.LastMomentAtOrBefore(5), -1);
    EXPECT_EQ(empty.GetMomentCount(), 0);

    // Distinct nonzero values, so a field that preparing overwrote or swapped would be noticed.
    g_CurrentEventType = 3;
    g_CurrentEventNumber = 4;
    g_CurrentEventObject = 5;
    EXPECT_TRUE(TimeLine_Prepare());
    EXPECT_EQ(g_CurrentEventType, 3) << "the current event is put back";
    EXPECT_EQ(g_CurrentEventNumber, 4);
    EXPECT_EQ(g_CurrentEventObject, 5);
    // These globals outlive the test, so they go back to 0 for whatever runs next.
    g_CurrentEventType = g_CurrentEventNumber = g_CurrentEventObject = 0;

    TimeLine_Init();
    EXPECT_EQ(TimeLine_Number(), 0);
    EXPECT_TRUE(TimeLine_Prepare()) << "nothing to prepare";
}

TEST_F(TimeLineLoadTest, HostileTablesAreRefusedAndTheTableStaysAsItWas) {
    const uint32_t body = chunk->bodyOffset;
    const uint32_t record = chunk->records[0];
    const uint32_t size = uint32_t(file.size());
    // In a record the name offset comes first, the moment count at +4, and then 8 bytes per moment
    // with the event offset in the second half. The first event offset is therefore at +12 and the
    // second at +20.
    const uint32_t firstEvent = GetU32(file, record + 12);
    // The large counts are picked so that a 32-bit size would wrap: 0x40000000 slots of 4 bytes,
    // or 0x20000000 moments of 8 bytes, both come to 2^32, which truncates to 0 and would seem to
    // fit.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> poke;
        std::string error;
    } cases[] = {
        {"slot count past the chunk", [&](auto& b) { SetU32(b, body, 0x40000000u); },
         "TMLN: 1073741824 slots do not fit the chunk"},
        {"record past the file", [&](auto& b) { SetU32(b, body + 4, size); },
         "TMLN: timeline 0: the record lies outside the file"},
        {"name past the file", [&](auto& b) { SetU32(b, record, size + 7); },
         "TMLN: timeline 0: the name lies outside the file"},
        {"negative moment count", [&](auto& b) { SetU32(b, record + 4, 0xFFFFFFFFu); },
         "TMLN: timeline 0: the moment count is negative"},
        {"moments past the file", [&](auto& b) { SetU32(b, record + 4, 0x20000000u); },
         "TMLN: timeline 0: the moments lie outside the file"},
        {"event record past the file", [&](auto& b) { SetU32(b, record + 20, size - 2); },
         "TMLN: timeline 0: an event record lies outside the file"},
        {"action past the file", [&](auto& b) { SetU32(b, firstEvent + 4, size); },
         "TMLN: timeline 0: an event record lies outside the file"},
        // The first timeline reads well; the last one fails and takes it along.
        {"a later slot past the file", [&](auto& b) { SetU32(b, body + 12, size + 100); },
         "TMLN: timeline 2: the record lies outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from one run-time timeline with a single moment at time 4, the state a
        // refused load has to leave behind.
        TimeLine_Init();
        TimeLine_Add();
        TimeLine_Data(0)->AddMoment(4, 7);
        std::vector<uint8_t> bytes = file;
        c.poke(bytes);
        // A new capture for each case keeps an earlier case's message from matching.
        ConsoleCapture capture;
        EXPECT_FALSE(Load(bytes));
        EXPECT_NE(capture.Errors().find(c.error), std::string::npos) << capture.Errors();
        ASSERT_EQ(TimeLine_Number(), 1);
        EXPECT_STREQ(TimeLine_Name(0), "__newtimeline0");
        EXPECT_EQ(Times(0), (std::vector<int32_t>{4}));
    }
    ConsoleCapture capture;
    // Three bytes are too few for the 4-byte slot count, so the reader must refuse before reading
    // it. The table still holds the timeline from the last case.
    EXPECT_FALSE(TimeLine_Load(file.data() + body, 3, file.data(), file.size()));
    EXPECT_NE(capture.Errors().find("TMLN: the chunk holds no slot count"), std::string::npos);
    EXPECT_EQ(TimeLine_Number(), 1);
}

}  // namespace
