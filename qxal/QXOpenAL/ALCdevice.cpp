/*
 * Opens and closes the output device, mixes on demand in stepped mode, and forwards capture and
 * listener calls. qxalcOpenDevice runs a WASAPI device through OpenSteps and, when a step leaves
 * an error, replaces it with a null device that plays nothing. In stepped mode it makes a null
 * device without a thread, and the owner pulls blocks through qxalcMixStepped, which waits for the
 * stream decoders first. Capture goes through two replaceable function pointers to a device
 * object. The listener calls write to the current context under its lock. Where both are taken,
 * the bus-graph lock comes before the context lock.
 */
#include "qxal/QXOpenAL/ALCdevice.h"

#include <vector>

#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALCdevice_capture.h"
#include "qxal/QXOpenAL/ALCdevice_wasapi.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

ALCdevice_struct::ALCdevice_struct() { ResyncPending = IsOutputDeviceCurrent() ? 0 : 1; }
ALCdevice_struct::~ALCdevice_struct() = default;

// The base bodies do nothing, so an output device can leave the capture calls alone and a capture
// device the playback ones. A capture call on a device that does not override it then has no
// effect, and the available count is 0.
void ALCdevice_struct::OpenPlayback(const char*) {}
void ALCdevice_struct::ClosePlayback() {}
void ALCdevice_struct::ResetPlayback() {}
void ALCdevice_struct::StartPlayback() {}
void ALCdevice_struct::StopPlayback() {}
void ALCdevice_struct::Reserved7() {}
void ALCdevice_struct::Reserved8() {}
void ALCdevice_struct::OpenCapture(uint32_t, uint32_t) {}
void ALCdevice_struct::CloseCapture() {}
void ALCdevice_struct::StartCapture() {}
void ALCdevice_struct::StopCapture() {}
void ALCdevice_struct::ReadCaptureSamples(void*, int32_t) {}
int32_t ALCdevice_struct::AvailableCaptureSamples() { return 0; }

namespace alc_device {

// Steps 2 to 5 of the open sequence; false at the first step that left an
// error (each step's error is read and cleared).
bool OpenSteps(ALCdevice_struct* device, bool check) {
    device->OpenPlayback("null");
    // qxalGetError stands left of && so that each step's error is consumed even when check is
    // false; with the operands swapped it would stay behind for a later caller.
    if (qxalGetError() != AL_NO_ERROR && check) return false;
    BuildPanningTables(device);
    if (qxalGetError() != AL_NO_ERROR && check) return false;
    device->ResetPlayback();
    if (qxalGetError() != AL_NO_ERROR && check) return false;
    device->StartPlayback();
    if (qxalGetError() != AL_NO_ERROR && check) return false;
    return true;
}

}  // namespace alc_device

namespace alc_device {
bool g_stepped = false;
ALCdevice_null* g_steppedDevice = nullptr;
}  // namespace alc_device

void qxalcSetSteppedOutput(bool on) { alc_device::g_stepped = on; }
bool qxalcSteppedOutput() { return alc_device::g_stepped; }

namespace alc_device {

// True when every streamed source that plays or waits has the data of the
// next frames frames queued, or its stream has ended. A real-time device
// gives the decoders the block's time; a stepped one mixes at once, so it
// waits for them instead of letting a stream run dry and fall behind.
bool StreamsReady(ALCdevice_struct* device, uint32_t frames) {
    AudioMixer* graph = Audio_GetBusGraph();
    if (!graph) return true;
    // Bus graph first, context second, the order the mixing thread uses; the reverse could
    // deadlock with it.
    graph->Lock();
    bool ready = true;
    {
        ALContextLock hold;
        ALCcontext_struct* context = hold.context();
        for (ALsource* source : context ? context->sources : std::vector<ALsource*>{}) {
            if (!source->stream || (source->state != AL_PLAYING && source->state != AL_PENDING)) continue;
            SourcePreMix(source);  // takes the chunks decoded so far
            if (source->stream->GetFlags() & (SourceStream::kEnded | SourceStream::kFailed)) continue;
            const ALbuffer* buffer = source->currentBuffer;
            const uint64_t step = buffer ? Mixer_SourceStep(source, buffer, device) : AL_FRACTION_ONE;
            // Source frames the block will consume, from the fixed-point step, plus a margin of 2:
            // 800 frames at a step of AL_FRACTION_ONE need 802, at twice that step 1602.
            const uint64_t needed = (uint64_t(frames) * step >> AL_FRACTION_BITS) + 2;
            uint64_t queued = 0;
            // Counts what is left of the current buffer plus the whole buffers queued after it,
            // and stops once enough is found. A buffer not queued on this source ends the walk, so
            // the link of another queue is not followed.
            for (const ALbuffer* b = buffer; b && queued < needed; b = b->queuedOn == source ? b->queueNext : nullptr)
                queued += b == buffer ? (b->length > source->sampleOffset ? b->length - source->sampleOffset : 0) : b->length;
            if (queued < needed) ready = false;
        }
    }
    graph->Unlock();
    return ready;
}

}  // namespace alc_device

