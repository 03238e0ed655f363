// The object event types: the first half of an event key (Object.h), the
// types the frame dispatches (Run/Events.h).
#pragma once

#include <cstdint>

constexpr int32_t kEventCreate = 0;
constexpr int32_t kEventDestroy = 1;
constexpr int32_t kEventAlarm = 2;
constexpr int32_t kEventStep = 3;
constexpr int32_t kEventCollision = 4;
constexpr int32_t kEventKeyboard = 5;
constexpr int32_t kEventMouse = 6;
constexpr int32_t kEventOther = 7;
constexpr int32_t kEventDraw = 8;
constexpr int32_t kEventKeyPress = 9;
constexpr int32_t kEventKeyRelease = 10;
constexpr int32_t kEventCleanUp = 12;
constexpr int32_t kEventGesture = 13;
constexpr int32_t kEventPreCreate = 14;
