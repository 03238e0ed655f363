// The end-of-playback event queue against a plain model, across threads,
// and on the null device's clock.
#include <map>
#include <random>
#include <thread>

#include "MixerFixture.h"

namespace {

using mixer_test::MixerTest;

// The queue's rules, written out plainly: per source the plays not yet
// reported, and the ends due in order.
struct Model {
    std::map<ALuint, std::vector<PlaybackEvent>> pending;
    std::vector<ALuint> scheduled;
    std::vector<PlaybackEvent> out;

    size_t Scheduled(ALuint name) const { return size_t(std::count(scheduled.begin(), scheduled.end(), name)); }
    size_t Pending(ALuint name) const {
        auto it = pending.find(name);
        return it == pending.end() ? 0 : it->second.size();
    }
    void Finished(ALuint name) {
        if (Scheduled(name) < Pending(name)) scheduled.push_back(name);
    }
    void Stopped(ALuint name) {
        if (Scheduled(name) < Pending(name)) {
            pending[name].back().wasStopped = 1;
            scheduled.push_back(name);
        }
    }
    void Drain() {
        for (ALuint name : scheduled) {
            out.push_back(pending[name].front());
            pending[name].erase(pending[name].begin());
        }
        scheduled.clear();
    }
    void Flush() {
        for (auto& [name, plays] : pending)
            for (PlaybackEvent e : plays) {
                e.wasStopped = 1;
                out.push_back(e);
            }
        pending.clear();
        scheduled.clear();
    }
};

std::vector<PlaybackEvent> PopAll() {
    std::vector<PlaybackEvent> events;
    PlaybackEvent e{};
    while (PlaybackEventQueue::Get().PopEvent(&e)) events.push_back(e);
    return events;
}

TEST_F(MixerTest, EventQueueFollowsTheModelOverRandomOperations) {
    Audio_SourceNames() = {11, 3, 7, 5};
    PlaybackEventQueue& queue = PlaybackEventQueue::Get();
    Model model;
    std::mt19937 random(99);
    uint32_t voice = 400001;
    for (int op = 0; op < 3000; ++op) {
        const int index = int(random() % 5);  // 4 names a source with no entry
        const ALuint name = Audio_SourceNameAt(index);
        switch (random() % 12) {
            case 0: case 1: case 2: case 3:
                queue.Register(index, voice, 100 + uint32_t(index));
                model.pending[name].push_back({voice, 100 + uint32_t(index), 0});
                ++voice;
                break;
            case 4: case 5: case 6: {
                std::vector<ALuint> names = {name, Audio_SourceNameAt(int(random() % 4)), name};
                for (ALuint n : names) model.Finished(n);
                queue.SourcesFinished(names);
                EXPECT_TRUE(names.empty());
                break;
            }
            case 7: case 8:
                queue.SourceStopped(index);
                model.Stopped(name);
                break;
            case 9: case 10:
                queue.Drain();
                model.Drain();
                break;
            default:
                if (random() % 8 == 0) {
                    queue.FlushAll();
                    model.Flush();
                }
                break;
        }
    }
    queue.Drain();
    model.Drain();
    queue.FlushAll();
    model.Flush();
    const std::vector<PlaybackEvent> events = PopAll();
    ASSERT_EQ(events.size(), model.out.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].voiceId, model.out[i].voiceId) << i;
        EXPECT_EQ(events[i].soundId, model.out[i].soundId) << i;
        EXPECT_EQ(events[i].wasStopped, model.out[i].wasStopped) << i;
    }
    EXPECT_EQ(queue.PendingCount(), 0u);
}

TEST_F(MixerTest, EventQueueReportsEachPlayOnce) {
    Audio_SourceNames() = {4, 2};
    PlaybackEventQueue& queue = PlaybackEventQueue::Get();
    // Stopped by the game and seen running out in the same frame: one event,
    // the first report decides.
    queue.Register(0, 1, 10);
    queue.SourceStopped(0);
    std::vector<ALuint> names = {4};
    queue.SourcesFinished(names);
    queue.Register(1, 2, 20);
    names = {2};
    queue.SourcesFinished(names);
    queue.SourceStopped(1);
    names = {9};  // no play of that source: nothing
    queue.SourcesFinished(names);
    queue.Drain();
    std::vector<PlaybackEvent> events = PopAll();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].voiceId, 1u);
    EXPECT_EQ(events[0].wasStopped, 1);
    EXPECT_EQ(events[1].voiceId, 2u);
    EXPECT_EQ(events[1].wasStopped, 0);

    // A flush reports every unreported play as stopped, by source name.
    queue.Register(0, 3, 30);
    queue.Register(1, 4, 40);
    queue.Register(0, 5, 50);
    names = {4};
    queue.SourcesFinished(names);
    queue.FlushAll();
    queue.Drain();
    events = PopAll();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].voiceId, 4u);  // source 2 before source 4
    EXPECT_EQ(events[1].voiceId, 3u);
    EXPECT_EQ(events[2].voiceId, 5u);
    for (const PlaybackEvent& e : events) EXPECT_EQ(e.wasStopped, 1);
}