bool qxalcMixStepped(int16_t* out, uint32_t frames) {
    ALCdevice_null* device = alc_device::g_steppedDevice;
    if (!device || !out || device->Format != AL_FORMAT_STEREO16) return false;
    if (frames == 0) return true;
    // At most two seconds for the decoders; then the block is mixed as it is.
    for (int i = 0; i < 2000 && !alc_device::StreamsReady(device, frames); ++i) AudioSleep(1);
    mixer(device, out, frames, true);
    // Moves the sources on by the frames just mixed; without it the next call would mix the same
    // stretch again.
    AdvanceSources(device, frames);
    return true;
}

uint32_t qxalcSteppedRate() { return alc_device::g_steppedDevice ? alc_device::g_steppedDevice->Frequency : 0; }

ALCdevice_struct* qxalcOpenDevice() {
    if (alc_device::g_stepped) {
        auto* stepped = new ALCdevice_null;
        // Has to be set before OpenSteps, whose StartPlayback step would otherwise take the device
        // for one with a thread.
        stepped->Stepped = true;
        alc_device::OpenSteps(stepped, false);
        alc_device::g_steppedDevice = stepped;
        return stepped;
    }
    ALCdevice_struct* device = new ALCdevice_wasapi;
    if (alc_device::OpenSteps(device, true)) return device;
    // Deleted without StopPlayback or ClosePlayback, so whatever the completed steps opened is
    // left to the destructor.
    delete device;
    Audio_Log(3, "Warning: Could not initialize audio output device. Falling back to dummy device.\n");
    Audio_Log(3, "Note: No audio will be heard.\n");
    device = new ALCdevice_null;
    alc_device::OpenSteps(device, false);
    return device;
}

bool qxalcCloseDevice(ALCdevice_struct* device) {
    if (!device) return true;
    // Stopping joins the device thread, which takes the bus-graph lock and
    // then the context lock to mix: a caller holding either would wait on a
    // thread waiting on it.
    if (qxalContextLockDepth() > 0) {
        Audio_Log(2, "Error: The audio output device cannot be closed while its context is locked\n");
        return false;
    }
    if (Audio_BusGraphLockDepth() > 0) {
        Audio_Log(2, "Error: The audio output device cannot be closed while the bus graph is locked\n");
        return false;
    }
    // Playback stops first, so the thread is gone before ClosePlayback and the delete take away
    // what it uses.
    device->StopPlayback();
    device->ClosePlayback();
    // This pointer does not own the device. Cleared here, it makes qxalcMixStepped return false
    // and qxalcSteppedRate 0 instead of reaching a deleted object.
    if (device == alc_device::g_steppedDevice) alc_device::g_steppedDevice = nullptr;
    delete device;
    return true;
}

void qxalcGetIntegerv(ALCdevice_struct* device, ALenum param, int32_t size, int32_t* values) {
    if (param == ALC_CAPTURE_SAMPLES) {
        // A null device, null values or a size below 1 leaves the output unwritten without a log
        // line, so a caller should preset it.
        if (device && values && size >= 1) values[0] = device->AvailableCaptureSamples();
        return;
    }
    Audio_Log(1, "QXOpenAl qxalcGetIntegerv currently does not support parameter %d\n", param);
}

