/*
 * Shows message, question, text, login and file dialogs, by default by running zenity or kdialog
 * as a separate process. Modal calls go through RunModal, which polls the backend while window
 * messages are pumped. Asynchronous calls go through Queue, which links a request into the async
 * list and into s_queue; queued dialogs are shown one at a time, oldest first. PollShown collects
 * the answer, Post stores it in the request, and the result functions turn it into a map, take the
 * request off the queue and show the next one.
 */
#include "runner/IO/Dialogs.h"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "platform/win32/DialogHelper.h"
#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/Mutex.h"
#include "runner/CommandLine.h"
#include "runner/Support/DsContainers.h"
#include "runner/Win32/Win32_Process.h"
#include "runner/Win32/WindowState.h"

namespace dialogs {

// --- the helper programs ---------------------------------------------------------------

// 0 not looked for, 1 none, 2 zenity, 3 kdialog.
int32_t s_helperState = 0;
std::string s_helperPath;

bool DisplayExists() {
    if (g_RunnerHeadless) return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && x[0] != 0) || (w != nullptr && w[0] != 0);
}

// Looks for a helper once and caches the result, including a failure. State 1 is stored before the
// search, so a run without a display keeps it until Dialog_ForgetHelper resets it. zenity is
// preferred when both are installed.
int32_t Helper() {
    if (s_helperState == 0) {
        s_helperState = 1;
        if (DisplayExists()) {
            s_helperPath = win32::FindOnPath({"zenity"});
            if (!s_helperPath.empty()) {
                s_helperState = 2;
            } else {
                s_helperPath = win32::FindOnPath({"kdialog"});
                if (!s_helperPath.empty()) s_helperState = 3;
            }
        }
    }
    return s_helperState;
}

std::map<int64_t, win32::HelperProcess> s_running;
int64_t s_nextHandle = 1;
// Kept beside the process because the output can only be read once the dialog's kind is known.
std::map<int64_t, DialogSpec> s_specs;

// Starts the helper and hands out a new handle only on success; on failure *handle is left as it
// was. The display is checked again because Helper may return a result cached earlier.
bool HelperStart(const DialogSpec& spec, int64_t* handle) {
    if (!DisplayExists()) return false;
    const int32_t h = Helper();
    if (h < 2) return false;
    if (h == 3 && spec.kind == kDialogLogin) return false;  // kdialog has no login form
    win32::HelperProcess p;
    if (!win32::StartHelper(s_helperPath, Dialog_HelperArgs(h == 2, spec), &p)) return false;
    *handle = s_nextHandle++;
    s_running[*handle] = p;
    s_specs[*handle] = spec;
    return true;
}

// Returns true once there is an answer, false while the dialog is open. An unknown handle answers
// at once with a default DialogAnswer, so that a waiting loop ends instead of polling for ever. A
// finished dialog is dropped from both maps, so its answer can be read only once.
bool HelperPoll(int64_t handle, DialogAnswer* answer) {
    auto it = s_running.find(handle);
    if (it == s_running.end()) {
        *answer = DialogAnswer{};
        return true;
    }
    if (!win32::PollHelper(&it->second)) return false;
    *answer = Dialog_ReadAnswer(s_specs[handle], it->second.exitCode, it->second.output);
    s_running.erase(it);
    s_specs.erase(handle);
    return true;
}

void HelperCancel(int64_t handle) {
    auto it = s_running.find(handle);
    if (it == s_running.end()) return;
    win32::StopHelper(&it->second);
    s_running.erase(it);
    s_specs.erase(handle);
}

const DialogBackend kHelperBackend = {HelperStart, HelperPoll, HelperCancel};
const DialogBackend* s_backend = &kHelperBackend;

void PumpMessages() {
    if (!g_RunnerHeadless && SDL_WasInit(SDL_INIT_VIDEO) != 0) Win32_PumpMessages();
}

