/*
 * Checks that GetDXErrorName turns HRESULTs from Direct3D, D3DX, DirectSound, DirectInput,
 * DirectDraw and Win32 into their symbolic names. Where several headers share a value, the common
 * or Direct3D name is expected, and a code found in no table gives "Unknown".
 */
#include "DXErrorName.h"

// Must precede dinput.h so that the header declares the DirectInput 8 interface rather than its
// default version.
#define DIRECTINPUT_VERSION 0x0800
#include <d3d9.h>
#include <d3dx9.h>
#include <ddraw.h>
#include <dinput.h>
#include <dsound.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(DXErrorName, NamesResultsOfEveryDirectXPartAndPrefersTheCommonName)
{
    const std::pair<HRESULT, const char*> cases[] = {
        {S_OK, "S_OK"},
        {E_FAIL, "E_FAIL"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"}, // also DDERR_, DSERR_ and DIERR_OUTOFMEMORY
        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"}, // also DDERR_OUTOFVIDEOMEMORY
        {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING"},   // also DDERR_WASSTILLDRAWING
        {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR"},
        {D3DERR_DEVICEREMOVED, "D3DERR_DEVICEREMOVED"},
        {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
        {D3DXERR_CANNOTREMOVELASTITEM, "D3DXERR_CANNOTREMOVELASTITEM"},
        {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
        {DS_NO_VIRTUALIZATION, "DS_NO_VIRTUALIZATION"},
        {DIERR_NOTACQUIRED, "DIERR_NOTACQUIRED"},
        {DDERR_SURFACELOST, "DDERR_SURFACELOST"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
        {static_cast<HRESULT>(0x12345678), "Unknown"},
    };
    // On a mismatch, the code is printed in hex so it can be looked up among the header
    // definitions.
    for (const auto& c : cases)
        EXPECT_EQ(std::string(GetDXErrorName(c.first)), c.second) << std::hex << c.first;
}

} // namespace