const char* qxalcGetString(ALCdevice_struct* device, ALenum param) {
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
        if (!device) return EnumerateCaptureDevices();
        Audio_Log(1, "QXOpenAl qxalcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    if (param == ALC_DEVICE_SPECIFIER) return device ? "QXOpenAL Device" : nullptr;
    Audio_Log(1, "QXOpenAl qxalcGetIntegerv currently does not support parameter %d\n", param);
    return nullptr;
}

namespace alc_device {
std::atomic<const char* (*)()> g_captureList{WasapiEnumerateCaptureDevices};
std::atomic<ALCdevice_struct* (*)(const char*)> g_captureOpen{WasapiOpenCaptureDeviceByName};
}  // namespace alc_device

void SetCaptureDeviceLayer(const CaptureDeviceLayer* layer) {
    // A layer lacking either function counts as none, so names listed by one layer are not opened
    // by the other.
    const bool given = layer && layer->enumerate && layer->open;
    alc_device::g_captureList.store(given ? layer->enumerate : WasapiEnumerateCaptureDevices);
    alc_device::g_captureOpen.store(given ? layer->open : WasapiOpenCaptureDeviceByName);
}

const char* EnumerateCaptureDevices() { return alc_device::g_captureList.load()(); }

ALCdevice_struct* OpenCaptureDeviceByName(const char* name) {
    return name ? alc_device::g_captureOpen.load()(name) : nullptr;
}

ALCdevice_struct* qxalcCaptureOpenDevice(const char* name, uint32_t rate, ALenum format, uint32_t bufferSamples) {
    ALCdevice_struct* device = OpenCaptureDeviceByName(name);
    if (!device) return nullptr;
    device->Format = format;
    device->Frequency = rate;
    device->NumChan = ChannelsFromFormat(format);
    // Discards an error left by earlier calls; otherwise the test below would blame OpenCapture
    // for it and delete a working device.
    qxalGetError();
    device->OpenCapture(rate, bufferSamples);
    if (qxalGetError() != AL_NO_ERROR) {
        delete device;
        return nullptr;
    }
    return device;
}

bool qxalcCaptureCloseDevice(ALCdevice_struct* device) {
    if (!device) return true;
    device->StopCapture();
    device->CloseCapture();
    delete device;
    return true;
}

void qxalcCaptureStart(ALCdevice_struct* device) {
    if (device) device->StartCapture();
}

void qxalcCaptureStop(ALCdevice_struct* device) {
    if (device) device->StopCapture();
}

void qxalcCaptureSamples(ALCdevice_struct* device, void* buffer, int32_t samples) {
    if (device) device->ReadCaptureSamples(buffer, samples);
}

void qxalListener3f(ALenum param, float x, float y, float z) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    float* target = nullptr;
    if (param == AL_POSITION)
        target = context->listenerPosition;
    else if (param == AL_VELOCITY)
        target = context->listenerVelocity;
    // AL_ORIENTATION ends up here too, since it needs six values and goes through qxalListenerfv.
    if (!target) {
        qxalSetError(context, AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void qxalListenerf(ALenum param, float value) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    if (param != AL_GAIN) {
        qxalSetError(context, AL_INVALID_ENUM);
        return;
    }
    if (!(value >= 0.0f)) {  // NaN is refused as a negative gain is
        qxalSetError(context, AL_INVALID_VALUE);
        return;
    }
    context->listenerGain = value;
}

void qxalListenerfv(ALenum param, const float* values) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    if (!values) {
        qxalSetError(context, AL_INVALID_VALUE);
        return;
    }
    switch (param) {
        case AL_POSITION:
        case AL_VELOCITY:
            // Takes the context lock a second time on this thread, so ALContextLock has to stay
            // reentrant.
            qxalListener3f(param, values[0], values[1], values[2]);
            return;
        case AL_GAIN:
            qxalListenerf(param, values[0]);
            return;
        case AL_ORIENTATION:
            // Six values are read, three for each vector: {0, 0, -1, 0, 1, 0} gives listenerAt (0,
            // 0, -1) and listenerUp (0, 1, 0).
            for (int i = 0; i < 3; ++i) {
                context->listenerAt[i] = values[i];
                context->listenerUp[i] = values[3 + i];
            }
            return;
        default:
            qxalSetError(context, AL_INVALID_ENUM);
    }
}

// Returns the caller's own pointer, not a copy, so the fallback text must outlive the use of the
// result.
const char* QueryConfigText(const char*, const char*, const char* fallback) { return fallback; }
int32_t QueryConfigInt(const char*, const char*, int32_t fallback) { return fallback; }
