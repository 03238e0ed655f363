#include "platform/wininet/WinInet.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <csignal>
#include <mutex>

namespace wininet {

namespace {

// libcurl's entry points, loaded by Open() at the first transfer rather than
// at process start (the library and the ~20 it needs are then not mapped and
// relocated on every start). Each is a pointer named as the function, so the
// calls below read as curl's.
#define WININET_CURL_FUNCTIONS(X)                                                                        \
    X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_perform) X(curl_easy_setopt) \
    X(curl_easy_strerror) X(curl_global_init) X(curl_slist_append) X(curl_slist_free_all)
#define WININET_CURL_DEFINE(name) decltype(&::name) name = nullptr;
WININET_CURL_FUNCTIONS(WININET_CURL_DEFINE)
#undef WININET_CURL_DEFINE

bool LoadCurl() {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    bool all = true;
#define WININET_CURL_RESOLVE(name)                                          \
    name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    all = all && name != nullptr;
    WININET_CURL_FUNCTIONS(WININET_CURL_RESOLVE)
#undef WININET_CURL_RESOLVE
    return all;
}

constexpr const char* kAgent = "Vantorine HTTP";

struct Context {
    const Transfer* t;
    CURL* easy;
    bool stopped = false;
    bool location = false;  // the response being read names a Location
};

// Whether a header line (its end included) starts with name, case aside.
bool HeaderIs(const char* data, size_t n, const char* name) {
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i >= n) return false;
        const char a = data[i] >= 'A' && data[i] <= 'Z' ? char(data[i] + 32) : data[i];
        if (a != name[i]) return false;
    }
    return true;
}

size_t HeaderThunk(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Context*>(user);
    const size_t n = size * count;
    const Transfer& t = *c->t;
    // The empty line that ends a response's headers: CR LF, or a bare LF,
    // which the library accepts too.
    if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) {
        long code = 0;
        curl_easy_getinfo(c->easy, CURLINFO_RESPONSE_CODE, &code);
        curl_off_t length = -1;
        curl_easy_getinfo(c->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // Interim responses (1xx) and the redirects the library follows (a
        // 3xx with a Location) are followed by the real one; a 3xx without
        // one (a 304) is the final response.
        const bool followed = code >= 300 && code < 400 && c->location;
        c->location = false;
        if (code >= 200 && !followed && t.onStatus != nullptr && !t.onStatus(t.user, int32_t(code), int64_t(length))) {
            c->stopped = true;
            return 0;
        }
        return n;
    }
    if (HeaderIs(data, n, "location:")) c->location = true;
    if (t.onHeaderLine != nullptr && !t.onHeaderLine(t.user, data, n)) {
        c->stopped = true;
        return 0;
    }
    return n;
}

size_t WriteThunk(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Context*>(user);
    const size_t n = size * count;
    if (c->t->onData != nullptr && !c->t->onData(c->t->user, data, n)) {
        c->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

int ProgressThunk(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* c = static_cast<Context*>(user);
    if (c->t->keepGoing != nullptr && !c->t->keepGoing(c->t->user)) {
        c->stopped = true;
        return 1;
    }
    return 0;
}

}  // namespace

bool Open() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        // A peer that closes during a TLS write would otherwise end the
        // process: transfers run without curl's signal handling (threads).
        std::signal(SIGPIPE, SIG_IGN);
        ok = LoadCurl() && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ok;
}

Outcome Perform(const Transfer& t) {
    Outcome out;
    if (!Open()) {
        out.error = "InternetOpen: the HTTP library could not be set up";
        return out;
    }
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        out.error = "InternetConnect: out of memory";
        return out;
    }
    Context c{&t, easy};
    curl_slist* headers = nullptr;
    if (t.headers != nullptr) {
        // One list entry per "Key: value" line.
        const char* p = t.headers;
        while (*p != '\0') {
            const char* end = p;
            while (*end != '\0' && *end != '\r' && *end != '\n') ++end;
            if (end > p) headers = curl_slist_append(headers, std::string(p, end).c_str());
            while (*end == '\r' || *end == '\n') ++end;
            p = end;
        }
    }
    curl_easy_setopt(easy, CURLOPT_URL, t.url);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, t.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(t.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(t.stallSeconds > 0 ? t.stallSeconds : 1));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderThunk);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &c);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteThunk);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &c);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, ProgressThunk);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &c);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    if (headers != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    const std::string method = t.method != nullptr ? t.method : "GET";
    if (method == "HEAD") {
        // No body follows a HEAD response, whatever its Content-Length says.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && t.bodySize == 0) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // Every request with a body sends it, a GET too.
        if (method == "POST" || t.bodySize > 0) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body != nullptr ? t.body : "");
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.bodySize));
        }
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    out.httpStatus = int32_t(status);
    out.ok = code == CURLE_OK && !c.stopped;
    if (!out.ok) {
        const char* call = status == 0 ? "HttpSendRequest" : "InternetReadFile";
        out.error = std::string(call) + ": " + (c.stopped ? "the transfer was stopped" : curl_easy_strerror(code));
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return out;
}

}  // namespace wininet
