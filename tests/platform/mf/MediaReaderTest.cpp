// The FFmpeg source reader on small lossless videos written at test time:
// frame pixels, timestamps, duration, seeking, the audio formats, end of
// stream, damaged files and names that are not local files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mf/MF.h"

namespace media_reader_test {

namespace fs = std::filesystem;

// The defaults describe a read that gave nothing, so outputs that a failing call leaves untouched
// look like neither a sample nor the end of the stream.
struct Read {
    int32_t stream = -1;
    uint32_t flags = 0;
    bool has = false;
    mf::Sample sample;
};

Read Next(mf::SourceReader& r) {
    Read x;
    // EXPECT rather than ASSERT, because an ASSERT can only return from a void function. A
    // negative result is recorded as a failure and the caller still gets x.
    EXPECT_GE(r.ReadSample(&x.stream, &x.flags, &x.has, &x.sample), 0);
    return x;
}

// The next video sample, skipping audio; false at the end of the stream.
bool NextVideo(mf::SourceReader& r, mf::Sample* out) {
    // The bound turns a reader that never flags its end into a failed test instead of a hang.
    for (int guard = 0; guard < 1000; ++guard) {
        Read x = Next(r);
        // The end flag is tested before the sample, so a read that carries it counts as the end
        // whatever else it holds.
        if (x.flags & mf::kFlagEndOfStream) return false;
        if (x.has && r.StreamType(x.stream) == mf::MajorType::Video) {
            *out = std::move(x.sample);
            return true;
        }
    }
    // Returning false as well stops the callers' while loops.
    ADD_FAILURE() << "no end of stream";
    return false;
}

// Every pixel of a BGRX sample against the generator's colours of a frame.
void ExpectFrame(const mf::Sample& s, int32_t frame, uint32_t w, uint32_t h, uint32_t stride) {
    // The pixel loop depends on this size: for 50 by 30 pixels at a stride of 200 it needs 6,000
    // bytes. A failing ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_GE(s.data.size(), size_t(stride) * h);
    // Mismatches are counted and checked once, so a wrong frame gives one message rather than one
    // for each pixel.
    int bad = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t rgb[3];
            mf::FixturePixel(frame, int32_t(x), int32_t(y), rgb);
            const uint8_t* p = s.data.data() + size_t(y) * stride + x * 4;
            // The generator writes red, green, blue while the sample holds blue first, so indexes
            // 0 and 2 are crossed. The fourth byte is not compared.
            if (p[0] != rgb[2] || p[1] != rgb[1] || p[2] != rgb[0]) ++bad;
        }
    EXPECT_EQ(bad, 0) << "frame " << frame;
}

class MediaReader : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share three files that differ only in audio
    // channels. The process id in the directory name keeps test processes running side by side
    // apart.
    static void SetUpTestSuite() {
        if (!mf::LibrariesAvailable()) return;
        dir = fs::temp_directory_path() / ("vn_media_" + std::to_string(getpid()));
        fs::create_directories(dir);
        for (int ch : {0, 2, 6}) {
            mf::FixtureOptions o;
            o.audioChannels = ch;
            ASSERT_TRUE(mf::WriteFixture(Path(ch).c_str(), o));
        }
    }
    static void TearDownTestSuite() {
        // The path is still empty when the suite was set up without the libraries, and then there
        // is nothing to remove.
        if (!dir.empty()) fs::remove_all(dir);
    }
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so no test opens a file that
        // was never written.
        if (!mf::LibrariesAvailable()) GTEST_SKIP() << "built without FFmpeg";
    }
    static std::string Path(int channels) { return (dir / ("v" + std::to_string(channels) + ".mkv")).string(); }
    static std::unique_ptr<mf::SourceReader> Open(const std::string& path) {
        std::unique_ptr<mf::SourceReader> r;
        // A failed open is only recorded here, so each caller asserts the reader before using it.
        EXPECT_EQ(mf::CreateSourceReader(path.c_str(), &r), 0) << path;
        return r;
    }
    static inline fs::path dir;
};

