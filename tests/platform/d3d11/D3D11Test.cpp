// The Direct3D 11 layer on OpenGL: the context it needs and the driver the
// video start-up loads ahead of it, input layouts made against a program's
// inputs, distinct constant-buffer registers per stage, Direct3D's rules for
// blend states, and the failure hook.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "platform/win32/Window.h"

namespace {

class D3D11Layer : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Mesa hands deleted names to new objects only when asked: asked
        // here, so that a binding kept past a deletion shows.
        setenv("force_gl_names_reuse", "true", 0);
        ASSERT_TRUE(win32::InitVideo());
        d3d11::TestHook_Reset();
        window_ = win32::CreateGameWindow("layer", 16, 16, true);
        ASSERT_NE(window_, nullptr);
        d3d11::FeatureLevel level{};
        d3d11::HRESULT hr = d3d11::CreateDevice(d3d11::DRIVER_TYPE_WARP, 0, nullptr, 0, &device_, &level, &context_);
        ASSERT_EQ(hr, d3d11::S_OK);
    }
    void TearDown() override {
        if (context_ != nullptr) context_->Release();
        if (device_ != nullptr) device_->Release();
        win32::DestroyGameWindow(window_);
        d3d11::TestHook_Reset();
    }
    // A 16 x 16 B8G8R8A8 swap chain on the test window, its adapter, factory
    // and back buffer (the caller releases each).
    struct SwapChainParts {
        d3d11::Adapter* adapter = nullptr;
        d3d11::Factory* factory = nullptr;
        d3d11::SwapChain* chain = nullptr;
        d3d11::Texture2D* back = nullptr;
    };
    void OpenSwapChain(SwapChainParts* out) {
        ASSERT_EQ(device_->GetAdapter(&out->adapter), d3d11::S_OK);
        ASSERT_EQ(out->adapter->GetParent(&out->factory), d3d11::S_OK);
        d3d11::SwapChainDesc desc{16, 16, d3d11::FORMAT_B8G8R8A8_UNORM, 1, 2, window_, true,
                                  d3d11::SWAP_EFFECT_FLIP_DISCARD, 0};
        ASSERT_EQ(out->factory->CreateSwapChainForHwnd(device_, window_, &desc, nullptr, &out->chain), d3d11::S_OK);
        ASSERT_EQ(out->chain->GetBuffer(0, &out->back), d3d11::S_OK);
    }
    // Position and colour, as the colour pipelines below read them.
    struct ColourVertex {
        float x, y;
        uint32_t c;
    };
    // A vertex buffer of one quad covering the whole target in one colour
    // (six vertices), or null when the layer refuses it.
    d3d11::Buffer* WholeQuad(uint32_t colour) {
        const ColourVertex quad[6] = {{-1, 1, colour}, {1, 1, colour}, {-1, -1, colour},
                                      {1, 1, colour},  {1, -1, colour}, {-1, -1, colour}};
        d3d11::BufferDesc bd{sizeof quad, d3d11::USAGE_DEFAULT, d3d11::BIND_VERTEX_BUFFER, 0, 0, 0};
        d3d11::SubresourceData init{quad, 0, 0};
        d3d11::Buffer* vb = nullptr;
        return device_->CreateBuffer(&bd, &init, &vb) == d3d11::S_OK ? vb : nullptr;
    }
    void* window_ = nullptr;
    d3d11::Device* device_ = nullptr;
    d3d11::DeviceContext* context_ = nullptr;
};

TEST_F(D3D11Layer, ContextIsOpenGL45CoreWithS3tcBptcAndAnisotropy) {
    const char* missing = nullptr;
    EXPECT_TRUE(d3d11::CheckContextRequirements(&missing)) << "missing: " << (missing != nullptr ? missing : "");
    EXPECT_EQ(device_->GetFeatureLevel(), d3d11::FEATURE_LEVEL_11_0);
    // One device at a time; a list that starts at 11.1 is refused as by a
    // runtime without 11.1.
    d3d11::Device* second = nullptr;
    EXPECT_EQ(d3d11::CreateDevice(d3d11::DRIVER_TYPE_WARP, 0, nullptr, 0, &second, nullptr, nullptr),
              d3d11::DXGI_ERROR_INVALID_CALL);
    context_->Release();
    device_->Release();
    context_ = nullptr;
    device_ = nullptr;
    const d3d11::FeatureLevel levels[2] = {d3d11::FEATURE_LEVEL_11_1, d3d11::FEATURE_LEVEL_11_0};
    EXPECT_EQ(d3d11::CreateDevice(d3d11::DRIVER_TYPE_WARP, 0, levels, 2, &device_, nullptr, &context_),
              d3d11::E_INVALIDARG);
    EXPECT_EQ(d3d11::CreateDevice(d3d11::DRIVER_TYPE_WARP, 0, levels + 1, 1, &device_, nullptr, &context_),
              d3d11::S_OK);
}

// The video start-up loads Mesa's driver ahead of SDL, from beside Mesa's
// EGL library here: it must be the very file the context then runs on (one
// driver object mapped, the same file), or the process would carry two.
TEST_F(D3D11Layer, TheDriverLoadedAheadIsTheOneTheContextUses) {
    void* mesa = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (mesa != nullptr) dlclose(mesa);
    if (mesa == nullptr || !win32::DriverPreloadWanted(false)) GTEST_SKIP() << "not Mesa";
    ASSERT_FALSE(win32::PreloadedDriver().empty());
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0)
                static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &drivers);
    ASSERT_EQ(drivers.size(), 1u);
    struct stat loaded {}, preloaded {};
    ASSERT_EQ(stat(drivers[0].c_str(), &loaded), 0);
    ASSERT_EQ(stat(win32::PreloadedDriver().c_str(), &preloaded), 0);
    EXPECT_EQ(loaded.st_ino, preloaded.st_ino);
    EXPECT_EQ(loaded.st_dev, preloaded.st_dev);
}

TEST(VideoStartUp, DriverIsLookedForInTheFirstDriverFolderOrBesideTheVendorLibrary) {
    const struct {
        const char* vendor;
        const char* driversPath;
        const char* path;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0", nullptr, "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"},
        {"/usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0", "", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"},
        {"/usr/lib/libGLX_mesa.so.0", "/opt/mesa/dri:/usr/lib/dri", "/opt/mesa/dri/swrast_dri.so"},
        {"/usr/lib/libGLX_mesa.so.0", "/opt/mesa/dri", "/opt/mesa/dri/swrast_dri.so"},
        // An empty first folder, or a library named without a folder: no guess.
        {"/usr/lib/libGLX_mesa.so.0", ":/opt/mesa/dri", ""},
        {"libGLX_mesa.so.0", nullptr, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win32::PreloadedDriverPath(c.vendor, c.driversPath), c.path)
            << c.vendor << " " << (c.driversPath != nullptr ? c.driversPath : "(unset)");
    }
}

// A vendor the user names other than Mesa keeps Mesa's driver from being
// loaded ahead, for GLX and for EGL.
TEST(VideoStartUp, ANamedVendorOtherThanMesaIsNotPreloadedFor) {
    if (access("/proc/driver/nvidia/version", F_OK) == 0) GTEST_SKIP() << "NVIDIA's driver is installed";
    const struct {
        const char* variable;
        const char* value;
        bool glx, wanted;
    } cases[] = {
        {"__GLX_VENDOR_LIBRARY_NAME", nullptr, true, true},
        {"__GLX_VENDOR_LIBRARY_NAME", "mesa", true, true},
        {"__GLX_VENDOR_LIBRARY_NAME", "nvidia", true, false},
        {"__EGL_VENDOR_LIBRARY_FILENAMES", nullptr, false, true},
        {"__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/glvnd/egl_vendor.d/10_nvidia.json", false, false},
    };
    for (const auto& c : cases) {
        const char* before = std::getenv(c.variable);
        const std::string kept = before != nullptr ? before : "";
        if (c.value != nullptr) {
            setenv(c.variable, c.value, 1);
        } else {
            unsetenv(c.variable);
        }
        EXPECT_EQ(win32::DriverPreloadWanted(c.glx), c.wanted)
            << c.variable << "=" << (c.value != nullptr ? c.value : "(unset)");
        if (before != nullptr) {
            setenv(c.variable, kept.c_str(), 1);
        } else {
            unsetenv(c.variable);
        }
    }
}

const char kLayerTestVS[] =
    "#version 330 core\n#extension GL_ARB_separate_shader_objects : require\n"
    "layout(std140) uniform VSColour { vec4 vsColour; };\n"
    "layout(location = 0) in vec2 in_Position;\n"
    "layout(location = 1) in vec4 in_Colour;\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) out vec4 v_Colour;\n"
    "void main() { gl_Position = vec4(in_Position, 0.0, 1.0); v_Colour = vsColour * in_Colour; }\n";
const char kLayerTestPS[] =
    "#version 330 core\n#extension GL_ARB_separate_shader_objects : require\n"
    "layout(std140) uniform PSColour { vec4 psColour; };\n"
    "layout(location = 0) in vec4 v_Colour;\n"
    "layout(location = 0) out vec4 o_Colour;\n"
    "void main() { o_Colour = vec4(v_Colour.r, psColour.g, 0.0, 1.0); }\n";
const d3d11::ShaderSlot kLayerTestVSSlots[] = {{"VSColour", 0}};
const d3d11::ShaderSlot kLayerTestPSSlots[] = {{"PSColour", 0}};
const d3d11::ShaderInput kLayerTestInputs[] = {{"POSITION", 0, 0}, {"COLOR", 0, 1}};
const d3d11::ShaderCode kLayerTestVSCode = {kLayerTestVS, kLayerTestVSSlots, 1, nullptr, 0, kLayerTestInputs, 2};
const d3d11::ShaderCode kLayerTestPSCode = {kLayerTestPS, kLayerTestPSSlots, 1, nullptr, 0, nullptr, 0};

TEST_F(D3D11Layer, InputLayoutNeedsEveryProgramInputDescribed) {
    const d3d11::InputElementDesc full[] = {
        {"POSITION", 0, d3d11::FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
        {"COLOR", 0, d3d11::FORMAT_R8G8B8A8_UNORM, 0, 8, 0, 0},
        {"NORMAL", 0, d3d11::FORMAT_R32G32B32_FLOAT, 0, 12, 0, 0},  // not read: ignored
    };
    d3d11::InputLayout* layout = nullptr;
    EXPECT_EQ(device_->CreateInputLayout(full, 3, &kLayerTestVSCode, &layout), d3d11::S_OK);
    ASSERT_NE(layout, nullptr);
    layout->Release();
    EXPECT_EQ(device_->CreateInputLayout(full, 1, &kLayerTestVSCode, &layout), d3d11::E_INVALIDARG);
    EXPECT_EQ(layout, nullptr);
    const d3d11::InputElementDesc wrongIndex[] = {
        {"POSITION", 0, d3d11::FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
        {"COLOR", 1, d3d11::FORMAT_R8G8B8A8_UNORM, 0, 8, 0, 0},
    };
    EXPECT_EQ(device_->CreateInputLayout(wrongIndex, 2, &kLayerTestVSCode, &layout), d3d11::E_INVALIDARG);
}

TEST_F(D3D11Layer, VertexAndPixelRegistersAreDistinctAndTheTopRowComesFirst) {
    d3d11::VertexShader* vs = nullptr;
    d3d11::PixelShader* ps = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(&kLayerTestVSCode, &vs), d3d11::S_OK);
    ASSERT_EQ(device_->CreatePixelShader(&kLayerTestPSCode, &ps), d3d11::S_OK);
    const d3d11::InputElementDesc elements[] = {
        {"POSITION", 0, d3d11::FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
        {"COLOR", 0, d3d11::FORMAT_R8G8B8A8_UNORM, 0, 8, 0, 0},
    };
    d3d11::InputLayout* layout = nullptr;
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, &kLayerTestVSCode, &layout), d3d11::S_OK);

    struct V {
        float x, y;
        uint32_t c;
    };
    // A triangle over the top half only (clip y from 1 down to 0).
    const V tri[3] = {{-1, 1, 0xffffffffu}, {3, 1, 0xffffffffu}, {-1, -0.01f, 0xffffffffu}};
    d3d11::BufferDesc bd{sizeof tri, d3d11::USAGE_DEFAULT, d3d11::BIND_VERTEX_BUFFER, 0, 0, 0};
    d3d11::SubresourceData init{tri, 0, 0};
    d3d11::Buffer* vb = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&bd, &init, &vb), d3d11::S_OK);
    const float vsColour[4] = {1, 0, 0, 1}, psColour[4] = {0, 1, 0, 1};
    d3d11::BufferDesc cd{16, d3d11::USAGE_DEFAULT, d3d11::BIND_CONSTANT_BUFFER, 0, 0, 0};
    d3d11::SubresourceData vi{vsColour, 0, 0}, pi{psColour, 0, 0};
    d3d11::Buffer *vcb = nullptr, *pcb = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&cd, &vi, &vcb), d3d11::S_OK);
    ASSERT_EQ(device_->CreateBuffer(&cd, &pi, &pcb), d3d11::S_OK);

    d3d11::Texture2DDesc td{16, 16, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                            d3d11::BIND_RENDER_TARGET, 0, 0};
    d3d11::Texture2D* target = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &target), d3d11::S_OK);
    d3d11::RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(target, &rtv), d3d11::S_OK);
    const float black[4] = {0, 0, 0, 1};
    context_->ClearRenderTargetView(rtv, black);
    context_->OMSetRenderTargets(1, &rtv, nullptr);
    d3d11::Viewport vp{0, 0, 16, 16, 0, 1};
    context_->RSSetViewports(1, &vp);
    context_->RSSetState(nullptr);
    context_->OMSetDepthStencilState(nullptr, 0);
    d3d11::RasterizerDesc rd{d3d11::FILL_SOLID, d3d11::CULL_NONE, false, 0, 0, 0, true, false, false, false};
    d3d11::RasterizerState* rs = nullptr;
    ASSERT_EQ(device_->CreateRasterizerState(&rd, &rs), d3d11::S_OK);
    context_->RSSetState(rs);
    uint32_t stride = sizeof(V), offset = 0;
    context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    context_->IASetInputLayout(layout);
    context_->IASetPrimitiveTopology(d3d11::PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vs);
    context_->PSSetShader(ps);
    context_->VSSetConstantBuffers(0, 1, &vcb);
    context_->PSSetConstantBuffers(0, 1, &pcb);
    context_->Draw(3, 0);

    td.Usage = d3d11::USAGE_STAGING;
    td.BindFlags = 0;
    td.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
    d3d11::Texture2D* staging = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &staging), d3d11::S_OK);
    context_->CopyResource(staging, target);
    d3d11::MappedSubresource m{};
    ASSERT_EQ(context_->Map(staging, 0, d3d11::MAP_READ, 0, &m), d3d11::S_OK);
    const uint8_t* row0 = static_cast<const uint8_t*>(m.pData) + 2 * 4;
    const uint8_t* row15 = static_cast<const uint8_t*>(m.pData) + 15 * m.RowPitch + 2 * 4;
    EXPECT_EQ(row0[0], 255);  // red from the vertex stage's register b0
    EXPECT_EQ(row0[1], 255);  // green from the pixel stage's register b0
    EXPECT_EQ(row15[0], 0);   // the bottom row stays clear
    EXPECT_EQ(row15[1], 0);
    context_->Unmap(staging, 0);

    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{staging, rtv, target, rs, vcb, pcb, vb, layout, vs, ps})
        o->Release();
    context_->OMSetRenderTargets(0, nullptr, nullptr);
}

