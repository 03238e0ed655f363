// Recording inputs over a fake capture device layer: the device list, the
// handle registry and the start, stop and read sequences. No real hardware.
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "qxal/Audio_Input.h"
#include "qxal/Audio_Result.h"

namespace {

using device_test::WasLogged;

// The fake layer's state: the names it lists (null: no list at all) and the
// devices it opens.
std::string g_list;
bool g_noList = false;
// Follows the lifetime of FakeCapture objects, so a value other than 0 after a test means a device
// was opened and not deleted.
int g_openDevices = 0;

// Yields a ramp 0, 1, 2... of 16-bit samples once started.
struct FakeCapture : ALCdevice_struct {
    FakeCapture() { ++g_openDevices; }
    ~FakeCapture() override { --g_openDevices; }
    void OpenCapture(uint32_t rate, uint32_t samples) override {
        openedRate = rate;
        bufferSamples = samples;
    }
    void StartCapture() override { started = true; }
    void StopCapture() override { started = false; }
    void ReadCaptureSamples(void* buffer, int32_t samples) override {
        int16_t* out = static_cast<int16_t*>(buffer);
        for (int32_t i = 0; i < samples; ++i) out[i] = next++;
    }
    // Acts as if 100 samples had been recorded in all: once three are read, next is 3 and 97
    // remain. A stopped device reports 0.
    int32_t AvailableCaptureSamples() override { return started ? 100 - next : 0; }
    uint32_t openedRate = 0, bufferSamples = 0;
    bool started = false;
    int16_t next = 0;
};

// The pointer reaches into g_list, so it holds only until SetList changes that string.
const char* FakeList() { return g_noList ? nullptr : g_list.c_str(); }
// Ownership of the new device goes to the caller. The name "broken" stands for a device that
// cannot be opened.
ALCdevice_struct* FakeOpen(const char* name) { return std::string(name) == "broken" ? nullptr : new FakeCapture; }

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        SetList({"mic A", "mic B", "mic C"});
        g_noList = false;
        const CaptureDeviceLayer layer = {FakeList, FakeOpen};
        SetCaptureDeviceLayer(&layer);
    }
    // The registry and the name list are global and outlive a test, so both are emptied here.
    // Clear has to run before the count is checked, because tests may end with inputs still
    // recording.
    void TearDown() override {
        AudioInputRegistry::Get().Clear();
        Audio_InputDeviceNames().clear();
        SetCaptureDeviceLayer(nullptr);
        qxal_log::StopLogCapture();
        EXPECT_EQ(g_openDevices, 0);
    }
    // Each name ends in a zero byte and one more zero byte ends the list: {"mic A", "broken"}
    // becomes "mic A\0broken\0\0". With no names, just the closing byte is left.
    static void SetList(const std::vector<std::string>& names) {
        g_list.clear();
        for (const std::string& name : names) g_list += name + '\0';
        g_list += '\0';
    }
    static uint32_t Start(int32_t index) {
        // 999 is a handle no test expects, so a start that leaves the handle unwritten also fails
        // the caller's comparison.
        uint32_t handle = 999;
        EXPECT_EQ(Audio_InputStart(index, &handle), QXAL_OK) << index;
        return handle;
    }
};

TEST_F(CaptureTest, HandlesComeBackOldestFirstBeforeNewOnes) {
    EXPECT_EQ(Start(0), 0u);
    EXPECT_EQ(Start(1), 1u);
    ASSERT_EQ(Audio_InputStop(0), QXAL_OK);
    EXPECT_EQ(AudioInputRegistry::Get().Find(0), nullptr);
    // Device index and handle are separate numbers: index 2 receives the freed handle 0, and the
    // next start, with no freed handle left, receives the new handle 2.
    EXPECT_EQ(Start(2), 0u);
    EXPECT_EQ(Start(0), 2u);
    EXPECT_EQ(AudioInputRegistry::Get().CapturingCount(), 3u);
    const AudioInputDevice* input = AudioInputRegistry::Get().Find(2);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->name, "mic A");
    // The cast holds because FakeOpen supplies the devices while the fake layer is installed.
    const FakeCapture* fake = static_cast<const FakeCapture*>(input->device);
    EXPECT_EQ(fake->openedRate, 16000u);
    EXPECT_EQ(fake->bufferSamples, 32000u);
    EXPECT_EQ(fake->Format, AL_FORMAT_MONO16);
}

