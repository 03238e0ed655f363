// The http_* builtins: they start requests (runner/IO/Http.h) and answer the
// request's id at once; the result arrives as an Other event 62 whose map
// one of the three result builders makes.
#include "runner/Function/Function_Http.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferAsync.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/CommandLine.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_File.h"
#include "runner/IO/Http.h"
#include "runner/IO/LoadSave.h"
#include "runner/Support/DsContainers.h"

namespace http_builtins {

// Checks a script's request, starts it, and later turns the answer into the map for the async
// event. Each request builtin begins with RequestUrl, which sets the result to -1, so a return
// before the request starts reports failure. The builtin then picks a result builder and user data
// that travel with the request: nothing for text, a copied path for a file, a buffer index for a
// buffer. The builders share AddCommon and differ in what they do with the body.
constexpr int32_t kSubTypeHttp = 62;

// Returns true after raising the error, and the caller must then return without doing its work.
bool Refused(const char* name) {
    if (!g_WallpaperMode) return false;
    Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

// Steps 1 to 3 of every request builtin: the URL, or null.
const char* RequestUrl(const char* name, RValue& result, int32_t argc, RValue* args) {
    // Set before any check, so the early returns here and in the callers all leave -1 as the
    // answer.
    RValue_SetReal(&result, -1);
    if (Refused(name)) return nullptr;
    // Set before the URL is checked, so a call with a bad URL counts as use too.
    g_HttpUsed = true;
    // A first argument that is not a string ends quietly with -1, before any conversion is tried.
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING) return nullptr;
    const char* url = Arg_GetString(argc, args, 0);
    if (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0) return nullptr;
    return url;
}

void AddCommon(int32_t map, HTTP_REQ_CONTEXT_FULL* c) {
    DsMap_AddReal(map, "id", c->id);
    // The map always gets a url key, with an empty text when the request holds none.
    DsMap_AddString(map, "url", c->url != nullptr ? c->url : "");
    DsMap_AddReal(map, "http_status", c->httpStatus);
    DsMap_AddReal(map, "response_headers", c->headerMap);
}

int32_t TextResult(HTTP_REQ_CONTEXT* request, void*, int32_t* mapIndex) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(request);
    const int32_t map = DsMap_Create();
    AddCommon(map, c);
    // The text ends at the first NUL, as a C string would.
    std::string body(reinterpret_cast<const char*>(c->buffer.data()), c->buffer.size());
    body.resize(std::strlen(body.c_str()));
    DsMap_AddString(map, "result", body.c_str());
    // Status follows complete alone. The server's code is not looked at here; a script finds it
    // under http_status.
    DsMap_AddReal(map, "status", c->complete != 0 ? 0 : -1);
    *mapIndex = map;
    return kSubTypeHttp;
}

// Only a complete body replaces the file: a failed request leaves what was
// there.
int32_t FileResult(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(request);
    const char* path = static_cast<const char*>(userData);
    const int32_t map = DsMap_Create();
    AddCommon(map, c);
    // The path is reported whether or not the file gets written, so a script must look at status
    // before it uses the file.
    DsMap_AddString(map, "result", path != nullptr ? path : "");
    bool written = false;
    // The size is passed on as an int32_t, so a body above 2147483647 bytes is not written and
    // reports -1.
    if (c->complete != 0 && path != nullptr && c->buffer.size() <= 0x7FFFFFFF) {
        // An empty vector may give a null data pointer, so an empty body is written from this byte
        // with length 0.
        static const uint8_t kNothing = 0;
        written = LoadSave_WriteSaveFile(path, c->buffer.empty() ? &kNothing : c->buffer.data(),
                                         int32_t(c->buffer.size()));
    }
    // Zero needs both a complete body and a successful write.
    DsMap_AddReal(map, "status", written ? 0 : -1);
    *mapIndex = map;
    return kSubTypeHttp;
}

void FreeUserText(HTTP_REQ_CONTEXT* request) {
    // Frees the path that F_HttpGetFile copied with strdup. Clearing the pointer makes a second
    // call harmless, since free accepts null.
    std::free(request->userData);
    request->userData = nullptr;
}