// Calls that hand back names wait for Mesa's GL thread to run everything
// queued before them, so textures and temporary framebuffers take names made
// ahead a batch at a time: twenty targets made and cleared (each clear of a
// target not bound goes through a framebuffer of its own) ask GL for names at
// most once of each kind, and every target still keeps its own pixels.
TEST_F(D3D11Layer, NewTexturesAndFramebuffersTakeNamesMadeAhead) {
    auto calls = [](const char* name) {
        for (uint32_t k = 0; k < d3d11::Stats_GLCallKinds(); ++k)
            if (std::strcmp(d3d11::Stats_GLCallName(k), name) == 0) return d3d11::Stats_GLCalls(k);
        ADD_FAILURE() << name << " is not counted";
        return uint64_t(0);
    };
    d3d11::Stats_Clear();
    d3d11::Stats_CountGLCalls(true);
    constexpr int kTargets = 20;
    std::vector<d3d11::Texture2D*> targets(kTargets, nullptr);
    std::vector<d3d11::RenderTargetView*> views(kTargets, nullptr);
    d3d11::Texture2DDesc td{2, 2, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                            d3d11::BIND_RENDER_TARGET, 0, 0};
    for (int i = 0; i < kTargets; ++i) {
        ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &targets[i]), d3d11::S_OK);
        ASSERT_EQ(device_->CreateRenderTargetView(targets[i], &views[i]), d3d11::S_OK);
        const float colour[4] = {float(i) / 255.0f, 0, 0, 1};
        context_->ClearRenderTargetView(views[i], colour);
    }
    const uint64_t textureCalls = calls("CreateTextures"), framebufferCalls = calls("CreateFramebuffers");
    d3d11::Stats_CountGLCalls(false);
    EXPECT_LE(textureCalls, 1u);
    EXPECT_LE(framebufferCalls, 1u);
    for (int i = 0; i < kTargets; ++i) {
        uint8_t px[4] = {};
        ASSERT_EQ(context_->ReadTextureRegion(targets[i], 1, 1, 1, 1, px, 4), d3d11::S_OK);
        EXPECT_EQ(px[0], i) << i;
        views[i]->Release();
        targets[i]->Release();
    }
}

// On the software rasteriser a hardware device is refused, every time, and
// the software (WARP) device asked for next is made on the context of that
// refused attempt instead of a new one (the driver's context and its
// rasteriser's threads are not torn down to be made again): its hidden
// window is the one made for the refused attempt. The device draws as any.
TEST_F(D3D11Layer, AWarpDeviceAfterARefusedHardwareOneKeepsItsContext) {
    context_->Release();
    device_->Release();
    context_ = nullptr;
    device_ = nullptr;
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(probe, nullptr);
    const uint32_t probeId = SDL_GetWindowID(probe);
    SDL_DestroyWindow(probe);
    d3d11::FeatureLevel level{};
    const d3d11::HRESULT hardware =
        d3d11::CreateDevice(d3d11::DRIVER_TYPE_HARDWARE, 0, nullptr, 0, &device_, &level, &context_);
    if (hardware == d3d11::S_OK) GTEST_SKIP() << "a hardware driver: nothing is refused";
    ASSERT_EQ(hardware, d3d11::DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(device_, nullptr);
    EXPECT_EQ(d3d11::CreateDevice(d3d11::DRIVER_TYPE_HARDWARE, 0, nullptr, 0, &device_, &level, &context_),
              d3d11::DXGI_ERROR_UNSUPPORTED);
    ASSERT_EQ(d3d11::CreateDevice(d3d11::DRIVER_TYPE_WARP, 0, nullptr, 0, &device_, &level, &context_), d3d11::S_OK);
    ASSERT_NE(device_->m_hiddenWindow, nullptr);
    EXPECT_EQ(SDL_GetWindowID(static_cast<SDL_Window*>(device_->m_hiddenWindow)), probeId + 1);

    d3d11::Texture2DDesc td{4, 4, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                            d3d11::BIND_RENDER_TARGET, 0, 0};
    d3d11::Texture2D* target = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &target), d3d11::S_OK);
    d3d11::RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(target, &rtv), d3d11::S_OK);
    const float colour[4] = {1, 0.5f, 0, 1};
    context_->ClearRenderTargetView(rtv, colour);
    uint8_t px[4] = {};
    ASSERT_EQ(context_->ReadTextureRegion(target, 1, 1, 1, 1, px, 4), d3d11::S_OK);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 128);
    EXPECT_EQ(px[2], 0);
    rtv->Release();
    target->Release();
}

// A region read gives the bytes a staging copy of the whole texture holds
// for that rectangle, laid out at the caller's pitch and touching nothing
// past each row; what it cannot read it refuses with the memory untouched.
TEST_F(D3D11Layer, ReadTextureRegionGivesTheStagingCopysBytesOfItsRectangle) {
    struct Case {
        d3d11::Format format;
        uint32_t bytes;
    };
    for (const Case& c : {Case{d3d11::FORMAT_R8G8B8A8_UNORM, 4}, Case{d3d11::FORMAT_B8G8R8A8_UNORM, 4},
                          Case{d3d11::FORMAT_R8_UNORM, 1}, Case{d3d11::FORMAT_R8G8_UNORM, 2}}) {
        SCOPED_TRACE(int(c.format));
        constexpr uint32_t kW = 7, kH = 5;
        std::vector<uint8_t> texels(kW * kH * c.bytes);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 13 + 1);
        d3d11::Texture2DDesc td{kW, kH, 1, 1, c.format, {1, 0}, d3d11::USAGE_DEFAULT,
                                d3d11::BIND_SHADER_RESOURCE | d3d11::BIND_RENDER_TARGET, 0, 0};
        d3d11::SubresourceData init{texels.data(), kW * c.bytes, 0};
        d3d11::Texture2D* t = nullptr;
        ASSERT_EQ(device_->CreateTexture2D(&td, &init, &t), d3d11::S_OK);
        td.Usage = d3d11::USAGE_STAGING;
        td.BindFlags = 0;
        td.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
        d3d11::Texture2D* staging = nullptr;
        ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &staging), d3d11::S_OK);
        context_->CopyResource(staging, t);
        d3d11::MappedSubresource m{};
        ASSERT_EQ(context_->Map(staging, 0, d3d11::MAP_READ, 0, &m), d3d11::S_OK);

        // The 3 x 2 rectangle at (3, 2), a row of 5 texels' pitch: the two
        // texels past each row keep their marker.
        const uint32_t pitch = 5 * c.bytes;
        std::vector<uint8_t> got(pitch * 2, 0xEE), want(pitch * 2, 0xEE);
        for (uint32_t r = 0; r < 2; ++r)
            std::memcpy(want.data() + r * pitch, static_cast<const uint8_t*>(m.pData) + (2 + r) * m.RowPitch + 3 * c.bytes,
                        3 * c.bytes);
        context_->Unmap(staging, 0);
        const uint64_t readBacks = d3d11::Stats_Counters().readBacks;
        ASSERT_EQ(context_->ReadTextureRegion(t, 3, 2, 3, 2, got.data(), pitch), d3d11::S_OK);
        EXPECT_EQ(got, want);
        EXPECT_EQ(d3d11::Stats_Counters().readBacks, readBacks + 1);

        // Refused: past the right or bottom edge, a pitch short of a row, a
        // staging texture, nothing to read.
        std::vector<uint8_t> untouched(pitch * 2, 0xEE);
        got = untouched;
        EXPECT_EQ(context_->ReadTextureRegion(t, 5, 0, 3, 1, got.data(), pitch), d3d11::E_INVALIDARG);
        EXPECT_EQ(context_->ReadTextureRegion(t, 0, 4, 1, 2, got.data(), pitch), d3d11::E_INVALIDARG);
        EXPECT_EQ(context_->ReadTextureRegion(t, 0, 0, 6, 1, got.data(), pitch), d3d11::E_INVALIDARG);
        EXPECT_EQ(context_->ReadTextureRegion(staging, 0, 0, 1, 1, got.data(), pitch), d3d11::E_INVALIDARG);
        EXPECT_EQ(context_->ReadTextureRegion(t, 0, 0, 0, 1, got.data(), pitch), d3d11::E_INVALIDARG);
        EXPECT_EQ(got, untouched);
        staging->Release();
        t->Release();
    }
}

// A small texture is read back whole once and later rectangles come from
// that copy while nothing writes into it: every format and rectangle shape
// gives the staging copy's bytes, and each way of writing the texture (a
// clear, a draw, an upload, a copy or resolve into it, a draw into an alias
// of its storage) makes the next read see the new pixels. A texture over the
// size kept, and one made where a deleted one was, read as fresh.
TEST_F(D3D11Layer, ReadsOfAnUnchangedTextureShareOneReadBackAndWritesEndIt) {
    auto stagingBytes = [&](d3d11::Texture2D* t) {
        d3d11::Texture2DDesc sd = t->desc;
        sd.Usage = d3d11::USAGE_STAGING;
        sd.BindFlags = 0;
        sd.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
        d3d11::Texture2D* staging = nullptr;
        std::vector<uint8_t> out;
        if (device_->CreateTexture2D(&sd, nullptr, &staging) != d3d11::S_OK) return out;
        context_->CopyResource(staging, t);
        d3d11::MappedSubresource m{};
        if (context_->Map(staging, 0, d3d11::MAP_READ, 0, &m) == d3d11::S_OK) {
            const auto* p = static_cast<const uint8_t*>(m.pData);
            out.assign(p, p + size_t(m.RowPitch) * sd.Height);
            context_->Unmap(staging, 0);
        }
        staging->Release();
        return out;
    };
    // Every rectangle read agrees with the staging copy (whose rows are
    // tight), at a pitch two texels longer than the row.
    struct Rect {
        uint32_t x, y, w, h;
    };
    auto readsAgree = [&](d3d11::Texture2D* t, uint32_t bytes, std::initializer_list<Rect> rects) {
        const std::vector<uint8_t> whole = stagingBytes(t);
        const uint32_t tw = t->desc.Width;
        for (const Rect& r : rects) {
            SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
            const uint32_t pitch = (r.w + 2) * bytes;
            std::vector<uint8_t> got(size_t(pitch) * r.h, 0xEE), want(got);
            for (uint32_t row = 0; row < r.h; ++row)
                std::memcpy(want.data() + size_t(row) * pitch, whole.data() + (size_t(r.y + row) * tw + r.x) * bytes,
                            size_t(r.w) * bytes);
            ASSERT_EQ(context_->ReadTextureRegion(t, r.x, r.y, r.w, r.h, got.data(), pitch), d3d11::S_OK);
            EXPECT_EQ(got, want);
        }
    };
    const std::initializer_list<Rect> shapes = {{0, 0, 9, 6}, {3, 2, 4, 3}, {8, 5, 1, 1}, {0, 4, 9, 1},
                                                {6, 0, 1, 6}, {1, 1, 8, 5}};
    struct Format {
        d3d11::Format format;
        uint32_t bytes;
    };
    for (const Format& f : {Format{d3d11::FORMAT_R8G8B8A8_UNORM, 4}, Format{d3d11::FORMAT_B8G8R8A8_UNORM, 4},
                            Format{d3d11::FORMAT_R8_UNORM, 1}, Format{d3d11::FORMAT_R8G8_UNORM, 2},
                            Format{d3d11::FORMAT_R16G16B16A16_FLOAT, 8}, Format{d3d11::FORMAT_R32_FLOAT, 4}}) {
        SCOPED_TRACE(int(f.format));
        constexpr uint32_t kW = 9, kH = 6;
        std::vector<uint8_t> texels(kW * kH * f.bytes);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 7 + 3);
        d3d11::Texture2DDesc td{kW, kH, 1, 1, f.format, {1, 0}, d3d11::USAGE_DEFAULT,
                                d3d11::BIND_SHADER_RESOURCE | d3d11::BIND_RENDER_TARGET, 0, 0};
        d3d11::SubresourceData init{texels.data(), kW * f.bytes, 0};
        d3d11::Texture2D* t = nullptr;
        ASSERT_EQ(device_->CreateTexture2D(&td, &init, &t), d3d11::S_OK);
        const std::vector<uint8_t> first = stagingBytes(t);
        const uint64_t before = d3d11::Stats_Counters().readBacks;
        readsAgree(t, f.bytes, shapes);
        readsAgree(t, f.bytes, shapes);
        // The staging copies made to compare are read-backs too: one each.
        EXPECT_EQ(d3d11::Stats_Counters().readBacks, before + 2 + 1);

        // An upload into part of it.
        const std::vector<uint8_t> patch(3 * 2 * f.bytes, 0x5A);
        const d3d11::Box box{2, 1, 0, 5, 3, 1};
        context_->UpdateSubresource(t, 0, &box, patch.data(), 3 * f.bytes, 0);
        readsAgree(t, f.bytes, {{2, 1, 3, 2}, {0, 0, 9, 6}});
        EXPECT_NE(stagingBytes(t), first);

        // A clear.
        d3d11::RenderTargetView* rtv = nullptr;
        ASSERT_EQ(device_->CreateRenderTargetView(t, &rtv), d3d11::S_OK);
        const float grey[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        context_->ClearRenderTargetView(rtv, grey);
        readsAgree(t, f.bytes, {{4, 4, 2, 2}, {0, 0, 9, 6}});

        // A copy of staging memory into it (the original texels).
        d3d11::Texture2DDesc sd = td;
        sd.Usage = d3d11::USAGE_STAGING;
        sd.BindFlags = 0;
        sd.CPUAccessFlags = d3d11::CPU_ACCESS_READ | d3d11::CPU_ACCESS_WRITE;
        d3d11::Texture2D* source = nullptr;
        ASSERT_EQ(device_->CreateTexture2D(&sd, nullptr, &source), d3d11::S_OK);
        d3d11::MappedSubresource m{};
        ASSERT_EQ(context_->Map(source, 0, d3d11::MAP_WRITE, 0, &m), d3d11::S_OK);
        for (uint32_t row = 0; row < kH; ++row)
            std::memcpy(static_cast<uint8_t*>(m.pData) + size_t(row) * m.RowPitch, texels.data() + row * kW * f.bytes,
                        kW * f.bytes);
        context_->Unmap(source, 0);
        context_->CopyResource(t, source);
        readsAgree(t, f.bytes, {{0, 0, 9, 6}});
        EXPECT_EQ(stagingBytes(t), first);
        source->Release();
        rtv->Release();
        t->Release();
    }

    // Draws: into the texture itself and into an alias of its storage, and
    // a resolve into it.
    const d3d11::InputElementDesc elements[] = {
        {"POSITION", 0, d3d11::FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
        {"COLOR", 0, d3d11::FORMAT_R8G8B8A8_UNORM, 0, 8, 0, 0},
    };
    const float white[4] = {1, 1, 1, 1}, green[4] = {0, 1, 0, 1};
    d3d11::BufferDesc cd{16, d3d11::USAGE_DEFAULT, d3d11::BIND_CONSTANT_BUFFER, 0, 0, 0};
    d3d11::SubresourceData vi{white, 0, 0}, pi{green, 0, 0};
    d3d11::Buffer *vcb = nullptr, *pcb = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&cd, &vi, &vcb), d3d11::S_OK);
    ASSERT_EQ(device_->CreateBuffer(&cd, &pi, &pcb), d3d11::S_OK);
    d3d11::VertexShader* vs = nullptr;
    d3d11::PixelShader* ps = nullptr;
    d3d11::InputLayout* layout = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(&kLayerTestVSCode, &vs), d3d11::S_OK);
    ASSERT_EQ(device_->CreatePixelShader(&kLayerTestPSCode, &ps), d3d11::S_OK);
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, &kLayerTestVSCode, &layout), d3d11::S_OK);
    d3d11::RasterizerDesc rd{d3d11::FILL_SOLID, d3d11::CULL_NONE, false, 0, 0, 0, true, false, false, false};
    d3d11::RasterizerState* rs = nullptr;
    ASSERT_EQ(device_->CreateRasterizerState(&rd, &rs), d3d11::S_OK);
    d3d11::Buffer* quad = WholeQuad(0xff000000u | 200);
    ASSERT_NE(quad, nullptr);
    auto drawInto = [&](d3d11::RenderTargetView* view) {
        context_->OMSetRenderTargets(1, &view, nullptr);
        d3d11::Viewport vp{0, 0, 9, 6, 0, 1};
        context_->RSSetViewports(1, &vp);
        context_->RSSetState(rs);
        context_->OMSetDepthStencilState(nullptr, 0);
        context_->IASetPrimitiveTopology(d3d11::PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context_->VSSetConstantBuffers(0, 1, &vcb);
        context_->PSSetConstantBuffers(0, 1, &pcb);
        uint32_t stride = sizeof(ColourVertex), offset = 0;
        context_->IASetVertexBuffers(0, 1, &quad, &stride, &offset);
        context_->IASetInputLayout(layout);
        context_->VSSetShader(vs);
        context_->PSSetShader(ps);
        context_->Draw(6, 0);
        context_->OMSetRenderTargets(0, nullptr, nullptr);
    };
    auto redAt = [&](d3d11::Texture2D* t, uint32_t x, uint32_t y) {
        uint8_t px[4] = {};
        EXPECT_EQ(context_->ReadTextureRegion(t, x, y, 1, 1, px, 4), d3d11::S_OK);
        return int(px[0]);
    };
    d3d11::Texture2DDesc td{9, 6, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                            d3d11::BIND_SHADER_RESOURCE | d3d11::BIND_RENDER_TARGET, 0, 0};
    d3d11::Texture2D *target = nullptr, *alias = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &target), d3d11::S_OK);
    ASSERT_EQ(device_->CreateTextureAlias(target, d3d11::FORMAT_R8G8B8A8_UNORM, &alias), d3d11::S_OK);
    d3d11::RenderTargetView *rtv = nullptr, *aliasRtv = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(target, &rtv), d3d11::S_OK);
    ASSERT_EQ(device_->CreateRenderTargetView(alias, &aliasRtv), d3d11::S_OK);
    const float black[4] = {0, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    context_->ClearRenderTargetView(rtv, black);
    EXPECT_EQ(redAt(target, 4, 3), 0);
    drawInto(rtv);
    EXPECT_EQ(redAt(target, 4, 3), 200);
    EXPECT_EQ(redAt(alias, 4, 3), 200);
    context_->ClearRenderTargetView(rtv, black);
    EXPECT_EQ(redAt(alias, 2, 2), 0);  // the alias kept: a write to its owner ends it
    EXPECT_EQ(redAt(target, 1, 1), 0);
    drawInto(aliasRtv);
    EXPECT_EQ(redAt(target, 1, 1), 200);  // the owner kept: a write to its alias ends it
    // A resolve of a multisampled texture cleared to blue into it.
    td.SampleDesc = {4, 0};
    td.BindFlags = d3d11::BIND_RENDER_TARGET;
    d3d11::Texture2D* multi = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &multi), d3d11::S_OK);
    d3d11::RenderTargetView* multiRtv = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(multi, &multiRtv), d3d11::S_OK);
    context_->ClearRenderTargetView(multiRtv, blue);
    context_->ResolveSubresource(target, 0, multi, 0, d3d11::FORMAT_R8G8B8A8_UNORM);
    uint8_t px[4] = {};
    ASSERT_EQ(context_->ReadTextureRegion(target, 0, 0, 1, 1, px, 4), d3d11::S_OK);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 255);
    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{multiRtv, multi, aliasRtv, rtv, alias, target,
                                                                    quad, rs, layout, ps, vs, pcb, vcb})
        o->Release();

    // A texture past the size kept is read by rectangle, each time from the
    // GPU, and a texture made after the kept one was deleted is read anew.
    d3d11::Texture2DDesc big{1200, 1000, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                             d3d11::BIND_SHADER_RESOURCE | d3d11::BIND_RENDER_TARGET, 0, 0};
    d3d11::Texture2D* large = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&big, nullptr, &large), d3d11::S_OK);
    const uint64_t before = d3d11::Stats_Counters().readBacks;
    readsAgree(large, 4, {{1199, 999, 1, 1}, {10, 20, 30, 40}});
    EXPECT_EQ(d3d11::Stats_Counters().readBacks, before + 1 + 2);
    large->Release();
    for (uint8_t value : {uint8_t(17), uint8_t(99)}) {
        SCOPED_TRACE(int(value));
        const std::vector<uint8_t> texels(9 * 6 * 4, value);
        d3d11::Texture2DDesc sd{9, 6, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                                d3d11::BIND_SHADER_RESOURCE, 0, 0};
        d3d11::SubresourceData init{texels.data(), 9 * 4, 0};
        d3d11::Texture2D* t = nullptr;
        ASSERT_EQ(device_->CreateTexture2D(&sd, &init, &t), d3d11::S_OK);
        uint8_t one[4] = {};
        ASSERT_EQ(context_->ReadTextureRegion(t, 5, 5, 1, 1, one, 4), d3d11::S_OK);
        EXPECT_EQ(one[0], value);
        t->Release();
    }
}

