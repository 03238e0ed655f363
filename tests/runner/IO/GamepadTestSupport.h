// Shared by the gamepad tests: the release console captured, the mapping
// database emptied, the queued "System Event" maps read back, and a fake set
// of pad devices in SDL's shapes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/xinput/PadDevices.h"
#include "runner/Code/Console.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadMapping.h"
#include "runner/Platform/Mutex.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Support/DsContainers.h"
#include "tests/support/Values.h"

namespace gamepad_test {

// Captures the release console while alive.
struct CapturedLog {
    CapturedLog() : old(g_ReleaseConsole) { g_ReleaseConsole = &log; }
    ~CapturedLog() { g_ReleaseConsole = old; }
    std::string Text() const { return log.Text(); }
    TErrStreamConsole log;
    tagIConsole* old;
};

struct PadEvent {
    int32_t kind;
    std::string type;
    double pad;
};

inline std::string MapText(int32_t map, const char* key) {
    RValue k = Str(key);
    DsMapPair* p = GetDsMap(map)->Find(&k);
    RValue_Free(&k);
    return p && p->value.kind == VALUE_STRING ? RValue_StringText(&p->value) : "<none>";
}
inline double MapReal(int32_t map, const char* key) {
    RValue k = Str(key);
    DsMapPair* p = GetDsMap(map)->Find(&k);
    RValue_Free(&k);
    return p ? p->value.val : -12345.0;
}

// The queued events, in order; they are freed (as at the end of a game).
inline std::vector<PadEvent> TakeEvents() {
    std::vector<PadEvent> out;
    {
        MutexHold hold(Async_Mutex());
        Async_ForEachRequest(
            [](HTTP_REQ_CONTEXT* r, void* user) {
                if (r->process != Async_ProcessQueued) return;
                int32_t map = -1;
                const int32_t kind = r->process(r, r->userData, &map);
                static_cast<std::vector<PadEvent>*>(user)->push_back(
                    {kind, MapText(map, "event_type"), MapReal(map, "pad_index")});
            },
            &out);
    }
    Async_FreeAll();
    return out;
}

// Devices that the test plugs in and out and sets values on.
class FakeDevices final : public pad::Devices {
public:
    struct Device {
        pad::DeviceInfo info;
        pad::ControllerState controller;
        pad::JoystickState joystick;
        uint16_t rumbleLow = 0, rumbleHigh = 0;
        int32_t rumbleCalls = 0;
    };
    bool Start() override { return startOk; }
    void List(std::vector<pad::DeviceInfo>* out) override {
        out->clear();
        for (const Device& d : devices) out->push_back(d.info);
    }
    bool ReadController(int32_t instance, pad::ControllerState* out) override {
        Device* d = Find(instance);
        if (d == nullptr || !d->info.controller) return false;
        *out = d->controller;
        return true;
    }
    bool ReadJoystick(int32_t instance, pad::JoystickState* out) override {
        Device* d = Find(instance);
        if (d == nullptr) return false;
        *out = d->joystick;
        return true;
    }
    void Rumble(int32_t instance, uint16_t low, uint16_t high) override {
        if (Device* d = Find(instance)) {
            d->rumbleLow = low;
            d->rumbleHigh = high;
            ++d->rumbleCalls;
        }
    }
    bool WindowHasFocus() override { return focus; }

    Device* Find(int32_t instance) {
        for (Device& d : devices)
            if (d.info.instance == instance) return &d;
        return nullptr;
    }
    // A game controller (6 axes, 15 buttons, 1 hat as SDL reports them).
    int32_t AddController(int32_t type = 1) {
        Device d;
        d.info = {next, true, 0x045E, 0x028E, type, "Controller", 6, 15, 1};
        devices.push_back(d);
        return next++;
    }
    // A plain joystick with its raw counts.
    int32_t AddJoystick(uint16_t vendor, uint16_t product, int32_t axes, int32_t buttons, int32_t hats,
                        const char* name = "Stick") {
        Device d;
        d.info = {next, false, vendor, product, 0, name, axes, buttons, hats};
        d.joystick.axes.assign(size_t(axes), 0);
        d.joystick.buttons.assign(size_t(buttons), 0);
        d.joystick.hats.assign(size_t(hats), 0);
        devices.push_back(d);
        return next++;
    }
    void Remove(int32_t instance) {
        for (auto it = devices.begin(); it != devices.end(); ++it)
            if (it->info.instance == instance) {
                devices.erase(it);
                return;
            }
    }

    std::vector<Device> devices;
    bool startOk = true;
    bool focus = true;
    int32_t next = 100;
};

}  // namespace gamepad_test