int32_t BufferResult(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_FULL*>(request);
    // The pointer holds the buffer's index itself, as F_HttpRequest stored it. It points at no
    // memory, so there is nothing to free.
    const auto index = int32_t(reinterpret_cast<intptr_t>(userData));
    const int32_t map = DsMap_Create();
    AddCommon(map, c);
    // Stays -1 when the buffer can no longer be found.
    double position = -1;
    if (IBuffer* b = Buffer_FromIndex(index)) {
        // An empty body skips the copy and gives -1, which leaves the buffer's position alone; the
        // result is then the position it already had.
        const int64_t end = c->buffer.empty()
                                ? -1
                                : IBuffer::CopyMemoryToBuffer(b, c->buffer.data(), int64_t(c->buffer.size()), 0, -1,
                                                              b->m_Position, true, false, false);
        if (end >= 0) b->m_Position = uint32_t(end);
        position = b->m_Position;
    }
    DsMap_AddReal(map, "result", position);
    // Both sizes are the number of bytes received, not a length announced by the server.
    DsMap_AddReal(map, "contentLength", double(c->buffer.size()));
    DsMap_AddReal(map, "sizeDownloaded", double(c->buffer.size()));
    DsMap_AddReal(map, "status", c->complete != 0 ? 0 : -1);
    // Gives back the use that F_HttpRequest took. It runs for failed requests as well; otherwise
    // the count would never come down again.
    Buffer_DecrementUseCount(index);
    *mapIndex = map;
    return kSubTypeHttp;
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// A Content-Length value: digits only (white space around them allowed).
bool ReadLength(const char* text, int64_t* out) {
    while (*text == ' ' || *text == '\t') ++text;
    // strtoull would accept a sign and turn "-1" into a huge number, so the first character must
    // be a digit. The cast is needed because isdigit is undefined for negative char values.
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    // Refuses trailing text such as "12abc". A number too long for strtoull comes back as its
    // maximum, which is above INT64_MAX and so is refused too.
    if (*end != '\0' || v > uint64_t(INT64_MAX)) return false;
    *out = int64_t(v);
    return true;
}

}  // namespace http_builtins

using namespace http_builtins;

// Builds the header text in two passes, because the length limit is only known once all pairs have
// been seen. Returns false when a pair cannot be sent; text is then still empty, but the other
// outputs may already have changed. A negative index or missing map is no error: it gives true, no
// headers and a limit of -1.
bool HTTP_BuildHeaders(int32_t mapIndex, std::string* text, int64_t* lengthLimit, bool* cookies) {
    text->clear();
    *lengthLimit = -1;
    *cookies = false;
    // Held until the function returns, so the map stays locked for the whole walk.
    DsMutexHold ds;
    CDS_Map* map = mapIndex >= 0 ? GetDsMap(mapIndex) : nullptr;
    if (map == nullptr) return true;
    struct Line {
        std::string key, value;
        bool exactLength;
    };
    std::vector<Line> lines;
    for (DsMapPair* p = map->FindFirst(); p != nullptr; p = map->FindNext(&p->key)) {
        const std::string key = Arg_GetString(1, &p->key, 0);
        const std::string value = Arg_GetString(1, &p->value, 0);
        // A line break would let a value start a header (or a request) of its own.
        if (HasLineBreak(key.c_str()) || HasLineBreak(value.c_str())) return false;
        const bool isString = RValue_Kind(&p->key) == VALUE_STRING;
        if (isString && strcasecmp(key.c_str(), "Content-Length") == 0) {
            int64_t n = 0;
            if (!ReadLength(value.c_str(), &n)) return false;
            // Keys that differ only in case can both be in the map, and the smallest length wins:
            // 10 and 4 give 4.
            if (*lengthLimit < 0 || n < *lengthLimit) *lengthLimit = n;
        }
        if (isString && strcasecmp(key.c_str(), "Cookie") == 0) *cookies = true;
        // The line with this exact key is written from the parsed number instead of its text, so "
        // 12 " goes out as 12.
        lines.push_back({key, value, key == "Content-Length"});
    }
    for (const Line& l : lines) {
        *text += l.key + ": " + (l.exactLength ? std::to_string(*lengthLimit) : l.value) + "\r\n";
    }
    return true;
}

