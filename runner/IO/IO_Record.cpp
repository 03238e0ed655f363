/*
 * Saves the current input state once per frame and later puts it back over the live input, in two
 * formats: a compressed recording kept in a game buffer, and a raw file of fixed-size records. A
 * recording runs from IO_Record_Start through IO_Record_Frame to IO_Record_Save; a playback is
 * loaded, started and then advanced by IO_StartFrame_Recorder until its data runs out. Both share
 * g_rec, so one refuses to start while the other runs. Frames are read from and written to g_cur
 * directly, while typed text also updates g_pend and g_textLength. Each format's writer and reader
 * must keep the same field order.
 */
#include "runner/IO/IO_Record.h"

#include <cstring>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/CommandLine.h"
#include "runner/Support/RandomGenerator.h"
#include "runner/IO/IO_State.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"

namespace io_record {

using namespace io_main;

constexpr int32_t kAsyncSystemEvent = 75;
// The header has room for 64 generator words, but only the first 16 carry state; the other 48 are
// written as zero and skipped on load.
constexpr int32_t kStateWordsWritten = 64;

// State shared by recording and playback. A buffer index of -1 means there is no buffer, and
// IO_Record_Reset returns every field to these defaults.
struct InputRecorder {
    std::string text;
    // Keeps a null text apart from an empty one; IO_Record_GetText answers null when this is
    // false.
    bool hasText = false;
    int32_t reserved = 0;
    int32_t recordBuffer = -1;
    int32_t playBuffer = -1;
    // While recording, the number of frames written so far. After a load it is the count from the
    // header, which is only reported: playback ends by the bytes left, not by this number.
    int32_t frameCount = 0;
    // Byte offset of the frame count inside the record buffer, kept so that the count can be
    // filled in once it is known.
    int32_t countPosition = 0;
    // Size in bytes of the inflated recording, header included.
    int32_t size = 0;
    int32_t flags = 0;
    int32_t frameCounter = 0;
    // Length of the typed text at the last recorded frame; the next frame stores only the
    // difference from it.
    int32_t textLength = 0;
    bool playing = false;
    bool recording = false;
};
InputRecorder g_rec;
// When set, this callback supplies the frame's input in place of playback.
void (*g_source)() = nullptr;
void (*g_gamepadPoll)() = nullptr;

// --- writing ----------------------------------------------------------------------
void PutS32(std::vector<uint8_t>* out, int32_t v) {
    // Going through unsigned keeps the shifts well defined for negative values. The bytes go out
    // lowest first on any machine: 258 becomes 02 01 00 00 and -1 becomes four FF bytes.
    const uint32_t u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    out->insert(out->end(), b, b + 4);
}
void PutU32(std::vector<uint8_t>* out, uint32_t v) { PutS32(out, static_cast<int32_t>(v)); }

void Append(IBuffer* b, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) b->WriteRaw(eBuffer_U8, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The all-devices flag wins over the device 0 flag, so the answer is 10, 1 or 0. Writing and
// reading both size their frames with it, which is why the flags are stored in the header.
int32_t DeviceCountOf(int32_t flags) {
    if ((flags & kIORecordFlagAllDevices) != 0) return kIODeviceCount;
    return (flags & kIORecordFlagDevice0) != 0 ? 1 : 0;
}

// Each device takes 21 words: 4 for position and buttons, 15 for the flags of five buttons and 2
// for the wheel, 84 bytes in all. The keyboard part takes 775 words plus one for each new
// character. Any change here must be matched in ReadFrame, and breaks recordings already saved
// unless the version changes too.
void WriteFrame(std::vector<uint8_t>* out, int32_t flags) {
    for (int32_t d = 0; d < DeviceCountOf(flags); ++d) {
        PutS32(out, g_cur.deviceX[d]);
        PutS32(out, g_cur.deviceY[d]);
        PutU32(out, g_cur.lastButton[d]);
        PutU32(out, g_cur.button[d]);
        for (int32_t b = 1; b <= kIOButtonCount; ++b) {
            const int32_t s = Slot(b, d);
            PutS32(out, g_cur.buttonDown[s]);
            PutS32(out, g_cur.buttonReleased[s]);
            PutS32(out, g_cur.buttonPressed[s]);
        }
        PutS32(out, g_cur.wheelUp[d]);
        PutS32(out, g_cur.wheelDown[d]);
    }
    if ((flags & kIORecordFlagKeyboard) == 0) return;
    PutU32(out, g_cur.lastKey);
    PutU32(out, g_cur.heldKey);
    PutU32(out, static_cast<uint32_t>(g_cur.lastChar));
    // The text is stored as a change in length. Growing from 3 to 5 characters gives n = 2 and
    // writes text[3] and text[4]; shrinking from 5 to 3 gives n = -2 and writes no characters,
    // which playback takes as two removals.
    const int32_t n = g_textLength - g_rec.textLength;
    PutS32(out, n);
    for (int32_t k = g_textLength - (n > 0 ? n : 0); k < g_textLength; ++k) PutU32(out, g_cur.text[k]);
    g_rec.textLength = g_textLength;
    for (int32_t k = 0; k < kIOKeyCount; ++k) {
        PutS32(out, g_cur.keyDown[k]);
        PutS32(out, g_cur.keyReleased[k]);
        PutS32(out, g_cur.keyPressed[k]);
    }
    for (int32_t k = 0; k < 3; ++k) PutS32(out, g_cur.anyKeyFlags[k]);
}

// --- reading ----------------------------------------------------------------------
struct Reader {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
    bool ok = true;

    // Compares against the bytes left instead of adding n to pos, because that sum could wrap
    // around for a large n.
    bool Has(uint32_t n) const { return ok && pos <= size && size - pos >= n; }
    uint32_t U32() {
        if (!Has(4)) {
            ok = false;
            return 0;
        }
        const uint8_t* p = data + pos;
        pos += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    // A terminated text, or none when no terminator lies inside the data.
    bool String(std::string* out) {
        if (!ok) return false;
        const void* end = pos < size ? std::memchr(data + pos, 0, size - pos) : nullptr;
        if (end == nullptr) {
            ok = false;
            return false;
        }
        const uint32_t n = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (data + pos));
        out->assign(reinterpret_cast<const char*>(data + pos), n);
        // Steps over the terminator as well, so the next read starts at the field after the text.
        pos += n + 1;
        return true;
    }
};

struct DeviceFrame {
    int32_t x, y, lastButton, heldButton;
    int32_t flags[kIOButtonCount][3];  // down, released, pressed
    int32_t wheelUp, wheelDown;
};
struct KeyboardFrame {
    uint32_t lastKey, heldKey, lastChar;
    int32_t n;
    std::vector<uint32_t> chars;
    int32_t keys[kIOKeyCount][3];  // down, released, pressed
    int32_t any[3];
};

// Recorded positions are clamped to this distance from the origin, so the
// moves computed from them stay far inside the 32-bit range.
constexpr int32_t kRecordedPositionLimit = 1 << 24;

// A stored 20,000,000 becomes 16,777,216. Two positions at opposite limits then differ by
// 33,554,432 at most.
int32_t RecordedPosition(int32_t v) {
    return v < -kRecordedPositionLimit ? -kRecordedPositionLimit : v > kRecordedPositionLimit ? kRecordedPositionLimit : v;
}

// Whether a frame with these flags holds anything: one that holds nothing
// would never move the read position.
bool FramesHoldInput(int32_t flags) { return DeviceCountOf(flags) > 0 || (flags & kIORecordFlagKeyboard) != 0; }

// Reads one frame in WriteFrame's order into the caller's structures and leaves the input state
// alone. A frame that turns out to be cut short can therefore be dropped whole instead of being
// half applied.
bool ReadFrame(Reader* r, int32_t flags, DeviceFrame* devices, int32_t* deviceCount, KeyboardFrame* keyboard) {
    *deviceCount = DeviceCountOf(flags);
    for (int32_t d = 0; d < *deviceCount; ++d) {
        DeviceFrame& f = devices[d];
        f.x = RecordedPosition(r->S32());
        f.y = RecordedPosition(r->S32());
        f.lastButton = r->S32();
        f.heldButton = r->S32();
        for (auto& b : f.flags)
            for (int32_t& v : b) v = r->S32();
        f.wheelUp = r->S32();
        f.wheelDown = r->S32();
    }
    if ((flags & kIORecordFlagKeyboard) != 0) {
        keyboard->lastKey = r->U32();
        keyboard->heldKey = r->U32();
        keyboard->lastChar = r->U32();
        // A negative count is a removal and has no characters after it. A positive one comes from
        // the data, so it is tested before use; the separate limit of 1 << 28 matters because n *
        // 4 wraps in 32 bits, as 1 << 30 would give 0 and pass the size test.
        keyboard->n = r->S32();
        keyboard->chars.clear();
        if (keyboard->n > 0) {
            // Checked against the bytes left before anything is allocated.
            if (!r->Has(static_cast<uint32_t>(keyboard->n) * 4u) || keyboard->n > (1 << 28)) return false;
            keyboard->chars.reserve(static_cast<size_t>(keyboard->n));
            for (int32_t k = 0; k < keyboard->n; ++k) keyboard->chars.push_back(r->U32());
        }
        for (auto& k : keyboard->keys)
            for (int32_t& v : k) v = r->S32();
        for (int32_t& v : keyboard->any) v = r->S32();
    }
    return r->ok;
}

// A flag value: 0 or 1 is taken, anything else leaves the flag as it is.
void SetFlag(uint8_t* flag, int32_t v) {
    if (v == 0 || v == 1) *flag = static_cast<uint8_t>(v);
}

// Surrogates and values above 0x10FFFF become U+FFFD, the replacement character. Callers also
// compare the result with the input to test whether a value was valid.
uint32_t ValidCodePoint(uint32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0xFFFD;
    return c;
}

void ApplyTextChange(int32_t n, const std::vector<uint32_t>& chars) {
    if (n < 0) {
        // Removing more than there is empties the text. With 3 characters, n = -5 gives 0 and n =
        // -2 gives 1. Comparing with -g_textLength avoids negating n, which would overflow for the
        // lowest 32-bit value.
        g_textLength = n < -g_textLength ? 0 : g_textLength + n;
    } else {
        for (uint32_t c : chars) {
            // Stopping at 1024 characters leaves the last element of the array for the terminator
            // written below.
            if (g_textLength >= kIOTypedTextMax) break;
            g_pend.text[g_textLength++] = ValidCodePoint(c);
        }
    }
    g_pend.text[g_textLength] = 0;
    // The recording read the text after the frame's roll-over, so it counts
    // for this frame, as the keys do: a game that writes keyboard_string
    // back during the step then keeps what was typed.
    std::memcpy(g_cur.text, g_pend.text, sizeof g_cur.text);
}

// Copies a frame that was read completely into the current state. Values are checked one by one: a
// button outside 0-5, a key outside 0-255 or a flag other than 0 or 1 leaves the present value in
// place, and the rest of the frame still applies.
void ApplyFrame(const DeviceFrame* devices, int32_t deviceCount, const KeyboardFrame* keyboard, int32_t flags) {
    for (int32_t d = 0; d < deviceCount; ++d) {
        const DeviceFrame& f = devices[d];
        g_cur.deviceX[d] = f.x;
        g_cur.deviceY[d] = f.y;
        if (f.lastButton >= 0 && f.lastButton <= kIOButtonCount) g_cur.lastButton[d] = static_cast<uint32_t>(f.lastButton);
        if (f.heldButton >= 0 && f.heldButton <= kIOButtonCount) g_cur.button[d] = static_cast<uint32_t>(f.heldButton);
        for (int32_t b = 1; b <= kIOButtonCount; ++b) {
            const int32_t s = Slot(b, d);
            SetFlag(&g_cur.buttonDown[s], f.flags[b - 1][0]);
            SetFlag(&g_cur.buttonReleased[s], f.flags[b - 1][1]);
            SetFlag(&g_cur.buttonPressed[s], f.flags[b - 1][2]);
        }
        SetFlag(&g_cur.wheelUp[d], f.wheelUp);
        SetFlag(&g_cur.wheelDown[d], f.wheelDown);
    }
    // The cursor follows device 0's recorded position, so that mouse_x and
    // window_mouse_get_x read the recording and not the live mouse.
    if (deviceCount > 0) {
        g_cur.mouseX = g_cur.deviceX[0];
        g_cur.mouseY = g_cur.deviceY[0];
    }
    // Without the keyboard flag ReadFrame did not fill the keyboard structure, which may still
    // hold an earlier frame, so nothing below may read it.
    if ((flags & kIORecordFlagKeyboard) == 0) return;
    if (keyboard->lastKey < kIOKeyCount) g_cur.lastKey = keyboard->lastKey;
    if (keyboard->heldKey < kIOKeyCount) g_cur.heldKey = keyboard->heldKey;
    if (ValidCodePoint(keyboard->lastChar) == keyboard->lastChar) g_cur.lastChar = static_cast<int32_t>(keyboard->lastChar);
    for (int32_t k = 0; k < kIOKeyCount; ++k) {
        SetFlag(&g_cur.keyDown[k], keyboard->keys[k][0]);
        SetFlag(&g_cur.keyReleased[k], keyboard->keys[k][1]);
        SetFlag(&g_cur.keyPressed[k], keyboard->keys[k][2]);
    }
    for (int32_t k = 0; k < 3; ++k) SetFlag(&g_cur.anyKeyFlags[k], keyboard->any[k]);
    ApplyTextChange(keyboard->n, keyboard->chars);
}

// Stops playback and queues an async system event whose map has event_type
// "debug_input_playback_stopped", so the game can react. The play buffer is kept with its read
// position at the end; starting again without a new load ends on the next frame.
void EndPlayback() {
    g_DebugConsole->Output("Ending playback as we have reached the end of the buffer %d\n", g_rec.size);
    g_rec.playing = false;
    const int32_t map = CreateDsMap(1, "event_type", 0.0, "debug_input_playback_stopped");
    Async_QueueEvent(map, kAsyncSystemEvent);
}

// --- the raw input file -------------------------------------------------------------
FILE* g_rawFile = nullptr;
bool g_rawPlaying = false;
bool g_rawRecording = false;

struct RawWriter {
    uint8_t* p;
    void U32(uint32_t v) {
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
        p += 4;
    }
    void Bytes(const uint8_t* b, size_t n) {
        std::memcpy(p, b, n);
        p += n;
    }
};

// Writes one raw record without bounds checks, so out must hold kIORawRecordSize bytes. DecodeRaw
// reads the same fields in the same order.
void EncodeRaw(uint8_t* out) {
    RawWriter w{out};
    w.U32(static_cast<uint32_t>(g_cur.lastChar));
    for (int32_t k = 0; k <= kIOTypedTextMax; ++k) w.U32(g_cur.text[k]);
    w.U32(g_cur.lastKey);
    w.U32(g_cur.heldKey);
    w.Bytes(g_cur.keyDown, kIOKeyCount);
    w.Bytes(g_cur.keyReleased, kIOKeyCount);
    w.Bytes(g_cur.keyPressed, kIOKeyCount);
    for (uint32_t v : g_cur.lastButton) w.U32(v);
    for (uint32_t v : g_cur.button) w.U32(v);
    w.Bytes(g_cur.buttonDown, kButtonSlots);
    w.Bytes(g_cur.buttonReleased, kButtonSlots);
    w.Bytes(g_cur.buttonPressed, kButtonSlots);
    w.Bytes(g_cur.wheelUp, kIODeviceCount);
    w.Bytes(g_cur.wheelDown, kIODeviceCount);
    w.U32(static_cast<uint32_t>(g_cur.mouseX));
    w.U32(static_cast<uint32_t>(g_cur.mouseY));
}

// Applies one raw record to the current state. The flag bytes are read from in without a size
// check, so the caller must pass a full record of kIORawRecordSize bytes.
void DecodeRaw(const uint8_t* in) {
    Reader r{in, static_cast<uint32_t>(kIORawRecordSize), 0};
    const uint32_t lastChar = r.U32();
    if (ValidCodePoint(lastChar) == lastChar) g_cur.lastChar = static_cast<int32_t>(lastChar);
    // The text ends at its terminator, or is cut at 1024 characters.
    int32_t length = 0;
    bool ended = false;
    for (int32_t k = 0; k <= kIOTypedTextMax; ++k) {
        const uint32_t c = r.U32();
        // The words after the terminator are still read, only not used, because the fields that
        // follow lie at a fixed distance. The 1025th word is dropped even if it is not zero.
        if (ended || k == kIOTypedTextMax) continue;
        if (c == 0) {
            ended = true;
            continue;
        }
        g_cur.text[length++] = ValidCodePoint(c);
    }
    g_cur.text[length] = 0;
    g_textLength = length;
    // The pending text gets the same content, so that typing continues from the recorded text and
    // matches g_textLength.
    std::memcpy(g_pend.text, g_cur.text, sizeof g_pend.text);
    const uint32_t lastKey = r.U32(), heldKey = r.U32();
    if (lastKey < kIOKeyCount) g_cur.lastKey = lastKey;
    if (heldKey < kIOKeyCount) g_cur.heldKey = heldKey;
    auto flags = [&](uint8_t* dst, int32_t n) {
        for (int32_t k = 0; k < n; ++k) SetFlag(&dst[k], in[r.pos + k]);
        r.pos += static_cast<uint32_t>(n);
    };
    flags(g_cur.keyDown, kIOKeyCount);
    flags(g_cur.keyReleased, kIOKeyCount);
    flags(g_cur.keyPressed, kIOKeyCount);
    for (uint32_t& v : g_cur.lastButton) {
        const uint32_t b = r.U32();
        if (b <= kIOButtonCount) v = b;
    }
    for (uint32_t& v : g_cur.button) {
        const uint32_t b = r.U32();
        if (b <= kIOButtonCount) v = b;
    }
    flags(g_cur.buttonDown, kButtonSlots);
    flags(g_cur.buttonReleased, kButtonSlots);
    flags(g_cur.buttonPressed, kButtonSlots);
    flags(g_cur.wheelUp, kIODeviceCount);
    flags(g_cur.wheelDown, kIODeviceCount);
    // The record's mouse position moves device 0 and the cursor, so that
    // recorded movement reaches the scripts.
    g_cur.mouseX = g_cur.deviceX[0] = RecordedPosition(r.S32());
    g_cur.mouseY = g_cur.deviceY[0] = RecordedPosition(r.S32());
}

}  // namespace io_record

using namespace io_record;

void IO_Record_Start(int32_t flags) {
    if (g_rec.playing) {
        g_DebugConsole->Output("Input already playing back, can't record\n");
        return;
    }
    if (g_rec.recording) {
        g_DebugConsole->Output("Input already recording, can't record\n");
        return;
    }
    // A buffer left by a recording that was not saved blocks a new one, so its frames are not
    // lost. A successful save or IO_Record_Reset clears it.
    if (g_rec.recordBuffer != -1 && Buffer_Get(g_rec.recordBuffer) != nullptr) {
        g_DebugConsole->Output("Record buffer already set, can't record\n");
        return;
    }
    const int32_t index = Buffer_Create(1024, buffer_grow, 1);
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return;
    g_rec.recordBuffer = index;
    g_rec.recording = true;
    g_rec.flags = flags;

    RandomState state;
    Random_GetState(&state);
    // Reads a 32-bit little-endian word of the generator state: words 0-15 are the state itself,
    // 16 the index and 17 the seed. The header stores seed and index first, and
    // IO_Playback_LoadBytes puts them back in these places.
    auto word = [&](int32_t k) {
        const uint8_t* p = state.bytes + 4 * k;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    std::vector<uint8_t> header;
    PutS32(&header, kIORecordingVersion);
    PutU32(&header, word(17));  // seed
    PutU32(&header, word(16));  // index
    for (int32_t k = 0; k < kStateWordsWritten; ++k) PutU32(&header, k < 16 ? word(k) : 0u);
    PutS32(&header, g_rec.reserved);
    // The fields before this point take 4 + 4 + 4 + 256 + 4 bytes, so the count lands at offset
    // 272. The zero written here is a placeholder that IO_Record_CompressedBytes overwrites.
    g_rec.countPosition = static_cast<int32_t>(header.size());
    PutS32(&header, 0);
    PutS32(&header, flags);
    Append(b, header);
    b->WriteString(g_rec.hasText ? g_rec.text.c_str() : nullptr);
    g_rec.frameCount = 0;
    g_rec.frameCounter = 0;
    // Text typed before the recording starts is not part of it; the first frame stores only what
    // changes from here on.
    g_rec.textLength = g_textLength;
}

void IO_Record_Frame() {
    if (!g_rec.recording) {
        g_DebugConsole->Output("Not recording, can't record frame\n");
        return;
    }
    IBuffer* b = Buffer_Get(g_rec.recordBuffer);
    if (b == nullptr) {
        g_DebugConsole->Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    ++g_rec.frameCount;
    ++g_rec.frameCounter;
    std::vector<uint8_t> frame;
    WriteFrame(&frame, g_rec.flags);
    Append(b, frame);
}

// Fills in the frame count and compresses the whole buffer. The caller owns the returned block and
// releases it with VN_FREE; null means no buffer or a failed compression.
uint8_t* IO_Record_CompressedBytes(int32_t* size) {
    *size = 0;
    IBuffer* b = Buffer_Get(g_rec.recordBuffer);
    if (b == nullptr) return nullptr;
    // The write position is put back after the count is written, so a recording still in progress
    // goes on appending at its end.
    const uint32_t end = b->m_Position;
    b->Seek(0, g_rec.countPosition);
    RValue count;
    RValue_FromReal(&count, g_rec.frameCount);
    b->Write(eBuffer_S32, &count);
    b->Seek(0, end);
    uint32_t length = 0;
    uint8_t* bytes = b->Compress(0, b->m_UsedSize, &length);
    *size = static_cast<int32_t>(length);
    return bytes;
}

void IO_Record_Save(const char* fileName) {
    // Recording stops even if the save then fails. In that case the buffer stays, and the save can
    // be tried again.
    g_rec.recording = false;
    if (Buffer_Get(g_rec.recordBuffer) == nullptr) {
        g_DebugConsole->Output("Unable to find RecordBuffer, can't save recording\n");
        return;
    }
    int32_t size = 0;
    uint8_t* bytes = IO_Record_CompressedBytes(&size);
    if (bytes == nullptr) {
        g_DebugConsole->Output("Unable to Compress buffer\n");
        return;
    }
    LoadSave_WriteSaveFile(fileName, bytes, size);
    VN_FREE(bytes);
    Buffer_Delete(g_rec.recordBuffer);
    g_rec.recordBuffer = -1;
}

// Inflates and checks a recording, then makes it the one to play; IO_Playback_Start must still be
// called. The caller keeps ownership of bytes. Data that does not inflate, has another version or
// has an incomplete header is refused before any state changes.
bool IO_Playback_LoadBytes(const uint8_t* bytes, int32_t size, const char* name) {
    uint32_t length = 0;
    uint8_t* data = bytes != nullptr && size > 0
                        ? Zlib_Inflate(bytes, static_cast<uint32_t>(size), &length, kIORecordingMaxSize)
                        : nullptr;
    if (data == nullptr) {
        g_DebugConsole->Output("Unable to decompress input playback %s\n", name != nullptr ? name : "");
        return false;
    }
    Reader r{data, length, 0};
    const int32_t version = r.S32();
    if (!r.ok || version != kIORecordingVersion) {
        g_DebugConsole->Output("Version mismatch in input playback %d to %d \n", version, kIORecordingVersion);
        VN_FREE(data);
        return false;
    }
    RandomState state{};
    const uint32_t seed = r.U32(), index = r.U32();
    uint32_t words[16];
    for (int32_t k = 0; k < kStateWordsWritten; ++k) {
        const uint32_t w = r.U32();
        if (k < 16) words[k] = w;
    }
    r.S32();  // reserved
    const int32_t frameCount = r.S32();
    const int32_t flags = r.S32();
    std::string text;
    r.String(&text);
    if (!r.ok) {
        g_DebugConsole->Output("Input playback header is incomplete %s\n", name != nullptr ? name : "");
        VN_FREE(data);
        return false;
    }
    auto put = [&](int32_t k, uint32_t v) {
        uint8_t* p = state.bytes + 4 * k;
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
    };
    for (int32_t k = 0; k < 16; ++k) put(k, words[k]);
    // Brings the index into 0-15, the range of the 16 state words; a stored 18 becomes 2.
    put(16, index % 16);
    put(17, seed);
    // The generator is restored here and not when playback starts, so random numbers drawn between
    // loading and starting shift the sequence the recorded game saw.
    Random_SetState(&state);

    const int32_t play = Buffer_CreateFromMemory(data, static_cast<int32_t>(length), true, buffer_fixed, 1);
    if (play < 0) {
        VN_FREE(data);
        return false;
    }
    // The earlier recording is deleted only once the new buffer exists.
    if (g_rec.playBuffer != -1) Buffer_Delete(g_rec.playBuffer);
    g_rec.playBuffer = play;
    // The first frame begins right after the header's text: 280 bytes of fixed fields, then the
    // text and its terminator, so the text "abc" gives offset 284.
    Buffer_Get(play)->Seek(0, r.pos);
    g_rec.frameCount = frameCount;
    g_rec.flags = flags;
    // A text made of the single byte 4 stands for no text.
    g_rec.hasText = text != "\x04";
    g_rec.text = g_rec.hasText ? text : std::string();
    g_rec.size = static_cast<int32_t>(length);
    g_rec.frameCounter = 0;
    g_DebugConsole->Output("Found input playback of %d frames \n", frameCount);
    return true;
}

// Looks among the bundled files first and in the save area second, so a bundled file hides a saved
// one of the same name.
bool IO_Playback_Load(const char* fileName) {
    int32_t size = 0;
    uint8_t* bytes = LoadSave_ReadBundleFile(fileName, &size);
    if (bytes == nullptr) bytes = LoadSave_ReadSaveFile(fileName, &size);
    if (bytes == nullptr) {
        g_DebugConsole->Output("Unable to load file unable to playback input %s\n", fileName != nullptr ? fileName : "");
        return false;
    }
    const bool ok = IO_Playback_LoadBytes(bytes, size, fileName);
    VN_FREE(bytes);
    return ok;
}

void IO_Playback_Start() {
    if (g_rec.playing) {
        g_DebugConsole->Output("Input already playing back\n");
        return;
    }
    if (g_rec.recording) {
        g_DebugConsole->Output("Input already recording, can't playback\n");
        return;
    }
    g_rec.playing = true;
}

// Plays one frame. Sixteen bytes or fewer left count as the end; no whole frame is lost by that,
// as the smallest one takes 84 bytes.
void IO_Playback_Frame() {
    if (g_rec.recording) {
        g_DebugConsole->Output("Recording, can't playback frame\n");
        return;
    }
    IBuffer* b = Buffer_Get(g_rec.playBuffer);
    if (b == nullptr) {
        g_DebugConsole->Output("Unable to find PlayBuffer, can't playback frame\n");
        return;
    }
    const uint32_t used = b->m_UsedSize < static_cast<uint32_t>(g_rec.size) ? b->m_UsedSize : uint32_t(g_rec.size);
    // A recording whose frames hold nothing has no frames after its header.
    if (static_cast<int64_t>(b->m_Position) >= static_cast<int64_t>(g_rec.size) - 16 || !FramesHoldInput(g_rec.flags)) {
        EndPlayback();
        return;
    }
    Reader r{b->m_pData, used, b->m_Position};
    // Static, so the large arrays stay off the stack and the character vector keeps its storage
    // between frames. This relies on calls coming from one thread.
    static DeviceFrame devices[kIODeviceCount];
    static KeyboardFrame keyboard;
    int32_t count = 0;
    if (!ReadFrame(&r, g_rec.flags, devices, &count, &keyboard)) {
        // A frame cut short ends playback as the end of the data does.
        b->Seek(0, used);
        EndPlayback();
        return;
    }
    ++g_rec.frameCounter;
    // The position moves only after a complete read, so the next call starts exactly at the next
    // frame.
    b->Seek(0, r.pos);
    ApplyFrame(devices, count, &keyboard, g_rec.flags);
}

bool IO_Record_IsRecording() { return g_rec.recording; }
bool IO_Playback_IsPlaying() { return g_rec.playing; }
int32_t IO_Record_FrameCount() { return g_rec.frameCount; }

// The text goes into the header when IO_Record_Start runs, so it has to be set before that.
// Loading a playback replaces it.
void IO_Record_SetText(const char* text) {
    g_rec.hasText = text != nullptr;
    g_rec.text = text != nullptr ? text : "";
}
const char* IO_Record_GetText() { return g_rec.hasText ? g_rec.text.c_str() : nullptr; }

// Drops both buffers, the text and the input source. The gamepad poll and the raw input file are
// left as they are.
void IO_Record_Reset() {
    if (g_rec.recordBuffer != -1) Buffer_Delete(g_rec.recordBuffer);
    if (g_rec.playBuffer != -1) Buffer_Delete(g_rec.playBuffer);
    g_rec = InputRecorder{};
    g_source = nullptr;
}

void IO_SetFrameInputSource(void (*source)()) { g_source = source; }
// True while something other than the live mouse sets the position: an input source, or a playback
// whose frames include devices. A keyboard-only playback leaves the cursor live.
bool IO_Playback_DrivesCursor() {
    return g_source != nullptr || (g_rec.playing && DeviceCountOf(g_rec.flags) > 0);
}
void IO_SetGamepadPoll(void (*poll)()) { g_gamepadPoll = poll; }

// Step 5 and 7 of the frame start, called by IO_StartFrame.
void IO_StartFrame_Gamepads() {
    if (g_gamepadPoll != nullptr) g_gamepadPoll();
}
// A source takes precedence, and a running playback does not advance while one is set. Recording
// comes last so that it captures what the source wrote in the same frame.
void IO_StartFrame_Recorder() {
    if (g_source != nullptr) {
        g_source();
    } else if (g_rec.playing) {
        IO_Playback_Frame();
    }
    if (g_rec.recording) IO_Record_Frame();
}

// --- input source writers -------------------------------------------------------------

void IO_Input_SetKey(int32_t key, bool down, bool pressed, bool released) {
    if (!KeyOk(key)) return;
    g_cur.keyDown[key] = down;
    g_cur.keyPressed[key] = pressed;
    g_cur.keyReleased[key] = released;
    if (pressed) g_cur.lastKey = static_cast<uint32_t>(key);
    if (down) g_cur.heldKey = static_cast<uint32_t>(key);
    else if (g_cur.heldKey == static_cast<uint32_t>(key)) g_cur.heldKey = 0;
}

void IO_Input_SetButton(int32_t device, int32_t button, bool down, bool pressed, bool released) {
    if (!DeviceOk(device) || !ButtonOk(button)) return;
    const int32_t s = Slot(button, device);
    g_cur.buttonDown[s] = down;
    g_cur.buttonPressed[s] = pressed;
    g_cur.buttonReleased[s] = released;
    if (pressed) g_cur.lastButton[device] = static_cast<uint32_t>(button);
    if (down) g_cur.button[device] = static_cast<uint32_t>(button);
    else if (g_cur.button[device] == static_cast<uint32_t>(button)) g_cur.button[device] = 0;
}

void IO_Input_SetDevicePosition(int32_t device, int32_t x, int32_t y) {
    if (!DeviceOk(device)) return;
    g_cur.deviceX[device] = x;
    g_cur.deviceY[device] = y;
    if (device == 0) {
        g_cur.mouseX = x;
        g_cur.mouseY = y;
    }
}

// Edits the pending text, unlike the other writers, so queries see it after the next roll-over.
// Character 8 removes one character, and others below 32 are ignored. With "ab" typed, the input
// 8, 99 gives "ac". Once 1024 characters are reached, further ones are dropped and the last
// character stays unchanged.
void IO_Input_Type(const uint32_t* characters, int32_t count) {
    for (int32_t k = 0; characters != nullptr && k < count; ++k) {
        if (characters[k] == 8) {
            if (g_textLength > 0) --g_textLength;
        } else if (characters[k] >= 32 && g_textLength < kIOTypedTextMax) {
            g_pend.text[g_textLength++] = ValidCodePoint(characters[k]);
            g_pend.lastChar = static_cast<int32_t>(ValidCodePoint(characters[k]));
        }
        g_pend.text[g_textLength] = 0;
    }
}

// --- the raw input file ---------------------------------------------------------------

void IO_Raw_Open() {
    IO_Raw_Close();
    const char* name = g_PlaybackFile != nullptr ? g_PlaybackFile : g_RecordFile;
    if (name == nullptr) return;
    g_rawFile = LoadSave_wfopen(name, g_PlaybackFile != nullptr ? "rb" : "w+b");
    if (g_rawFile == nullptr) return;
    std::setvbuf(g_rawFile, nullptr, _IONBF, 0);
    g_rawPlaying = g_PlaybackFile != nullptr;
    g_rawRecording = !g_rawPlaying;
}

void IO_Raw_Close() {
    if (g_rawFile != nullptr) std::fclose(g_rawFile);
    g_rawFile = nullptr;
    g_rawPlaying = g_rawRecording = false;
}

bool IO_Raw_IsPlaying() { return g_rawPlaying; }

// Answers whether raw playback is on, not whether a record was read. After the last whole record
// it still answers true and leaves the input state untouched.
bool IO_Raw_PlaybackFrame() {
    if (!g_rawPlaying) return false;
    if (g_rawFile != nullptr && !std::feof(g_rawFile)) {
        uint8_t record[kIORawRecordSize];
        if (std::fread(record, 1, sizeof record, g_rawFile) == sizeof record) DecodeRaw(record);
    }
    return true;
}

void IO_Raw_RecordFrame() {
    if (!g_rawRecording || g_rawFile == nullptr) return;
    uint8_t record[kIORawRecordSize];
    EncodeRaw(record);
    std::fwrite(record, 1, sizeof record, g_rawFile);
    // Flushed every frame, so the records written so far are handed to the system even if the game
    // stops abruptly.
    std::fflush(g_rawFile);
}

// Applies a record held in memory. The exact size is required because DecodeRaw reads the flag
// bytes unchecked.
bool IO_Raw_ApplyRecord(const uint8_t* bytes, int32_t size) {
    if (bytes == nullptr || size != kIORawRecordSize) return false;
    DecodeRaw(bytes);
    return true;
}
