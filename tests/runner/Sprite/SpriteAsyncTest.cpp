// Background sprite loads (sprite_add_ext) over frames with the job
// manager's workers: strips cut and trimmed per frame, every status of the
// image-loaded event, prefetch, and URL loads against a loopback server
// (also the synchronous URL loads of sprite_add).
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "runner/Animation/SkeletonSprite.h"
#include "runner/Function/Function_Sprite.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/IO/Http.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Run/FrameStages.h"
#include "runner/Sprite/SpriteAsync.h"
#include "runner/Sprite/SpriteRuntime.h"
#include "runner/Support/DsContainers.h"
#include "tests/runner/Graphics/ImageTestSupport.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/runner/Sprite/SpriteTestSupport.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/support/LoopbackServer.h"

namespace sprite_async_test {
namespace {

using namespace sprite_test;
using image_test::Bytes;


// Starts sprite loads from files and from a local server, runs frames by hand and compares the
// resulting events and sprites with what was asked for. Record stands in for the engine's event
// stage and copies the event map into the fixture's vector through g_events, where
// FramesUntilEvents counts the entries and EventOf finds one by sprite id. A load has to be given
// frames before its event can be checked. The page-step test is the exception: it uses no fixture
// and drives one request's state directly.
struct ImageEvent {
    std::string filename;
    double id, httpStatus, status;
};
std::vector<ImageEvent>* g_events = nullptr;

// Runs inside the event dispatch and copies the values out of the async map, so tests can read
// them once the frames are over. Other events are ignored, as is a call with no vector installed.
// A numeric key missing from the map reads as 0, since the event starts zeroed.
void Record(int32_t type, int32_t subType) {
    if (g_events == nullptr || type != 7 || subType != 60) return;
    CDS_Map* m = GetDsMap(g_AsyncLoadMapIndex);
    if (m == nullptr) return;
    ImageEvent e{};
    // The map is walked by key: the next pair is looked up from the current pair's key, so the
    // loop must not change the map.
    for (DsMapPair* p = m->FindFirst(); p != nullptr; p = m->FindNext(&p->key)) {
        const std::string key = RValue_StringText(&p->key);
        if (key == "filename") e.filename = RValue_StringText(&p->value);
        if (key == "id") e.id = p->value.val;
        if (key == "http_status") e.httpStatus = p->value.val;
        if (key == "status") e.status = p->value.val;
    }
    g_events->push_back(e);
}

class SpriteAsyncTest : public SpriteTest {
protected:
    // The asynchronous flag is set after Init so that loads run in the background. The previous
    // event stage is saved before Record replaces it, and g_events has to point at this fixture's
    // vector before a frame can record anything.
    void SetUp() override {
        SpriteTest::SetUp();
        areas_.Begin();
        JobManager_Init();
        g_TextureLoadManager.Init();
        g_TextureLoadManager.m_asynchronous = 1;
        Sprite_InstallImageRequestHooks();
        savedStage_ = g_FrameStages.sequencePerformEvent;
        g_FrameStages.sequencePerformEvent = Record;
        g_events = &events_;
        g_HttpPollThreads = HTTP_PollThreads;
    }
    void TearDown() override {
        // A response still being held is let go before the requests are cancelled, whatever state
        // the test left the flag in.
        server_.release = true;
        HTTP_CancelAll();
        g_TextureLoadManager.FreeAll();
        Async_FreeAll();
        g_ImageRequestSpriteExists = nullptr;
        g_ImageRequestBuildFrames = nullptr;
        g_ImageRequestDecoded = nullptr;
        g_FrameStages.sequencePerformEvent = savedStage_;
        // The vector is a member of this fixture, so the pointer would dangle in the next test.
        // Null makes Record drop later events.
        g_events = nullptr;
        g_HttpPollThreads = nullptr;
        areas_.End();
        SpriteTest::TearDown();
    }
    void Write(const std::string& name, const Bytes& bytes) {
        // The stream is a temporary, closed and flushed at the end of this statement, so a load
        // started right afterwards finds the full file.
        std::ofstream(areas_.bundle + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Frames (the load manager, then the asynchronous events) until n events
    // came.
    bool FramesUntilEvents(size_t n) {
        // With 4000 rounds and half a millisecond of sleep in each, it waits at least two seconds
        // before giving up. Events already present return at once without running a frame, and
        // more than n may have come by the return.
        for (int i = 0; i < 4000; ++i) {
            if (events_.size() >= n) return true;
            g_TextureLoadManager.Update();
            HandleAsyncHTTP();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // The loop tests before it runs a frame, so events from the last frame are counted here.
        return events_.size() >= n;
    }
    // Gives the first event with this id, or null if none came. Failed adds share the id -1, so
    // they can't be told apart this way. The pointer goes into the vector and is invalid once
    // another event is added or the vector is cleared.
    const ImageEvent* EventOf(double id) const {
        for (const ImageEvent& e : events_)
            if (e.id == id) return &e;
        return nullptr;
    }

    Areas areas_;
    loopback_test::TestServer server_;
    std::vector<ImageEvent> events_;
    void (*savedStage_)(int32_t, int32_t) = nullptr;
};

// A 96 x 32 strip: frame 0 empty, frame 1 red over columns 40-50 and rows
// 4-9, frame 2 one pixel at (70, 20).
Bytes Strip() {
    Bytes s;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x) {
            const bool on = (x >= 40 && x <= 50 && y >= 4 && y <= 9) || (x == 70 && y == 20);
            const uint32_t p = on ? kRed : 0u;
            // The lowest byte goes first, so the low byte of kRed becomes the PNG's red channel
            // and the top byte its alpha.
            for (int k = 0; k < 4; ++k) s.push_back(uint8_t(p >> (8 * k)));
        }
    return image_test::EncodePNG(96, 32, PNG_COLOR_TYPE_RGBA, 8, s);
}

TEST_F(SpriteAsyncTest, AStripIsCutAndTrimmedPerFrame) {
    Write("strip.png", Strip());
    // Prefetch may change when the work is done but not its outcome, so both passes share the same
    // expectations.
    for (bool prefetch : {false, true}) {
        SCOPED_TRACE(prefetch);
        events_.clear();
        const int32_t i = Sprite_AddAsync("strip.png", 3, 2, 1, prefetch);
        ASSERT_GE(i, 0);
        EXPECT_EQ(Sprite_Data(i)->frameCount, 0) << "no frames until the load completes";
        ASSERT_TRUE(FramesUntilEvents(1));
        EXPECT_EQ(events_[0].status, 0);
        EXPECT_EQ(events_[0].id, i);
        EXPECT_EQ(events_[0].httpStatus, 200);
        EXPECT_EQ(events_[0].filename, "strip.png");
        const CSprite* s = Sprite_Data(i);
        ASSERT_EQ(s->frameCount, 3);
        EXPECT_EQ(s->width, 32);
        EXPECT_EQ(s->height, 32);
        EXPECT_EQ(s->xOrigin, 2);
        ASSERT_EQ(s->textureCount, 1);
        // Frame 1 covers strip columns 32 to 63. Its red starts at column 40, so the offset within
        // the frame is 40 - 32 = 8, the width is 50 - 40 + 1 = 11 and the height is 9 - 4 + 1 = 6.
        const TPageEntry* e = s->pageEntries[1];
        EXPECT_EQ(e->x, 40);
        EXPECT_EQ(e->xOffset, 8);
        EXPECT_EQ(e->w, 11);
        EXPECT_EQ(e->cropWidth, 11);
        EXPECT_EQ(e->y, 4);
        EXPECT_EQ(e->h, 6);
        EXPECT_EQ(e->originalWidth, 32);
        EXPECT_EQ(e->page, s->textures[0]);
        EXPECT_EQ(s->pageEntries[0]->cropWidth, 1) << "an empty frame gets a one-pixel entry";
        // The box joins the frames in their own coordinates, with inclusive edges. Frame 1 spans 8
        // to 18 across and 4 to 9 down; the single pixel of frame 2 is at 70 - 64 = 6 across and
        // 20 down. Together that gives 6, 4, 18, 20, and the empty frame adds nothing.
        EXPECT_EQ((std::vector<float>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
                  (std::vector<float>{6, 4, 18, 20}));
        // The frames draw their pixels at their offsets.
        const std::vector<uint32_t> px = DrawOnSurface(s, 1, 2, 1, 32, 32);
        // The sprite's origin is 2, 1 and it is drawn at 2, 1, so frame and surface coordinates
        // agree. Row 4, column 8 is the first red pixel, and column 7 beside it must stay
        // transparent.
        EXPECT_EQ(px[4 * 32 + 8], kRed);
        EXPECT_EQ(px[4 * 32 + 7] >> 24, 0u);
        const CTexture* t = GR_Texture_Exists(s->textures[0]);
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->texture, nullptr);
    }
}

TEST_F(SpriteAsyncTest, EveryOutcomeHasItsStatus) {
    Write("strip.png", Strip());
    // This one begins like a PNG and then breaks off, while words.png has no image signature at
    // all. Both must end as the same decode failure, -5.
    Write("junk.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    Write("words.png", Bytes{'h', 'e', 'l', 'l', 'o'});
    Write("rig.json", Bytes{'{', '}'});
    const int32_t before = Sprite_SlotCount();
    // An add that fails at once returns -1 and takes no sprite slot, yet it still queues an event,
    // with -1 as its id.
    EXPECT_EQ(Sprite_AddAsync("missing.png", 1, 0, 0, false), -1);
    EXPECT_EQ(Sprite_SlotCount(), before);
    EXPECT_EQ(Sprite_AddAsync("rig.qxs", 1, 0, 0, false), -1) << "the file is not there";
    Write("rig.qxs", Bytes{1});
    EXPECT_EQ(Sprite_AddAsync("rig.qxs", 1, 0, 0, false), -1) << "vector files do not load yet";
    EXPECT_EQ(Sprite_SlotCount(), before);
    const int32_t deleted = Sprite_AddAsync("strip.png", 3, 0, 0, false);
    // No frame has run yet, so the sprite is gone before the load can complete.
    Sprite_Delete(deleted);
    const int32_t junk = Sprite_AddAsync("junk.png", 1, 0, 0, false);
    const int32_t words = Sprite_AddAsync("words.png", 1, 0, 0, false);
    const int32_t rig = Sprite_AddAsync("rig.json", 1, 0, 0, false);
    // Seven adds were made, counting the three that returned -1, and each one owes an event.
    ASSERT_TRUE(FramesUntilEvents(7));
    std::map<std::string, double> byName;
    // Name and id together form the key because failed adds share -1. The two rig.qxs events fall
    // on one key and the later status stays. A key that never came would read as 0, which no
    // expectation below accepts.
    for (const ImageEvent& e : events_) byName[e.filename + ":" + std::to_string(int(e.id))] = e.status;
    EXPECT_EQ(byName["missing.png:-1"], -3);
    EXPECT_EQ(byName["rig.qxs:-1"], -4);
    EXPECT_EQ(byName["strip.png:" + std::to_string(deleted)], -2);
    EXPECT_FALSE(Sprite_Exists(deleted));
    EXPECT_EQ(byName["junk.png:" + std::to_string(junk)], -5);
    EXPECT_EQ(byName["words.png:" + std::to_string(words)], -5);
    EXPECT_EQ(byName["rig.json:" + std::to_string(rig)], -4) << "a skeleton without its atlas";
}

// Skeleton sprites in the background: the texts read and parsed on workers,
// the page images read (and decoded with prefetch) by the load manager, the
// sprite made a skeleton sprite with its page textures when it completes.
TEST_F(SpriteAsyncTest, SkeletonFilesLoadInTheBackground) {
    Bytes red;
    for (int k = 0; k < 6 * 2; ++k)
        for (int c : {0xFF, 0x00, 0x00, 0xFF}) red.push_back(uint8_t(c));
    // The atlas claims a 64 x 32 page although the image is 6 x 2, so the page width checked later
    // shows which of the two was used. The sprite's 30 x 10 comes from the attachment in the JSON,
    // not from the region.
    const std::string atlas = "page hero.png 64 32\nregion head 0 0 6 2\n";
    const std::string json = R"({"bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "b"}],
      "skins": [{"name": "default", "attachments": {"s": {"b": {"path": "head", "width": 30, "height": 10}}}}],
      "animations": [{"name": "idle"}]})";
    Write("hero.atlas", Bytes(atlas.begin(), atlas.end()));
    Write("hero.json", Bytes(json.begin(), json.end()));
    Write("hero.png", image_test::EncodePNG(6, 2, PNG_COLOR_TYPE_RGBA, 8, red));
    struct Mode {
        bool prefetch, background;
    };
    for (const Mode mode : {Mode{false, true}, Mode{true, true}, Mode{false, false}}) {
        SCOPED_TRACE(std::to_string(mode.prefetch) + " " + std::to_string(mode.background));
        events_.clear();
        // The flag is lowered just for the add, which makes that one load run to its end inside
        // the call. It goes back up before the frames are run.
        g_TextureLoadManager.m_asynchronous = mode.background ? 1 : 0;
        const int32_t i = Sprite_AddAsync("hero.json", 1, 0, 0, mode.prefetch);
        g_TextureLoadManager.m_asynchronous = 1;
        ASSERT_GE(i, 0);
        // In the background nothing is there until the load completes; run
        // at once, it is there on return.
        EXPECT_EQ(Sprite_Data(i)->skeleton != nullptr, !mode.background);
        ASSERT_TRUE(FramesUntilEvents(1));
        EXPECT_EQ(events_[0].status, 0);
        EXPECT_EQ(events_[0].id, i);
        const CSprite* s = Sprite_Data(i);
        ASSERT_NE(s->skeleton, nullptr);
        EXPECT_TRUE(s->skeleton->IsLoaded());
        EXPECT_EQ(s->kind, kSpriteKindSkeleton);
        // The count is the largest signed 32-bit value, not the 1 passed to the add.
        EXPECT_EQ(s->frameCount, 0x7FFFFFFF);
        EXPECT_EQ(s->width, 30);
        EXPECT_EQ(s->height, 10);
        EXPECT_EQ(s->skeleton->atlas->rendererObject, nullptr) << "no page waits any more";
        const int32_t tex = s->skeleton->GetAtlasTexture(0);
        ASSERT_GE(tex, 0);
        const CTexture* t = GR_Texture_Exists(tex);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, 6);
        EXPECT_EQ(s->skeleton->atlas->pages->width, 6) << "the image's size";
        // The texture id was read beforehand, because the skeleton and its atlas can't be asked
        // once the sprite is deleted.
        EXPECT_TRUE(Sprite_Delete(i));
        EXPECT_EQ(GR_Texture_Exists(tex), nullptr) << "the page texture goes with the sprite";
    }
}

