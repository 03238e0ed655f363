// Emitters (voice slots, reset, buses, gains and positions reaching the
// sources, a positioned tone through the mixer) and audio groups (loads,
// progress, unloads that wait for their voices, group 0).
#include <cmath>
#include <cstring>

#include "PoolFixture.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Group.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"

namespace {

using pool_test::g_now;
using pool_test::PoolTest;

// Adds a bus graph and one active emitter to the pool fixture. The emitter is the only entry in
// the library's list, so the tests reach it as index 0, the last argument they give to Play.
class EmitterTest : public PoolTest {
protected:
    BusGraph graph;
    AudioEmitter* emitter = nullptr;

    void SetUp() override {
        PoolTest::SetUp();
        // The graph is set before the emitter is made, because the bus test expects a new emitter
        // to be on this graph's main bus with no call to put it there.
        Audio_SetBusGraph(&graph);
        emitter = new AudioEmitter;
        // An inactive emitter is not found by its index, and Play on it would return -1.
        emitter->active = 1;
        Audio_Emitters().push_back(emitter);
    }
    void TearDown() override {
        // The pool is torn down while the graph is still set. The falloff model is then put back
        // to 0, since the tone test's choice would otherwise carry over into later tests.
        PoolTest::TearDown();
        Audio_SetBusGraph(nullptr);
        Audio_SetFalloffModel(0);
        Mixer_SetLastMainMixTime(0);
    }
};

TEST_F(EmitterTest, VoicesTakeTheFirstFreeSlotAndFollowTheirEmitter) {
    const int32_t a = Play(kStatic, 1.0, 0);
    const int32_t b = Play(kStatic, 1.0, 0);
    ASSERT_EQ(emitter->voices.size(), 2u);
    Voice* first = Audio_GetVoiceById(a);
    EXPECT_EQ(emitter->voices[0], first);
    EXPECT_EQ(first->emitter, emitter);

    // Voice 0 became inactive while still listed: the next voice takes slot 0.
    first->playing = 0;
    Voice other;
    emitter->AddVoice(&other);
    EXPECT_EQ(emitter->voices[0], &other);
    // Removing a voice empties its slot but keeps the list's length. It has to happen here,
    // because this voice lives on the stack and the list must not keep a pointer to it after the
    // test.
    emitter->RemoveVoice(&other);
    EXPECT_EQ(emitter->voices[0], nullptr);

    // A stopped voice leaves its slot; a new play fills it.
    Voice* second = Audio_GetVoiceById(b);
    // Stopping cuts the link on both sides: the emitter's slot and the voice's pointer to its
    // emitter.
    Audio_StopSoundNoise(second, true);
    EXPECT_EQ(emitter->voices[1], nullptr);
    EXPECT_EQ(second->emitter, nullptr);
    // Both slots are empty now; the new voice takes the lower one and the list doesn't grow.
    const int32_t c = Play(kStatic, 1.0, 0);
    EXPECT_EQ(emitter->voices[0], Audio_GetVoiceById(c));
    EXPECT_EQ(emitter->voices.size(), 2u);

    emitter->position[0] = 40;
    emitter->velocity[2] = -3;
    Tick();  // every listed voice follows its emitter
    // Slot 1 is still null here, so the tick also has to pass over an empty slot.
    const ALsource* source = SourceOf(Audio_GetVoiceById(c));
    EXPECT_EQ(source->position[0], 40.0f);
    EXPECT_EQ(source->velocity[2], -3.0f);
    EXPECT_EQ(source->referenceDistance, 100.0f);
    EXPECT_EQ(source->maxDistance, 100000.0f);
}

TEST_F(EmitterTest, ABusChangeRepointsEveryListedVoiceAndResetRestoresTheStart) {
    EXPECT_EQ(emitter->bus, graph.MainBus());
    Voice* a = Audio_GetVoiceById(Play(kStatic, 1.0, 0));
    Voice* b = Audio_GetVoiceById(Play(kStatic, 1.0, 0));
    Settle(a);
    Settle(b);
    ALsource::Stop(context, SourceOf(a));  // ran out; the tick has not seen it
    AudioMixerBus* other = graph.FindBus(graph.CreateBus());
    ASSERT_NE(other, nullptr);
    // The change has to reach the emitter, the emitter lists of both buses and the source of each
    // listed voice. Voice a shows that the list decides and not the source's state, for its source
    // has already stopped.
    graph.SetEmitterBus(emitter, other);
    EXPECT_EQ(emitter->bus, other);
    EXPECT_EQ(SourceOf(a)->bus, other);
    EXPECT_EQ(SourceOf(b)->bus, other);
    EXPECT_EQ(other->Emitters(), std::vector<AudioEmitter*>{emitter});
    EXPECT_TRUE(graph.MainBus()->Emitters().empty());

    emitter->position[1] = 5;
    emitter->falloffMax = 7;
    emitter->pitch = 3;
    emitter->listenerMask = 4;
    // The fade is still under way when Reset runs, so Reset has to end the ramp as well as put the
    // value back to 1. A ramp left running would pull the gain down to 0 again.
    GainRamp::Set(&emitter->gain, 0.0f, 500);
    // Reset also clears active and drops the voices, so the emitter can't be played on until
    // active is set again below.
    AudioEmitter::Reset(emitter);
    EXPECT_EQ(emitter->position[1], 0.0f);
    EXPECT_EQ(emitter->active, 0);
    EXPECT_EQ(emitter->falloffReference, 100.0f);
    EXPECT_EQ(emitter->falloffMax, 100000.0f);
    EXPECT_EQ(emitter->falloffFactor, 1.0f);
    EXPECT_EQ(emitter->gain.value, 1.0f);
    EXPECT_FALSE(GainRamp::IsFading(&emitter->gain));
    EXPECT_EQ(emitter->pitch, 1.0f);
    EXPECT_EQ(emitter->listenerMask, 1u);
    EXPECT_TRUE(emitter->voices.empty());
    EXPECT_EQ(emitter->bus, graph.MainBus());
    EXPECT_TRUE(other->Emitters().empty());

    // An inactive, missing or out-of-range emitter is not found.
    EXPECT_EQ(Audio_GetEmitter(0), nullptr);
    EXPECT_EQ(Audio_GetEmitter(-1), nullptr);
    EXPECT_EQ(Audio_GetEmitter(1), nullptr);
    EXPECT_EQ(Play(kStatic, 1.0, 0), -1);
    // The direct lookup of index 0 above and this Play both fail, yet between them they log one
    // line.
    EXPECT_EQ(pool_test::CountLogged(2, "Error: No emitter found for index 0\n"), 1u);
    emitter->active = 1;
    EXPECT_EQ(Audio_GetEmitter(0), emitter);
}

TEST_F(EmitterTest, VoiceSoundEmitterAndGroupGainsMultiplyOnTheSource) {
    AudioGroup* group = AudioGroupManager::Get().Create("audiogroup_default", "");
    // A ramp time of 0 sets the gain at once.
    AudioGroup::SetGain(group, 0.5f, 0);
    GainRamp::Set(&Audio_SoundTables().assets[kStatic]->gain, 0.8f, 0);
    GainRamp::Set(&emitter->gain, 0.25f, 0);
    Voice* voice = Audio_GetVoiceById(Play(kStatic, 1.0, 0));
    // This gain changes after the voice has started and must reach the source without a tick. The
    // product is 0.5 * 0.8 * 0.25 * 0.5 = 0.05.
    Audio_SetVoiceGain(voice, 0.5f, 0);
    const ALsource* source = SourceOf(voice);
    EXPECT_FLOAT_EQ(source->targetGain, 0.5f * 0.8f * 0.25f * 0.5f);

    // A group fade reaches the source through the tick.
    AudioGroup::SetGain(group, 1.5f, 100);
    // The clock counts nanoseconds, so this is 50 ms, half of the fade. The group's gain is then
    // halfway from 0.5 to 1.5, at 1.0, and the product is 0.1.
    g_now += 50'000'000;
    // Update moves the group's ramp and Tick carries the result to the sources, so they run in
    // this order.
    AudioGroupManager::Get().Update();
    Tick();
    EXPECT_NEAR(source->targetGain, 0.5f * 0.8f * 0.25f * 1.0f, 1e-6f);
    AudioGroup::SetGain(group, -1.0f, -5);  // below 0: 0, at once
    EXPECT_EQ(group->gain.value, 0.0f);
}

TEST_F(EmitterTest, AToneOnAnEmitterToTheRightIsHalvedAndPanned) {
    ALCdevice_struct device;
    device.Format = AL_FORMAT_STEREO_FLOAT32;
    device.Frequency = 48000;
    BuildPanningTables(&device);
    const float orientation[6] = {0, 0, 1, 0, 1, 0};  // the listener as the library starts it
    qxalListenerfv(AL_ORIENTATION, orientation);
    Audio_SetFalloffModel(2);
    // With a reference distance of 100 and a factor of 1, inverse-distance falloff gives 100 /
    // (100 + 1 * (200 - 100)) = 0.5, the half expected below.
    emitter->position[0] = 200;

    // The tone is longer than the 512 frames mixed and has the device's rate, so output frame i
    // can be compared with tone[i] directly.
    std::vector<float> tone(2000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.8f * std::sin(float(i) * 0.07f);
    ALuint toneBuffer = 0;
    qxalGenBuffers(1, &toneBuffer);
    // The buffer is mono because OpenAL positions only mono sounds. The size is given in bytes.
    qxalBufferData(toneBuffer, AL_FORMAT_MONO_FLOAT32, tone.data(), int32_t(tone.size() * sizeof(float)), 48000);
    Audio_SoundTables().assets[kStatic]->alBuffer = int32_t(toneBuffer);
    Voice* voice = Audio_GetVoiceById(Play(kStatic, 1.0, 0));
    ASSERT_NE(voice, nullptr);
    Mixer_SetLastMainMixTime(0);

    // The filler is far outside the tone's range of 0.8, so a frame the mixer didn't write fails
    // the comparison.
    std::vector<float> out(512 * 2, -7.0f);
    mixer(&device, out.data(), 512, true);
    const float* row = device.PanningLUT[128];  // straight to the right
    for (size_t i = 0; i < 512; ++i)
        for (int d = 0; d < 2; ++d)
            ASSERT_NEAR(out[i * 2 + size_t(d)], tone[i] * 0.5f * row[device.ChannelOrder[d]], 1e-4f)
                << "frame " << i << " channel " << d;
    // The loop above would also pass if the panning row held zeros. Index 41 is the right channel
    // of frame 20, where the tone is 0.8 * sin(1.4), about 0.79, and half of that about 0.39
    // before panning.
    EXPECT_GT(std::fabs(out[2 * 20 + 1]), 0.1f);  // the right channel carries it
    Audio_StopSoundNoise(voice, true);
}

// Thread hooks whose threads run only when joined, so that a test decides
// when a loader finishes.
struct HeldThread {
    void (*entry)(void*);
    void* argument;
    // Set after the entry has run, so that a later join of the same thread doesn't run it a second
    // time.
    bool ran;
};
// Owns the threads in the order they were created; GroupTest deletes them in its TearDown.
std::vector<HeldThread*> g_held;
// Starts nothing. The handle given to the library is the HeldThread itself, which HeldJoin casts
// back.
void HeldCreate(void** handle, void (*entry)(void*), void* argument) {
    g_held.push_back(new HeldThread{entry, argument, false});
    *handle = g_held.back();
}
// The entry runs on the calling thread, so a load is complete when this returns.
void RunHeld(HeldThread* thread) {
    if (!thread->ran) thread->entry(thread->argument);
    thread->ran = true;
}
void HeldJoin(void* handle) { RunHeld(static_cast<HeldThread*>(handle)); }
void HeldSleep(uint32_t) {}
bool HeldShouldStop(void*) { return false; }

int g_prepared = 0;
// Counts its calls and returns a new buffer without looking at the bytes, so the tests need no
// real WAV data.
ALuint CountingWavReader(const void*, uint32_t) {
    ++g_prepared;
    ALuint name = 0;
    qxalGenBuffers(1, &name);
    return name;
}

class GroupTest : public PoolTest {
protected:
    AudioGroupManager& groups = AudioGroupManager::Get();
    std::vector<uint8_t> image{4, 0, 0, 0, 'R', 'I', 'F', 'F'};

    void SetUp() override {
        PoolTest::SetUp();
        // The hooks are in place before any load, so each loader lands in g_held.
        const AudioThreadHooks hooks = {HeldCreate, HeldJoin, HeldSleep, HeldShouldStop};
        ASSERT_EQ(QXAL_SetThreadHooks(&hooks), QXAL_OK);
        const AudioSoundDataHooks data = {CountingWavReader, nullptr, nullptr, nullptr, nullptr};
        Audio_SetSoundDataHooks(&data);
        g_prepared = 0;
        // Ids follow the order of creation: this group becomes 0 and the music group 1, the
        // numbers the tests use.
        groups.Create("audiogroup_default", "");
        groups.Create("audiogroup_music", "audiogroup1.dat");
        // Sound 2 belongs to group 1 here and has its image.
        SoundAsset* sound = Audio_SoundTables().assets[kGrouped];
        sound->groupId = 1;
        // -1 marks a sound that has no buffer yet; once prepared, the value is above 0.
        sound->alBuffer = -1;
        sound->data = image.data();
        sound->dataSize = uint32_t(image.size());
    }
    void TearDown() override {
        // The groups are cleared while the held threads still exist and their hooks are still set,
        // since a group may hold a loader's handle. The threads are deleted only after that.
        groups.Clear();
        PoolTest::TearDown();
        for (HeldThread* thread : g_held) delete thread;
        g_held.clear();
        Audio_SetSoundDataHooks(nullptr);
        QXAL_SetThreadHooks(nullptr);
    }
    // Keeps only the group lines of level 5, in order, so that a test can compare them exactly
    // whatever else was logged.
    std::vector<std::string> GroupLines() {
        std::vector<std::string> lines;
        for (const auto& [level, text] : pool_test::LogCopy())
            if (level == 5 && text.rfind("Audio group ", 0) == 0) lines.push_back(text);
        return lines;
    }
};

TEST_F(GroupTest, RefusedLoadsChangeNothing) {
    AudioGroup* music = groups.Find(1);
    EXPECT_FALSE(groups.StartLoad(1, 77));  // no assets
    EXPECT_FALSE(groups.StartLoad(9, 77));  // no such group
    AudioGroup::AddAsset(music, nullptr);
    EXPECT_TRUE(music->assets.empty());
    AudioGroup::AddAsset(music, Audio_SoundTables().assets[kGrouped]);
    EXPECT_EQ(g_prepared, 0);  // unloaded: nothing prepared yet
    // The group has an asset by now, so its state alone is the ground for refusal. A refused load
    // must not keep the 77 either, so data stays 0.
    for (int32_t state : {AUDIO_GROUP_LOADING, AUDIO_GROUP_LOADED, AUDIO_GROUP_UNLOADING}) {
        music->state = state;
        EXPECT_FALSE(groups.StartLoad(1, 77)) << state;
        EXPECT_EQ(music->state, state);
        EXPECT_EQ(music->data, 0u);
    }
    EXPECT_TRUE(g_held.empty());
    EXPECT_TRUE(GroupLines().empty());
    EXPECT_EQ(groups.GetName(1), "audiogroup_music");
    EXPECT_EQ(groups.GetFile(1), "audiogroup1.dat");
    EXPECT_EQ(groups.GetName(5), "");
}

TEST_F(GroupTest, ALoadReportsProgressOnlyOnceTheTickSeesItDone) {
    // Group 0 is loaded before anything happens; an unknown group is not.
    EXPECT_TRUE(groups.IsLoaded(0));
    EXPECT_EQ(groups.GetLoadProgress(0), 100.0);
    EXPECT_FALSE(groups.IsLoaded(7));
    EXPECT_EQ(groups.GetLoadProgress(7), 0.0);

    AudioGroup* music = groups.Find(1);
    AudioGroup::AddAsset(music, Audio_SoundTables().assets[kGrouped]);
    EXPECT_EQ(Play(kGrouped), -1);  // not loaded
    ASSERT_TRUE(groups.StartLoad(1, 77));
    EXPECT_EQ(music->state, AUDIO_GROUP_LOADING);
    EXPECT_EQ(music->data, 77u);
    EXPECT_EQ(music->loaderStarted, 1);
    ASSERT_EQ(g_held.size(), 1u);
    EXPECT_EQ(groups.GetLoadProgress(1), 0.0);
    groups.Update();  // the loader has not run
    EXPECT_EQ(groups.GetLoadProgress(1), 0.0);
    RunHeld(g_held[0]);
    EXPECT_EQ(g_prepared, 1);
    EXPECT_EQ(groups.GetLoadProgress(1), 0.0);  // done, but not yet seen
    EXPECT_FALSE(groups.IsLoaded(1));
    // PopLoaded returns false until there is something to report, and gives each finished load out
    // once.
    uint32_t id = 99;
    EXPECT_FALSE(groups.PopLoaded(&id));
    // This is where the finished loader is noticed: loaded state, progress and the PopLoaded entry
    // all change here, not on the loader's thread.
    groups.Update();
    EXPECT_TRUE(groups.IsLoaded(1));
    EXPECT_EQ(groups.GetLoadProgress(1), 100.0);
    EXPECT_TRUE(groups.PopLoaded(&id));
    EXPECT_EQ(id, 1u);
    EXPECT_FALSE(groups.PopLoaded(&id));
    groups.Update();
    EXPECT_FALSE(groups.PopLoaded(&id));
    EXPECT_EQ(GroupLines(), (std::vector<std::string>{"Audio group 1 -> Loading...\n", "Audio group 1 -> Loaded\n"}));
    EXPECT_GT(Play(kGrouped), 0);

    // An asset added to a loaded group is prepared at once.
    SoundAsset* late = Audio_SoundTables().assets[kStatic];
    late->alBuffer = -1;
    late->data = image.data();
    late->dataSize = uint32_t(image.size());
    AudioGroup::AddAsset(music, late);
    // No held thread is run between the two calls, so AddAsset did the preparing itself.
    EXPECT_EQ(g_prepared, 2);
    EXPECT_GT(late->alBuffer, 0);
}

TEST_F(GroupTest, AnUnloadWaitsForItsVoicesAndReleasesTheImageOnce) {
    AudioGroup* music = groups.Find(1);
    SoundAsset* sound = Audio_SoundTables().assets[kGrouped];
    AudioGroup::AddAsset(music, sound);
    ASSERT_TRUE(groups.StartLoad(1, 77));
    RunHeld(g_held[0]);
    groups.Update();
    ASSERT_TRUE(groups.IsLoaded(1));
    EXPECT_FALSE(groups.StartUnload(0));  // group 0 never unloads

    Voice* voice = Audio_GetVoiceById(Play(kGrouped));
    ASSERT_NE(voice, nullptr);
    Settle(voice);
    // Starting an unload only changes the state and fades the voices. Buffer and image stay,
    // because the source is still playing from them.
    ASSERT_TRUE(groups.StartUnload(1));
    EXPECT_FALSE(groups.StartUnload(1));  // unloading already
    EXPECT_EQ(music->state, AUDIO_GROUP_UNLOADING);
    EXPECT_EQ(voice->stopping, 1);  // faded out
    uint64_t data = 0;
    groups.Update();
    EXPECT_EQ(music->state, AUDIO_GROUP_UNLOADING);
    EXPECT_FALSE(groups.PopReleasedData(&data));
    EXPECT_GT(sound->alBuffer, 0);

    ALsource::Stop(context, SourceOf(voice));  // the fade ran out
    // The tick has to notice the stopped source and release the voice first; only then does Update
    // find the group without voices and finish the unload.
    Tick();
    groups.Update();
    EXPECT_EQ(music->state, AUDIO_GROUP_UNLOADED);
    EXPECT_EQ(sound->alBuffer, -1);
    EXPECT_EQ(music->data, 0u);
    // Nothing points into the image once it is handed back.
    EXPECT_EQ(sound->data, nullptr);
    EXPECT_EQ(sound->dataSize, 0u);
    // The value given to StartLoad comes back once, which tells the caller that the image behind
    // it is no longer used.
    EXPECT_TRUE(groups.PopReleasedData(&data));
    EXPECT_EQ(data, 77u);
    groups.Update();
    EXPECT_FALSE(groups.PopReleasedData(&data));
    EXPECT_EQ(GroupLines().back(), "Audio group 1 -> Unloaded\n");
    EXPECT_EQ(GroupLines()[GroupLines().size() - 2], "Audio group 1 -> Unloading...\n");

    // It loads again, with a second loader, once its sounds have data again.
    sound->data = image.data();
    sound->dataSize = uint32_t(image.size());
    ASSERT_TRUE(groups.StartLoad(1, 78));
    // The first thread stays in the list after it has run, so the new loader is entry 1.
    ASSERT_EQ(g_held.size(), 2u);
    RunHeld(g_held[1]);
    groups.Update();
    EXPECT_TRUE(groups.IsLoaded(1));
    EXPECT_EQ(g_prepared, 2);
}

}  // namespace
