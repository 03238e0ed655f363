// The network_* builtins. Ids are socket table slots; data goes out of
// script buffers and comes back as networking events.
#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/CommandLine.h"
#include "runner/Networking/ReliableUDP.h"
#include "runner/Networking/Socket.h"
#include "runner/Run/FrameStages.h"

namespace {

bool Refused(const char* name) {
    if (!g_WallpaperMode) return false;
    Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

bool ValidSlot(int32_t id) { return id >= 0 && id < kSocketSlots && g_SocketTable[id].inUse != 0; }
qxSocket* SlotSocket(int32_t id) { return ValidSlot(id) ? g_SocketTable[id].socket : nullptr; }
qxSocket* SlotRecord(int32_t id) {
    if (!ValidSlot(id)) return nullptr;
    if (g_SocketTable[id].server != nullptr) return g_SocketTable[id].server->m_socket;
    return g_SocketTable[id].socket;
}

IBuffer* ArgBuffer(int32_t argc, RValue* args, int32_t i) {
    if (argc <= i) return nullptr;
    const int64_t ref = Arg_GetRefValue(argc, args, i, kRefTypeBuffer, true);
    return ref < 0 ? nullptr : Buffer_Get(int32_t(ref & 0xFFFFFFFF));
}

// A size below 0 or past the buffer's end sends nothing.
bool SizeOk(const char* name, IBuffer* b, int32_t size) {
    if (size >= 0 && uint32_t(size) <= b->m_Size) return true;
    g_DebugConsole->Output("%s() - invalid size %d\n", name, size);
    return false;
}

int32_t CreateSocket(int32_t kind, bool ext, int32_t port) {
    if (kind == 2) {
        Error_Raise("Error: Bluetooth not yet implemented");
        return -1;
    }
    qxSocket::StartUp();
    SocketLockHold hold;
    const int32_t id = Socket_AllocSlot();
    if (id < 0) {
        Error_Raise("Cannot allocate any more sockets");
        return -1;
    }
    auto* s = new qxSocket(uint32_t(kind), kMaxMessageSocket);
    g_SocketTable[id].socket = s;
    s->m_id = id;
    s->SetReceiveBuffer(65536);
    if (ext || Socket_IsDatagramKind(uint32_t(kind))) s->Create();
    if (ext && kind != 3) {
        if (s->m_handle == kInvalidSocket || s->BindWildcard(uint16_t(port)) != 0) {
            FreeSocket(id);
            return -1;
        }
    }
    return id;
}

void F_CreateSocket(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1);
    if (Refused("network_create_socket")) return;
    RValue_SetReal(&r, CreateSocket(Arg_GetInt32(argc, args, 0), false, 0));
}

void F_CreateSocketExt(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1);
    if (Refused("network_create_socket_ext")) return;
    RValue_SetReal(&r, CreateSocket(Arg_GetInt32(argc, args, 0), true, Arg_GetInt32(argc, args, 1)));
}

void CreateServer(const char* name, RValue& r, int32_t argc, RValue* args, bool raw) {
    RValue_SetReal(&r, -1);
    if (Refused(name)) return;
    const int32_t kind = Arg_GetInt32(argc, args, 0);
    const int32_t port = Arg_GetInt32(argc, args, 1);
    const int32_t maxClients = Arg_GetInt32(argc, args, 2);
    if (maxClients > kMaxServerClients) {
        Error_Raise("Maximum number of clients for server must be less than %d on this platform", kMaxServerClients);
        return;
    }
    if (maxClients < 1) {
        Error_Raise("Maximum number of clients for server cannot be less than 1");
        return;
    }
    if (kind == 2) {
        Error_Raise("Error: Bluetooth not yet implemented");
        return;
    }
    if (kind == 7) {
        Error_Raise("Error: WSS not yet implemented");
        return;
    }
    SocketLockHold hold;
    const int32_t id = Socket_AllocSlot();
    if (id < 0) {
        Error_Raise("Cannot allocate anymore sockets");
        return;
    }
    auto* server = new qxServer(raw);
    g_SocketTable[id].server = server;
    if (server->Open(uint32_t(kind), port, maxClients, false) != 0) {
        delete server;
        g_SocketTable[id] = SocketTableEntry{};
        return;
    }
    server->SetId(id);
    RValue_SetReal(&r, id);
}

