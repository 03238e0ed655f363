// The sound chunks of the game file and the audio-group files: what each
// entry becomes in the library, and how broken chunks and files fail.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "qxal/Audio_Main.h"
#include "tests/runner/Sound/AudioTestSupport.h"

namespace {

using namespace audio_test;
using datafile::AudioEntry;
using datafile::DataFileWriter;
using datafile::SoundRecord;

// The terminating zero is left out, so Bytes("OggS") is exactly 4 bytes and the sizes checked
// below count text alone. A text with a zero inside would be cut there.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// A sound's index is its position in the chunk, and an absent record still takes one. Here the
// second of four is absent, so snd_other is found at 3, not 2.
TEST_F(AudioTest, SoundEntriesKeepTheirIndicesAndOnlyTheOwnFileKindHasAPath) {
    DataFileWriter w;
    SoundRecord streamed = Sound("snd_music", 0, 1, 100);
    streamed.fileName = std::string("music.ogg");
    SoundRecord other = Sound("snd_other", 0, 2, 0);
    // This record has a file name but flags 0, where the streamed one has 100. The path check at
    // the end expects null here, so the flags decide, not the presence of a name.
    other.fileName = std::string("ignored.ogg");
    other.gain = 0.25f;
    w.AddSounds({Sound("snd_a", 0, 0), std::nullopt, streamed, other});
    Built b = Build(w);
    ASSERT_TRUE(LoadSounds(b)) << consoles->All();

    AudioSoundTables& t = Audio_SoundTables();
    ASSERT_EQ(t.assets.size(), 4u);
    EXPECT_EQ(t.assetNames[1], "unused");
    EXPECT_TRUE(t.assets[1]->placeholder);
    EXPECT_EQ(t.assets[1]->groupId, 0xFFFFFFFFu);
    EXPECT_EQ(t.assets[1]->info.duration, -1.0);
    int32_t index = -1;
    ASSERT_EQ(QXAL_Find("snd_other", &index), 0u);
    EXPECT_EQ(index, 3);
    EXPECT_FLOAT_EQ(t.assets[3]->gain.value, 0.25f);
    EXPECT_FLOAT_EQ(float(t.assets[3]->info.duration), 0.5f);
    // The placeholder is not listed but keeps its index.
    uint32_t count = 0;
    // Count and table size differ on purpose: four assets, three counted. Code that walks indices
    // must use the table's size, or it would miss the last sound.
    ASSERT_EQ(QXAL_AudioGetCount(&count), 0u);
    EXPECT_EQ(count, 3u);

    const char* path = nullptr;
    ASSERT_EQ(QXAL_AudioGetFilePath(2, &path), 0u);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), bundle + "music.ogg");
    // path still holds the music path when id 0 is asked, so the null shows that the call succeeds
    // and overwrites the pointer rather than leaving it untouched.
    for (int32_t id : {0, 3}) {
        ASSERT_EQ(QXAL_AudioGetFilePath(id, &path), 0u);
        EXPECT_EQ(path, nullptr) << id;
    }
}

// Entry i of the table goes to the group 0 sound whose audio index is i. The absent second entry
// is written as offset 0 and leaves sound 1 without data, while sound 2 still gets entry 2.
TEST_F(AudioTest, AudioTableGivesGroupZeroItsDataAndZeroOffsetsNone) {
    DataFileWriter w;
    w.AddSounds({Sound("a", 0, 0), Sound("b", 0, 1), Sound("c", 0, 2)});
    w.AddAudioData({Bytes("RIFFabcd"), std::nullopt, Bytes("OggS"), Bytes("unclaimed")});
    Built b = Build(w);
    ASSERT_TRUE(LoadSounds(b));
    ASSERT_TRUE(LoadAudio(b)) << consoles->All();

    const std::vector<uint32_t>& entries = b.layout.Find(datafile::TAG_AUDO)->records;
    const std::vector<SoundAsset*>& a = Audio_SoundTables().assets;
    // The asset points into the game file's own bytes, with no copy made, so those bytes must
    // outlive the sound tables.
    EXPECT_EQ(a[0]->data, b.bytes.data() + entries[0]);
    // The data starts at the entry's 4-byte length word, not at the samples: 4 bytes of length
    // plus the 8 of "RIFFabcd" give 12.
    EXPECT_EQ(a[0]->dataSize, 4u + 8u);
    EXPECT_EQ(a[1]->data, nullptr);
    EXPECT_EQ(a[2]->data, b.bytes.data() + entries[2]);
    // No sound has index 3: a load message, and the load goes on.
    EXPECT_NE(consoles->Errors().find("AUDO: audio entry 3: An audio asset from the given audio group"),
              std::string::npos)
        << consoles->Errors();
}

