#include "runner/Debug/LogWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Object/Object.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/Asset.h"
#include "runner/Runner/GameImage.h"
#include "runner/Script/Script.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"

Mutex g_ImGuiTextMutex;

namespace log_window {
namespace {

// The log text: plain storage, constant-initialised and never freed, so that
// consoles printing from static destructors still find it.
struct LogStore {
    char* text;
    size_t length;
    size_t capacity;
};
LogStore s_log;

// The last completion word, for the candidate ordering.
std::string s_searchWord;

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// The end of the first line break that ends past excess, 0 when none. A
// break run is parsed from its start, so the scan begins at the run that
// holds byte excess - 1 (everything before it ends at or before excess).
size_t FindCut(const char* t, size_t length, size_t excess) {
    size_t i = std::min(excess, length);
    if (i > 0) --i;
    while (i > 0 && IsBreak(t[i - 1])) --i;
    while (i < length) {
        const char c = t[i];
        if (!IsBreak(c)) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        if (end < length && IsBreak(t[end]) && t[end] != c) ++end;  // "\r\n" or "\n\r"
        if (end > excess) return end;
        i = end;
    }
    return 0;
}

void Append(const char* text, size_t n) {
    if (s_log.length + n + 1 > s_log.capacity) {
        size_t capacity = std::max<size_t>(s_log.capacity * 2, kDebugLogLimit * 2);
        while (capacity < s_log.length + n + 1) capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(s_log.text, capacity));
        if (grown == nullptr) return;  // the line is lost, the text stays as it was
        s_log.text = grown;
        s_log.capacity = capacity;
    }
    std::memcpy(s_log.text + s_log.length, text, n);
    s_log.length += n;
    s_log.text[s_log.length] = '\0';
    if (s_log.length <= kDebugLogLimit) return;
    const size_t cut = FindCut(s_log.text, s_log.length, s_log.length - kDebugLogLimit);
    if (cut == 0) return;
    std::memmove(s_log.text, s_log.text + cut, s_log.length - cut + 1);
    s_log.length -= cut;
}

// The console's own lines go to the debug console while it prints, else to
// the release console: either way they reach the log text.
tagIConsole* ConsoleOut() {
    if (g_DebugConsole != static_cast<tagIConsole*>(&g_DebugConsoleObject) || g_DebugConsoleObject.enabled)
        return g_DebugConsole;
    return g_ReleaseConsole;
}

std::string ValueText(const RValue* v) {
    int32_t capacity = 256;
    char* start = static_cast<char*>(VN_ALLOC(static_cast<size_t>(capacity), false));
    if (start == nullptr) return std::string();
    start[0] = '\0';
    char* cursor = start;
    RValue_AppendText(&cursor, &start, &capacity, v);
    std::string text(start, static_cast<size_t>(cursor - start));
    VN_FREE(start);
    return text;
}

const char* TextOf(const RValue* v) {
    return v != nullptr && RValue_Kind(v) == VALUE_STRING && RValue_StringText(v) != nullptr ? RValue_StringText(v)
                                                                                             : "";
}

// "ERROR : " with the exception's message, then its stack lines.
std::string ExceptionText(const RValue* thrown) {
    std::string text = "ERROR : ";
    const QXObjectBase* s = RValue_Kind(thrown) == VALUE_OBJECT ? thrown->pObj : nullptr;
    if (s != nullptr) text += TextOf(s->FindVariable("message"));
    text += "\n";
    const RValue* trace = s != nullptr ? s->FindVariable("stacktrace") : nullptr;
    if (trace != nullptr && RValue_Kind(trace) == VALUE_ARRAY && trace->pRefArray != nullptr) {
        const RefCountedArray* a = trace->pRefArray;
        for (int32_t i = 0; i < a->length; ++i) {
            text += TextOf(&a->items[i]);
            text += "\n";
        }
    }
    return text;
}

// One argument word as a value.
void ConvertWord(const char* word, RValue* v) {
    const size_t n = std::strlen(word);
    if (word[0] == '"') {
        const std::string inner = n >= 2 ? std::string(word + 1, n - 2) : std::string();
        RValue_InitString(v, inner.c_str());
        return;
    }
    if (std::strcmp(word, "global") == 0 && g_GlobalObject != nullptr) {
        RValue_FromObject(v, g_GlobalObject);
        return;
    }
    int32_t kind = -1;
    const int32_t asset = Asset_GetIndex(word, &kind);
    if (asset >= 0 && kind >= 0) {
        v->v64 = static_cast<int64_t>((static_cast<uint64_t>(kRefTypeAssetBase | uint32_t(kind)) << 32) |
                                      static_cast<uint32_t>(asset));
        v->flags = 0;
        v->kind = VALUE_REF;
        return;
    }
    if (std::strcmp(word, "true") == 0 || std::strcmp(word, "false") == 0) {
        RValue_FromBool(v, word[0] == 't');
        return;
    }
    double d = 0;
    if (String_ParseReal(word, &d)) {
        RValue_FromReal(v, d);
        return;
    }
    RValue_InitString(v, word);
}

// Word [start, end) of the line before the cursor: the run of
// non-whitespace characters.
int32_t WordStart(const char* buf, int32_t cursor) {
    int32_t start = cursor;
    while (start > 0 && !std::isspace(static_cast<unsigned char>(buf[start - 1]))) --start;
    return start;
}

bool Contains(const char* name, std::string_view word) {
    return name != nullptr && std::string_view(name).find(word) != std::string_view::npos;
}

}  // namespace
}  // namespace log_window


