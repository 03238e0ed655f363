// The WAV file stream through the library's file layer: header texts, the
// data it delivers, loops with their markers, seeks and revival, the probe,
// and hostile files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Streams.h"
#include "support/ByteMutation.h"
#include "tests/qxal/Support/LogCapture.h"

namespace {

// Builds a file image by appending bytes. Each call returns the object itself, so a header reads
// as one chained expression, and a test can stop the chain anywhere to get a file that ends there.
struct File {
    std::vector<uint8_t> bytes;
    File& Raw(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    File& U16(uint32_t v) {
        // The low byte goes first, as WAV files store numbers, and bits above the 16th are
        // dropped.
        bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    // Low half before high half keeps the value little-endian: 0x12345678 becomes 78 56 34 12.
    File& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // The RIFF size is 1000 whatever follows. The loop tests write over 2000 bytes behind it and
    // still expect all 1000 frames, so the stream can't use this size as the limit of its data.
    File& Head() { return Raw("RIFF").U32(1000).Raw("WAVE"); }
    // Byte rate and block align are derived from the other fields, and the two error arguments
    // push them off. Stereo 16-bit at 44100 gives 176400 and 4; a byteRateError of 1 writes
    // 176401. A case with a bad channel count therefore still has matching derived fields, and
    // only the count is at fault.
    File& Fmt(uint32_t format, uint32_t channels, uint32_t rate, uint32_t bits, int byteRateError = 0,
              int alignError = 0) {
        Raw("fmt ").U32(16).U16(format).U16(channels).U32(rate);
        U32(uint32_t(int64_t(channels * rate * bits / 8) + byteRateError));
        return U16(uint32_t(int(channels * bits / 8) + alignError)).U16(bits);
    }
    // Mono 16-bit frames whose samples are their frame numbers.
    File& Data(int frames, uint32_t claimed = 0) {
        // A claimed size of 0 means the true size. Any other value goes into the header while the
        // frames written stay the same, which makes a chunk that lies about its length.
        Raw("data").U32(claimed ? claimed : uint32_t(frames * 2));
        for (int i = 0; i < frames; ++i) U16(uint32_t(i));
        return *this;
    }
};

class WavStreamTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    AudioEngine engine;
    int counter = 0;

    void SetUp() override {
        // Capture starts before the engine does, so a line logged during Init would be kept and
        // would fail the probe test's check for an empty log.
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        AudioFileHooks hooks;
        ASSERT_EQ(QXAL_GetUtf8FileHooks(&hooks), QXAL_OK);
        ASSERT_EQ(QXAL_SetFileHooks(&hooks), QXAL_OK);
        // Get returns the address of the global engine pointer. The fixture's engine is put there
        // once it is initialised, and TearDown stores null again before the member is destroyed.
        engine.Init(false);
        *AudioEngine::Get() = &engine;
        // The process id keeps test processes that run at the same time out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("vn_wav_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // Several tests leave without calling Close, so this also covers files given up by a
        // failed Open or by the stream's destructor. It is read before Shutdown, while the engine
        // is still up.
        EXPECT_EQ(engine.Files()->OpenFileCount(), 0u);  // every stream closed its file
        engine.Shutdown();
        *AudioEngine::Get() = nullptr;
        QXAL_SetFileHooks(nullptr);
        std::filesystem::remove_all(dir);
        qxal_log::StopLogCapture();
    }
    // The counter gives every file a new name within the test. An empty vector leaves an empty
    // file, which the truncation test needs for its first case.
    std::string Write(const std::vector<uint8_t>& bytes) {
        const std::string path = (dir / ("f" + std::to_string(counter++) + ".wav")).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    // Every frame the stream delivers into chunks of the given size.
    static std::vector<int16_t> DecodeAll(WavFileStream& stream, uint32_t chunkBytes, int maxChunks = 50,
                                          std::vector<std::vector<StreamPosition>>* markers = nullptr) {
        std::vector<int16_t> frames;
        std::vector<uint8_t> memory(chunkBytes);
        // A looping stream doesn't end by itself, so maxChunks is what stops the loop there;
        // otherwise the state leaving kDecoding does.
        for (int i = 0; i < maxChunks && stream.GetState() == CompressedAudioStream::kDecoding; ++i) {
            // Each round hands the same buffer to a new chunk, so the samples are copied out
            // before the next round writes over them.
            PcmChunk chunk(memory.data(), chunkBytes, 1);
            stream.Decode(&chunk);
            const int16_t* s = reinterpret_cast<const int16_t*>(chunk.Data());
            // Filled counts bytes and a sample takes two. For stereo files the result therefore
            // counts samples, two for each frame.
            frames.insert(frames.end(), s, s + chunk.Filled() / 2);
            if (markers) markers->push_back(chunk.Markers());
        }
        return frames;
    }
};

TEST_F(WavStreamTest, HeaderProblemsGiveTheirTexts) {
    // Texts are compared whole, with the newline that ends them.
    const struct {
        File file;
        const char* text;
    } cases[] = {
        {File().Raw("RIFF").U32(8), "Failed to read RIFF header\n"},
        {File().Raw("RIFX").U32(8).Raw("WAVE"), "File is not of RIFF format\n"},
        {File().Raw("RIFF").U32(3).Raw("WAVE"), "RIFF chunk size is invalid\n"},
        {File().Raw("RIFF").U32(8).Raw("AVI "), "File is not of WAV format\n"},
        {File().Head().Raw("fmt ").U32(16).U16(1), "Failed to read 'fmt' subchunk\n"},
        {File().Head().Fmt(3, 1, 44100, 32).Data(4), "Invalid 'fmt' subchunk: Format is not uncompressed PCM\n"},
        {File().Head().Fmt(1, 3, 44100, 16).Data(4), "Invalid 'fmt' subchunk: Number of channels is not supported\n"},
        {File().Head().Fmt(1, 0, 44100, 16).Data(4), "Invalid 'fmt' subchunk: Number of channels is not supported\n"},
        {File().Head().Fmt(1, 1, 16000, 16).Data(4), "Invalid 'fmt' subchunk: Sample rate is not supported\n"},
        {File().Head().Fmt(1, 1, 0, 16).Data(4), "Invalid 'fmt' subchunk: Sample rate is not supported\n"},
        {File().Head().Fmt(1, 1, 44100, 24).Data(4), "Invalid 'fmt' subchunk: Bit depth is not supported\n"},
        {File().Head().Fmt(1, 1, 44100, 16, 1).Data(4), "Invalid 'fmt' subchunk: Byte rate is invalid\n"},
        {File().Head().Fmt(1, 1, 44100, 16, 0, 2).Data(4), "Invalid 'fmt' subchunk: Block align is invalid\n"},
        {File().Head().Data(4), "Failed to find 'fmt' subchunk\n"},
        {File().Head().Fmt(1, 1, 44100, 16), "Failed to find 'data' subchunk\n"},
    };
    for (const auto& c : cases) {
        WavFileStream stream(Write(c.file.bytes));
        stream.Open();
        EXPECT_EQ(stream.GetState(), CompressedAudioStream::kFailed) << c.text;
        EXPECT_EQ(stream.GetErrorText(), c.text);
    }
    // Write names its files f plus a number, so this name can't exist in the directory.
    WavFileStream missing((dir / "none.wav").string());
    missing.Open();
    EXPECT_EQ(missing.GetErrorText(), "Failed to open file stream\n");
}

TEST_F(WavStreamTest, OnlyTheDataChunkIsHeard) {
    // LIST between fmt and data plays; LIST after data is never heard; data
    // before fmt is found once fmt is read.
    File between;
    // The first LIST has an odd size, 5, so a pad byte follows it; a reader that didn't skip the
    // pad would look for the data chunk one byte too early. The last LIST holds two samples of
    // 32767, which would show up as extra loud frames if it were played.
    between.Head().Fmt(1, 1, 22050, 16).Raw("LIST").U32(5).Raw("abcde").Raw("x").Data(300).Raw("LIST").U32(4).U32(
        0x7FFF7FFF);
    File first;
    first.Head().Data(300).Fmt(1, 1, 22050, 16);
    for (File* file : {&between, &first}) {
        WavFileStream stream(Write(file->bytes));
        stream.Open();
        ASSERT_EQ(stream.GetState(), CompressedAudioStream::kDecoding) << stream.GetErrorText();
        EXPECT_EQ(stream.TotalFrames(), 300);
        EXPECT_EQ(stream.Info().sampleRate, 22050u);
        EXPECT_EQ(stream.Info().channels, 1u);
        EXPECT_DOUBLE_EQ(stream.Info().duration, 300.0 / 22050.0);
        // 128 bytes hold 64 frames, so 300 frames take four full chunks and one of 44. That is far
        // below the limit of 50, so the stream's own end stops the decoding.
        const std::vector<int16_t> frames = DecodeAll(stream, 128);
        ASSERT_EQ(frames.size(), 300u);
        for (int i = 0; i < 300; ++i) ASSERT_EQ(frames[size_t(i)], i);
        EXPECT_EQ(stream.GetState(), CompressedAudioStream::kEnded);
        stream.Close();
    }
    // A data size past the end of the file is cut to it, in whole frames.
    File cut;
    // After the data header 201 bytes are left. At 2 bytes a frame that makes 100 frames, and the
    // odd byte is dropped.
    cut.Head().Fmt(1, 1, 44100, 16).Data(100, 100000).Raw("z");
    WavFileStream stream(Write(cut.bytes));
    stream.Open();
    EXPECT_EQ(stream.TotalFrames(), 100);
    EXPECT_EQ(DecodeAll(stream, 64).size(), 100u);
}

// The steps share one stream, so each starts from the points left by those before. A point inside
// the file that would cross the other stops one frame from it: with the end at 600, a start at 700
// becomes 599. A point outside the file goes to the file's own limit whatever the other is: a
// start at 2000 becomes 999, an end at -1 becomes 1. An end of 0 or NaN means the end of the file.
TEST_F(WavStreamTest, LoopPointsConvertAndClamp) {
    WavFileStream stream(Write(File().Head().Fmt(1, 1, 11025, 16).Data(1000).bytes));
    stream.Open();
    ASSERT_EQ(stream.TotalFrames(), 1000);
    // This value isn't exact in binary, so products such as 600 * f may be slightly off and must
    // still convert to the whole frame.
    const double f = 1.0 / 11025;  // seconds per frame
    const struct {
        bool end;
        double seconds;
        int64_t frames;
    } steps[] = {
        {true, 0.0, 1000},        {false, 100.5 * f, 100}, {true, 600 * f, 600},   {false, 700 * f, 599},
        {false, -1.0, 0},         {false, 2000 * f, 999},  {true, 50 * f, 1000},   {true, -1.0, 1},
        {false, 300 * f, 0},      {true, 5000 * f, 1000},  {false, 200 * f, 200},  {true, 150 * f, 201},
        {true, std::nan(""), 1000},
    };
    for (const auto& s : steps) {
        if (s.end)
            stream.SetLoopEnd(s.seconds);
        else
            stream.SetLoopStart(s.seconds);
        EXPECT_EQ(s.end ? stream.LoopEnd() : stream.LoopStart(), s.frames) << (s.end ? "end " : "start ") << s.seconds;
    }
    stream.Close();
}

TEST_F(WavStreamTest, LoopsJumpBackWithAMarkerAndSeeksRevive) {
    WavFileStream stream(Write(File().Head().Fmt(1, 1, 11025, 16).Data(1000).bytes));
    stream.Open();
    stream.SetLoopEnd(300.0 / 11025);
    stream.SetLoopStart(100.0 / 11025);
    stream.SetLoop(true);
    stream.Seek(250.0 / 11025);
    EXPECT_EQ(stream.Position(), 250);
    std::vector<std::vector<StreamPosition>> markers;
    // The loop is 200 frames long and a chunk holds 180, so chunks start at a different place in
    // the loop each time.
    const std::vector<int16_t> frames = DecodeAll(stream, 2 * 180, 3, &markers);  // 180 frames a chunk
    ASSERT_EQ(frames.size(), 540u);
    // 250..299, then 100..299 twice over, never a frame at or past 300.
    int64_t expected = 250;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i], expected) << i;
        expected = expected + 1 == 300 ? 100 : expected + 1;
    }
    auto pairs = [](const std::vector<StreamPosition>& m) {
        std::vector<std::pair<int64_t, int64_t>> p;
        for (const StreamPosition& s : m) p.emplace_back(s.frameOffset, s.streamPosition);
        return p;
    };
    using Pairs = std::vector<std::pair<int64_t, int64_t>>;
    // Each chunk opens with a marker at offset 0, and each jump adds one. The first chunk plays
    // the 50 frames 250..299, jumps at offset 50 and goes on to 229. The second starts at 230, so
    // its jump comes after 70 frames; the third starts at 210 and jumps after 90.
    EXPECT_EQ(pairs(markers[0]), (Pairs{{0, 250}, {50, 100}}));
    EXPECT_EQ(pairs(markers[1]), (Pairs{{0, 230}, {70, 100}}));
    EXPECT_EQ(pairs(markers[2]), (Pairs{{0, 210}, {90, 100}}));

