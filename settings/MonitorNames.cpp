/*
 * Finds a monitor's friendly name through WMI. The model part of the display device's DeviceID is
 * compared with the model part of each WmiMonitorID instance's InstanceName. The first match's
 * UserFriendlyName array becomes a narrow string. Each call sets up its own COM, WMI connection
 * and query, releases them before returning, and keeps no state.
 */
#include "MonitorNames.h"

#include <wbemidl.h>

namespace {

const CLSID kWbemLocatorClass = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID kWbemLocatorInterface = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Cap on the characters taken from the name array, whatever length the monitor reports.
constexpr LONG kMaxNameCharacters = 64;

template <typename Interface> void ReleaseIfHeld(Interface*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// The characters of a "UserFriendlyName" array, one low byte per element, at most `length`.
std::string ReadFriendlyName(IWbemClassObject* monitor)
{
    std::string name;
    VARIANT lengthValue;
    VariantInit(&lengthValue);
    LONG length = 0;
    // A missing or unconvertible length stays 0, which yields an empty name.
    if (SUCCEEDED(monitor->Get(L"UserFriendlyNameLength", 0, &lengthValue, nullptr, nullptr)) &&
        SUCCEEDED(VariantChangeType(&lengthValue, &lengthValue, 0, VT_I4)))
        length = lengthValue.lVal;
    VariantClear(&lengthValue);
    if (length > kMaxNameCharacters)
        length = kMaxNameCharacters;

    VARIANT characters;
    VariantInit(&characters);
    if (SUCCEEDED(monitor->Get(L"UserFriendlyName", 0, &characters, nullptr, nullptr)) &&
        (characters.vt & VT_ARRAY) && characters.parray) {
        LONG lower = 0;
        // Because upper starts below lower, no characters are read when the bound queries fail.
        LONG upper = -1;
        SafeArrayGetLBound(characters.parray, 1, &lower);
        SafeArrayGetUBound(characters.parray, 1, &upper);
        for (LONG i = lower; i <= upper && i - lower < length; ++i) {
            VARIANT element;
            VariantInit(&element);
            LONG index = i;
            // The element type comes from the array's own variant type. VT_VARIANT elements are
            // converted to VT_I4, 32-bit and 16-bit integers are read in place, and any other type
            // gives 0.
            const VARTYPE type = static_cast<VARTYPE>(characters.vt & ~VT_ARRAY);
            long value = 0;
            if (type == VT_VARIANT) {
                if (SUCCEEDED(SafeArrayGetElement(characters.parray, &index, &element)) &&
                    SUCCEEDED(VariantChangeType(&element, &element, 0, VT_I4)))
                    value = element.lVal;
            } else if (type == VT_I4 || type == VT_UI4) {
                SafeArrayGetElement(characters.parray, &index, &value);
            } else if (type == VT_I2 || type == VT_UI2) {
                short shortValue = 0;
                SafeArrayGetElement(characters.parray, &index, &shortValue);
                value = shortValue;
            }
            VariantClear(&element);
            // Only the low byte is kept, so 0x41 and 0x141 both give 'A'.
            name.push_back(static_cast<char>(value & 0xFF));
        }
    }
    VariantClear(&characters);
    return name;
}

} // namespace

std::wstring GetDeviceIdModel(const std::wstring& deviceInstance)
{
    // Returns the text between the first and second backslash, or up to the end when there is no
    // second one: X\Y\Z and X\Y both give Y, and a name with no backslash gives an empty string.
    const size_t first = deviceInstance.find(L'\\');
    if (first == std::wstring::npos)
        return std::wstring();
    const size_t second = deviceInstance.find(L'\\', first + 1);
    return deviceInstance.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
}

void GetMonitorFriendlyNames(std::string& name, const DISPLAY_DEVICEA& displayDevice)
{
    // Cleared first, so every failure below leaves an empty name.
    name.clear();
    // The byte length of DeviceID sizes the wide buffer, so every narrow character has a wide
    // slot.
    WCHAR deviceId[sizeof(displayDevice.DeviceID)] = {};
    MultiByteToWideChar(CP_ACP, 0, displayDevice.DeviceID, -1, deviceId, static_cast<int>(sizeof(displayDevice.DeviceID)));
    const std::wstring model = GetDeviceIdModel(deviceId);

    // Any success, S_FALSE included, is balanced by CoUninitialize at the end. A failure, such as
    // a thread already in another apartment model, skips that call, but the WMI calls are still
    // tried.
    const HRESULT comResult = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* monitors = nullptr;
    if (SUCCEEDED(CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER, kWbemLocatorInterface,
                                   reinterpret_cast<void**>(&locator))) &&
        locator) {
        BSTR space = SysAllocString(L"ROOT\\WMI");
        BSTR language = SysAllocString(L"WQL");
        BSTR query = SysAllocString(L"SELECT * FROM WmiMonitorID");
        if (SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
            services &&
            SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
            SUCCEEDED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                          nullptr, &monitors)) &&
            monitors) {
            for (;;) {
                IWbemClassObject* monitor = nullptr;
                ULONG returned = 0;
                // Next waits without limit for each instance; an error or an empty batch ends the
                // search.
                if (FAILED(monitors->Next(WBEM_INFINITE, 1, &monitor, &returned)) || returned == 0 || !monitor)
                    break;
                VARIANT instance;
                VariantInit(&instance);
                const bool matches = SUCCEEDED(monitor->Get(L"InstanceName", 0, &instance, nullptr, nullptr)) &&
                                     instance.vt == VT_BSTR && instance.bstrVal &&
                                     GetDeviceIdModel(instance.bstrVal) == model;
                VariantClear(&instance);
                if (matches)
                    name = ReadFriendlyName(monitor);
                monitor->Release();
                // The instance is released before leaving, so the first matching instance ends the
                // loop without holding a reference.
                if (matches)
                    break;
            }
        }
        SysFreeString(query);
        SysFreeString(language);
        SysFreeString(space);
    }
    // The enumerator, service and locator are released in reverse order of creation, each only
    // when it is held.
    ReleaseIfHeld(monitors);
    ReleaseIfHeld(services);
    ReleaseIfHeld(locator);
    if (SUCCEEDED(comResult))
        CoUninitialize();
}
