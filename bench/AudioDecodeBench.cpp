// Decoding speed of the sound streams: a minute of 44.1 kHz stereo Ogg Vorbis
// through the memory stream, and a WAV file stream, chunk by chunk; and one
// decoder worker pass over 64 streamed Vorbis voices whose sources take every
// chunk between passes.
// audio_s_per_s: seconds of audio decoded per second of CPU.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_BufferQueue.h"
#include "qxal/Audio_Decoder.h"
#include "qxal/Audio_Noise.h"
#include "qxal/Audio_Streams.h"

namespace {

// Measures decoding by adding up the seconds of audio produced and reporting them as a rate. The
// two stream benchmarks open a new stream per iteration and run it through DecodeToEnd, which
// reuses one caller-owned block of memory for each chunk and stops as soon as the stream leaves
// the decoding state. The third runs the engine's decoder on the calling thread and empties the
// voices' queues itself. The WAV and voice benchmarks set up the process-wide engine and must take
// it down again before they return.
void DecodeToEnd(CompressedAudioStream& stream, std::vector<uint8_t>& memory) {
    while (stream.GetState() == CompressedAudioStream::kDecoding) {
        PcmChunk chunk(memory.data(), uint32_t(memory.size()), 1);
        stream.Decode(&chunk);
        benchmark::DoNotOptimize(chunk.Data());
    }
}

void BM_VorbisMemoryStream(benchmark::State& state) {
    std::ifstream in(std::string(VN_AUDIO_FIXTURES) + "/long_stereo.ogg", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> memory(16384);
    double seconds = 0;
    for (auto _ : state) {
        VorbisMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        stream.Open();
        // A missing fixture leaves bytes empty, so it ends up here as a stream that did not start
        // decoding, and the benchmark is skipped with the stream's own message.
        if (stream.GetState() != CompressedAudioStream::kDecoding) {
            state.SkipWithError(stream.GetErrorText().c_str());
            break;
        }
        seconds += stream.Info().duration;
        DecodeToEnd(stream, memory);
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VorbisMemoryStream)->Unit(benchmark::kMillisecond);

void BM_WavFileStream(benchmark::State& state) {
    // A minute of 44.1 kHz stereo 16-bit silence.
    const std::string path = (std::filesystem::temp_directory_path() / "vn_bench_stream.wav").string();
    // Four bytes a frame, two channels of two bytes each, make 10584000 bytes.
    const uint32_t dataSize = 44100u * 60u * 4u;
    {
        // The inner scope closes the file, which flushes it before a stream opens it.
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        // The RIFF size leaves out its own first 8 bytes of the 44-byte header, hence 36 plus the
        // data. The numbers are written in the machine's byte order, which must be little-endian
        // to match WAV.
        out.write("RIFF", 4), u32(36 + dataSize), out.write("WAVEfmt ", 8), u32(16);
        u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
        out.write("data", 4), u32(dataSize);
        const std::vector<char> zeros(dataSize, 0);
        out.write(zeros.data(), std::streamsize(zeros.size()));
    }
    AudioEngine engine;
    AudioFileHooks hooks;
    QXAL_GetUtf8FileHooks(&hooks);
    QXAL_SetFileHooks(&hooks);
    engine.Init(false);
    *AudioEngine::Get() = &engine;
    std::vector<uint8_t> memory(16384);
    double seconds = 0;
    for (auto _ : state) {
        WavFileStream stream(path);
        stream.Open();
        seconds += stream.Info().duration;
        DecodeToEnd(stream, memory);
        stream.Close();
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    engine.Shutdown();
    *AudioEngine::Get() = nullptr;
    // hooks is a local, so the pointer to it is withdrawn before the function returns.
    QXAL_SetFileHooks(nullptr);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WavFileStream)->Unit(benchmark::kMillisecond);

void BM_DecoderPass64VorbisVoices(benchmark::State& state) {
    std::ifstream in(std::string(VN_AUDIO_FIXTURES) + "/long_stereo.ogg", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) {
        state.SkipWithError("no fixture");
        return;
    }
    AudioEngine::Create();
    AudioEngine* engine = *AudioEngine::Get();
    engine->Init(false);
    SoundAsset sound;
    sound.compressed = 1;
    // The asset points into bytes, which therefore has to outlive the engine's tasks; the engine
    // is destroyed before it goes out of scope.
    sound.compressedData = bytes.data();
    sound.compressedSize = uint32_t(bytes.size());
    std::vector<BufferQueue*> queues;
    for (uint32_t i = 0; i < 64; ++i) {
        Voice voice;
        voice.voiceId = 500000 + i;
        voice.loop = 1;  // never runs out however long the benchmark runs
        DecodingTask task = CreateDecodingTask(&sound, &voice);
        // The queue pointer is taken before the task is moved into the engine, and it is used long
        // after that, so the queue must stay at the same address through the move.
        queues.push_back(task.Queue());
        engine->AddTask(std::move(task));
    }
    double seconds = 0;
    for (auto _ : state) {
        engine->Decoder()->RunPassOnCaller();
        state.PauseTiming();
        for (BufferQueue* queue : queues)
            while (PcmChunk* chunk = queue->PopFilled()) {
                // 16-bit stereo at 44.1 kHz is 176400 bytes a second, so a chunk filled with 16384
                // bytes counts for about 0.093 s.
                seconds += double(chunk->Filled()) / (4.0 * 44100.0);
                // Handing each chunk back gives the next pass free ones to fill; without this the
                // queues would run out and later passes would have nothing to decode.
                queue->PushFree(chunk);
            }
        state.ResumeTiming();
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    engine->Shutdown();
    AudioEngine::Destroy();
}
BENCHMARK(BM_DecoderPass64VorbisVoices)->Unit(benchmark::kMillisecond);

}  // namespace