// The page steps of a background skeleton load on a request of two pages:
// a read with bytes is kept, an empty read or one for a page the request
// does not have is freed and only counts; the last read ends the wait in
// the decode (prefetch) or the build, and the end of the decodes in the
// build.
TEST(SkeletonPageSteps, ReadsCountDownToTheDecodeOrTheBuild) {
    // The request moves through its states by direct calls, with no load manager or workers, so
    // the order of the reads is fixed.
    for (const bool prefetch : {false, true}) {
        SCOPED_TRACE(prefetch);
        AsyncImageRequest r;
        r.skeletonLoad = 2;
        r.prefetch = prefetch ? 1 : 0;
        r.fileCount = 2;
        r.data = new std::atomic<uint8_t*>[2];
        r.sizes = new std::atomic<int32_t>[2];
        // Before C++20 a default-constructed atomic holds no defined value, so both arrays are
        // filled by hand before the null checks can mean anything.
        for (int i = 0; i < 2; ++i) r.data[i] = nullptr, r.sizes[i] = 0;
        r.outstanding.store(3);  // two pages and a stray read
        r.state.store(AIR_WAIT_READ);
        // The buffers come from the engine's allocator because the read handler takes them over
        // and either keeps or frees them.
        auto bytes = [](int32_t n) { return static_cast<uint8_t*>(VN_ALLOC(size_t(n), true)); };
        OnSkeletonPageFileRead(&r, 0, bytes(5), 5);
        // The buffer is real but the size is 0, so it's the size that makes a read empty. The
        // count has gone from 3 to 1 by now, which is why the state has not moved.
        OnSkeletonPageFileRead(&r, 1, bytes(3), 0);
        EXPECT_EQ(r.state.load(), AIR_WAIT_READ) << "a read is still out";
        EXPECT_NE(r.data[0].load(), nullptr);
        EXPECT_EQ(r.sizes[0].load(), 5);
        EXPECT_EQ(r.data[1].load(), nullptr) << "an empty read keeps nothing";
        // Page 7 is outside the two pages, so nothing is stored, but this read takes the count to
        // 0 and ends the wait.
        OnSkeletonPageFileRead(&r, 7, bytes(3), 3);
        EXPECT_EQ(r.data[1].load(), nullptr);
        EXPECT_EQ(r.state.load(), prefetch ? AIR_DECODE : AIR_BUILD);
        // Set by hand as if the decodes had been started, since no manager runs here. It is done
        // in both passes, so the step to the build is checked with and without prefetch.
        r.state.store(AIR_WAIT_DECODE);
        MarkSkeletonPagesLoaded(&r);
        EXPECT_EQ(r.state.load(), AIR_BUILD);
    }
}

