/*
 * Keeps timelines in a table of slots whose position is the timeline's index, and answers moment
 * lookups through the g_TimeLineMoment hook. A timeline stores its moments in three vectors that
 * run in step (time, entry, ownership flag), so an insertion or removal must touch all three at
 * one position. TimeLine_Load builds a whole new table before giving up the old one, while
 * TimeLine_Add appends a slot and TimeLine_Delete empties one in place, so other indices stay put.
 * TimeLine_Prepare borrows the current-event globals during its walk.
 */
#include "runner/Run/TimeLine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/Code/Console.h"
#include "runner/Object/Object.h"
#include "runner/Run/Events.h"
#include "runner/Support/ImageReader.h"

namespace time_line {

// Plain pointers without a destructor, so the vector may copy slots freely; code that drops a slot
// must delete the timeline and call ReleaseName itself.
struct Slot {
    CTimeLine* timeline = nullptr;
    const char* name = nullptr;
    // Names made at run time are the table's; names read from the game file
    // point into the loaded file.
    bool ownsName = false;
};

std::vector<Slot> g_slots;

// Checks the range itself because the getters' 0 for a bad index looks like a real time 0. On
// false the outputs are untouched; on true the entry may still be 0, a moment without an event.
bool Moment(int32_t timeline, int32_t moment, uintptr_t* entry, int32_t* time) {
    const CTimeLine* t = TimeLine_Data(timeline);
    if (t == nullptr || moment < 0 || moment >= t->GetMomentCount()) return false;
    *entry = t->GetMomentEvent(moment);
    *time = t->GetMomentTime(moment);
    return true;
}

void ReleaseName(Slot& s) {
    if (s.ownsName) delete[] s.name;
    s.name = nullptr;
    s.ownsName = false;
}

}  // namespace time_line

CTimeLine::~CTimeLine() { Clear(); }

int32_t CTimeLine::GetMomentTime(int32_t moment) const {
    if (moment < 0 || moment >= GetMomentCount()) return 0;
    return m_times[static_cast<size_t>(moment)];
}

uintptr_t CTimeLine::GetMomentEvent(int32_t moment) const {
    if (moment < 0 || moment >= GetMomentCount()) return 0;
    return m_entries[static_cast<size_t>(moment)];
}

int32_t CTimeLine::FirstMomentAtOrAfter(double t) const {
    for (size_t m = 0; m < m_times.size(); ++m)
        if (static_cast<double>(m_times[m]) >= t) return static_cast<int32_t>(m);
    return GetMomentCount();
}

// The test reads m before the decrement, so the body sees size - 1 down to 0 and an empty list is
// skipped. With times 0, 30, 60 and t = 45 this gives 1, and FirstMomentAtOrAfter gives 2.
int32_t CTimeLine::LastMomentAtOrBefore(double t) const {
    for (size_t m = m_times.size(); m-- > 0;)
        if (static_cast<double>(m_times[m]) <= t) return static_cast<int32_t>(m);
    return -1;
}

int32_t CTimeLine::FindMoment(int32_t step) const {
    for (size_t m = 0; m < m_times.size(); ++m)
        if (m_times[m] == step) return static_cast<int32_t>(m);
    return -1;
}

// Deletes only a non-zero, even, owned entry, since an odd one is a script index and not a
// pointer. The position itself remains, zeroed, for the caller to refill or erase.
void CTimeLine::ReleaseEntry(size_t k) {
    const uintptr_t e = m_entries[k];
    if (e != 0 && (e & 1) == 0 && m_owned[k] != 0) delete reinterpret_cast<CEvent*>(e);
    m_entries[k] = 0;
    m_owned[k] = 0;
}

void CTimeLine::Clear() {
    for (size_t k = 0; k < m_entries.size(); ++k) ReleaseEntry(k);
    m_entries.clear();
    m_owned.clear();
    m_times.clear();
    m_times.shrink_to_fit();
}

void CTimeLine::AddMoment(int32_t step, int32_t functionIndex) {
    if (FindMoment(step) >= 0) return;
    // After the last moment whose time is not greater than the step.
    const auto at = std::upper_bound(m_times.begin(), m_times.end(), step);
    // Taken as a number before the insert, which may invalidate the iterator, and reused for the
    // other two vectors. Times 10 and 30 with step 20 give k = 1.
    const long k = static_cast<long>(at - m_times.begin());
    m_times.insert(at, step);
    m_entries.insert(m_entries.begin() + k, TimeLine_ScriptEntry(functionIndex));
    m_owned.insert(m_owned.begin() + k, uint8_t{0});
}

void CTimeLine::SetMomentScript(int32_t step, int32_t functionIndex) {
    const int32_t m = FindMoment(step);
    if (m < 0) return;
    ReleaseEntry(static_cast<size_t>(m));
    // ReleaseEntry left the ownership flag at 0, which is right for a script entry.
    m_entries[static_cast<size_t>(m)] = TimeLine_ScriptEntry(functionIndex);
}

