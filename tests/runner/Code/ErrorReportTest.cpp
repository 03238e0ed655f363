// The report's headers and the error dialog's text.
#include <gtest/gtest.h>

#include <string>

#include "runner/Code/Error.h"

namespace {

// Walks one context through each header form. A first field of 0 with an event and object gives
// the action header, -2 the room form, -1 a shader form whose last flag picks Fragment or Vertex,
// and 100000 the time line form, where 30 prints directly after the word step. The fatal forms end
// in a line break and the action forms do not. A null room name reads as <undefined>.
TEST(ErrorReportTest, HeaderNamesWhatWasRunning) {
    struct Case {
        ErrorContext context;
        const char* expected;
    };
    const Case cases[] = {
        {{0, 0, "Create Event", "obj_hud", nullptr, nullptr, nullptr, false},
         "ERROR in action number 1\nof Create Event for object obj_hud:\ndivide by zero"},
        {{-2, 0, nullptr, nullptr, "rm_start", nullptr, nullptr, false},
         "FATAL ERROR in Room Creation Code for room rm_start\n\n\ndivide by zero\n"},
        {{-2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, false},
         "FATAL ERROR in Room Creation Code for room <undefined>\n\n\ndivide by zero\n"},
        {{-1, 0, nullptr, nullptr, nullptr, nullptr, "sh_glow", true},
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\ndivide by zero\n"},
        {{-1, 0, nullptr, nullptr, nullptr, nullptr, "sh_glow", false},
         "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\ndivide by zero\n"},
        {{100000, 30, nullptr, nullptr, nullptr, "tl_intro", nullptr, false},
         "ERROR in action number 1\nat time step30 of time line tl_intro:\ndivide by zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Error_FormatHeader(c.context, 1, "divide by zero"), c.expected);
    }
}

// A null message leaves the header ending right after its colon and line break. The second call
// passes 100000 bytes and expects the whole result, header included, to stop at 32767.
TEST(ErrorReportTest, HeaderIsCutAtTheBufferAndNullMessageReadsEmpty) {
    const ErrorContext context{0, 0, "Step Event", "obj", nullptr, nullptr, nullptr, false};
    EXPECT_EQ(Error_FormatHeader(context, 1, nullptr), "ERROR in action number 1\nof Step Event for object obj:\n");
    const std::string longMessage(100000, 'm');
    EXPECT_EQ(Error_FormatHeader(context, 1, longMessage.c_str()).size(), 32767u);
}

// The separator comes first even for an empty text. A lone line feed gains a carriage return,
// while an existing pair stays one pair and is not doubled.
TEST(ErrorReportTest, DialogTextFoldsLineBreaksAndWidensTabs) {
    const std::string separator = "\r\n___________________________________________\r\n";
    struct Case {
        const char* text;
        const char* body;
    };
    const Case cases[] = {
        {"one\r\ntwo", "one\r\ntwo"},
        {"one\ntwo\n", "one\r\ntwo\r\n"},
        {"a\tb", "a       b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Error_FormatDialogText(c.text), separator + c.body);
    }
    // A long, tab-heavy text grows the text instead of overrunning a buffer.
    const std::string tabs(50000, '\t');
    // Each tab becomes exactly seven spaces whatever its column, so 50000 tabs give 350000
    // characters; padding to eight-column stops would give 400000.
    EXPECT_EQ(Error_FormatDialogText(tabs.c_str()).size(), separator.size() + 7 * tabs.size());
}

}  // namespace
