/*
 * Reports a monitor's video memory in bytes by three routes. The WMI and DxDiag queries first turn
 * the HMONITOR into a device identifier. DirectDraw enumeration finds the monitor's display device
 * name, and EnumDisplayDevicesA maps that name to its DeviceID string, which is then looked for as
 * a substring of each adapter's own identifier. Each query initialises COM for its own call and
 * uninitialises only when that initialisation succeeded. QueryDirectDrawVideoMemory asks
 * DirectDraw's default device, with no monitor involved. Every DLL is loaded from the system
 * directory and freed before its function returns.
 */
#include "VideoMemoryQuery.h"

#include "SystemLibrary.h"

#include <ddraw.h>
#include <dxdiag.h>
#include <wbemidl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The DirectDraw driver that drives the searched monitor.
struct MonitorSearch
{
    HMONITOR monitor;
    // Set by the callback when an enumerated device reports the searched monitor; driverName and
    // driverGuid mean something only then.
    bool found;
    GUID driverGuid;
    char driverName[kDeviceIdLength];
};

// Class and interface ids handed to CoCreateInstance below.
const CLSID kWbemLocatorClass = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID kWbemLocatorInterface = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const CLSID kDxDiagProviderClass = {0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
const IID kDxDiagProviderInterface = {0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};

// One Next call takes at most this many controllers and waits at most this long, so controllers
// past the tenth are never looked at.
constexpr ULONG kMaxControllers = 10;
constexpr LONG kControllerWaitMs = 5000;
constexpr DWORD kDxDiagHeaderVersion = 111;

// Nulls the pointer after releasing it, so a second call does nothing.
template <typename Interface> void ReleaseIfHeld(Interface*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

void SetProxyBlanket(IUnknown* services)
{
    // CoSetProxyBlanket is looked up at run time. When the DLL or the export is missing, the
    // services keep their default security, and the call's result is not checked.
    HMODULE ole = LoadSystemLibrary("ole32.dll");
    if (!ole)
        return;
    using SetProxyBlanketFunction = HRESULT(WINAPI*)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD);
    const auto setBlanket =
        reinterpret_cast<SetProxyBlanketFunction>(reinterpret_cast<void*>(GetProcAddress(ole, "CoSetProxyBlanket")));
    if (setBlanket)
        setBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    FreeLibrary(ole);
}

// Looks through the controllers WMI returned, in order, for the first whose PNPDeviceID holds
// the identifier; true when that one reported its memory.
bool ReadMatchingAdapterRam(IEnumWbemClassObject* controllers, const WCHAR* deviceId, DWORD* bytes)
{
    IWbemClassObject* objects[kMaxControllers] = {};
    ULONG returned = 0;
    // Reset rewinds the enumerator so the search starts at the first controller.
    controllers->Reset();
    controllers->Next(kControllerWaitMs, kMaxControllers, objects, &returned);

    bool found = false;
    bool matched = false;
    // The loop runs to the end even after a match, so every returned object is released.
    for (ULONG i = 0; i < returned && i < kMaxControllers; ++i) {
        if (!matched) {
            VARIANT pnpId;
            VariantInit(&pnpId);
            if (SUCCEEDED(objects[i]->Get(L"PNPDeviceID", 0, &pnpId, nullptr, nullptr))) {
                // This is a substring test, so a PNPDeviceID that continues past the identifier
                // still matches.
                matched = pnpId.vt == VT_BSTR && pnpId.bstrVal && std::wcsstr(pnpId.bstrVal, deviceId);
                VariantClear(&pnpId);
            }
            // Only the first matching controller is read. If it lacks a 32-bit AdapterRAM, the
            // result is false even when a later controller would also match.
            if (matched) {
                VARIANT ram;
                VariantInit(&ram);
                // ulVal reads the same four bytes as lVal, so a VT_I4 value is taken bit for bit.
                if (SUCCEEDED(objects[i]->Get(L"AdapterRAM", 0, &ram, nullptr, nullptr)) &&
                    (ram.vt == VT_I4 || ram.vt == VT_UI4)) {
                    *bytes = static_cast<DWORD>(ram.ulVal);
                    found = true;
                }
                VariantClear(&ram);
            }
        }
        objects[i]->Release();
    }
    return found;
}

} // namespace

