// The audio engine made and initialised without decoder threads (the tests
// run the passes), a current context with a bus graph and a float stereo
// device at 44.1 kHz (the fixtures' rate: no resampling, so mixed samples
// are the decoded ones times the test's channel gains), 16 sources and a few
// streamed sounds. Step mixes a block the way the device thread does; Tick
// does what the library tick does with finished tasks and stopped voices.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_BufferQueue.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Decoder.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Streams.h"
#include "qxal/Audio_Voice.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"
#include "tests/qxal/Support/LogCapture.h"

namespace engine_test {

// Builds a complete audio engine around each test, which then moves time forward by hand. SetUp
// resets the shared globals and creates the context, bus graph, device, engine, sources and sound
// table in that order; TearDown takes them apart again. A test starts a sound with Play, calls
// Step to decode and mix blocks, Tick to turn what has ended into events and freed voices, and
// Events to read them. The mixer gets its gains from TestGains, so a decoded sample of 0.2 comes
// out as 0.1 left and 0.05 right.
inline constexpr float kLeftGain = 0.5f, kRightGain = 0.25f;
inline void TestGains(ALsource*, ALCcontext_struct*, ALCdevice_struct*, float fade, SourceGains* out, bool) {
    for (float& g : out->channel) g = 0.0f;
    out->channel[0] = kLeftGain * fade;
    out->channel[1] = kRightGain * fade;
    out->spare = 0.0f;
    out->dopplerPitch = 1.0f;
}

using qxal_log::CountLogged;

inline std::string Fixture(const char* name) { return std::string(VN_AUDIO_FIXTURES) + "/" + name; }
// A file that cannot be opened gives an empty vector, which the caller has to check for.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every 16-bit sample a stream gives from its start.
inline std::vector<int16_t> DecodeAll(CompressedAudioStream& stream) {
    std::vector<int16_t> samples;
    std::vector<uint8_t> memory(16384);
    // The cap ends the loop for a stream that never leaves kDecoding; what was decoded until then
    // is still returned.
    for (int i = 0; i < 10000 && stream.GetState() == CompressedAudioStream::kDecoding; ++i) {
        PcmChunk chunk(memory.data(), uint32_t(memory.size()), 1);
        stream.Decode(&chunk);
        const int16_t* s = reinterpret_cast<const int16_t*>(chunk.Data());
        // Filled counts bytes, so a full chunk of 16384 holds 8192 samples. They are copied out
        // here because the next chunk writes over the same memory.
        samples.insert(samples.end(), s, s + chunk.Filled() / 2);
    }
    return samples;
}

class EngineTest : public ::testing::Test {
public:
    // Sound ids: streamed Ogg file, Ogg in memory, streamed WAV file, a
    // streamed file that does not exist, a static buffer sound, and a second
    // static one.
    enum : int32_t { kOggFile = 0, kOggMemory = 1, kWavFile = 2, kMissing = 3, kStatic = 4, kStatic2 = 5 };
    // Used for both the sources and the voices, so the two counts agree.
    static constexpr int kSources = 16;
    static constexpr uint32_t kWavFrames = 3000;

    AudioEngine* engine = nullptr;
    ALCcontext_struct* context = nullptr;
    BusGraph* graph = nullptr;
    ALCdevice_struct device;
    // The kOggMemory sound points straight into this vector, so it must not be resized or
    // reassigned while that sound can play.
    std::vector<uint8_t> oggBytes;
    std::vector<int16_t> wavPcm;
    std::vector<float> staticSamples[2];
    std::string wavPath;
    ALuint staticBuffers[2] = {0, 0};

