// The script values of layers (begin script, end script, effect), the
// collector handle that keeps struct values alive while a layer holds them,
// the shared instance layer scripts run with, and the viewport and camera
// set-up around the drawing of display-space UI layers (kind 2).
//
// Main thread; the collector may call Mark and ThreadFree from its thread.
#pragma once

#include <cstdint>

#include "runner/Variable/QXObjectBase.h"

class CInstance;
struct CLayer;
struct RValue;

// Kind 7, a root while its layer lives.
class Layer_GCProxy : public QXObjectBase {
public:
    explicit Layer_GCProxy(CLayer* layer);
    ~Layer_GCProxy() override = default;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;
    // Forgets the layer and leaves the roots; the collector frees it later.
    void Detach();

    CLayer* layer;
};

// Detaches and forgets the layer's proxy, when it has one (CLayer::Destroy).
void Layer_DetachProxy(CLayer* layer);

// The instance layer scripts run with: made on first use, freed at room end
// (left to the collector while it manages objects).
CInstance* Layer_GetScriptInstance();
CInstance* Layer_PeekScriptInstance();
void Layer_FreeScriptInstance();

// What the room draw pass tells the display-space set-up: the view being
// drawn and the port scale it keeps (1 until it sets them).
extern int32_t g_LayerDrawView;
extern float g_LayerPortScaleX;
extern float g_LayerPortScaleY;

// Frees the layer-script instance at every room end (after the layer
// module's own room end, which it keeps).
void LayerScripts_InstallServices();