    // Without the loop the stream ends; a seek back revives it.
    stream.SetLoop(false);
    // Decoding goes on from frame 190 through the old loop end at 300 to the end of the file.
    DecodeAll(stream, 4000, 5);
    EXPECT_EQ(stream.GetState(), CompressedAudioStream::kEnded);
    EXPECT_EQ(stream.Position(), 1000);
    stream.Seek(990.5 / 11025);
    EXPECT_EQ(stream.GetState(), CompressedAudioStream::kDecoding);
    const std::vector<int16_t> tail = DecodeAll(stream, 4000, 5);
    ASSERT_EQ(tail.size(), 10u);
    EXPECT_EQ(tail[0], 990);
    stream.Seek(-5.0);  // clamped to the start
    EXPECT_EQ(stream.Position(), 0);
    stream.Seek(99.0);  // and to the end
    EXPECT_EQ(stream.Position(), 1000);
    stream.Close();
    EXPECT_EQ(stream.GetState(), CompressedAudioStream::kClosed);
}

TEST_F(WavStreamTest, ProbeReadsTheHeaderOrLogs) {
    StreamInfo info;
    // 96 samples are 192 bytes, which at 4 bytes a stereo frame is 48 frames, or one millisecond.
    ProbeWavFile(Write(File().Head().Fmt(1, 2, 48000, 16).Data(96).bytes).c_str(), &info);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_DOUBLE_EQ(info.duration, 192.0 / (4.0 * 48000.0));
    EXPECT_TRUE(qxal_log::LogCopy().empty());
    StreamInfo untouched;
    ProbeWavFile((dir / "none.wav").string().c_str(), &untouched);
    ProbeWavFile(Write(File().Head().Fmt(1, 1, 16000, 16).Data(4).bytes).c_str(), &untouched);
    // The second file's header does carry a rate, 16000, yet a rejected file leaves the caller's
    // result as it was.
    EXPECT_EQ(untouched.sampleRate, 0u);
    const qxal_log::LogLines logged = qxal_log::LogCopy();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], std::make_pair(2, std::string("Error: Failed to open file stream\n")));
    EXPECT_EQ(logged[1].second,
              "Error: Failed to open file stream: Invalid 'fmt' subchunk: Sample rate is not supported\n\n");  // the text keeps its own newline
    EXPECT_EQ(std::string(VorbisErrorText(-132)), "Bitstream/page/packet is not Vorbis data.\n");
    // An unknown code still gives a text, not null, from which a std::string can't be built.
    EXPECT_EQ(std::string(VorbisErrorText(7)), "Unknown error code.\n");
}

