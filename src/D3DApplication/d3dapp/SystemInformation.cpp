/*
 * Turns what Windows and the processor report into readable text. ReadWindowsVersionRecord gathers
 * the version, native processor architecture, product type and R2 flag into one record.
 * FormatOSDisplayString picks a name builder by major version and adds service pack, build and
 * bitness; GetOSDisplayString and GetOSDescription chain the two with an empty-text or fixed-text
 * fallback. ReadCpuIdRecord collects the cpuid leaves that FormatProcessorLine and
 * FormatProcessorFeatures render, and the last two functions ask Direct3D about the default HAL
 * adapter's formats.
 */
#include "d3dapp/SystemInformation.h"

#include "SystemLibrary.h"

#include <cpuid.h>

#include <algorithm>
#include <cstring>

namespace {

// Pairs a GetProductInfo product type with the edition text appended after the version name.
struct EditionName
{
    DWORD productType;
    const char* name;
};

// Used for major version 10; a type missing here adds no edition text.
const EditionName kWindows10Editions[] = {
    {4, "Enterprise"},
    {27, "Enterprise N"},
    {48, "Pro"},
    {49, "Pro N"},
    {70, "Enterprise E"},
    {72, "Enterprise Evaluation "},
    {84, "Enterprise N Evaluation "},
    {98, "Home N"},
    {99, "Home China"},
    {100, "Home Single Language"},
    {101, "Home"},
    {121, "Education"},
    {122, "Education N"},
    {123, "IoT Core"},
    {125, "Enterprise 2015 LTSB "},
    {126, "Enterprise 2015 LTSB N"},
    {129, "Enterprise 2015 LTSB Evaluation"},
    {130, "nterprise 2015 LTSB N Evaluation"},
    {161, "Pro for Workstations"},
    {162, "Pro for Workstations N"},
};

// Used for major version 6 in the same way.
const EditionName kWindows6Editions[] = {
    {1, "Ultimate Edition"},
    {2, "Home Basic Edition"},
    {3, "Home Premium Edition"},
    {4, "Enterprise Edition"},
    {6, "Business Edition"},
    {7, "Standard Edition"},
    {8, "Datacenter Edition"},
    {9, "Small Business Server"},
    {10, "Enterprise Edition"},
    {11, "Starter Edition"},
    {12, "Datacenter Edition (core installation)"},
    {13, "Standard Edition (core installation)"},
    {14, "Enterprise Edition (core installation)"},
    {15, "Enterprise Edition for Itanium-based Systems"},
    {17, "Web Server Edition"},
    {18, "Cluster Server Edition"},
    {25, "Small Business Server Premium Edition"},
    {48, "Professional"},
};

// Returns the first entry whose type matches exactly, or an empty string, so an unknown type
// leaves the version prefix with its trailing space, such as "Windows 7 ".
template <size_t N> const char* EditionOf(const EditionName (&table)[N], DWORD productType)
{
    for (const EditionName& entry : table)
        if (entry.productType == productType)
            return entry.name;
    return "";
}

// Builds the NT 5 names from minor version, product type, suite mask and architecture; any other
// minor version gives an empty name.
std::string Windows5Name(const WindowsVersionRecord& record)
{
    const OSVERSIONINFOEXA& v = record.version;
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    const WORD suite = v.wSuiteMask;
    std::string text;
    if (v.dwMinorVersion == 2) {
        if (record.serverR2 != 0)
            text += "Windows Server 2003 R2, ";
        else if (suite & VER_SUITE_STORAGE_SERVER)
            text += "Windows Storage Server 2003";
        else if (suite & VER_SUITE_WH_SERVER)
            text += "Windows Home Server";
        else if (workstation && record.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            text += "Windows XP Professional x64 Edition";
        else
            text += "Windows Server 2003, ";
        // Servers get a suffix chosen first by architecture, then by the first matching suite bit,
        // so datacenter wins over enterprise; a non-R2 AMD64 server with the enterprise bit gives
        // "Windows Server 2003, Enterprise x64 Edition".
        if (!workstation) {
            if (record.processorArchitecture == PROCESSOR_ARCHITECTURE_IA64) {
                if (suite & VER_SUITE_DATACENTER)
                    text += "Datacenter Edition for Itanium-based Systems";
                else if (suite & VER_SUITE_ENTERPRISE)
                    text += "Enterprise Edition for Itanium-based Systems";
            } else if (record.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
                if (suite & VER_SUITE_DATACENTER)
                    text += "Datacenter x64 Edition";
                else if (suite & VER_SUITE_ENTERPRISE)
                    text += "Enterprise x64 Edition";
                else
                    text += "Standard x64 Edition";
            } else {
                // The compute-cluster bit is tested first, so it wins over the datacenter and
                // enterprise bits.
                if (suite & VER_SUITE_COMPUTE_SERVER)
                    text += "Compute Cluster Edition";
                else if (suite & VER_SUITE_DATACENTER)
                    text += "Datacenter Edition";
                else if (suite & VER_SUITE_ENTERPRISE)
                    text += "Enterprise Edition";
                else if (suite & VER_SUITE_BLADE)
                    text += "Web Edition";
                else
                    text += "Standard Edition";
            }
        }
    } else if (v.dwMinorVersion == 1) {
        text += "Windows XP ";
        text += (suite & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional";
    } else if (v.dwMinorVersion == 0) {
        text += "Windows 2000 ";
        if (workstation)
            text += "Professional";
        else if (suite & VER_SUITE_DATACENTER)
            text += "Datacenter Server";
        else if (suite & VER_SUITE_ENTERPRISE)
            text += "Advanced Server";
        else
            text += "Server";
    }
    return text;
}

// The prefix comes from the minor version and the workstation flag; any other minor version still
// gets the edition, and minor 1, workstation, product type 3 gives "Windows 7 Home Premium
// Edition".
std::string Windows6Name(const WindowsVersionRecord& record)
{
    const OSVERSIONINFOEXA& v = record.version;
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    std::string text;
    switch (v.dwMinorVersion) {
    case 0:
        text += workstation ? "Windows Vista " : "Windows Server 2008 ";
        break;
    case 1:
        text += workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
        break;
    case 2:
        text += workstation ? "Windows 8 " : "Windows Server 2008 R2 ";
        break;
    case 3:
        text += workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ";
        break;
    default:
        break;
    }
    return text + EditionOf(kWindows6Editions, record.productType);
}

std::string Windows10Name(const WindowsVersionRecord& record)
{
    const OSVERSIONINFOEXA& v = record.version;
    std::string text;
    // Only minor version 0 gets a prefix; workstation builds below 22000 are named Windows 10 and
    // later ones Windows 11, so build 22631 with product type 48 gives "Windows 11 Pro".
    if (v.dwMinorVersion == 0) {
        if (v.wProductType != VER_NT_WORKSTATION)
            text += "Windows Server 2016 ";
        else
            text += v.dwBuildNumber < 22000 ? "Windows 10 " : "Windows 11 ";
    }
    return text + EditionOf(kWindows10Editions, record.productType);
}

// GetModuleHandleA finds only a module that is already loaded and adds no reference; a missing
// module or export gives null, and the cast goes through void* to reach the function pointer type.
template <typename Function> Function LookUp(const char* library, const char* name)
{
    HMODULE module = GetModuleHandleA(library);
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

void ReadCpuId(unsigned leaf, unsigned registers[4])
{
    __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
}

} // namespace

bool ReadWindowsVersionRecord(WindowsVersionRecord* record)
{
    // Zeroing first leaves productType and serverR2 at 0 when their calls are absent; 0 is in
    // neither edition table, so no edition text is added.
    std::memset(record, 0, sizeof(*record));
    record->version.dwOSVersionInfoSize = sizeof(record->version);
    // Setting the size to the extended struct makes GetVersionExA fill the product type, suite
    // mask and service pack fields as well.
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&record->version)))
        return false;

