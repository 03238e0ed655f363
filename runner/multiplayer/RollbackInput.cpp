/*
 * Samples the local devices into a packed bit block, keeps the blocks of the players and turns a
 * player's bits back into named values for scripts. The definition list is the only description of
 * the layout: sampler and reader walk it in the same order with the same widths, so no offsets are
 * stored. Definitions must be set before InputBuffers_Setup, which sizes the blocks from them. The
 * synced block is handed out by reference to be filled; Input_CommitFrame then cuts it into
 * per-player blocks, and Input_GetPlayerStruct reads those.
 */
#include "runner/multiplayer/RollbackInput.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/IO_Main.h"
#include "runner/Platform/HashMap.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

namespace rollback_input {

// The order of this list is the bit layout, so changing it while blocks are in use changes what
// their bits mean.
std::vector<InputDef> g_defs;
// Bytes one player's input takes for one frame, the bit total rounded up.
int32_t g_inputSize = 0;
int32_t g_players = 0;
// g_local holds one player's input. The two synced blocks hold one slice per player back to back,
// player p starting at byte p * g_inputSize.
InputBlock g_local, g_synced, g_previousSynced;
// The same slices cut out per player by Input_CommitFrame, indexed by player.
std::vector<InputBlock> g_current, g_previous;
// By player: inputs read straight from the devices when a struct is built for a sync test. They
// take no room in the blocks.
std::map<int32_t, std::vector<InputDef>> g_mock;

// The range has a gap: 32775 and 32776 are triggers, which carry an analogue value and need more
// than one bit.
bool IsGamepadButton(int32_t c) { return (c >= 32769 && c <= 32774) || (c >= 32777 && c <= 32784); }
bool IsTrigger(int32_t c) { return c == 32775 || c == 32776; }
bool IsAxis(int32_t c) { return c >= 32785 && c <= 32788; }
bool IsRoomCoord(int32_t c) { return c == 40960 || c == 40961; }
bool IsWindowCoord(int32_t c) { return c == 40962 || c == 40963; }

// Only sets bits and never clears one, so the block must be zeroed beforehand. The position
// advances even past the end of the block, where bits are dropped. Value 5 in 3 bits at position 6
// sets bit 6 of byte 0, skips bit 7 and sets bit 0 of byte 1.
void PutBits(std::vector<uint8_t>& block, int32_t* pos, uint32_t value, int32_t width) {
    for (int32_t k = width - 1; k >= 0; --k, ++*pos) {
        const size_t byte = size_t(*pos / 8);
        if (((value >> k) & 1u) != 0 && byte < block.size()) block[byte] |= uint8_t(1u << (*pos % 8));
    }
}
// The mirror of PutBits: each bit is shifted in from the right, so 1, 0, 1 builds 1, 2, 5. Bits
// past the end of the block read as 0.
uint32_t GetBits(const std::vector<uint8_t>& block, int32_t* pos, int32_t width) {
    uint32_t value = 0;
    for (int32_t k = 0; k < width; ++k, ++*pos) {
        const size_t byte = size_t(*pos / 8);
        const uint32_t bit = byte < block.size() ? (block[byte] >> (*pos % 8)) & 1u : 0;
        value = (value << 1) | bit;
    }
    return value;
}

// Gamepad slot 0, or null when it is absent or not connected, so callers need one test for both
// cases.
CGamepad* Pad() {
    CGamepad* p = Gamepad_Get(0);
    return p != nullptr && p->IsConnected() ? p : nullptr;
}

void RoomMouse(float* x, float* y) {
    GR_Window_ToRoomCoords(float(IO_GetDeviceX(0)), float(IO_GetDeviceY(0)), x, y, true);
}

// The packed value of a constant from the local devices.
uint32_t Sample(int32_t c) {
    if (c >= 1 && c <= 5) return IO_Button_Down(c, 0) ? 1 : 0;
    if (IsGamepadButton(c)) {
        CGamepad* p = Pad();
        return p != nullptr && p->ButtonDown(Gamepad_TranslateButton(0, c)) ? 1 : 0;
    }
    if (IsTrigger(c)) {
        CGamepad* p = Pad();
        // Scaled to 0-250 and cut to a whole number: a trigger at 0.5 packs as 125, and 125 / 250
        // gives 0.5 back. The clamp comes before the cast, because converting a negative or too
        // large double to an unsigned integer is undefined.
        const double v = p != nullptr ? double(p->ButtonValue(Gamepad_TranslateButton(0, c))) * 250.0 : 0.0;
        return uint32_t(std::clamp(v, 0.0, 250.0));
    }
    if (IsAxis(c)) {
        CGamepad* p = Pad();
        const double a = p != nullptr ? double(p->GetAxisValue(Gamepad_TranslateAxis(0, c))) : -1.0;
        // Moves -1..1 to 0..500: an axis at 0.5 becomes 1.5 * 250 = 375, and the reader's 375 /
        // 500 * 2 - 1 gives 0.5 again.
        return p != nullptr ? uint32_t(std::clamp((a + 1.0) * 500.0 * 0.5, 0.0, 500.0)) : 0;
    }
    if (IsRoomCoord(c)) {
        float x = 0, y = 0;
        RoomMouse(&x, &y);
        // The step through int32_t keeps negative coordinates: -5.0 becomes 0xFFFFFFFB, which the
        // reader casts back to -5. The fraction is dropped.
        return uint32_t(int32_t(c == 40960 ? x : y));
    }
    // The mask matches the 14-bit width, so 0 to 16383 come back unchanged.
    if (IsWindowCoord(c)) return uint32_t(c == 40962 ? IO_GetDeviceX(0) : IO_GetDeviceY(0)) & 0x3FFFu;
    if (c == 40964) return IO_Wheel_Up(0) ? 1 : 0;
    if (c == 40965) return IO_Wheel_Down(0) ? 1 : 0;
    // Whatever no test above has claimed is taken as a key code.
    return IO_Key_Down(c) ? 1 : 0;
}

// A block that already has the right size keeps its contents; any change of size zeroes the whole
// block.
void Resize(InputBlock& b, size_t n) {
    if (b.bytes.size() != n) b.bytes.assign(n, 0);
}

// Members of a struct with set values, in the struct's own table order.
std::vector<std::pair<std::string, const RValue*>> Members(QXObjectBase* o) {
    std::vector<std::pair<std::string, const RValue*>> out;
    if (o == nullptr || o->members == nullptr) return out;
    for (const VariableMapEntry& e : *o->members) {
        if (e.value != nullptr && !RValue_IsUnset(e.value)) out.emplace_back(Variable_GetName(e.key), e.value);
    }
    return out;
}

bool IsReal(const RValue* v) {
    const uint32_t k = RValue_Kind(v);
    return k == VALUE_NUMBER || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

void SetReal(QXObjectBase* s, const std::string& name, double v) { s->AddReal(name.c_str(), v, 0); }

}  // namespace rollback_input

using namespace rollback_input;

// Sampling and reading both take their step from here, so a width must hold the range Sample
// produces: 250 fits in 8 bits (up to 255), 500 in 9 (up to 511).
int32_t Input_ConstantWidth(int32_t c) {
    if (IsTrigger(c)) return 8;
    if (IsAxis(c)) return 9;
    if (IsRoomCoord(c)) return 32;
    if (IsWindowCoord(c)) return 14;
    return 1;
}

// The empty check comes before the clear, so an empty struct leaves the earlier definitions in
// force. Each member gives one constant or an array of them under the same label.
void InputDefinitions_Define(QXObjectBase* definition) {
    const auto members = Members(definition);
    if (members.empty()) {
        Error_Raise("Empty input definition.");
        return;
    }
    g_defs.clear();
    int32_t bits = 0;
    std::set<int32_t> seen;
    // The set of seen constants spans the whole definition, so a constant is refused both when two
    // labels use it and when one array repeats it.
    auto push = [&](const std::string& label, int32_t c) {
        if (!seen.insert(c).second) {
            Error_Raise("Input definition contains constant %d twice which is not allowed.", c);
            return false;
        }
        bits += Input_ConstantWidth(c);
        g_DebugConsole->Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", label.c_str(),
                               c, bits);
        g_defs.push_back({label, c});
        return true;
    };
    for (const auto& [label, v] : members) {
        if (IsReal(v)) {
            if (!push(label, RValue_ToInt32(v))) return;
        } else if (RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr) {
            const RefCountedArray* a = v->pRefArray;
            // An array without storage counts as empty and adds nothing.
            for (int32_t k = 0; k < (a->items != nullptr ? a->length : 0); ++k) {
                if (!IsReal(&a->items[k])) {
                    Error_Raise("Input definition with label %s is not a real value or array of reals.",
                                label.c_str());
                    continue;
                }
                if (!push(label, RValue_ToInt32(&a->items[k]))) return;
            }
        } else {
            Error_Raise("Input definition with label %s is not a real value or array of reals.", label.c_str());
            return;
        }
    }
    // Constants are unique here, so sorting by them gives one fixed order: two definitions with
    // the same constants pack alike whatever order their members had.
    std::stable_sort(g_defs.begin(), g_defs.end(),
                     [](const InputDef& a, const InputDef& b) { return a.constant < b.constant; });
    // Rounds up to whole bytes: one key, one trigger and one axis take 1 + 8 + 9 = 18 bits, and
    // (18 + 7) / 8 = 3.
    g_inputSize = (bits + 7) / 8;
}