// --- the log text -----------------------------------------------------------------

void DebugOverlay_LogSink(const char* text) {
    if (text == nullptr) return;
    MutexHold hold(&g_ImGuiTextMutex);
    log_window::Append(text, std::strlen(text));
}

std::string DebugLog_Text() {
    MutexHold hold(&g_ImGuiTextMutex);
    return log_window::s_log.text != nullptr ? std::string(log_window::s_log.text, log_window::s_log.length) : std::string();
}

void DebugLog_Clear() {
    MutexHold hold(&g_ImGuiTextMutex);
    log_window::s_log.length = 0;
    if (log_window::s_log.text != nullptr) log_window::s_log.text[0] = '\0';
}

// --- the console ------------------------------------------------------------------

int32_t DebugConsole_SplitWords(char* line, std::vector<char*>* words) {
    int32_t count = 0;
    if (line == nullptr) return 0;
    char* p = line;
    for (;;) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p == '\0') break;
        char* start = p;
        bool quoted = false;
        while (*p != '\0' && (quoted || !std::isspace(static_cast<unsigned char>(*p)))) {
            if (*p == '"') quoted = !quoted;
            ++p;
        }
        if (*p != '\0') *p++ = '\0';
        if (words != nullptr) words->push_back(start);
        ++count;
    }
    return count;
}

void DebugConsole_Execute(int32_t count, char** words, bool silent) {
    if (count <= 0 || words == nullptr || words[0] == nullptr) return;
    const char* name = words[0];
    int32_t index = -1;
    if (!Function_Find(name, &index)) index = Script_FindByName(name);
    if (index >= 0) {
        std::vector<RValue> args(static_cast<size_t>(count));
        RValue_FromReal(&args[0], double(index));
        for (int32_t i = 1; i < count; ++i) log_window::ConvertWord(words[i], &args[size_t(i)]);
        RValue result;
        RValue_InitUndefined(&result);
        std::string text;
        {
            ScriptTry attempt;
            try {
                CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
                F_ScriptExecute(result, global, global, count, args.data());
                text = log_window::ValueText(&result);
            } catch (QXVNLException& e) {
                RValue caught;
                RValue_InitUnset(&caught);
                attempt.EnterCatch(e, &caught, nullptr, 0);
                text = log_window::ExceptionText(&caught);
                RValue_FreeIfCounted(&caught);
            } catch (...) {
                // Anything else: the root stack goes back as for a script
                // exception, and the console says so.
                RValue nothing;
                RValue_InitUndefined(&nothing);
                QXVNLException stand(&nothing);
                attempt.EnterCatch(stand, nullptr, nullptr, 0);
                text = "ERROR : unhandled exception";
            }
        }
        RValue_FreeIfCounted(&result);
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        if (!silent) log_window::ConsoleOut()->Output("%s\n", text.c_str());
        return;
    }
    const int32_t row = Variable_BuiltIn_Find(name);
    if (row < 0) {
        log_window::ConsoleOut()->Output("ERROR : unknown command \"%s\"\n", name);
        return;
    }
    RValue value;
    RValue_InitUnset(&value);
    std::string text;
    {
        ScriptTry attempt;
        try {
            // An instance row is an ordinary member of the global object:
            // its getter works on an instance's fields.
            CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
            if (Variable_BuiltIn_OffAnInstance(global, row)) {
                Variable_GetOnObject(g_GlobalObject, row, kBuiltinVariableNoIndex, &value, false, false);
            } else {
                Variable_BuiltIn_Get(global, row, kBuiltinVariableNoIndex, &value);
            }
            text = log_window::ValueText(&value);
        } catch (QXVNLException& e) {
            RValue caught;
            RValue_InitUnset(&caught);
            attempt.EnterCatch(e, &caught, nullptr, 0);
            text = log_window::ExceptionText(&caught);
            RValue_FreeIfCounted(&caught);
        }
    }
    RValue_FreeIfCounted(&value);
    if (!silent) log_window::ConsoleOut()->Output("%s\n", text.c_str());
}