    SYSTEM_INFO info = {};
    // GetNativeSystemInfo, when present, reports the machine's own architecture to a 32-bit
    // process under WOW64, where GetSystemInfo reports the process's.
    const auto getNativeSystemInfo = LookUp<void(WINAPI*)(LPSYSTEM_INFO)>("kernel32.dll", "GetNativeSystemInfo");
    if (getNativeSystemInfo)
        getNativeSystemInfo(&info);
    else
        GetSystemInfo(&info);
    record->processorArchitecture = info.wProcessorArchitecture;

    const auto getProductInfo =
        LookUp<BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD)>("kernel32.dll", "GetProductInfo");
    if (getProductInfo)
        getProductInfo(record->version.dwMajorVersion, record->version.dwMinorVersion, 0, 0, &record->productType);
    // Nonzero on Server 2003 R2, which Windows5Name checks before the other 2003 names.
    record->serverR2 = GetSystemMetrics(SM_SERVERR2);
    return true;
}

bool FormatOSDisplayString(const WindowsVersionRecord& record, char text[kOSDisplayStringLength])
{
    const OSVERSIONINFOEXA& v = record.version;
    text[0] = '\0';
    // Only NT systems from version 5 on are named; any other system returns false with empty text.
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion < 5)
        return false;

    std::string description = "Microsoft ";
    // Major versions 7 to 9 and above 10 get no name, only "Microsoft " followed by the service
    // pack, build and bitness.
    if (v.dwMajorVersion == 10)
        description += Windows10Name(record);
    else if (v.dwMajorVersion == 6)
        description += Windows6Name(record);
    else if (v.dwMajorVersion == 5)
        description += Windows5Name(record);

    if (v.szCSDVersion[0] != '\0') {
        description += " ";
        // strnlen bounds the copy by the array, so a service pack string without a terminator is
        // not read past its end.
        description.append(v.szCSDVersion, strnlen(v.szCSDVersion, sizeof(v.szCSDVersion)));
    }
    // Example: major 6, minor 1, workstation, type 48, "Service Pack 1", build 7601 on AMD64 gives
    // "Microsoft Windows 7 Professional Service Pack 1 (build 7601), 64-bit".
    description += " (build " + std::to_string(static_cast<int>(v.dwBuildNumber)) + ")";
    // The bitness suffix is added from major version 6 on; architectures other than the two below
    // add nothing.
    if (v.dwMajorVersion > 5) {
        if (record.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            description += ", 64-bit";
        else if (record.processorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
            description += ", 32-bit";
    }
    // Longer descriptions are cut to kOSDisplayStringLength - 1 characters, so the terminator
    // always fits.
    const size_t length = std::min(description.size(), kOSDisplayStringLength - 1);
    std::memcpy(text, description.data(), length);
    text[length] = '\0';
    return true;
}

bool GetOSDisplayString(char text[kOSDisplayStringLength])
{
    WindowsVersionRecord record;
    if (!ReadWindowsVersionRecord(&record)) {
        text[0] = '\0';
        return false;
    }
    return FormatOSDisplayString(record, text);
}

std::string GetOSDescription()
{
    char text[kOSDisplayStringLength];
    // Any failure, including a version too old to name, gives the fixed text.
    return GetOSDisplayString(text) ? std::string(text) : std::string("Unsupported Windows version");
}

bool GetRtlVersion(OSVERSIONINFOEXA* version)
{
    // The library reference taken here is freed on each way out, after RtlGetVersion has been
    // called.
    HMODULE ntdll = LoadSystemLibrary("ntdll.dll");
    if (!ntdll)
        return false;
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    const auto rtlGetVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!rtlGetVersion) {
        FreeLibrary(ntdll);
        return false;
    }
    OSVERSIONINFOEXW wide = {};
    wide.dwOSVersionInfoSize = sizeof(wide);
    // The status RtlGetVersion returns is not checked; the zeroed struct leaves zeros in any field
    // it does not fill.
    rtlGetVersion(&wide);
    FreeLibrary(ntdll);

    // Only size, version numbers, build, platform and service pack text are written; the caller's
    // other fields keep their values.
    version->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    version->dwMajorVersion = wide.dwMajorVersion;
    version->dwMinorVersion = wide.dwMinorVersion;
    version->dwBuildNumber = wide.dwBuildNumber;
    version->dwPlatformId = wide.dwPlatformId;
    // Each wide character keeps only its low byte, so ASCII service pack text comes through
    // unchanged and other characters do not; the last byte is then forced to a terminator.
    for (size_t i = 0; i < sizeof(version->szCSDVersion); ++i)
        version->szCSDVersion[i] = static_cast<char>(wide.szCSDVersion[i] & 0xFF);
    version->szCSDVersion[sizeof(version->szCSDVersion) - 1] = '\0';
    return true;
}