TEST_F(CaptureTest, StartsThatAreRefusedLeaveTheRegistryAsItWas) {
    EXPECT_EQ(Start(1), 0u);
    uint32_t handle = 77;
    EXPECT_EQ(Audio_InputStart(1, &handle), QXAL_INVALID_STATE);  // already recording
    EXPECT_STREQ(QXAL_GetLastError(), "Audio input device is already active\n");
    // A refused start must leave the caller's variable alone, so 77 is still there.
    EXPECT_EQ(handle, 77u);
    EXPECT_EQ(Audio_InputStart(3, &handle), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(Audio_InputStart(-1, &handle), QXAL_NO_SUCH_OBJECT);

    // Index 1 now means "broken", while "mic B" keeps recording although it is gone from the list.
    // That is the one capture still counted below.
    SetList({"mic A", "broken"});
    EXPECT_EQ(Audio_InputStart(1, &handle), QXAL_FAILED);
    EXPECT_STREQ(QXAL_GetLastError(), "Failed to open audio input device\n");
    EXPECT_TRUE(WasLogged(2, "Error: Unable to open audio input device 'broken'\n"));
    EXPECT_EQ(AudioInputRegistry::Get().FindByName("broken"), -1);
    EXPECT_EQ(AudioInputRegistry::Get().CapturingCount(), 1u);
    EXPECT_EQ(Start(0), 1u);  // the failed open's handle was handed back

    // A record without a device refuses to start.
    AudioInputDevice broken("broken");
    EXPECT_FALSE(AudioInputDevice::Start(&broken));
    EXPECT_TRUE(WasLogged(2, "Error: Unable to capture from audio input device 'broken'\n"));
    EXPECT_FALSE(AudioInputDevice::Stop(&broken));
    EXPECT_TRUE(WasLogged(2, "Error: Audio input device 'broken' is not currently capturing\n"));
}

TEST_F(CaptureTest, EnumerationFollowsTheDeviceLayer) {
    EXPECT_EQ(Audio_EnumerateInputDevices(), 3u);
    const std::vector<std::string> first = Audio_InputDeviceNames();
    // A second pass must rebuild the names and not append to them, or there would be six.
    EXPECT_EQ(Audio_EnumerateInputDevices(), 3u);
    EXPECT_EQ(Audio_InputDeviceNames(), first);
    SetList({"mic A", "mic C"});  // mic B went away: mic C is index 1 now
    // No enumeration is called in between, so the start itself has to refresh the names; the old
    // list would have given "mic B".
    EXPECT_EQ(Start(1), 0u);
    EXPECT_EQ(AudioInputRegistry::Get().Find(0)->name, "mic C");
    EXPECT_EQ(Audio_InputDeviceNames(), (std::vector<std::string>{"mic A", "mic C"}));
    g_noList = true;
    EXPECT_EQ(Audio_EnumerateInputDevices(), 0u);
    EXPECT_TRUE(Audio_InputDeviceNames().empty());
    // Here the layer does return a list, one without names. It must count as 0 just like the null
    // list above.
    SetList({});
    g_noList = false;
    EXPECT_EQ(Audio_EnumerateInputDevices(), 0u);
}

TEST_F(CaptureTest, ReadsTakeEvenNonNegativeSizesFromACapturingHandle) {
    const uint32_t handle = Start(0);
    int16_t samples[4] = {-1, -1, -1, -1};
    struct Row {
        int32_t bytes;
        uint32_t code;
    } rows[] = {{-2, QXAL_OUT_OF_RANGE}, {3, QXAL_OUT_OF_RANGE}, {0, QXAL_OK}};
    for (const Row& row : rows) EXPECT_EQ(Audio_InputRead(handle, samples, row.bytes), row.code) << row.bytes;
    EXPECT_EQ(samples[0], -1);  // nothing copied
    uint32_t available = 0;
    ASSERT_EQ(Audio_InputAvailable(handle, &available), QXAL_OK);
    // The answer is in bytes: 100 samples of two bytes each. The refused and empty reads above
    // used up none of them.
    EXPECT_EQ(available, 200u);
    // Six bytes are three samples, so the fourth element keeps its -1 and 97 samples, or 194
    // bytes, remain.
    ASSERT_EQ(Audio_InputRead(handle, samples, 6), QXAL_OK);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 4), (std::vector<int16_t>{0, 1, 2, -1}));
    ASSERT_EQ(Audio_InputAvailable(handle, &available), QXAL_OK);
    EXPECT_EQ(available, 194u);

    ASSERT_EQ(Audio_InputStop(handle), QXAL_OK);
    EXPECT_EQ(Audio_InputStop(handle), QXAL_NO_SUCH_OBJECT);
    EXPECT_STREQ(QXAL_GetLastError(), "Handle did not map to an active audio input\n");
    EXPECT_EQ(Audio_InputRead(handle, samples, 2), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(Audio_InputAvailable(handle, &available), QXAL_NO_SUCH_OBJECT);
}

}  // namespace
