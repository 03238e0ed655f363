// The debugger's commands: the dispatch of a packet, the reply built in one
// growable buffer and sent whole, and each command's fields. Every field is
// read through a bounded reader: a command whose fields run past the packet
// stops there, answers the entries that fit (its count patched to them) and
// logs "Debug_ReadCommand: truncated command %d".
#include <algorithm>
#include <climits>
#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/Code/RefString.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Debug/DebugExpression.h"
#include "runner/Debug/Profiler.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/DebuggerData.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Networking/Socket.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Run/FrameTick.h"
#include "runner/Variable/GCArrayThing.h"

namespace {

int32_t S32(DebugReader& in) { return int32_t(in.U32()); }
double F64(DebugReader& in) {
    const uint64_t bits = in.U64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

void Truncated(uint32_t command) { g_DebugConsole->Output("Debug_ReadCommand: truncated command %d\n", int32_t(command)); }

void SendReply(DbgSocket* socket, DebugReply& reply) {
    if (socket != nullptr && !reply.bytes.empty()) socket->Send(reply.bytes.data(), int32_t(reply.bytes.size()));
}

void WriteStatus(DebugReply& reply, DebugReader& in) {
    const uint32_t tag = in.U32();
    const int32_t flags = S32(in);
    if (in.truncated) Truncated(1);
    DebugLink& l = g_DebugLink;
    reply.U32(l.paused ? 1u : 0u);
    reply.U32(tag);
    reply.U32(uint32_t(l.sampleCount));
    for (int32_t i = 0; i < l.sampleCount; ++i) reply.F32(l.samples[i]);
    l.sampleCount = 0;
    reply.S32(g_FrameTiming.fpsValue);
    uint64_t used = 0, pooled = 0, peak = 0;
    Debug_GetMemoryUse(&used, &pooled, &peak);
    reply.U32(uint32_t(used));
    reply.U64(pooled);
    const std::vector<DebugEventMessage> messages = Debug_TakeEventMessages();
    const size_t n = std::min<size_t>(messages.size(), 0xFFFF);
    reply.U16(uint16_t(n));
    for (size_t i = 0; i < n; ++i) {
        reply.U16(uint16_t(messages[i].category));
        Debug_WriteString(reply, messages[i].text.c_str());
    }
    Debug_WriteLogText(reply);
    g_Profiler.SetEnabled((flags & 1) != 0);
    g_FrameTiming.waitEnabled = (flags & 2) == 0;
    IBuffer section(256, buffer_grow, 1);
    g_Profiler.WriteDebuggerSection(&section);
    reply.Raw(section.m_pData, section.m_Position);
}

// Reads "count" entries through each(); the count is patched to the entries
// written when the request ends early.
template <typename Each>
void Entries(DebugReply& reply, uint32_t command, uint32_t count, Each each) {
    const size_t at = reply.Tell();
    reply.U32(count);
    uint32_t written = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!each()) break;
        ++written;
    }
    if (written != count) {
        reply.PatchU32(at, written);
        Truncated(command);
    }
}

void WriteBufferPage(DebugReply& reply, int32_t index, uint32_t page) {
    reply.U32(uint32_t(index));
    IBuffer* b = index >= 0 ? Buffer_Get(index) : nullptr;
    if (b == nullptr) {
        reply.U32(0xFFFFFFFFu);
        return;
    }
    const int64_t size = int64_t(b->m_Size);
    int64_t offset = int64_t(page) * 1024;
    if (offset >= size) offset = size > 0 ? 1024 * ((size - 1) / 1024) : 0;
    int64_t count = std::min<int64_t>(size - offset, 1024);
    if (count < 0) count = 0;
    reply.U32(uint32_t(size));
    reply.U32(b->m_Kind);
    reply.U32(b->m_Alignment);
    reply.U32(b->m_Position);
    reply.U32(uint32_t(offset));
    reply.U32(uint32_t(count));
    if (count > 0 && b->m_pData != nullptr) reply.Raw(b->m_pData + offset, size_t(count));
    else if (count > 0) reply.bytes.resize(reply.bytes.size() + size_t(count), 0);
}

