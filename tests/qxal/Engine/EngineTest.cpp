// The engine object's life, its voice count and queue pool, its sync-group
// slots, and the file access layer between the streams and the host's file
// functions.
#include "EngineFixture.h"

#include "qxal/SyncGroup.h"

namespace {

using engine_test::CountLogged;
using engine_test::EngineTest;

// Checks what the engine promises its callers over its whole life, from a refused second instance
// to file opens that finish too late. The engine sits behind one global pointer, so the plain
// tests need it to be null when they begin, while the fixture's tests get a running one. For the
// file layer, host functions record their calls in g_host and the Opened and Failed callbacks
// record theirs in globals, which have to be reset before use. Each callback returns a number made
// from the caller's user data, so the result of an open tells which callback ran and that its
// answer travelled back through every layer.
TEST(AudioEngineLife, CreateInitShutdownDestroy) {
    ASSERT_EQ(*AudioEngine::Get(), nullptr);
    ASSERT_TRUE(AudioEngine::Create());
    AudioEngine* engine = *AudioEngine::Get();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetVoiceCount(), 128u);
    EXPECT_EQ(engine->State(), AudioEngine::kNotRunning);
    EXPECT_EQ(engine->Decoder(), nullptr);
    EXPECT_FALSE(engine->GetDebugCapture());
    EXPECT_FALSE(AudioEngine::Create());  // a second engine is refused
    EXPECT_EQ(*AudioEngine::Get(), engine);

    ASSERT_TRUE(engine->Init(false));
    EXPECT_EQ(engine->State(), AudioEngine::kRunning);
    ASSERT_NE(engine->BufferQueues(), nullptr);
    EXPECT_EQ(engine->BufferQueues()->Count(), 64u);
    ASSERT_NE(engine->Decoder(), nullptr);
    EXPECT_EQ(engine->Decoder()->WorkerCount(), 4u);
    ASSERT_NE(engine->Files(), nullptr);
    ASSERT_TRUE(engine->Init(false));  // replaces what there was
    EXPECT_EQ(engine->BufferQueues()->Count(), 64u);

    engine->Shutdown();
    EXPECT_EQ(engine->State(), AudioEngine::kNotRunning);
    EXPECT_EQ(engine->Decoder(), nullptr);
    EXPECT_EQ(engine->Files(), nullptr);
    EXPECT_EQ(engine->BufferQueues(), nullptr);
    EXPECT_EQ(engine->AcquireBufferQueue(), nullptr);
    AudioEngine::Destroy();
    EXPECT_EQ(*AudioEngine::Get(), nullptr);
    ASSERT_TRUE(AudioEngine::Create());  // a new one can be made again
    AudioEngine::Destroy();
}

TEST_F(EngineTest, SetNumVoicesSizesThePoolAndRestartsTheWorkers) {
    // Up to 32 voices get a queue each; beyond that the pool is half the voice count but not below
    // 32. So 48 voices would give 24 and get 32, while 200 get 100.
    const struct {
        int32_t voices;
        size_t queues;
    } cases[] = {{16, 16}, {31, 31}, {32, 32}, {48, 32}, {63, 32}, {64, 32}, {200, 100}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voices);
        engine->SetNumVoices(c.voices);
        EXPECT_EQ(engine->GetVoiceCount(), uint64_t(c.voices));
        EXPECT_EQ(engine->BufferQueues()->Count(), c.queues);
        // Nothing plays here, so every queue of the new pool has to be free.
        EXPECT_EQ(engine->BufferQueues()->FreeCount(), c.queues);
        EXPECT_EQ(engine->Decoder()->WorkerCount(), 4u);
    }
}

TEST_F(EngineTest, SetNumVoicesStopsEverySourceBeforeItRemakesTheQueues) {
    const int32_t id = Play(kOggMemory);
    Voice* voice = Audio_GetVoiceById(id);
    ASSERT_NE(voice, nullptr);
    // Three passes and blocks get the decoded sound queued and its source playing, so a queue is
    // in use when the pool is remade.
    for (int i = 0; i < 3; ++i) Step(1024);
    ASSERT_EQ(State(voice), AL_PLAYING);
    // A fading source would keep reading its queue; this one lets go at once.
    int32_t atOnce = -1;
    qxalSourceStopFade(Audio_SourceNameAt(voice->sourceIndex), &atOnce);
    ASSERT_EQ(atOnce, 0);
    engine->SetNumVoices(8);
    EXPECT_EQ(State(voice), AL_STOPPED);
    // All 8 are free although a sound held a queue of the old pool: nothing is carried over.
    EXPECT_EQ(engine->BufferQueues()->FreeCount(), 8u);
    Step(1024);  // nothing reads a destroyed queue (the sanitizer build checks)
}

