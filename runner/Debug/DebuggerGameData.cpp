// The debugger's picture of the game: the game-data packet (code objects,
// objects with their events, scripts, builtin and global names, rooms with
// their instances' creation code, timelines) and the symbols packet (the
// debug-information file as loaded).
#include <cstring>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/DebuggerData.h"
#include "runner/Networking/Socket.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Run/TimeLine.h"
#include "runner/Runner/GameImage.h"
#include "runner/UILayer/UILayer.h"
#include "runner/Script/Code.h"
#include "runner/Script/Script.h"
#include "runner/Script/VM.h"
#include "runner/Variable/VariableNames.h"
#include "tools/datafile/DataFileLayout.h"

namespace {

// Each tag goes out as a u32 just before its section. The sections carry no lengths, so a reader
// has to walk each one in full to find the next tag.
constexpr uint32_t kTagVersion = 0x5645525F, kTagCode = 0x434F4445, kTagObjects = 0x4F424A5F,
                   kTagScripts = 0x53435254, kTagFunctions = 0x46554E43, kTagRooms = 0x43434F44,
                   kTagUiLayers = 0x55494343, kTagTimelines = 0x544D4C4E;
// Every object gets this many event lists, empty ones included; an event whose type is 15 or
// higher is not sent.
constexpr int32_t kEventTypes = 15;

// Widened to 64 bits so the field has one size whatever the pointer width; null becomes 0.
uint64_t GdHandle(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }
// Null at either step gives null, which GdHandle turns into handle 0.
const uint8_t* GdCodeBytes(const CCode* c) { return c != nullptr && c->bytecode != nullptr ? c->bytecode->code : nullptr; }

void Send(DbgSocket* socket, const DebugReply& r) {
    if (socket != nullptr && !r.bytes.empty()) socket->Send(r.bytes.data(), int32_t(r.bytes.size()));
}

// Copies the bytes because offsets into the loaded data need not be aligned for a uint32_t read.
uint32_t GdU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Missing indices are skipped, so each record carries its own index and the count is patched in at
// the end: with g_ObjectCount 5 and object 2 missing, the count is 4 and the indices are 0, 1, 3,
// 4.
void Debug_WriteObjects(DebugReply& r) {
    const size_t at = r.Tell();
    r.U32(0);
    uint32_t count = 0;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        CObject* o = Object_FindByIndex(i);
        if (o == nullptr) continue;
        r.U32(uint32_t(i));
        r.U32(o->flags);
        r.U32(uint32_t(o->spriteIndex));
        r.U32(uint32_t(o->maskIndex));
        r.U32(uint32_t(o->depth));
        r.U32(uint32_t(o->parentIndex));
        Debug_WriteString(r, o->name);
        // The type itself is not written: a list's position tells it, so a type without events
        // must still write its zero count.
        for (int32_t type = 0; type < kEventTypes; ++type) {
            const size_t countAt = r.Tell();
            r.U32(0);
            uint32_t events = 0;
            for (const auto& e : o->events) {
                if (e.hash == 0 || e.value == nullptr || e.value->code == nullptr) continue;
                // The key holds the event type in its upper 32 bits and the number within that
                // type in the lower 32: key 0x0000000300000001 is listed under type 3 as event 1.
                if (int32_t(uint64_t(e.key) >> 32) != type) continue;
                const CCode* c = e.value->code;
                r.U32(uint32_t(e.key & 0xFFFFFFFF));
                r.U32(uint32_t(c->codeIndex));
                r.U64(GdHandle(GdCodeBytes(c)));
                Debug_WriteString(r, c->name);
                ++events;
            }
            r.PatchU32(countAt, events);
        }
        ++count;
    }
    r.PatchU32(at, count);
}

// A script's position is its index, so an empty slot still writes a record. The two u64 handles
// follow only a real code index; after 0xFFFFFFFF the name comes at once.
void Debug_WriteScripts(DebugReply& r) {
    r.U32(uint32_t(Script_Main_number > 0 ? Script_Main_number : 0));
    for (int32_t i = 0; i < Script_Main_number; ++i) {
        const CScript* s = Script_Main_items[i];
        if (s == nullptr) {
            r.U32(0xFFFFFFFFu);
            Debug_WriteString(r, "<unused>");
            continue;
        }
        const CCode* c = s->GetCode();
        // The test for 0xFFFFFFFF has to come before the mask below, which would turn it into
        // 0x7FFFFFFF, an ordinary-looking index.
        if (c != nullptr && s->codeIndex != 0xFFFFFFFFu) {
            // Drops the top bit: 0x80000005 is sent as 5.
            r.U32(s->codeIndex & 0x7FFFFFFFu);
            const uint8_t* bytes = GdCodeBytes(c);
            r.U64(GdHandle(bytes));
            // The script's own entry point inside the bytecode block. Without bytecode it is 0
            // rather than a bare offset.
            r.U64(bytes != nullptr ? GdHandle(bytes) + uint64_t(c->startOffset) : 0);
        } else {
            r.U32(0xFFFFFFFFu);
        }
        Debug_WriteString(r, s->name);
    }
}