// The context skips binding calls that repeat what is bound; a draw after a
// change of buffer or layout, or after objects were deleted and new ones
// made (GL hands their names out again), still reads the new ones.
TEST_F(D3D11Layer, DrawsFollowNewBuffersLayoutsAndProgramsAfterDeletions) {
    struct V {
        float x, y;
        uint32_t c;
    };
    const d3d11::InputElementDesc elements[] = {
        {"POSITION", 0, d3d11::FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
        {"COLOR", 0, d3d11::FORMAT_R8G8B8A8_UNORM, 0, 8, 0, 0},
    };
    // Left or right half of the target, red by the vertex colour (the pixel
    // program takes red from the vertices and green from its register).
    auto makeBuffer = [&](bool right, uint8_t red) {
        const float l = right ? 0.0f : -1.0f, r = right ? 1.0f : 0.0f;
        const uint32_t c = 0xff000000u | red;
        const V quad[6] = {{l, 1, c}, {r, 1, c}, {l, -1, c}, {r, 1, c}, {r, -1, c}, {l, -1, c}};
        d3d11::BufferDesc bd{sizeof quad, d3d11::USAGE_DEFAULT, d3d11::BIND_VERTEX_BUFFER, 0, 0, 0};
        d3d11::SubresourceData init{quad, 0, 0};
        d3d11::Buffer* vb = nullptr;
        EXPECT_EQ(device_->CreateBuffer(&bd, &init, &vb), d3d11::S_OK);
        return vb;
    };
    const float white[4] = {1, 1, 1, 1}, green[4] = {0, 1, 0, 1};
    d3d11::BufferDesc cd{16, d3d11::USAGE_DEFAULT, d3d11::BIND_CONSTANT_BUFFER, 0, 0, 0};
    d3d11::SubresourceData vi{white, 0, 0}, pi{green, 0, 0};
    d3d11::Buffer *vcb = nullptr, *pcb = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&cd, &vi, &vcb), d3d11::S_OK);
    ASSERT_EQ(device_->CreateBuffer(&cd, &pi, &pcb), d3d11::S_OK);
    d3d11::Texture2DDesc td{16, 16, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                            d3d11::BIND_RENDER_TARGET, 0, 0};
    d3d11::Texture2D* target = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &target), d3d11::S_OK);
    d3d11::RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(target, &rtv), d3d11::S_OK);
    td.Usage = d3d11::USAGE_STAGING;
    td.BindFlags = 0;
    td.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
    d3d11::Texture2D* staging = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &staging), d3d11::S_OK);
    d3d11::RasterizerDesc rd{d3d11::FILL_SOLID, d3d11::CULL_NONE, false, 0, 0, 0, true, false, false, false};
    d3d11::RasterizerState* rs = nullptr;
    ASSERT_EQ(device_->CreateRasterizerState(&rd, &rs), d3d11::S_OK);
    context_->OMSetRenderTargets(1, &rtv, nullptr);
    d3d11::Viewport vp{0, 0, 16, 16, 0, 1};
    context_->RSSetViewports(1, &vp);
    context_->RSSetState(rs);
    context_->OMSetDepthStencilState(nullptr, 0);
    context_->IASetPrimitiveTopology(d3d11::PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetConstantBuffers(0, 1, &vcb);
    context_->PSSetConstantBuffers(0, 1, &pcb);
    // Red of the left and right halves after a clear and one draw.
    auto draw = [&](d3d11::Buffer* vb, d3d11::InputLayout* layout, d3d11::VertexShader* vs, d3d11::PixelShader* ps) {
        const float black[4] = {0, 0, 0, 1};
        context_->ClearRenderTargetView(rtv, black);
        uint32_t stride = sizeof(V), offset = 0;
        context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        context_->IASetInputLayout(layout);
        context_->VSSetShader(vs);
        context_->PSSetShader(ps);
        context_->Draw(6, 0);
        context_->CopyResource(staging, target);
        d3d11::MappedSubresource m{};
        EXPECT_EQ(context_->Map(staging, 0, d3d11::MAP_READ, 0, &m), d3d11::S_OK);
        const uint8_t* row = static_cast<const uint8_t*>(m.pData) + 8 * m.RowPitch;
        const std::pair<int, int> halves{row[2 * 4], row[13 * 4]};
        context_->Unmap(staging, 0);
        return halves;
    };
    using Halves = std::pair<int, int>;
    d3d11::VertexShader* vs = nullptr;
    d3d11::PixelShader* ps = nullptr;
    d3d11::InputLayout *layout = nullptr, *other = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(&kLayerTestVSCode, &vs), d3d11::S_OK);
    ASSERT_EQ(device_->CreatePixelShader(&kLayerTestPSCode, &ps), d3d11::S_OK);
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, &kLayerTestVSCode, &layout), d3d11::S_OK);
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, &kLayerTestVSCode, &other), d3d11::S_OK);
    d3d11::Buffer* left = makeBuffer(false, 200);
    d3d11::Buffer* right = makeBuffer(true, 100);
    EXPECT_EQ(draw(left, layout, vs, ps), Halves(200, 0));
    EXPECT_EQ(draw(left, layout, vs, ps), Halves(200, 0));   // the same again
    EXPECT_EQ(draw(right, layout, vs, ps), Halves(0, 100));  // another buffer
    EXPECT_EQ(draw(right, other, vs, ps), Halves(0, 100));   // another layout, same buffer
    EXPECT_EQ(draw(left, layout, vs, ps), Halves(200, 0));   // back to the first layout
    // Everything put away and made again: the new objects may carry the old
    // names, yet are bound anew.
    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{left, right, layout, other, vs, ps}) o->Release();
    ASSERT_EQ(device_->CreateVertexShader(&kLayerTestVSCode, &vs), d3d11::S_OK);
    ASSERT_EQ(device_->CreatePixelShader(&kLayerTestPSCode, &ps), d3d11::S_OK);
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, &kLayerTestVSCode, &layout), d3d11::S_OK);
    left = makeBuffer(false, 50);
    EXPECT_EQ(draw(left, layout, vs, ps), Halves(50, 0));

    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{staging, rtv, target, rs, vcb, pcb, left, layout, vs, ps})
        o->Release();
    context_->OMSetRenderTargets(0, nullptr, nullptr);
}

TEST_F(D3D11Layer, PresentCopiesTheBackBufferToTheWindowFlippedInY) {
    SwapChainParts parts;
    ASSERT_NO_FATAL_FAILURE(OpenSwapChain(&parts));
    d3d11::SwapChain* chain = parts.chain;
    d3d11::Texture2D* back = parts.back;
    d3d11::RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(back, &rtv), d3d11::S_OK);
    const float blue[4] = {0, 0, 1, 1};
    context_->ClearRenderTargetView(rtv, blue);
    // Red in the top four rows of the back buffer.
    uint32_t red[16 * 4];
    for (uint32_t& p : red) p = 0xffff0000u;  // B8G8R8A8 bytes 00 00 ff ff: red
    d3d11::Box box{0, 0, 0, 16, 4, 1};
    context_->UpdateSubresource(back, 0, &box, red, 16 * 4, 0);
    ASSERT_EQ(chain->Present(0, 0), d3d11::S_OK);
    // The window's own framebuffer keeps its bottom row first.
    using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
    using BindFn = void (*)(unsigned, unsigned);
    auto readPixels = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
    auto bindFramebuffer = reinterpret_cast<BindFn>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    ASSERT_NE(readPixels, nullptr);
    bindFramebuffer(0x8CA8 /* GL_READ_FRAMEBUFFER */, 0);
    uint8_t top[4] = {}, bottom[4] = {};
    readPixels(8, 15, 1, 1, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, top);
    readPixels(8, 0, 1, 1, 0x1908, 0x1401, bottom);
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(bottom[0], 0);
    EXPECT_EQ(bottom[2], 255);
    rtv->Release();
    back->Release();
    chain->Release();
    parts.factory->Release();
    parts.adapter->Release();
}

// The copy to the window ignores the scissor and leaves its test as it was;
// the swap interval follows each Present's sync interval.
TEST_F(D3D11Layer, PresentIgnoresAndKeepsTheScissorAndFollowsTheSyncInterval) {
    SwapChainParts parts;
    ASSERT_NO_FATAL_FAILURE(OpenSwapChain(&parts));
    d3d11::RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(parts.back, &rtv), d3d11::S_OK);
    using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
    using BindFn = void (*)(unsigned, unsigned);
    using IsEnabledFn = unsigned char (*)(unsigned);
    auto readPixels = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
    auto bindFramebuffer = reinterpret_cast<BindFn>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto isEnabled = reinterpret_cast<IsEnabledFn>(SDL_GL_GetProcAddress("glIsEnabled"));
    ASSERT_NE(readPixels, nullptr);
    ASSERT_NE(isEnabled, nullptr);
    constexpr unsigned kScissorTest = 0x0C11;
    d3d11::RasterizerState* scissored = nullptr;
    d3d11::RasterizerDesc rd{};
    rd.FillMode = d3d11::FILL_SOLID;
    rd.CullMode = d3d11::CULL_NONE;
    rd.DepthClipEnable = true;
    rd.ScissorEnable = true;
    ASSERT_EQ(device_->CreateRasterizerState(&rd, &scissored), d3d11::S_OK);
    const d3d11::Rect corner{0, 0, 1, 1};
    // The offscreen driver may refuse intervals; where it takes them, the
    // window's interval is the last Present's.
    const bool intervals = SDL_GL_SetSwapInterval(1) == 0 && SDL_GL_GetSwapInterval() == 1;
    SDL_GL_SetSwapInterval(0);
    struct Case {
        bool scissor;
        uint32_t sync;
        float colour[4];
        uint8_t red, blue;
    };
    const Case cases[] = {
        {false, 0, {1, 0, 0, 1}, 255, 0},
        {true, 1, {0, 0, 1, 1}, 0, 255},
        {true, 1, {1, 0, 0, 1}, 255, 0},
        {false, 0, {0, 0, 1, 1}, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scissor " << c.scissor << " sync " << c.sync);
        context_->RSSetState(c.scissor ? scissored : nullptr);
        context_->RSSetScissorRects(1, &corner);
        context_->ClearRenderTargetView(rtv, c.colour);
        ASSERT_EQ(parts.chain->Present(c.sync, 0), d3d11::S_OK);
        EXPECT_EQ(isEnabled(kScissorTest) != 0, c.scissor);
        bindFramebuffer(0x8CA8 /* GL_READ_FRAMEBUFFER */, 0);
        uint8_t far[4] = {}, near[4] = {};
        readPixels(15, 15, 1, 1, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, far);
        readPixels(0, 15, 1, 1, 0x1908, 0x1401, near);
        EXPECT_EQ(far[0], c.red);
        EXPECT_EQ(far[2], c.blue);
        EXPECT_EQ(near[0], c.red);
        if (intervals) {
            EXPECT_EQ(SDL_GL_GetSwapInterval(), int(c.sync));
        }
    }
    context_->RSSetState(nullptr);
    scissored->Release();
    rtv->Release();
    parts.back->Release();
    parts.chain->Release();
    parts.factory->Release();
    parts.adapter->Release();
}