TEST_F(SpriteAsyncTest, SkeletonLoadsThatFailOrLoseTheirSprite) {
    const std::string atlas = "page hero.png 8 8\nregion head 0 0 4 4\n";
    Write("bad.atlas", Bytes(atlas.begin(), atlas.end()));
    // Bone a names b as its parent before b is declared. The file is valid JSON, so it's the
    // skeleton data that is refused.
    const std::string hostile = R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b"}]})";
    Write("bad.json", Bytes(hostile.begin(), hostile.end()));
    Write("lost.atlas", Bytes(atlas.begin(), atlas.end()));
    const std::string json = R"({"bones": [{"name": "root"}]})";
    Write("lost.json", Bytes(json.begin(), json.end()));
    Write("pageless.atlas", Bytes(atlas.begin(), atlas.end()));
    Write("pageless.json", Bytes(json.begin(), json.end()));  // hero.png is not there: the page stays bare

    wad_test::ConsoleCapture capture;
    const int32_t bad = Sprite_AddAsync("bad.json", 1, 0, 0, false);
    const int32_t lost = Sprite_AddAsync("lost.json", 1, 0, 0, false);
    const int32_t bare = Sprite_AddAsync("pageless.json", 1, 0, 0, true);
    // Deleted before the first update, unlike the later one, which has already had a step. Both
    // must report -2.
    Sprite_Delete(lost);
    // Deleted after its first step, while its texts are read or parsed.
    const int32_t late = Sprite_AddAsync("lost.json", 1, 0, 0, false);
    g_TextureLoadManager.Update();
    Sprite_Delete(late);
    // The four loads may finish in any order, so their events are looked up by id instead of by
    // position.
    ASSERT_TRUE(FramesUntilEvents(4));
    ASSERT_NE(EventOf(late), nullptr);
    EXPECT_EQ(EventOf(late)->status, -2);
    ASSERT_NE(EventOf(bad), nullptr);
    EXPECT_EQ(EventOf(bad)->status, -4);
    EXPECT_NE(capture.Debug().find("Error: "), std::string::npos) << capture.Debug();
    // A failed load leaves its sprite in place, without a skeleton.
    EXPECT_EQ(Sprite_Data(bad)->skeleton, nullptr);
    ASSERT_NE(EventOf(lost), nullptr);
    EXPECT_EQ(EventOf(lost)->status, -2);
    ASSERT_NE(EventOf(bare), nullptr);
    EXPECT_EQ(EventOf(bare)->status, 0);
    ASSERT_NE(Sprite_Data(bare)->skeleton, nullptr);
    // A page image that can't be found does not fail the load: the status is 0 and the skeleton
    // exists, but its page has no texture, shown by -1.
    EXPECT_EQ(Sprite_Data(bare)->skeleton->GetAtlasTexture(0), -1);
}