// Shows a dialog and waits for its answer, the window's messages pumped.
DialogAnswer RunModal(const DialogSpec& spec) {
    Win32_PrepareForSystemDialog();
    int64_t handle = -1;
    DialogAnswer answer;
    if (!s_backend->start(spec, &handle)) return answer;  // code 2
    // Blocks until the backend has an answer. The 10 ms sleep keeps the loop from using a whole
    // processor core, and the pump keeps the window's messages moving.
    while (!s_backend->poll(handle, &answer)) {
        if (g_DialogPump != nullptr) g_DialogPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return answer;
}

bool CanUseMessageBox() { return !g_RunnerHeadless && SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// The SDL message box for messages and questions when no helper shows them:
// 0 OK / Yes, 1 No or closed.
int32_t MessageBoxAnswer(const DialogSpec& spec) {
    if (spec.kind == kDialogMessage) {
        static const char* const kOk[1] = {"OK"};
        win32::ShowMessageBox(Window_Handle(), spec.title.c_str(), spec.text.c_str(), kOk, 1);
        return 0;
    }
    static const char* const kButtons[2] = {"Yes", "No"};
    const int pressed = win32::ShowMessageBox(Window_Handle(), spec.title.c_str(), spec.text.c_str(), kButtons, 2);
    return pressed == 0 ? 0 : 1;
}

// --- the table's entries -----------------------------------------------------------------

int ShowMessage(const char* text) {
    DialogSpec spec;
    spec.kind = kDialogMessage;
    const char* caption = GR_Window_GetCaption();
    spec.title = caption != nullptr ? caption : "";
    spec.text = text != nullptr ? text : "";
    const DialogAnswer a = RunModal(spec);
    // Without a helper: the message box (which logs when it cannot be shown).
    if (a.code == 2) return Win32_ShowMessage(spec.text.c_str());
    return 1;  // closed in any way: OK
}

int ShowQuestion(const char* caption, const char* text) {
    return InputQuery_Question(caption, text) ? 1 : 0;
}

bool GetString(const char* caption, const char* prompt, const char* defaultText, std::string* out) {
    return InputQuery_GetString(caption, prompt, defaultText, out);
}

bool FileDialog(bool save, const char* filter, const char* name, const char* directory, const char* title,
                std::string* out) {
    return save ? Dialog_GetSaveFileName(filter, name, directory, title, out)
                : Dialog_GetOpenFileName(filter, name, directory, title, out);
}

int32_t MessageAsync(const char* caption, const char* text, bool question) {
    return question ? InputQuery_QuestionAsync(caption, text) : InputQuery_MessageAsync(caption, text);
}
int32_t StringAsync(const char* caption, const char* prompt, const char* defaultText, bool) {
    return InputQuery_GetStringAsync(caption, prompt, defaultText);
}
int32_t LoginAsync(const char*, const char* name, const char* password) {
    return InputQuery_LoginAsync(name, password);
}

const DialogTable kDefault = {ShowMessage, ShowQuestion, GetString, FileDialog, MessageAsync, StringAsync, LoginAsync};
const DialogTable* g_dialogTable = &kDefault;

// --- the queue of asynchronous dialogs ---------------------------------------------------

DIALOG_REQ_CONTEXT* s_queue = nullptr;  // newest first

// Walks the links rather than the nodes, so the newest request at the head is removed like any
// other. A request not in the queue is left alone, which lets both Finish and Cleanup call this
// for the same one.
void Unqueue(DIALOG_REQ_CONTEXT* r) {
    for (DIALOG_REQ_CONTEXT** p = &s_queue; *p != nullptr; p = &(*p)->nextDialog) {
        if (*p == r) {
            *p = r->nextDialog;
            r->nextDialog = nullptr;
            return;
        }
    }
}

// New requests go in at the head, so the oldest is the last node. Returns null for an empty queue.
DIALOG_REQ_CONTEXT* Oldest() {
    DIALOG_REQ_CONTEXT* r = s_queue;
    while (r != nullptr && r->nextDialog != nullptr) r = r->nextDialog;
    return r;
}

// The answer of a dialog handed to its request.
void Post(DIALOG_REQ_CONTEXT* r, const DialogAnswer& a) {
    const bool ok = a.code == 0;
    switch (r->kind) {
        case kDialogInput:
            InputQuery_PostResult(r->id, ok ? 1 : 0, ok ? a.text : std::string());
            break;
        case kDialogQuestion:
            // A yes is stored as "1" and a no as empty text, so the map's value reads 1 or 0.
            InputQuery_PostResult(r->id, ok ? 1 : 0, ok ? "1" : "");
            break;
        case kDialogMessage:
            // Closed in any way it counts as read; headless it was not shown.
            InputQuery_PostResult(r->id, a.code == 2 ? 0 : 1, a.code == 2 ? "" : "OK");
            break;
        case kDialogLogin:
            if (ok) {
                // The name's length travels with the text, so a name that contains # is still
                // split in the right place.
                InputQuery_PostLogin(r->id, static_cast<int32_t>(a.text.size()), a.text + "#" + a.password, true);
            } else {
                InputQuery_PostLogin(r->id, 0, std::string(), false);
            }
            break;
        default:
            break;
    }
}

void PollShown(HTTP_REQ_CONTEXT* base) {
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(base);
    if (!r->shown || r->state == kAsyncStateFinished) return;
    DialogAnswer a;
    if (s_backend->poll(r->handle, &a)) {
        // The backend has finished with this handle, so it is cleared to stop Cleanup from
        // cancelling it.
        r->handle = -1;
        Post(r, a);
    }
}

// The queued dialog of that id, or null.
DIALOG_REQ_CONTEXT* Queued(int32_t id) {
    for (DIALOG_REQ_CONTEXT* r = s_queue; r != nullptr; r = r->nextDialog)
        if (r->id == id) return r;
    return nullptr;
}

void Show(int32_t id, const DialogSpec& spec) {
    DIALOG_REQ_CONTEXT* r = Queued(id);
    if (r == nullptr) return;
    // Marked before the start, so that InputQuery_ShowNext will not show the same request again.
    r->shown = true;
    if (s_backend->start(spec, &r->handle)) return;
    // Cannot be shown: a message or question may still use the message box;
    // everything else answers as cancelled.
    DialogAnswer a;
    if ((r->kind == kDialogMessage || r->kind == kDialogQuestion) && CanUseMessageBox()) a.code = MessageBoxAnswer(spec);
    r->handle = -1;
    Post(r, a);
}

// dataLength may count a terminator that data does not hold, so the smaller length wins: "abc" has
// dataLength 4 but size 3, and 3 characters are returned.
std::string DataText(const DIALOG_REQ_CONTEXT* r) {
    const size_t n = static_cast<size_t>(r->dataLength) < r->data.size() ? static_cast<size_t>(r->dataLength)
                                                                          : r->data.size();
    return r->data.substr(0, n);
}

// The request has to leave the queue first; otherwise InputQuery_ShowNext would find it as the
// oldest, already shown, and would not open the next dialog.
int32_t Finish(DIALOG_REQ_CONTEXT* r) {
    Unqueue(r);
    InputQuery_ShowNext();
    return kDialogEventKind;
}

int32_t InputQuery_InputResult(HTTP_REQ_CONTEXT* base, void*, int32_t* map) {
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const std::string text = DataText(r);
    *map = CreateDsMap(0);
    DsMap_AddReal(*map, "id", r->id);
    DsMap_AddString(*map, "result", text.c_str());
    // Text that does not start with a number gives 0, and "12abc" gives 12.
    DsMap_AddReal(*map, "value", std::strtod(text.c_str(), nullptr));
    DsMap_AddReal(*map, "status", r->httpStatus);
    return Finish(r);
}

// A question's answer reads as a text input's ("1" for yes).
int32_t InputQuery_QuestionResult(HTTP_REQ_CONTEXT* base, void* user, int32_t* map) {
    return InputQuery_InputResult(base, user, map);
}

int32_t InputQuery_MessageResult(HTTP_REQ_CONTEXT* base, void*, int32_t* map) {
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(base);
    *map = CreateDsMap(0);
    DsMap_AddReal(*map, "id", r->id);
    DsMap_AddReal(*map, "status", r->httpStatus);
    return Finish(r);
}

int32_t InputQuery_LoginResult(HTTP_REQ_CONTEXT* base, void*, int32_t* map) {
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const size_t n = static_cast<size_t>(r->dataLength) < r->data.size() ? static_cast<size_t>(r->dataLength)
                                                                          : r->data.size();
    const std::string user = r->data.substr(0, n);
    // One character after the name is skipped, the separator. "bob#pw" with length 3 gives "bob"
    // and then "pw" from position 4; with nothing after the separator the password is empty.
    const std::string password = r->data.size() > n + 1 ? r->data.substr(n + 1) : std::string();
    *map = CreateDsMap(0);
    DsMap_AddString(*map, "username", user.c_str());
    DsMap_AddString(*map, "password", password.c_str());
    DsMap_AddReal(*map, "id", r->id);
    DsMap_AddReal(*map, "status", r->httpStatus);
    return Finish(r);
}

// The end of a request (delivered, or dropped at the end of a game): a
// dialog still shown is closed.
void Cleanup(HTTP_REQ_CONTEXT* base) {
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(base);
    // Once an answer was collected the handle is -1, so only a dialog still open is cancelled.
    if (r->handle >= 0) s_backend->cancel(r->handle);
    r->handle = -1;
    Unqueue(r);
}

// Creates the request and returns its id. The texts depend on the kind: title, text and default
// text, but user name and password for a login. Null texts become empty.
int32_t Queue(int32_t kind, const char* a, const char* b, const char* c) {
    Win32_PrepareForSystemDialog();
    auto* r = new DIALOG_REQ_CONTEXT();
    r->kind = kind;
    r->text1 = a != nullptr ? a : "";
    r->text2 = b != nullptr ? b : "";
    r->text3 = c != nullptr ? c : "";
    r->process = kind == kDialogLogin      ? InputQuery_LoginResult
                 : kind == kDialogMessage  ? InputQuery_MessageResult
                 : kind == kDialogQuestion ? InputQuery_QuestionResult
                                           : InputQuery_InputResult;
    r->perFrame = PollShown;
    r->cleanup = Cleanup;
    r->state = 1;
    r->id = Async_NewRequestId();
    const int32_t id = r->id;
    // The request must be in the async list before it can be shown: a dialog that fails to start
    // is answered at once, and FindRequest looks there.
    Async_LinkRequest(r, false);
    const bool wasEmpty = s_queue == nullptr;
    r->nextDialog = s_queue;
    s_queue = r;
    if (wasEmpty) InputQuery_ShowNext();
    return id;
}

// Comparing perFrame with PollShown picks out the requests made by Queue, which makes the downcast
// valid even if the async list holds other kinds.
DIALOG_REQ_CONTEXT* FindRequest(int32_t id) {
    struct Search {
        int32_t id;
        DIALOG_REQ_CONTEXT* found;
    } s{id, nullptr};
    Async_ForEachRequest(
        [](HTTP_REQ_CONTEXT* r, void* user) {
            auto* s = static_cast<Search*>(user);
            if (s->found == nullptr && r->id == s->id && r->perFrame == PollShown)
                s->found = static_cast<DIALOG_REQ_CONTEXT*>(r);
        },
        &s);
    return s.found;
}

// Looks at the last path component only, so "/a.b/save" has no extension. Any dot in it counts,
// also a leading one.
bool EndsWithExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.find('.') != std::string::npos;
}

// Runs the file dialog for both open and save. *out is written only when a name was chosen.
bool FileName(bool save, const char* filter, const char* name, const char* directory, const char* title,
              std::string* out) {
    DialogSpec spec;
    spec.kind = save ? kDialogSaveFile : kDialogOpenFile;
    spec.filter = filter != nullptr ? filter : "";
    spec.name = Dialog_CutName(name != nullptr ? name : "");
    spec.directory = directory != nullptr ? directory : "";
    spec.title = title != nullptr ? title : "";
    char cwd[4096];
    // The working directory is noted before the dialog and put back after it, so that relative
    // paths keep their meaning if it changed meanwhile.
    const bool haveCwd = getcwd(cwd, sizeof cwd) != nullptr;
    const DialogAnswer a = RunModal(spec);
    if (haveCwd && chdir(cwd) != 0) g_DebugConsole->Output("Unable to restore the current directory\n");
    if (a.code == 2) {
        g_DebugConsole->Output("The %s dialog cannot be shown on this platform\n", save ? "save-file" : "open-file");
        return false;
    }
    if (a.code != 0 || a.text.empty()) return false;
    std::string chosen = a.text;
    if (save) {
        const std::string ext = Dialog_DefaultExtension(spec.filter);
        // With the filter "Text|*.txt", saving as "notes" gives "notes.txt", while "notes.md" is
        // kept.
        if (!ext.empty() && !EndsWithExtension(chosen)) chosen += "." + ext;
    }
    *out = chosen;
    return true;
}

}  // namespace dialogs

