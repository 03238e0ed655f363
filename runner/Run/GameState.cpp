/*
 * Writes the running game to a byte stream and reads it back. Saving goes straight through:
 * Game_WriteState puts the blocks in a fixed order into a scratch buffer, whose bytes then go to a
 * file or to a script's buffer. Loading has two halves: Game_Load and Game_LoadBuffer only queue a
 * buffer index in s_queued, and Game_ProcessPendingLoad later passes that buffer to
 * Game_ReadState. The read functions fill a Staging in the writer's order, and Apply alone moves
 * it into the live globals. A change to one side's order needs the same change on the other.
 */
#include "runner/Run/GameState.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferRecordReader.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Graphics/AppSurface.h"
#include "runner/Graphics/Camera.h"
#include "runner/IO/IO_VirtualKeys.h"
#include "runner/IO/LoadSave.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/Room.h"
#include "runner/Run/Commands.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Run/Run_Main.h"
#include "runner/Runner/GameImage.h"
#include "runner/Variable/VariableAccess.h"

void (*g_GameStateDebugEvent)(const char* text, int32_t category) = nullptr;

namespace game_state {

// The queued load: the buffer's index, and the temporary buffer a file load
// made (-1 none).
int32_t s_queued = -1;
// Zero or more marks the queued load as a file load: the buffer is this module's to delete, and
// further loads are turned away until then.
int32_t s_temporary = -1;

constexpr int32_t kSaveBufferSize = 131072;

void Put(IBuffer* b, int32_t type, double value) {
    RValue v;
    RValue_FromReal(&v, value);
    b->Write(type, &v);
}

// Truncates toward zero and saturates: 3.9 gives 3, 1e12 gives 2147483647. NaN goes first because
// it fails both comparisons and would reach the cast, which is undefined for it.
int32_t ToInt32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}

void DebugEvent(const char* text) {
    if (g_General.notificationSwitch == 0 && g_GameStateDebugEvent != nullptr) g_GameStateDebugEvent(text, 2);
}

struct BufferFree {
    void operator()(IBuffer* b) const { b->Destroy(1); }
};
using BufferPtr = std::unique_ptr<IBuffer, BufferFree>;

// --- staging ------------------------------------------------------------------------

struct Header {
    int32_t gameId, room, pending, transition, score;
    bool showScore, assigned;
    std::string captionScore;
    int32_t lives;
    bool showLives;
    std::string captionLives;
    double health;
    bool showHealth;
    std::string captionHealth;
    int32_t cursor, drawnFrames;
    bool drawEvent;
};

// Owns what has been read so far, so a refusal at any block frees it on return. Apply sets cameras
// to null and empties rooms once they are handed over; globals stays and is freed here after it
// has been applied. Not copyable, since two copies would free the same rooms.
struct Staging {
    Header header{};
    GlobalsStaging* globals = nullptr;
    CameraTableStaged* cameras = nullptr;
    int32_t lastInstanceId = 0, lastTileId = 0;
    std::vector<CRoom*> rooms;
    VirtualKeyTable virtualKeys{};

    Staging() = default;
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging() {
        Globals_FreeStaged(globals);
        Camera_FreeTable(cameras);
        for (CRoom* r : rooms) FreeRoom(r);
    }
    // A staged room goes without its instances' events.
    static void FreeRoom(CRoom* room) {
        if (room == nullptr) return;
        room->FreeActiveInstances(false);
        room->FreeDeactivatedInstances(false);
        delete room;
    }
};

// Errors raised while the blocks are read are noted, not thrown: a load
// runs between frames and reports a refusal as a warning.
class QuietErrors {
public:
    // Takes down the raise count on entry so that Reason can tell an error of this scope from an
    // older one.
    QuietErrors()
        : m_suppressed(g_ErrorsSuppressed), m_noted(g_ErrorNotedWhileSuppressed), m_count(g_ErrorRaiseCount) {
        g_ErrorsSuppressed = 1;
    }
    // Puts back the flags found on entry, not zero, so an outer suppression goes on.
    ~QuietErrors() {
        g_ErrorsSuppressed = m_suppressed;
        g_ErrorNotedWhileSuppressed = m_noted;
    }
    // The last raised message, or the fallback when none was raised.
    std::string Reason(const char* fallback) const {
        if (g_ErrorRaiseCount == m_count) return fallback;
        char text[1024];
        Error_CopyLastMessage(text, sizeof text);
        return text;
    }

private:
    uint8_t m_suppressed;
    uint8_t m_noted;
    int m_count;
};