TEST_F(MediaReader, FramesArePixelExactWithTimesAndDuration) {
    auto r = Open(Path(2));
    ASSERT_TRUE(r);
    uint32_t w, h, stride;
    ASSERT_TRUE(r->VideoFormat(&w, &h, &stride));
    EXPECT_EQ(w, 50u);
    EXPECT_EQ(h, 30u);
    EXPECT_GE(stride, w * 4);
    // Times count 100-nanosecond units, so 1,000 ms times 10,000 gives 10,000,000.
    EXPECT_EQ(r->Duration(), 10000000);  // 1,000 ms
    EXPECT_EQ(r->Characteristics() & mf::kCanSeek, mf::kCanSeek);
    ASSERT_EQ(r->StreamCount(), 2);

    int32_t frames = 0;
    mf::Sample s;
    while (NextVideo(*r, &s)) {
        // With 30 frames in one second, frame 15 starts at 15/30 s, which is 5,000,000 units.
        if (frames == 0 || frames == 15) {
            ExpectFrame(s, frames, w, h, stride);
            EXPECT_EQ(s.time, frames == 0 ? 0 : 5000000);
            EXPECT_GT(s.duration, 0);
        }
        ++frames;
    }
    EXPECT_EQ(frames, 30);
    // The end stays the end.
    EXPECT_TRUE(Next(*r).flags & mf::kFlagEndOfStream);
}

TEST_F(MediaReader, SeekingGivesTheFrameAtTheTimeNextAndRewinds) {
    auto r = Open(Path(0));
    ASSERT_TRUE(r);
    uint32_t w, h, stride;
    r->VideoFormat(&w, &h, &stride);
    mf::Sample s;
    // Twenty reads leave the reader past frame 19, so the seek to frame 15 goes backwards, as does
    // the one to 0, and the one to 27 goes forwards.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(NextVideo(*r, &s));
    struct Case {
        int64_t ms;
        // Frame numbers follow from 30 frames a second: 900 ms times 30 / 1,000 is 27.
        int32_t frame;
    } const cases[] = {{500, 15}, {0, 0}, {900, 27}};
    for (const Case& c : cases) {
        ASSERT_EQ(r->SetCurrentPosition(c.ms * 10000), 0);
        ASSERT_TRUE(NextVideo(*r, &s)) << c.ms;
        // The first video sample after a seek has to be the frame at that time, not an earlier
        // one.
        ExpectFrame(s, c.frame, w, h, stride);
    }
    // Seeking after the end starts reading again.
    while (NextVideo(*r, &s)) {
    }
    ASSERT_EQ(r->SetCurrentPosition(0), 0);
    ASSERT_TRUE(NextVideo(*r, &s));
    ExpectFrame(s, 0, w, h, stride);
}

TEST_F(MediaReader, AudioIsSixteenBitStereoOrMonoAndMixedDown) {
    // Six channels must come out in the same stereo layout as two, while the file without audio
    // must report no format and only its video stream.
    struct Case {
        int channels;
        bool audio;
    } const cases[] = {{2, true}, {6, true}, {0, false}};
    for (const Case& c : cases) {
        auto r = Open(Path(c.channels));
        ASSERT_TRUE(r);
        mf::AudioFormat f;
        ASSERT_EQ(r->GetAudioFormat(&f), c.audio) << c.channels;
        if (!c.audio) {
            EXPECT_EQ(r->StreamCount(), 1);
            continue;
        }
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.bitsPerSample, 16);
        EXPECT_EQ(f.samplesPerSec, 48000u);
        // Two channels of two bytes each.
        EXPECT_EQ(f.blockAlign, 4);
        std::vector<int16_t> pcm;
        for (int guard = 0; guard < 1000; ++guard) {
            Read x = Next(*r);
            if (x.flags & mf::kFlagEndOfStream) break;
            if (!x.has || r->StreamType(x.stream) != mf::MajorType::Audio) continue;
            const auto* q = reinterpret_cast<const int16_t*>(x.sample.data.data());
            // The size is in bytes and each value takes two, hence the halving.
            pcm.insert(pcm.end(), q, q + x.sample.data.size() / 2);
        }
        // One second of a 1 kHz tone: 48 samples a period, both sides alike.
        ASSERT_EQ(pcm.size(), 48000u * 2) << c.channels;
        int16_t peak = 0;
        // Steps of 2 visit the left values, and n + 96 is the same side one period later, 48 pairs
        // on. The loop ends a period early to keep that index in range. The tolerance of 2 leaves
        // room for rounding.
        for (size_t n = 0; n + 96 < pcm.size(); n += 2) {
            peak = std::max<int16_t>(peak, pcm[n]);
            EXPECT_EQ(pcm[n], pcm[n + 1]);
            ASSERT_NEAR(pcm[n], pcm[n + 96], 2) << "sample " << n / 2;
        }
        EXPECT_GT(peak, 4000) << c.channels;
        // Index 24 is the left value of pair 12, a quarter of 48, where a sine that starts at zero
        // is at its top.
        EXPECT_EQ(pcm[2 * 12], peak);  // a quarter period in
    }
}

