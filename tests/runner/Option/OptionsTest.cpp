// The options chunk, "options.ini" and the sleep margin that the command
// line, the INI file and the chunk each can set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RValue.h"
#include "runner/IO/OptionsIni.h"
#include "runner/Option/Options.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Support/DsSecure.h"
#include "runner/Support/Timing.h"
#include "tests/runner/Runner/WadTestSupport.h"

using namespace datafile;
using namespace wad_test;

namespace {

// Option_Load on the options chunk of a built file.
struct BuiltOptions {
    explicit BuiltOptions(const OptionsChunk& options) {
        DataFileWriter w;
        // The chunk's number is kept because its position is known only after Finish has laid out
        // the whole file. The constructor writes the bytes at once, so later changes to the
        // options do not reach them.
        const size_t chunk = w.AddOptions(options);
        w.AddStrings();
        FileLayout layout;
        bytes = w.Finish(&layout);
        body = layout.chunks[chunk].bodyOffset;
        size = layout.chunks[chunk].bodySize;
    }
    bool Load() { return Option_Load(bytes.data() + body, size, bytes.data(), bytes.size()); }
    std::vector<uint8_t> bytes;
    // An offset into bytes and not a pointer, so it stays right if the vector is moved.
    uint32_t body = 0, size = 0;
};

// The options are globals, so both ends of a test set them to known values; otherwise a test would
// depend on which one ran before it.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set by hand because Options_Reset leaves this switch alone, as one of the tests below
        // checks.
        g_OptionDeprecatedBuiltins = true;
        Options_Reset();
        // The command line's margin is kept apart from g_SleepMargin and would go on winning over
        // the INI file in later tests.
        Options_ClearCommandLineSleepMargin();
        g_SleepMargin = 10;
    }
    void TearDown() override {
        Options_Reset();
        Options_ClearCommandLineSleepMargin();
        g_SleepMargin = 10;
        g_DebugMode = false;
        g_ScriptTrace = false;
        for (bool& allowed : g_OrientationAllowed) allowed = false;
    }
};

TEST_F(OptionsTest, FormatMarkerAndVersionDecideWhetherTheChunkIsRead) {
    // The marker is looked at first. With another marker the load succeeds and changes nothing,
    // whatever the version, which is why marker 5 with version 1 still returns true. Only with
    // marker -1 does a version other than 2 make the load fail.
    const struct {
        int32_t marker;
        int32_t version;
        bool loads;
        bool applied;
    } cases[] = {
        {-1, 2, true, true},
        {0, 2, true, false},   // not this format: the defaults stay
        {5, 1, true, false},
        {-1, 1, false, false},
        {-1, 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.marker << " " << c.version);
        // Needed for each case: the first one applies its values, and the later ones expect the
        // defaults.
        Options_Reset();
        OptionsChunk o;
        o.marker = c.marker;
        o.version = c.version;
        // Bit 2 is not one that is read; 29 and 31 switch the runner's own flags.
        o.bits = (1ull << 2) | (1ull << 15) | (1ull << 29) | (1ull << 31);
        o.windowColour = 0x00FF00;
        BuiltOptions built(o);
        ConsoleCapture capture;
        EXPECT_EQ(built.Load(), c.loads);
        if (c.applied) {
            // Bit 2 is gone, while the other three are kept.
            EXPECT_EQ(g_OptionBits, (1ull << 15) | (1ull << 29) | (1ull << 31));
            // The chunk's colour has no alpha, and loading fills that byte with FF.
            EXPECT_EQ(g_OptionWindowColour, 0xFF00FF00u);
            // Bits 29 and 31 work in opposite directions: with both set, one flag is on and the
            // other off, the reverse of their defaults.
            EXPECT_TRUE(g_ArrayCopyOnWrite);
            EXPECT_FALSE(g_StrictNumberParsing);
        } else {
            EXPECT_EQ(g_OptionBits, kOptionBitsDefault);
            EXPECT_EQ(g_OptionWindowColour, 0xFFFFFFFFu);
            EXPECT_FALSE(g_ArrayCopyOnWrite);
            EXPECT_TRUE(g_StrictNumberParsing);
        }
    }
}

