// Timelines: lists of moments, each a step number with the code that runs
// when an instance's timeline position passes it. The table holds what the
// frame's timeline handler and the moment dispatch read; timelines come from
// the game file's TMLN chunk (TimeLine_Load) or from scripts (TimeLine_Add)
// and are kept until TimeLine_Free.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CEvent;

class CTimeLine {
public:
    CTimeLine() = default;
    ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    int32_t GetMomentCount() const { return static_cast<int32_t>(m_times.size()); }
    // The moment's time; 0 for an index out of range.
    int32_t GetMomentTime(int32_t moment) const;
    // The moment's entry: a CEvent, or with the lowest bit set a function
    // index shifted left by one; 0 for an index out of range.
    uintptr_t GetMomentEvent(int32_t moment) const;
    uintptr_t GetMomentEntry(int32_t moment) const { return GetMomentEvent(moment); }
    // The first moment at or after t (the count when none); the last at or
    // before t (-1 when none).
    int32_t FirstMomentAtOrAfter(double t) const;
    int32_t LastMomentAtOrBefore(double t) const;
    // The moment whose time is step, or -1.
    int32_t FindMoment(int32_t step) const;

    // Removes every moment, deleting the events the timeline owns.
    void Clear();
    // Inserts a moment at step, in time order, running function index f;
    // nothing when a moment already has that time.
    void AddMoment(int32_t step, int32_t functionIndex);
    // The moment at step runs function index f from now on (an event it
    // owned is deleted); nothing when no moment has that time.
    void SetMomentScript(int32_t step, int32_t functionIndex);
    // Removes the moment at step with its event; nothing when there is none.
    void DeleteMoment(int32_t step);
    // Inserts a moment running an event, in time order; a moment already at
    // that time takes the event. With owned the timeline deletes the event
    // when the moment goes (the timeline chunk's events); otherwise the
    // caller keeps it (an object's event shared by moments).
    void AddMomentEvent(int32_t step, CEvent* event, bool owned);

    // Fills the timeline from its record at image offset record: u32 name
    // offset, i32 moment count, then per moment u32 time and u32 offset of
    // its event record (0: none). Times are kept in file order. False, with
    // the reason in *error and the timeline unchanged, when a count or an
    // offset does not fit the image.
    bool LoadFromChunk(const uint8_t* image, size_t imageSize, uint32_t record, const char** error);
    // Readies each moment's code, with the current event set to the moment
    // (type 100000, sub-type its time). Compiled code needs nothing: true.
    bool Prepare();

private:
    // Drops entry k's event, deleting it when owned.
    void ReleaseEntry(size_t k);

    std::vector<int32_t> m_times;
    std::vector<uintptr_t> m_entries;
    std::vector<uint8_t> m_owned;
};

// The script entry of function index f: f x 2 + 1, odd so never a pointer.
inline uintptr_t TimeLine_ScriptEntry(int32_t f) { return (uintptr_t(uint32_t(f)) << 1) | 1u; }

// Empties the table (deleting what it held); the start of the second pass of
// loading.
void TimeLine_Init();
// Reads the TMLN chunk (body of size bytes) against the game file image,
// whose offsets it uses; the names of the timelines point into the image.
// Every count and offset is checked first: on bad data the reason is logged,
// the table is left as it was and the result is false.
bool TimeLine_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
// Prepares every timeline in index order, each as the current event object;
// false as soon as one fails.
bool TimeLine_Prepare();
// The timeline at index, or null.
CTimeLine* TimeLine_Data(int32_t index);
// A new empty timeline in a new slot at the end, named "__newtimeline<index>";
// its index.
int32_t TimeLine_Add();
// False for an index out of range or an empty slot; else deletes the
// timeline and its run-time name, leaving the slot empty.
bool TimeLine_Delete(int32_t index);
bool TimeLine_Exists(int32_t index);
// The slot's name (null for a timeline without one); "<undefined>" when out
// of range or empty.
const char* TimeLine_Name(int32_t index);
// The first existing timeline named exactly name, or -1.
int32_t TimeLine_Find(const char* name);
// Slots, empty ones included.
int32_t TimeLine_Number();
// Existing timelines.
int32_t TimeLine_Count();
// Appends the index of every existing timeline, in order.
void TimeLine_GetIds(std::vector<int32_t>& ids);
// Deletes every timeline and the table; names are released only where they
// were made at run time.
void TimeLine_Free();