// Does nothing once definitions exist, so it can follow InputDefinitions_Define without undoing
// it. The list is written in ascending order, as the sort would leave it.
void InputDefinitions_SetDefault() {
    if (!g_defs.empty()) return;
    g_defs = {{"space", 32}, {"left", 37}, {"up", 38}, {"right", 39}, {"down", 40}, {"a", 65},
              {"c", 67},     {"d", 68},    {"s", 83},  {"w", 87},     {"x", 88},    {"z", 90}};
    g_inputSize = (12 + 7) / 8;
}

const std::vector<InputDef>& InputDefinitions_Get() { return g_defs; }

void MockInput_Define(int32_t player, QXObjectBase* definition) {
    const auto members = Members(definition);
    if (members.empty()) {
        Error_Raise("Empty mock input definition for player_id %d.", player);
        return;
    }
    // Collected aside and moved in at the end, so a value that is no number leaves the player's
    // earlier mock list in place.
    std::vector<InputDef> list;
    for (const auto& [label, v] : members) {
        if (!IsReal(v)) {
            Error_Raise("Mock definition contains non-real value.");
            return;
        }
        const int32_t c = RValue_ToInt32(v);
        g_DebugConsole->Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n",
                               label.c_str(), c, player);
        list.push_back({label, c});
    }
    g_mock[player] = std::move(list);
}