TEST_F(MixerTest, EventQueueTakesReportsFromTheMixingThread) {
    Audio_SourceNames() = {1, 2, 3, 4};
    PlaybackEventQueue& queue = PlaybackEventQueue::Get();
    constexpr int kPlays = 4000;
    std::atomic<int> registered{0};
    std::thread mixing([&] {
        std::vector<ALuint> names;
        while (registered.load() < kPlays || queue.PendingCount() > 0) {
            names = {1, 2, 3, 4};
            queue.SourcesFinished(names);
        }
    });
    size_t popped = 0;
    PlaybackEvent e{};
    for (int i = 0; i < kPlays; ++i) {
        queue.Register(i % 4, uint32_t(i), 0);
        registered.fetch_add(1);
        if (i % 7 == 0) queue.SourceStopped((i + 1) % 4);
        if (i % 5 == 0) queue.Drain();
        while (queue.PopEvent(&e)) ++popped;
    }
    while (popped < size_t(kPlays)) {
        queue.Drain();
        while (queue.PopEvent(&e)) ++popped;
        std::this_thread::yield();
    }
    mixing.join();
    EXPECT_EQ(popped, size_t(kPlays));
    EXPECT_EQ(queue.ScheduledCount(), 0u);
}

TEST_F(MixerTest, NullDeviceEndsAndStopsSoundsWithOneEventEach) {
    ALCdevice_null null;
    null.Format = AL_FORMAT_STEREO16;
    BuildPanningTables(&null);
    null.BeginTiming(0);
    const int64_t block = 33'333'000;
    PlaybackEventQueue& queue = PlaybackEventQueue::Get();
    Audio_SourceNames() = {0, 0};

    // 4800 frames: three blocks of 1600, then reported once.
    const ALuint ends = PlayStatic(FloatBuffer(std::vector<float>(4800, 0.1f)));
    Audio_SourceNames()[0] = ends;
    queue.Register(0, 400001, 1);
    EXPECT_EQ(null.RunDue(2 * block + block / 2), 2u);
    EXPECT_EQ(State(ends), AL_PLAYING);
    EXPECT_EQ(null.RunDue(3 * block + block / 2), 1u);
    EXPECT_EQ(State(ends), AL_STOPPED);
    queue.Drain();
    std::vector<PlaybackEvent> events = PopAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].voiceId, 400001u);
    EXPECT_EQ(events[0].wasStopped, 0);

    // Stopped by the game: reported as stopped.
    const ALuint stopped = PlayStatic(FloatBuffer(std::vector<float>(48000, 0.1f)));
    Audio_SourceNames()[1] = stopped;
    queue.Register(1, 400002, 2);
    EXPECT_EQ(null.RunDue(4 * block + block / 2), 1u);
    queue.SourceStopped(1);
    qxalSourceStop(stopped);
    EXPECT_EQ(null.RunDue(5 * block + block / 2), 1u);
    queue.Drain();
    events = PopAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].voiceId, 400002u);
    EXPECT_EQ(events[0].wasStopped, 1);

    // Ending in the mixer and stopped in the same frame: one event.
    qxalSourcei(ends, AL_BUFFER, ALint(FloatBuffer(std::vector<float>(1600, 0.1f))));
    qxalSourcePlay(ends);
    queue.Register(0, 400003, 1);
    EXPECT_EQ(null.RunDue(6 * block + block / 2), 1u);
    EXPECT_EQ(State(ends), AL_STOPPED);
    queue.SourceStopped(0);
    qxalSourceStop(ends);
    queue.Drain();
    events = PopAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].voiceId, 400003u);
    EXPECT_EQ(events[0].wasStopped, 0);
    queue.Drain();
    EXPECT_TRUE(PopAll().empty());
}

}  // namespace