TEST_F(D3D11Layer, AnAliasSharesItsTexturesStorageUnderItsOwnFormatAndOutlivesIt) {
    SwapChainParts parts;
    ASSERT_NO_FATAL_FAILURE(OpenSwapChain(&parts));
    d3d11::SwapChain* chain = parts.chain;
    d3d11::Texture2D* back = parts.back;
    d3d11::Texture2D* alias = nullptr;
    ASSERT_EQ(device_->CreateTextureAlias(back, d3d11::FORMAT_R8G8B8A8_UNORM, &alias), d3d11::S_OK);
    EXPECT_EQ(alias->desc.Format, d3d11::FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(alias->desc.Width, 16u);
    auto read = [](d3d11::Texture2D* t) {
        std::vector<uint8_t> px(16 * 16 * 4);
        if (!d3d11::TestHook_ReadLevel(t, 0, px.data(), px.size())) px.clear();
        return px;
    };
    // Drawn through the alias: red, read in each texture's own byte order.
    d3d11::RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(alias, &rtv), d3d11::S_OK);
    context_->OMSetRenderTargets(1, &rtv, nullptr);
    const float red[4] = {1, 0, 0, 1};
    context_->ClearRenderTargetView(rtv, red);
    std::vector<uint8_t> got = read(alias);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), std::vector<uint8_t>({255, 0, 0, 255}));
    got = read(back);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), std::vector<uint8_t>({0, 0, 255, 255}));
    // Written into the back buffer: blue in its top row shows in the alias.
    uint32_t blue[16];
    for (uint32_t& p : blue) p = 0xff0000ffu;  // B8G8R8A8 bytes ff 00 00 ff
    d3d11::Box box{0, 0, 0, 16, 1, 1};
    context_->UpdateSubresource(back, 0, &box, blue, 16 * 4, 0);
    got = read(alias);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), std::vector<uint8_t>({0, 0, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 16 * 4, got.begin() + 17 * 4), std::vector<uint8_t>({255, 0, 0, 255}));
    // The swap chain and its back buffer gone, the alias keeps the storage.
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    back->Release();
    chain->Release();
    got = read(alias);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 16 * 4, got.begin() + 17 * 4), std::vector<uint8_t>({255, 0, 0, 255}));

    // Refused: another texel layout, an alias of an alias, several samples,
    // staging memory, several levels.
    d3d11::Texture2D* refused = nullptr;
    EXPECT_EQ(device_->CreateTextureAlias(alias, d3d11::FORMAT_R8G8B8A8_UNORM, &refused), d3d11::E_INVALIDARG);
    d3d11::Texture2D* owner = nullptr;
    EXPECT_EQ(device_->CreateTextureAlias(nullptr, d3d11::FORMAT_R8G8B8A8_UNORM, &refused), d3d11::E_INVALIDARG);
    struct Case {
        d3d11::Format own, as;
        uint32_t samples, levels;
        d3d11::Usage usage;
    };
    const Case cases[] = {
        {d3d11::FORMAT_R8G8B8A8_UNORM, d3d11::FORMAT_R16G16B16A16_FLOAT, 1, 1, d3d11::USAGE_DEFAULT},
        {d3d11::FORMAT_R8G8B8A8_UNORM, d3d11::FORMAT_R8G8B8A8_UNORM, 4, 1, d3d11::USAGE_DEFAULT},
        {d3d11::FORMAT_R8G8B8A8_UNORM, d3d11::FORMAT_R8G8B8A8_UNORM, 1, 1, d3d11::USAGE_STAGING},
        {d3d11::FORMAT_R8G8B8A8_UNORM, d3d11::FORMAT_B8G8R8A8_UNORM, 1, 2, d3d11::USAGE_DEFAULT},
    };
    for (const Case& c : cases) {
        d3d11::Texture2DDesc td{};
        td.Width = td.Height = 8;
        td.MipLevels = c.levels;
        td.ArraySize = 1;
        td.Format = c.own;
        td.SampleDesc = {c.samples, 0};
        td.Usage = c.usage;
        td.BindFlags = c.usage == d3d11::USAGE_STAGING ? 0 : d3d11::BIND_RENDER_TARGET;
        td.CPUAccessFlags = c.usage == d3d11::USAGE_STAGING ? d3d11::CPU_ACCESS_READ : 0;
        ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &owner), d3d11::S_OK);
        EXPECT_EQ(device_->CreateTextureAlias(owner, c.as, &refused), d3d11::E_INVALIDARG)
            << c.as << " " << c.samples << " " << c.levels;
        EXPECT_EQ(refused, nullptr);
        owner->Release();
    }
    rtv->Release();
    alias->Release();
    parts.factory->Release();
    parts.adapter->Release();
}

TEST_F(D3D11Layer, BlendStatesFollowDirect3DRules) {
    d3d11::BlendDesc d{};
    d.RenderTarget[0] = {true, d3d11::BLEND_SRC_ALPHA, d3d11::BLEND_INV_SRC_ALPHA, d3d11::BLEND_OP_ADD,
                         d3d11::BLEND_SRC_ALPHA, d3d11::BLEND_INV_SRC_ALPHA, d3d11::BLEND_OP_ADD, 15};
    d3d11::BlendState* s = nullptr;
    EXPECT_EQ(device_->CreateBlendState(&d, &s), d3d11::S_OK);
    ASSERT_NE(s, nullptr);
    s->Release();
    d.RenderTarget[0].SrcBlendAlpha = d3d11::BLEND_SRC_COLOR;  // colour factors cannot blend alpha
    EXPECT_EQ(device_->CreateBlendState(&d, &s), d3d11::E_INVALIDARG);
    d.RenderTarget[0].SrcBlendAlpha = static_cast<d3d11::Blend>(12);
    EXPECT_EQ(device_->CreateBlendState(&d, &s), d3d11::E_INVALIDARG);
    d.RenderTarget[0].BlendEnable = false;  // unused factors are not checked
    EXPECT_EQ(device_->CreateBlendState(&d, &s), d3d11::S_OK);
    s->Release();
}

TEST_F(D3D11Layer, DepthAndStencilClearsTouchOnlyTheirHalf) {
    d3d11::Texture2DDesc d{};
    d.Width = d.Height = 4;
    d.MipLevels = d.ArraySize = 1;
    d.Format = d3d11::FORMAT_D24_UNORM_S8_UINT;
    d.SampleDesc = {1, 0};
    d.BindFlags = d3d11::BIND_DEPTH_STENCIL;
    d3d11::Texture2D* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, &tex), d3d11::S_OK);
    d3d11::DepthStencilView* dsv = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilView(tex, &dsv), d3d11::S_OK);
    // GL's packing as read back: depth in the high 24 bits, stencil in the low 8.
    auto read = [&](float* depth, uint32_t* stencil) {
        uint32_t px[16] = {};
        ASSERT_TRUE(d3d11::TestHook_ReadLevel(tex, 0, px, sizeof px));
        *depth = float(px[5] >> 8) / float(0xFFFFFF);
        *stencil = px[5] & 0xFF;
    };
    // A colour target bound beside the depth target for the second pass: the
    // bound targets clear through the bound framebuffer, the others through
    // one of their own.
    d3d11::Texture2DDesc cd{4, 4, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                            d3d11::BIND_RENDER_TARGET, 0, 0};
    d3d11::Texture2D *colour = nullptr, *other = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&cd, nullptr, &colour), d3d11::S_OK);
    ASSERT_EQ(device_->CreateTexture2D(&cd, nullptr, &other), d3d11::S_OK);
    d3d11::RenderTargetView *rtv = nullptr, *otherView = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(colour, &rtv), d3d11::S_OK);
    ASSERT_EQ(device_->CreateRenderTargetView(other, &otherView), d3d11::S_OK);
    auto pixel = [&](d3d11::Texture2D* t) {
        uint32_t px[16] = {};
        EXPECT_TRUE(d3d11::TestHook_ReadLevel(t, 0, px, sizeof px));
        return px[5];
    };
    for (bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound" : "not bound");
        if (bound) context_->OMSetRenderTargets(1, &rtv, dsv);
        float depth = 0;
        uint32_t stencil = 0;
        context_->ClearDepthStencilView(dsv, d3d11::CLEAR_DEPTH | d3d11::CLEAR_STENCIL, 0.25f, 9);
        context_->ClearDepthStencilView(dsv, d3d11::CLEAR_STENCIL, 1.0f, 3);
        read(&depth, &stencil);
        EXPECT_NEAR(depth, 0.25f, 1e-6f) << "a stencil-only clear kept depth";
        EXPECT_EQ(stencil, 3u);
        context_->ClearDepthStencilView(dsv, d3d11::CLEAR_DEPTH, 0.75f, 200);
        read(&depth, &stencil);
        EXPECT_NEAR(depth, 0.75f, 1e-6f);
        EXPECT_EQ(stencil, 3u) << "a depth-only clear kept stencil";
        const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
        context_->ClearRenderTargetView(rtv, red);
        context_->ClearRenderTargetView(otherView, blue);
        EXPECT_EQ(pixel(colour), 0xff0000ffu);
        EXPECT_EQ(pixel(other), 0xffff0000u);
        read(&depth, &stencil);
        EXPECT_NEAR(depth, 0.75f, 1e-6f) << "colour clears keep depth";
    }
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{rtv, otherView, colour, other, dsv, tex}) o->Release();
}

// Sampler states of one description share one GL sampler for the context's
// life; past the shared ones a state owns its sampler; a unit binds the state
// set last, also after the one it held was deleted.
TEST_F(D3D11Layer, SamplerStatesShareByDescriptionAndUnitsFollowTheLastSet) {
    using ActiveTextureFn = void (*)(unsigned);
    auto activeTexture = reinterpret_cast<ActiveTextureFn>(SDL_GL_GetProcAddress("glActiveTexture"));
    using GetIntegervFn = void (*)(unsigned, int*);
    auto getIntegerv = reinterpret_cast<GetIntegervFn>(SDL_GL_GetProcAddress("glGetIntegerv"));
    ASSERT_NE(activeTexture, nullptr);
    ASSERT_NE(getIntegerv, nullptr);
    auto boundOn = [&](unsigned unit) {
        int name = -1;
        activeTexture(0x84C0 /* GL_TEXTURE0 */ + unit);
        getIntegerv(0x8919 /* GL_SAMPLER_BINDING */, &name);
        activeTexture(0x84C0);
        return name;
    };
    d3d11::SamplerDesc desc{};
    desc.Filter = d3d11::FILTER_MIN_MAG_MIP_POINT;
    desc.AddressU = desc.AddressV = desc.AddressW = d3d11::TEXTURE_ADDRESS_CLAMP;
    desc.MaxLOD = 1000;
    auto make = [&](float bias) {
        d3d11::SamplerDesc d = desc;
        d.MipLODBias = bias;
        d3d11::SamplerState* s = nullptr;
        EXPECT_EQ(device_->CreateSamplerState(&d, &s), d3d11::S_OK);
        return s;
    };
    d3d11::SamplerState* a = make(0);
    d3d11::SamplerState* b = make(0);
    d3d11::SamplerState* c = make(1);
    EXPECT_EQ(a->glName, b->glName);
    EXPECT_NE(a->glName, c->glName);
    const uint32_t shared = a->glName;
    a->Release();
    b->Release();
    a = make(0);
    EXPECT_EQ(a->glName, shared) << "kept after its states went";
    context_->PSSetSamplers(0, 1, &a);
    context_->PSSetSamplers(1, 1, &c);
    EXPECT_EQ(boundOn(0), int(a->glName));
    EXPECT_EQ(boundOn(1), int(c->glName));
    // Enough descriptions to pass the shared ones: the last states own their
    // names.
    std::vector<d3d11::SamplerState*> many;
    for (int i = 0; i < 300; ++i) many.push_back(make(2 + float(i) / 64));
    d3d11::SamplerState* own = many.back();
    context_->PSSetSamplers(0, 1, &own);
    EXPECT_EQ(boundOn(0), int(own->glName));
    EXPECT_FALSE(own->shared);
    EXPECT_TRUE(many.front()->shared);
    many.pop_back();
    own->Release();  // deleting it unbinds unit 0
    d3d11::SamplerState* again = make(100);
    context_->PSSetSamplers(0, 1, &again);
    EXPECT_EQ(boundOn(0), int(again->glName));
    EXPECT_FALSE(again->shared);
    context_->PSSetSamplers(0, 1, &a);
    EXPECT_EQ(boundOn(0), int(shared));
    for (d3d11::SamplerState* s : many) s->Release();
    for (d3d11::SamplerState* s : {a, c, again}) s->Release();
}

TEST_F(D3D11Layer, FailHookFailsANamedCallForItsCount) {
    d3d11::BufferDesc d{64, d3d11::USAGE_DYNAMIC, d3d11::BIND_VERTEX_BUFFER, d3d11::CPU_ACCESS_WRITE, 0, 0};
    d3d11::TestHook_FailCall("CreateBuffer", d3d11::E_OUTOFMEMORY, 2);
    d3d11::Buffer* b = nullptr;
    EXPECT_EQ(device_->CreateBuffer(&d, nullptr, &b), d3d11::E_OUTOFMEMORY);
    EXPECT_EQ(device_->CreateBuffer(&d, nullptr, &b), d3d11::E_OUTOFMEMORY);
    EXPECT_EQ(b, nullptr);
    ASSERT_EQ(device_->CreateBuffer(&d, nullptr, &b), d3d11::S_OK);
    // Maps are recorded with their kind while recording is on.
    d3d11::TestHook_Record(true);
    d3d11::MappedSubresource m{};
    ASSERT_EQ(context_->Map(b, 0, d3d11::MAP_WRITE_DISCARD, 0, &m), d3d11::S_OK);
    EXPECT_EQ(context_->Map(b, 0, d3d11::MAP_WRITE_NO_OVERWRITE, 0, &m), d3d11::E_INVALIDARG) << "already mapped";
    context_->Unmap(b, 0);
    ASSERT_EQ(context_->Map(b, 0, d3d11::MAP_WRITE_NO_OVERWRITE, 0, &m), d3d11::S_OK);
    context_->Unmap(b, 0);
    ASSERT_EQ(d3d11::TestHook_MapCount(), 2u);
    EXPECT_EQ(d3d11::TestHook_Map(0).type, d3d11::MAP_WRITE_DISCARD);
    EXPECT_EQ(d3d11::TestHook_Map(1).type, d3d11::MAP_WRITE_NO_OVERWRITE);
    EXPECT_EQ(d3d11::TestHook_Map(1).buffer, b->id);
    b->Release();
}

// The context makes no GL call for a state that repeats the one applied, yet
// follows every real change (a state set back after another one, a scissor
// moved), and a clear opens the write masks and scissor for itself only.
// What the draw tests share: the layer test shaders over a constant buffer
// of white, a position-and-colour layout, and a 16 x 16 target with a
// staging copy to read it back; bound with Bind, released with the object.
struct ColourPipeline {
    d3d11::DeviceContext* context = nullptr;
    d3d11::Buffer* constants = nullptr;
    d3d11::VertexShader* vs = nullptr;
    d3d11::PixelShader* ps = nullptr;
    d3d11::InputLayout* layout = nullptr;
    d3d11::Texture2D *target = nullptr, *staging = nullptr;
    d3d11::RenderTargetView* rtv = nullptr;
    d3d11::RasterizerState* noCull = nullptr;