CpuIdRecord ReadCpuIdRecord()
{
    CpuIdRecord record = {};
    unsigned r[4];
    // Leaf 0 gives the highest standard leaf in EAX and the vendor text split over EBX, EDX and
    // ECX, copied in that order to form 12 characters such as "GenuineIntel".
    ReadCpuId(0, r);
    record.maxStandardLeaf = r[0];
    std::memcpy(record.vendor, &r[1], 4);
    std::memcpy(record.vendor + 4, &r[3], 4);
    std::memcpy(record.vendor + 8, &r[2], 4);
    // Leaves above the reported maximum are never queried; their fields stay zero from the
    // initializer, which the formatters read as no features.
    if (record.maxStandardLeaf >= 1) {
        ReadCpuId(1, r);
        record.leaf1Ecx = r[2];
        record.leaf1Edx = r[3];
    }
    ReadCpuId(0x80000000u, r);
    record.maxExtendedLeaf = r[0];
    if (record.maxExtendedLeaf >= 0x80000001u) {
        ReadCpuId(0x80000001u, r);
        record.extendedLeaf1Edx = r[3];
    }
    // Leaves 0x80000002 to 0x80000004 each give 16 bytes of the 48-byte brand string, in EAX, EBX,
    // ECX, EDX order.
    if (record.maxExtendedLeaf >= 0x80000004u)
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            ReadCpuId(0x80000002u + leaf, r);
            std::memcpy(record.brand + leaf * 16, r, 16);
        }
    return record;
}