void CTimeLine::DeleteMoment(int32_t step) {
    const int32_t m = FindMoment(step);
    if (m < 0) return;
    const size_t k = static_cast<size_t>(m);
    // Must come before the erasing, which discards the pointer and its ownership flag.
    ReleaseEntry(k);
    m_times.erase(m_times.begin() + static_cast<long>(k));
    m_entries.erase(m_entries.begin() + static_cast<long>(k));
    m_owned.erase(m_owned.begin() + static_cast<long>(k));
}

bool CTimeLine::LoadFromChunk(const uint8_t* image, size_t imageSize, uint32_t record, const char** error) {
    const ImageReader r{image, imageSize};
    if (!r.Has(record, 8)) return *error = "the record lies outside the file", false;
    const int32_t count = r.I32(uint64_t(record) + 4);
    if (count < 0) return *error = "the moment count is negative", false;
    // The product is formed in 64 bits so a huge count cannot wrap past the check. For a record at
    // 1000 with 3 moments, the 24 bytes from 1008 must be inside.
    if (!r.Has(uint64_t(record) + 8, uint64_t(count) * 8)) return *error = "the moments lie outside the file", false;
    // Every event is read before the timeline changes.
    std::vector<int32_t> times(static_cast<size_t>(count));
    std::vector<uintptr_t> entries(static_cast<size_t>(count), 0);
    std::vector<uint8_t> owned(static_cast<size_t>(count), 0);
    for (int32_t m = 0; m < count; ++m) {
        const uint64_t at = uint64_t(record) + 8 + uint64_t(m) * 8;
        times[size_t(m)] = r.I32(at);
        const uint32_t event = r.U32(at + 4);
        if (event == 0) continue;
        auto* e = new CEvent();
        if (!e->Load(image, imageSize, event)) {
            delete e;
            // Events read so far are marked in owned; later positions are still 0, so walking the
            // full length is fine. The failed event was not stored yet and is deleted separately
            // above.
            for (size_t k = 0; k < entries.size(); ++k)
                if (owned[k] != 0) delete reinterpret_cast<CEvent*>(entries[k]);
            return *error = "an event record lies outside the file", false;
        }
        entries[size_t(m)] = reinterpret_cast<uintptr_t>(e);
        owned[size_t(m)] = 1;
    }
    // Deletes the old owned events first; the moves below would drop their pointers without
    // freeing them.
    Clear();
    m_times = std::move(times);
    m_entries = std::move(entries);
    m_owned = std::move(owned);
    return true;
}

// Leaves the event type and number changed; TimeLine_Prepare puts them back after its walk.
bool CTimeLine::Prepare() {
    g_CurrentEventType = kEventTimelineMoment;
    // Compiled moments are ready as they stand; each is still visited as the
    // current event, as a code that needs readying would be.
    for (int32_t time : m_times) g_CurrentEventNumber = time;
    return true;
}

void CTimeLine::AddMomentEvent(int32_t step, CEvent* event, bool owned) {
    const int32_t m = FindMoment(step);
    if (m >= 0) {
        ReleaseEntry(static_cast<size_t>(m));
        m_entries[static_cast<size_t>(m)] = reinterpret_cast<uintptr_t>(event);
        m_owned[static_cast<size_t>(m)] = owned ? 1 : 0;
        return;
    }
    const auto at = std::upper_bound(m_times.begin(), m_times.end(), step);
    const long k = static_cast<long>(at - m_times.begin());
    m_times.insert(at, step);
    m_entries.insert(m_entries.begin() + k, reinterpret_cast<uintptr_t>(event));
    m_owned.insert(m_owned.begin() + k, uint8_t(owned ? 1 : 0));
}

void TimeLine_Init() {
    TimeLine_Free();
    // The hook may outlive the table's contents: on an empty table Moment simply returns false.
    g_TimeLineMoment = time_line::Moment;
}