TEST_F(OptionsTest, ResetRestoresTheDefaultsButNotTheDeprecatedBuiltinsSwitch) {
    OptionsChunk o;
    o.bits = 1ull << 21;  // bit 34 clear: deprecated builtins not allowed
    o.constants = {{std::string("@@VersionMajor"), std::string("3")}};
    BuiltOptions built(o);
    ASSERT_TRUE(built.Load());
    // Changed by hand so that the reset has something to undo.
    g_ShowRuntimeErrorDialog = false;
    EXPECT_FALSE(g_OptionDeprecatedBuiltins);
    EXPECT_EQ(g_OptionConstantCount, 1u);

    Options_Reset();
    EXPECT_EQ(g_OptionBits, kOptionBitsDefault);
    EXPECT_TRUE(Option_IsSet(kOptionShowCursor));
    EXPECT_TRUE(Option_IsSet(kOptionAltEnterFullScreen));
    EXPECT_FALSE(Option_IsSet(kOptionAllErrorsFatal));
    EXPECT_EQ(g_OptionConstantCount, 0u);
    // The name array has to go together with the count, or the pointer would refer to the old
    // chunk's constants.
    EXPECT_EQ(g_OptionConstantNames, nullptr);
    EXPECT_TRUE(g_ShowRuntimeErrorDialog);
    EXPECT_FALSE(g_OptionDeprecatedBuiltins);
}

TEST_F(OptionsTest, ConstantsSetTheDrawColourTheVersionAndTheSleepMargin) {
    // The prefix decides the base: "0x" is hexadecimal and a leading 0 is octal, so "010" gives 8.
    const struct {
        const char* drawColour;
        uint32_t expected;
    } colours[] = {{"0x0000FF", 255}, {"255", 255}, {"010", 8}};
    for (const auto& c : colours) {
        SCOPED_TRACE(c.drawColour);
        OptionsChunk o;
        // Besides the known names there is an unknown one without a value and an entry without a
        // name. Neither may make the load fail, and both still count towards the eight.
        o.constants = {{std::string("@@DrawColour"), std::string(c.drawColour)},
                       {std::string("@@VersionMajor"), std::string("1")},
                       {std::string("@@VersionMinor"), std::string("2")},
                       {std::string("@@VersionBuild"), std::string("3")},
                       {std::string("@@VersionRevision"), std::string("4")},
                       {std::string("@@SleepMargin"), std::string("2")},
                       {std::string("@@Unknown"), std::nullopt},
                       {std::nullopt, std::string("ignored")}};
        BuiltOptions built(o);
        ASSERT_TRUE(built.Load());
        EXPECT_EQ(g_OptionDrawColour, c.expected);
        EXPECT_EQ(g_DefaultDrawColour, c.expected) << "the draw state's default colour";
        EXPECT_EQ(g_DrawColour, c.expected);
        EXPECT_EQ(g_PrimitiveOffset[0], 0.0f) << "option bit 35 is clear";
        o.bits |= 1ull << 35;
        // The chunk has to be built again, because the first one was written before the bit was
        // set.
        BuiltOptions withOffsets(o);
        ASSERT_TRUE(withOffsets.Load());
        EXPECT_EQ(g_PrimitiveOffset[1], 1.0f) << "option bit 35 is set";
        EXPECT_EQ(g_OptionGameVersion[0], 1);
        EXPECT_EQ(g_OptionGameVersion[3], 4);
        EXPECT_EQ(g_SleepMargin, 2);
        // Two loads have run without a reset between them, so a count of 8 also shows that a load
        // replaces the constants and does not add to them.
        ASSERT_EQ(g_OptionConstantCount, 8u);
        EXPECT_STREQ(g_OptionConstantNames[0], "@@DrawColour");
        // Entry 6 is "@@Unknown": its missing value is stored as null, so readers have to check
        // for that.
        EXPECT_EQ(g_OptionConstantValues[6], nullptr);
    }
}

TEST_F(OptionsTest, ChunkBitsReachTheDrawStateAndTheAudioAndAResetPutsTheDrawDefaultsBack) {
    // All four combinations of the two bits. Bit 33 is inverted, as setting it turns throwing off.
    const struct {
        uint64_t bits;
        bool audioThrows;
        float offset;
    } cases[] = {
        {0, true, 0.0f},
        {1ull << 33, false, 0.0f},  // audio errors are warnings
        {1ull << 35, true, 1.0f},   // primitive offsets
        {(1ull << 33) | (1ull << 35), false, 1.0f},
    };
    // The loaded constant also changes the current draw colour, which the fixture does not
    // restore, so the test saves it and puts it back at the end.
    const uint32_t drawColour = g_DrawColour;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        // Starts from the opposite of the expected value, so a load that never touches the switch
        // fails the test.
        Audio_SetThrowOnError(!c.audioThrows);
        OptionsChunk o;
        o.bits = c.bits;
        o.constants = {{std::string("@@DrawColour"), std::string("0x123456")}};
        BuiltOptions built(o);
        ASSERT_TRUE(built.Load());
        EXPECT_EQ(g_AudioThrowOnError, c.audioThrows);
        EXPECT_EQ(g_PrimitiveOffset[0], c.offset);
        EXPECT_EQ(g_DefaultDrawColour, 0x123456u);

        Options_Reset();
        EXPECT_EQ(g_DefaultDrawColour, 0xFFFFFFFFu);
        // The default offset is 1, though a chunk with bit 35 clear gives 0. A reset is therefore
        // not the same as loading a chunk with no bits set.
        EXPECT_EQ(g_PrimitiveOffset[0], 1.0f);
        EXPECT_EQ(g_PrimitiveOffset[1], 1.0f);
        EXPECT_EQ(g_AudioThrowOnError, c.audioThrows) << "a reset leaves the audio switch";
    }
    Audio_SetThrowOnError(true);
    g_DrawColour = drawColour;
}

