/*
 * Opens capture devices by their place in the name list and hands out numeric handles for them. A
 * recording runs as Audio_InputStart, then Audio_InputAvailable and Audio_InputRead as often as
 * wanted, then Audio_InputStop, which closes the device and ends the handle. The registry owns the
 * records, and reading or stopping works only while the device behind the handle is capturing.
 */
#include "qxal/Audio_Input.h"

#include <algorithm>

#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Result.h"
#include "qxal/QXOpenAL/ALCdevice.h"

namespace audio_input {
std::vector<std::string> g_names;
AudioInputRegistry g_registry;

// The record behind a handle, when it is capturing.
AudioInputDevice* Capturing(uint32_t handle) {
    AudioInputDevice* input = g_registry.Find(handle);
    return input && input->capturing ? input : nullptr;
}
uint32_t NotActive() {
    return QXAL_SetLastError(QXAL_NO_SUCH_OBJECT, "Handle did not map to an active audio input\n");
}
}  // namespace audio_input

AudioInputDevice::AudioInputDevice(const char* deviceName) : name(deviceName ? deviceName : "") {
    device = qxalcCaptureOpenDevice(name.c_str(), AUDIO_INPUT_RATE, AL_FORMAT_MONO16, AUDIO_INPUT_BUFFER_SAMPLES);
    if (!device) AudioLog(2, "Error: Unable to open audio input device '%s'\n", name.c_str());
}

AudioInputDevice::~AudioInputDevice() {
    // Closing here is why erasing a record from the registry is enough to free its device.
    if (device) qxalcCaptureCloseDevice(device);
}

bool AudioInputDevice::Start(AudioInputDevice* input) {
    if (input->capturing) AudioLog(2, "Error: Audio input device '%s' is already capturing\n", input->name.c_str());
    if (!input->device) {
        AudioLog(2, "Error: Unable to capture from audio input device '%s'\n", input->name.c_str());
        return false;
    }
    qxalcCaptureStart(input->device);
    input->capturing = 1;
    return true;
}

bool AudioInputDevice::Stop(AudioInputDevice* input) {
    if (!input->capturing) {
        AudioLog(2, "Error: Audio input device '%s' is not currently capturing\n", input->name.c_str());
        return false;
    }
    qxalcCaptureStop(input->device);
    input->capturing = 0;
    return true;
}

std::vector<std::string>& Audio_InputDeviceNames() { return audio_input::g_names; }

uint32_t Audio_EnumerateInputDevices() {
    const char* list = qxalcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    std::vector<std::string>& names = audio_input::g_names;
    if (!list) {
        names.clear();
        return 0;
    }
    std::vector<std::string> found;
    // Each name ends in a zero and an empty name closes the list. For Mic and Line, the pointer
    // moves 3 + 1 to reach Line, then 4 + 1 to reach the closing zero.
    for (const char* p = list; *p; p += found.back().size() + 1) found.emplace_back(p);
    // An unchanged list is left alone, so pointers into the old strings stay valid.
    if (found != names) names.swap(found);
    return uint32_t(names.size());
}

AudioInputRegistry& AudioInputRegistry::Get() { return audio_input::g_registry; }

uint32_t AudioInputRegistry::AllocHandle() {
    if (!freeHandles_.empty()) {
        // Taking from the front while Release adds at the back lets a freed handle rest as long as
        // possible before it is reused.
        const uint32_t handle = freeHandles_.front();
        freeHandles_.pop_front();
        return handle;
    }
    return nextHandle_++;
}

// Call this once for a live handle; a second call would queue it twice, and two recordings could
// then be given the same number.
void AudioInputRegistry::Release(uint32_t handle) {
    freeHandles_.push_back(handle);
    records_.erase(handle);
}

AudioInputDevice* AudioInputRegistry::Find(uint32_t handle) {
    auto it = records_.find(handle);
    return it == records_.end() ? nullptr : it->second.get();
}

// Handles are 32 bits wide, so the wider signed result leaves -1 free to mean none.
int64_t AudioInputRegistry::FindByName(const std::string& name) const {
    for (const auto& entry : records_)
        if (entry.second->name == name) return entry.first;
    return -1;
}