void F_CreateServer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CreateServer("network_create_server", r, argc, args, false);
}
void F_CreateServerRaw(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CreateServer("network_create_server_raw", r, argc, args, true);
}

void F_Connect(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, 0);
    if (Refused("network_connect")) return;
    if (argc != 3) {
        Error_Raise("Illegal argument count");
        return;
    }
    qxSocket::StartUp();
    SocketLockHold hold;
    qxSocket* s = SlotSocket(Arg_GetInt32(argc, args, 0));
    if (s == nullptr) {
        Error_Raise("Illegal socket index");
        return;
    }
    s->m_raw = 0;
    RValue_SetReal(&r, ConnectWrap(s, Arg_GetString(argc, args, 1), Arg_GetInt32(argc, args, 2), true));
}

void ConnectAsync(const char* name, RValue& r, int32_t argc, RValue* args, bool raw) {
    RValue_SetReal(&r, -1);
    if (Refused(name)) return;
    if (!raw && argc != 3) {
        Error_Raise("Illegal argument count");
        return;
    }
    qxSocket::StartUp();
    SocketLockHold hold;
    const int32_t id = Arg_GetInt32(argc, args, 0);
    qxSocket* s = SlotSocket(id);
    if (s == nullptr) {
        Error_Raise("Illegal socket index");
        return;
    }
    s->m_raw = raw ? 1 : 0;
    const bool saved = g_network_async_connect;
    g_network_async_connect = true;
    const int32_t res = ConnectWrap(s, Arg_GetString(argc, args, 1), Arg_GetInt32(argc, args, 2), !raw);
    g_network_async_connect = saved;
    RValue_SetReal(&r, res >= 0 ? id : -1);
}

void F_ConnectAsync(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    ConnectAsync("network_connect_async", r, argc, args, false);
}
void F_ConnectRawAsync(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    ConnectAsync("network_connect_raw_async", r, argc, args, true);
}

void F_ConnectRaw(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, 0);
    if (Refused("network_connect_raw")) return;
    qxSocket::StartUp();
    SocketLockHold hold;
    qxSocket* s = SlotSocket(Arg_GetInt32(argc, args, 0));
    if (s == nullptr) {
        Error_Raise("Illegal socket index");
        return;
    }
    s->m_raw = 1;
    const char* host = Arg_GetString(argc, args, 1);
    const int32_t port = Arg_GetInt32(argc, args, 2);
    if (s->m_kind == 6 || s->m_kind == 7) {
        RValue_SetReal(&r, ConnectWrap(s, host, port, false));
        return;
    }
    s->m_handshakeWanted = s->m_handshakeAllowed = 0;
    s->m_connectStart = 0;
    const int32_t res = s->Connect(host, port);
    RValue_SetReal(&r, res);
}

void F_SendPacket(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1);
    if (Refused("network_send_packet")) return;
    SocketLockHold hold;
    const int32_t id = Arg_GetInt32(argc, args, 0);
    if (!ValidSlot(id)) return;
    if (g_SocketTable[id].server != nullptr) {
        g_DebugConsole->Output("network_send_packet() - can only be used on TCP sockets (not servers)\n");
        return;
    }
    qxSocket* s = g_SocketTable[id].socket;
    if (s == nullptr) return;
    if (Socket_IsDatagramKind(s->m_kind)) {
        g_DebugConsole->Output("network_send_packet() - can only be used on TCP sockets\n");
        return;
    }
    if (s->m_raw != 0)
        g_DebugConsole->Output(
            "WARNING: network_send_packet() called on RAW socket - you appear to be mixing raw/non-raw APIs.\n");
    IBuffer* b = ArgBuffer(argc, args, 1);
    if (b == nullptr) return;
    const int32_t size = Arg_GetInt32(argc, args, 2);
    if (!SizeOk("network_send_packet", b, size)) return;
    if (s->m_kind == 6 || s->m_kind == 7) RValue_SetReal(&r, s->WriteWebSocket(b->m_pData, size, true, false));
    else RValue_SetReal(&r, s->WritePacket(b->m_pData, size));
}

