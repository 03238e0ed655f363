// Ogg Vorbis streams over the build-time fixtures: probes, decoded PCM
// against the encoded tone, file and memory streams alike, loops with their
// markers, seeks, whole-memory decoding and hostile data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Streams.h"
#include "support/ByteMutation.h"
#include "tests/qxal/Support/LogCapture.h"

namespace {

// Drives Ogg Vorbis data through the probes, the file and memory streams, the whole-memory decoder
// and the sound loader, and compares what comes out with the known tone. A stream is opened,
// decodes into PCM chunks while its state is kDecoding, and stops at kEnded or kFailed; a seek can
// bring an ended stream back. The fixture installs file hooks, starts an engine and publishes it
// through AudioEngine::Get before each test. The hostile-data tests edit pages and then repair the
// page checksums, because a page with a wrong checksum would be dropped before the decoder saw the
// edit.
std::string Fixture(const char* name) { return std::string(VN_AUDIO_FIXTURES) + "/" + name; }
// A file that cannot be opened gives an empty vector and no error, so the first sign of a missing
// fixture is a failing check in the test.
std::vector<uint8_t> ReadFixture(const char* name) {
    std::ifstream in(Fixture(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class VorbisTest : public ::testing::Test {
protected:
    AudioEngine engine;
    void SetUp() override {
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        AudioFileHooks hooks;
        ASSERT_EQ(QXAL_GetUtf8FileHooks(&hooks), QXAL_OK);
        // The hooks are in place before the engine starts, and are taken out only after it has
        // shut down.
        ASSERT_EQ(QXAL_SetFileHooks(&hooks), QXAL_OK);
        engine.Init(false);
        *AudioEngine::Get() = &engine;
    }
    void TearDown() override {
        // Tests must close the file streams they open. This is checked before Shutdown, while the
        // engine's file table can still be asked.
        EXPECT_EQ(engine.Files()->OpenFileCount(), 0u);
        engine.Shutdown();
        *AudioEngine::Get() = nullptr;
        QXAL_SetFileHooks(nullptr);
        qxal_log::StopLogCapture();
    }
    // Every sample the stream delivers, chunk by chunk.
    static std::vector<int16_t> DecodeAll(CompressedAudioStream& stream, uint32_t chunkBytes = 16384,
                                          int maxChunks = 1000,
                                          std::vector<std::vector<StreamPosition>>* markers = nullptr) {
        std::vector<int16_t> samples;
        std::vector<uint8_t> memory(chunkBytes);
        // The state is checked before each chunk, so an ended or failed stream adds nothing.
        // maxChunks bounds looping streams, which need not end.
        for (int i = 0; i < maxChunks && stream.GetState() == CompressedAudioStream::kDecoding; ++i) {
            // A new chunk over the same memory for each pass, so fill level and markers start
            // empty.
            PcmChunk chunk(memory.data(), chunkBytes, 1);
            stream.Decode(&chunk);
            const int16_t* s = reinterpret_cast<const int16_t*>(chunk.Data());
            // Filled counts bytes, and a sample takes two. The last chunk may be partly filled, so
            // its capacity is not used here.
            samples.insert(samples.end(), s, s + chunk.Filled() / 2);
            // One entry per chunk, even when it holds no markers, so the index matches the chunk's
            // place in the output.
            if (markers) markers->push_back(chunk.Markers());
        }
        return samples;
    }
};

TEST_F(VorbisTest, ProbesGiveLengthRateAndChannels) {
    const std::vector<uint8_t> stereo = ReadFixture("tone_stereo.ogg");
    ASSERT_FALSE(stereo.empty()) << Fixture("tone_stereo.ogg");
    StreamInfo fromFile, fromMemory;
    ProbeVorbisFile(Fixture("tone_stereo.ogg").c_str(), &fromFile);
    ProbeVorbisMemory(stereo.data(), uint32_t(stereo.size()), &fromMemory);
    for (const StreamInfo& info : {fromFile, fromMemory}) {
        EXPECT_EQ(info.sampleRate, 44100u);
        EXPECT_EQ(info.channels, 2u);
        EXPECT_NEAR(info.duration, 1.0, 0.01);
    }
    EXPECT_TRUE(qxal_log::LogCopy().empty());

    // Six channels and links of different layouts cannot be mixed.
    StreamInfo refused;
    ProbeVorbisFile(Fixture("tone_6ch.ogg").c_str(), &refused);
    const std::vector<uint8_t> chained = ReadFixture("chained.ogg");
    ProbeVorbisMemory(chained.data(), uint32_t(chained.size()), &refused);
    ProbeVorbisFile("/nonexistent/none.ogg", &refused);
    const std::vector<uint8_t> junk(4096, 'x');
    ProbeVorbisMemory(junk.data(), uint32_t(junk.size()), &refused);
    // One struct goes through all four refusals and still shows a rate of 0.
    EXPECT_EQ(refused.sampleRate, 0u);
    const qxal_log::LogLines logged = qxal_log::LogCopy();
    // One line per refusal, in the order of the probes: six channels, chained links, missing file,
    // junk. The chained file is refused through its sample rate.
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0], std::make_pair(2, std::string("Number of channels was invalid\n")));
    EXPECT_EQ(logged[1].second, "Sample rate was invalid\n");
    EXPECT_EQ(logged[2].second, "Error: Failed to open file stream\n");
    EXPECT_EQ(logged[3].second, "Bitstream/page/packet is not Vorbis data.\n");
}

TEST_F(VorbisTest, DecodedPcmFollowsTheToneAndBothSourcesAgree) {
    const std::vector<uint8_t> bytes = ReadFixture("tone_mono.ogg");
    VorbisMemoryStream memory(bytes.data(), uint32_t(bytes.size()));
    memory.Open();
    ASSERT_EQ(memory.GetState(), CompressedAudioStream::kDecoding) << memory.GetErrorText();
    const std::vector<int16_t> fromMemory = DecodeAll(memory);
    EXPECT_EQ(memory.GetState(), CompressedAudioStream::kEnded);
    // The tone is mono, so samples and frames are the same number.
    EXPECT_EQ(int64_t(fromMemory.size()), memory.TotalFrames());
    EXPECT_EQ(memory.Position(), memory.TotalFrames());
    double err = 0, energy = 0, dot = 0, ref = 0;
    for (size_t i = 0; i < fromMemory.size(); ++i) {
        // The reference starts at phase 0 on the first sample. A period is about 100 samples, so
        // output shifted by 25 would bring the correlation down to nearly 0.
        const double expected = 0.5 * std::sin(2 * M_PI * 440.0 * double(i) / 44100.0);
        const double got = fromMemory[i] / 32768.0;
        err += (got - expected) * (got - expected);
        energy += got * got;
        ref += expected * expected;
        dot += got * expected;
    }
    // Correlation ignores volume and the RMS error does not, so both are needed. A copy at half
    // volume would still correlate fully, but its RMS error would be about 0.18. With no samples
    // the quotient is NaN, and the check fails.
    EXPECT_GT(dot / std::sqrt(energy * ref), 0.99);
    EXPECT_LT(std::sqrt(err / double(fromMemory.size())), 0.03);
    memory.Close();

    VorbisFileStream file(Fixture("tone_mono.ogg"));
    file.Open();
    ASSERT_EQ(file.GetState(), CompressedAudioStream::kDecoding) << file.GetErrorText();
    // 1000 bytes hold 500 mono samples, so a tone of about 44100 samples takes some 89 chunks,
    // well under the limit of 1000.
    EXPECT_EQ(DecodeAll(file, 1000), fromMemory);  // other chunk sizes, same samples
    file.Close();
    // A missing file is reported by Open through the stream's error text.
    VorbisFileStream missing("/nonexistent/none.ogg");
    missing.Open();
    EXPECT_EQ(missing.GetErrorText(), "Failed to open file stream\n");
}

TEST_F(VorbisTest, LoopsStayInsideTheRegionAndSeeksRevive) {
    const std::vector<uint8_t> bytes = ReadFixture("tone_stereo.ogg");
    VorbisMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    stream.Open();
    ASSERT_EQ(stream.GetState(), CompressedAudioStream::kDecoding);
    stream.SetLoopEnd(0.5);
    stream.SetLoopStart(0.25);
    // Loop points are given in seconds and kept in frames: 0.5 s at 44100 Hz is 22050.
    EXPECT_EQ(stream.LoopEnd(), 22050);
    EXPECT_EQ(stream.LoopStart(), 11025);
    stream.SetLoop(true);
    stream.Seek(0.4);
    EXPECT_EQ(stream.Position(), 17640);
    std::vector<std::vector<StreamPosition>> markers;
    // 20000 bytes are 5000 stereo frames. Starting at 17640, playback wraps after 4410 frames and
    // then every 11025: at output frames 4410, 15435, 26460 and 37485 of the 40000. None of these
    // falls on a chunk boundary.
    const std::vector<int16_t> samples = DecodeAll(stream, 4 * 5000, 8, &markers);
    // Every chunk is filled to the end, even when the loop point falls inside it.
    EXPECT_EQ(samples.size(), size_t(8 * 5000 * 2));
    // Between two markers the frames run on from the marker's position and
    // never reach the loop end.
    int jumps = 0;
    for (const auto& chunk : markers) {
        for (size_t m = 0; m < chunk.size(); ++m) {
            // A marker holds until the next one, or until the chunk's 5000 frames are used up.
            const int64_t end = m + 1 < chunk.size() ? chunk[m + 1].frameOffset : 5000;
            // The end is exclusive, so reaching exactly 22050 is allowed: frame 22049 was the last
            // one played.
            EXPECT_LE(chunk[m].streamPosition + end - chunk[m].frameOffset, 22050);
            if (m > 0) {
                // A second or later marker in a chunk means a jump back to the loop start, and the
                // run before it must end exactly on the loop end. In the first chunk, 4410 frames
                // from 17640 make 22050.
                EXPECT_EQ(chunk[m].streamPosition, 11025);
                EXPECT_EQ(chunk[m - 1].streamPosition + chunk[m].frameOffset - chunk[m - 1].frameOffset, 22050);
                ++jumps;
            }
        }
    }
    EXPECT_GE(jumps, 3);

    // With looping off, the stream plays on past the old loop end to the end of its data.
    stream.SetLoop(false);
    DecodeAll(stream);
    EXPECT_EQ(stream.GetState(), CompressedAudioStream::kEnded);
    // A seek after the end makes the stream decode again. 0.9 s is frame 39690, and exactly the
    // frames from there on must follow, two samples each.
    stream.Seek(0.9);
    EXPECT_EQ(stream.GetState(), CompressedAudioStream::kDecoding);
    EXPECT_EQ(stream.Position(), 39690);
    EXPECT_EQ(DecodeAll(stream).size(), size_t(stream.TotalFrames() - 39690) * 2);
    stream.Close();
}

TEST_F(VorbisTest, WholeMemoryDecodeGivesOneChunk) {
    const std::vector<uint8_t> bytes = ReadFixture("tone_stereo.ogg");
    PcmChunk* chunk = DecodeVorbisMemory(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->Format(), AL_FORMAT_STEREO16);
    EXPECT_EQ(chunk->Frequency(), 44100u);
    // The chunk is sized to the decoded sound, with no room left over.
    EXPECT_EQ(chunk->FreeSpace(), 0u);
    EXPECT_EQ(chunk->BufferName(), ALuint(-1));
    EXPECT_TRUE(qxal_log::LogCopy().empty());
    // The caller owns both the sample memory and the chunk object. The memory goes first, because
    // its address is read from the chunk.
    AudioFree(chunk->Data());
    delete chunk;
    const std::vector<uint8_t> junk(100, 0);
    EXPECT_EQ(DecodeVorbisMemory(junk.data(), uint32_t(junk.size())), nullptr);
    EXPECT_EQ(DecodeVorbisMemory(nullptr, 0), nullptr);
    const qxal_log::LogLines logged = qxal_log::LogCopy();
    // Zero bytes and a null pointer are refused alike, with one log line each.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].first, 2);
}

// The pages of an Ogg stream: where each starts and its whole size (header,
// segment table and body), for every page that lies inside the bytes.
std::vector<std::pair<size_t, size_t>> OggPages(const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<size_t, size_t>> pages;
    size_t at = 0;
    // The fixed page header is 27 bytes, with the segment count in the last of them. The walk
    // stops at the first place where no page starts.
    while (at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
        const size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size()) break;
        size_t body = 0;
        // The segment table holds the body length in pieces: entries 255 and 10 make a body of 265
        // bytes and a page of 27 + 2 + 265 = 294.
        for (size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
        const size_t size = 27 + segments + body;
        if (at + size > bytes.size()) break;
        pages.emplace_back(at, size);
        at += size;
    }
    return pages;
}

// Recomputes the checksum of every page that is still whole (polynomial
// 0x04C11DB7, no reflection, over the page with its checksum field 0), so an
// edit reaches the decoder instead of being dropped by the page reader.
void FixOggChecksums(std::vector<uint8_t>& bytes) {
    // The search goes byte by byte, because an edit can damage a page's marker or its size; the
    // next intact marker is then found again.
    for (size_t at = 0; at + 27 <= bytes.size(); ++at) {
        if (std::memcmp(&bytes[at], "OggS", 4) != 0) continue;
        const size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size()) break;
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i) size += bytes[at + 27 + i];
        if (at + size > bytes.size()) break;
        // The checksum is defined over the page with this field at zero, so it is cleared before
        // the sum is taken, not after.
        std::memset(&bytes[at + 22], 0, 4);
        uint32_t crc = 0;
        for (size_t i = 0; i < size; ++i) {
            crc ^= uint32_t(bytes[at + i]) << 24;
            for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
        // Stored low byte first, as Ogg does with its numbers.
        for (int b = 0; b < 4; ++b) bytes[at + 22 + size_t(b)] = uint8_t(crc >> (8 * b));
        // The loop's own ++at adds the missing one, so the search goes on right behind this page.
        at += size - 1;
    }
}

TEST_F(VorbisTest, TruncatedAndMutatedDataNeverCrash) {
    // Every refusal or decoding failure says why in one of the stream's texts.
    std::set<std::string> texts = {"Failed to retrieve vorbis info\n",
                                   "Sample rate was invalid\n",
                                   "Number of channels was invalid\n",
                                   "Failed to read the length of the encoded stream\n",
                                   "Encoded stream contained no data\n",
                                   "Failed to read the length of the decoded stream\n",
                                   "Decoded stream contained no data\n",
                                   "Failed to open file stream\n"};
    for (int code : {-1, -2, -3, -128, -129, -130, -131, -132, -133, -134, -135, -136, -137, -138})
        texts.insert(VorbisErrorText(code));
    int opened = 0, headersOpened = 0;
    // Returns whether the data opened. Damaged data may be refused, may fail later or may decode;
    // what is tested is that each failure has a known text and that nothing crashes.
    auto run = [&](const std::vector<uint8_t>& bytes) {
        VorbisMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        stream.Open();
        if (stream.GetState() != CompressedAudioStream::kDecoding) {
            EXPECT_EQ(texts.count(stream.GetErrorText()), 1u) << stream.GetErrorText();
            return false;
        }
        ++opened;
        stream.SetLoop(true);
        stream.SetLoopStart(0.1);
        stream.SetLoopEnd(0.2);
        // Six chunks of 2000 mono frames reach past the loop end at 0.2 s, frame 8820 at 44100 Hz,
        // so the jump back, with its seek in damaged data, is exercised too.
        DecodeAll(stream, 4000, 6);
        if (stream.GetState() == CompressedAudioStream::kFailed) {
            EXPECT_EQ(texts.count(stream.GetErrorText()), 1u) << stream.GetErrorText();
        }
        stream.Close();
        // Null is a valid answer here: data that opens as a stream may still fail to decode whole.
        if (PcmChunk* chunk = DecodeVorbisMemory(bytes.data(), uint32_t(bytes.size()))) {
            AudioFree(chunk->Data());
            delete chunk;
        }
        return true;
    };
    for (const char* name : {"tone_mono.ogg", "chained.ogg"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> good = ReadFixture(name);
        const std::vector<std::pair<size_t, size_t>> pages = OggPages(good);
        // The pages must cover the whole fixture; otherwise the edits below would miss part of it.
        ASSERT_EQ(pages.back().first + pages.back().second, good.size());
        // The step grows with n: 0 to 8 one by one, then 10, 12, 14, 16, 19. Cuts are dense in the
        // headers and sparse in the audio, which keeps the number of runs small.
        for (size_t n = 0; n < good.size(); n += 1 + n / 8)
            run(std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(n)));

        // Edits inside one page, its checksum made right again. The leading
        // pages of granule position 0 hold the identification, comment and
        // set-up headers.
        size_t headerPages = 0;
        // The granule position sits at byte 6 of a page. It is only compared with 0, so the host's
        // byte order does not matter.
        while (headerPages < pages.size()) {
            uint64_t granule = 0;
            std::memcpy(&granule, &good[pages[headerPages].first + 6], 8);
            if (granule != 0) break;
            ++headerPages;
        }
        ASSERT_GE(headerPages, 2u);
        // At least one audio page must follow, since the page choice below takes a remainder by
        // their number.
        ASSERT_LT(headerPages, pages.size());
        std::mt19937 rng(uint32_t(FuzzSeed(21)));
        const uint64_t rounds = FuzzIterations(200);
        int headerEdits = 0, headerOpened = 0;
        for (uint64_t round = 0; round < rounds; ++round) {
            // Even rounds edit a header page, odd rounds an audio page.
            const bool header = round % 2 == 0;
            const std::pair<size_t, size_t> page =
                pages[header ? rng() % headerPages : headerPages + rng() % (pages.size() - headerPages)];
            std::vector<uint8_t> bytes(good.begin() + ptrdiff_t(page.first),
                                       good.begin() + ptrdiff_t(page.first + page.second));
            MutateBytes(bytes, 27, rng, uint32_t(rng() % 256));
            std::vector<uint8_t> file = good;
            std::copy(bytes.begin(), bytes.end(), file.begin() + ptrdiff_t(page.first));
            // Repaired only after the page is back in the file, because an edited segment table
            // can make the page reach into its neighbours.
            FixOggChecksums(file);
            const bool ok = run(file);
            if (header) {
                ++headerEdits;
                headerOpened += ok ? 1 : 0;
            }
        }
        std::printf("%s: %d of %d edited headers open\n", name, headerOpened, headerEdits);
        // At least one edited header must be refused, which shows that the edits matter.
        EXPECT_LT(headerOpened, headerEdits);
        // Summed over both fixtures, so one whose edited headers all fail to open does not fail
        // the test by itself.
        headersOpened += headerOpened;
    }
    // Some edited headers still open: their pages were read, not dropped.
    EXPECT_GT(headersOpened, 0);
    EXPECT_GT(opened, 0);
}

}  // namespace