// A surface's (or texture's) pixels when its device texture is 32-bit RGBA;
// s32 -1 alone otherwise.
void WriteSurface(DebugReply& reply, int32_t id, bool isTexture) {
    int32_t textureId = -1;
    if (GR_D3D_Device != nullptr) {
        if (isTexture) textureId = id;
        else if (GR_Surface_Exists(id)) textureId = GR_Surface_Get(id)->colourTexture;
    }
    DeviceTexture* t = textureId >= 0 ? GR_Texture_GetDeviceTexture(textureId) : nullptr;
    if (t == nullptr || t->gpu == nullptr || t->format != kSurfaceRGBA8 || t->width == 0 || t->height == 0) {
        reply.S32(-1);
        return;
    }
    Graphics::Flush();
    uint8_t* pixels = Graphics::ReadSurfaceRect(t, 0, 0, int32_t(t->width), int32_t(t->height));
    if (pixels == nullptr) {
        reply.S32(-1);
        return;
    }
    const size_t bytes = size_t(t->width) * t->height * 4;
    reply.S32(textureId);
    reply.S32(isTexture ? -1 : id);
    reply.U32(t->width);
    reply.U32(t->height);
    reply.U32(uint32_t(bytes));
    reply.Raw(pixels, bytes);
    VN_FREE(pixels);
}