// Takes the current g_inputSize, so it has to run again after the definitions change. With 4
// players and 2 bytes each, the synced blocks are 8 bytes. A negative count is treated as 0.
void InputBuffers_Setup(int32_t players) {
    g_players = players < 0 ? 0 : players;
    const size_t n = size_t(g_inputSize);
    Resize(g_local, n);
    g_current.resize(size_t(g_players));
    g_previous.resize(size_t(g_players));
    for (InputBlock& b : g_current) Resize(b, n);
    for (InputBlock& b : g_previous) Resize(b, n);
    Resize(g_synced, n * size_t(g_players));
    Resize(g_previousSynced, n * size_t(g_players));
}

// Returns the shared local block, which the next call overwrites. Before InputBuffers_Setup the
// block is empty and the sampled bits are dropped.
InputBlock& Input_CollectLocal() {
    // Needed because PutBits only sets bits: without it a key let go since the last call would
    // still read as held.
    std::fill(g_local.bytes.begin(), g_local.bytes.end(), 0);
    int32_t pos = 0;
    for (const InputDef& d : g_defs) {
        const int32_t w = Input_ConstantWidth(d.constant);
        PutBits(g_local.bytes, &pos, Sample(d.constant), w);
    }
    return g_local;
}

InputBlock& Input_GetSyncedBlock() { return g_synced; }
InputBlock& Input_GetPreviousBlock() { return g_previousSynced; }
int32_t Input_GetInputSize() { return g_inputSize; }
int32_t Input_GetPlayers() { return g_players; }

// Call once per frame after the synced block is filled. A second call with the same input makes
// current and previous equal, so nothing reads as pressed or released any more.
void Input_CommitFrame() {
    const size_t n = size_t(g_inputSize);
    for (int32_t p = 0; p < g_players; ++p) {
        const size_t at = size_t(p) * n;
        // Slices lie in rising order, so when one does not fit no later one can; those players
        // keep their blocks.
        if (at + n > g_synced.bytes.size() || at + n > g_previousSynced.bytes.size()) break;
        g_previous[size_t(p)].bytes.assign(g_previousSynced.bytes.begin() + long(at),
                                           g_previousSynced.bytes.begin() + long(at + n));
        g_current[size_t(p)].bytes.assign(g_synced.bytes.begin() + long(at), g_synced.bytes.begin() + long(at + n));
    }
    // Comes last, since the loop still cuts the previous slices out of the old contents.
    g_previousSynced.bytes = g_synced.bytes;
}

