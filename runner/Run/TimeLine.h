// Timelines: lists of moments, each a step number with the code that runs
// when an instance's timeline position passes it. The table holds what the
// frame's timeline handler and the moment dispatch read; timelines are added
// by whoever makes them (the timeline chunk, scripts) and kept until
// TimeLine_FreeAll.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CTimeLine {
public:
    int32_t GetMomentCount() const { return static_cast<int32_t>(m_times.size()); }
    int32_t GetMomentTime(int32_t moment) const { return m_times[static_cast<size_t>(moment)]; }
    // The moment's entry: a CEvent, or with the lowest bit set a script index
    // shifted left by one.
    uintptr_t GetMomentEntry(int32_t moment) const { return m_entries[static_cast<size_t>(moment)]; }
    // The first moment at or after t (the count when none); the last at or
    // before t (-1 when none).
    int32_t FindMomentAtOrAfter(double t) const;
    int32_t FindMomentAtOrBefore(double t) const;
    // Adds a moment at time, keeping the times ascending; a moment already at
    // that time takes the new entry.
    void AddMoment(int32_t time, uintptr_t entry);

private:
    std::vector<int32_t> m_times;
    std::vector<uintptr_t> m_entries;
};

// The timeline at index, or null.
CTimeLine* TimeLine_Data(int32_t index);
// A new empty timeline; its index.
int32_t TimeLine_Add();
int32_t TimeLine_Number();
void TimeLine_FreeAll();