TEST_F(MediaReader, TruncatedAndGarbageFilesEndEarlyOrFailCleanly) {
    std::ifstream in(Path(2), std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the cuts in order: with more than 1,000 bytes, a third of the file lies beyond the cut
    // at 200.
    ASSERT_GT(whole.size(), 1000u);
    void (*saved)(const char*) = mf::g_Print;
    // Failed opens are expected below, so their messages are silenced until the saved hook is put
    // back.
    mf::g_Print = [](const char*) {};
    // Cut inside the header, inside the frames, or in the index after them.
    struct Case {
        size_t cut;
        // An upper limit, not an exact count: a cut file may give fewer frames or fail to open,
        // but never more than this.
        int most;
    } const cases[] = {{0, 0}, {16, 0}, {200, 0}, {whole.size() / 3, 29}, {whole.size() * 2 / 3, 29},
                       {whole.size() - 7, 30}};
    for (const Case& c : cases) {
        const size_t cut = c.cut;
        const std::string path = (dir / "cut.mkv").string();
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the reader opens the file. Each round overwrites the same file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), std::streamsize(cut));
        std::unique_ptr<mf::SourceReader> r;
        const int32_t rc = mf::CreateSourceReader(path.c_str(), &r);
        if (rc < 0) {
            // A failed open must leave the pointer empty.
            EXPECT_FALSE(r) << cut;
            continue;
        }
        ASSERT_TRUE(r);
        mf::Sample s;
        int frames = 0;
        while (NextVideo(*r, &s)) ++frames;
        EXPECT_LE(frames, c.most) << cut;
    }
    mf::g_Print = saved;
    // The same bytes from memory read as the file does.
    std::unique_ptr<mf::SourceReader> m;
    // The vector is declared before the reader and so outlives it, which keeps the bytes valid for
    // all reads.
    ASSERT_EQ(mf::CreateSourceReaderFromMemory(whole.data(), whole.size(), &m), 0);
    mf::Sample s;
    int frames = 0;
    while (NextVideo(*m, &s)) ++frames;
    EXPECT_EQ(frames, 30);
}

TEST_F(MediaReader, OnlyLocalFilesOpenAndFailuresPrintTheirStep) {
    std::vector<std::string> printed;
    // Only a lambda without captures converts to the plain function pointer of the hook. A static
    // pointer can be used without capturing, so it carries the address of the local vector.
    static std::vector<std::string>* sink;
    sink = &printed;
    void (*saved)(const char*) = mf::g_Print;
    mf::g_Print = [](const char* t) { sink->push_back(t); };
    for (const char* name : {"http://127.0.0.1:1/x", "concat:a|b", "/nonexistent/v.mkv", ""}) {
        std::unique_ptr<mf::SourceReader> r;
        EXPECT_LT(mf::CreateSourceReader(name, &r), 0) << name;
        EXPECT_FALSE(r);
    }
    mf::g_Print = saved;
    // One message for each of the four names, neither silence nor repeats.
    ASSERT_EQ(printed.size(), 4u);
    for (const std::string& line : printed) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The text after the prefix is left open except for its final newline.
        EXPECT_EQ(line.rfind("Failed to create media source resolver for file. Error: ", 0), 0u) << line;
        EXPECT_EQ(line.back(), '\n');
    }
}

}  // namespace media_reader_test