// Built from the range and not from a C string, so the zero bytes inside a PNG do not cut the body
// short.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST_F(SpriteAsyncTest, UrlLoadsAgainstALoopbackServer) {
    server_.Serve("/strip.png", 200, Text(Strip()));
    server_.Serve("/gone.png", 404, "<html>not here</html>");
    server_.Serve("/bad.png", 200, "not an image");
    const int32_t ok = Sprite_AddAsync(server_.Url("/strip.png").c_str(), 3, 0, 0, true);
    const int32_t missing = Sprite_AddAsync(server_.Url("/gone.png").c_str(), 1, 0, 0, false);
    const int32_t bad = Sprite_AddAsync(server_.Url("/bad.png").c_str(), 1, 0, 0, false);
    ASSERT_GE(ok, 0);
    EXPECT_EQ(Sprite_Data(ok)->frameCount, 0);
    ASSERT_TRUE(FramesUntilEvents(3));
    ASSERT_NE(EventOf(ok), nullptr);
    EXPECT_EQ(EventOf(ok)->status, 0);
    EXPECT_EQ(EventOf(ok)->httpStatus, 200);
    EXPECT_EQ(Sprite_Data(ok)->frameCount, 3);
    EXPECT_EQ(Sprite_Data(ok)->pageEntries[1]->xOffset, 8);
    ASSERT_NE(EventOf(missing), nullptr);
    // A refused fetch gives -4 with the server's code, while a body that arrives with 200 but is
    // no image gives -5. The two fields together tell the cases apart.
    EXPECT_EQ(EventOf(missing)->status, -4);
    EXPECT_EQ(EventOf(missing)->httpStatus, 404);
    ASSERT_NE(EventOf(bad), nullptr);
    EXPECT_EQ(EventOf(bad)->status, -5);

    // A fetch that completes after its sprite was deleted.
    events_.clear();
    // Holding the response makes sure the delete comes before the fetch completes; without it the
    // order would depend on timing.
    server_.release = false;
    const int32_t late = Sprite_AddAsync(server_.Url("/hold").c_str(), 1, 0, 0, false);
    Sprite_Delete(late);
    server_.release = true;
    ASSERT_TRUE(FramesUntilEvents(1));
    EXPECT_EQ(events_[0].id, late);
    // A deleted URL load reports -4 here, where a deleted file load reports -2.
    EXPECT_EQ(events_[0].status, -4);
}