void F_SendRaw(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1);
    if (Refused("network_send_raw")) return;
    const int32_t options = argc >= 4 ? Arg_GetInt32(argc, args, 3) : 0;
    if ((options & 3) == 3) {
        Error_Raise("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        return;
    }
    if ((options & ~3) != 0) {
        Error_Raise("network_send_raw() - Invalid 'options' parameter");
        return;
    }
    SocketLockHold hold;
    const int32_t id = Arg_GetInt32(argc, args, 0);
    if (!ValidSlot(id)) return;
    if (g_SocketTable[id].server != nullptr) {
        g_DebugConsole->Output("network_send_raw() - can only be used on TCP sockets (not servers)\n");
        return;
    }
    qxSocket* s = g_SocketTable[id].socket;
    if (s == nullptr) return;
    if (Socket_IsDatagramKind(s->m_kind)) {
        g_DebugConsole->Output("network_send_raw() - can only be used on TCP sockets\n");
        return;
    }
    if (s->m_raw == 0)
        g_DebugConsole->Output(
            "WARNING: network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw APIs.\n");
    IBuffer* b = ArgBuffer(argc, args, 1);
    if (b == nullptr) return;
    const int32_t size = Arg_GetInt32(argc, args, 2);
    if (!SizeOk("network_send_raw", b, size)) return;
    if (s->m_kind == 6 || s->m_kind == 7) {
        RValue_SetReal(&r, s->WriteWebSocket(b->m_pData, size, false, (options & 2) != 0));
        return;
    }
    if ((options & 1) != 0)
        Error_Raise("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
    if ((options & 2) != 0)
        Error_Raise("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
    RValue_SetReal(&r, s->Send(b->m_pData, size));
}

void F_SendBroadcast(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1);
    if (Refused("network_send_broadcast")) return;
    qxSocket::StartUp();
    IBuffer* b = ArgBuffer(argc, args, 2);
    if (b == nullptr) {
        Error_Raise("Illegal Buffer ID");
        return;
    }
    SocketLockHold hold;
    const int32_t id = Arg_GetInt32(argc, args, 0);
    qxSocket* s = SlotRecord(id);
    if (s == nullptr) {
        g_DebugConsole->Output("network_send_broadcast - invalid socket ID specified (%d)\n", id);
        return;
    }
    if (Socket_IsStreamKind(s->m_kind)) {
        g_DebugConsole->Output("network_send_broadcast - can only send broadcast on UDP sockets\n");
        return;
    }
    const int32_t size = Arg_GetInt32(argc, args, 3);
    if (!SizeOk("network_send_broadcast", b, size)) return;
    const int32_t res = s->Broadcast(Arg_GetInt32(argc, args, 1), b->m_pData, size);
    RValue_SetReal(&r, res < 0 ? res : size);
}

void Network_SendUDP(const char* name, RValue& r, int32_t argc, RValue* args, bool framed) {
    RValue_SetReal(&r, -1);
    if (Refused(name)) return;
    SocketLockHold hold;
    const int32_t id = Arg_GetInt32(argc, args, 0);
    IBuffer* b = ArgBuffer(argc, args, 3);
    if (!ValidSlot(id) || b == nullptr) return;
    const int32_t size = Arg_GetInt32(argc, args, 4);
    if (!SizeOk(name, b, size)) return;
    qxSocket* s = SlotRecord(id);
    if (s == nullptr) return;
    if (Socket_IsStreamKind(s->m_kind)) {
        g_DebugConsole->Output("%s() - can only send UDP on UDP sockets\n", name);
        return;
    }
    if (framed && s->m_reliable != 0) {
        RValue_SetReal(&r, Rely_Send(s, Arg_GetString(argc, args, 1), Arg_GetInt32(argc, args, 2), b->m_pData, size));
        return;
    }
    RValue_SetReal(&r, s->WriteUDP(Arg_GetString(argc, args, 1), Arg_GetInt32(argc, args, 2), b->m_pData, size, framed));
}

void F_SendUdp(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Network_SendUDP("network_send_udp", r, argc, args, true);
}
void F_SendUdpRaw(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Network_SendUDP("network_send_udp_raw", r, argc, args, false);
}

void F_Resolve(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_InitString(&r, "");
    if (Refused("network_resolve")) return;
    qxSocket::StartUp();
    char* text = qxSocket::ResolveToText(Arg_GetString(argc, args, 0));
    if (text == nullptr) return;
    RValue_FreeIfCounted(&r);
    RValue_InitString(&r, text);
    delete[] text;
}

void F_Destroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (Refused("network_destroy")) return;
    FreeSocket(Arg_GetInt32(argc, args, 0));
}

