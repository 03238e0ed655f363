// Sound records: ids, kinds, loop clipping, preparation of samples for the
// OpenAL-style layer, result codes and the AL error report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "qxal/Audio_Platform.h"
#include "qxal/Audio_SoundAsset.h"
#include "tests/qxal/Support/LogCapture.h"

namespace {

// Sound records are followed from their descriptor to the AL buffer made for them, along with the
// texts logged on the way. The fixture gives each test a context, a running log capture and a list
// of the sounds it owns; the global tables hold plain pointers to the same sounds. Tests install
// hook functions for reading, decoding and probing, and Prepare chooses between them by the flags
// of the record and leaves the buffer name in alBuffer. Tables, hooks and clock are shared by the
// whole process, so TearDown must put them back.
class SoundTest : public ::testing::Test {
protected:
    ALCcontext_struct* context = nullptr;
    // These sounds are deleted in TearDown. A test that deletes one itself has to take it off this
    // list first.
    std::vector<SoundAsset*> owned;

    void SetUp() override {
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        context = qxalcCreateContext(nullptr);
        qxalcMakeContextCurrent(context);
        // Reading the error also clears it, so nothing left from earlier work shows up in the
        // first check of a test.
        qxalGetError();
    }
    void TearDown() override {
        // The tables are emptied before the sounds are deleted, so they never hold pointers to
        // freed records, and the next test finds its indices starting at 0.
        AudioSoundTables& tables = Audio_SoundTables();
        tables.assets.clear();
        tables.bufferSounds.clear();
        tables.queues.clear();
        tables.streams.clear();
        tables.assetNames.clear();
        for (SoundAsset* sound : owned) delete sound;
        owned.clear();
        Audio_SetSoundDataHooks(nullptr);
        qxalcMakeContextCurrent(nullptr);
        qxalcDestroyContext(context);
        qxal_log::StopLogCapture();
        Audio_SetSteadyClock(nullptr);
    }
    // The fixture keeps ownership, so the caller must not delete the returned sound.
    SoundAsset* NewSound() {
        owned.push_back(new SoundAsset);
        return owned.back();
    }
    // Only the messages are returned; tests that care about the level read LogCopy directly.
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (auto& entry : qxal_log::LogCopy()) texts.push_back(entry.second);
        return texts;
    }
};

TEST_F(SoundTest, SoundIdsNameTheirTables) {
    AudioSoundTables& tables = Audio_SoundTables();
    // The sizes set the valid ids: 0 to 123 for assets, 100000 to 100007 for buffer sounds, 200000
    // to 299999 for queues and 300000 alone for streams.
    tables.assets.resize(124, nullptr);
    tables.bufferSounds.resize(8, nullptr);
    tables.queues.resize(100000, nullptr);
    tables.streams.resize(1, nullptr);
    SoundAsset* asset3 = tables.assets[3] = NewSound();
    SoundAsset* asset123 = tables.assets[123] = NewSound();
    SoundAsset* buffer7 = tables.bufferSounds[7] = NewSound();
    SoundAsset* queueLast = tables.queues[99999] = NewSound();
    SoundAsset* stream0 = tables.streams[0] = NewSound();
    struct Row {
        int32_t id;
        SoundAsset* sound;
    };
    // Each range subtracts its base: 100007 is slot 7 of bufferSounds and 299999 is slot 99999 of
    // queues. 400003 and 500003 both lead back to slot 3 of assets. 124, 100008 and 300001 are one
    // past the end of their tables, and 4 is a valid slot that holds null, so callers must check
    // the result in either case.
    const Row rows[] = {{123, asset123},    {100007, buffer7}, {299999, queueLast}, {300000, stream0},
                        {500003, asset3},   {-1, nullptr},     {124, nullptr},      {100008, nullptr},
                        {300001, nullptr},  {4, nullptr},      {INT32_MIN, nullptr}, {400003, asset3}};
    for (const Row& row : rows) EXPECT_EQ(Audio_GetSoundFromId(row.id), row.sound) << row.id;
    EXPECT_TRUE(Audio_IsQueueId(200000));
    EXPECT_TRUE(Audio_IsQueueId(299999));
    EXPECT_FALSE(Audio_IsQueueId(300000));
    EXPECT_FALSE(Audio_IsQueueId(199999));
    EXPECT_EQ(Audio_GetStreamSound(0), stream0);
    EXPECT_EQ(Audio_GetStreamSound(1), nullptr);
    EXPECT_EQ(Audio_GetStreamSound(-1), nullptr);

    // An empty name is reported as null, just like an index outside the table.
    tables.assetNames = {"snd_rain", "", "snd_wind"};
    EXPECT_STREQ(Audio_GetSoundName(2), "snd_wind");
    EXPECT_EQ(Audio_GetSoundName(1), nullptr);
    EXPECT_EQ(Audio_GetSoundName(3), nullptr);
    EXPECT_EQ(Audio_GetSoundName(-1), nullptr);
}