void AudioInputRegistry::Put(uint32_t handle, AudioInputDevice* input) { records_[handle].reset(input); }

size_t AudioInputRegistry::CapturingCount() const {
    return size_t(std::count_if(records_.begin(), records_.end(),
                                [](const auto& entry) { return entry.second->capturing != 0; }));
}

void AudioInputRegistry::Clear() {
    records_.clear();
    freeHandles_.clear();
    nextHandle_ = 0;
}

uint32_t Audio_InputStart(int32_t index, uint32_t* outHandle) {
    if (!outHandle) return QXAL_SetLastErrorNullArgument();
    // The index is checked against a fresh list, so one taken from an earlier enumeration can name
    // another device if the inputs have changed since.
    Audio_EnumerateInputDevices();
    const std::vector<std::string>& names = audio_input::g_names;
    if (index < 0 || size_t(index) >= names.size())
        return QXAL_SetLastErrorNoSuchObject("Index does not map to an existing audio input device\n");
    AudioInputRegistry& registry = audio_input::g_registry;
    const std::string name = names[size_t(index)];
    int64_t found = registry.FindByName(name);
    if (found < 0) {
        const uint32_t handle = registry.AllocHandle();
        registry.Put(handle, new AudioInputDevice(name.c_str()));
        // The constructor reports failure only through a null device, so the record is tested
        // after it is stored; Release then drops it and recycles the handle.
        if (!registry.Find(handle)->device) {
            registry.Release(handle);
            return QXAL_SetLastError(QXAL_FAILED, "Failed to open audio input device\n");
        }
        found = handle;
    }
    AudioInputDevice* input = registry.Find(uint32_t(found));
    // Audio_InputStop erases the record, so a name already registered normally belongs to a
    // recording still running and ends here.
    if (input->capturing) return QXAL_SetLastError(QXAL_INVALID_STATE, "Audio input device is already active\n");
    if (!AudioInputDevice::Start(input)) return QXAL_SetLastError(QXAL_FAILED, "Failed to start audio input device\n");
    *outHandle = uint32_t(found);
    return QXAL_OK;
}

uint32_t Audio_InputStop(uint32_t handle) {
    AudioInputDevice* input = audio_input::Capturing(handle);
    if (!input) return audio_input::NotActive();
    if (!AudioInputDevice::Stop(input)) return QXAL_SetLastError(QXAL_FAILED, "Failed to close audio input device\n");
    audio_input::g_registry.Release(handle);
    return QXAL_OK;
}

uint32_t Audio_InputRead(uint32_t handle, void* buffer, int32_t bytes) {
    if (bytes < 0)
        return QXAL_SetLastError(QXAL_OUT_OF_RANGE, "Requested audio input data size cannot be less than 0\n");
    if (bytes % 2 != 0)
        return QXAL_SetLastError(QXAL_OUT_OF_RANGE, "Requested audio input data size must be a multiple of 2\n");
    AudioInputDevice* input = audio_input::Capturing(handle);
    if (!input) return audio_input::NotActive();
    // Zero bytes succeed before the buffer is looked at, so a null buffer is accepted then; the
    // handle must be active all the same.
    if (bytes == 0) return QXAL_OK;
    if (!buffer) return QXAL_SetLastErrorNullArgument();
    // The device counts 16-bit samples: 640 bytes are 320 samples, or 20 ms.
    qxalcCaptureSamples(input->device, buffer, bytes / 2);
    return QXAL_OK;
}

uint32_t Audio_InputAvailable(uint32_t handle, uint32_t* outBytes) {
    if (!outBytes) return QXAL_SetLastErrorNullArgument();
    AudioInputDevice* input = audio_input::Capturing(handle);
    if (!input) return audio_input::NotActive();
    int32_t samples = 0;
    // The count comes in samples and is doubled for the caller: 1600 waiting samples become 3200
    // bytes, the unit Audio_InputRead takes.
    qxalcGetIntegerv(input->device, ALC_CAPTURE_SAMPLES, 1, &samples);
    *outBytes = samples > 0 ? uint32_t(samples) * 2u : 0u;
    return QXAL_OK;
}