    void SetUp() override {
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        Mixer_SetCalcSourceGains(TestGains);
        // The clock, the mix time and the event queue are global and outlive a test, so each test
        // starts them from zero.
        Mixer_SetLastMainMixTime(0);
        Audio_SetClockNow(0);
        PlaybackEventQueue::Get().Clear();
        context = qxalcCreateContext(nullptr);
        qxalcMakeContextCurrent(context);
        graph = new BusGraph;
        Audio_SetBusGraph(graph);
        // Format and rate have to be in place before the panning tables are built from the device.
        device.Format = AL_FORMAT_STEREO_FLOAT32;
        device.Frequency = 44100;
        BuildPanningTables(&device);

        ASSERT_TRUE(AudioEngine::Create());
        engine = *AudioEngine::Get();
        ASSERT_TRUE(engine->Init(false));
        Audio_CreateSources(kSources);
        // Comes after Init, because it resizes the queue pool that Init makes.
        engine->SetNumVoices(kSources);
        Audio_NextVoiceId() = 400001;

        oggBytes = ReadBytes(Fixture("tone_mono.ogg"));
        ASSERT_FALSE(oggBytes.empty());
        // The process id keeps test processes that run side by side from writing the same file.
        wavPath = std::string(::testing::TempDir()) + "vn_engine_" + std::to_string(::getpid()) + ".wav";
        WriteWav();
        for (int i = 0; i < 2; ++i) {
            staticSamples[i].resize(20000);
            // Values run from -0.25 to 0.2475. The first sound climbs 3 steps a frame and the
            // second 4, so frame 1 holds -0.2425 and -0.24: the sounds can be told apart, and both
            // mixed together stay far below full scale.
            for (size_t f = 0; f < staticSamples[i].size(); ++f)
                staticSamples[i][f] = float(int(f * (i + 3)) % 200 - 100) / 400.0f;
            qxalGenBuffers(1, &staticBuffers[i]);
            qxalBufferData(staticBuffers[i], AL_FORMAT_MONO_FLOAT32, staticSamples[i].data(),
                           int32_t(staticSamples[i].size() * sizeof(float)), 44100);
        }
        AudioSoundTables& tables = Audio_SoundTables();
        // A sound's id is its position in the table, so the sounds are added in id order to an
        // empty table.
        for (int id = 0; id <= kStatic2; ++id) {
            SoundAsset* sound = new SoundAsset;
            sound->name = "snd_" + std::to_string(id);
            switch (id) {
                case kOggFile: sound->streamed = 1, sound->compressed = 1, sound->path = Fixture("tone_mono.ogg"); break;
                case kOggMemory:
                    sound->compressed = 1, sound->compressedData = oggBytes.data();
                    sound->compressedSize = uint32_t(oggBytes.size());
                    break;
                case kWavFile: sound->streamed = 1, sound->path = wavPath; break;
                case kMissing: sound->streamed = 1, sound->compressed = 1, sound->path = wavPath + ".none.ogg"; break;
                default: sound->alBuffer = int32_t(staticBuffers[id - kStatic]); break;
            }
            // Only the WAV has its real length here, 3000 / 44100 or about 0.068 seconds; 1.0 is a
            // nominal value for the rest.
            sound->info.duration = id == kWavFile ? kWavFrames / 44100.0 : 1.0;
            tables.assets.push_back(sound);
        }
        // Takes away an error the setup may have left, so that a test reads only its own.
        qxalGetError();
    }

    void TearDown() override {
        std::vector<ALuint>& sources = Audio_SourceNames();
        qxalSourceStopv(int32_t(sources.size()), sources.data());  // they let go of their queues
        engine->Shutdown();
        Audio_DeleteVoices();
        AudioEngine::Destroy();
        AudioSoundTables& tables = Audio_SoundTables();
        for (SoundAsset* sound : tables.assets) delete sound;
        tables.assets.clear();
        Audio_SourceNames().clear();
        // Detached before it is deleted, so the global pointer never refers to a freed graph.
        Audio_SetBusGraph(nullptr);
        delete graph;
        qxalGetError();
        qxalcMakeContextCurrent(nullptr);
        qxalcDestroyContext(context);
        Mixer_SetCalcSourceGains(nullptr);
        Mixer_SetLastMainMixTime(0);
        Audio_SetClockNow(0);
        PlaybackEventQueue::Get().Clear();
        Audio_NextVoiceId() = 400001;
        Audio_SetDecoderLoopMessage(nullptr);
        std::remove(wavPath.c_str());
        qxal_log::StopLogCapture();
    }