// Also sets g_DebugNameBoundary, which depends on the count of globals and not on how many names
// are written: 12 globals give 100012 even if some have no name.
void Debug_WriteFunctionNames(DebugReply& r) {
    r.U32(uint32_t(g_BuiltinFunctionCount));
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) Debug_WriteString(r, g_BuiltinFunctions[i].name);
    const int32_t globals = Variable_GetGlobalCount();
    g_DebugNameBoundary = 100000 + globals;
    const size_t at = r.Tell();
    r.U32(0);
    const int32_t names = Variable_GetGlobalNameCount();
    int32_t count = 0;
    for (int32_t i = 0; i < globals && i < names; ++i) {
        const char* name = Variable_GetName(100000 + i);
        // Nameless slots are left out, which is why each name travels with its slot number.
        if (name == nullptr || std::strcmp(name, "<unknown variable>") == 0) continue;
        r.S32(100000 + i);
        Debug_WriteString(r, name);
        ++count;
    }
    r.PatchU32(at, uint32_t(count));
}

// Returns how many instance names the rooms used up, so that the UI layer listing can go on from
// there.
uint32_t Debug_WriteRooms(DebugReply& r) {
    const int32_t rooms = Room_Number();
    r.U32(uint32_t(rooms > 0 ? rooms : 0));
    uint32_t k = 0;
    for (int32_t i = 0; i < rooms; ++i) {
        CRoom* room = Room_Data(i);
        // A missing room keeps its place in the list: a length of 1 and a zero byte for the name,
        // no creation code and no instances.
        if (room == nullptr) {
            r.U32(1);
            r.U8(0);
            r.U32(0xFFFFFFFFu);
            r.U32(0);
            continue;
        }
        Debug_WriteString(r, room->name);
        if (room->creationCode != nullptr) {
            r.U32(uint32_t(room->creationCode->codeIndex));
            r.U64(GdHandle(GdCodeBytes(room->creationCode)));
        } else {
            r.U32(0xFFFFFFFFu);
        }
        const size_t at = r.Tell();
        r.U32(0);
        uint32_t count = 0;
        const RoomInstanceTable* table = room->instanceTable;
        for (uint64_t n = 0; table != nullptr && n < table->count; ++n) {
            const uint8_t* e = table->Entries()[n];
            if (e == nullptr) continue;
            const int32_t id = int32_t(GdU32(e + datafile::room::INST_ID));
            const int32_t code = int32_t(GdU32(e + datafile::room::INST_CREATION_CODE));
            const CCode* c = id >= 0 && code >= 0 ? Code_Get(code) : nullptr;
            if (c == nullptr || uint32_t(c->codeIndex) == 0xFFFFFFFFu) continue;
            r.U32(uint32_t(c->codeIndex));
            r.U64(GdHandle(GdCodeBytes(c)));
            // k runs on across rooms and advances only for entries that are written: if room 0
            // writes 3 and room 1 writes 2, room 1 takes names 3 and 4 and the result is 5.
            // Changing which instances are skipped above shifts every later name.
            Debug_WriteString(r, Debug_InstanceName(k++));
            r.U32(uint32_t(id));
            ++count;
        }
        r.PatchU32(at, count);
    }
    return k;
}

void Debug_WriteTimelines(DebugReply& r) {
    const int32_t n = TimeLine_Number();
    r.U32(uint32_t(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i) {
        CTimeLine* t = TimeLine_Exists(i) ? TimeLine_Data(i) : nullptr;
        if (t == nullptr) {
            Debug_WriteString(r, "Unused");
            r.U32(0);
            continue;
        }
        Debug_WriteString(r, TimeLine_Name(i));
        const int32_t moments = t->GetMomentCount();
        r.U32(uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            r.U32(uint32_t(t->GetMomentTime(m)));
            const uintptr_t entry = t->GetMomentEvent(m);
            // Only a nonzero value with its low bit clear is followed as a CEvent pointer; others
            // are sent as having no code. The handle is still written then, as 0, so all moment
            // records have the same size.
            const CCode* c = (entry & 1u) == 0 && entry != 0 ? reinterpret_cast<const CEvent*>(entry)->code : nullptr;
            r.U32(c != nullptr ? uint32_t(c->codeIndex) : 0xFFFFFFFFu);
            r.U64(GdHandle(GdCodeBytes(c)));
        }
    }
}

}  // namespace