void ReadCommand(uint32_t command, DebugReply& reply, DebugReader& in) {
    switch (command) {
        case 1: WriteStatus(reply, in); return;
        case 7: {
            const uint32_t count = in.U32();
            Entries(reply, command, in.truncated ? 0 : count, [&] {
                const int32_t id = S32(in);
                if (in.truncated) return false;
                reply.U32(uint32_t(id));
                CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
                reply.U32(instance != nullptr ? 1u : 0u);
                if (instance != nullptr) Debug_WriteInstance(reply, instance);
                return true;
            });
            return;
        }
        case 8: {
            const uint32_t count = in.U32();
            Entries(reply, command, in.truncated ? 0 : count, [&] {
                const uint64_t handle = in.U64();
                if (in.truncated) return false;
                reply.U64(handle);
                QXObjectBase* object = Debug_LiveObject(handle);
                reply.U32(object != nullptr ? 1u : 0u);
                if (object != nullptr) Debug_WriteStructMembers(reply, object, true);
                return true;
            });
            return;
        }
        case 10: {
            const uint32_t count = in.U32();
            Entries(reply, command, in.truncated ? 0 : count, [&] {
                const uint32_t id = in.U32();
                if (in.truncated) return false;
                RValue value;
                RValue_InitUnset(&value);
                Debug_EvaluateWatch(in, &value);
                const bool cut = in.truncated;
                if (!cut) {
                    reply.U32(id);
                    Debug_WriteValue(reply, &value);
                }
                RValue_FreeIfCounted(&value);
                return !cut;
            });
            return;
        }
        case 11: {
            const int32_t flags = S32(in);
            if (in.truncated) Truncated(command);
            reply.U32(g_DebugLink.paused ? 1u : 0u);
            if (!g_DebugLink.paused) {
                Debug_WriteRunningUpdate(reply, flags);
                return;
            }
            uint64_t used = 0, pooled = 0;
            Debug_GetMemoryUse(&used, &pooled, nullptr);
            reply.U32(uint32_t(used));
            reply.U64(pooled);
            Debug_WritePausedUpdate(reply, flags);
            return;
        }
        case 12: {
            const uint32_t count = in.U32();
            Entries(reply, command, in.truncated ? 0 : count, [&] {
                const uint64_t handle = in.U64();
                in.U32();
                if (in.truncated) return false;
                RefCountedArray* array = Debug_LiveArray(handle);
                const int32_t length = array != nullptr && array->items != nullptr ? array->length : 0;
                reply.U64(handle);
                reply.U32(uint32_t(length));
                reply.U32(0);
                reply.U32(uint32_t(length));
                for (int32_t i = 0; i < length; ++i) Debug_WriteValue(reply, &array->items[i]);
                return true;
            });
            return;
        }
        case 13: {
            const uint32_t count = in.U32();
            Entries(reply, command, in.truncated ? 0 : count, [&] {
                const uint32_t kind = in.U32();
                const int32_t id = S32(in);
                int32_t start = S32(in);
                if (in.truncated) return false;
                if (start < 0) start = -1;
                reply.U32(kind);
                reply.U32(uint32_t(id));
                reply.U32(start < 0 ? 0u : uint32_t(start));
                switch (kind) {
                    case kDebugDsList: Debug_WriteListPage(reply, id, start); break;
                    case kDebugDsMap: Debug_WriteMapPage(reply, id, start); break;
                    case kDebugDsStack: Debug_WriteStackPage(reply, id, start); break;
                    case kDebugDsQueue: Debug_WriteQueuePage(reply, id, start); break;
                    case kDebugDsPriority: Debug_WritePriorityPage(reply, id, start); break;
                    case kDebugDsGrid: Debug_WriteGridColumns(reply, id, start); break;
                    default: break;
                }
                return true;
            });
            return;
        }
        case 15: reply.U32(uint32_t(g_DebugLink.instanceUnderMouse)); return;
        case 16: {
            const int32_t count = S32(in);
            if (in.truncated || count < 1) {
                reply.U32(uint32_t(in.truncated ? 0 : count));
                if (in.truncated) Truncated(command);
                return;
            }
            Entries(reply, command, uint32_t(count), [&] {
                const int32_t index = S32(in);
                const uint32_t page = in.U32();
                if (in.truncated) return false;
                WriteBufferPage(reply, index, page);
                return true;
            });
            return;
        }
        case 17: {
            const uint32_t kind = in.U32();
            const int32_t id = S32(in);
            const int32_t index = S32(in);
            const int32_t y = S32(in);
            const uint32_t type = in.U32();
            RValue value;
            if (type == 1) {
                char* text = Debug_ReadString(in);
                RValue_InitString(&value, text != nullptr ? text : "");
                std::free(text);
            } else {
                RValue_FromReal(&value, F64(in));
            }
            if (in.truncated) {
                Truncated(command);
                reply.U32(0);
            } else {
                bool set = false;
                switch (kind) {
                    case kDebugDsList: set = Debug_SetListItem(id, index, &value); break;
                    case kDebugDsMap: set = Debug_SetMapValue(id, index, &value); break;
                    case kDebugDsStack: set = Debug_SetStackItem(id, index, &value); break;
                    case kDebugDsQueue: set = Debug_SetQueueItem(id, index, &value); break;
                    case kDebugDsPriority: set = Debug_SetPriorityValue(id, index, &value); break;
                    case kDebugDsGrid: set = Debug_SetGridCell(id, index, y, &value); break;
                    default: break;
                }
                reply.U32(set ? 1u : 0u);
            }
            RValue_FreeIfCounted(&value);
            return;
        }
        case 18: {
            const int32_t count = S32(in);
            if (in.truncated || count < 1) {
                reply.U32(uint32_t(in.truncated ? 0 : count));
                if (in.truncated) Truncated(command);
                return;
            }
            Entries(reply, command, uint32_t(count), [&] {
                const int32_t id = S32(in);
                const uint32_t isTexture = in.U32();
                if (in.truncated) return false;
                WriteSurface(reply, id, isTexture != 0);
                return true;
            });
            return;
        }
        case 22: {
            const uint32_t count = in.U32();
            Entries(reply, command, in.truncated ? 0 : count, [&] {
                const uint64_t node = in.U64();
                if (in.truncated) return false;
                reply.U64(node);
                RValue description;
                RValue_InitUndefined(&description);
                if (node <= uint64_t(INT32_MAX)) FlexPanel_NodeToStructByIndex(int32_t(node), &description);
                QXObjectBase* object = RValue_Kind(&description) == VALUE_OBJECT ? description.pObj : nullptr;
                const bool found = object != nullptr && object->kind >= 0 && object->kind < kObjectKindCount;
                reply.U32(found ? 1u : 0u);
                if (found) Debug_WriteStructMembers(reply, object, true);
                RValue_FreeIfCounted(&description);
                return true;
            });
            return;
        }
        default: g_DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", int32_t(command)); return;
    }
}