bool Refuse(const char* block, const std::string& why) {
    g_DebugConsole->Output("WARNING: Game load failed in the %s block: %s\n", block, why.c_str());
    return false;
}

// Takes over the reader's string: copies it, frees it and turns null into an empty text.
std::string TakeText(char* text) {
    std::string s = text != nullptr ? text : "";
    VN_FREE(text);
    return s;
}

bool ReadHeader(IBuffer* b, Header* h) {
    BufferRecordReader r(b);
    const int32_t version = r.S32();
    // Tested before the version, so that an empty buffer is reported as cut short and not as
    // another format.
    if (!r.ok()) return Refuse("header", "the state is cut short");
    if (version != kGameStateVersion) return Refuse("header", "Save game format has changed");
    h->gameId = r.S32();
    h->room = r.S32();
    h->pending = r.S32();
    h->transition = r.S32();
    h->score = r.S32();
    h->showScore = r.S32() > 0;
    h->assigned = r.S32() > 0;
    h->captionScore = TakeText(r.Text());
    h->lives = r.S32();
    h->showLives = r.S32() > 0;
    h->captionLives = TakeText(r.Text());
    h->health = r.Number(eBuffer_F64);
    h->showHealth = r.S32() > 0;
    h->captionHealth = TakeText(r.Text());
    h->cursor = r.S32();
    h->drawnFrames = r.S32();
    h->drawEvent = r.S32() > 0;
    if (!r.ok()) return Refuse("header", "the header is cut short");
    // Checked here because Apply stores the request in g_NewRoomRequest without another look.
    if (!Run_IsValidRoomRequest(h->pending)) return Refuse("header", "the pending room request names no room");
    return true;
}

bool ReadGlobals(IBuffer* b, Staging* s) {
    QuietErrors quiet;
    if (b->m_pData == nullptr || b->m_Position >= b->m_UsedSize) return Refuse("globals", "the state is cut short");
    const uint32_t align = b->m_Alignment == 0 ? 1 : b->m_Alignment;
    // The record reader works on the raw bytes, not through the buffer, so the position is passed
    // in here and set back by hand after the record; without that the camera block would be read
    // from the start of the globals.
    ValueRecordReader reader{b->m_pData, b->m_UsedSize, b->m_Position, align};
    bool differs = false;
    s->globals = Globals_ReadStaged(&reader, &differs);
    if (s->globals == nullptr) return Refuse("globals", quiet.Reason("the record is refused"));
    // A game whose globals differ from the saved ones is not this save's.
    if (differs) return Refuse("globals", "Save game format has changed");
    b->m_Position = uint32_t(reader.position);
    return true;
}

void WriteCameras(IBuffer* b) { g_CameraManager.Serialise(b); }

bool ReadCameras(IBuffer* b, Staging* s) {
    s->cameras = Camera_ReadTable(b);
    return s->cameras != nullptr || Refuse("cameras", "the camera table cannot be read");
}

