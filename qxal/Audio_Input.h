// Recording from audio input devices: the record of one opened input, the
// names of the input devices, the registry that hands out recording handles,
// and the start, stop and read sequences the input functions run. Used from
// the game thread only; the capture device fills its buffer on its own.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct ALCdevice_struct;

// The capture format: 16000 Hz, one channel of 16-bit samples, 2 seconds.
constexpr uint32_t AUDIO_INPUT_RATE = 16000;
constexpr uint32_t AUDIO_INPUT_BUFFER_SAMPLES = 32000;

class AudioInputDevice {
public:
    // Opens the capture device; on failure logs the error and keeps no device.
    explicit AudioInputDevice(const char* name);
    ~AudioInputDevice();
    AudioInputDevice(const AudioInputDevice&) = delete;
    AudioInputDevice& operator=(const AudioInputDevice&) = delete;

    static bool Start(AudioInputDevice* input);
    static bool Stop(AudioInputDevice* input);

    std::string name;
    ALCdevice_struct* device = nullptr;
    uint8_t capturing = 0;
};

// The names the device layer gave at the last enumeration, in its order.
std::vector<std::string>& Audio_InputDeviceNames();
// Asks the device layer again; the number of names.
uint32_t Audio_EnumerateInputDevices();

class AudioInputRegistry {
public:
    static AudioInputRegistry& Get();

    // The oldest released handle, else the next new one.
    uint32_t AllocHandle();
    // Frees the handle for reuse and destroys its record.
    void Release(uint32_t handle);
    AudioInputDevice* Find(uint32_t handle);
    // The handle of the record opened under the name, or -1.
    int64_t FindByName(const std::string& name) const;
    // Makes the record under a handle (taking ownership).
    void Put(uint32_t handle, AudioInputDevice* input);
    size_t CapturingCount() const;
    // Destroys every record and starts the handles again at 0 (shut-down).
    void Clear();

private:
    std::unordered_map<uint32_t, std::unique_ptr<AudioInputDevice>> records_;
    std::deque<uint32_t> freeHandles_;
    uint32_t nextHandle_ = 0;
};

// The input functions' sequences (result codes and last-error texts as the
// other C functions): start recording from device index, stop by handle,
// read bytes (0 or more, even) and the bytes waiting.
uint32_t Audio_InputStart(int32_t index, uint32_t* outHandle);
uint32_t Audio_InputStop(uint32_t handle);
uint32_t Audio_InputRead(uint32_t handle, void* buffer, int32_t bytes);
uint32_t Audio_InputAvailable(uint32_t handle, uint32_t* outBytes);
