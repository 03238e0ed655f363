/*
 * Holds the current-room pointer and the installed room services, which are replaced whole by
 * copy.
 */
#include "runner/Object/RoomContents.h"

RunRoomPointer g_RunRoom;

namespace {
RoomServices s_services{};
}  // namespace

const RoomServices& Room_Services() { return s_services; }
void Room_SetServices(const RoomServices* services) { s_services = services != nullptr ? *services : RoomServices{}; }