TEST_F(OptionsTest, SleepMarginPrecedenceCommandLineIniChunk) {
    // The INI file yields to the command line, while the chunk is read last and overrides both:
    // with 3, "5" and "2" the margin is 3 and then 2. Without the constant the chunk leaves the
    // margin as it is, and a negative INI value becomes 0.
    const struct {
        int32_t commandLine;  // -1: not given
        const char* ini;
        const char* chunk;    // null: no constant
        int32_t afterIni;
        int32_t afterChunk;
    } cases[] = {
        {3, "5", "2", 3, 2},
        {-1, "5", nullptr, 5, 5},
        {-1, "-4", nullptr, 0, 0},
        {-1, "5", "2", 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.commandLine << " " << c.ini);
        g_SleepMargin = 10;
        // Without this the first case's command line value would also win in the cases that give
        // none.
        Options_ClearCommandLineSleepMargin();
        if (c.commandLine >= 0) Options_SetCommandLineSleepMargin(c.commandLine);
        const std::string text = std::string("[Windows]\nSleepMargin=") + c.ini + "\n";
        OptionsIni* ini = OptionsIni_Parse(text.data(), text.size());
        Options_ReadPreGraphics(ini);
        OptionsIni_Free(ini);
        EXPECT_EQ(g_SleepMargin, c.afterIni);
        OptionsChunk o;
        if (c.chunk != nullptr) o.constants = {{std::string("@@SleepMargin"), std::string(c.chunk)}};
        BuiltOptions built(o);
        ASSERT_TRUE(built.Load());
        EXPECT_EQ(g_SleepMargin, c.afterChunk);
    }
}

TEST_F(OptionsTest, IniParsingFollowsTheIniRules) {
    // The text starts with a UTF-8 byte order mark and mixes both line endings. The value in
    // single quotes contains a double quote, which must not end it.
    const char* text =
        "\xEF\xBB\xBF"
        "lost=1\n"
        "[A]\n"
        "x = 1 ; comment\n"
        "y=\"two words\" trailing\n"
        "empty=\n"
        "# a comment line\r\n"
        "x=2\n"
        "quoted='it\"s'\n"
        "[B]\n"
        "z=3\n"
        "[A]\n"
        "w=4\n";
    OptionsIni* ini = OptionsIni_Parse(text, std::strlen(text));
    const struct {
        const char* section;
        const char* key;
        const char* value;  // null: absent
    } cases[] = {
        {"A", "x", "1"},              // the first of a repeated key
        {"A", "y", "two words"},
        {"A", "empty", nullptr},      // nothing after "=" on its line
        {"A", "quoted", "it\"s"},
        {"A", "lost", nullptr},       // keys before the first section are dropped
        {"B", "z", "3"},
        {"A", "w", nullptr},          // a repeated section's keys are kept nowhere
        {"a", "x", nullptr},          // names compare exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key);
        // The value belongs to the parsed INI, so it is compared before OptionsIni_Free.
        const char* v = OptionsIni_GetKey(ini, c.section, c.key);
        if (c.value == nullptr) {
            EXPECT_EQ(v, nullptr) << v;
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_STREQ(v, c.value);
        }
    }
    // Sections A and B. The second [A] is not counted and its keys cannot be found.
    EXPECT_EQ(OptionsIni_SectionCount(ini), 2);
    OptionsIni_Free(ini);
}