std::string FormatProcessorLine(const CpuIdRecord& record)
{
    const std::string vendor(record.vendor, strnlen(record.vendor, sizeof(record.vendor)));
    // Without the brand leaves only the vendor is shown, as in "CPU: AuthenticAMD".
    if (record.maxExtendedLeaf < 0x80000004u)
        return "CPU: " + vendor + "\n";
    std::string brand(record.brand, strnlen(record.brand, sizeof(record.brand)));
    // Trailing spaces are trimmed; an all-space brand has no other character, so npos erases it
    // all and the line becomes "CPU:  (GenuineIntel)".
    const size_t end = brand.find_last_not_of(' ');
    brand.erase(end == std::string::npos ? 0 : end + 1);
    return "CPU: " + brand + " (" + vendor + ")\n";
}

std::string FormatProcessorFeatures(const CpuIdRecord& record)
{
    std::string features;
    // A processor without leaf 1 has no feature bits to report, so the list is empty.
    if (record.maxStandardLeaf < 1)
        return features;
    const std::string vendor(record.vendor, strnlen(record.vendor, sizeof(record.vendor)));
    const bool intel = vendor == "GenuineIntel";
    const bool amd = vendor == "AuthenticAMD";
    // Each name carries its own trailing space: EDX bits 0, 23, 25, 26 and ECX bit 0 set give "FPU
    // MMX SSE SSE2 SSE3 ", in the fixed order below, not bit order.
    const auto add = [&features](unsigned value, int bit, const char* name) {
        if (value & (1u << bit))
            features += name;
    };
    add(record.leaf1Edx, 0, "FPU ");
    add(record.leaf1Edx, 23, "MMX ");
    add(record.leaf1Edx, 25, "SSE ");
    add(record.leaf1Edx, 26, "SSE2 ");
    add(record.leaf1Ecx, 0, "SSE3 ");
    // SSSE3 and EST are tested only for the Intel vendor string.
    if (intel) {
        add(record.leaf1Ecx, 9, "SSSE3 ");
        add(record.leaf1Ecx, 7, "EST ");
    }
    add(record.leaf1Edx, 28, "HTT ");
    // The AMD extended bits are read only when leaf 0x80000001 was queried.
    if (amd && record.maxExtendedLeaf >= 0x80000001u) {
        add(record.extendedLeaf1Edx, 31, "3DNow! ");
        add(record.extendedLeaf1Edx, 30, "Ex3DNow! ");
        add(record.extendedLeaf1Edx, 22, "MmxExt ");
    }
    return features;
}

// Both checks ask only about the default adapter's HAL device, with adapterFormat as the display
// mode format to test against.
bool IsTextureFormatSupported(IDirect3D9* direct3D, D3DFORMAT adapterFormat, DWORD usage, D3DFORMAT format)
{
    return SUCCEEDED(direct3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, adapterFormat, usage,
                                                 D3DRTYPE_TEXTURE, format));
}

bool IsDepthFormatSupported(IDirect3D9* direct3D, D3DFORMAT adapterFormat, D3DFORMAT format)
{
    // Depth formats are checked as depth-stencil surfaces, not as textures.
    return SUCCEEDED(direct3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, adapterFormat,
                                                 D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format));
}