void Input_GetPlayerStruct(RValue* result, int32_t player, bool syncTest) {
    // The struct is made before the range check, so a bad player id still leaves an empty struct
    // in result.
    JS_NewStruct(result);
    QXObjectBase* s = result->pObj;
    if (player < 0 || player >= g_players) {
        Error_Raise("Input player_id %d is out of range.", player);
        return;
    }
    std::map<std::string, double> written;
    // Lets several constants share a label: the first nonzero value stays, and a zero may be
    // replaced. With one label on keys 37 and 65, holding only 65 first writes 0 and then 1;
    // holding only 37 writes 1, which the 0 of 65 does not undo.
    auto merge = [&](const std::string& name, double v) {
        auto found = written.find(name);
        if (found != written.end() && found->second != 0.0) return;
        written[name] = v;
        SetReal(s, name, v);
    };
    const std::vector<uint8_t>& now = g_current[size_t(player)].bytes;
    const std::vector<uint8_t>& before = g_previous[size_t(player)].bytes;
    int32_t pos = 0;
    for (const InputDef& d : g_defs) {
        const int32_t c = d.constant;
        const int32_t w = Input_ConstantWidth(c);
        if (IsRoomCoord(c) || IsWindowCoord(c)) {
            merge(d.label, double(int32_t(GetBits(now, &pos, w))));
        } else if (IsTrigger(c)) {
            merge(d.label, double(GetBits(now, &pos, w)) / 250.0);
        } else if (IsAxis(c)) {
            merge(d.label, double(GetBits(now, &pos, w)) / 500.0 * 2.0 - 1.0);
        } else {
            // Copied before the first read moves pos on, so both frames are read at the same bit.
            // A bit of 0 before and 1 now gives pressed, 1 before and 0 now gives released.
            int32_t at = pos;
            const bool held = GetBits(now, &pos, 1) != 0;
            const bool was = GetBits(before, &at, 1) != 0;
            merge(d.label, held ? 1 : 0);
            merge(d.label + "_pressed", held && !was ? 1 : 0);
            merge(d.label + "_released", was && !held ? 1 : 0);
        }
    }
    // Mock values are written last and go round merge, so they replace a packed value of the same
    // name even with zero. Without a connected pad, gamepad mocks write nothing.
    if (!syncTest) return;
    auto mock = g_mock.find(player);
    if (mock == g_mock.end()) return;
    for (const InputDef& d : mock->second) {
        const int32_t c = d.constant;
        auto three = [&](bool held, bool pressed, bool released) {
            SetReal(s, d.label, held);
            SetReal(s, d.label + "_pressed", pressed);
            SetReal(s, d.label + "_released", released);
        };
        if (c >= 1 && c <= 5) {
            three(IO_Button_Down(c, 0), IO_Button_Pressed(c, 0), IO_Button_Released(c, 0));
        } else if (IsGamepadButton(c)) {
            if (CGamepad* p = Pad()) {
                const int32_t b = Gamepad_TranslateButton(0, c);
                three(p->ButtonDown(b), p->ButtonPressed(b), p->ButtonReleased(b));
            }
        } else if (IsTrigger(c)) {
            if (CGamepad* p = Pad()) SetReal(s, d.label, p->ButtonValue(Gamepad_TranslateButton(0, c)));
        } else if (IsAxis(c)) {
            if (CGamepad* p = Pad()) SetReal(s, d.label, p->GetAxisValue(Gamepad_TranslateAxis(0, c)));
        } else if (IsRoomCoord(c)) {
            float x = 0, y = 0;
            RoomMouse(&x, &y);
            SetReal(s, d.label, double(int32_t(c == 40960 ? x : y)));
        } else if (IsWindowCoord(c)) {
            SetReal(s, d.label, c == 40962 ? IO_GetDeviceX(0) : IO_GetDeviceY(0));
        } else {
            three(IO_Key_Down(c), IO_Key_Pressed(c), IO_Key_Released(c));
        }
    }
}

// g_inputSize stays along with the definitions, so InputBuffers_Setup can size new blocks straight
// away.
void InputBuffers_Clear() {
    g_mock.clear();
    g_local.bytes.clear();
    g_synced.bytes.clear();
    g_previousSynced.bytes.clear();
    g_current.clear();
    g_previous.clear();
    g_players = 0;
}

void InputDefinitions_Clear() {
    InputBuffers_Clear();
    g_defs.clear();
    g_inputSize = 0;
}
