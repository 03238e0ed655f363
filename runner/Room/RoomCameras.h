// The rooms' cameras: installs the camera manager (Graphics/Camera.h) as the
// camera services of rooms and room transitions.
//
// Main thread only.
#pragma once

// Cameras made for the views of loaded rooms, copies of them when a room
// starts from its template, the manager's room start (then the drawing
// size from the room's views) and end; and the cameras' matrices for the
// window-to-room mappings.
void Camera_InstallServices();