// Returns TRUE every time so enumeration runs over all devices. A later device on the same monitor
// overwrites the earlier name and GUID.
BOOL WINAPI MonitorEnumCallback(GUID* driverGuid, LPSTR, LPSTR driverName, LPVOID context, HMONITOR monitor)
{
    auto* search = static_cast<MonitorSearch*>(context);
    if (monitor == search->monitor) {
        search->found = true;
        if (driverName) {
            // Longer names are cut to kDeviceIdLength - 1 characters and terminated.
            std::strncpy(search->driverName, driverName, kDeviceIdLength - 1);
            search->driverName[kDeviceIdLength - 1] = '\0';
        }
        if (driverGuid)
            search->driverGuid = *driverGuid;
    }
    return TRUE;
}

HRESULT FindMonitorDeviceId(HMONITOR monitor, WCHAR deviceId[kDeviceIdLength])
{
    HMODULE ddraw = LoadSystemLibrary("ddraw.dll");
    if (!ddraw)
        return E_FAIL;

    MonitorSearch search = {};
    search.monitor = monitor;
    const auto enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
    // The enumeration's result is ignored. Without the export or a match, found stays false and
    // the function fails.
    if (enumerate)
        enumerate(&MonitorEnumCallback, &search, DDENUM_ATTACHEDSECONDARYDEVICES);

    HRESULT result = E_FAIL;
    if (search.found) {
        DISPLAY_DEVICEA device = {};
        device.cb = sizeof(device);
        for (DWORD index = 0; EnumDisplayDevicesA(nullptr, index, &device, 0); ++index) {
            // Mirroring drivers and devices off the desktop are skipped. The rest must carry the
            // DirectDraw device name, compared without regard to case.
            if ((device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) ||
                !(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) ||
                _stricmp(device.DeviceName, search.driverName) != 0)
                continue;
            // A failed conversion leaves an empty identifier, which both callers reject.
            if (MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, deviceId, kDeviceIdLength) == 0)
                deviceId[0] = L'\0';
            deviceId[kDeviceIdLength - 1] = L'\0';
            result = S_OK;
            break;
        }
    }
    FreeLibrary(ddraw);
    return result;
}

HRESULT QueryAdapterRamWmi(HMONITOR monitor, DWORD* bytes)
{
    WCHAR deviceId[kDeviceIdLength] = {};
    const HRESULT idResult = FindMonitorDeviceId(monitor, deviceId);
    *bytes = 0;
    // An empty identifier occurs in every text: it would match any controller.
    if (FAILED(idResult) || deviceId[0] == L'\0')
        return E_FAIL;

    // S_FALSE, returned when COM was already initialised on the thread, also counts as success and
    // is balanced by CoUninitialize. A failure such as a different apartment mode is not balanced.
    const HRESULT comResult = CoInitialize(nullptr);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* controllers = nullptr;
    bool found = false;
    if (SUCCEEDED(CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER, kWbemLocatorInterface,
                                   reinterpret_cast<void**>(&locator)))) {
        if (!locator) {
            if (SUCCEEDED(comResult))
                CoUninitialize();
            return E_FAIL;
        }
        // The local machine's root\cimv2 namespace.
        BSTR space = SysAllocString(L"\\\\.\\root\\cimv2");
        BSTR controllerClass = SysAllocString(L"Win32_VideoController");
        if (SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
            services) {
            SetProxyBlanket(services);
            if (SUCCEEDED(services->CreateInstanceEnum(controllerClass, 0, nullptr, &controllers)) && controllers)
                found = ReadMatchingAdapterRam(controllers, deviceId, bytes);
        }
        SysFreeString(controllerClass);
        SysFreeString(space);
    }
    ReleaseIfHeld(controllers);
    ReleaseIfHeld(services);
    ReleaseIfHeld(locator);
    if (SUCCEEDED(comResult))
        CoUninitialize();
    return found ? S_OK : E_FAIL;
}

