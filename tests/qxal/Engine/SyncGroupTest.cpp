// Sync groups: their state table with its refusals, stopping while paused
// or fading, stolen voices, lockstep playback of the tracks, and a play that
// fails half-way.
#include "EngineFixture.h"

#include <cfloat>
#include <cmath>
#include <functional>

#include "qxal/Audio_Main.h"
#include "qxal/SyncGroup.h"

namespace {

using engine_test::CountLogged;
using engine_test::EngineTest;

// Plays groups of sounds through the engine and checks that their tracks start, pause, stop and
// end as one. NewGroup has the engine create the group, so the engine owns it and Tick updates it
// along with the others. Time moves only through Step, and a group notices that its tracks have
// ended when Tick, or the test itself, runs its update. Stopping clears the voices in the group's
// own track list, so tests that look at them later copy the list first. The static sounds serve
// for exact sample comparisons, the decoded ones for tasks and queues that must be given back.
class SyncGroupTest : public EngineTest {
protected:
    // Returns a pointer that the engine owns. Tracks can only be added while the group is stopped,
    // as it is here.
    SyncGroup* NewGroup(std::initializer_list<int32_t> sounds, bool loop = false) {
        SyncGroup* group = engine->GetSyncGroup(engine->CreateSyncGroup(loop));
        for (int32_t sound : sounds) group->AddTrack(uint32_t(sound));
        return group;
    }
    static size_t LogCount() { return qxal_log::LogSize(); }
    static size_t PlayingVoices() {
        size_t n = 0;
        // The playing flag is 0 or 1, so the sum is a count.
        for (Voice* voice : Audio_Voices()) n += voice->playing;
        return n;
    }
};

TEST_F(SyncGroupTest, RefusedOperationsLogTheirTextAndChangeNothing) {
    using Op = std::function<void(SyncGroup*)>;
    const Op addTrack = [](SyncGroup* g) { g->AddTrack(kStatic); };
    const Op play = [](SyncGroup* g) { g->Play(); };
    const Op pause = [](SyncGroup* g) { g->Pause(); };
    const Op resume = [](SyncGroup* g) { g->Resume(); };
    const Op stop = [](SyncGroup* g) { g->Stop(); };
    const Op forceStop = [](SyncGroup* g) { g->ForceStop(); };
    // Each row names a state, an operation refused in it and the exact text logged. Allowed pairs,
    // such as play while stopping, are left out.
    const struct Case {
        uint32_t state;
        const char* name;
        Op op;
        const char* text;
    } cases[] = {
        {SyncGroup::kStopped, "pause", pause, "Error: Cannot pause a sync group that isn't playing\n"},
        {SyncGroup::kStopped, "resume", resume, "Error: Cannot resume a sync group that isn't paused\n"},
        {SyncGroup::kStopped, "stop", stop, "Error: Cannot stop a sync group that isn't playing\n"},
        {SyncGroup::kStopped, "force stop", forceStop,
         "Error: Cannot force stop a sync group that is already stopped\n"},
        {SyncGroup::kPlaying, "play", play, "Error: Cannot play a sync group that isn't stopped\n"},
        {SyncGroup::kPlaying, "resume", resume, "Error: Cannot resume a sync group that isn't paused\n"},
        {SyncGroup::kPlaying, "add", addTrack, "Error: Cannot add assets to a sync group that isn't stopped\n"},
        {SyncGroup::kPaused, "play", play, "Error: Cannot play a sync group that isn't stopped\n"},
        {SyncGroup::kPaused, "pause", pause, "Error: Cannot pause a sync group that isn't playing\n"},
        {SyncGroup::kStopping, "add", addTrack, "Error: Cannot add assets to a sync group that isn't stopped\n"},
        {SyncGroup::kStopping, "pause", pause, "Error: Cannot pause a sync group that isn't playing\n"},
        {SyncGroup::kStopping, "stop", stop, "Error: Cannot stop a sync group that isn't playing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + c.name);
        SyncGroup* group = NewGroup({kStatic, kStatic2});
        if (c.state != SyncGroup::kStopped) {
            group->Play();
            Step(256);  // the sources play with their gains
        }
        if (c.state == SyncGroup::kPaused) group->Pause();
        if (c.state == SyncGroup::kStopping) group->Stop();
        ASSERT_EQ(group->GetState(), c.state);
        // Measured once the group is in its state, so the one extra entry can only come from the
        // refused operation.
        const size_t before = LogCount();
        c.op(group);
        EXPECT_EQ(CountLogged(2, c.text), 1u);
        EXPECT_EQ(LogCount(), before + 1);
        EXPECT_EQ(group->GetState(), c.state);
        // Still two tracks, which shows that a refused add did not slip a third one in.
        EXPECT_EQ(group->TrackCount(), 2);
        // Force stopping a stopped group is itself refused, hence the check.
        if (group->GetState() != SyncGroup::kStopped) group->ForceStop();
        // Several rows expect the same text, so the log must be empty again for the next count of
        // one. Tick and Events likewise free the voices and drop the events before another group
        // plays.
        qxal_log::ClearLog();
        Tick();
        Events();
    }
    SyncGroup* empty = NewGroup({});
    // Having no tracks is a refusal of its own, although the group is in the right state to play.
    empty->Play();
    EXPECT_EQ(CountLogged(2, "Error: Cannot play a sync group that contains no tracks\n"), 1u);
    EXPECT_EQ(empty->GetState(), SyncGroup::kStopped);
}

TEST_F(SyncGroupTest, PlayPauseResumeAndStopMoveEveryTrackTogether) {
    SyncGroup* group = NewGroup({kStatic, kStatic2});
    EXPECT_EQ(group->GetPlaybackPosition(), 0.0f);
    group->Play();
    ASSERT_EQ(group->GetState(), SyncGroup::kPlaying);
    // A copy, not a reference: Stop sets the voices in the group's list to null, and the checks
    // after it still need them.
    const std::vector<SyncTrack> tracks = group->Tracks();
    for (const SyncTrack& track : tracks) {
        ASSERT_NE(track.voice, nullptr);
        EXPECT_EQ(track.voice->priority, FLT_MAX);
        EXPECT_EQ(track.voiceId, int32_t(track.voice->voiceId));
    }
    // One pending end for each track, posted by the play before anything has been mixed.
    EXPECT_EQ(PlaybackEventQueue::Get().PendingCount(), 2u);
    for (int i = 0; i < 4; ++i) Step(441);
    // Four blocks of 441 frames at 44100 Hz are 0.04 seconds.
    EXPECT_NEAR(group->GetPlaybackPosition(), 4 * 441 / 44100.0f, 1e-5);

    group->Pause();
    EXPECT_EQ(group->GetState(), SyncGroup::kPaused);
    for (const SyncTrack& track : tracks) EXPECT_EQ(State(track.voice), AL_PAUSED);
    group->Resume();
    EXPECT_EQ(group->GetState(), SyncGroup::kPlaying);
    for (const SyncTrack& track : tracks) EXPECT_EQ(State(track.voice), AL_PLAYING);

    // Stop while paused: paused sources do not fade, the group is stopped at once.
    group->Pause();
    group->Stop();
    EXPECT_EQ(group->GetState(), SyncGroup::kStopped);
    EXPECT_EQ(group->GetPlaybackPosition(), 0.0f);
    for (const SyncTrack& track : tracks) {
        EXPECT_EQ(State(track.voice), AL_STOPPED);
        EXPECT_EQ(track.voice->playing, 0);
    }
    // The group's own list has let go of its voices, unlike the copy above.
    for (const SyncTrack& track : group->Tracks()) {
        EXPECT_EQ(track.voice, nullptr);
        EXPECT_EQ(track.voiceId, -1);
    }
    Tick();
    const std::vector<PlaybackEvent> events = Events();
    // One event for each track, even though the sources were paused when they were stopped.
    ASSERT_EQ(events.size(), 2u);
    for (const PlaybackEvent& event : events) EXPECT_EQ(event.wasStopped, 1);
}

TEST_F(SyncGroupTest, PauseAllAndResumeAllTakeThePlayingGroupsWithThem) {
    SyncGroup* playing = NewGroup({kStatic, kStatic2});
    SyncGroup* idle = NewGroup({kStatic});
    playing->Play();
    ASSERT_EQ(playing->GetState(), SyncGroup::kPlaying);
    Step(441);  // the tracks' sources start together in a mixing step
    // Copied before the pause, so the same voices are looked at after the pause and after the
    // resume.
    const std::vector<SyncTrack> tracks = playing->Tracks();
    ASSERT_EQ(QXAL_AudioPauseAll(), QXAL_OK);
    EXPECT_EQ(playing->GetState(), SyncGroup::kPaused);
    for (const SyncTrack& track : tracks) EXPECT_EQ(State(track.voice), AL_PAUSED);
    EXPECT_EQ(idle->GetState(), SyncGroup::kStopped) << "a stopped group is left alone";
    ASSERT_EQ(QXAL_AudioResumeAll(), QXAL_OK);
    EXPECT_EQ(playing->GetState(), SyncGroup::kPlaying);
    for (const SyncTrack& track : tracks) EXPECT_EQ(State(track.voice), AL_PLAYING);
    EXPECT_EQ(idle->GetState(), SyncGroup::kStopped);
    playing->ForceStop();
}

TEST_F(SyncGroupTest, PlayWhileFadingForceStopsFirstAndStartsAgain) {
    SyncGroup* group = NewGroup({kStatic, kStatic2});
    group->Play();
    // Mixing a block lets the sources sound, so that Stop fades them and the group waits in
    // kStopping. Sources that were paused would end at once.
    Step(256);
    const std::vector<SyncTrack> first = group->Tracks();
    group->Stop();
    ASSERT_EQ(group->GetState(), SyncGroup::kStopping);
    for (const SyncTrack& track : first) EXPECT_EQ(track.voice->playing, 1);  // still fading
    // Not refused as it is in kPlaying: the fade is cut short and the tracks start over.
    group->Play();
    ASSERT_EQ(group->GetState(), SyncGroup::kPlaying);
    // Compares ids and not pointers, since the same voice objects may be taken again for the new
    // play.
    for (size_t i = 0; i < first.size(); ++i) EXPECT_NE(group->Tracks()[i].voiceId, first[i].voiceId);
    Tick();
    // Two ends from the stop (posted once, not again by the force stop).
    const std::vector<PlaybackEvent> events = Events();
    // Only the first play has ended. The ends of the new one are still pending, so they do not
    // appear here.
    ASSERT_EQ(events.size(), 2u);
    for (const PlaybackEvent& event : events) {
        EXPECT_EQ(event.wasStopped, 1);
        EXPECT_TRUE(event.voiceId == uint32_t(first[0].voiceId) || event.voiceId == uint32_t(first[1].voiceId));
    }
    group->ForceStop();
}

TEST_F(SyncGroupTest, UpdateEndsTheGroupOnceNoTrackPlaysItsVoice) {
    // Played to their ends (the shorter group of samples: 20000 frames).
    SyncGroup* group = NewGroup({kStatic, kStatic2});
    group->Play();
    // 20000 frames take 20 blocks of 1000; the limit of 25 leaves some room and keeps a group that
    // never ends from hanging the test.
    for (int i = 0; i < 25 && group->GetState() != SyncGroup::kStopped; ++i) {
        Step(1000);
        Tick();
    }
    EXPECT_EQ(group->GetState(), SyncGroup::kStopped);

    // A looping group keeps playing.
    SyncGroup* looping = NewGroup({kStatic}, true);
    looping->Play();
    // 25000 frames go past the end of the sound at 20000, so the loop has to wrap at least once.
    for (int i = 0; i < 25; ++i) {
        Step(1000);
        Tick();
    }
    EXPECT_EQ(looping->GetState(), SyncGroup::kPlaying);

    // Its voice given to another play: the track has ended.
    Voice* voice = looping->Tracks()[0].voice;
    // The voice is taken over by hand: stopped, set up for another sound and marked as playing.
    // The group still holds a pointer to a playing voice, so Update has to notice that the play is
    // no longer its own.
    Audio_StopSoundNoise(voice, true);
    InitNoise(voice, NoisePlayParams(kStatic2, 1.0, false));
    voice->playing = 1;
    // Called directly, so nothing but the group's own check can end it.
    looping->Update();
    EXPECT_EQ(looping->GetState(), SyncGroup::kStopped);
    EXPECT_EQ(looping->GetPlaybackPosition(), 0.0f);
}

TEST_F(SyncGroupTest, EveryTrackSitsOnTheSameFrameAsItsSoundMixedAlone) {
    // Each sound alone.
    std::vector<float> alone[2];
    for (int i = 0; i < 2; ++i) {
        SyncGroup* single = NewGroup({kStatic + i});
        single->Play();
        // The first block is thrown away here and in the run with both tracks, so the two
        // recordings cover the same frames.
        Step(300);  // a block in which it only waits would shift nothing
        // Six blocks of 700 after the first 300 end at frame 4500, well before the sounds run out.
        for (int b = 0; b < 6; ++b) {
            const std::vector<float> out = Step(700);
            alone[i].insert(alone[i].end(), out.begin(), out.end());
        }
        // Frees the voice and its events, so the next run mixes nothing but its own sound.
        single->ForceStop();
        Tick();
        Events();
    }
    // Together, the second track's voice starting later than the first's
    // would show as a shifted sum.
    SyncGroup* group = NewGroup({kStatic, kStatic2});
    group->Play();
    Step(300);
    std::vector<float> together;
    for (int b = 0; b < 6; ++b) {
        const std::vector<float> out = Step(700);
        together.insert(together.end(), out.begin(), out.end());
    }
    ASSERT_EQ(together.size(), alone[0].size());
    size_t differing = 0;
    // The gains are fixed, so the joint mix must be the plain sum of the two, apart from float
    // rounding. A track one frame late would differ by about 0.0075 * 0.5 = 0.00375 on the left
    // for the first sound, far above the tolerance.
    for (size_t i = 0; i < together.size(); ++i) differing += std::fabs(together[i] - (alone[0][i] + alone[1][i])) > 1e-6f;
    EXPECT_EQ(differing, 0u);
    // Makes sure the sum was not taken from two silent or identical recordings.
    EXPECT_NE(alone[0], alone[1]);
    group->ForceStop();
}

TEST_F(SyncGroupTest, APlayThatFailsAtATrackLeavesNothingBehind) {
    // The first track is decoded (a task and a queue), the second cannot play.
    const size_t queues = engine->BufferQueues()->FreeCount();
    // No audio group is loaded after this, so the group id set on the second sound makes its play
    // invalid.
    AudioGroupManager::Get().Clear();
    Audio_GetSoundFromId(kStatic2)->groupId = 9;  // a group that is not loaded
    SyncGroup* group = NewGroup({kOggMemory, kStatic2});
    group->Play();
    EXPECT_EQ(CountLogged(2, "Error: Failed to play sync group - playback configuration was invalid\n"), 1u);
    EXPECT_EQ(group->GetState(), SyncGroup::kStopped);
    EXPECT_EQ(PlayingVoices(), 0u);
    // The first track's end must not stay posted for a play that was undone.
    EXPECT_EQ(PlaybackEventQueue::Get().PendingCount(), 0u);
    for (const SyncTrack& track : group->Tracks()) EXPECT_EQ(track.voiceId, -1);
    // A stopped task finishes only in a decoder pass, and Tick can collect it only after that.
    // Without this pass the queue would still be missing from the count below.
    engine->Decoder()->RunPassOnCaller();  // the task hears its stop
    std::list<DecodingTask> finished = Tick();
    // One task, since only the first track needed decoding.
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_EQ(engine->BufferQueues()->FreeCount(), queues);
    EXPECT_TRUE(Events().empty());

    // No voice left to take: the other refusal, with the same clean-up.
    Audio_GetSoundFromId(kStatic2)->groupId = 0;
    // With a single voice the first track gets it and nothing is left for the second, so the play
    // fails on the voice and not on the sound.
    engine->SetNumVoices(1);
    SyncGroup* two = NewGroup({kStatic, kStatic2});
    two->Play();
    EXPECT_EQ(CountLogged(2, "Error: Failed to play sync group - could not acquire voice for channel\n"), 1u);
    EXPECT_EQ(PlayingVoices(), 0u);
    EXPECT_EQ(PlaybackEventQueue::Get().PendingCount(), 0u);
    // Retrying does not pile up held voices.
    for (int i = 0; i < 3; ++i) two->Play();
    EXPECT_EQ(PlayingVoices(), 0u);
    // Each failed try has to hand its voice back, or the list would grow past the one voice
    // allowed.
    EXPECT_LE(Audio_Voices().size(), 1u);
}

TEST_F(SyncGroupTest, DecodedTracksStreamInLockstep) {
    // One track decodes from memory and the other streams from a file, so both kinds of source
    // have to start together.
    SyncGroup* group = NewGroup({kOggMemory, kWavFile});
    group->Play();
    ASSERT_EQ(group->GetState(), SyncGroup::kPlaying);
    Step(500);
    for (const SyncTrack& track : group->Tracks()) EXPECT_EQ(State(track.voice), AL_PLAYING);
    size_t collected = 0;
    // Bounded at 200 blocks, or about 4.5 seconds of sound. The group runs on until its longer
    // track has ended.
    for (int i = 0; i < 200 && group->GetState() != SyncGroup::kStopped; ++i) {
        Step(1000);
        collected += Tick().size();
    }
    EXPECT_EQ(group->GetState(), SyncGroup::kStopped);
    // A task may still be waiting to finish when the group stops; one more pass lets the last Tick
    // collect it.
    engine->Decoder()->RunPassOnCaller();
    collected += Tick().size();
    // One task for each track, collected once.
    EXPECT_EQ(collected, 2u);
    // Every queue is back in the pool after the tracks have ended.
    EXPECT_EQ(engine->BufferQueues()->FreeCount(), engine->BufferQueues()->Count());
}

}  // namespace
