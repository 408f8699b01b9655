/*
 * Turns a framework HRESULT into a user-facing message box and closes the window. The text comes
 * from a table lookup, with a generic fallback; some entries get a help or contact address
 * appended, and flagged entries go through Translate. A translated exit notice is added to every
 * message, and the code is returned unchanged so callers can pass it on.
 */
#include "d3dapp/D3DApplication.h"

#include "d3dapp/FrameworkPlatform.h"

#include <cstdio>

namespace {

// Where the user is sent for help: placeholders that whoever ships the product replaces.
const char kHelpAddress[] = "https://www.tavrenik.example/support";
const char kSupportMailAddress[] = "support@tavrenik.example";

// The message box text is truncated to 511 characters plus the terminator.
constexpr size_t kMessageLength = 512;

// translated marks entries passed through Translate; entries marked false are shown exactly as
// written.
struct ErrorText
{
    HRESULT code;
    const char* text;
    bool translated;
};

// Texts followed by an address are completed in ErrorMessage.
const ErrorText kErrorTexts[] = {
    {D3DAPPERR_NODIRECT3D,
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
     "installed on your\nsystem",
     false},
    {D3DAPPERR_NOCOMPATIBLEDEVICES, "Could not find any compatible Direct3D devices.\nPlease refer to ", true},
    {D3DAPPERR_NOWINDOWABLEDEVICES,
     "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your desktop "
     "settings to a\n16- or 32-bit display mode and re-run this\nsample.",
     false},
    {D3DAPPERR_NOHARDWAREDEVICE, "No hardware-accelerated Direct3D devices were found.\nPlease refer to ", true},
    {D3DAPPERR_HALNOTCOMPATIBLE,
     "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.", false},
    {D3DAPPERR_NOWINDOWEDHAL, "Your Direct3D hardware accelerator cannot\nrender into a window.\n", false},
    {D3DAPPERR_NODESKTOPHAL,
     "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display settings.\n",
     false},
    {D3DAPPERR_NOHALTHISMODE,
     "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
     "current desktop display\nsettings.\n",
     false},
    {D3DAPPERR_NONZEROREFCOUNT,
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).", false},
    {D3DAPPERR_MEDIANOTFOUND, "Could not load required media.", false},
    {D3DAPPERR_RESETFAILED, "Could not reset the Direct3D device.", false},
    {D3DAPPERR_NOWALLPAPERHOST, "Could not initialize wallpaper mode. Please write us at ", true},
    {E_OUTOFMEMORY, "Not enough memory.", true},
    {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode.", true},
};

// Used when the code is not in kErrorTexts.
const char kGenericText[] = "Generic application error. Enable\ndebug output for detailed information.";

} // namespace

HRESULT CD3DApplication::ShowFrameworkError(HRESULT code)
{
    std::string text = kGenericText;
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code != code)
            continue;
        text = entry.text;
        // The address is appended before translation, so the text handed to Translate includes it.
        if (code == D3DAPPERR_NOCOMPATIBLEDEVICES || code == D3DAPPERR_NOHARDWAREDEVICE)
            text += kHelpAddress;
        else if (code == D3DAPPERR_NOWALLPAPERHOST)
            text += kSupportMailAddress;
        if (entry.translated)
            text = Translate(text);
        break;
    }
    text += "\n\n";
    text += Translate("This screensaver will now exit.");

    char message[kMessageLength];
    // Copies into the fixed buffer, so text longer than kMessageLength - 1 is cut off.
    std::snprintf(message, sizeof(message), "%s", text.c_str());
    GetFrameworkPlatform().ShowMessageBox(nullptr, message, m_strWindowTitle, MB_ICONERROR);

    // Clearing m_bActive stops Run from stepping frames before WM_CLOSE is processed; without a
    // window, only the box is shown.
    if (m_hWnd) {
        m_bActive = false;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    return code;
}
