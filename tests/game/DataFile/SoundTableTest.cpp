// The game's sounds as its data file holds them: each decoded from its audio
// entry (WAV as it stands, Ogg through the engine's decoder), checked
// against its recorded length and the rules the game's code relies on:
// the loops join without a click, the strand middle repeats exactly between
// its loop points, the start clips are short enough for a middle section,
// and 10 and 19 are short silences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qxal/Audio_PcmChunk.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Streams.h"
#include "tools/datafile/DataFileLayout.h"

namespace {

using namespace datafile;

struct Clip {
    std::string name;
    float duration = 0;  // as the sound table records it
    int rate = 0;
    std::vector<int16_t> samples;
    double Seconds() const { return rate > 0 ? double(samples.size()) / rate : 0; }
};

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

const std::vector<Clip>& Clips() {
    static std::vector<Clip>* clips = [] {
        auto* out = new std::vector<Clip>;
        std::ifstream in(VN_REAL_GAME_DATA_FILE, std::ios::binary);
        std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
        size_t sond = 0, audo = 0;
        for (size_t at = FORM_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= b.size(); at += CHUNK_HEADER_SIZE + U32(b, at + 4)) {
            if (U32(b, at) == TAG_SOND) sond = at + CHUNK_HEADER_SIZE;
            if (U32(b, at) == TAG_AUDO) audo = at + CHUNK_HEADER_SIZE;
        }
        if (sond == 0 || audo == 0) return out;
        for (uint32_t i = 0; i < U32(b, sond); ++i) {
            size_t e = U32(b, sond + 4 + 4 * i);
            Clip c;
            uint32_t nameAt = U32(b, e + sond::NAME);
            if (nameAt > 0 && nameAt < b.size()) c.name = reinterpret_cast<const char*>(b.data() + nameAt);
            std::memcpy(&c.duration, b.data() + e + sond::DURATION, 4);
            size_t entry = U32(b, audo + 4 + 4 * U32(b, e + sond::INDEX));
            uint32_t length = U32(b, entry);
            const uint8_t* data = b.data() + entry + 4;
            if (entry + 4 + length > b.size()) return out;
            if (length > 44 && std::memcmp(data, "RIFF", 4) == 0) {
                // The writer's WAVs: one 16-bit mono data chunk after a 16-byte format.
                std::memcpy(&c.rate, data + 24, 4);
                c.samples.resize(U32(b, entry + 4 + 40) / 2);
                std::memcpy(c.samples.data(), data + 44, c.samples.size() * 2);
            } else if (PcmChunk* pcm = DecodeVorbisMemory(data, length)) {
                c.rate = int(pcm->Frequency());
                c.samples.resize(pcm->Filled() / 2);
                std::memcpy(c.samples.data(), pcm->Data(), c.samples.size() * 2);
                AudioFree(pcm->Data());
                delete pcm;
            }
            out->push_back(std::move(c));
        }
        return out;
    }();
    return *clips;
}

// The largest step between neighbouring samples in [from, to).
int LargestStep(const std::vector<int16_t>& s, size_t from, size_t to) {
    int step = 0;
    for (size_t i = from + 1; i < to; ++i) step = std::max(step, std::abs(s[i] - s[i - 1]));
    return step;
}

TEST(GameSoundTableTest, EverySoundDecodesToItsRecordedLength) {
    ASSERT_EQ(Clips().size(), 23u);
    for (size_t i = 0; i < Clips().size(); ++i) {
        const Clip& c = Clips()[i];
        SCOPED_TRACE(testing::Message() << "sound " << i << " " << c.name);
        ASSERT_GT(c.rate, 0);
        EXPECT_NEAR(c.Seconds(), c.duration, 0.01);
        bool silent = std::all_of(c.samples.begin(), c.samples.end(), [](int16_t v) { return v == 0; });
        if (i == 10 || i == 19) {
            EXPECT_TRUE(silent);
            EXPECT_LE(c.Seconds(), 0.25);
        } else {
            EXPECT_FALSE(silent);
        }
    }
}

TEST(GameSoundTableTest, LengthRulesOfTheStrandClipsAndTheMusic) {
    ASSERT_EQ(Clips().size(), 23u);
    // A start clip sets the middle section at half its length, which must
    // come before the shot ends (83 frames at 60 fps).
    for (int i : {12, 13}) {
        EXPECT_LT(Clips()[size_t(i)].Seconds(), 2.0 * 83 / 60) << i;
        EXPECT_GT(Clips()[size_t(i)].Seconds(), 0.4) << i;
    }
    EXPECT_GE(Clips()[11].Seconds(), 0.73);
    for (int i : {5, 6}) EXPECT_GE(Clips()[size_t(i)].Seconds(), 120.0) << i;
}

TEST(GameSoundTableTest, LoopsJoinWithoutAStep) {
    ASSERT_EQ(Clips().size(), 23u);
    for (int i : {1, 4, 18}) {
        const std::vector<int16_t>& s = Clips()[size_t(i)].samples;
        size_t edge = size_t(Clips()[size_t(i)].rate / 100);  // 10 ms
        ASSERT_GT(s.size(), 2 * edge);
        int own = std::max(LargestStep(s, 0, edge), LargestStep(s, s.size() - edge, s.size()));
        EXPECT_LE(std::abs(s.front() - s.back()), own) << "sound " << i;
    }
}

TEST(GameSoundTableTest, StrandMiddleRepeatsBetweenItsLoopPoints) {
    ASSERT_EQ(Clips().size(), 23u);
    const Clip& c = Clips()[11];
    double L = c.Seconds(), start = std::min(0.2, L / 2), end = std::max(start + 0.1, L - 0.43);
    size_t a = size_t(std::lround(start * c.rate)), b = size_t(std::lround(end * c.rate));
    ASSERT_LT(b, c.samples.size());
    // Jumping back from the loop end to the loop start steps no further than
    // the samples on either side of the join do.
    size_t edge = size_t(c.rate / 100);
    int own = std::max(LargestStep(c.samples, a, a + edge), LargestStep(c.samples, b - edge, b));
    EXPECT_LE(std::abs(c.samples[b - 1] - c.samples[a]), own);
}

}  // namespace