TEST_F(WavStreamTest, TruncatedAndMutatedFilesEndCleanly) {
    File good;
    good.Head().Fmt(1, 2, 44100, 16).Raw("LIST").U32(3).Raw("abc").Raw("p").Data(64);
    // A damaged file may fail with a text or decode; no other state is accepted. The ASSERT inside
    // returns only from this lambda, so the files after it still run.
    auto run = [&](const std::vector<uint8_t>& bytes) {
        WavFileStream stream(Write(bytes));
        stream.Open();
        if (stream.GetState() == CompressedAudioStream::kFailed) {
            EXPECT_FALSE(stream.GetErrorText().empty());
            return;
        }
        ASSERT_EQ(stream.GetState(), CompressedAudioStream::kDecoding);
        stream.SetLoop(true);
        // At 44100 frames a second this is 4.41 frames, so a chunk of 7 frames has to jump back
        // more than once.
        stream.SetLoopEnd(0.0001);
        const std::vector<int16_t> frames = DecodeAll(stream, 4 * 7, 20);
        EXPECT_LE(frames.size(), size_t(20 * 14));
        EXPECT_LE(stream.Position(), stream.TotalFrames());
        stream.Close();
    };
    // Every proper prefix is tried, from the empty file up to one byte short, so the cut falls
    // inside each header field once.
    for (size_t n = 0; n < good.bytes.size(); ++n) run(std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + ptrdiff_t(n)));
    // One generator serves all rounds, so the bytes of a round depend on the draws of the rounds
    // before it.
    std::mt19937 rng(uint32_t(FuzzSeed(11)));
    const uint64_t rounds = FuzzIterations(300);
    for (uint64_t round = 0; round < rounds; ++round) {
        // Each round damages a new copy, so changes don't pile up from round to round.
        std::vector<uint8_t> bytes = good.bytes;
        MutateBytes(bytes, 4, rng, 64);
        run(bytes);
    }
}

}  // namespace