namespace http_builtins {

void F_HttpGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* url = RequestUrl("http_get", result, argc, args);
    if (url == nullptr) return;
    // The id is read before the request starts, because starting it uses the id up. Keep the two
    // lines together: another request started in between would take this id.
    RValue_SetReal(&result, HTTP_PeekNextId());
    HTTP_Get(url, TextResult, nullptr, nullptr, g_HttpConnectTimeout);
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* url = RequestUrl("http_get_file", result, argc, args);
    if (url == nullptr) return;
    char path[1024];
    // A path that cannot be resolved, or resolves to nothing, starts no request and leaves -1.
    if (LoadSave_ResolveWritePath(path, sizeof path, Arg_GetString(argc, args, 1)) != 0 || path[0] == '\0') return;
    // The folder is made now, so it exists when FileResult writes the file later.
    File_CreateDirectoryFor(path);
    RValue_SetReal(&result, HTTP_PeekNextId());
    // path is a local array that is gone when this function returns, while the request lives on.
    // The request therefore gets its own copy, which FreeUserText releases.
    HTTP_Get(url, FileResult, FreeUserText, strdup(path), g_HttpConnectTimeout);
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* url = RequestUrl("http_post_string", result, argc, args);
    if (url == nullptr) return;
    RValue_SetReal(&result, HTTP_PeekNextId());
    HTTP_Post(url, Arg_GetString(argc, args, 1), TextResult, nullptr, nullptr, g_HttpConnectTimeout);
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* url = RequestUrl("http_request", result, argc, args);
    if (url == nullptr) return;
    const std::string method = Arg_GetString(argc, args, 1);
    std::string headers;
    int64_t limit = -1;
    bool cookies = false;
    const int64_t mapRef = argc >= 3 ? Arg_GetRefValue(argc, args, 2, kRefTypeDsMap, true) : -1;
    // The index is the low 32 bits of the reference. A missing or invalid map becomes -1, which
    // HTTP_BuildHeaders takes as no headers.
    const int32_t mapIndex = mapRef < 0 ? -1 : int32_t(mapRef & 0xFFFFFFFF);
    // A header the request could not send as written starts nothing.
    if (HasLineBreak(method.c_str()) || method.empty() || !HTTP_BuildHeaders(mapIndex, &headers, &limit, &cookies))
        return;
    const void* body = nullptr;
    int64_t bodySize = -1;
    AsyncProcessFn builder = TextResult;
    void* user = nullptr;
    if (argc >= 4 && RValue_Kind(&args[3]) == VALUE_STRING && Arg_GetString(argc, args, 3)[0] != '\0') {
        body = Arg_GetString(argc, args, 3);
        // Counts bytes up to the first NUL. With a Content-Length of 5, "hello world" has 11 bytes
        // and only the first 5 are sent.
        bodySize = int64_t(std::strlen(static_cast<const char*>(body)));
        // A body longer than the Content-Length sent would run into the next request.
        if (limit >= 0 && limit < bodySize) bodySize = limit;
    } else if (argc >= 4) {
        const int64_t ref = Arg_GetRefValue(argc, args, 3, kRefTypeBuffer, true);
        const int32_t index = ref < 0 ? -1 : int32_t(ref & 0xFFFFFFFF);
        if (IBuffer* b = Buffer_FromIndex(index)) {
            // What the buffer holds decides its role: with data in it, it is the body to send;
            // when empty, it is where the answer is stored.
            if (b->m_UsedSize != 0) {
                body = b->m_pData;
                bodySize = b->m_UsedSize;
                if (limit >= 0 && limit < bodySize) bodySize = limit;
            } else {
                // Marks the buffer as in use while the request runs. BufferResult takes this back,
                // so the two must stay paired.
                ++b->m_UseCount;
                builder = BufferResult;
                user = reinterpret_cast<void*>(intptr_t(index));
            }
        }
    }
    RValue_SetReal(&result, HTTP_PeekNextId());
    // Without a body the size is passed as 0, not as the -1 that bodySize starts with.
    HTTP_Request(url, method.c_str(), headers.c_str(), body, builder, nullptr, user, g_HttpConnectTimeout,
                 body != nullptr ? bodySize : 0, cookies);
}

void F_HttpGetRequestCrossOrigin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    if (Refused("http_get_request_crossorigin")) return;
    RValue_InitString(&result, "");
}

void F_HttpSetRequestCrossOrigin(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    Refused("http_set_request_crossorigin");
}

void F_HttpGetConnectTimeout(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    if (Refused("http_get_connect_timeout")) return;
    // This is the clamped value, so it can differ from the number a script set.
    RValue_SetReal(&result, g_HttpConnectTimeout);
}

void F_HttpSetConnectTimeout(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (Refused("http_set_connect_timeout")) return;
    int32_t ms = Arg_GetInt32(argc, args, 0);
    // Keeps the timeout within 1 to 600000: 0 and negative values become 1, and 900000 becomes
    // 600000. The value is passed along when a request starts, so a change applies to later calls.
    if (ms < 1) ms = 1;
    if (ms > 600000) ms = 600000;
    g_HttpConnectTimeout = ms;
}

}  // namespace http_builtins

void Builtins_RegisterHttp() {
    // Installs the HTTP side of two hooks along with the builtins, so both are in place before a
    // script can start a request through these rows.
    g_HttpPollThreads = HTTP_PollThreads;
    g_FileResetHttpHook = HTTP_CancelAll;
    Function_Add("http_get", F_HttpGet, 1, 1);
    Function_Add("http_get_file", F_HttpGetFile, 2, 1);
    Function_Add("http_post_string", F_HttpPostString, 2, 1);
    Function_Add("http_request", F_HttpRequest, 4, 1);
    Function_Add("http_get_request_crossorigin", F_HttpGetRequestCrossOrigin, 0, 1);
    Function_Add("http_set_request_crossorigin", F_HttpSetRequestCrossOrigin, 1, 1);
    Function_Add("http_get_connect_timeout", F_HttpGetConnectTimeout, 0, 1);
    Function_Add("http_set_connect_timeout", F_HttpSetConnectTimeout, 1, 1);
}