void DebugConsole_BuildCandidates(VNLogWindow* window, const char* word, int32_t length) {
    if (window == nullptr) return;
    std::vector<std::string>& list = window->candidates;
    list.clear();
    if (word == nullptr || length < 0) return;
    log_window::s_searchWord.assign(word, static_cast<size_t>(length));
    const std::string_view w(log_window::s_searchWord);

    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) {
        const char* n = g_BuiltinFunctions[i].name;
        if (n == nullptr || n[0] == '@' || (n[0] != '\0' && n[1] == '@')) continue;
        if (log_window::Contains(n, w)) list.emplace_back(n);
    }
    for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) {
        if (log_window::Contains(g_BuiltinVariables[i].name, w)) list.emplace_back(g_BuiltinVariables[i].name);
    }
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        if (!Object_Exists(i)) continue;
        const char* n = Object_Name(i);
        if (log_window::Contains(n, w)) list.emplace_back(n);
    }
    const uint32_t* offsets = Wad_StringOffsets();
    const uint8_t* image = Wad_Image();
    const size_t imageSize = Wad_ImageSize();
    if (offsets != nullptr && image != nullptr) {
        std::unordered_set<std::string> seen(list.begin(), list.end());
        const uint32_t count = Wad_StringCount();
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = size_t(offsets[i]) + 4;
            if (at >= imageSize) continue;
            const char* s = reinterpret_cast<const char*>(image + at);
            const void* end = std::memchr(s, '\0', imageSize - at);
            if (end == nullptr) continue;
            const std::string_view text(s, static_cast<size_t>(static_cast<const char*>(end) - s));
            if (text.find_first_of(" \r\n@") != std::string_view::npos) continue;
            if (text.find(w) == std::string_view::npos) continue;
            if (!seen.insert(std::string(text)).second) continue;
            list.emplace_back(text);
        }
    }
    std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
        const std::string_view word(log_window::s_searchWord);
        const bool pa = std::string_view(a).substr(0, word.size()) == word;
        const bool pb = std::string_view(b).substr(0, word.size()) == word;
        if (pa != pb) return pa;
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    });
}

int DebugConsole_InputCallback(ImGuiInputTextCallbackData* data) {
    auto* window = static_cast<VNLogWindow*>(data->UserData);
    if (window == nullptr) return 0;
    switch (data->EventFlag) {
        case ImGuiInputTextFlags_CallbackCompletion: {
            const int32_t start = log_window::WordStart(data->Buf, data->CursorPos);
            const int32_t length = data->CursorPos - start;
            if (length >= 2 && length != window->previousWordLength) {
                window->previousWordLength = length;
                DebugConsole_BuildCandidates(window, data->Buf + start, length);
                if (!window->candidates.empty()) {
                    window->candidateListOpen = true;
                    window->highlighted = 0;
                    window->refocus = true;
                }
            }
            break;
        }
        case ImGuiInputTextFlags_CallbackHistory: {
            const bool up = data->EventKey == ImGuiKey_UpArrow;
            if (!up && data->EventKey != ImGuiKey_DownArrow) break;
            if (window->candidateListOpen) {
                const int32_t n = int32_t(window->candidates.size());
                if (n == 0) break;
                int32_t h = window->highlighted + (up ? -1 : 1);
                if (h < 0) h = n - 1;
                if (h >= n) h = 0;
                window->highlighted = h;
                window->scrollRequest = true;
                break;
            }
            if (window->historyLast == nullptr) break;
            LogText* c = window->historyCursor;
            if (c == nullptr) {
                c = window->historyLast;
            } else if (up) {
                c = c->prev != nullptr ? static_cast<LogText*>(c->prev) : window->historyLast;
            } else {
                c = c->next != nullptr ? static_cast<LogText*>(c->next) : window->historyFirst;
            }
            window->historyCursor = c;
            data->DeleteChars(0, data->BufTextLen);
            data->InsertChars(0, c->label.c_str());
            break;
        }
        case ImGuiInputTextFlags_CallbackAlways: {
            if (!window->candidateListOpen || window->chosen < 0) break;
            if (window->chosen < int32_t(window->candidates.size())) {
                const int32_t start = log_window::WordStart(data->Buf, data->CursorPos);
                data->DeleteChars(start, data->CursorPos - start);
                data->InsertChars(start, window->candidates[size_t(window->chosen)].c_str());
            }
            window->CloseCandidates();
            break;
        }
        default: break;
    }
    return 0;
}

// --- the window -------------------------------------------------------------------

VNLogWindow::VNLogWindow() : VNDebugWindowBase("Log", kDebugWindowLog) {}

VNLogWindow::~VNLogWindow() {
    for (DBGControl* e = historyFirst; e != nullptr;) {
        DBGControl* next = e->next;
        delete e;
        e = next;
    }
}

void VNLogWindow::CloseCandidates() {
    candidateListOpen = false;
    chosen = -1;
    highlighted = -1;
}