    ColourPipeline(d3d11::Device* device, d3d11::DeviceContext* c) : context(c) {
        const float white[4] = {1, 1, 1, 1};
        d3d11::BufferDesc cd{16, d3d11::USAGE_DEFAULT, d3d11::BIND_CONSTANT_BUFFER, 0, 0, 0};
        d3d11::SubresourceData ci{white, 0, 0};
        EXPECT_EQ(device->CreateBuffer(&cd, &ci, &constants), d3d11::S_OK);
        EXPECT_EQ(device->CreateVertexShader(&kLayerTestVSCode, &vs), d3d11::S_OK);
        EXPECT_EQ(device->CreatePixelShader(&kLayerTestPSCode, &ps), d3d11::S_OK);
        const d3d11::InputElementDesc elements[] = {
            {"POSITION", 0, d3d11::FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
            {"COLOR", 0, d3d11::FORMAT_R8G8B8A8_UNORM, 0, 8, 0, 0},
        };
        EXPECT_EQ(device->CreateInputLayout(elements, 2, &kLayerTestVSCode, &layout), d3d11::S_OK);
        d3d11::Texture2DDesc td{16, 16, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                                d3d11::BIND_RENDER_TARGET, 0, 0};
        EXPECT_EQ(device->CreateTexture2D(&td, nullptr, &target), d3d11::S_OK);
        if (target != nullptr) {
            EXPECT_EQ(device->CreateRenderTargetView(target, &rtv), d3d11::S_OK);
        }
        td.Usage = d3d11::USAGE_STAGING;
        td.BindFlags = 0;
        td.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
        EXPECT_EQ(device->CreateTexture2D(&td, nullptr, &staging), d3d11::S_OK);
        d3d11::RasterizerDesc rd{d3d11::FILL_SOLID, d3d11::CULL_NONE, false, 0, 0, 0, true, false, false, false};
        EXPECT_EQ(device->CreateRasterizerState(&rd, &noCull), d3d11::S_OK);
    }
    ~ColourPipeline() {
        for (d3d11::Unknown* o :
             std::initializer_list<d3d11::Unknown*>{noCull, staging, rtv, target, constants, layout, vs, ps})
            if (o != nullptr) o->Release();
        context->OMSetRenderTargets(0, nullptr, nullptr);
    }
    ColourPipeline(const ColourPipeline&) = delete;
    ColourPipeline& operator=(const ColourPipeline&) = delete;

    bool Made() const {
        return constants != nullptr && vs != nullptr && ps != nullptr && layout != nullptr && rtv != nullptr &&
               staging != nullptr && noCull != nullptr;
    }
    // Bind, then the whole target as the viewport, no culling, no depth and
    // the blend given (null: none).
    void BindWhole(d3d11::BlendState* blend) {
        Bind();
        const d3d11::Viewport vp{0, 0, 16, 16, 0, 1};
        context->RSSetViewports(1, &vp);
        context->RSSetState(noCull);
        context->OMSetDepthStencilState(nullptr, 0);
        context->OMSetBlendState(blend, nullptr, 0xffffffffu);
    }
    // The target, the layout as triangle lists, the shaders and the constants.
    void Bind() {
        context->OMSetRenderTargets(1, &rtv, nullptr);
        context->IASetInputLayout(layout);
        context->IASetPrimitiveTopology(d3d11::PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vs);
        context->PSSetShader(ps);
        context->VSSetConstantBuffers(0, 1, &constants);
        context->PSSetConstantBuffers(0, 1, &constants);
    }
    // Every pixel of the target, top row first.
    std::vector<uint8_t> All() {
        context->CopyResource(staging, target);
        d3d11::MappedSubresource m{};
        EXPECT_EQ(context->Map(staging, 0, d3d11::MAP_READ, 0, &m), d3d11::S_OK);
        std::vector<uint8_t> px;
        for (int y = 0; m.pData != nullptr && y < 16; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(m.pData) + y * m.RowPitch;
            px.insert(px.end(), row, row + 16 * 4);
        }
        context->Unmap(staging, 0);
        return px;
    }
    // The first `channels` bytes of row 8's pixels at columns 2 and 13, read
    // back from the target.
    std::vector<int> Row8(int channels) {
        context->CopyResource(staging, target);
        d3d11::MappedSubresource m{};
        EXPECT_EQ(context->Map(staging, 0, d3d11::MAP_READ, 0, &m), d3d11::S_OK);
        std::vector<int> px;
        if (m.pData != nullptr) {
            const uint8_t* row = static_cast<const uint8_t*>(m.pData) + 8 * m.RowPitch;
            for (int column : {2, 13})
                for (int ch = 0; ch < channels; ++ch) px.push_back(row[column * 4 + ch]);
        }
        context->Unmap(staging, 0);
        return px;
    }
    // The first pixel's four bytes of another 16 x 16 texture, read back
    // through the staging texture.
    std::vector<int> FirstPixel(d3d11::Texture2D* t) {
        context->CopyResource(staging, t);
        d3d11::MappedSubresource m{};
        EXPECT_EQ(context->Map(staging, 0, d3d11::MAP_READ, 0, &m), d3d11::S_OK);
        std::vector<int> px;
        if (m.pData != nullptr)
            for (int ch = 0; ch < 4; ++ch) px.push_back(static_cast<const uint8_t*>(m.pData)[ch]);
        context->Unmap(staging, 0);
        return px;
    }
};

TEST_F(D3D11Layer, RepeatedStatesMakeNoGLCallsAndChangesStillApply) {
    using V = ColourVertex;
    d3d11::Buffer* vb = WholeQuad(0xff0000c8u);  // red 200
    ASSERT_NE(vb, nullptr);
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    d3d11::BlendDesc all{}, redOnly{};
    all.RenderTarget[0] = {false, d3d11::BLEND_ONE, d3d11::BLEND_ZERO, d3d11::BLEND_OP_ADD,
                           d3d11::BLEND_ONE, d3d11::BLEND_ZERO, d3d11::BLEND_OP_ADD, 15};
    redOnly.RenderTarget[0] = all.RenderTarget[0];
    redOnly.RenderTarget[0].RenderTargetWriteMask = 1;
    d3d11::BlendState *allState = nullptr, *redState = nullptr;
    ASSERT_EQ(device_->CreateBlendState(&all, &allState), d3d11::S_OK);
    ASSERT_EQ(device_->CreateBlendState(&redOnly, &redState), d3d11::S_OK);
    d3d11::RasterizerDesc rd{d3d11::FILL_SOLID, d3d11::CULL_NONE, false, 0, 0, 0, true, true, false, false};
    d3d11::RasterizerState* rs = nullptr;
    ASSERT_EQ(device_->CreateRasterizerState(&rd, &rs), d3d11::S_OK);

    pipe.Bind();
    const d3d11::Viewport vp{0, 0, 16, 16, 0, 1};
    const d3d11::Rect whole{0, 0, 16, 16}, right{8, 0, 16, 16};
    uint32_t stride = sizeof(V), offset = 0;
    context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    auto setAll = [&](d3d11::BlendState* blend, const d3d11::Rect& scissor) {
        context_->RSSetViewports(1, &vp);
        context_->RSSetScissorRects(1, &scissor);
        context_->RSSetState(rs);
        context_->OMSetDepthStencilState(nullptr, 0);
        context_->OMSetBlendState(blend, nullptr, 0xffffffffu);
    };
    // Pixels (red, green) at columns 2 and 13 of row 8 after a clear to
    // green 128 and one draw.
    auto draw = [&]() {
        const float clear[4] = {0, 128.0f / 255.0f, 0, 1};
        context_->ClearRenderTargetView(pipe.rtv, clear);
        context_->Draw(6, 0);
        return pipe.Row8(2);
    };
    setAll(allState, whole);
    const uint64_t before = d3d11::Stats_Counters().stateCalls;
    setAll(allState, whole);
    EXPECT_EQ(d3d11::Stats_Counters().stateCalls, before);
    EXPECT_EQ(draw(), (std::vector<int>{200, 255, 200, 255}));
    // Red only: the clear still writes green, the draw then only red.
    setAll(redState, whole);
    EXPECT_GT(d3d11::Stats_Counters().stateCalls, before);
    EXPECT_EQ(draw(), (std::vector<int>{200, 128, 200, 128}));
    // Back to the first state and a moved scissor: both apply; the clear
    // still covers the whole target.
    setAll(allState, right);
    EXPECT_EQ(draw(), (std::vector<int>{0, 128, 200, 255}));
    setAll(redState, right);
    setAll(allState, whole);
    EXPECT_EQ(draw(), (std::vector<int>{200, 255, 200, 255}));
    // A constant buffer put away and another made (GL may hand out the same
    // name) is bound anew, though bound at the same registers as before.
    pipe.constants->Release();
    pipe.constants = nullptr;
    const float noGreen[4] = {1, 0, 1, 1};
    d3d11::BufferDesc cd{16, d3d11::USAGE_DEFAULT, d3d11::BIND_CONSTANT_BUFFER, 0, 0, 0};
    d3d11::SubresourceData ci{noGreen, 0, 0};
    ASSERT_EQ(device_->CreateBuffer(&cd, &ci, &pipe.constants), d3d11::S_OK);
    context_->VSSetConstantBuffers(0, 1, &pipe.constants);
    context_->PSSetConstantBuffers(0, 1, &pipe.constants);
    EXPECT_EQ(draw(), (std::vector<int>{200, 0, 200, 0}));

    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{rs, allState, redState, vb}) o->Release();
}

// The copy to the window is a draw of the layer's own: every GL state the
// context keeps is as before it, whatever the context had set (its defaults,
// or blending, a write mask, culling, wireframe, depth and stencil tests and
// a viewport of its own), and the next draw, with no call between, draws as
// the one before it.
TEST_F(D3D11Layer, PresentLeavesTheContextsGLStateAsItWas) {
    SwapChainParts parts;
    ASSERT_NO_FATAL_FAILURE(OpenSwapChain(&parts));
    using GetIntegervFn = void (*)(unsigned, int*);
    using IsEnabledFn = unsigned char (*)(unsigned);
    auto getIntegerv = reinterpret_cast<GetIntegervFn>(SDL_GL_GetProcAddress("glGetIntegerv"));
    auto isEnabled = reinterpret_cast<IsEnabledFn>(SDL_GL_GetProcAddress("glIsEnabled"));
    ASSERT_NE(getIntegerv, nullptr);
    ASSERT_NE(isEnabled, nullptr);
    // Blend, cull face, depth, stencil and scissor tests; then the queried
    // values, -1 where GL gives fewer.
    auto state = [&]() {
        std::vector<int> v;
        for (unsigned cap : {0x0BE2u, 0x0B44u, 0x0B71u, 0x0B90u, 0x0C11u}) v.push_back(isEnabled(cap));
        const std::pair<unsigned, int> queries[] = {
            {0x0C23, 4} /* colour write mask */,   {0x0B40, 2} /* polygon mode */,
            {0x0BA2, 4} /* viewport */,            {0x8B8D, 1} /* current program */,
            {0x825A, 1} /* program pipeline */,    {0x85B5, 1} /* vertex array */,
            {0x8CA6, 1} /* draw framebuffer */,    {0x8CAA, 1} /* read framebuffer */,
            {0x84E0, 1} /* active texture unit */, {0x8069, 1} /* 2-D texture of that unit */,
            {0x8919, 1} /* its sampler */,
        };
        for (const auto& [name, count] : queries) {
            int got[4] = {-1, -1, -1, -1};
            getIntegerv(name, got);
            v.insert(v.end(), got, got + count);
        }
        return v;
    };
    EXPECT_EQ(parts.chain->Present(0, 0), d3d11::S_OK);  // the first, on the context's defaults
    const std::vector<int> defaults = state();
    EXPECT_EQ(parts.chain->Present(0, 0), d3d11::S_OK);
    EXPECT_EQ(state(), defaults);

    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    d3d11::Buffer* vb = WholeQuad(0xff000064u);  // red 100
    ASSERT_NE(vb, nullptr);
    d3d11::BlendDesc bd{};
    bd.RenderTarget[0] = {true, d3d11::BLEND_ONE, d3d11::BLEND_ONE, d3d11::BLEND_OP_ADD,
                          d3d11::BLEND_ONE, d3d11::BLEND_ONE, d3d11::BLEND_OP_ADD, 1 | 8};
    d3d11::BlendState* adding = nullptr;
    ASSERT_EQ(device_->CreateBlendState(&bd, &adding), d3d11::S_OK);
    d3d11::RasterizerDesc wire{d3d11::FILL_WIREFRAME, d3d11::CULL_FRONT, true, 0, 0, 0, true, false, false, false};
    d3d11::RasterizerState* wired = nullptr;
    ASSERT_EQ(device_->CreateRasterizerState(&wire, &wired), d3d11::S_OK);
    d3d11::DepthStencilDesc dd{};
    dd.DepthEnable = true;
    dd.DepthWriteMask = d3d11::DEPTH_WRITE_MASK_ALL;
    dd.DepthFunc = d3d11::COMPARISON_LESS;
    dd.StencilEnable = true;
    dd.StencilReadMask = dd.StencilWriteMask = 0xff;
    dd.FrontFace = dd.BackFace = {d3d11::STENCIL_OP_KEEP, d3d11::STENCIL_OP_KEEP, d3d11::STENCIL_OP_KEEP,
                                  d3d11::COMPARISON_ALWAYS};
    d3d11::DepthStencilState* tested = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilState(&dd, &tested), d3d11::S_OK);

    // Additive red into red and alpha only, drawn twice over a clear to
    // green 50: red 100 then 200, the green kept.
    pipe.BindWhole(adding);
    uint32_t stride = sizeof(ColourVertex), offset = 0;
    context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    const float green[4] = {0, 50.0f / 255.0f, 0, 1};
    context_->ClearRenderTargetView(pipe.rtv, green);
    context_->Draw(6, 0);
    EXPECT_EQ(pipe.Row8(2), (std::vector<int>{100, 50, 100, 50}));
    const std::vector<int> drawing = state();
    EXPECT_EQ(parts.chain->Present(0, 0), d3d11::S_OK);
    EXPECT_EQ(state(), drawing);
    context_->Draw(6, 0);
    EXPECT_EQ(pipe.Row8(2), (std::vector<int>{200, 50, 200, 50}));

    // Every other state the present draw turns off for itself.
    context_->RSSetState(wired);
    context_->OMSetDepthStencilState(tested, 3);
    const d3d11::Viewport small{2, 3, 5, 7, 0, 1};
    context_->RSSetViewports(1, &small);
    const std::vector<int> other = state();
    EXPECT_EQ(parts.chain->Present(0, 0), d3d11::S_OK);
    EXPECT_EQ(state(), other);

    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{tested, wired, adding, vb}) o->Release();
    parts.back->Release();
    parts.chain->Release();
    parts.factory->Release();
    parts.adapter->Release();
}

// Counted GL calls: each kind counts its own calls while counting is on,
// drawing through the counting entry points gives the same pixels, and
// nothing is counted once it is off.
TEST_F(D3D11Layer, GLCallCountsFollowTheCallsByKindWhileOn) {
    using V = ColourVertex;
    d3d11::Buffer* vb = WholeQuad(0xff0000c8u);  // red 200
    ASSERT_NE(vb, nullptr);
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    d3d11::BlendDesc bl{};
    bl.RenderTarget[0] = {true, d3d11::BLEND_ONE, d3d11::BLEND_ZERO, d3d11::BLEND_OP_ADD,
                          d3d11::BLEND_ONE, d3d11::BLEND_ZERO, d3d11::BLEND_OP_ADD, 15};
    d3d11::BlendState* blend = nullptr;
    ASSERT_EQ(device_->CreateBlendState(&bl, &blend), d3d11::S_OK);
    uint32_t stride = sizeof(V), offset = 0;
    auto calls = [](const char* name) {
        for (uint32_t k = 0; k < d3d11::Stats_GLCallKinds(); ++k)
            if (std::string(d3d11::Stats_GLCallName(k)) == name) return d3d11::Stats_GLCalls(k);
        ADD_FAILURE() << "no GL call kind " << name;
        return uint64_t(0);
    };
    auto frame = [&]() {
        pipe.BindWhole(blend);
        context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        const float clear[4] = {0, 0, 1, 1};
        context_->ClearRenderTargetView(pipe.rtv, clear);
        context_->Draw(6, 0);
        context_->Draw(3, 0);
        return pipe.All();
    };
    const std::vector<uint8_t> uncounted = frame();
    EXPECT_EQ(calls("DrawArrays"), 0u) << "nothing is counted before counting is on";

    d3d11::Stats_CountGLCalls(true);
    d3d11::Stats_Clear();
    EXPECT_EQ(frame(), uncounted);
    EXPECT_EQ(calls("DrawArrays"), 2u);
    EXPECT_EQ(calls("ClearNamedFramebufferfv"), 1u);
    EXPECT_EQ(calls("BlendFuncSeparate"), 0u) << "the blend state was already applied";
    EXPECT_GE(calls("GetTextureImage"), 1u) << "the read-back is a GL call too";
    // The default blend and then the state again are applied through
    // counted calls.
    context_->OMSetBlendState(nullptr, nullptr, 0xffffffffu);
    EXPECT_EQ(frame(), uncounted);
    EXPECT_EQ(calls("DrawArrays"), 4u);
    EXPECT_EQ(calls("BlendFuncSeparate"), 2u);

    // Times are taken only while timing is on as well, per entry point.
    auto ns = [](const char* name) {
        for (uint32_t k = 0; k < d3d11::Stats_GLCallKinds(); ++k)
            if (std::string(d3d11::Stats_GLCallName(k)) == name) return d3d11::Stats_GLCallNs(k);
        return uint64_t(0);
    };
    EXPECT_EQ(ns("DrawArrays"), 0u) << "counting alone takes no times";
    d3d11::Stats_TimeGLCalls(true);
    EXPECT_EQ(frame(), uncounted);
    d3d11::Stats_TimeGLCalls(false);
    EXPECT_EQ(calls("DrawArrays"), 6u);
    EXPECT_GT(ns("DrawArrays"), 0u);
    EXPECT_GT(ns("GetTextureImage"), 0u);
    EXPECT_EQ(ns("BlendFuncSeparate"), 0u) << "a kind not called has no time";
    const uint64_t drawNs = ns("DrawArrays");
    EXPECT_EQ(frame(), uncounted);
    EXPECT_EQ(ns("DrawArrays"), drawNs) << "calls made with timing off add no time";

    d3d11::Stats_CountGLCalls(false);
    EXPECT_EQ(frame(), uncounted);
    EXPECT_EQ(calls("DrawArrays"), 8u) << "calls made with counting off are not counted";
    d3d11::Stats_Clear();
    EXPECT_EQ(calls("DrawArrays"), 0u);
    EXPECT_EQ(ns("DrawArrays"), 0u);
    EXPECT_EQ(d3d11::Stats_GLCallNs(d3d11::Stats_GLCallKinds()), 0u);
    EXPECT_STREQ(d3d11::Stats_GLCallName(d3d11::Stats_GLCallKinds()), "");
    EXPECT_EQ(d3d11::Stats_GLCalls(d3d11::Stats_GLCallKinds()), 0u);

    blend->Release();
    vb->Release();
}