HRESULT QueryDisplayMemoryDxDiag(HMONITOR monitor, DWORD* bytes)
{
    WCHAR deviceId[kDeviceIdLength] = {};
    const HRESULT idResult = FindMonitorDeviceId(monitor, deviceId);
    *bytes = 0;
    if (FAILED(idResult) || deviceId[0] == L'\0')
        return E_FAIL;

    const HRESULT comResult = CoInitialize(nullptr);
    IDxDiagProvider* provider = nullptr;
    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* displays = nullptr;
    bool found = false;
    if (SUCCEEDED(CoCreateInstance(kDxDiagProviderClass, nullptr, CLSCTX_INPROC_SERVER, kDxDiagProviderInterface,
                                   reinterpret_cast<void**>(&provider))) &&
        provider) {
        DXDIAG_INIT_PARAMS parameters = {};
        parameters.dwSize = sizeof(parameters);
        parameters.dwDxDiagHeaderVersion = kDxDiagHeaderVersion;
        parameters.bAllowWHQLChecks = FALSE;
        // The chain stops at the first failure. Containers never obtained stay null, and the
        // releases below skip them.
        if (SUCCEEDED(provider->Initialize(&parameters)) && SUCCEEDED(provider->GetRootContainer(&root)) && root &&
            SUCCEEDED(root->GetChildContainer(L"DxDiag_DisplayDevices", &displays)) && displays) {
            DWORD count = 0;
            displays->GetNumberOfChildContainers(&count);
            for (DWORD i = 0; i < count; ++i) {
                WCHAR name[256] = {};
                IDxDiagContainer* display = nullptr;
                // A display whose name or container cannot be got is skipped; the rest are all
                // examined.
                if (FAILED(displays->EnumChildContainerNames(i, name, 256)) ||
                    FAILED(displays->GetChildContainer(name, &display)) || !display)
                    continue;
                VARIANT key;
                VariantInit(&key);
                if (SUCCEEDED(display->GetProp(L"szKeyDeviceID", &key)) && key.vt == VT_BSTR && key.bstrVal &&
                    std::wcsstr(key.bstrVal, deviceId)) {
                    VARIANT memory;
                    VariantInit(&memory);
                    // The memory text is read as leading decimal megabytes: "512 MB" gives 512 ×
                    // 1048576 = 536870912 bytes. With no break, the last matching display's value
                    // stands.
                    if (SUCCEEDED(display->GetProp(L"szDisplayMemoryEnglish", &memory)) && memory.vt == VT_BSTR &&
                        memory.bstrVal) {
                        *bytes = static_cast<DWORD>(std::wcstol(memory.bstrVal, nullptr, 10)) * 1048576u;
                        found = true;
                    }
                    VariantClear(&memory);
                }
                VariantClear(&key);
                display->Release();
            }
        }
    }
    ReleaseIfHeld(displays);
    ReleaseIfHeld(root);
    ReleaseIfHeld(provider);
    if (SUCCEEDED(comResult))
        CoUninitialize();
    return found ? S_OK : E_FAIL;
}

DWORD QueryDirectDrawVideoMemory()
{
    const HMODULE library = LoadSystemLibrary("DDRAW.DLL");
    if (!library)
        return 0;
    using DirectDrawCreateExFunction = HRESULT(WINAPI*)(GUID*, LPVOID*, REFIID, IUnknown*);
    const auto create = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreateEx")));
    DWORD total = 0;
    IDirectDraw7* directDraw = nullptr;
    // A null GUID selects DirectDraw's default device, whichever monitor was asked about
    // elsewhere.
    if (create && SUCCEEDED(create(nullptr, reinterpret_cast<LPVOID*>(&directDraw), IID_IDirectDraw7, nullptr))) {
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_VIDEOMEMORY;
        DWORD free = 0;
        // Total video memory as DDSCAPS_VIDEOMEMORY counts it. The free amount is discarded, and a
        // failure reports 0.
        if (FAILED(directDraw->GetAvailableVidMem(&caps, &total, &free)))
            total = 0;
        directDraw->Release();
    }
    FreeLibrary(library);
    return total;
}
