// The bare application shell: the window and the message loop with hooks that do nothing but
// what every frame of the game needs first, a Direct3D 9 device (a GL context under our layer)
// that clears and presents one frame, ending there. The start benchmark measures the game's
// start against it.
#include "d3d9.h"
#include "hbapplication.h"

namespace
{
class BareShell : public HbApplication
{
public:
    int32_t Configure() override
    {
        WindowState().requestedWidth = 640;
        WindowState().requestedHeight = 480;
        return 0;
    }
    int32_t Tick() override
    {
        // One cleared frame on a device of the game's back-buffer size, as the game presents.
        if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION))
        {
            D3DPRESENT_PARAMETERS present{};
            present.BackBufferWidth = 640;
            present.BackBufferHeight = 480;
            present.BackBufferFormat = D3DFMT_X8R8G8B8;
            present.BackBufferCount = 1;
            present.SwapEffect = D3DSWAPEFFECT_DISCARD;
            present.hDeviceWindow = WindowState().window;
            present.Windowed = TRUE;
            present.EnableAutoDepthStencil = TRUE;
            present.AutoDepthStencilFormat = D3DFMT_D16;
            IDirect3DDevice9* device = nullptr;
            if (SUCCEEDED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, WindowState().window,
                                            D3DCREATE_SOFTWARE_VERTEXPROCESSING, &present, &device)))
            {
                device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
                device->Present(nullptr, nullptr, nullptr, nullptr);
                device->Release();
            }
            else
                mStatus = 1;
            d3d->Release();
        }
        else
            mStatus = 1;
        WindowState().flags |= HbWindowState::kQuit;
        PostQuitMessage(mStatus);
        return 0;
    }
    int mStatus = 0;
};

BareShell gShell;
} // namespace

int main()
{
    static char commandLine[] = "";
    return ApplicationMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