TEST_F(EngineTest, SyncGroupSlotsAreReusedAndBadIdsRefused) {
    // An id is the index of the slot, and the lowest empty slot is taken first.
    EXPECT_EQ(engine->CreateSyncGroup(false), 0);
    EXPECT_EQ(engine->CreateSyncGroup(true), 1);
    EXPECT_EQ(engine->CreateSyncGroup(false), 2);
    ASSERT_NE(engine->GetSyncGroup(1), nullptr);
    EXPECT_TRUE(engine->GetSyncGroup(1)->Loops());
    // One below the range, one just past the last slot, and one far outside.
    for (int32_t bad : {-1, 3, 1000}) {
        EXPECT_FALSE(engine->DestroySyncGroup(bad)) << bad;
        EXPECT_EQ(engine->GetSyncGroup(bad), nullptr) << bad;
    }
    EXPECT_TRUE(engine->DestroySyncGroup(0));
    EXPECT_EQ(engine->GetSyncGroup(0), nullptr);
    EXPECT_FALSE(engine->DestroySyncGroup(0));  // the slot is empty
    // Slot 0 is filled again, now with a looping group, so nothing of the old group's setting may
    // remain. With no gap left, the next group extends the list to slot 3.
    EXPECT_EQ(engine->CreateSyncGroup(true), 0);
    EXPECT_TRUE(engine->GetSyncGroup(0)->Loops());
    EXPECT_EQ(engine->CreateSyncGroup(false), 3);
    EXPECT_EQ(engine->SyncGroupSlots(), 4u);
}

TEST_F(EngineTest, DestroyingAPlayingSyncGroupStopsIt) {
    const int32_t id = engine->CreateSyncGroup(false);
    SyncGroup* group = engine->GetSyncGroup(id);
    group->AddTrack(kStatic);
    group->Play();
    ASSERT_EQ(group->GetState(), SyncGroup::kPlaying);
    // Fetched before the group is destroyed, since the group cannot be asked afterwards.
    Voice* voice = group->Tracks()[0].voice;
    ASSERT_TRUE(engine->DestroySyncGroup(id));
    EXPECT_EQ(State(voice), AL_STOPPED);
    EXPECT_EQ(voice->playing, 0);
    // The voice no longer counts as playing, so the sweep in Tick passes it by and the stop gives
    // a single event.
    Tick();
    const std::vector<PlaybackEvent> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].wasStopped, 1);
}

// Host file functions that count their calls and can hold an open back, as
// a host that opens files on its own thread would.
struct HostRecord {
    int opens = 0, closes = 0, reads = 0, seeks = 0, tells = 0;
    // With these three a test finishes a held open itself, by calling heldOpened or heldFailed
    // with the request.
    void* heldRequest = nullptr;
    int (*heldOpened)(void*, void*) = nullptr;
    int (*heldFailed)(void*) = nullptr;
    bool hold = false;
    std::string lastPath;
} g_host;
// Only the address matters: it is the host's file handle. The functions below refuse any other
// pointer, so a layer that passed on its own AudioFile instead would be noticed.
int g_hostFile = 0;
// A held open returns 0 and calls neither callback. Otherwise a path containing "missing" fails
// and any other opens, with the callback's result handed back.
int HostOpen(const char* path, void* request, int (*opened)(void*, void*), int (*failed)(void*)) {
    ++g_host.opens;
    g_host.lastPath = path;
    if (g_host.hold) {
        g_host.heldRequest = request, g_host.heldOpened = opened, g_host.heldFailed = failed;
        return 0;
    }
    if (std::string(path).find("missing") != std::string::npos) return failed(request);
    return opened(&g_hostFile, request);
}
// Returns 5 rather than the usual 0, so a test can see that the host's result is forwarded.
int HostClose(void* file) {
    ++g_host.closes;
    return file == &g_hostFile ? 5 : -1;
}
// Answers in items, not bytes, as fread does, while size * count bytes are filled.
size_t HostRead(void* dest, size_t size, size_t count, void* file) {
    ++g_host.reads;
    if (file != &g_hostFile) return 0;
    std::memset(dest, 'x', size * count);
    return count;
}
// Accepts just one offset and origin, so arguments changed or swapped on the way give -1.
int HostSeek(void* file, int64_t offset, int origin) {
    ++g_host.seeks;
    return file == &g_hostFile && offset == 12 && origin == SEEK_CUR ? 0 : -1;
}
int64_t HostTell(void* file) {
    ++g_host.tells;
    return file == &g_hostFile ? 77 : -1;
}

int g_opened = 0, g_failed = 0;
AudioFile* g_file = nullptr;
// With a user value of 4 this returns 4 and Failed returns -4.
int Opened(void* file, void* userData) {
    ++g_opened;
    g_file = static_cast<AudioFile*>(file);
    return *static_cast<int*>(userData);
}
int Failed(void* userData) {
    ++g_failed;
    return -*static_cast<int*>(userData);
}