// Pixel shaders and shader pairs for the linked-program tests: one that
// draws blue from its register; stages that both name their block Colour
// (each must still read its own stage's register); and stages whose unnamed
// blocks both hold a member "colour", which cannot link as one program and
// draw through the pipeline instead.
const char kBluePS[] =
    "#version 330 core\n#extension GL_ARB_separate_shader_objects : require\n"
    "layout(std140) uniform PSColour { vec4 psColour; };\n"
    "layout(location = 0) in vec4 v_Colour;\n"
    "layout(location = 0) out vec4 o_Colour;\n"
    "void main() { o_Colour = vec4(0.0, v_Colour.g, psColour.b, 1.0); }\n";
const d3d11::ShaderCode kBluePSCode = {kBluePS, kLayerTestPSSlots, 1, nullptr, 0, nullptr, 0};
#define LAYER_TEST_TINT_VS(block, member)                                                        \
    "#version 330 core\n#extension GL_ARB_separate_shader_objects : require\n"                  \
    "layout(std140) uniform " block " { vec4 " member "; };\n"                                    \
    "layout(location = 0) in vec2 in_Position;\n"                                               \
    "layout(location = 1) in vec4 in_Colour;\n"                                                 \
    "out gl_PerVertex { vec4 gl_Position; };\n"                                                 \
    "layout(location = 0) out vec4 v_Colour;\n"                                                 \
    "void main() { gl_Position = vec4(in_Position, 0.0, 1.0); v_Colour = " member " * in_Colour; }\n"
#define LAYER_TEST_TINT_PS(block, member)                                       \
    "#version 330 core\n#extension GL_ARB_separate_shader_objects : require\n" \
    "layout(std140) uniform " block " { vec4 " member "; };\n"                   \
    "layout(location = 0) in vec4 v_Colour;\n"                                 \
    "layout(location = 0) out vec4 o_Colour;\n"                                \
    "void main() { o_Colour = vec4(v_Colour.r, " member ".g, 0.0, 1.0); }\n"
const char kSharedNameVS[] = LAYER_TEST_TINT_VS("Colour", "vsTint");
const char kSharedNamePS[] = LAYER_TEST_TINT_PS("Colour", "psTint");
const char kClashVS[] = LAYER_TEST_TINT_VS("VSBlock", "colour");
const char kClashPS[] = LAYER_TEST_TINT_PS("PSBlock", "colour");
#undef LAYER_TEST_TINT_VS
#undef LAYER_TEST_TINT_PS
const d3d11::ShaderSlot kColourSlot[] = {{"Colour", 0}};
const d3d11::ShaderSlot kVSBlockSlot[] = {{"VSBlock", 0}};
const d3d11::ShaderSlot kPSBlockSlot[] = {{"PSBlock", 0}};

// A vertex and a pixel shader drawn together are linked into one program at
// their first draw and reused after; the program goes with either shader,
// so a shader made again (GL may hand out the old names) draws as itself.
// Blocks of one name in both stages keep their own registers; a pair that
// cannot link draws through the pipeline with the same pixels.
TEST_F(D3D11Layer, ShaderPairsLinkOnceAndGoWithEitherShader) {
    using V = ColourVertex;
    d3d11::Buffer* vb = WholeQuad(0xff00c8c8u);  // red 200, green 200
    ASSERT_NE(vb, nullptr);
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    d3d11::PixelShader* blue = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(&kBluePSCode, &blue), d3d11::S_OK);
    pipe.BindWhole(nullptr);
    uint32_t stride = sizeof(V), offset = 0;
    context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    // Red, green and blue at columns 2 and 13 of row 8 after a clear and a
    // draw with the shaders given, and the programs made meanwhile.
    auto draw = [&](d3d11::VertexShader* vs, d3d11::PixelShader* ps) {
        const uint64_t made = d3d11::Stats_Counters().programsMade;
        const float black[4] = {0, 0, 0, 1};
        context_->ClearRenderTargetView(pipe.rtv, black);
        context_->VSSetShader(vs);
        context_->PSSetShader(ps);
        context_->Draw(6, 0);
        std::vector<int> px = pipe.Row8(3);
        px.push_back(int(d3d11::Stats_Counters().programsMade - made));
        return px;
    };
    using Px = std::vector<int>;
    const Px red{200, 255, 0, 200, 255, 0}, blueish{0, 200, 255, 0, 200, 255};
    auto with = [](Px px, int made) { return px.push_back(made), px; };
    EXPECT_EQ(draw(pipe.vs, pipe.ps), with(red, 1)) << "the pair links at its first draw";
    EXPECT_EQ(draw(pipe.vs, pipe.ps), with(red, 0));
    EXPECT_EQ(draw(pipe.vs, blue), with(blueish, 1));
    EXPECT_EQ(draw(pipe.vs, pipe.ps), with(red, 0)) << "each pair keeps its program";

    // The blue shader put away takes its own program and the pair's with it;
    // made again, it links anew and draws blue, not the old pair's colours.
    const uint64_t deletions = d3d11::Stats_Counters().deletions;
    blue->Release();
    EXPECT_EQ(d3d11::Stats_Counters().deletions - deletions, 2u);
    ASSERT_EQ(device_->CreatePixelShader(&kBluePSCode, &blue), d3d11::S_OK);
    EXPECT_EQ(draw(pipe.vs, blue), with(blueish, 1));
    // The first pixel shader made again in its place (the old one's names
    // may come back): the pair with it is new too.
    pipe.ps->Release();
    ASSERT_EQ(device_->CreatePixelShader(&kLayerTestPSCode, &pipe.ps), d3d11::S_OK);
    EXPECT_EQ(draw(pipe.vs, pipe.ps), with(red, 1));
    EXPECT_EQ(draw(pipe.vs, blue), with(blueish, 0));

    // Registers: red for the vertex stage's b0, green for the pixel stage's.
    const float redTint[4] = {1, 0, 0, 1}, greenTint[4] = {0, 1, 0, 1};
    d3d11::BufferDesc cd{16, d3d11::USAGE_DEFAULT, d3d11::BIND_CONSTANT_BUFFER, 0, 0, 0};
    d3d11::SubresourceData ri{redTint, 0, 0}, gi{greenTint, 0, 0};
    d3d11::Buffer *vsTint = nullptr, *psTint = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&cd, &ri, &vsTint), d3d11::S_OK);
    ASSERT_EQ(device_->CreateBuffer(&cd, &gi, &psTint), d3d11::S_OK);
    context_->VSSetConstantBuffers(0, 1, &vsTint);
    context_->PSSetConstantBuffers(0, 1, &psTint);
    struct Pair {
        const char *vs, *ps;
        const d3d11::ShaderSlot *vsSlot, *psSlot;
        int made;
    } pairs[] = {
        {kSharedNameVS, kSharedNamePS, kColourSlot, kColourSlot, 1},
        {kClashVS, kClashPS, kVSBlockSlot, kPSBlockSlot, 0},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.vs);
        const d3d11::ShaderCode vsCode = {p.vs, p.vsSlot, 1, nullptr, 0, kLayerTestInputs, 2};
        const d3d11::ShaderCode psCode = {p.ps, p.psSlot, 1, nullptr, 0, nullptr, 0};
        d3d11::VertexShader* vs = nullptr;
        d3d11::PixelShader* ps = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(&vsCode, &vs), d3d11::S_OK);
        ASSERT_EQ(device_->CreatePixelShader(&psCode, &ps), d3d11::S_OK);
        EXPECT_EQ(draw(vs, ps), (Px{200, 255, 0, 200, 255, 0, p.made}));
        EXPECT_EQ(draw(vs, ps), (Px{200, 255, 0, 200, 255, 0, 0}));
        vs->Release();
        ps->Release();
    }

    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{vsTint, psTint, blue, vb}) o->Release();
}

// Linked-only shaders (the engine's own) compile each stage once: their
// creation makes no program, the first draw of a pair links the compiled
// stages, and a pair that cannot link draws through the pipeline with each
// stage's program made then. The pixels are those of the usual shaders,
// and a stage that does not compile fails as it does the usual way.
TEST_F(D3D11Layer, LinkedOnlyShadersCompileEachStageOnceAndDrawAlike) {
    using V = ColourVertex;
    d3d11::Buffer* vb = WholeQuad(0xff00c8c8u);  // red 200, green 200
    ASSERT_NE(vb, nullptr);
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    pipe.BindWhole(nullptr);
    uint32_t stride = sizeof(V), offset = 0;
    context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    const float redTint[4] = {1, 0, 0, 1}, greenTint[4] = {0, 1, 0, 1};
    d3d11::BufferDesc cd{16, d3d11::USAGE_DEFAULT, d3d11::BIND_CONSTANT_BUFFER, 0, 0, 0};
    d3d11::SubresourceData ri{redTint, 0, 0}, gi{greenTint, 0, 0};
    d3d11::Buffer *vsTint = nullptr, *psTint = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&cd, &ri, &vsTint), d3d11::S_OK);
    ASSERT_EQ(device_->CreateBuffer(&cd, &gi, &psTint), d3d11::S_OK);
    using Px = std::vector<int>;
    // The row's pixels and the programs made by the draw.
    auto draw = [&](d3d11::VertexShader* vs, d3d11::PixelShader* ps) {
        const uint64_t made = d3d11::Stats_Counters().programsMade;
        const float black[4] = {0, 0, 0, 1};
        context_->ClearRenderTargetView(pipe.rtv, black);
        context_->VSSetShader(vs);
        context_->PSSetShader(ps);
        context_->Draw(6, 0);
        Px px = pipe.Row8(3);
        px.push_back(int(d3d11::Stats_Counters().programsMade - made));
        return px;
    };
    auto with = [](Px px, int made) { return px.push_back(made), px; };
    struct Case {
        const char* what;
        d3d11::ShaderCode vs, ps;
        d3d11::Buffer* vsBuffer;
        d3d11::Buffer* psBuffer;
        int madeByLinkedDraw;  // programs the first draw of the linked-only pair makes
    };
    const d3d11::ShaderCode clashVS = {kClashVS, kVSBlockSlot, 1, nullptr, 0, kLayerTestInputs, 2};
    const d3d11::ShaderCode clashPS = {kClashPS, kPSBlockSlot, 1, nullptr, 0, nullptr, 0};
    const Case cases[] = {
        {"a pair that links", kLayerTestVSCode, kLayerTestPSCode, pipe.constants, pipe.constants, 1},
        {"blocks of one member name: no link, the stages' programs", clashVS, clashPS, vsTint, psTint, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->VSSetConstantBuffers(0, 1, &c.vsBuffer);
        context_->PSSetConstantBuffers(0, 1, &c.psBuffer);
        d3d11::VertexShader *usualVs = nullptr, *onceVs = nullptr;
        d3d11::PixelShader *usualPs = nullptr, *oncePs = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(&c.vs, &usualVs), d3d11::S_OK);
        ASSERT_EQ(device_->CreatePixelShader(&c.ps, &usualPs), d3d11::S_OK);
        const uint64_t before = d3d11::Stats_Counters().programsMade;
        ASSERT_EQ(device_->CreateVertexShader(&c.vs, &onceVs, true), d3d11::S_OK);
        ASSERT_EQ(device_->CreatePixelShader(&c.ps, &oncePs, true), d3d11::S_OK);
        EXPECT_EQ(d3d11::Stats_Counters().programsMade - before, 0u) << "made by the creation";
        Px usual = draw(usualVs, usualPs);
        ASSERT_FALSE(usual.empty());
        usual.pop_back();
        EXPECT_EQ(usual[0] + usual[1] + usual[2], 200 + 255) << "the usual pair draws";
        EXPECT_EQ(draw(onceVs, oncePs), with(usual, c.madeByLinkedDraw));
        EXPECT_EQ(draw(onceVs, oncePs), with(usual, 0));
        // A linked-only stage with a usual one links as well.
        EXPECT_EQ(draw(onceVs, usualPs), with(usual, c.madeByLinkedDraw == 1 ? 1 : 0));
        for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{usualVs, usualPs, onceVs, oncePs}) o->Release();
    }

    // The stage's own uniform layout, asked of a linked-only shader.
    d3d11::PixelShader* ps = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(&kLayerTestPSCode, &ps, true), d3d11::S_OK);
    int32_t at = -1;
    uint32_t extent = 0;
    EXPECT_TRUE(ps->UniformLayout("psColour", &at, &extent));
    EXPECT_EQ(at, 0);
    EXPECT_EQ(extent, 16u);
    ps->Release();

    // A stage that does not compile: the same failure and log either way.
    static const char kBroken[] =
        "#version 330 core\n#extension GL_ARB_separate_shader_objects : require\n"
        "layout(location = 0) out vec4 o_Colour;\nvoid main() { o_Colour = undeclared; }\n";
    const d3d11::ShaderCode broken = {kBroken, nullptr, 0, nullptr, 0, nullptr, 0};
    std::string logs[2];
    for (int linkedOnly = 0; linkedOnly < 2; ++linkedOnly) {
        d3d11::PixelShader* bad = nullptr;
        EXPECT_EQ(device_->CreatePixelShader(&broken, &bad, linkedOnly == 1), d3d11::E_INVALIDARG);
        EXPECT_EQ(bad, nullptr);
        logs[linkedOnly] = d3d11::LastShaderLog();
    }
    EXPECT_NE(logs[0].find("undeclared"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[1], logs[0]);

    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{vsTint, psTint, vb}) o->Release();
}

