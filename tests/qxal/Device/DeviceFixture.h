// Shared helpers of the output device tests: a log capture, a current
// context, and the frame tick's re-open of the output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"
#include "tests/qxal/Support/LogCapture.h"

namespace device_test {

using qxal_log::LogCopy;
using qxal_log::WasLogged;

// Polls until the condition holds or about five seconds have passed.
template <typename Condition>
bool WaitFor(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the library's frame tick does when the output was marked stale.
inline int TickReopen(ALCcontext_struct* context) {
    if (!ConsumeOutputDeviceChange()) return 0;
    qxalcCloseDevice(qxalcGetContextsDevice(context));
    SetContextDevice(context, nullptr);
    SetContextDevice(context, qxalcOpenDevice());
    return 1;
}

class DeviceTest : public ::testing::Test {
protected:
    ALCcontext_struct* context = nullptr;

    void SetUp() override {
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        while (ConsumeOutputDeviceChange()) {
        }
        Mixer_ResetCounts();
        context = qxalcCreateContext(nullptr);
        qxalcMakeContextCurrent(context);
        qxalGetError();
    }
    void TearDown() override {
        Mixer_SetAfterMixTap(nullptr);
        qxalGetError();
        qxalcMakeContextCurrent(nullptr);
        qxalcDestroyContext(context);
        while (ConsumeOutputDeviceChange()) {
        }
        Audio_SetSteadyClock(nullptr);
        qxal_log::StopLogCapture();
    }
};

}  // namespace device_test