TEST_F(SpriteAsyncTest, SynchronousUrlLoadsReportTheFetchAndTheDecode) {
    server_.Serve("/strip.png", 200, Text(Strip()));
    server_.Serve("/gone.png", 404, "<html>not here</html>");
    // The body is a good strip, so a result without frames shows that the 500 alone decides the
    // failure.
    server_.Serve("/broken.png", 500, Text(Strip()));
    server_.Serve("/bad.png", 200, "not an image");
    const int32_t ok = Sprite_Add(server_.Url("/strip.png").c_str(), 3, 0, false, false, 0, 0, false);
    const int32_t gone = Sprite_Add(server_.Url("/gone.png").c_str(), 1, 0, false, false, 0, 0, false);
    const int32_t broken = Sprite_Add(server_.Url("/broken.png").c_str(), 1, 0, false, false, 0, 0, false);
    const int32_t bad = Sprite_Add(server_.Url("/bad.png").c_str(), 1, 0, false, false, 0, 0, false);
    // This differs from the gone.png load above in its last argument, which asks for a placeholder
    // when the fetch fails.
    const int32_t placeholder = Sprite_Add(server_.Url("/gone.png").c_str(), 1, 0, false, false, 0, 0, true);
    ASSERT_TRUE(FramesUntilEvents(5));
    struct Case {
        int32_t id;
        double httpStatus, status;
        int frames;
    };
    // Failed loads still return sprites that exist, with 0 frames. The placeholder has one frame
    // but keeps the status -1 and the 404, so a script can still see the failure.
    for (const Case& c : {Case{ok, 200, 0, 3}, Case{gone, 404, -1, 0}, Case{broken, 500, -1, 0},
                          Case{bad, 200, -1, 0}, Case{placeholder, 404, -1, 1}}) {
        const ImageEvent* e = EventOf(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(e->httpStatus, c.httpStatus) << c.id;
        EXPECT_EQ(e->status, c.status) << c.id;
        EXPECT_EQ(Sprite_Data(c.id)->frameCount, c.frames) << c.id;
    }
    // The placeholder is a 64 x 64 disc.
    EXPECT_EQ(Sprite_Data(placeholder)->width, 64);
    EXPECT_EQ(GR_Surface_Count(), 0) << "the placeholder's surface is freed";
}

}  // namespace
}  // namespace sprite_async_test