    void WriteWav() {
        wavPcm.resize(kWavFrames);
        // A ramp from -10000 in steps of 37: frame 1 is -9963, and frame 541 wraps to -9983.
        for (uint32_t i = 0; i < kWavFrames; ++i) wavPcm[i] = int16_t((int32_t(i) * 37) % 20000 - 10000);
        std::ofstream out(wavPath, std::ios::binary);
        // Both helpers write the machine's own byte order, which matches a WAV header on
        // little-endian hosts.
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t dataSize = kWavFrames * 2;
        // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header and 6000 of
        // samples make 6036.
        out.write("RIFF", 4), u32(36 + dataSize), out.write("WAVEfmt ", 8), u32(16);
        u16(1), u16(1), u32(44100), u32(44100 * 2), u16(2), u16(16);
        out.write("data", 4), u32(dataSize);
        out.write(reinterpret_cast<const char*>(wavPcm.data()), std::streamsize(dataSize));
    }

    static int32_t Play(int32_t soundId, bool loop = false, double offset = -1.0) {
        SoundPlayParams params;
        params.soundId = soundId;
        params.priority = 1.0;
        params.loop = loop;
        params.offset = offset;
        return Audio_PlayFromParams(params);
    }
    // Asks the source at the voice's index, so it still answers after the voice has been released.
    static ALenum State(const Voice* voice) {
        ALint state = 0;
        qxalGetSourcei(Audio_SourceNameAt(voice->sourceIndex), AL_SOURCE_STATE, &state);
        return state;
    }
    static ALenum SourceState(ALuint name) {
        ALint state = 0;
        qxalGetSourcei(name, AL_SOURCE_STATE, &state);
        return state;
    }

    // One block as the device thread makes it, after a decoder pass (the
    // workers' share of the time).
    std::vector<float> Step(uint32_t frames, bool pass = true) {
        if (pass) engine->Decoder()->RunPassOnCaller();
        // The fill value lies outside what the tests mix, so a sample the mixer did not write
        // stands out.
        std::vector<float> out(size_t(frames) * 2, -7.0f);
        mixer(&device, out.data(), frames, true);
        // Must get the same frame count as the mix, or the next block would not continue where
        // this one ended.
        AdvanceSources(&device, frames);
        return out;
    }

    // The library tick: finished plays become events; failed tasks are logged
    // and their voices stopped and freed; voices whose source stopped are
    // freed; sync groups are updated. Returns the tasks it collected.
    std::list<DecodingTask> Tick() {
        std::list<DecodingTask> finished = engine->Decoder()->CollectFinished();
        for (DecodingTask& task : finished) {
            if (task.GetState() != DecodingTask::kFailed) continue;
            AudioLog(2, "Error: %s", task.GetErrorText());
            // The lookup is by id, so a voice that is gone by now is skipped.
            if (Voice* voice = Audio_GetVoiceById(int32_t(task.GetVoiceId()))) {
                // Posted while the voice still holds its source index, before the release below.
                PlaybackEventQueue::Get().SourceStopped(voice->sourceIndex);
                qxalSourceStop(Audio_SourceNameAt(voice->sourceIndex));
                Audio_ReleaseVoice(voice);
            }
        }
        PlaybackEventQueue::Get().Drain();
        for (Voice* voice : Audio_Voices())
            if (voice->playing && State(voice) == AL_STOPPED) {
                voice->stopping = 0;
                Audio_ReleaseVoice(voice);
            }
        // Runs after the sweep, so a group whose last voice was just freed ends within the same
        // tick.
        engine->UpdateSyncGroups();
        return finished;
    }

    // Empties the queue, so a second call returns only events that came in between. Ended plays
    // show up here after Tick has drained them.
    std::vector<PlaybackEvent> Events() {
        std::vector<PlaybackEvent> events;
        PlaybackEvent event{};
        while (PlaybackEventQueue::Get().PopEvent(&event)) events.push_back(event);
        return events;
    }
};

}  // namespace engine_test
