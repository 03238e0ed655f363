// A room's view: the rectangle of the room it shows and the port of the
// window it shows it in, what it follows and its camera. Every room holds
// eight (Room/Room.h); the cameras are made from them, and the view
// builtins, the cameras and the application surface reach those of the
// running room through the camera hooks (Camera.h).
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kRoomViewCount = 8;

struct RoomView {
    uint8_t visible;
    float viewX, viewY, viewWidth, viewHeight;  // in the room
    int32_t portX, portY, portWidth, portHeight;  // on the window
    float angle;
    int32_t borderX, borderY;
    int32_t speedX, speedY;
    int32_t objectFollowed;
    int32_t surfaceId;  // the surface the view draws into, -1 none (the application surface)
    int32_t cameraId;  // -1 none

    void SetDefaults() {
        visible = 0;
        viewX = viewY = 0.0f;
        viewWidth = 640.0f;
        viewHeight = 480.0f;
        portX = portY = 0;
        portWidth = 640;
        portHeight = 480;
        angle = 0.0f;
        borderX = borderY = 32;
        speedX = speedY = -1;
        objectFollowed = -1;
        surfaceId = -1;
        cameraId = -1;
    }
};

// The running room's views as the cameras and the application surface read
// them: its kRoomViewCount views (changed in place by the view builtins),
// whether its views are on, and its size.
struct RunningRoomViews {
    RoomView* views;
    bool enabled;
    int32_t width, height;
};