using namespace dialogs;

void (*g_DialogPump)() = PumpMessages;

const DialogTable* Dialog_Table() { return dialogs::g_dialogTable; }
// Null restores the default. Only the pointer is kept, so a table passed in has to outlive its
// use.
void Dialog_SetTable(const DialogTable* table) { dialogs::g_dialogTable = table != nullptr ? table : &dialogs::kDefault; }
const DialogTable* Dialog_DefaultTable() { return &dialogs::kDefault; }
// Null restores the helper backend. Handles belong to the backend that issued them, so the backend
// should be changed only while no dialog is open.
void Dialog_SetBackend(const DialogBackend* backend) { s_backend = backend != nullptr ? backend : &kHelperBackend; }
const DialogBackend* Dialog_HelperBackend() { return &kHelperBackend; }
void Dialog_ForgetHelper() {
    s_helperState = 0;
    s_helperPath.clear();
}

// Builds the argument list, with the program name first as argv[0]. The kdialog half has no login
// case because HelperStart turns that combination down earlier.
std::vector<std::string> Dialog_HelperArgs(bool zenity, const DialogSpec& s) {
    std::vector<std::string> a;
    if (zenity) {
        a.push_back("zenity");
        switch (s.kind) {
            case kDialogInput:
                a.insert(a.end(), {"--entry", "--title=" + s.title, "--text=" + s.text, "--entry-text=" + s.defaultText});
                break;
            case kDialogQuestion:
                // Without --no-markup zenity would interpret the text as markup instead of showing
                // it literally.
                a.insert(a.end(), {"--question", "--no-markup", "--title=" + s.title, "--text=" + s.text});
                break;
            case kDialogMessage:
                a.insert(a.end(), {"--info", "--no-markup", "--title=" + s.title, "--text=" + s.text});
                break;
            case kDialogLogin:
                // The two fields come back joined by the separator, a control character that is
                // not normally typed, and Dialog_ReadAnswer splits at the same one.
                a.insert(a.end(), {"--forms", "--title=" + s.title, "--text=" + s.title, "--add-entry=Username",
                                   "--add-password=Password", "--separator=\x1f"});
                break;
            default: {
                a.push_back("--file-selection");
                if (s.kind == kDialogSaveFile) a.insert(a.end(), {"--save", "--confirm-overwrite"});
                if (!s.title.empty()) a.push_back("--title=" + s.title);
                std::string start = s.directory;
                if (!start.empty() && start.back() != '/') start += '/';
                if (!start.empty() || !s.name.empty()) a.push_back("--filename=" + start + s.name);
                for (const FileFilter& f : Dialog_ConvertFilter(s.filter)) {
                    std::string text = "--file-filter=" + f.description + " |";
                    for (const std::string& p : f.patterns) text += " " + p;
                    a.push_back(text);
                }
                break;
            }
        }
        return a;
    }
    a.push_back("kdialog");
    if (!s.title.empty()) a.push_back("--title=" + s.title);
    switch (s.kind) {
        case kDialogInput:
            // The -- ends the options, so a default text that starts with a dash is not taken for
            // one.
            a.insert(a.end(), {"--inputbox=" + s.text, "--", s.defaultText});
            break;
        case kDialogQuestion:
            a.push_back("--yesno=" + s.text);
            break;
        case kDialogMessage:
            a.push_back("--msgbox=" + s.text);
            break;
        default: {
            std::string start = s.directory;
            if (!start.empty() && start.back() != '/') start += '/';
            a.push_back((s.kind == kDialogSaveFile ? "--getsavefilename=" : "--getopenfilename=") + start + s.name);
            std::string filters;
            // kdialog takes all filters in one argument, one per line, such as Text (*.txt
            // *.text).
            for (const FileFilter& f : Dialog_ConvertFilter(s.filter)) {
                if (!filters.empty()) filters += "\n";
                filters += f.description + " (";
                for (size_t i = 0; i < f.patterns.size(); ++i) filters += (i ? " " : "") + f.patterns[i];
                filters += ")";
            }
            if (!filters.empty()) a.insert(a.end(), {"--", filters});
            break;
        }
    }
    return a;
}