// A sound may name its group before or after that group is read. "early" asks for group 1 while it
// does not exist, "late" once it does, and both must end up in the same group.
TEST_F(AudioTest, GroupEntriesCreateGroupsThatTheirSoundsJoinInEitherOrder) {
    DataFileWriter w;
    w.AddSounds({Sound("early", 1, 0)});
    datafile::AudioGroupRecord music{std::string("music"), std::string("music.dat")};
    // An absent group record keeps its number too: group 0 becomes "unused" with the file
    // "unused.dat", so that music stays group 1.
    w.AddAudioGroups({std::nullopt, music});
    w.AddSounds({Sound("late", 1, 1)});
    Built b = Build(w);
    ASSERT_TRUE(LoadSounds(b));
    ASSERT_TRUE(LoadGroups(b));
    // The second SOND of the file (after the groups exist).
    const datafile::ChunkLayout& second = b.layout.chunks[2];
    ASSERT_TRUE(Audio_LoadSoundChunk(b.bytes.data() + second.bodyOffset, second.bodySize, b.bytes.data(),
                                     b.bytes.size()));

    const char* text = nullptr;
    ASSERT_EQ(QXAL_GroupGetName(0, &text), 0u);
    EXPECT_STREQ(text, "unused");
    ASSERT_EQ(QXAL_GroupGetFileName(0, &text), 0u);
    EXPECT_STREQ(text, "unused.dat");
    ASSERT_EQ(QXAL_GroupGetFileName(1, &text), 0u);
    EXPECT_STREQ(text, "music.dat");
    uint32_t n = 0;
    ASSERT_EQ(QXAL_GroupGetNumAssets(1, &n), 0u);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(AudioGroupManager::Get().Find(1)->assets.size(), 2u);
    // The later chunk appends: its one sound gets id 1 instead of starting over at 0.
    EXPECT_EQ(Audio_GroupGetAssetIds(1), (std::vector<int32_t>{0, 1}));
}

// A raw chunk placed first in the file, so that its body starts at 16.
struct Hostile {
    const char* what;
    uint32_t tag;
    // The chunk's body as 32-bit words: a count, then that many offsets measured from the start of
    // the file, then the entry itself where a row has one.
    std::vector<uint32_t> words;
    const char* message;
};