namespace {

TEST_F(VorbisTest, TheLoaderDecodesACompressedSoundIntoABuffer) {
    // The fixture creates no context, so the buffer needs one from the test itself.
    ALCcontext_struct* context = qxalcCreateContext(nullptr);
    qxalcMakeContextCurrent(context);
    const AudioSoundDataHooks readers = Audio_SoundDataReaders();
    // The reader hooks are installed before the sound is decoded and removed again while the local
    // struct still exists.
    Audio_SetSoundDataHooks(&readers);
    const std::vector<uint8_t> bytes = ReadFixture("tone_mono.ogg");
    SoundAsset sound;
    sound.name = "snd_tone";
    // The asset holds only a pointer to the compressed bytes, so the vector has to outlive its
    // use.
    sound.compressedData = bytes.data();
    sound.compressedSize = uint32_t(bytes.size());
    const ALuint name = DecodeMemoryStream(&sound);
    ASSERT_NE(name, 0u);
    qxalBufferTakeOwnership(name);  // the decoded memory goes with the buffer
    const ALbuffer* buffer = qxalFindBuffer(context, name);
    EXPECT_EQ(buffer->format, AL_FORMAT_MONO16);
    EXPECT_EQ(buffer->frequency, 44100);
    // One second of sound, with a tolerance of 1 percent.
    EXPECT_NEAR(double(buffer->length), 44100.0, 441.0);
    Audio_ReadStreamInfo(&sound);  // neither streamed nor compressed-flagged: the memory probe
    EXPECT_EQ(sound.info.sampleRate, 44100u);
    Audio_SetSoundDataHooks(nullptr);
    qxalcMakeContextCurrent(nullptr);
    qxalcDestroyContext(context);
}

}  // namespace