bool TimeLine_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    auto refuse = [](const std::string& text) {
        g_ErrorConsole->Output("TMLN: %s\n", text.c_str());
        return false;
    };
    if (body == nullptr || size < 4) return refuse("the chunk holds no slot count");
    const uint32_t n = ReadU32(body);
    // The size test above keeps size - 4 from wrapping, and the 64-bit product keeps a count such
    // as 0x40000001 from passing as 4 bytes. A chunk of 24 bytes has room for 5 slots.
    if (uint64_t(n) * 4 > uint64_t(size) - 4)
        return refuse(std::to_string(n) + " slots do not fit the chunk of " + std::to_string(size) + " bytes");
    // The new table is built aside and replaces the old one only when every
    // slot has been read.
    std::vector<time_line::Slot> slots(n);
    // Only timelines need deleting here, as the names of these slots belong to the image.
    auto dropAll = [&slots] {
        for (time_line::Slot& s : slots) delete s.timeline;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t record = ReadU32(body + 4 + size_t(i) * 4);
        // A zero offset leaves an empty slot, so the timelines after it keep their indices.
        if (record == 0) continue;
        const ImageReader r{image, imageSize};
        const char* name = nullptr;
        if (!r.Has(record, 8) || !ImageText(image, imageSize, r.U32(record), &name)) {
            dropAll();
            return refuse("timeline " + std::to_string(i) + ": the " + (r.Has(record, 8) ? "name" : "record") +
                          " lies outside the file");
        }
        auto* t = new CTimeLine();
        const char* error = nullptr;
        if (!t->LoadFromChunk(image, imageSize, record, &error)) {
            delete t;
            dropAll();
            return refuse("timeline " + std::to_string(i) + ": " + error);
        }
        slots[i] = {t, name, false};
    }
    // Nothing can fail from here on. The old slots are released by hand, and the swap then leaves
    // just their dead pointers to the local vector.
    for (time_line::Slot& s : time_line::g_slots) {
        delete s.timeline;
        time_line::ReleaseName(s);
    }
    time_line::g_slots.swap(slots);
    g_TimeLineMoment = time_line::Moment;
    return true;
}

bool TimeLine_Prepare() {
    // Saved because the walk overwrites all three, and restored below even when a timeline fails.
    const int32_t type = g_CurrentEventType, number = g_CurrentEventNumber, object = g_CurrentEventObject;
    bool ok = true;
    for (size_t i = 0; i < time_line::g_slots.size() && ok; ++i) {
        CTimeLine* t = time_line::g_slots[i].timeline;
        if (t == nullptr) continue;
        g_CurrentEventObject = static_cast<int32_t>(i);
        ok = t->Prepare();
    }
    g_CurrentEventType = type;
    g_CurrentEventNumber = number;
    g_CurrentEventObject = object;
    return ok;
}

// Null covers both a bad index and an emptied slot, so the functions below need one test. The
// pointer holds until the timeline is deleted or the table is reloaded or freed.
CTimeLine* TimeLine_Data(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= time_line::g_slots.size()) return nullptr;
    return time_line::g_slots[static_cast<size_t>(index)].timeline;
}

int32_t TimeLine_Add() {
    // The moment dispatch reads moments through this table from now on.
    g_TimeLineMoment = time_line::Moment;
    const int32_t index = static_cast<int32_t>(time_line::g_slots.size());
    char text[32];
    const int n = std::snprintf(text, sizeof text, "__newtimeline%d", index);
    // Allocated with new[] to match the delete[] in ReleaseName. Index 7 gives 14 characters, so
    // 15 bytes with the terminator.
    char* name = new char[size_t(n) + 1];
    std::memcpy(name, text, size_t(n) + 1);
    time_line::g_slots.push_back({new CTimeLine(), name, true});
    return index;
}

bool TimeLine_Delete(int32_t index) {
    CTimeLine* t = TimeLine_Data(index);
    if (t == nullptr) return false;
    time_line::Slot& s = time_line::g_slots[static_cast<size_t>(index)];
    // Emptied before the delete, so a lookup made meanwhile finds no timeline. The slot is not
    // erased, since that would shift every higher index.
    s.timeline = nullptr;
    delete t;
    time_line::ReleaseName(s);
    return true;
}

bool TimeLine_Exists(int32_t index) { return TimeLine_Data(index) != nullptr; }

const char* TimeLine_Name(int32_t index) {
    if (TimeLine_Data(index) == nullptr) return "<undefined>";
    return time_line::g_slots[static_cast<size_t>(index)].name;
}

int32_t TimeLine_Find(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < time_line::g_slots.size(); ++i) {
        const time_line::Slot& s = time_line::g_slots[i];
        if (s.timeline != nullptr && s.name != nullptr && std::strcmp(s.name, name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

// The bound for walking indices: 5 slots with 2 deleted give 5 here but 3 from TimeLine_Count.
int32_t TimeLine_Number() { return static_cast<int32_t>(time_line::g_slots.size()); }

int32_t TimeLine_Count() {
    int32_t n = 0;
    for (const time_line::Slot& s : time_line::g_slots) n += s.timeline != nullptr ? 1 : 0;
    return n;
}

void TimeLine_GetIds(std::vector<int32_t>& ids) {
    for (size_t i = 0; i < time_line::g_slots.size(); ++i)
        if (time_line::g_slots[i].timeline != nullptr) ids.push_back(static_cast<int32_t>(i));
}

void TimeLine_Free() {
    for (time_line::Slot& s : time_line::g_slots) {
        delete s.timeline;
        s.timeline = nullptr;
        time_line::ReleaseName(s);
    }
    time_line::g_slots.clear();
    time_line::g_slots.shrink_to_fit();
}
