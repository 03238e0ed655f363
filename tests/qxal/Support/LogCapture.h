// The audio library's log, captured for the tests that check it: a log hook
// that keeps every line with its level, and the reads the tests make of
// them. The mixer, decoder and device threads log too, so every access takes
// the capture's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qxal/Audio_Platform.h"

namespace qxal_log {

using LogLine = std::pair<int, std::string>;
using LogLines = std::vector<LogLine>;

namespace detail {
inline std::mutex& Lock() {
    static std::mutex m;
    return m;
}
inline LogLines& Lines() {
    static LogLines lines;
    return lines;
}
inline void Hook(int level, const char* text) {
    std::lock_guard<std::mutex> hold(Lock());
    Lines().emplace_back(level, text != nullptr ? text : "");
}
}  // namespace detail

// Forgets every line captured so far.
inline void ClearLog() {
    std::lock_guard<std::mutex> hold(detail::Lock());
    detail::Lines().clear();
}
// Clears the capture and installs its hook; the library's result.
inline uint32_t StartLogCapture() {
    ClearLog();
    const AudioLogHooks hooks = {detail::Hook};
    return QXAL_SetLogHooks(&hooks);
}
// The library's own log again.
inline void StopLogCapture() { QXAL_SetLogHooks(nullptr); }

inline LogLines LogCopy() {
    std::lock_guard<std::mutex> hold(detail::Lock());
    return detail::Lines();
}
inline size_t LogSize() {
    std::lock_guard<std::mutex> hold(detail::Lock());
    return detail::Lines().size();
}
inline size_t CountLogged(int level, const std::string& text) {
    std::lock_guard<std::mutex> hold(detail::Lock());
    size_t n = 0;
    for (const LogLine& line : detail::Lines()) n += line.first == level && line.second == text;
    return n;
}
inline bool WasLogged(int level, const std::string& text) { return CountLogged(level, text) > 0; }
inline bool LoggedStartingWith(int level, const std::string& start) {
    std::lock_guard<std::mutex> hold(detail::Lock());
    for (const LogLine& line : detail::Lines())
        if (line.first == level && line.second.rfind(start, 0) == 0) return true;
    return false;
}

}  // namespace qxal_log