void ReplyToCommand(uint32_t command, DbgSocket* socket, const uint8_t* bytes, size_t length) {
    DebugReply reply;
    reply.U32(kDebugPacketMagic);
    reply.U32(0);
    reply.U32(command);
    DebugReader in{bytes, length};
    for (int i = 0; i < 4; ++i) in.U32();
    if (command == 19) {
        const int32_t count = S32(in);
        const size_t at = reply.Tell();
        reply.U32(uint32_t(count));
        uint32_t written = 0;
        for (int32_t i = 0; i < count && !in.truncated; ++i) {
            const uint32_t inner = in.U32();
            if (in.truncated) break;
            reply.U32(inner);
            ReadCommand(inner, reply, in);
            ++written;
        }
        if (count > 0 && written != uint32_t(count)) {
            reply.PatchU32(at, written);
            Truncated(command);
        }
    } else {
        ReadCommand(command, reply, in);
    }
    reply.PatchU32(4, uint32_t(reply.Tell()));
    SendReply(socket, reply);
}

}  // namespace

void Debug_WriteString(DebugReply& reply, const char* text) {
    if (text == nullptr) text = "<null>";
    const size_t n = std::strlen(text);
    reply.U32(uint32_t(n + 1));
    reply.Raw(text, n + 1);
}

namespace {
void ProcessCommand(DbgSocket* socket, const uint8_t* bytes, int32_t length, uint32_t command);
}  // namespace

void ProcessDebugPacket(DbgSocket* socket, const uint8_t* bytes, int32_t length) {
    if (bytes == nullptr || length < 16) {
        g_ReleaseConsole->Output("ProcessDebugPacket called with a short packet (%d bytes)\n", length);
        return;
    }
    uint32_t command;
    std::memcpy(&command, bytes + 12, 4);
    ++g_DebugLink.packetDepth;
    ProcessCommand(socket, bytes, length, command);
    --g_DebugLink.packetDepth;
}

namespace {

void ProcessCommand(DbgSocket* socket, const uint8_t* bytes, int32_t length, uint32_t command) {
    switch (command) {
        case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 16: case 17: case 18: case 19:
            ReplyToCommand(command, socket, bytes, size_t(length));
            return;
        case 2: Debug_SendGameData(socket); return;
        case 3: Debug_Pause(); return;
        case 4: Debug_SetPaused(false); return;
        case 6: {
            uint32_t kind = 0;
            if (length >= 20) std::memcpy(&kind, bytes + 16, 4);
            else g_DebugConsole->Output("Debug_ReadCommand: truncated command %d\n", 6);
            if (kind > 2) kind = 0;
            Debug_Step(int32_t(kind));
            return;
        }
        case 9: Debug_SetBreakpoints(bytes, size_t(length)); return;
        case 14: Debug_Restart(); return;
        case 15: {
            DebugReply reply;
            reply.U32(kDebugPacketMagic);
            reply.U32(16);
            reply.U32(15);
            reply.U32(uint32_t(g_DebugLink.instanceUnderMouse));
            SendReply(socket, reply);
            return;
        }
        case 20: Debug_Quit(); return;
        case 21: Debug_SendQXDebug(socket); return;
        default:
            g_ReleaseConsole->Output("ProcessDebugPacket called with unknown command %d\n", int32_t(command));
            return;
    }
}

}  // namespace
