// Tests of the Direct3D object: adapters, identifiers, display modes, format checks and device creation.
#include "d3d9test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace d3d9support
{
namespace d3d9object_test
{
namespace
{

namespace
{


// Adds nothing to its base but a suite name, and serves as the base of the parameterised fixtures
// below. Each test chooses its own adapters by calling Open before it uses mD3d.
class ObjectTest : public D3D9Test
{
};

TEST_F(ObjectTest, AdaptersReportTheirIdentifiersModesAndCaps)
{
    d3d9test::AdapterConfig second = TestAdapter();
    // Longer than the 512 characters of the identifier's Description field, so the query below has
    // to cut it.
    second.description = std::string(600, 'x');
    second.hal = false;
    Open({TestAdapter(), second});
    ASSERT_EQ(mD3d->GetAdapterCount(), 2u);

    D3DADAPTER_IDENTIFIER9 identifier;
    ASSERT_EQ(mD3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_STREQ(identifier.Description, "test adapter");
    ASSERT_EQ(mD3d->GetAdapterIdentifier(1, 0, &identifier), D3D_OK);
    EXPECT_EQ(std::string(identifier.Description).size(), 511u) << "cut to the field, terminated";
    // Adapter numbers start at zero, so with two adapters 2 is the first one out of range.
    EXPECT_EQ(mD3d->GetAdapterIdentifier(2, 0, &identifier), D3DERR_INVALIDCALL);

    EXPECT_EQ(mD3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 3u);
    EXPECT_EQ(mD3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 1u);
    EXPECT_EQ(mD3d->GetAdapterModeCount(0, D3DFMT_A2R10G10B10), 0u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(mD3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.RefreshRate, 75u);
    // Three modes have this format, so indices 0 to 2 are valid and the count itself is refused.
    EXPECT_EQ(mD3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 3, &mode), D3DERR_INVALIDCALL);
    // No device exists yet, so this is the desktop's mode.
    ASSERT_EQ(mD3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);

    D3DCAPS9 caps;
    ASSERT_EQ(mD3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_EQ(mD3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE) << "no HAL on the second";
    EXPECT_EQ(mD3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
}

// One row of the format table: the middle fields become the arguments of CheckDeviceFormat, and
// the name is used in failure messages.
struct CheckCase
{
    const char* name;
    DWORD usage;
    D3DRESOURCETYPE type;
    D3DFORMAT format;
    HRESULT expected;
};

// WithParamInterface rather than TestWithParam, because ObjectTest already brings in the Google
// Test base class and a second copy of it would be ambiguous.
class FormatChecks : public ObjectTest, public ::testing::WithParamInterface<CheckCase>
{
};

TEST_P(FormatChecks, AnswerFromTheAdapterLists)
{
    const CheckCase& param = GetParam();
    d3d9test::AdapterConfig adapter = TestAdapter();
    // Takes L8 out so that the rows using it ask for something the adapter does not list. The
    // default list must contain L8, since erase needs an iterator to a real element.
    adapter.textureFormats.erase(std::find(adapter.textureFormats.begin(), adapter.textureFormats.end(), D3DFMT_L8));
    Open({adapter});
    EXPECT_EQ(mD3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, param.usage, param.type, param.format),
              param.expected)
        << param.name;
}

// The same format can pass or fail by its use: X8R8G8B8 is accepted as a render target and refused
// as a depth buffer, and compressed textures are accepted until automatic mipmaps are asked for.
INSTANTIATE_TEST_SUITE_P(
    Checks, FormatChecks,
    ::testing::Values(
        CheckCase{"depth surface", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, S_OK},
        CheckCase{"depth texture", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16, S_OK},
        CheckCase{"colour as depth", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
        CheckCase{"palettised texture", 0, D3DRTYPE_TEXTURE, D3DFMT_P8, S_OK},
        CheckCase{"compressed texture", 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, S_OK},
        CheckCase{"format the adapter lacks", 0, D3DRTYPE_TEXTURE, D3DFMT_L8, D3DERR_NOTAVAILABLE},
        CheckCase{"render-target texture", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, S_OK},
        CheckCase{"luminance render target", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_L8, D3DERR_NOTAVAILABLE},
        CheckCase{"automatic mipmaps", D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, S_OK},
        CheckCase{"automatic mipmaps on a cube", D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_CUBETEXTURE, D3DFMT_X8R8G8B8, S_OK},
        CheckCase{"automatic mipmaps, compressed", D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_DXT1,
                  D3DERR_NOTAVAILABLE}));

TEST_F(ObjectTest, DeviceTypeAndDepthMatchChecks)
{
    // Differs from the first adapter in its shorter render-target and depth lists, so a query that
    // passes on adapter 0 and fails on adapter 1 shows that the right adapter's lists are read.
    d3d9test::AdapterConfig narrow = TestAdapter();
    narrow.renderTargetFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    narrow.depthStencilFormats = {D3DFMT_D16};
    Open({TestAdapter(), narrow});
    EXPECT_EQ(mD3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), S_OK);
    EXPECT_EQ(mD3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
    // A 32-bit back buffer over a 16-bit display format is refused even in full screen, as the
    // FALSE asks.
    EXPECT_EQ(mD3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mD3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10, TRUE),
              D3DERR_NOTAVAILABLE)
        << "ten-bit only in full screen";
    EXPECT_EQ(mD3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), S_OK);
    EXPECT_EQ(mD3d->CheckDepthStencilMatch(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    // An unusable display format is an invalid call, unlike the merely unsupported combination
    // just above.
    EXPECT_EQ(mD3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_L8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
              D3DERR_INVALIDCALL)
        << "not an adapter format";
}

// One row of the creation table: the behaviour flags passed to CreateDevice, the DevCaps the
// adapter claims, and the result.
struct BehaviourCase
{
    const char* name;
    DWORD flags;
    DWORD devCaps;
    HRESULT expected;
};

class DeviceBehaviour : public ObjectTest, public ::testing::WithParamInterface<BehaviourCase>
{
};

TEST_P(DeviceBehaviour, CreationChecksVertexProcessingAgainstTheCaps)
{
    const BehaviourCase& param = GetParam();
    d3d9test::AdapterConfig adapter = TestAdapter();
    // Replaces the whole mask, so the row's bits are the only device capabilities present.
    adapter.caps.DevCaps = param.devCaps;
    Open({adapter});
    D3DPRESENT_PARAMETERS parameters = Windowed();
    EXPECT_EQ(mD3d->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, param.flags, &parameters, &mDevice), param.expected)
        << param.name;
    // Checks both directions: a device on success, and a pointer still null after a refusal.
    EXPECT_EQ(mDevice != nullptr, param.expected == D3D_OK);
}

constexpr DWORD kHwTl = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
constexpr DWORD kPure = D3DDEVCAPS_PUREDEVICE;

// The rows ask for one kind of vertex processing: neither kind is refused, and so are software and
// hardware together. Hardware needs the transform-and-light cap, and a pure device needs its own
// cap besides.
INSTANTIATE_TEST_SUITE_P(
    Flags, DeviceBehaviour,
    ::testing::Values(
        BehaviourCase{"software", D3DCREATE_SOFTWARE_VERTEXPROCESSING, 0, D3D_OK},
        BehaviourCase{"hardware", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, kHwTl, D3D_OK},
        BehaviourCase{"hardware without T&L", D3DCREATE_HARDWARE_VERTEXPROCESSING, 0, D3DERR_INVALIDCALL},
        BehaviourCase{"pure", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, kHwTl | kPure, D3D_OK},
        BehaviourCase{"pure without the cap", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, kHwTl,
                      D3DERR_INVALIDCALL},
        BehaviourCase{"no vertex processing", D3DCREATE_MULTITHREADED, kHwTl, D3DERR_INVALIDCALL},
        BehaviourCase{"two kinds", D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING, kHwTl,
                      D3DERR_INVALIDCALL}));

TEST_F(ObjectTest, FullScreenDeviceNeedsAnOfferedModeAndHoldsItWhileAlive)
{
    Open();
    D3DPRESENT_PARAMETERS parameters = Windowed();
    parameters.Windowed = FALSE;
    parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferWidth = 800;
    // 800 x 500 is not in the adapter's mode list. The second attempt asks for 800 x 600 at 60 Hz
    // and succeeds.
    parameters.BackBufferHeight = 500;
    EXPECT_EQ(
        mD3d->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &mDevice),
        D3DERR_INVALIDCALL);
    parameters.BackBufferHeight = 600;
    parameters.FullScreen_RefreshRateInHz = 60;
    ASSERT_EQ(
        mD3d->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &mDevice),
        D3D_OK);
    D3DDISPLAYMODE mode;
    mD3d->GetAdapterDisplayMode(0, &mode);
    EXPECT_EQ(mode.Width, 800u);
    // The back buffer has alpha, but the display mode is reported in the matching format without
    // it.
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    IDirect3DSwapChain9* chain = nullptr;
    D3DPRESENT_PARAMETERS extra = Windowed();
    EXPECT_EQ(mDevice->CreateAdditionalSwapChain(&extra, &chain), D3DERR_INVALIDCALL) << "windowed devices only";

    // The count must reach zero here, because the desktop mode returns when the device is
    // destroyed. The pointer is then cleared, as it no longer refers to a live object.
    EXPECT_EQ(mDevice->Release(), 0u);
    mDevice = nullptr;
    mD3d->GetAdapterDisplayMode(0, &mode);
    EXPECT_EQ(mode.Width, 1024u) << "the desktop comes back";
}

TEST_F(ObjectTest, CreationFaultsAndDepthFormatsTheAdapterLacks)
{
    // Direct3DCreate9 has no HRESULT to return, so the injected failure shows as a null pointer
    // even with the right SDK version.
    d3d9test::FailNext(d3d9test::Fault::Create9, D3D_OK);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    EXPECT_EQ(Direct3DCreate9(9), nullptr) << "an SDK version the layer does not know";

    d3d9test::AdapterConfig adapter = TestAdapter();
    adapter.depthStencilFormats = {D3DFMT_D16};
    Open({adapter});
    // D24S8 is not in the list cut down to D16, so creation fails on the parameters with no fault
    // injected.
    D3DPRESENT_PARAMETERS parameters = Windowed(D3DFMT_D24S8);
    EXPECT_EQ(
        mD3d->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &mDevice),
        D3DERR_INVALIDCALL);
    // Armed only after the refusal above, so that the fault meets parameters that are otherwise
    // valid.
    d3d9test::FailNext(d3d9test::Fault::CreateDevice, D3DERR_NOTAVAILABLE);
    parameters = Windowed(D3DFMT_D16);
    EXPECT_EQ(
        mD3d->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &mDevice),
        D3DERR_NOTAVAILABLE);
    // The same call again: the fault was spent on one creation, and that failure leaves the object
    // able to create a device.
    EXPECT_EQ(
        mD3d->CreateDevice(0, D3DDEVTYPE_HAL, kWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &mDevice),
        D3D_OK);
}

} // namespace

} // namespace
} // namespace d3d9object_test
} // namespace d3d9support