// Exit code 0 is an answer, 1 a cancel, and anything else counts as not shown. The answer text is
// filled in only for code 0.
DialogAnswer Dialog_ReadAnswer(const DialogSpec& spec, int32_t exitCode, const std::string& output) {
    DialogAnswer a;
    a.code = exitCode == 0 ? 0 : exitCode == 1 ? 1 : 2;
    if (a.code != 0) return a;
    std::string text = output;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (spec.kind == kDialogLogin) {
        const size_t sep = text.find('\x1f');
        a.text = text.substr(0, sep);
        if (sep != std::string::npos) a.password = text.substr(sep + 1);
    } else {
        a.text = text;
    }
    return a;
}

// Splits at bars into pairs of description and pattern list. "Text|*.txt; *.text|All|*.*" gives
// two filters, the first with two patterns. A last part without a partner and a filter without
// patterns are dropped.
std::vector<FileFilter> Dialog_ConvertFilter(const std::string& filter) {
    std::vector<FileFilter> out;
    size_t pos = 0;
    std::vector<std::string> parts;
    while (pos <= filter.size()) {
        const size_t bar = filter.find('|', pos);
        parts.push_back(filter.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileFilter f;
        f.description = parts[i];
        size_t p = 0;
        const std::string& list = parts[i + 1];
        while (p <= list.size()) {
            const size_t semi = list.find(';', p);
            std::string pattern = list.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
            while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
            while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
            if (!pattern.empty()) f.patterns.push_back(pattern);
            if (semi == std::string::npos) break;
            p = semi + 1;
        }
        if (!f.patterns.empty()) out.push_back(f);
    }
    return out;
}

// Takes the text after the first dot behind the first bar, up to the next ; or |, so
// "Text|*.txt;*.md" gives "txt". Without a bar or a dot the result is empty.
std::string Dialog_DefaultExtension(const std::string& filter) {
    const size_t bar = filter.find('|');
    if (bar == std::string::npos) return std::string();
    const size_t dot = filter.find('.', bar + 1);
    if (dot == std::string::npos) return std::string();
    const size_t end = filter.find_first_of(";|", dot + 1);
    std::string ext = filter.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    // "*.*" names no extension.
    if (ext.find_first_of("*?") != std::string::npos) return std::string();
    return ext;
}

// Keeps names to at most 259 bytes without splitting a UTF-8 character. If the byte at index 259
// is a continuation byte, n moves back to that character's first byte, so the whole character is
// dropped.
std::string Dialog_CutName(const std::string& name) {
    if (name.size() < 260) return name;
    size_t n = 259;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

bool Dialog_GetOpenFileName(const char* filter, const char* name, const char* directory, const char* title,
                            std::string* out) {
    return FileName(false, filter, name, directory, title, out);
}
bool Dialog_GetSaveFileName(const char* filter, const char* name, const char* directory, const char* title,
                            std::string* out) {
    return FileName(true, filter, name, directory, title, out);
}

int32_t InputQuery_GetStringAsync(const char* title, const char* prompt, const char* defaultText) {
    return Queue(kDialogInput, title, prompt, defaultText);
}
int32_t InputQuery_QuestionAsync(const char* title, const char* text) {
    return Queue(kDialogQuestion, title, text, nullptr);
}
int32_t InputQuery_MessageAsync(const char* title, const char* text) {
    return Queue(kDialogMessage, title, text, nullptr);
}
int32_t InputQuery_LoginAsync(const char* userName, const char* password) {
    return Queue(kDialogLogin, userName, password, nullptr);
}

// Shows the oldest request unless it has already been shown, which keeps dialogs one at a time and
// in order. Nothing happens on an empty queue.
void InputQuery_ShowNext() {
    const DIALOG_REQ_CONTEXT* r = Oldest();
    if (r == nullptr || r->shown) return;
    switch (r->kind) {
        case kDialogInput: InputQuery_ShowInputAsync(r->text1.c_str(), r->text2.c_str(), r->text3.c_str(), r->id); break;
        case kDialogQuestion: InputQuery_ShowQuestionAsync(r->text1.c_str(), r->text2.c_str(), r->id); break;
        case kDialogMessage: InputQuery_ShowMessageAsync(r->text1.c_str(), r->text2.c_str(), r->id); break;
        case kDialogLogin: InputQuery_ShowLoginAsync(r->text1.c_str(), r->text2.c_str(), r->id); break;
        default: break;
    }
}

void InputQuery_ShowInputAsync(const char* title, const char* prompt, const char* defaultText, int32_t id) {
    DialogSpec spec;
    spec.kind = kDialogInput;
    spec.title = title;
    spec.text = prompt;
    spec.defaultText = defaultText;
    Show(id, spec);
}

void InputQuery_ShowQuestionAsync(const char* title, const char* text, int32_t id) {
    DialogSpec spec;
    spec.kind = kDialogQuestion;
    spec.title = title;
    spec.text = text;
    Show(id, spec);
}

void InputQuery_ShowMessageAsync(const char* title, const char* text, int32_t id) {
    DialogSpec spec;
    spec.kind = kDialogMessage;
    spec.title = title;
    spec.text = text;
    Show(id, spec);
}

void InputQuery_ShowLoginAsync(const char* userName, const char* password, int32_t id) {
    DialogSpec spec;
    spec.kind = kDialogLogin;
    spec.title = "Login";
    spec.defaultText = userName;
    spec.password = password;
    Show(id, spec);
}

// Stores an answer and marks the request finished. The lock covers both the search and the writes.
// An id without a dialog request is ignored.
void InputQuery_PostResult(int32_t id, int32_t ok, const std::string& text) {
    MutexHold hold(Async_Mutex());
    DIALOG_REQ_CONTEXT* r = FindRequest(id);
    if (r == nullptr) return;
    r->state = kAsyncStateFinished;
    r->httpStatus = ok;
    r->data = text;
    // One more than the text, counting a terminator as in a C string; DataText takes it off again.
    r->dataLength = static_cast<int32_t>(text.size()) + 1;
}

// httpStatus tells the outcomes of a login apart: name length plus 1 when a name was given, 1 when
// confirmed with an empty one, and 0 when cancelled.
void InputQuery_PostLogin(int32_t id, int32_t n, const std::string& text, bool confirmed) {
    MutexHold hold(Async_Mutex());
    DIALOG_REQ_CONTEXT* r = FindRequest(id);
    if (r == nullptr) return;
    r->state = kAsyncStateFinished;
    r->data = text;
    r->dataLength = n;
    r->httpStatus = n;
    if (n > 0 && static_cast<size_t>(n) < r->data.size()) {
        // The separator becomes a null, so "bob#pw" with n 3 turns into two C strings and the
        // status is 4.
        r->data[static_cast<size_t>(n)] = 0;
        r->httpStatus = n + 1;
    } else if (confirmed) {
        // Confirmed with an empty name: told apart from Cancel.
        if (!r->data.empty() && r->data[0] == '#') r->data[0] = 0;
        r->httpStatus = 1;
    }
}

// *out keeps its value unless the dialog was confirmed; confirmed empty text still returns true.
bool InputQuery_GetString(const char* title, const char* prompt, const char* defaultText, std::string* out) {
    DialogSpec spec;
    spec.kind = kDialogInput;
    spec.title = title != nullptr ? title : "";
    spec.text = prompt != nullptr ? prompt : "";
    spec.defaultText = defaultText != nullptr ? defaultText : "";
    const DialogAnswer a = RunModal(spec);
    if (a.code == 2) g_DebugConsole->Output("The text-input dialog cannot be shown on this platform\n");
    if (a.code != 0) return false;
    *out = a.text;
    return true;
}

// Returns true only for yes. When no helper can show the question it falls back to the message
// box; where that cannot be used either, it logs the text and answers no.
bool InputQuery_Question(const char* title, const char* text) {
    DialogSpec spec;
    spec.kind = kDialogQuestion;
    spec.title = title != nullptr ? title : "";
    spec.text = text != nullptr ? text : "";
    DialogAnswer a = RunModal(spec);
    if (a.code == 2) {
        if (!CanUseMessageBox()) {
            g_DebugConsole->Output("show_question cannot be shown: %s\n", spec.text.c_str());
            return false;
        }
        a.code = MessageBoxAnswer(spec);
    }
    const bool yes = a.code == 0;
    g_DebugConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

// Counts the dialog on screen as well, since it stays queued until Finish or Cleanup removes it.
int32_t InputQuery_QueueLength() {
    int32_t n = 0;
    for (DIALOG_REQ_CONTEXT* r = s_queue; r != nullptr; r = r->nextDialog) ++n;
    return n;
}
