/*
 * Reads and changes the process environment and derives paths from it, falling back on the user
 * database for the home folder and on /proc for the executable. Results are copied into strings,
 * so callers hold no pointers into the environment.
 */
#include "platform/win32/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace win32 {

bool GetEnvironmentVariableUTF8(const char* name, std::string* value) {
    if (!name) return false;
    const char* v = std::getenv(name);
    if (!v) return false;
    if (value) *value = v;
    return true;
}

bool SetEnvironmentVariableUTF8(const char* name, const char* value) {
    if (!name || !*name || std::strchr(name, '=')) return false;
    // A null value removes the variable, while an empty string sets it to empty.
    if (!value) return unsetenv(name) == 0;
    return setenv(name, value, 1) == 0;
}

std::string ExpandEnvironmentStrings(const char* text) {
    std::string out;
    if (!text) return out;
    const char* p = text;
    while (*p) {
        if (*p == '%') {
            const char* close = std::strchr(p + 1, '%');
            // "%%" encloses no name and is copied as it stands. With A unset, "%A%HOME%" yields
            // "%A" followed by the value of HOME, because only the first '%' is copied and the
            // second can open a reference. Inserted values are not expanded again.
            if (close && close > p + 1) {
                std::string name(p + 1, close);
                if (const char* v = std::getenv(name.c_str())) {
                    out += v;
                    p = close + 1;
                    continue;
                }
            }
        }
        out += *p++;
    }
    return out;
}

namespace {

bool HomeFolder(std::string* out) {
    const char* home = std::getenv("HOME");
    if (home && *home) {
        *out = home;
        return true;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 for "no fixed limit"; 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw;
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry. The pw_dir text lies in
    // buf, so it is copied before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
        *result->pw_dir) {
        *out = result->pw_dir;
        return true;
    }
    return false;
}

void StripTrailingSeparators(std::string* path) {
    while (path->size() > 1 && path->back() == '/') path->pop_back();
}

}  // namespace

bool GetKnownFolderPath(KnownFolder folder, std::string* path) {
    const char* var = folder == KnownFolder::LocalAppData ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME";
    const char* fallback = folder == KnownFolder::LocalAppData ? "/.local/share" : "/.config";
    const char* v = std::getenv(var);
    std::string result;
    if (v && v[0] == '/') {
        result = v;
    } else {
        if (!HomeFolder(&result)) return false;
        StripTrailingSeparators(&result);
        // For a home of "/", clearing it gives "/.config" instead of "//.config".
        if (result == "/") result.clear();
        result += fallback;
    }
    StripTrailingSeparators(&result);
    *path = result;
    return true;
}

std::string GetModuleFileName() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::string();
        // readlink adds no terminator and cuts silently, so only a length below the buffer size
        // proves the path complete. The buffer doubles from 4096 bytes up to 1 MiB before giving
        // up.
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        if (buf.size() >= (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);  // possibly cut short: try a larger buffer
    }
}

}  // namespace win32