// A batcher's draws move the vertex buffer's offset along one buffer; each
// draw reads its own vertices, whether the offset is in whole vertices or
// not, and the test record keeps the offset given.
TEST_F(D3D11Layer, DrawsReadTheirVerticesAtEveryBufferOffset) {
    struct V {
        float x, y;
        uint32_t c;
    };
    // pad bytes of zeros, then a left quad (red 200) and a right one (red
    // 100).
    auto makeBuffer = [&](size_t pad) {
        std::vector<uint8_t> bytes(pad + 12 * sizeof(V), 0);
        for (int q = 0; q < 2; ++q) {
            const float l = q == 1 ? 0.0f : -1.0f, r = q == 1 ? 1.0f : 0.0f;
            const uint32_t c = 0xff000000u | (q == 1 ? 100u : 200u);
            const V quad[6] = {{l, 1, c}, {r, 1, c}, {l, -1, c}, {r, 1, c}, {r, -1, c}, {l, -1, c}};
            std::memcpy(bytes.data() + pad + size_t(q) * sizeof quad, quad, sizeof quad);
        }
        d3d11::BufferDesc bd{uint32_t(bytes.size()), d3d11::USAGE_DEFAULT, d3d11::BIND_VERTEX_BUFFER, 0, 0, 0};
        d3d11::SubresourceData init{bytes.data(), 0, 0};
        d3d11::Buffer* vb = nullptr;
        EXPECT_EQ(device_->CreateBuffer(&bd, &init, &vb), d3d11::S_OK);
        return vb;
    };
    d3d11::Buffer* whole = makeBuffer(sizeof(V));  // offsets in whole vertices
    d3d11::Buffer* part = makeBuffer(4);           // offsets that are not
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    pipe.BindWhole(nullptr);
    // Red at columns 2 and 13 of row 8 after a clear and a draw of six
    // vertices from (offset, start).
    auto draw = [&](d3d11::Buffer* vb, uint32_t offset, uint32_t start) {
        const float black[4] = {0, 0, 0, 1};
        context_->ClearRenderTargetView(pipe.rtv, black);
        uint32_t stride = sizeof(V);
        context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        context_->Draw(6, start);
        const std::vector<int> px = pipe.Row8(1);
        return px.size() == 2 ? std::pair<int, int>{px[0], px[1]} : std::pair<int, int>{-1, -1};
    };
    using Halves = std::pair<int, int>;
    constexpr uint32_t kQuad = 6 * sizeof(V);
    const struct {
        d3d11::Buffer* buffer;
        uint32_t offset, start;
        Halves expected;
    } cases[] = {
        {whole, sizeof(V), 0, {200, 0}},
        {whole, sizeof(V), 6, {0, 100}},
        {whole, sizeof(V) + kQuad, 0, {0, 100}},
        {whole, 0, 1, {200, 0}},
        {part, 4, 0, {200, 0}},
        {part, 4, 6, {0, 100}},
        {part, 4 + kQuad, 0, {0, 100}},
        {whole, sizeof(V) + kQuad, 0, {0, 100}},
        {whole, sizeof(V), 0, {200, 0}},
    };
    d3d11::TestHook_Record(true);
    for (const auto& c : cases)
        EXPECT_EQ(draw(c.buffer, c.offset, c.start), c.expected) << "offset " << c.offset << " start " << c.start;
    d3d11::TestHook_Record(false);
    ASSERT_EQ(d3d11::TestHook_DrawCount(), 9u);
    EXPECT_EQ(d3d11::TestHook_Draw(2).byteOffset, sizeof(V) + kQuad);
    EXPECT_EQ(d3d11::TestHook_Draw(6).byteOffset, 4 + kQuad);

    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{whole, part}) o->Release();
}

// Indexed draws cover exactly the pixels of the same triangles drawn as a
// list (overlapping, half-transparent, blended in order), with 16- and 32-bit
// indices, a start index, a base vertex and a vertex-buffer offset; a draw
// whose indices pass the index buffer, or name a vertex outside the vertex
// buffer, or that is not set up as an indexed draw can be, draws nothing.
TEST_F(D3D11Layer, IndexedDrawsMatchTheirListAndRefuseRangesOutsideTheirBuffers) {
    struct V {
        float x, y;
        uint32_t c;
    };
    // Three quads that overlap, each as four corners: red, green and blue,
    // half transparent.
    const uint32_t colours[3] = {0x80ff0000u | 0xc8u, 0x8000c800u, 0x80c80000u};
    const float boxes[3][4] = {{-0.9f, 0.9f, 0.3f, -0.2f}, {-0.4f, 0.5f, 0.8f, -0.7f}, {-0.7f, 0.1f, 0.1f, -0.95f}};
    std::vector<V> corners, list;
    std::vector<uint16_t> indices;
    for (int q = 0; q < 3; ++q) {
        const float l = boxes[q][0], t = boxes[q][1], r = boxes[q][2], b = boxes[q][3];
        const V c[4] = {{l, t, colours[q]}, {r, t, colours[q]}, {l, b, colours[q]}, {r, b, colours[q]}};
        corners.insert(corners.end(), c, c + 4);
        for (int k : {0, 1, 2, 1, 3, 2}) {
            list.push_back(c[k]);
            indices.push_back(uint16_t(4 * q + k));
        }
    }
    // The corners after two unused vertices (the base vertex and the offset
    // skip them).
    std::vector<V> padded(2, V{0, 0, 0xffffffffu});
    padded.insert(padded.end(), corners.begin(), corners.end());
    auto make = [&](const void* data, size_t bytes, uint32_t bind) {
        d3d11::BufferDesc bd{uint32_t(bytes), d3d11::USAGE_DEFAULT, bind, 0, 0, 0};
        d3d11::SubresourceData init{data, 0, 0};
        d3d11::Buffer* b = nullptr;
        EXPECT_EQ(device_->CreateBuffer(&bd, &init, &b), d3d11::S_OK);
        return b;
    };
    std::vector<uint32_t> wide(indices.begin(), indices.end());
    wide.insert(wide.begin(), {70000, 70000, 70000});  // past the vertices: skipped by the start index
    d3d11::Buffer* listVb = make(list.data(), list.size() * sizeof(V), d3d11::BIND_VERTEX_BUFFER);
    d3d11::Buffer* cornerVb = make(padded.data(), padded.size() * sizeof(V), d3d11::BIND_VERTEX_BUFFER);
    d3d11::Buffer* ib16 = make(indices.data(), indices.size() * 2, d3d11::BIND_INDEX_BUFFER);
    d3d11::Buffer* ib32 = make(wide.data(), wide.size() * 4, d3d11::BIND_INDEX_BUFFER);
    d3d11::Buffer* notIndex = make(indices.data(), indices.size() * 2, d3d11::BIND_VERTEX_BUFFER);
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    d3d11::BlendDesc bd{};
    bd.RenderTarget[0] = {true, d3d11::BLEND_SRC_ALPHA, d3d11::BLEND_INV_SRC_ALPHA, d3d11::BLEND_OP_ADD,
                          d3d11::BLEND_ONE, d3d11::BLEND_INV_SRC_ALPHA, d3d11::BLEND_OP_ADD, 15};
    d3d11::BlendState* blend = nullptr;
    ASSERT_EQ(device_->CreateBlendState(&bd, &blend), d3d11::S_OK);
    pipe.BindWhole(blend);
    const uint32_t stride = sizeof(V);
    auto clear = [&]() {
        const float grey[4] = {0.25f, 0.25f, 0.25f, 1};
        context_->ClearRenderTargetView(pipe.rtv, grey);
    };
    auto setVertices = [&](d3d11::Buffer* vb, uint32_t offset) { context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset); };

    clear();
    const std::vector<uint8_t> background = pipe.All();
    setVertices(listVb, 0);
    context_->Draw(uint32_t(list.size()), 0);
    const std::vector<uint8_t> expected = pipe.All();
    ASSERT_NE(expected, background);

    const struct Way {
        const char* name;
        d3d11::Buffer* ib;
        d3d11::Format format;
        uint32_t ibOffset, vbOffset, start;
        int32_t base;
    } ways[] = {
        {"16-bit, base vertex 2", ib16, d3d11::FORMAT_R16_UINT, 0, 0, 0, 2},
        {"16-bit, offset 2 vertices", ib16, d3d11::FORMAT_R16_UINT, 0, 2 * stride, 0, 0},
        {"32-bit, start index 3", ib32, d3d11::FORMAT_R32_UINT, 0, 0, 3, 2},
        {"32-bit, index offset 12", ib32, d3d11::FORMAT_R32_UINT, 12, stride, 0, 1},
    };
    for (const Way& w : ways) {
        clear();
        setVertices(cornerVb, w.vbOffset);
        context_->IASetIndexBuffer(w.ib, w.format, w.ibOffset);
        context_->DrawIndexed(uint32_t(indices.size()), w.start, w.base);
        EXPECT_EQ(pipe.All(), expected) << w.name;
    }

    // Hostile ranges: nothing drawn, no draw counted.
    const struct Bad {
        const char* name;
        d3d11::Buffer* ib;
        d3d11::Format format;
        uint32_t ibOffset, count, start;
        int32_t base;
    } bad[] = {
        {"past the index buffer", ib16, d3d11::FORMAT_R16_UINT, 0, 18, 1, 2},
        {"offset past the end", ib16, d3d11::FORMAT_R16_UINT, 64, 1, 0, 2},
        {"count wraps", ib16, d3d11::FORMAT_R16_UINT, 0, 0xffffffffu, 2, 2},
        {"start index wraps", ib32, d3d11::FORMAT_R32_UINT, 0, 3, 0x40000000u, 2},
        {"offset not a whole index", ib16, d3d11::FORMAT_R16_UINT, 1, 6, 0, 2},
        {"not an index format", ib16, d3d11::FORMAT_R32_FLOAT, 0, 6, 0, 2},
        {"not an index buffer", notIndex, d3d11::FORMAT_R16_UINT, 0, 6, 0, 2},
        {"no index buffer", nullptr, d3d11::FORMAT_R16_UINT, 0, 6, 0, 2},
        {"vertex past the buffer", ib16, d3d11::FORMAT_R16_UINT, 0, 18, 0, 3},
        {"negative vertex", ib16, d3d11::FORMAT_R16_UINT, 0, 6, 0, -1},
        {"base vertex far past", ib16, d3d11::FORMAT_R16_UINT, 0, 6, 0, 0x7fffffff},
        {"32-bit index far past", ib32, d3d11::FORMAT_R32_UINT, 0, 6, 0, 2},
    };
    const uint64_t draws = d3d11::Stats_Draws();
    for (const Bad& b : bad) {
        clear();
        setVertices(cornerVb, 0);
        context_->IASetIndexBuffer(b.ib, b.format, b.ibOffset);
        context_->DrawIndexed(b.count, b.start, b.base);
        EXPECT_EQ(pipe.All(), background) << b.name;
    }
    EXPECT_EQ(d3d11::Stats_Draws(), draws);

    // An index changed to one past the vertices refuses the draws that read
    // it; a draw of the indices before it still draws.
    const uint16_t far = 5000;
    const d3d11::Box last{uint32_t(indices.size() - 1) * 2, 0, 0, uint32_t(indices.size()) * 2, 1, 1};
    context_->UpdateSubresource(ib16, 0, &last, &far, 0, 0);
    setVertices(cornerVb, 0);
    context_->IASetIndexBuffer(ib16, d3d11::FORMAT_R16_UINT, 0);
    clear();
    context_->DrawIndexed(uint32_t(indices.size()), 0, 2);
    EXPECT_EQ(pipe.All(), background);
    context_->DrawIndexed(12, 0, 2);
    EXPECT_NE(pipe.All(), background);
    // The read-back hook sees the change, and refuses a range past the end.
    std::vector<uint16_t> back(indices.size());
    ASSERT_TRUE(d3d11::TestHook_ReadBuffer(ib16, 0, uint32_t(back.size() * 2), back.data()));
    EXPECT_EQ(back.back(), far);
    EXPECT_TRUE(std::equal(back.begin(), back.end() - 1, indices.begin()));
    EXPECT_FALSE(d3d11::TestHook_ReadBuffer(ib16, 2, uint32_t(back.size() * 2), back.data()));

    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{blend, listVb, cornerVb, ib16, ib32, notIndex})
        o->Release();
}


// A ranged map hands out only its range: a no-overwrite map keeps every byte
// it does not write, a draw reads what each range received while an earlier
// draw's vertices stay as they were, and a range that is empty, passes the
// buffer's end or wraps is refused with nothing mapped or changed.
TEST_F(D3D11Layer, RangedMapsWriteOnlyTheirRangeAndRefuseHostileRanges) {
    struct V {
        float x, y;
        uint32_t c;
    };
    constexpr uint32_t kQuad = 6 * sizeof(V);
    d3d11::BufferDesc d{2 * kQuad, d3d11::USAGE_DYNAMIC, d3d11::BIND_VERTEX_BUFFER, d3d11::CPU_ACCESS_WRITE, 0, 0};
    d3d11::Buffer* b = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&d, nullptr, &b), d3d11::S_OK);
    d3d11::MappedSubresource m{};
    ASSERT_EQ(context_->Map(b, 0, d3d11::MAP_WRITE_DISCARD, 0, &m), d3d11::S_OK);
    std::memset(m.pData, 0xAA, d.ByteWidth);
    context_->Unmap(b, 0);

    const d3d11::Counters before = d3d11::Stats_Counters();
    d3d11::TestHook_Record(true);
    ASSERT_EQ(context_->MapRange(b, d3d11::MAP_WRITE_NO_OVERWRITE, 16, 8, &m), d3d11::S_OK);
    EXPECT_EQ(m.RowPitch, 8u);
    std::memset(m.pData, 0x11, 4);
    context_->Unmap(b, 0);
    d3d11::TestHook_Record(false);
    EXPECT_EQ(d3d11::Stats_Counters().bufferMapBytes - before.bufferMapBytes, 8u);
    ASSERT_EQ(d3d11::TestHook_MapCount(), 1u);
    EXPECT_EQ(d3d11::TestHook_Map(0).offset, 16u);
    EXPECT_EQ(d3d11::TestHook_Map(0).bytes, 8u);
    std::vector<uint8_t> expected(d.ByteWidth, 0xAA);
    std::memset(expected.data() + 16, 0x11, 4);
    std::vector<uint8_t> got(d.ByteWidth);
    ASSERT_TRUE(d3d11::TestHook_ReadBuffer(b, 0, d.ByteWidth, got.data()));
    EXPECT_EQ(got, expected);

    const struct {
        uint32_t offset, bytes;
    } hostile[] = {{0, 0}, {2 * kQuad - 4, 8}, {2 * kQuad, 1}, {1, 2 * kQuad}, {0xFFFFFFF0u, 0x20}, {8, 0xFFFFFFFFu}};
    for (const auto& h : hostile) {
        EXPECT_EQ(context_->MapRange(b, d3d11::MAP_WRITE_NO_OVERWRITE, h.offset, h.bytes, &m), d3d11::E_INVALIDARG)
            << h.offset << " + " << h.bytes;
        EXPECT_EQ(m.pData, nullptr);
        EXPECT_EQ(b->mapped, nullptr);
    }
    EXPECT_EQ(context_->MapRange(b, d3d11::MAP_READ, 0, 8, &m), d3d11::E_INVALIDARG);
    EXPECT_EQ(context_->MapRange(nullptr, d3d11::MAP_WRITE_DISCARD, 0, 8, &m), d3d11::E_INVALIDARG);
    ASSERT_TRUE(d3d11::TestHook_ReadBuffer(b, 0, d.ByteWidth, got.data()));
    EXPECT_EQ(got, expected);

    // A ring's use: the left quad (red 200) discards and draws, the right one
    // (red 100) goes after it without overwriting, and both halves show.
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    pipe.BindWhole(nullptr);
    const float black[4] = {0, 0, 0, 1};
    context_->ClearRenderTargetView(pipe.rtv, black);
    for (int q = 0; q < 2; ++q) {
        const float l = q == 1 ? 0.0f : -1.0f, r = q == 1 ? 1.0f : 0.0f;
        const uint32_t c = 0xff000000u | (q == 1 ? 100u : 200u);
        const V quad[6] = {{l, 1, c}, {r, 1, c}, {l, -1, c}, {r, 1, c}, {r, -1, c}, {l, -1, c}};
        const uint32_t offset = q * kQuad;
        ASSERT_EQ(context_->MapRange(b, q == 0 ? d3d11::MAP_WRITE_DISCARD : d3d11::MAP_WRITE_NO_OVERWRITE, offset,
                                     kQuad, &m),
                  d3d11::S_OK);
        std::memcpy(m.pData, quad, kQuad);
        context_->Unmap(b, 0);
        uint32_t stride = sizeof(V);
        context_->IASetVertexBuffers(0, 1, &b, &stride, &offset);
        context_->Draw(6, 0);
    }
    EXPECT_EQ(pipe.Row8(1), (std::vector<int>{200, 100}));
    b->Release();
}

