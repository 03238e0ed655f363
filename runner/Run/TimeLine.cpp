#include "runner/Run/TimeLine.h"

#include <algorithm>

#include "runner/Run/Events.h"

namespace time_line {

std::vector<CTimeLine*> g_timeLines;

bool Moment(int32_t timeline, int32_t moment, uintptr_t* entry, int32_t* time) {
    const CTimeLine* t = TimeLine_Data(timeline);
    if (t == nullptr || moment < 0 || moment >= t->GetMomentCount()) return false;
    *entry = t->GetMomentEntry(moment);
    *time = t->GetMomentTime(moment);
    return true;
}

}  // namespace time_line

int32_t CTimeLine::FindMomentAtOrAfter(double t) const {
    for (size_t m = 0; m < m_times.size(); ++m)
        if (static_cast<double>(m_times[m]) >= t) return static_cast<int32_t>(m);
    return GetMomentCount();
}

int32_t CTimeLine::FindMomentAtOrBefore(double t) const {
    for (size_t m = m_times.size(); m-- > 0;)
        if (static_cast<double>(m_times[m]) <= t) return static_cast<int32_t>(m);
    return -1;
}

void CTimeLine::AddMoment(int32_t time, uintptr_t entry) {
    const auto at = std::lower_bound(m_times.begin(), m_times.end(), time);
    const size_t k = static_cast<size_t>(at - m_times.begin());
    if (at != m_times.end() && *at == time) {
        m_entries[k] = entry;
        return;
    }
    m_times.insert(at, time);
    m_entries.insert(m_entries.begin() + static_cast<long>(k), entry);
}

CTimeLine* TimeLine_Data(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= time_line::g_timeLines.size()) return nullptr;
    return time_line::g_timeLines[static_cast<size_t>(index)];
}

int32_t TimeLine_Add() {
    // The moment dispatch reads moments through this table from now on.
    g_TimeLineMoment = time_line::Moment;
    time_line::g_timeLines.push_back(new CTimeLine());
    return static_cast<int32_t>(time_line::g_timeLines.size() - 1);
}

int32_t TimeLine_Number() { return static_cast<int32_t>(time_line::g_timeLines.size()); }

void TimeLine_FreeAll() {
    for (CTimeLine* t : time_line::g_timeLines) delete t;
    time_line::g_timeLines.clear();
    time_line::g_timeLines.shrink_to_fit();
}
