/*
 * Runs the clock tree: a plain source's Advance only adds to its gathered time, and DistributeTime
 * later passes that sum one level down. Parents own their children, so deleting a root frees its
 * tree.
 */
#include "runner/Run/TimeSource.h"

#include <cstddef>

namespace time_source {
CTimeSource* g_roots[kTimeSourceRootCount] = {nullptr, nullptr, nullptr};
}

CTimeSource::~CTimeSource() {
    for (CTimeSource* c : m_children) delete c;
}

void CTimeSource::DistributeTime() {
    const int64_t t = m_gathered;
    // A child's Advance may add children: walk by index.
    for (size_t k = 0; k < m_children.size(); ++k) m_children[k]->Advance(t);
    m_gathered = 0;
}

void CTimeSource::RemoveMarkedChildren() {
    // Survivors slide down in order and kept never passes the read position: A, marked B, C
    // becomes A, C with kept = 2.
    size_t kept = 0;
    for (CTimeSource* c : m_children) {
        if (c->m_marked)
            delete c;
        else
            m_children[kept++] = c;
    }
    m_children.resize(kept);
}

CTimeSource* TimeSource_Root(int32_t index) {
    if (index < 0 || index >= kTimeSourceRootCount) return nullptr;
    return time_source::g_roots[index];
}

void TimeSource_CreateRoots() {
    for (CTimeSource*& r : time_source::g_roots)
        if (r == nullptr) r = new CTimeSource();
}

void TimeSource_FreeRoots() {
    for (CTimeSource*& r : time_source::g_roots) {
        delete r;
        r = nullptr;
    }
}

void TimeSource_AdvanceRealRoots(int64_t microseconds) {
    for (int32_t k = 0; k < 2; ++k)
        if (time_source::g_roots[k] != nullptr) time_source::g_roots[k]->Advance(microseconds);
}
