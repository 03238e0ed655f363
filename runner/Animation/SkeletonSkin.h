// A script-made skin (object kind 23): a runtime skin merged from several of
// a skeleton's skins. While a skeleton instance holds it, it stays in the
// keep-alive container so the collector keeps it.
#pragma once

#include <cstdint>

#include "runner/Variable/QXObjectBase.h"

namespace spine {
struct Skin;
}

class CSkeletonSkin : public QXObjectBase {
  public:
    // Entered in the object table; owns (disposes) the skin when owns.
    CSkeletonSkin(spine::Skin* skin, bool owns);
    ~CSkeletonSkin() override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;
    // Base clean-up, then the owned skin is disposed.
    void PreFree() override;

    // Held by one more (Retain) or one fewer (Release) skeleton instance.
    void Retain();
    void Release();

    spine::Skin* skin = nullptr;
    uint8_t owns = 0;
    int32_t refCount = 0;
};