void VNLogWindow::AddHistory(LogText* entry) {
    entry->prev = historyLast;
    entry->next = nullptr;
    if (historyLast != nullptr) historyLast->next = entry;
    else historyFirst = entry;
    historyLast = entry;
}

void VNLogWindow::Draw() {
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_FirstUseEver);
    const bool expanded = ImGui::Begin("console", &visible);
    if (expanded) DrawExpanded();
    UpdateCollapsed();
    focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    ImGui::End();
    if (expanded && candidateListOpen) DrawCandidateList();
}

void VNLogWindow::DrawExpanded() {
    const ImGuiStyle& style = ImGui::GetStyle();
    g_ImGuiTextMutex.Lock();
    const float footer = style.ItemSpacing.y + ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("scrolling", ImVec2(0, -footer));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 1));
    if (log_window::s_log.text != nullptr) ImGui::TextUnformatted(log_window::s_log.text, log_window::s_log.text + log_window::s_log.length);
    if (scrollToBottom) ImGui::SetScrollHereY(1.0f);
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::Separator();

    if (ImGui::IsWindowAppearing() || refocus) ImGui::SetKeyboardFocusHere();
    refocus = false;

    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion |
                                ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways;
    if (candidateListOpen) flags |= ImGuiInputTextFlags_AlwaysOverwrite;
    ImGui::SetNextItemWidth(ImGui::GetWindowWidth() - 12 * style.ItemSpacing.x);
    const bool entered =
        ImGui::InputText("##Console", inputLine, sizeof inputLine, flags, &DebugConsole_InputCallback, this);
    m_fieldX = ImGui::GetItemRectMin().x;
    m_fieldBottom = ImGui::GetItemRectMax().y;
    m_fieldWidth = ImGui::GetItemRectSize().x;
    if (entered) {
        if (!candidateListOpen) {
            auto* entry = new LogText(inputLine);
            std::vector<char*> words;
            const int32_t count = DebugConsole_SplitWords(inputLine, &words);
            if (count > 0) {
                AddHistory(entry);
                log_window::ConsoleOut()->Output(">%s\n", entry->label.c_str());
                // The command runs without the log lock, so that threads it
                // waits for can still print.
                g_ImGuiTextMutex.Unlock();
                DebugConsole_Execute(count, words.data(), false);
                g_ImGuiTextMutex.Lock();
            } else {
                delete entry;
            }
            inputLine[0] = '\0';
            refocus = true;
            historyCursor = nullptr;
            candidateListOpen = false;
            highlighted = -1;
        } else {
            chosen = highlighted;
        }
    }
    if (chosen >= 0) ImGui::SetKeyboardFocusHere(-1);

    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::IsAnyItemActive() &&
        !ImGui::IsMouseClicked(0)) {
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            CloseCandidates();
            inputLine[0] = '\0';
        }
        ImGui::SetKeyboardFocusHere(-1);
    }

    ImGui::SameLine();
    if (ImGui::Button("Clear")) {
        log_window::s_log.length = 0;
        if (log_window::s_log.text != nullptr) log_window::s_log.text[0] = '\0';
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy")) {
        // The text was drawn above, before the button: it goes into the
        // capture here, which the window's end hands to the clipboard.
        ImGui::LogToClipboard(-1);
        if (log_window::s_log.text != nullptr) ImGui::LogText("%s", log_window::s_log.text);
    }
    g_ImGuiTextMutex.Unlock();
}

void VNLogWindow::DrawCandidateList() {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextWindowPos(ImVec2(m_fieldX, m_fieldBottom));
    ImGui::SetNextWindowSize(
        ImVec2(std::max(m_fieldWidth - 60.0f, 1.0f), 4 * ImGui::GetTextLineHeightWithSpacing() + 2 * style.WindowPadding.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoNav;
    ImGui::Begin("input_popup", nullptr, flags);
    ImGui::PushAllowKeyboardFocus(false);
    for (int32_t i = 0; i < int32_t(candidates.size()); ++i) {
        ImGui::PushID(i);
        const bool isHighlighted = i == highlighted;
        if (isHighlighted) ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 0, 0, 1));
        if (ImGui::Selectable(candidates[size_t(i)].c_str(), isHighlighted)) chosen = i;
        if (isHighlighted) {
            if (scrollRequest) {
                ImGui::SetScrollHereY(0.5f);
                scrollRequest = false;
            }
            ImGui::PopStyleColor();
        }
        ImGui::PopID();
    }
    ImGui::PopAllowKeyboardFocus();
    const bool popupFocused = ImGui::IsWindowFocused();
    ImGui::End();
    ImGui::PopStyleVar();
    if (!focused && !popupFocused) CloseCandidates();
}

VNDebugWindowBase* DebugWindow_NewLog() { return new VNLogWindow(); }
