/*
 * Ties the camera manager to rooms by filling service slots: two small adapters hand a room's
 * views to the manager at room start and end, and the install step puts them in the transition
 * table beside the room table's camera functions. A null room is passed on as null views.
 */
#include "runner/Room/RoomCameras.h"

#include "runner/Graphics/AppSurface.h"
#include "runner/Graphics/Camera.h"
#include "runner/IO/GR_Window.h"
#include "runner/Room/Room.h"
#include "runner/Run/TransitionServices.h"

namespace room_cameras {

// Room start: the view cameras, then the drawing size from the views.
void RoomStartViews(CRoom* room, bool fresh) {
    Camera_RoomStartViews(room != nullptr ? room->views : nullptr, fresh);
    Room_UpdateAppSurfaceSize();
}

void RoomEndViews(CRoom* room) {
    Camera_RoomEndViews(room != nullptr ? room->views : nullptr, room != nullptr && room->persistent != 0);
}

}  // namespace room_cameras

void Camera_InstallServices() {
    GR_View_SetCameraLookup(Camera_GetWindowMatrices);
    // Starts from a copy of the current table, so the slots not set here keep what was installed
    // before.
    RoomServices s = Room_Services();
    s.createCameraFromView = Camera_CreateFromView;
    s.cameraExists = Camera_Exists;
    s.releaseRoomCamera = Camera_ReleaseRoomCamera;
    Room_SetServices(&s);
    RunTransitionServices t = Run_TransitionServices();
    t.roomStartViews = room_cameras::RoomStartViews;
    t.roomEndCameras = room_cameras::RoomEndViews;
    Run_SetTransitionServices(&t);
}