// Fills one slot per room index: k is both the position in the table and the room's number, so
// absent rooms still take a null entry.
bool ReadRooms(IBuffer* b, Staging* s) {
    BufferRecordReader r(b);
    const int32_t count = r.S32();
    s->lastInstanceId = r.S32();
    s->lastTileId = r.S32();
    if (!r.ok()) return Refuse("rooms", "the state is cut short");
    // Each slot takes at least its 4-byte flag, so 1,000 rooms need 4,000 bytes left. This bounds
    // the loop before any room is allocated, and the 64-bit product cannot overflow.
    if (count < 0 || uint64_t(count) * 4 > r.Left()) return Refuse("rooms", "room count larger than the state");
    std::unordered_set<int32_t> ids;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t present = r.S32();
        if (!r.ok()) return Refuse("rooms", "the state is cut short");
        if (present != 0 && present != 1) return Refuse("rooms", "bad room present flag");
        if (present == 0) {
            s->rooms.push_back(nullptr);
            continue;
        }
        if (!Room_Exists(k)) return Refuse("rooms", "a saved room that the game does not have");
        auto* room = new CRoom();
        // Stored before it is read, so that Staging frees a half-read room when the record is
        // refused.
        s->rooms.push_back(room);
        QuietErrors quiet;
        if (!room->ReadFromBuffer(b, false)) return Refuse("rooms", quiet.Reason("bad room record"));
        for (const RoomInstanceList* list : {&room->active, &room->deactivated}) {
            for (CInstance* i = list->first; i != nullptr; i = i->roomNext) {
                if (!ids.insert(i->id).second) return Refuse("rooms", "two instances with one id");
                // Apply restarts the id counter at lastInstanceId, so a higher id could be issued
                // a second time.
                if (i->id > s->lastInstanceId) return Refuse("rooms", "an instance id above the last one issued");
            }
        }
    }
    const int32_t current = s->header.room;
    if (current < 0 || current >= count || s->rooms[size_t(current)] == nullptr)
        return Refuse("rooms", "the current room is not among the saved rooms");
    return true;
}

// The input block: the virtual-key table.
void WriteInput(IBuffer* b) { IO_VirtualKeys_Save(b); }

bool ReadInput(IBuffer* b, Staging* s) {
    if (!IO_VirtualKeys_Read(b, &s->virtualKeys)) return Refuse("input", "bad virtual-key table");
    return true;
}

void SetCaption(char** caption, const std::string& text) {
    VN_FREE(*caption);
    *caption = Mem_StrDup(text.c_str());
}

// Has no failure return, so it may run only after all blocks have passed. fromScriptBuffer matters
// to the globals alone.
void Apply(Staging* s, bool fromScriptBuffer) {
    const Header& h = s->header;
    IO_VirtualKeys_Apply(s->virtualKeys);
    g_General.gameId = uint32_t(h.gameId);
    g_TransitionKind = h.transition;
    g_Score = h.score;
    g_ShowScore = h.showScore;
    g_ShowScoreSetByScript = h.assigned;
    SetCaption(&g_CaptionScore, h.captionScore);
    g_Lives = h.lives;
    g_ShowLives = h.showLives;
    SetCaption(&g_CaptionLives, h.captionLives);
    g_Health = h.health;
    g_ShowHealth = h.showHealth;
    SetCaption(&g_CaptionHealth, h.captionHealth);
    g_CursorSprite = h.cursor;
    g_FrameCounter = h.drawnFrames;
    g_DrawEventEnabled = h.drawEvent;

    Globals_ApplyStaged(s->globals, fromScriptBuffer);
    Camera_ApplyTable(s->cameras);
    // Handed over; the null keeps Staging's destructor from freeing the live table.
    s->cameras = nullptr;

    // The room copies pass to the run state here, so the list is emptied next, or the destructor
    // would delete rooms in use.
    Run_ReplaceRoomCopies(s->rooms.data(), int32_t(s->rooms.size()), h.room);
    s->rooms.clear();
    // The view cameras are those of the restored current room.
    g_CameraManager.RefreshViewCache();
    Room_UpdateAppSurfaceSize();
    g_InstanceIdCounter = s->lastInstanceId;
    g_TileIdCounter = s->lastTileId;
    g_NewRoomRequest = h.pending;
}

// Writes the state into a new buffer of the target's alignment, starting at
// the target position's offset inside an alignment unit, so that the bytes
// copied to the target lie as typed writes there would have put them.
BufferPtr WriteToNewBuffer(uint32_t alignment, uint32_t phase, uint32_t* start) {
    BufferPtr b(new Buffer_Standard(kSaveBufferSize, buffer_grow, int32_t(alignment)));
    const uint32_t a = b->m_Alignment == 0 ? 1 : b->m_Alignment;
    *start = phase % a;
    // With alignment 4 and phase 6 writing starts at 2, so a value is padded just as it would be
    // at 6.
    b->m_Position = *start;
    if (!Game_WriteState(b.get())) return nullptr;
    return b;
}

}  // namespace game_state