TEST_F(AudioTest, BrokenChunksFailNamingChunkAndEntryAndChangeNothing) {
    // The body starts at 16, the count takes 4 bytes and the single offset 4 more, so the entry
    // lies at 24, the offset the audio messages name.
    constexpr uint32_t kEntry = 16 + 8;  // the first byte after a one-entry table
    std::vector<uint32_t> soundEntry(10, 0);
    // The large values are there to catch 32-bit arithmetic. An entry at 24 with length 0xFFFFFFF0
    // ends at 24 + 4 + 4294967280, which wraps to 12 and would look inside the file; the sum has
    // to be made in a wider type.
    const Hostile rows[] = {
        {"count past the chunk", datafile::TAG_SOND, {5, 0}, "SOND: 5 entry offsets do not fit"},
        {"no count", datafile::TAG_AGRP, {}, "AGRP: the table is 0 bytes"},
        {"sound entry outside", datafile::TAG_SOND, {1, 0xFFFFFFF0u}, "SOND: sound 0: entry at offset 4294967280"},
        {"sound name outside", datafile::TAG_SOND, {1, kEntry, 0xFFFFFF00u, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "SOND: sound 0: name at offset"},
        {"stream file name outside", datafile::TAG_SOND, {1, kEntry, 0, 100, 0, 0x7FFFFFFFu, 0, 0, 0, 0, 0, 0},
         "SOND: sound 0: file name at offset"},
        {"group entry outside", datafile::TAG_AGRP, {2, 0, 0xFFFFFFFCu}, "AGRP: audio group 1: entry at offset"},
        {"group name outside", datafile::TAG_AGRP, {1, kEntry, 0, 999999}, "AGRP: audio group 0: a name lies"},
        {"audio length past the file", datafile::TAG_AUDO, {1, kEntry, 1000, 0}, "AUDO: audio entry 0 at offset 24"},
        {"audio length wraps in 32 bits", datafile::TAG_AUDO, {1, kEntry, 0xFFFFFFF0u},
         "AUDO: audio entry 0 at offset 24"},
        {"audio entry at the end", datafile::TAG_AUDO, {2, 0, 0xFFFFFFFEu}, "AUDO: audio entry 1 at offset"},
    };
    // A valid sound first: a broken entry after it must not leave it behind.
    for (const Hostile& row : rows) {
        SCOPED_TRACE(row.what);
        // The tables start empty for each row, so the emptiness checks at the end judge this row's
        // load and not an earlier one.
        ClearAudioTables();
        consoles->ClearAll();
        std::vector<uint32_t> words = row.words;
        std::vector<uint8_t> body(words.size() * 4);
        // The "no count" row has no words, and memcpy must not be given the null pointer an empty
        // vector may return, even for zero bytes.
        if (!words.empty()) std::memcpy(body.data(), words.data(), body.size());
        DataFileWriter w;
        w.AddRaw(row.tag, body);
        w.AddSounds({Sound("kept_out", 0, 0)});
        Built b = Build(w);
        const uint8_t* chunk = b.bytes.data() + 16;
        // Starting from true makes a row whose tag matches none of the three readers fail the
        // check below instead of passing unnoticed.
        bool ok = true;
        if (row.tag == datafile::TAG_SOND) ok = Audio_LoadSoundChunk(chunk, uint32_t(body.size()), b.bytes.data(), b.bytes.size());
        if (row.tag == datafile::TAG_AGRP) ok = Audio_LoadGroupChunk(chunk, uint32_t(body.size()), b.bytes.data(), b.bytes.size());
        if (row.tag == datafile::TAG_AUDO) ok = Audio_LoadAudioChunk(chunk, uint32_t(body.size()), b.bytes.data(), b.bytes.size(), 0);
        EXPECT_FALSE(ok);
        EXPECT_NE(consoles->Errors().find(row.message), std::string::npos) << consoles->Errors();
        EXPECT_TRUE(Audio_SoundTables().assets.empty());
        // In the row with two groups the first offset is 0, a valid absent group, and the second
        // is broken. Finding no group 0 afterwards shows that a failure leaves nothing of the
        // entries before it.
        EXPECT_EQ(AudioGroupManager::Get().Find(0), nullptr);
    }
}

TEST_F(AudioTest, WithoutAudioTheReadersSkipTheirChunks) {
    g_AudioEnabled = false;
    // A count of 9 needs 36 bytes of offsets that a 4-byte chunk cannot hold. With audio on this
    // would be an error, so success and silent consoles show that the chunk was not parsed.
    const uint8_t broken[] = {9, 0, 0, 0};
    EXPECT_TRUE(Audio_LoadSoundChunk(broken, 4, broken, 4));
    EXPECT_TRUE(Audio_LoadGroupChunk(broken, 4, broken, 4));
    EXPECT_TRUE(Audio_LoadAudioChunk(broken, 4, broken, 4, 0));
    EXPECT_TRUE(Audio_SoundTables().assets.empty());
    EXPECT_EQ(consoles->All(), "");
}

// --- group files ----------------------------------------------------------------------

class GroupFileTest : public AudioTest {
protected:
    // Group 0 and group 1 ("music", file name), with sounds 0 and 1 in
    // group 1.
    void LoadGame(const char* file = "music.dat", bool withSounds = true) {
        DataFileWriter w;
        // Without the two sounds, group 1 exists but is empty, since the one sound added instead
        // belongs to group 0.
        if (withSounds) w.AddSounds({Sound("m0", 1, 0), Sound("m1", 1, 1)});
        else w.AddSounds({Sound("solo", 0, 0)});
        datafile::AudioGroupRecord zero{std::string("audiogroup_default"), std::string("unused.dat")};
        datafile::AudioGroupRecord music{std::string("music"), std::string(file)};
        w.AddAudioGroups({zero, music});
        game = Build(w);
        ASSERT_TRUE(LoadSounds(game));
        ASSERT_TRUE(LoadGroups(game));
    }
    void WriteGroupFile(const std::vector<uint8_t>& bytes, const char* name = "music.dat") {
        // The string is built from a byte range, not from a pointer to text, because the group
        // file contains zero bytes that would end it early.
        WriteFile(bundle + name, std::string(bytes.begin(), bytes.end()));
    }
    static uint32_t State(uint32_t group) {
        // 99 is none of the states 0 to 3 seen in these tests, so a call that writes nothing
        // cannot pass for a real state.
        uint32_t s = 99;
        EXPECT_EQ(QXAL_GroupGetState(group, &s), 0u);
        return s;
    }
    // The loader thread's end, then the library tick's group step.
    static void FinishLoad(uint32_t group) {
        // The group must exist, as the pointer is used unchecked. The wait is bounded at 2000
        // sleeps of a millisecond; if it runs out, Update still runs and the caller's state check
        // reports the failure.
        AudioGroup* g = AudioGroupManager::Get().Find(group);
        for (int i = 0; i < 2000 && !g->loadDone.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        AudioGroupManager::Get().Update();
    }
    Built game;
};

// Follows one group through its states: 0 unloaded, 1 loading, 2 loaded, 3 unloading and back to
// 0. A load is accepted in state 0 and refused in the other three, each with its own debug
// message.
TEST_F(GroupFileTest, LoadHandsEachSoundItsDataAndTheImageToTheGroup) {
    LoadGame();
    WriteGroupFile(datafile::AudioGroupFileBytes({Bytes("RIFF0000WAVE"), std::nullopt}));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Audio_GroupLoad(1)) << consoles->All();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Failed to load"), std::string::npos) << out;
    EXPECT_EQ(out.find("Format error"), std::string::npos) << out;
    // The state is still 1 even if the loader thread has already finished, because the step to 2
    // is made by Update and not by the thread.
    EXPECT_EQ(State(1), 1u);
    EXPECT_EQ(Audio_PendingGroupLoadCount(), 0u);
    const std::vector<SoundAsset*>& a = Audio_SoundTables().assets;
    ASSERT_NE(a[0]->data, nullptr);
    // As in the game file, data begins at the length word, so the samples start 4 bytes in and the
    // size is 4 + 12 = 16.
    EXPECT_EQ(std::memcmp(a[0]->data + 4, "RIFF0000WAVE", 12), 0);
    EXPECT_EQ(a[0]->dataSize, 16u);
    EXPECT_EQ(a[1]->data, nullptr);

    // Only an unloaded group loads.
    EXPECT_FALSE(Audio_GroupLoad(1));
    EXPECT_NE(consoles->Debug().find("audio_group_load() -> Group 'music' is currently loading\n"), std::string::npos);
    FinishLoad(1);
    EXPECT_EQ(State(1), 2u);
    EXPECT_TRUE(Audio_GroupIsLoaded(1));
    uint32_t loaded = 99;
    EXPECT_EQ(QXAL_GroupPopLoaded(&loaded), 0u);
    EXPECT_EQ(loaded, 1u);
    // A finished load is reported once: the first pop gives the group's id, the next returns 8
    // because none is left.
    EXPECT_EQ(QXAL_GroupPopLoaded(&loaded), 8u);
    EXPECT_FALSE(Audio_GroupLoad(1));
    EXPECT_NE(consoles->Debug().find("Group 'music' is already loaded\n"), std::string::npos);

    // Unloading: at once state 3; the tick that finds no voice gives the
    // image back, the sounds no longer point into it, and it loads again.
    ASSERT_TRUE(Audio_GroupUnload(1));
    EXPECT_EQ(State(1), 3u);
    EXPECT_FALSE(Audio_GroupIsLoaded(1));
    EXPECT_FALSE(Audio_GroupLoad(1));
    EXPECT_NE(consoles->Debug().find("Group 'music' is currently unloading\n"), std::string::npos);
    AudioGroupManager::Get().Update();
    EXPECT_EQ(State(1), 0u);
    // The sound's pointer is cleared before the image is handed out, so freeing the image leaves
    // no sound pointing into it.
    EXPECT_EQ(a[0]->data, nullptr);
    void* image = nullptr;
    // The library does not free the image itself. It queues it, and whoever pops it owns it and
    // must release it with Audio_FreeGroupImage.
    ASSERT_EQ(QXAL_GroupPopReleasedData(&image), 0u);
    ASSERT_NE(image, nullptr);
    Audio_FreeGroupImage(image);
    EXPECT_TRUE(Audio_GroupLoad(1));
}

TEST_F(GroupFileTest, RefusedLoadsReturnFalseAndLeaveTheGroupAlone) {
    struct Row {
        const char* what;
        std::optional<std::vector<uint8_t>> file;  // none: no file
        int32_t group;
        // An empty text means that neither failure message may appear; otherwise this must be part
        // of the output.
        const char* out;        // standard output
        const char* errors;     // the error console
    };
    // The patches below rely on the file's layout: chunk tag at 8, chunk size at 12, entry count
    // at 16, then the offsets from 20 on, 4 bytes apart.
    std::vector<uint8_t> badTag = datafile::AudioGroupFileBytes({Bytes("RIFF")});
    // Read as a little-endian word, the bytes O U D A give 4144554f, the id this row's message
    // shows; the right tag reads as 4f445541.
    std::memcpy(badTag.data() + 8, "OUDA", 4);
    std::vector<uint8_t> zeroSize = datafile::AudioGroupFileBytes({Bytes("RIFF")});
    std::memset(zeroSize.data() + 12, 0, 4);
    std::vector<uint8_t> outside = datafile::AudioGroupFileBytes({Bytes("RIFF"), Bytes("OggS")});
    const uint32_t far = 0x7FFFFFF0u;
    std::memcpy(outside.data() + 24, &far, 4);  // the second entry's offset
    std::vector<uint8_t> longCount = datafile::AudioGroupFileBytes({});
    const uint32_t many = 1000;
    std::memcpy(longCount.data() + 16, &many, 4);
    // The game has groups 0 and 1, so 2 is the first id past the end. The 12-byte file has a valid
    // tag but stops before the size at 12, and its message reports size 0.
    const Row rows[] = {
        {"group 0", datafile::AudioGroupFileBytes({Bytes("RIFF")}), 0, "", ""},
        {"the group count", datafile::AudioGroupFileBytes({Bytes("RIFF")}), 2, "", ""},
        {"negative", datafile::AudioGroupFileBytes({Bytes("RIFF")}), -1, "", ""},
        {"missing file", std::nullopt, 1, "Failed to load music.dat\n", ""},
        {"bad tag", badTag, 1, "Format error loading music.dat, id=4144554f, size=", ""},
        {"size 0", zeroSize, 1, "Format error loading music.dat, id=4f445541, size=00000000\n", ""},
        {"under 16 bytes", std::vector<uint8_t>{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'U', 'D', 'O'}, 1,
         "Format error loading music.dat, id=4f445541, size=00000000\n", ""},
        {"entry outside", outside, 1, "", "music.dat (audio group 1): audio entry 1 at offset 2147483632 lies outside"},
        {"table past the end", longCount, 1, "", "music.dat (audio group 1): 1000 entry offsets do not fit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClearAudioTables();
        consoles->ClearAll();
        LoadGame();
        // The file written for the previous row would otherwise still be there, and the "missing
        // file" row would load it.
        std::remove((bundle + "music.dat").c_str());
        if (row.file) WriteGroupFile(*row.file);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Audio_GroupLoad(row.group));
        const std::string out = testing::internal::GetCapturedStdout();
        if (row.out[0] == 0) {
            EXPECT_EQ(out.find("Failed to load"), std::string::npos) << out;
            EXPECT_EQ(out.find("Format error"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(row.out), std::string::npos) << out;
        }
        if (row.errors[0] != 0) {
            EXPECT_NE(consoles->Errors().find(row.errors), std::string::npos) << consoles->Errors();
        }
        // Group 1 is checked even in the rows that ask for 0, 2 or -1, so a bad id must not start
        // a load of another group either.
        EXPECT_EQ(State(1), 0u);
        EXPECT_EQ(Audio_SoundTables().assets[0]->data, nullptr);
        EXPECT_EQ(Audio_PendingGroupLoadCount(), 0u);
        uint32_t id;
        EXPECT_EQ(QXAL_GroupPopLoaded(&id), 8u);
    }
}

// Entry 0 of the file has no sound in group 1 to go to. Unlike the surplus entry in the game
// file's own table, which is reported and passed over, this refuses the whole load.
TEST_F(GroupFileTest, AGroupWithoutSoundsRefusesItsFileAndPointsNowhereIntoIt) {
    LoadGame("music.dat", false);
    WriteGroupFile(datafile::AudioGroupFileBytes({Bytes("RIFF")}));
    // With throwing off, the failure comes back as a false result and a line on the release
    // console, which the checks below read.
    g_AudioThrowOnError = false;
    EXPECT_FALSE(Audio_GroupLoad(1));
    EXPECT_EQ(State(1), 0u);
    EXPECT_NE(consoles->Release().find("Failed to load audio group"), std::string::npos) << consoles->Release();
    uint32_t id;
    EXPECT_EQ(QXAL_GroupPopLoaded(&id), 8u);
}

}  // namespace
