// Coverage-guided fuzz target of the media layer: any bytes are opened as a
// video from memory and every sample is read; each video sample must hold a
// whole frame at the stride the reader reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/mf/MF.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mf::g_Print = [](const char*) {};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<mf::SourceReader> reader;
    if (mf::CreateSourceReaderFromMemory(data, size, &reader) < 0) return 0;
    uint32_t w = 0, h = 0, stride = 0;
    if (!reader->VideoFormat(&w, &h, &stride) || w == 0 || h == 0 || w > mf::kMaxFrameSide || h > mf::kMaxFrameSide ||
        stride < w * 4)
        std::abort();
    for (int i = 0; i < 2000; ++i) {
        int32_t stream = -1;
        uint32_t flags = 0;
        bool has = false;
        mf::Sample sample;
        if (reader->ReadSample(&stream, &flags, &has, &sample) < 0 || (flags & mf::kFlagEndOfStream)) break;
        if (has && reader->StreamType(stream) == mf::MajorType::Video &&
            sample.data.size() < static_cast<size_t>(stride) * h)
            std::abort();
        if (i == 5) reader->SetCurrentPosition(0);
    }
    return 0;
}