TEST_F(OptionsTest, StartUpOptionsOfTheDefaultSection) {
    const char* text =
        "[DEFAULT]\n"
        "OrientPortrait=False\n"
        "OrientLandscape=1\n"
        "OrientPortraitFlipped=True\n"
        "OrientLandscapeFlipped=0\n"
        "Debug=True\n"
        "Trace=1\n";
    // Both are switched on beforehand, so the false results below show that the reader wrote them
    // and did not merely leave them alone.
    g_OrientationAllowed[2] = true;
    g_DebugMode = true;
    OptionsIni* ini = OptionsIni_Parse(text, std::strlen(text));
    Options_ReadIni(ini);
    OptionsIni_Free(ini);
    // Order: landscape, portrait, landscape flipped, portrait flipped.
    EXPECT_TRUE(g_OrientationAllowed[0]);
    EXPECT_FALSE(g_OrientationAllowed[1]);
    EXPECT_FALSE(g_OrientationAllowed[2]);
    EXPECT_TRUE(g_OrientationAllowed[3]);
    // "True" is not recognised for Debug: it reads as 0.
    EXPECT_FALSE(g_DebugMode);
    EXPECT_TRUE(g_ScriptTrace);

    // A second text, because only "1" turns debugging on. That also fills both overlay flag words.
    const char* debugOn = "[DEFAULT]\nDebug=1\n";
    ini = OptionsIni_Parse(debugOn, std::strlen(debugOn));
    Options_ReadIni(ini);
    OptionsIni_Free(ini);
    EXPECT_TRUE(g_DebugMode);
    EXPECT_EQ(g_DebugOverlayFlags[0], 0x40000002u);
    EXPECT_EQ(g_DebugOverlayFlags[1], 0x40000002u);
}

TEST_F(OptionsTest, PreGraphicsLibraryIsNotedFromAnySection) {
    const char* text = "[Other]\nPreGraphicsInitFile=libfoo.so\nPreGraphicsInitArg=go\n";
    OptionsIni* ini = OptionsIni_Parse(text, std::strlen(text));
    // Set up before the read, since the message is written during that call.
    ConsoleCapture capture;
    Options_ReadPreGraphics(ini);
    OptionsIni_Free(ini);
    // The INI has been freed by now, so the two strings must not point into it.
    EXPECT_STREQ(Options_PreGraphicsInitFile(), "libfoo.so");
    EXPECT_STREQ(Options_PreGraphicsInitArg(), "go");
    // No such file in the bundle or the save area: the initialisation says so.
    EXPECT_NE(capture.Debug().find("Failed to initialized extension, tried files: libfoo.so.\n"), std::string::npos)
        << capture.Debug();
    // The text has no SleepMargin key, so the fixture's value stays.
    EXPECT_EQ(g_SleepMargin, 10);
}

}  // namespace

// The secure-map key setting: taken when well formed; refused with a message
// that never shows the value.
TEST(OptionsSecureMapKey, IsReadFromTheDefaultSectionAndNeverLogged) {
    // This test does not use the fixture, so it saves and restores the globals it changes. The
    // console is a local object, and the global pointer must be put back before it goes out of
    // scope.
    TErrStreamConsole errors;
    tagIConsole* saved = g_ErrorConsole;
    g_ErrorConsole = &errors;
    for (const char* text : {"[DEFAULT]\nSecureMapKey=9,0x21,77\n", "[DEFAULT]\nSecureMapKey=9,0x21,secret77\n"}) {
        // Back to the default before each text; otherwise the values from the first, well-formed
        // one would still be there when the second is refused.
        g_DsSecureKeySetting = kDsSecureKeySettingDefault;
        OptionsIni* ini = OptionsIni_Parse(text, std::strlen(text));
        Options_ReadIni(ini);
        OptionsIni_Free(ini);
    }
    g_ErrorConsole = saved;
    // The second text is malformed: the default stays.
    EXPECT_EQ(g_DsSecureKeySetting.pickIndex, kDsSecureKeySettingDefault.pickIndex);
    EXPECT_NE(std::string(errors.Text()).find("SecureMapKey is malformed"), std::string::npos) << errors.Text();
    EXPECT_EQ(std::string(errors.Text()).find("secret77"), std::string::npos);
    // Read once more on its own, as the loop ended with the malformed text. Decimal and
    // hexadecimal fields may be mixed: the three become the pick index 9, the even mask 0x21 and
    // the odd mask 77, in that order.
    const char* good = "[DEFAULT]\nSecureMapKey=9,0x21,77\n";
    OptionsIni* ini = OptionsIni_Parse(good, std::strlen(good));
    Options_ReadIni(ini);
    OptionsIni_Free(ini);
    EXPECT_EQ(g_DsSecureKeySetting.pickIndex, 9);
    EXPECT_EQ(g_DsSecureKeySetting.maskEven, 0x21);
    EXPECT_EQ(g_DsSecureKeySetting.maskOdd, 77);
    g_DsSecureKeySetting = kDsSecureKeySettingDefault;
}