class FileLayerTest : public EngineTest {
protected:
    void SetUp() override {
        // The base comes first, because the hooks are to reach the file layer of an engine that
        // exists. TearDown goes the other way and removes the hooks while the engine is still
        // there.
        EngineTest::SetUp();
        g_host = HostRecord{};
        g_opened = g_failed = 0;
        g_file = nullptr;
        const AudioFileHooks hooks = {HostOpen, HostClose, HostRead, HostSeek, HostTell};
        ASSERT_EQ(QXAL_SetFileHooks(&hooks), QXAL_OK);  // reaches the engine's file layer
    }
    void TearDown() override {
        QXAL_SetFileHooks(nullptr);
        EngineTest::TearDown();
    }
};

TEST_F(FileLayerTest, TheLayerWrapsTheHostFileAndForwardsEveryCall) {
    int user = 4;
    EXPECT_EQ(Audio_FileOpen("music/a.ogg", &user, Opened, Failed), 4);
    ASSERT_EQ(g_opened, 1);
    EXPECT_EQ(g_failed, 0);
    ASSERT_NE(g_file, nullptr);
    EXPECT_EQ(g_file->path, "music/a.ogg");
    EXPECT_EQ(g_file->hostFile, &g_hostFile);
    EXPECT_EQ(engine->Files()->OpenFileCount(), 1u);
    char bytes[3] = {};
    EXPECT_EQ(Audio_FileRead(bytes, 1, 3, g_file), 3u);
    EXPECT_EQ(bytes[2], 'x');
    EXPECT_EQ(Audio_FileSeek(g_file, 12, SEEK_CUR), 0);
    EXPECT_EQ(Audio_FileTell(g_file), 77);
    EXPECT_EQ(Audio_FileClose(g_file), 5);  // the host's result
    EXPECT_EQ(engine->Files()->OpenFileCount(), 0u);
    // One call of each kind reached the host, none twice.
    EXPECT_EQ(g_host.reads + g_host.seeks + g_host.tells + g_host.closes, 4);

    // The host refuses this path, so Failed supplies the -4 and no open file stays registered.
    EXPECT_EQ(Audio_FileOpen("missing.ogg", &user, Opened, Failed), -4);
    EXPECT_EQ(g_failed, 1);
    EXPECT_EQ(g_opened, 1);
    EXPECT_EQ(engine->Files()->OpenFileCount(), 0u);

    EXPECT_EQ(engine->Files()->FindStreamedSound("music/a.ogg"), -1);
    engine->Files()->RegisterStreamedSound("music/a.ogg", 3);
    EXPECT_EQ(engine->Files()->FindStreamedSound("music/a.ogg"), -1);
}

TEST_F(FileLayerTest, AnOpenThatCompletesAfterTheEngineWentClosesTheFileAndFails) {
    g_host.hold = true;
    int user = 2;
    // The host holds the open back, so no callback has run yet and the result is 0.
    EXPECT_EQ(Audio_FileOpen("late.ogg", &user, Opened, Failed), 0);
    ASSERT_NE(g_host.heldOpened, nullptr);
    AudioEngine* saved = *AudioEngine::Get();
    *AudioEngine::Get() = nullptr;
    // The host reports success, but without an engine the layer closes the file and calls Failed,
    // which turns the 2 into -2.
    EXPECT_EQ(g_host.heldOpened(&g_hostFile, g_host.heldRequest), -2);
    *AudioEngine::Get() = saved;
    // Checked after the pointer is restored, which TearDown also needs to shut the engine down.
    EXPECT_EQ(g_host.closes, 1);  // the host file does not leak
    EXPECT_EQ(g_failed, 1);
    EXPECT_EQ(g_opened, 0);
    EXPECT_EQ(engine->Files()->OpenFileCount(), 0u);
}

TEST(AudioFileWrappers, WithoutEngineOpenFailsAtOnceAndTheRestAnswerNothing) {
    ASSERT_EQ(*AudioEngine::Get(), nullptr);
    g_opened = g_failed = 0;
    int user = 9;
    // The path normally exists on Unix systems, so the failure comes from the lack of an engine
    // and not from the file.
    EXPECT_EQ(Audio_FileOpen("/dev/null", &user, Opened, Failed), -9);
    EXPECT_EQ(g_failed, 1);
    EXPECT_EQ(g_opened, 0);
}

TEST_F(EngineTest, AMissingFileCallsFailedOnceWithTheLibrarysOwnFunctions) {
    // Null hooks bring back the library's own file functions, which work on real files.
    QXAL_SetFileHooks(nullptr);
    g_opened = g_failed = 0;
    int user = 1;
    Audio_FileOpen((wavPath + ".missing").c_str(), &user, Opened, Failed);
    EXPECT_EQ(g_failed, 1);
    EXPECT_EQ(g_opened, 0);
    Audio_FileOpen(wavPath.c_str(), &user, Opened, Failed);
    ASSERT_EQ(g_opened, 1);
    EXPECT_EQ(g_file->path, wavPath);
    EXPECT_EQ(Audio_FileClose(g_file), 0);
}

}  // namespace