// Its order is the order Game_ReadState reads in. A room that refuses leaves the earlier blocks in
// the buffer, which is why both savers pass a scratch buffer and drop it on false.
bool Game_WriteState(IBuffer* b) {
    using game_state::Put;
    using game_state::ToInt32;
    Put(b, eBuffer_S32, kGameStateVersion);
    Put(b, eBuffer_S32, ToInt32(double(g_General.gameId)));
    Put(b, eBuffer_S32, g_RunRoomIndex);
    Put(b, eBuffer_S32, g_NewRoomRequest);
    Put(b, eBuffer_S32, g_TransitionKind);
    Put(b, eBuffer_S32, ToInt32(g_Score));
    Put(b, eBuffer_S32, g_ShowScore ? 1 : 0);
    Put(b, eBuffer_S32, g_ShowScoreSetByScript ? 1 : 0);
    b->WriteString(g_CaptionScore != nullptr ? g_CaptionScore : "");
    // Rounded first: 2.7 lives are saved as 3, where ToInt32 alone would give 2.
    Put(b, eBuffer_S32, ToInt32(std::nearbyint(g_Lives)));
    Put(b, eBuffer_S32, g_ShowLives ? 1 : 0);
    b->WriteString(g_CaptionLives != nullptr ? g_CaptionLives : "");
    Put(b, eBuffer_F64, g_Health);
    Put(b, eBuffer_S32, g_ShowHealth ? 1 : 0);
    b->WriteString(g_CaptionHealth != nullptr ? g_CaptionHealth : "");
    Put(b, eBuffer_S32, g_CursorSprite);
    Put(b, eBuffer_S32, ToInt32(double(g_FrameCounter)));
    Put(b, eBuffer_S32, g_DrawEventEnabled ? 1 : 0);

    // The globals record, laid out as if it started at an aligned position.
    const uint32_t align = b->m_Alignment == 0 ? 1 : b->m_Alignment;
    // At position 13 with alignment 4 the pad is 1: the record starts at offset 1 of its own
    // memory, and its inner padding falls where a reader working from 13 expects it.
    const size_t pad = b->m_Position % align;
    ValueRecordWriter w{nullptr, 0, 0, align};
    if (pad > 0) {
        w.data = static_cast<uint8_t*>(VN_ALLOC(pad, true));
        w.capacity = w.used = w.data != nullptr ? pad : 0;
    }
    Globals_Save(&w);
    if (w.used > pad) b->WriteMemory(w.data + pad, 1, int64_t(w.used - pad));
    ValueRecordWriter_Free(&w);

    game_state::WriteCameras(b);
    const int32_t count = Run_RoomCopyCount();
    Put(b, eBuffer_S32, count);
    Put(b, eBuffer_S32, g_InstanceIdCounter);
    Put(b, eBuffer_S32, g_TileIdCounter);
    for (int32_t k = 0; k < count; ++k) {
        CRoom* room = Run_RoomCopy(k);
        Put(b, eBuffer_S32, room != nullptr ? 1 : 0);
        if (room != nullptr && !room->WriteToBuffer(b)) return false;
    }
    game_state::WriteInput(b);
    game_state::DebugEvent("Save game");
    return true;
}

bool Game_ReadState(IBuffer* b, bool fromScriptBuffer) {
    using namespace game_state;
    if (b == nullptr) return false;
    Staging s;
    // Stops at the first refusal. The header must come before the rooms, since ReadRooms checks
    // the header's current room.
    if (!ReadHeader(b, &s.header) || !ReadGlobals(b, &s) || !ReadCameras(b, &s) || !ReadRooms(b, &s) ||
        !ReadInput(b, &s))
        return false;
    Apply(&s, fromScriptBuffer);
    return true;
}