// The callback captures nothing, so its state travels through the context pointer as a Listing.
void UILayer_WriteDebugCodes(DebugReply& reply, uint32_t nameBase) {
    struct Listing {
        DebugReply* reply;
        uint32_t nameBase;
        uint32_t n;
    } listing{&reply, nameBase, 0};
    const size_t at = reply.Tell();
    reply.U32(0);
    UILayer_ForEachCodedInstance(
        [](int32_t codeEntry, int32_t object, void* context) {
            auto* l = static_cast<Listing*>(context);
            const CCode* code = Code_Get(codeEntry);
            // Returns before n advances, so skipped instances use up no name. With nameBase 5, the
            // third instance written takes name 7.
            if (code == nullptr || code->codeIndex == -1) return;
            l->reply->U32(uint32_t(code->codeIndex));
            l->reply->U64(
                uint64_t(reinterpret_cast<uintptr_t>(code->bytecode != nullptr ? code->bytecode->code : nullptr)));
            const char* name = Debug_InstanceName(l->n + l->nameBase);
            Debug_WriteString(*l->reply, name != nullptr ? name : "");
            l->reply->U32(uint32_t(object));
            ++l->n;
        },
        &listing);
    reply.PatchU32(at, listing.n);
}

// Follows two offsets from the start of the image: table entry k gives a record, whose first u32
// gives the name. If entry 2 holds 200 and the u32 at 200 is 640, the result is image + 640. It
// points into the image, so it is valid only while that stays loaded; a failed check gives null.
const char* Debug_InstanceName(uint32_t k) {
    const uint8_t* table = DebugInfo_Instances();
    size_t size = 0;
    const uint8_t* image = DebugInfo_Image(&size);
    if (table == nullptr || image == nullptr || k >= DebugInfo_InstanceCount()) return nullptr;
    const uint8_t* entry = table + 4ull * k;
    if (entry < image || entry + 4 > image + size) return nullptr;
    const uint32_t record = GdU32(entry);
    // Added in 64 bits, since an offset near 0xFFFFFFFF would wrap in 32 bits and pass.
    if (uint64_t(record) + 4 > size) return nullptr;
    const uint32_t name = GdU32(image + record);
    // The memchr makes sure the text ends inside the image, as callers read it up to its
    // terminator.
    if (name == 0 || name >= size || std::memchr(image + name, 0, size - name) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(image + name);
}

void Debug_SendGameData(DbgSocket* socket) {
    DebugReply r;
    r.U32(kDebugPacketMagic);
    // Placeholder for the packet size at byte offset 4, patched once everything is written.
    r.U32(0);
    r.U32(2);
    r.U32(kTagVersion);
    r.U32(22);
    r.U32(0);
    r.U32(kTagCode);
    const size_t at = r.Tell();
    r.U32(0);
    uint32_t codes = 0;
    for (const CCode* c = g_CodeObjectList; c != nullptr; c = c->next) {
        r.U32(uint32_t(c->codeIndex));
        Debug_WriteString(r, c->name);
        ++codes;
    }
    r.PatchU32(at, codes);
    g_DebugConsole->Output("%d code buffers added (%d)\n", int32_t(codes), int32_t(r.Tell()));
    r.U32(kTagObjects);
    Debug_WriteObjects(r);
    r.U32(kTagScripts);
    Debug_WriteScripts(r);
    r.U32(kTagFunctions);
    Debug_WriteFunctionNames(r);
    r.U32(kTagRooms);
    // Rooms must be written before the UI layers: both draw on one run of instance names, and this
    // count is where the second part starts.
    const uint32_t names = Debug_WriteRooms(r);
    r.U32(kTagUiLayers);
    UILayer_WriteDebugCodes(r, names);
    r.U32(kTagTimelines);
    Debug_WriteTimelines(r);
    r.PatchU32(4, uint32_t(r.Tell()));
    Send(socket, r);
}

// Sends the image unchanged behind an 8-byte header, and the size counts that header: a 1000-byte
// image gives 1008. Without an image a single zero follows, giving 12.
void Debug_SendQXDebug(DbgSocket* socket) {
    DebugReply r;
    r.U32(kDebugPacketMagic);
    r.U32(0);
    size_t size = 0;
    const uint8_t* image = DebugInfo_Image(&size);
    if (image != nullptr && size > 0) r.Raw(image, size);
    else r.U32(0);
    r.PatchU32(4, uint32_t(r.Tell()));
    g_DebugConsole->Output("Debug_SendQXDebug: packet size %d\n", int32_t(r.Tell()));
    Send(socket, r);
}
