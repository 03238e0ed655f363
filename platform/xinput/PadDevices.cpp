// SDL's game controllers and joysticks as pad::Devices: devices are opened
// when they first show in the list and closed when they leave it.
#include "platform/xinput/PadDevices.h"

#include <SDL.h>

#include <algorithm>
#include <map>

namespace pad {

namespace {

// Keeps the open SDL handles between calls, keyed by instance id. List opens and closes them; the
// read and rumble calls just look a device up, so they know nothing that the last List did not
// find.
class SdlPadDevices final : public Devices {
public:
    bool Start() override {
        // The outcome is settled at the first call and remembered, failure included; later calls
        // do not ask SDL again.
        if (!m_started) {
            m_joystick = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
            // Joysticks may work where game controllers do not: Start then answers false, yet List
            // still reports the joysticks.
            m_controller = m_joystick && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
            m_started = true;
        }
        return m_controller;
    }

    void List(std::vector<DeviceInfo>* out) override {
        out->clear();
        if (!m_started) Start();
        if (!m_joystick) return;
        SDL_JoystickUpdate();
        // Handles move from m_open to seen as their devices turn up, so what is left in m_open
        // after the loop belongs to devices that have gone.
        std::map<int32_t, Open> seen;
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) {
            // The index i shifts as devices come and go; the instance id does not, which makes it
            // the key.
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            if (id < 0) continue;
            Open o;
            auto it = m_open.find(id);
            if (it != m_open.end()) {
                o = it->second;
                m_open.erase(it);
            } else {
                if (m_controller && SDL_IsGameController(i)) o.controller = SDL_GameControllerOpen(i);
                // A controller owns the joystick handle it hands out. A device that is no
                // controller, or fails to open as one, is opened as a plain joystick.
                o.joystick = o.controller != nullptr ? SDL_GameControllerGetJoystick(o.controller) : SDL_JoystickOpen(i);
                // A device that fails to open is neither listed nor kept, so the next List tries
                // it again.
                if (o.joystick == nullptr) continue;
            }
            DeviceInfo d;
            d.instance = id;
            d.controller = o.controller != nullptr;
            d.vendor = SDL_JoystickGetVendor(o.joystick);
            d.product = SDL_JoystickGetProduct(o.joystick);
            d.type = int32_t(SDL_JoystickGetType(o.joystick));
            // SDL may have no name to give, and a std::string must not be built from null.
            const char* name = o.controller != nullptr ? SDL_GameControllerName(o.controller) : SDL_JoystickName(o.joystick);
            d.name = name != nullptr ? name : "";
            d.axes = SDL_JoystickNumAxes(o.joystick);
            d.buttons = SDL_JoystickNumButtons(o.joystick);
            d.hats = SDL_JoystickNumHats(o.joystick);
            out->push_back(d);
            seen[id] = o;
        }
        for (auto& [id, o] : m_open) Close(o);
        m_open = std::move(seen);
    }

    bool ReadController(int32_t instance, ControllerState* out) override {
        auto it = m_open.find(instance);
        if (it == m_open.end() || it->second.controller == nullptr) return false;
        SDL_GameController* c = it->second.controller;
        SDL_GameControllerUpdate();
        // An unplugged device keeps its handle until the next List, so being found in m_open does
        // not prove it is still there.
        if (!SDL_GameControllerGetAttached(c)) return false;
        for (int b = 0; b < kControllerButtons; ++b)
            out->buttons[b] = SDL_GameControllerGetButton(c, SDL_GameControllerButton(b)) != 0;
        for (int a = 0; a < 6; ++a) out->axes[a] = SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(a));
        return true;
    }

    bool ReadJoystick(int32_t instance, JoystickState* out) override {
        auto it = m_open.find(instance);
        if (it == m_open.end()) return false;
        SDL_Joystick* j = it->second.joystick;
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(j)) return false;
        // SDL answers a negative count on an error, which as a size_t would ask for a huge vector;
        // the max turns it into 0.
        out->axes.resize(size_t(std::max(SDL_JoystickNumAxes(j), 0)));
        for (size_t a = 0; a < out->axes.size(); ++a) out->axes[a] = SDL_JoystickGetAxis(j, int(a));
        out->buttons.resize(size_t(std::max(SDL_JoystickNumButtons(j), 0)));
        for (size_t b = 0; b < out->buttons.size(); ++b) out->buttons[b] = SDL_JoystickGetButton(j, int(b));
        out->hats.resize(size_t(std::max(SDL_JoystickNumHats(j), 0)));
        for (size_t h = 0; h < out->hats.size(); ++h) out->hats[h] = SDL_JoystickGetHat(j, int(h));
        return true;
    }

    void Rumble(int32_t instance, uint16_t low, uint16_t high) override {
        auto it = m_open.find(instance);
        // One call rumbles for 100 ms, so a lasting effect needs repeated calls. Plain joysticks
        // and unknown ids are passed over.
        if (it != m_open.end() && it->second.controller != nullptr)
            SDL_GameControllerRumble(it->second.controller, low, high, 100);
    }

    bool WindowHasFocus() override { return SDL_GetKeyboardFocus() != nullptr; }

private:
    // With controller set, joystick is borrowed from it and must not be closed by itself.
    struct Open {
        SDL_GameController* controller = nullptr;
        SDL_Joystick* joystick = nullptr;
    };
    static void Close(Open& o) {
        if (o.controller != nullptr)
            SDL_GameControllerClose(o.controller);
        else if (o.joystick != nullptr)
            SDL_JoystickClose(o.joystick);
    }
    bool m_started = false, m_joystick = false, m_controller = false;
    std::map<int32_t, Open> m_open;
};

Devices* g_installed = nullptr;

}  // namespace

Devices& SdlDevices() {
    static SdlPadDevices devices;
    return devices;
}

Devices& GetDevices() { return g_installed != nullptr ? *g_installed : SdlDevices(); }
void SetDevices(Devices* devices) { g_installed = devices; }

}  // namespace pad