namespace {

// The Ogg page checksum (polynomial 0x04C11DB7, not reflected).
uint32_t OggCrc(const uint8_t* data, size_t size) {
    // Starts at 0 with no final inversion, unlike the common CRC-32. The caller clears the page's
    // checksum field first.
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

TEST_F(VorbisTest, AGranuleClaimingTwoToTheFortyFramesStaysBounded) {
    std::vector<uint8_t> bytes = ReadFixture("tone_mono.ogg");
    size_t last = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "OggS", 4) == 0) last = i;
    uint8_t* page = &bytes[last];
    const size_t segments = page[26];
    size_t length = 27 + segments;
    for (size_t s = 0; s < segments; ++s) length += page[27 + s];
    // The four marker bytes could also occur inside compressed data. Ending exactly at the end of
    // the file shows that a real last page was found.
    ASSERT_EQ(last + length, bytes.size());
    const uint64_t granule = uint64_t(1) << 40;
    // Written low byte first: of the eight bytes only the sixth, at offset 11, becomes 1.
    for (int b = 0; b < 8; ++b) page[6 + b] = uint8_t(granule >> (8 * b));
    std::memset(page + 22, 0, 4);
    const uint32_t crc = OggCrc(page, length);
    for (int b = 0; b < 4; ++b) page[22 + b] = uint8_t(crc >> (8 * b));

    // The decoder does not take the lie whole; the stream ends with its data.
    VorbisMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    stream.Open();
    ASSERT_EQ(stream.GetState(), CompressedAudioStream::kDecoding) << stream.GetErrorText();
    // 2^20 frames are about 24 seconds at 44100 Hz, far above the real tone and far below the
    // claimed 2^40.
    EXPECT_LT(stream.TotalFrames(), int64_t(1) << 20);
    const size_t decoded = DecodeAll(stream, 16384, 100).size();
    EXPECT_EQ(stream.GetState(), CompressedAudioStream::kEnded);
    stream.Close();

    // The whole-memory decode sizes its chunk by the bounded length.
    PcmChunk* chunk = DecodeVorbisMemory(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(chunk, nullptr);
    // The fill level follows what was really decoded, the capacity the stream's total length, so
    // the two are checked separately. Both are in bytes, two for each mono frame.
    EXPECT_EQ(chunk->Filled(), decoded * 2);
    EXPECT_EQ(int64_t(chunk->Capacity()), stream.TotalFrames() * 2);
    AudioFree(chunk->Data());
    delete chunk;
}

}  // namespace