// A map's range reaches the buffer whole when it is uploaded in several
// chunks, at the buffer's start and past it, and what lies outside it stays.
TEST_F(D3D11Layer, MapsLargerThanOneUploadChunkArriveWhole) {
    constexpr uint32_t kBytes = 40000;
    d3d11::BufferDesc d{kBytes, d3d11::USAGE_DYNAMIC, d3d11::BIND_VERTEX_BUFFER, d3d11::CPU_ACCESS_WRITE, 0, 0};
    d3d11::Buffer* b = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&d, nullptr, &b), d3d11::S_OK);
    std::vector<uint8_t> expected(kBytes);
    const struct {
        d3d11::MapType type;
        uint32_t offset, bytes;
        uint8_t seed;
    } maps[] = {{d3d11::MAP_WRITE_DISCARD, 0, 17000, 3}, {d3d11::MAP_WRITE_NO_OVERWRITE, 17000, 20001, 101},
                {d3d11::MAP_WRITE_NO_OVERWRITE, 37001, 2999, 7}};
    for (const auto& m : maps) {
        d3d11::MappedSubresource mapped{};
        ASSERT_EQ(context_->MapRange(b, m.type, m.offset, m.bytes, &mapped), d3d11::S_OK);
        uint8_t* p = static_cast<uint8_t*>(mapped.pData);
        for (uint32_t i = 0; i < m.bytes; ++i) p[i] = expected[m.offset + i] = uint8_t(i * 7 + m.seed);
        context_->Unmap(b, 0);
    }
    std::vector<uint8_t> got(kBytes);
    ASSERT_TRUE(d3d11::TestHook_ReadBuffer(b, 0, kBytes, got.data()));
    EXPECT_EQ(got, expected);
    b->Release();
}

// Targets set and replaced with nothing drawn never reach the framebuffer;
// the one set last is what a draw or a clear lands in, also when the texture
// attached before was deleted and its name handed to a new one.
TEST_F(D3D11Layer, TargetsReachTheFramebufferAtTheirFirstDrawOrClear) {
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    d3d11::Texture2DDesc td{16, 16, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                            d3d11::BIND_RENDER_TARGET, 0, 0};
    auto makeTarget = [&](d3d11::Texture2D** t, d3d11::RenderTargetView** v) {
        EXPECT_EQ(device_->CreateTexture2D(&td, nullptr, t), d3d11::S_OK);
        if (*t != nullptr) {
            EXPECT_EQ(device_->CreateRenderTargetView(*t, v), d3d11::S_OK);
        }
    };
    d3d11::Texture2D* other = nullptr;
    d3d11::RenderTargetView* otherView = nullptr;
    makeTarget(&other, &otherView);
    ASSERT_NE(otherView, nullptr);

    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    context_->OMSetRenderTargets(1, &otherView, nullptr);
    context_->ClearRenderTargetView(otherView, red);
    const uint64_t changes = d3d11::Stats_Counters().targetChanges;
    for (int i = 0; i < 3; ++i) {
        context_->OMSetRenderTargets(1, &pipe.rtv, nullptr);
        context_->OMSetRenderTargets(1, &otherView, nullptr);
    }
    context_->ClearRenderTargetView(otherView, green);
    EXPECT_EQ(d3d11::Stats_Counters().targetChanges, changes) << "the same target came back before any drawing";
    EXPECT_EQ(pipe.FirstPixel(other), (std::vector<int>{0, 255, 0, 255}));

    // The attached texture goes while another target waits to be attached;
    // a new texture, perhaps under the old name, is set and cleared.
    context_->OMSetRenderTargets(1, &pipe.rtv, nullptr);
    otherView->Release();
    other->Release();
    d3d11::Texture2D* fresh = nullptr;
    d3d11::RenderTargetView* freshView = nullptr;
    makeTarget(&fresh, &freshView);
    ASSERT_NE(freshView, nullptr);
    context_->OMSetRenderTargets(1, &freshView, nullptr);
    context_->ClearRenderTargetView(freshView, red);
    EXPECT_EQ(pipe.FirstPixel(fresh), (std::vector<int>{255, 0, 0, 255}));
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    freshView->Release();
    fresh->Release();
}

// More targets than the layer keeps framebuffers for, visited twice: each
// still gets its own clear; the two used last come back with a bind alone.
TEST_F(D3D11Layer, TargetsComingBackBindTheirKeptFramebufferAndEveryTargetStillClears) {
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    d3d11::Texture2DDesc td{16, 16, 1, 1, d3d11::FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::USAGE_DEFAULT,
                            d3d11::BIND_RENDER_TARGET, 0, 0};
    constexpr int kTargets = 11;
    d3d11::Texture2D* textures[kTargets] = {};
    d3d11::RenderTargetView* views[kTargets] = {};
    for (int i = 0; i < kTargets; ++i) {
        ASSERT_EQ(device_->CreateTexture2D(&td, nullptr, &textures[i]), d3d11::S_OK);
        ASSERT_EQ(device_->CreateRenderTargetView(textures[i], &views[i]), d3d11::S_OK);
    }
    auto bytes = [](int i, int round) { return std::vector<int>{20 * i, 100 * round, 255 - 20 * i, 255}; };
    auto clear = [&](int i, int round) {
        const std::vector<int> b = bytes(i, round);
        const float c[4] = {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, 1};
        context_->OMSetRenderTargets(1, &views[i], nullptr);
        context_->ClearRenderTargetView(views[i], c);
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kTargets; ++i) clear(i, round);
        for (int i = 0; i < kTargets; ++i) EXPECT_EQ(pipe.FirstPixel(textures[i]), bytes(i, round)) << "target " << i;
    }
    auto calls = [](const char* name) {
        for (uint32_t k = 0; k < d3d11::Stats_GLCallKinds(); ++k)
            if (std::string(d3d11::Stats_GLCallName(k)) == name) return d3d11::Stats_GLCalls(k);
        ADD_FAILURE() << "no GL call kind " << name;
        return uint64_t(0);
    };
    d3d11::Stats_CountGLCalls(true);
    d3d11::Stats_Clear();
    for (int k = 0; k < 3; ++k) {
        clear(kTargets - 2, k % 2);
        clear(kTargets - 1, (k + 1) % 2);
    }
    EXPECT_EQ(calls("NamedFramebufferTexture"), 0u);
    EXPECT_EQ(calls("BindFramebuffer"), 6u);
    d3d11::Stats_CountGLCalls(false);
    EXPECT_EQ(pipe.FirstPixel(textures[kTargets - 2]), bytes(kTargets - 2, 0));
    EXPECT_EQ(pipe.FirstPixel(textures[kTargets - 1]), bytes(kTargets - 1, 1));
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    for (int i = 0; i < kTargets; ++i) {
        views[i]->Release();
        textures[i]->Release();
    }
}

// A depth target joins the framebuffer only at the first draw that tests or
// writes depth with it set, and stays; clears made while it is not attached
// still reach every later use: a depth-tested draw, a target set again before
// any drawing, a copy to staging memory.
TEST_F(D3D11Layer, DepthTargetsJoinAtTheirFirstDepthDrawAndKeepEveryClear) {
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    d3d11::Texture2DDesc dd{16, 16, 1, 1, d3d11::FORMAT_D24_UNORM_S8_UINT, {1, 0}, d3d11::USAGE_DEFAULT,
                            d3d11::BIND_DEPTH_STENCIL, 0, 0};
    d3d11::Texture2D *depth = nullptr, *other = nullptr, *staging = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&dd, nullptr, &depth), d3d11::S_OK);
    ASSERT_EQ(device_->CreateTexture2D(&dd, nullptr, &other), d3d11::S_OK);
    dd.Usage = d3d11::USAGE_STAGING;
    dd.BindFlags = 0;
    dd.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
    ASSERT_EQ(device_->CreateTexture2D(&dd, nullptr, &staging), d3d11::S_OK);
    d3d11::DepthStencilView *dsv = nullptr, *otherView = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilView(depth, &dsv), d3d11::S_OK);
    ASSERT_EQ(device_->CreateDepthStencilView(other, &otherView), d3d11::S_OK);
    d3d11::DepthStencilDesc off{}, less{};
    off.DepthFunc = less.DepthFunc = d3d11::COMPARISON_LESS;
    less.DepthEnable = true;
    less.DepthWriteMask = d3d11::DEPTH_WRITE_MASK_ALL;
    d3d11::DepthStencilState *noDepth = nullptr, *depthLess = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilState(&off, &noDepth), d3d11::S_OK);
    ASSERT_EQ(device_->CreateDepthStencilState(&less, &depthLess), d3d11::S_OK);
    // The pipeline's red comes from the quad, its green from the constants.
    d3d11::Buffer* quads[3] = {WholeQuad(0xff0000ffu), WholeQuad(0xff000080u), WholeQuad(0xff000000u)};
    for (d3d11::Buffer* q : quads) ASSERT_NE(q, nullptr);
    pipe.BindWhole(nullptr);
    // The quads are drawn at depth 0: a depth test against LESS passes only
    // where the depth target holds more than 0.
    auto draw = [&](int quad, d3d11::DepthStencilView* view, d3d11::DepthStencilState* state) {
        context_->OMSetRenderTargets(1, &pipe.rtv, view);
        context_->OMSetDepthStencilState(state, 0);
        const uint32_t stride = sizeof(ColourVertex), offset = 0;
        context_->IASetVertexBuffers(0, 1, &quads[quad], &stride, &offset);
        context_->Draw(6, 0);
        return pipe.FirstPixel(pipe.target);
    };
    const std::vector<int> red{255, 255, 0, 255}, green{128, 255, 0, 255}, blue{0, 255, 0, 255};

    context_->ClearDepthStencilView(dsv, d3d11::CLEAR_DEPTH, 0.0f, 0);
    EXPECT_EQ(draw(0, dsv, noDepth), red);
    const uint64_t changes = d3d11::Stats_Counters().targetChanges;
    EXPECT_EQ(draw(0, nullptr, noDepth), red);
    EXPECT_EQ(d3d11::Stats_Counters().targetChanges, changes) << "draws without depth left the depth target out";
    EXPECT_EQ(draw(1, dsv, depthLess), red) << "the clear to 0 made before the depth target joined";
    context_->ClearDepthStencilView(dsv, d3d11::CLEAR_DEPTH, 1.0f, 0);
    EXPECT_EQ(draw(1, dsv, depthLess), green);
    EXPECT_EQ(draw(2, dsv, noDepth), blue);
    EXPECT_EQ(d3d11::Stats_Counters().targetChanges, changes + 1) << "the depth target stays once it joined";

    // Cleared while another depth target is set (the framebuffer still has
    // it attached), then set again before any drawing: the green quad wrote
    // depth 0, the clear to 1 lets it pass again.
    context_->OMSetRenderTargets(1, &pipe.rtv, otherView);
    context_->ClearDepthStencilView(dsv, d3d11::CLEAR_DEPTH, 1.0f, 0);
    EXPECT_EQ(draw(1, dsv, depthLess), green);

    // Never attached: the copy holds the clear, in Direct3D's packing.
    context_->ClearDepthStencilView(otherView, d3d11::CLEAR_DEPTH | d3d11::CLEAR_STENCIL, 0.5f, 7);
    context_->ClearDepthStencilView(otherView, d3d11::CLEAR_STENCIL, 0.5f, 9);
    context_->CopyResource(staging, other);
    d3d11::MappedSubresource m{};
    ASSERT_EQ(context_->Map(staging, 0, d3d11::MAP_READ, 0, &m), d3d11::S_OK);
    uint32_t texel = 0;
    std::memcpy(&texel, m.pData, sizeof texel);
    context_->Unmap(staging, 0);
    EXPECT_NEAR(double(texel & 0xFFFFFF) / double(0xFFFFFF), 0.5, 1e-6);
    EXPECT_EQ(texel >> 24, 9u);

    context_->OMSetRenderTargets(0, nullptr, nullptr);
    context_->OMSetDepthStencilState(nullptr, 0);
    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{quads[0], quads[1], quads[2], noDepth, depthLess, dsv,
                                                                    otherView, depth, other, staging})
        o->Release();
}

// A depth texture made without data holds zeros at its first use, whichever
// use comes first: read back, copied to staging memory, sampled, or attached
// by a depth-tested draw (the quad at depth 0 passes GREATER_EQUAL only
// against a depth target that holds 0 and is attached).
TEST_F(D3D11Layer, DepthTexturesHoldZerosAtTheirFirstUseOfEveryKind) {
    ColourPipeline pipe(device_, context_);
    ASSERT_TRUE(pipe.Made());
    d3d11::Texture2DDesc dd{8, 8, 1, 1, d3d11::FORMAT_R24G8_TYPELESS, {1, 0}, d3d11::USAGE_DEFAULT,
                            d3d11::BIND_DEPTH_STENCIL | d3d11::BIND_SHADER_RESOURCE, 0, 0};
    d3d11::Texture2DDesc sd = dd;
    sd.Usage = d3d11::USAGE_STAGING;
    sd.BindFlags = 0;
    sd.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
    d3d11::Texture2D *read = nullptr, *copied = nullptr, *sampled = nullptr, *staging = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&dd, nullptr, &read), d3d11::S_OK);
    ASSERT_EQ(device_->CreateTexture2D(&dd, nullptr, &copied), d3d11::S_OK);
    ASSERT_EQ(device_->CreateTexture2D(&dd, nullptr, &sampled), d3d11::S_OK);
    ASSERT_EQ(device_->CreateTexture2D(&sd, nullptr, &staging), d3d11::S_OK);

    std::vector<uint32_t> texels(64, 0xdeadbeefu);
    ASSERT_TRUE(d3d11::TestHook_ReadLevel(read, 0, texels.data(), texels.size() * 4));
    EXPECT_EQ(texels, std::vector<uint32_t>(64, 0u)) << "read back";

    context_->CopyResource(staging, copied);
    d3d11::MappedSubresource m{};
    ASSERT_EQ(context_->Map(staging, 0, d3d11::MAP_READ, 0, &m), d3d11::S_OK);
    std::memcpy(texels.data(), m.pData, texels.size() * 4);
    context_->Unmap(staging, 0);
    EXPECT_EQ(texels, std::vector<uint32_t>(64, 0u)) << "copied";

    d3d11::ShaderResourceView* srv = nullptr;
    ASSERT_EQ(device_->CreateShaderResourceView(sampled, &srv), d3d11::S_OK);
    context_->PSSetShaderResources(0, 1, &srv);
    ASSERT_TRUE(d3d11::TestHook_ReadLevel(sampled, 0, texels.data(), texels.size() * 4));
    EXPECT_EQ(texels, std::vector<uint32_t>(64, 0u)) << "sampled";
    d3d11::ShaderResourceView* none = nullptr;
    context_->PSSetShaderResources(0, 1, &none);

    d3d11::Texture2D* fresh = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&dd, nullptr, &fresh), d3d11::S_OK);
    d3d11::DepthStencilView* dsv = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilView(fresh, &dsv), d3d11::S_OK);
    d3d11::DepthStencilDesc ge{};
    ge.DepthEnable = true;
    ge.DepthWriteMask = d3d11::DEPTH_WRITE_MASK_ALL;
    ge.DepthFunc = d3d11::COMPARISON_GREATER_EQUAL;
    d3d11::DepthStencilState* state = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilState(&ge, &state), d3d11::S_OK);
    d3d11::Buffer* quad = WholeQuad(0xff0000ffu);
    ASSERT_NE(quad, nullptr);
    pipe.BindWhole(nullptr);
    const float clear[4] = {0, 0, 1, 1};
    context_->ClearRenderTargetView(pipe.rtv, clear);
    context_->OMSetRenderTargets(1, &pipe.rtv, dsv);
    context_->OMSetDepthStencilState(state, 0);
    const uint32_t stride = sizeof(ColourVertex), offset = 0;
    context_->IASetVertexBuffers(0, 1, &quad, &stride, &offset);
    context_->Draw(6, 0);
    EXPECT_EQ(pipe.FirstPixel(pipe.target), (std::vector<int>{255, 255, 0, 255})) << "attached by a depth draw";

    context_->OMSetRenderTargets(0, nullptr, nullptr);
    context_->OMSetDepthStencilState(nullptr, 0);
    for (d3d11::Unknown* o : std::initializer_list<d3d11::Unknown*>{quad, state, dsv, fresh, srv, staging, sampled,
                                                                    copied, read})
        o->Release();
}

}  // namespace