void F_SetTimeout(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, 0);
    if (Refused("network_set_timeout")) return;
    SocketLockHold hold;
    qxSocket* s = SlotRecord(Arg_GetInt32(argc, args, 0));
    if (s == nullptr) return;
    RValue_SetReal(&r, s->SetTimeouts(uint32_t(Arg_GetInt32(argc, args, 1)), uint32_t(Arg_GetInt32(argc, args, 2))));
}

void F_SetConfig(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, 0);
    if (Refused("network_set_config")) return;
    const int32_t option = Arg_GetInt32(argc, args, 0);
    if (option == 0) {
        g_NetworkConnectTimeout = Arg_GetInt32(argc, args, 1);
        return;
    }
    if (option == 1) {
        g_network_async_connect = Arg_GetBool(argc, args, 1);
        return;
    }
    if (option < 0 || option > 8) {
        Error_Raise("network_set_config : unknown parameter");
        RValue_SetReal(&r, -1);
        return;
    }
    SocketLockHold hold;
    const int32_t id = Arg_GetInt32(argc, args, 1);
    if (!ValidSlot(id)) return;
    const bool isServer = g_SocketTable[id].server != nullptr;
    qxSocket* s = SlotRecord(id);
    switch (option) {
        case 2:
        case 3:
            if (isServer) {
                Error_Raise(option == 2 ? "unable to enable reliable UDP on a server it must be a socket"
                                        : "unable to disable reliable UDP on a server it must be a socket");
                return;
            }
            if (s != nullptr) s->m_reliable = option == 2 ? 1 : 0;
            return;
        case 4:
            if (s != nullptr) RValue_SetReal(&r, s->SetAbortiveClose());
            return;
        case 5: {
            if (isServer) {
                Error_Raise("unable to set WS Protocol on a server it must be a socket");
                return;
            }
            if (s == nullptr) return;
            const char* text = Arg_GetString(argc, args, 2);
            delete[] s->m_subProtocol;
            s->m_subProtocol = new char[std::strlen(text) + 1];
            std::strcpy(s->m_subProtocol, text);
            return;
        }
        case 6:
        case 7:
            if (s == nullptr) return;
            s->m_multicast = option == 6 ? 1 : 0;
            if (s->m_kind == 1 && s->m_handle != kInvalidSocket) {
                static const std::set<uint32_t> kNone;
                s->SyncMulticast(option == 6 ? Socket_LinkLocalInterfaces() : kNone);
            }
            return;
        case 8: {
            const int32_t bytes = Arg_GetInt32(argc, args, 2);
            // A negative maximum would refuse every message: refused.
            if (bytes < 0) {
                RValue_SetReal(&r, -1);
                return;
            }
            if (s != nullptr) s->m_maxMessage = bytes;
            return;
        }
        default:
            return;
    }
}

}  // namespace

void Network_ProcessAsync() { Network_Poll(); }
void Network_Free() { Socket_FreeAll(); }

void Builtins_RegisterNetworking() {
    {
        SocketLockHold hold;
        for (auto& e : g_SocketTable) e = SocketTableEntry{};
    }
    g_FrameStages.networkingEvents = Network_ProcessAsync;
    Function_Add("network_create_socket", F_CreateSocket, 1, 1);
    Function_Add("network_create_socket_ext", F_CreateSocketExt, 2, 1);
    Function_Add("network_create_server", F_CreateServer, 3, 1);
    Function_Add("network_create_server_raw", F_CreateServerRaw, 3, 1);
    Function_Add("network_connect", F_Connect, 3, 1);
    Function_Add("network_connect_raw", F_ConnectRaw, 3, 1);
    Function_Add("network_connect_async", F_ConnectAsync, 3, 1);
    Function_Add("network_connect_raw_async", F_ConnectRawAsync, 3, 1);
    Function_Add("network_send_packet", F_SendPacket, 3, 1);
    Function_Add("network_send_raw", F_SendRaw, 3, 1);
    Function_Add("network_send_broadcast", F_SendBroadcast, 3, 1);
    Function_Add("network_send_udp", F_SendUdp, 5, 1);
    Function_Add("network_send_udp_raw", F_SendUdpRaw, 5, 1);
    Function_Add("network_resolve", F_Resolve, 1, 1);
    Function_Add("network_destroy", F_Destroy, 1, 1);
    Function_Add("network_set_timeout", F_SetTimeout, 3, 1);
    Function_Add("network_set_config", F_SetConfig, -1, 1);
}