TEST_F(SoundTest, KindsSetTheFlags) {
    struct Row {
        int32_t kind;
        int streamed, compressed, decodeOnLoad, placeholder;  // -1: as before
    };
    // Kinds up to 0 and 101 are plain, 1 to 100 are streamed and compressed, 102 is compressed
    // only and 103 is decoded on load. From 104 on, the streamed and compressed flags are not
    // written at all, and 104 alone marks a placeholder.
    const Row rows[] = {{-3, 0, 0, 0, 0},  {0, 0, 0, 0, 0},   {1, 1, 1, 0, 0},    {99, 1, 1, 0, 0},
                        {100, 1, 1, 0, 0}, {101, 0, 0, 0, 0}, {102, 0, 1, 0, 0},  {103, 0, 0, 1, 0},
                        {104, -1, -1, 0, 1}, {105, -1, -1, 0, 0}, {9999, -1, -1, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Each kind runs from both starting values, because a flag that was left alone can only be
        // told from one set to 0 if it was 1 before.
        for (uint8_t before : {0, 1}) {
            SoundAsset* sound = NewSound();
            sound->streamed = sound->compressed = before;
            // The loop end is set beforehand to show that filling in the descriptor does not touch
            // it.
            sound->loopEnd = 3.0;
            // Only kind 0 has a path here. The null path must be tested before it reaches the
            // std::string, which cannot be built from a null pointer, and it ends up as an empty
            // string.
            const AudioAssetDesc desc = {"snd_drip", row.kind == 0 ? "drip.ogg" : nullptr, row.kind, 0.25f, 2, 9,
                                         1.5f};
            SoundAsset::InitFromDesc(sound, &desc);
            EXPECT_EQ(sound->streamed, row.streamed < 0 ? before : row.streamed);
            EXPECT_EQ(sound->compressed, row.compressed < 0 ? before : row.compressed);
            EXPECT_EQ(sound->decodeOnLoad, row.decodeOnLoad);
            EXPECT_EQ(sound->placeholder, row.placeholder);
            EXPECT_EQ(sound->name, "snd_drip");
            EXPECT_EQ(sound->path, row.kind == 0 ? "drip.ogg" : "");
            EXPECT_EQ(sound->gain.value, 0.25f);
            EXPECT_FALSE(GainRamp::IsFading(&sound->gain));
            EXPECT_EQ(sound->groupId, 2u);
            EXPECT_EQ(sound->groupIndex, 9u);
            EXPECT_EQ(sound->info.duration, 1.5);
            EXPECT_EQ(sound->alBuffer, 0);
            EXPECT_EQ(sound->loopEnd, 3.0);
            // Either flag is enough for the sound to count as streamed.
            EXPECT_EQ(Audio_IsStreamedSound(sound), sound->streamed || sound->compressed);
        }
    }
}

TEST_F(SoundTest, LoopPointsAreClippedWithTheirWarnings) {
    struct Row {
        bool start;
        double duration, loopStart, loopEnd;  // before
        double seconds;
        double expected;
        std::vector<std::string> warnings;
    };
    // A negative duration means unknown and is used as 0, so an end of 2.5 gives two warnings. An
    // end of 0 means that none is set: it is accepted below a start of 4, and a start of 8 is then
    // limited only by the duration of 10. With an end of 6 the same start becomes 6. NaN ends at 0
    // for both points, although each reports it in its own words.
    const Row rows[] = {
        {false, -1, 0, 0, 2.5, 0,
         {"Warning: Asset duration is not currently known - using 0.000000\n",
          "Warning: Loop end (2.500000) was clipped to 0.000000 as it cannot be greater than the duration\n"}},
        {true, -1, 0, 0, 1.0, 0,
         {"Warning: Loop start (1.000000) was clipped to 0.000000 as it cannot be greater than the loop end "
          "(0.000000)\n"}},
        {false, 10, 4, 0, 3.0, 4,
         {"Warning: Loop end (3.000000) was clipped to 4.000000 as it cannot be less than the loop start "
          "(4.000000)\n"}},
        {false, 10, 4, 0, 12.0, 10,
         {"Warning: Loop end (12.000000) was clipped to 10.000000 as it cannot be greater than the duration\n"}},
        {false, 10, 4, 0, 0.0, 0, {}},
        {false, 10, 4, 0, 7.0, 7, {}},
        {true, 10, 0, 6, 8.0, 6,
         {"Warning: Loop start (8.000000) was clipped to 6.000000 as it cannot be greater than the loop end "
          "(6.000000)\n"}},
        {true, 10, 0, 0, 8.0, 8, {}},
        {true, 10, 0, 0, -2.0, 0,
         {"Warning: Loop start was clipped to 0.000000 as it cannot be negative (-2.000000)\n"}},
        {true, 10, 3, 0, std::numeric_limits<double>::quiet_NaN(), 0,
         {"Warning: Loop start was clipped to 0.000000 as it cannot be negative (nan)\n"}},
        {false, 10, 3, 0, std::numeric_limits<double>::quiet_NaN(), 0,
         {"Warning: Loop end (nan) was clipped to 0.000000 as it cannot be less than the loop start "
          "(3.000000)\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        SoundAsset* sound = NewSound();
        sound->info.duration = row.duration;
        sound->loopStart = row.loopStart;
        sound->loopEnd = row.loopEnd;
        // Clearing the log here leaves only the warnings of this row to compare.
        qxal_log::ClearLog();
        if (row.start) {
            Audio_SetLoopStart(sound, row.seconds);
            EXPECT_EQ(Audio_GetLoopStart(sound), row.expected);
        } else {
            Audio_SetLoopEnd(sound, row.seconds);
            EXPECT_EQ(Audio_GetLoopEnd(sound), row.expected);
        }
        EXPECT_EQ(Texts(), row.warnings);
        for (auto& entry : qxal_log::LogCopy()) EXPECT_EQ(entry.first, 3);
    }
    SoundAsset* sound = NewSound();
    // The effective end is loopEnd when one is set and the duration otherwise, so the same sound
    // gives 10 first and 4 later.
    EXPECT_EQ(Audio_GetEffectiveLoopEnd(sound), 0.0);  // duration unknown
    sound->info.duration = 10;
    EXPECT_EQ(Audio_GetEffectiveLoopEnd(sound), 10.0);
    sound->loopEnd = 4;
    EXPECT_EQ(Audio_GetEffectiveLoopEnd(sound), 4.0);
}

// A WAV reader stand-in: a buffer of the image's bytes as mono 8-bit.
int g_wavCalls = 0;
ALuint FakeWavReader(const void* image, uint32_t size) {
    // The call is counted before the image is looked at, so a count of 0 proves that the reader
    // was never reached.
    ++g_wavCalls;
    // The size is tested first, so the comparison does not read past a short image. A result of 0
    // means that no buffer was made.
    if (size < 4 || std::memcmp(image, "RIFF", 4) != 0) return 0;
    ALuint name = 0;
    qxalGenBuffers(1, &name);
    // At one byte a frame the length equals the size. The buffer refers to the image without
    // copying it, so the image has to outlive the buffer.
    qxalBufferData(name, AL_FORMAT_MONO8, image, int32_t(size), 8000);
    return name;
}

// A decoder stand-in: the image's bytes as 16-bit stereo in library memory;
// "bad" images decode to a format the layer refuses.
bool FakeDecoder(const void* image, uint32_t size, DecodedChunk* out) {
    if (size < 4) return false;
    // The block comes from the library's allocator because the AL buffer takes it over and frees
    // it through the same allocator.
    void* block = AudioAlloc(size);
    std::memcpy(block, image, size);
    out->samples = block;
    out->size = int32_t(size);
    out->format = std::memcmp(image, "bad", 3) == 0 ? AL_FORMAT_QUAD16 : AL_FORMAT_STEREO16;
    out->frequency = 22050;
    return true;
}

// Builds a 4-byte count in the machine's byte order followed by the text. The count is not checked
// against the text, so tests can pass one that is wrong: Image("RIFFwave", 8) has 12 bytes and
// tells the truth, while a count of 9 claims one byte too many.
std::vector<uint8_t> Image(const char* text, uint32_t countWord) {
    std::vector<uint8_t> bytes(4 + std::strlen(text));
    std::memcpy(bytes.data(), &countWord, 4);
    std::memcpy(bytes.data() + 4, text, std::strlen(text));
    return bytes;
}

TEST_F(SoundTest, PrepareMakesABufferFromAWavImage) {
    const AudioSoundDataHooks hooks = {FakeWavReader, FakeDecoder, nullptr, nullptr, nullptr};
    Audio_SetSoundDataHooks(&hooks);
    g_wavCalls = 0;
    const std::vector<uint8_t> image = Image("RIFFwave", 8);
    SoundAsset* sound = NewSound();
    sound->alBuffer = -1;
    sound->data = image.data();
    sound->dataSize = uint32_t(image.size());

    sound->streamed = 1;  // streamed: nothing
    Prepare(sound);
    EXPECT_EQ(g_wavCalls, 0);
    sound->streamed = 0;
    sound->data = nullptr;  // no data: nothing
    Prepare(sound);
    EXPECT_EQ(g_wavCalls, 0);
    sound->data = image.data();

    Prepare(sound);
    ASSERT_GT(sound->alBuffer, 0);
    const ALbuffer* buffer = qxalFindBuffer(context, ALuint(sound->alBuffer));
    ASSERT_NE(buffer, nullptr);
    // 8 frames and not 12: the reader is given only the bytes after the count word.
    EXPECT_EQ(buffer->length, 8u);
    EXPECT_EQ(std::memcmp(buffer->samples, "RIFFwave", 8), 0);
    EXPECT_TRUE(qxal_log::LogCopy().empty());

    // A reader that finds nothing: the level-2 line, alBuffer as it was.
    const std::vector<uint8_t> junk = Image("junkjunk", 8);
    SoundAsset* bad = NewSound();
    bad->data = junk.data();
    bad->dataSize = uint32_t(junk.size());
    bad->alBuffer = -1;
    Prepare(bad);
    EXPECT_EQ(bad->alBuffer, -1);
    EXPECT_EQ(qxal_log::LogCopy(), (qxal_log::LogLines{{2, "Error: Failed to create AL buffer from file image\n"}}));

    const ALuint name = buffer->name;  // the buffer record goes with the free
    FreeALBuffer(sound);
    EXPECT_EQ(sound->alBuffer, -1);
    EXPECT_FALSE(qxalIsBuffer(name));
}

TEST_F(SoundTest, PrepareBelievesTheCountWordOnlyAsFarAsTheImageGoes) {
    const AudioSoundDataHooks hooks = {FakeWavReader, FakeDecoder, nullptr, nullptr, nullptr};
    Audio_SetSoundDataHooks(&hooks);
    for (bool decode : {false, true}) {
        SCOPED_TRACE(decode);
        // Eight bytes follow the count word, so 9 is the smallest count that is too large. The
        // other two would overflow if 4 were added to them: 0xFFFFFFFF + 4 wraps to 3 in 32 bits
        // and would look small enough. Comparing the count with the size minus 4 avoids this.
        for (uint32_t count : {9u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
            g_wavCalls = 0;
            qxal_log::ClearLog();
            const std::vector<uint8_t> image = Image("RIFFwave", count);
            SoundAsset* sound = NewSound();
            sound->decodeOnLoad = decode;
            sound->alBuffer = -1;
            sound->data = image.data();
            sound->dataSize = uint32_t(image.size());
            Prepare(sound);
            EXPECT_EQ(sound->alBuffer, -1);
            // The count is rejected before either route begins, so the reader is not called and no
            // compressed data is noted.
            EXPECT_EQ(g_wavCalls, 0);
            EXPECT_EQ(sound->compressedData, nullptr);
            EXPECT_EQ(qxal_log::LogCopy(),
                      (qxal_log::LogLines{{2, "Error: Failed to create AL buffer from file image\n"}}));
        }
    }
    SoundAsset* tiny = NewSound();
    // Two bytes cannot even hold the count word, so the size must be tested before the word is
    // read and before 4 is subtracted from it.
    const uint8_t two[2] = {0, 0};
    tiny->data = two;
    tiny->dataSize = 2;
    Prepare(tiny);
    EXPECT_EQ(tiny->alBuffer, -1);
}

TEST_F(SoundTest, DecodeOnLoadGivesAnOwningBuffer) {
    const AudioSoundDataHooks hooks = {FakeWavReader, FakeDecoder, nullptr, nullptr, nullptr};
    Audio_SetSoundDataHooks(&hooks);
    const std::vector<uint8_t> image = Image("OggSvorbis!!", 12);
    SoundAsset* sound = NewSound();
    sound->name = "snd_music";
    sound->decodeOnLoad = 1;
    sound->data = image.data();
    sound->dataSize = uint32_t(image.size());
    Prepare(sound);
    // The pointer leads into the image, just past the count word. Nothing is copied, so the image
    // must stay alive as long as the sound uses it.
    EXPECT_EQ(sound->compressedData, image.data() + 4);
    EXPECT_EQ(sound->compressedSize, 12u);
    ASSERT_GT(sound->alBuffer, 0);
    const ALbuffer* buffer = qxalFindBuffer(context, ALuint(sound->alBuffer));
    // The decoded block now belongs to the buffer and is freed along with it. 12 bytes of stereo
    // 16-bit make the 3 frames below.
    EXPECT_EQ(buffer->ownsSamples, 1);
    EXPECT_EQ(buffer->length, 3u);
    EXPECT_EQ(buffer->frequency, 22050);
    EXPECT_EQ(qxal_log::LogCopy(), (qxal_log::LogLines{{4, "Decoding snd_music...\n"}}));

    // A block the layer refuses is freed and no buffer is left behind.
    qxal_log::ClearLog();
    const std::vector<uint8_t> bad = Image("bad-stereo..", 12);
    SoundAsset* refused = NewSound();
    refused->name = "snd_bad";
    refused->compressedData = bad.data() + 4;
    refused->compressedSize = 12;
    ALuint before = 0;
    // This buffer marks where the names stand. Names are not reused, so one made by the failing
    // decode would be before + 1, and it must be gone again.
    qxalGenBuffers(1, &before);
    EXPECT_EQ(DecodeMemoryStream(refused), 0u);
    EXPECT_FALSE(qxalIsBuffer(before + 1));
    const qxal_log::LogLines logged = qxal_log::LogCopy();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].first, 2);
    // Searching backwards from position 0 tests only the beginning of the text, so the file,
    // function and line that follow are left open.
    EXPECT_EQ(logged[1].second.rfind("OpenAL Error: 40962 (Invalid enum)\n    After: Buffering data\n", 0), 0u);

    // No decoder at all: no buffer either.
    Audio_SetSoundDataHooks(nullptr);
    EXPECT_EQ(DecodeMemoryStream(refused), 0u);
    EXPECT_FALSE(qxalIsBuffer(before + 2));

    // Compressed without decoding: only the image is noted.
    SoundAsset* compressed = NewSound();
    compressed->compressed = 1;
    compressed->data = image.data();
    compressed->dataSize = uint32_t(image.size());
    Prepare(compressed);
    EXPECT_EQ(compressed->compressedData, image.data() + 4);
    EXPECT_EQ(compressed->compressedSize, 12u);
    EXPECT_EQ(compressed->alBuffer, -1);
}

// The probes note their calls here in order, so the test sees which one ran as well as what it was
// given.
std::vector<std::string> g_probes;
void ProbeVorbisFile(const char* path, StreamInfo* info) {
    g_probes.push_back(std::string("ogg file ") + path);
    info->duration = 2.0;
}
void ProbeWavFile(const char* path, StreamInfo* info) {
    g_probes.push_back(std::string("wav file ") + path);
    info->sampleRate = 44100;
}
void ProbeVorbisMemory(const void*, uint32_t size, StreamInfo* info) {
    g_probes.push_back("ogg memory " + std::to_string(size));
    info->channels = 2;
}

// Each probe fills in a different field. The streamed flag chooses between file and memory, and
// for files the compressed flag chooses between Vorbis and WAV, whatever the path ends in.
TEST_F(SoundTest, StreamInfoComesFromTheMatchingProbe) {
    const AudioSoundDataHooks hooks = {nullptr, nullptr, ProbeVorbisFile, ProbeWavFile, ProbeVorbisMemory};
    Audio_SetSoundDataHooks(&hooks);
    g_probes.clear();
    SoundAsset* sound = NewSound();
    sound->path = "music.ogg";
    sound->streamed = sound->compressed = 1;
    Audio_ReadStreamInfo(sound);
    sound->compressed = 0;
    Audio_ReadStreamInfo(sound);
    sound->streamed = 0;
    sound->compressedSize = 77;
    Audio_ReadStreamInfo(sound);
    EXPECT_EQ(g_probes, (std::vector<std::string>{"ogg file music.ogg", "wav file music.ogg", "ogg memory 77"}));
    // All three values are present at the end, so a later probe does not wipe what an earlier one
    // stored in the same record.
    EXPECT_EQ(sound->info.duration, 2.0);
    EXPECT_EQ(sound->info.sampleRate, 44100u);
    EXPECT_EQ(sound->info.channels, 2u);
}

TEST_F(SoundTest, GroupPreparationCoversItsGroupOnce) {
    const AudioSoundDataHooks hooks = {FakeWavReader, nullptr, nullptr, nullptr, nullptr};
    Audio_SetSoundDataHooks(&hooks);
    const std::vector<uint8_t> image = Image("RIFFwave", 8);
    AudioSoundTables& tables = Audio_SoundTables();
    for (uint32_t group : {0u, 0u, 3u}) {
        SoundAsset* sound = NewSound();
        sound->groupId = group;
        sound->data = image.data();
        sound->dataSize = uint32_t(image.size());
        tables.assets.push_back(sound);
    }
    // An empty slot in the table must be skipped and not looked into.
    tables.assets.push_back(nullptr);
    g_wavCalls = 0;
    Audio_PrepareGroupAssets(0);
    // Two of the three sounds are in group 0; the one in group 3 keeps its alBuffer of -1.
    EXPECT_EQ(g_wavCalls, 2);
    EXPECT_GT(tables.assets[0]->alBuffer, 0);
    EXPECT_GT(tables.assets[1]->alBuffer, 0);
    EXPECT_EQ(tables.assets[2]->alBuffer, -1);
    const int32_t first = tables.assets[0]->alBuffer;
    // A sound that already has a buffer is passed over, both by the group call and by Prepare
    // itself. Without this a second buffer would replace the first name and the first buffer would
    // be lost.
    Audio_PrepareGroupAssets(0);  // prepared already: nothing is made twice
    Prepare(tables.assets[1]);
    EXPECT_EQ(g_wavCalls, 2);
    EXPECT_EQ(tables.assets[0]->alBuffer, first);
    Audio_PrepareGroupAssets(3);
    EXPECT_EQ(g_wavCalls, 3);
    EXPECT_GT(tables.assets[2]->alBuffer, 0);
    // Freeing sets alBuffer back to -1, which is what makes the sound eligible again.
    FreeALBuffer(tables.assets[2]);  // freed: the next preparation makes it again
    Audio_PrepareGroupAssets(3);
    EXPECT_EQ(g_wavCalls, 4);
    qxalSetBufferName(ALuint(tables.assets[0]->alBuffer), tables.assets[0]);
}

TEST_F(SoundTest, LastErrorTextAndCodes) {
    const std::string longText(1500, 'e');
    // The setter returns the code it was given, so a function can record the error and return it
    // in one statement. A text of 1500 characters is cut to 1023.
    EXPECT_EQ(QXAL_SetLastError(QXAL_OUT_OF_RANGE, "%s", longText.c_str()), QXAL_OUT_OF_RANGE);
    EXPECT_EQ(std::string(QXAL_GetLastError()), std::string(1023, 'e'));
    EXPECT_EQ(QXAL_SetLastErrorNoSuchVoice(), QXAL_NO_SUCH_VOICE);
    EXPECT_STREQ(QXAL_GetLastError(), "Index did not map to an existing sound instance\n");
    EXPECT_EQ(QXAL_SetLastErrorNotInitialised(), QXAL_NOT_INITIALISED);
    EXPECT_STREQ(QXAL_GetLastError(), "Audio engine is in an uninitialised state\n");
    EXPECT_EQ(QXAL_SetLastErrorNullArgument(), QXAL_NULL_ARGUMENT);
    EXPECT_STREQ(QXAL_GetLastError(), "A given parameter was nullptr\n");
    EXPECT_EQ(QXAL_SetLastErrorNoSuchObject("Index did not map to an existing audio emitter\n"),
              QXAL_NO_SUCH_OBJECT);
    EXPECT_STREQ(QXAL_GetLastError(), "Index did not map to an existing audio emitter\n");
}

TEST_F(SoundTest, ALErrorCheckLogsOnceAndLeavesTheLastErrorText) {
    // The text is set first to show that reporting an AL error goes to the log and does not
    // overwrite it.
    QXAL_SetLastError(QXAL_FAILED, "kept\n");
    // With no error pending the check returns 0 and logs nothing.
    EXPECT_EQ(Audio_CheckALError("Nothing", "f", "g", 1), 0);
    EXPECT_TRUE(qxal_log::LogCopy().empty());
    qxalSourcef(12345, AL_GAIN, 1.0f);  // unknown source: no error
    ALuint source = 0;
    qxalGenSources(1, &source);
    qxalSourcef(source, AL_GAIN, -1.0f);
    EXPECT_EQ(CheckALError("Setting source gain", "QXAL/src/Audio_Main", "ConfigureSource", 321), AL_INVALID_VALUE);
    // The code is printed in decimal: 40963 is 0xA003, the value of AL_INVALID_VALUE.
    EXPECT_EQ(qxal_log::LogCopy(),
              (qxal_log::LogLines{{2, "OpenAL Error: 40963 (Invalid value)\n    After: Setting source gain\n    In "
                                      "file: QXAL/src/Audio_Main\n    In function: ConfigureSource\n    On line: "
                                      "321\n"}}));
    EXPECT_EQ(Audio_CheckALError("Again", "f", "g", 2), 0);  // read and cleared
    EXPECT_STREQ(QXAL_GetLastError(), "kept\n");
}

// The time is in nanoseconds and moves only when a test adds to it, so fades can be checked
// without waiting.
int64_t g_now = 0;
int64_t FakeNow() { return g_now; }

TEST_F(SoundTest, GainRampFadesOnTheSteadyClockAndLeavesWithItsOwner) {
    Audio_SetSteadyClock(FakeNow);
    g_now = 1'000'000'000;
    SoundAsset* sound = NewSound();
    GainRamp::Set(&sound->gain, 0.0f, 100);
    EXPECT_TRUE(GainRamp::IsFading(&sound->gain));
    // 50 of 100 milliseconds have passed, so the gain is halfway from 1 to 0 and Update reports
    // that the fade is still running.
    g_now += 50'000'000;
    EXPECT_TRUE(GainRamp::Update(&sound->gain));
    EXPECT_NEAR(sound->gain.value, 0.5f, 1e-6);
    // At 110 milliseconds the fade is over. The value must be exactly the target; carrying on
    // along the line would give -0.1.
    g_now += 60'000'000;
    EXPECT_FALSE(GainRamp::Update(&sound->gain));
    EXPECT_EQ(sound->gain.value, 0.0f);
    GainRamp::Set(&sound->gain, 0.8f, 0);  // at once, out of the list
    EXPECT_FALSE(GainRamp::IsFading(&sound->gain));
    EXPECT_EQ(sound->gain.value, 0.8f);

    // A fade is started again so that the sound is destroyed while its ramp is still running.
    GainRamp::Set(&sound->gain, 0.2f, 500);
    // After the delete this address may only be compared and not read through, so IsFading has to
    // search for it among the running ramps.
    const GainRamp* address = &sound->gain;
    // The pointer is dropped from the list before the delete; otherwise TearDown would delete the
    // sound a second time.
    owned.clear();
    delete sound;
    EXPECT_FALSE(GainRamp::IsFading(address));
}

}  // namespace
