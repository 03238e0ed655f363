// Time sources: a tree of clocks under three roots. The first two roots
// gather real elapsed time from the frame tick, the third the frame's
// delta_time; once a frame each root hands what it gathered to its
// children. The records here hold what the frame's handler drives;
// periodic callbacks are the business of the sources built on them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CTimeSource {
public:
    virtual ~CTimeSource();
    // Time reaches this source.
    virtual void Advance(int64_t microseconds) { m_gathered += microseconds; }
    // Every child's Advance with the gathered time, which is then cleared.
    void DistributeTime();
    // Deletes the children marked for removal.
    void RemoveMarkedChildren();
    // Takes ownership of child.
    void AddChild(CTimeSource* child) { m_children.push_back(child); }
    void MarkForRemoval() { m_marked = true; }
    int64_t Gathered() const { return m_gathered; }
    int32_t ChildCount() const { return static_cast<int32_t>(m_children.size()); }

private:
    int64_t m_gathered = 0;
    bool m_marked = false;
    std::vector<CTimeSource*> m_children;
};

constexpr int32_t kTimeSourceRootCount = 3;

// Root 0, 1 or 2; null when it does not exist.
CTimeSource* TimeSource_Root(int32_t index);
// Makes the missing roots; frees every root and its tree.
void TimeSource_CreateRoots();
void TimeSource_FreeRoots();
// The frame tick's real elapsed time into the first two roots.
void TimeSource_AdvanceRealRoots(int64_t microseconds);