bool Game_Save(const char* name) {
    if (name == nullptr) return false;
    uint32_t start = 0;
    // Alignment 1 leaves no padding, matching the alignment Game_Load gives the buffer it makes
    // from the file.
    game_state::BufferPtr b = game_state::WriteToNewBuffer(1, 0, &start);
    if (!b) return false;
    return LoadSave_WriteSaveFile(name, b->m_pData, int32_t(b->m_Position));
}

bool Game_SaveBuffer(int32_t index) {
    IBuffer* target = Buffer_Get(index);
    if (target == nullptr) return false;
    uint32_t start = 0;
    game_state::BufferPtr b =
        game_state::WriteToNewBuffer(target->m_Alignment, target->m_Position + target->m_AlignmentPhase, &start);
    if (!b) return false;
    // Leaves out the lead offset, which belongs to the scratch buffer only. A fixed buffer of
    // 1,000 bytes at position 600 refuses a state of 500, as 1,100 is past its end.
    const int64_t n = int64_t(b->m_Position) - int64_t(start);
    // A buffer that cannot take the whole state gets none of it.
    if (target->m_Kind != buffer_grow && target->m_Kind != buffer_wrap &&
        uint64_t(target->m_Position) + uint64_t(n) > target->m_Size)
        return false;
    return target->WriteMemory(b->m_pData + start, 1, n) == n;
}

void Game_Load(const char* name) {
    using namespace game_state;
    if (name == nullptr) {
        g_DebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    int32_t size = 0;
    uint8_t* data = nullptr;
    if (LoadSave_SaveFileExists(name)) {
        data = LoadSave_ReadSaveFile(name, &size);
    } else if (LoadSave_BundleFileExists(name)) {
        data = LoadSave_ReadBundleFile(name, &size);
    }
    if (data == nullptr) {
        g_DebugConsole->Output("WARNING: Game load failed, %s not found\n", name);
        return;
    }
    // Only a queued file load turns a new one away; a queued script buffer is simply replaced.
    if (s_temporary >= 0) {
        g_DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        VN_FREE(data);
        return;
    }
    // On success the buffer keeps the memory, so data is freed here only when no buffer could be
    // made.
    const int32_t index = Buffer_CreateFromMemory(data, int32_t(size), true, buffer_grow, 1);
    if (index < 0) {
        g_DebugConsole->Output("WARNING: No buffer available for %d\n", index);
        VN_FREE(data);
        return;
    }
    s_queued = s_temporary = index;
    DebugEvent("Load game");
}

bool Game_LoadBuffer(int32_t index) {
    using namespace game_state;
    if (s_temporary >= 0) {
        g_DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Get(index) == nullptr) {
        g_DebugConsole->Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    // Only the index is kept: the load reads what the buffer holds when the frame gets to it.
    s_queued = index;
    DebugEvent("Load game");
    return true;
}

bool Game_ProcessPendingLoad() {
    using namespace game_state;
    if (s_queued < 0) return false;
    const int32_t index = s_queued;
    // Cleared before the read, so a refused load is not tried again on the next frame.
    s_queued = -1;
    bool loaded = false;
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        // Deleted since it was queued.
        g_DebugConsole->Output("WARNING: No buffer available for %d\n", index);
    } else {
        // The state is read from byte 0, wherever the script left the position.
        if (buffer->m_Position != 0) buffer->Seek(0, 0);
        // No temporary means the buffer is the script's own; this is read before s_temporary is
        // reset below.
        loaded = Game_ReadState(buffer, s_temporary < 0);
    }
    if (s_temporary >= 0) {
        Buffer_Delete(s_temporary);
        s_temporary = -1;
    }
    return loaded;
}

void Game_ClearPendingLoad() {
    using namespace game_state;
    if (s_temporary >= 0) Buffer_Delete(s_temporary);
    s_queued = s_temporary = -1;
}

void F_GameSave(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Game_Save(Arg_GetString(argc, args, 0));
}
void F_GameLoad(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Game_Load(Arg_GetString(argc, args, 0));
}
void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Game_SaveBuffer(Arg_GetInt32(argc, args, 0));
}
void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Game_LoadBuffer(Arg_GetInt32(argc, args, 0));
}
