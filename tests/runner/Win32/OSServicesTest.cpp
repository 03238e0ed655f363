// The operating-system services: the URL text the opener receives, the
// opener's result, the one-frame pause event from the window's deactivation,
// and the fallbacks of the system queries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/Messages.h"
#include "platform/win32/OsInfo.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Win32/OS_Services.h"
#include "runner/Win32/Win32_Window.h"

namespace {

std::vector<std::string> s_opened;
bool s_openerAnswer = true;
bool RecordingOpener(const char* url) {
    s_opened.push_back(url);
    return s_openerAnswer;
}

TEST(OSServicesURL, TextPreparedForTheOpener) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"https://example.com//a\\\\b\\c", "https://example.com/a/b/c"},
        {"//server//share", "/server/share"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file:/home/u//x y.txt", "file:/home/u/x%20y.txt"},
        {"http://h/a b\"c", "http://h/a%20b%22c"},
        // Nothing after the query start is rewritten.
        {"https://h//p?next=https://x//y\\z", "https://h/p?next=https://x//y\\z"},
        {"https://h//p#frag//x", "https://h/p#frag//x"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[256];
        OS_PrepareURL(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char small[6];
    OS_PrepareURL("http://example.com", small, sizeof small);
    EXPECT_STREQ(small, "http:") << "cut to the buffer, terminated";
}

TEST(OSServicesURL, OpenerReceivesThePreparedTextAndGivesTheResult) {
    win32::SetUrlOpener(RecordingOpener);
    s_opened.clear();
    s_openerAnswer = true;
    EXPECT_EQ(OS_OpenURL("https://example.com//a b"), 0.0);
    s_openerAnswer = false;
    EXPECT_EQ(OS_OpenURL("https://example.com/"), 1.0);
    ASSERT_EQ(s_opened.size(), 2u);
    EXPECT_EQ(s_opened[0], "https://example.com/a%20b");
    // Without a scheme the opener is never called: nothing it could take for
    // an option or a local path.
    s_openerAnswer = true;
    for (const char* refused : {"--help:x", "ht tp://x", "/etc/passwd", "1http://x", "noscheme", ""})
        EXPECT_EQ(OS_OpenURL(refused), 1.0) << refused;
    EXPECT_EQ(s_opened.size(), 2u);
    win32::SetUrlOpener(nullptr);
    s_openerAnswer = true;
}

TEST(OSServicesPause, DeactivationPausesExactlyOneFrame) {
    Pause_Reset();
    Window_SetInputSink(nullptr);
    Window_Procedure(nullptr, win32::WM_ACTIVATE, 0, 0);  // inactive, no other window named
    EXPECT_FALSE(Pause_IsPausedThisFrame()) << "not before the frame update";
    Pause_FrameUpdate();
    EXPECT_TRUE(Pause_IsPausedThisFrame());
    Pause_FrameUpdate();
    EXPECT_FALSE(Pause_IsPausedThisFrame());
    // An activation, or a deactivation naming the window taking over, does not pause.
    Window_Procedure(nullptr, win32::WM_ACTIVATE, 1, 0);
    Window_Procedure(nullptr, win32::WM_ACTIVATE, 0, 1234);
    Pause_FrameUpdate();
    EXPECT_FALSE(Pause_IsPausedThisFrame());
    Pause_Reset();
}

TEST(OSServicesQueries, AnswersAndFallbacks) {
    // The kernel's release from /proc gives the same version.
    int major = -1, minor = -1;
    if (std::FILE* f = std::fopen("/proc/sys/kernel/osrelease", "r")) {
        if (std::fscanf(f, "%d.%d", &major, &minor) != 2) major = -1;
        std::fclose(f);
    }
    if (major >= 0) {
        EXPECT_EQ(OS_GetVersion(), major * 65536.0 + minor);
    }

    // Without a display that reports DPI, 96.
    float x = 0, y = 0;
    if (!win32::GetDisplayDPI(&x, &y)) {
        EXPECT_EQ(OS_GetScreenDPIX(), 96.0f);
        EXPECT_EQ(OS_GetScreenDPIY(), 96.0f);
    }
    // Language and region are short codes, never empty.
    const std::string language = OS_GetLanguage();
    const std::string region = OS_GetRegion();
    EXPECT_FALSE(language.empty());
    EXPECT_LT(language.size(), 16u);
    EXPECT_FALSE(region.empty());
    EXPECT_LT(region.size(), 16u);

    bool found = false;
    char* id = OS_GetMachineGUID(&found);
    ASSERT_NE(id, nullptr);
    if (!found) {
        EXPECT_STREQ(id, "NOT SUPPORTED");
    } else {
        EXPECT_GT(std::string(id).size(), 0u);
    }
    Mem_Free(id);

    EXPECT_EQ(OS_GetDeviceType(), -1);
    EXPECT_EQ(OS_GetOrientation(), 0);
    EXPECT_EQ(OS_CompareTextNoCase("ABCx", "abcy", 3), 0);
    EXPECT_NE(OS_CompareTextNoCase("ABCx", "abcy", 4), 0);
}

}  // namespace
