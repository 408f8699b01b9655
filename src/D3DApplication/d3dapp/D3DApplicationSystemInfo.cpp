/*
 * Writes diagnostic lines to the log. LogSystemInformation covers the clock, processor, OS,
 * administrator rights and screensaver settings. LogAdapterIdentifier and LogDeviceCaps print an
 * adapter's identity and the caps kept in m_d3dCaps. The two format functions test fixed format
 * lists against the adapter and return how many it supports. Failed system queries are logged or
 * their lines skipped, and no application state is changed.
 */
#include "d3dapp/D3DApplication.h"

#include "CpuSpeed.h"
#include "D3DFormatName.h"
#include "Engine/Clock.h"
#include "Log.h"
#include "d3dapp/SystemInformation.h"

#include <powrprof.h>

#include <memory>
#include <new>

namespace {

// One record per logical processor, as CallNtPowerInformation(ProcessorInformation) fills it.
struct ProcessorPowerRecord
{
    ULONG Number;
    // Only MaxMhz and CurrentMhz are logged. The other fields keep each record six ULONGs wide, so
    // the buffer size matches what the call writes.
    ULONG MaxMhz;
    ULONG CurrentMhz;
    ULONG MhzLimit;
    ULONG MaxIdleState;
    ULONG CurrentIdleState;
};

// Texture formats are tried in this order, and each supported one is logged under the name
// GetD3DFormatName gives.
const D3DFORMAT kLoggedTextureFormats[] = {
    D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
    D3DFMT_R3G3B2, D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_A8P8,     D3DFMT_P8,       D3DFMT_L8,
    D3DFMT_A8L8,   D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,
    D3DFMT_UYVY,   D3DFMT_YUY2,     D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
};

struct NamedFormat
{
    D3DFORMAT format;
    const char* name;
};

// Depth formats carry their own printed names.
const NamedFormat kLoggedDepthFormats[] = {
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE"},
    {D3DFMT_D32, "D3DFMT_D32"},
    {D3DFMT_D15S1, "D3DFMT_D15S1"},
    {D3DFMT_D24S8, "D3DFMT_D24S8"},
    {D3DFMT_D16, "D3DFMT_D16"},
    {D3DFMT_D24X8, "D3DFMT_D24X8"},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4"},
    {D3DFMT_D32F_LOCKABLE, "D3DFMT_D32F_LOCKABLE"},
    {D3DFMT_D24FS8, "D3DFMT_D24FS8"},
};

void LogProcessorClocks()
{
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    const DWORD count = info.dwNumberOfProcessors;
    // Allocates one record per processor that GetSystemInfo reports. If the allocation fails, the
    // clock lines are skipped without a message.
    std::unique_ptr<ProcessorPowerRecord[]> records(new (std::nothrow) ProcessorPowerRecord[count]);
    if (!records)
        return;
    const LONG status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, records.get(),
                                               static_cast<ULONG>(sizeof(ProcessorPowerRecord) * count));
    // A status of 0 is success. Any other status falls back to a single estimated speed from
    // GetCpuSpeedMHz.
    if (status == 0) {
        for (DWORD i = 0; i < count; ++i)
            LogPrintf(&g_Log, " core %i frequency: current %u Mhz, maximum %u Mhz\n", static_cast<int>(i),
                      static_cast<unsigned>(records[i].CurrentMhz), static_cast<unsigned>(records[i].MaxMhz));
    } else {
        LogPrintf(&g_Log, "CallNtPowerInformation call failed (error: %x).\n", static_cast<unsigned>(status));
        LogPrintf(&g_Log, "CPU ~ %i Mhz.\n", GetCpuSpeedMHz());
    }
}

// Checks whether the caller's token holds the built-in Administrators group. With a null token
// CheckTokenMembership uses the calling thread's token. Under UAC an unelevated process holds the
// group only for deny checks, so it reports no. Any failure counts as no.
bool IsUserAdministrator()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // The two sub-authorities, the built-in domain and its Administrators alias, name the group.
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    // Once allocation succeeds, the SID is freed whether or not the membership check worked.
    FreeSid(administrators);
    return member != FALSE;
}

void LogCap(const char* name, DWORD value)
{
    LogPrintf(&g_Log, "%s = %u\n", name, static_cast<unsigned>(value));
}

} // namespace

void CD3DApplication::LogSystemInformation()
{
    SYSTEMTIME now;
    GetClockLocalTime(&now);
    // Prints day, month and year, then the weekday number with 0 for Sunday, then the time.
    LogPrintf(&g_Log, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth, now.wYear,
              now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);

    const CpuIdRecord processor = ReadCpuIdRecord();
    LogPrintf(&g_Log, "%s", FormatProcessorLine(processor).c_str());
    const std::string features = FormatProcessorFeatures(processor);
    // The feature line is skipped when the processor reports none.
    if (!features.empty())
        LogPrintf(&g_Log, " features: %s\n", features.c_str());

    LogProcessorClocks();

    LogPrintf(&g_Log, "%s\n", GetOSDescription().c_str());
    LogPrintf(&g_Log, "User has administrative rights: %s\n", IsUserAdministrator() ? "yes" : "no");

    BOOL screensaverActive = FALSE;
    // Each screensaver setting is logged only when it can be read.
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &screensaverActive, 0))
        LogPrintf(&g_Log, "Screensaver active: %s\n", screensaverActive ? "yes" : "no");
    int screensaverTimeout = 0;
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &screensaverTimeout, 0))
        LogPrintf(&g_Log, "Screensaver timeout: %i\n", screensaverTimeout);
}

// The driver version's high part holds product and version, the low part subversion and build.
// HighPart 0x00080011 and LowPart 0x000C1234 print product 8, version 17.12 and build 4660.
void CD3DApplication::LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier)
{
    const DWORD high = static_cast<DWORD>(identifier.DriverVersion.HighPart);
    const DWORD low = identifier.DriverVersion.LowPart;
    LogPrintf(&g_Log, "Adapter description: %s\n", identifier.Description);
    // Converts bytes to megabytes, so 536870912 prints 512.
    LogPrintf(&g_Log, "Free video memory: %uMB\n", static_cast<unsigned>(GetFreeVideoMemory() / 1048576));
    LogPrintf(&g_Log, "Chipset VendorId: %u(%x)\n", static_cast<unsigned>(identifier.VendorId),
              static_cast<unsigned>(identifier.VendorId));
    LogPrintf(&g_Log, "Chipset DeviceId: %u(%x)\n", static_cast<unsigned>(identifier.DeviceId),
              static_cast<unsigned>(identifier.DeviceId));
    LogPrintf(&g_Log, "Chipset SubSysId: %u(%x)\n", static_cast<unsigned>(identifier.SubSysId),
              static_cast<unsigned>(identifier.SubSysId));
    LogPrintf(&g_Log, "Chipset Revision: %u(%x)\n", static_cast<unsigned>(identifier.Revision),
              static_cast<unsigned>(identifier.Revision));
    LogPrintf(&g_Log, "Driver description: %s\n", identifier.Driver);
    LogPrintf(&g_Log, "Driver WHQLLevel: %u\n", static_cast<unsigned>(identifier.WHQLLevel));
    LogPrintf(&g_Log, "Product ID: %u\n", static_cast<unsigned>(HIWORD(high)));
    LogPrintf(&g_Log, "Version: %u.%u\n", static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)));
    LogPrintf(&g_Log, "Build: %u\n", static_cast<unsigned>(LOWORD(low)));
}

void CD3DApplication::LogDeviceCaps()
{
    // Logs m_d3dCaps, which Create fills from adapter 0's first device.
    const D3DCAPS9& c = m_d3dCaps;
    LogCap("Caps", c.Caps);
    LogCap("Caps2", c.Caps2);
    LogCap("Caps3", c.Caps3);
    LogCap("CursorCaps", c.CursorCaps);
    LogCap("DevCaps", c.DevCaps);
    LogCap("PrimitiveMiscCaps", c.PrimitiveMiscCaps);
    LogCap("RasterCaps", c.RasterCaps);
    LogCap("ZCmpCaps", c.ZCmpCaps);
    LogCap("SrcBlendCaps", c.SrcBlendCaps);
    LogCap("DestBlendCaps", c.DestBlendCaps);
    LogCap("AlphaCmpCaps", c.AlphaCmpCaps);
    LogCap("ShadeCaps", c.ShadeCaps);
    LogCap("TextureCaps", c.TextureCaps);
    LogCap("TextureFilterCaps", c.TextureFilterCaps);
    LogCap("CubeTextureFilterCaps", c.CubeTextureFilterCaps);
    LogCap("VolumeTextureFilterCaps", c.VolumeTextureFilterCaps);
    LogCap("TextureAddressCaps", c.TextureAddressCaps);
    LogCap("VolumeTextureAddressCaps", c.VolumeTextureAddressCaps);
    LogCap("LineCaps", c.LineCaps);
    LogCap("MaxTextureWidth", c.MaxTextureWidth);
    LogCap("MaxTextureHeight", c.MaxTextureHeight);
    LogCap("MaxVolumeExtent", c.MaxVolumeExtent);
    LogCap("MaxTextureRepeat", c.MaxTextureRepeat);
    LogCap("MaxTextureAspectRatio", c.MaxTextureAspectRatio);
    LogCap("MaxAnisotropy", c.MaxAnisotropy);
    LogPrintf(&g_Log, "MaxVertexW = %f\n", c.MaxVertexW);
    LogPrintf(&g_Log, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", c.GuardBandLeft, c.GuardBandTop,
              c.GuardBandRight, c.GuardBandBottom);
    LogPrintf(&g_Log, "ExtentsAdjust = %f\n", c.ExtentsAdjust);
    LogCap("StencilCaps", c.StencilCaps);
    LogCap("FVFCaps", c.FVFCaps);
    LogCap("TextureOpCaps", c.TextureOpCaps);
    LogCap("MaxTextureBlendStages", c.MaxTextureBlendStages);
    LogCap("MaxSimultaneousTextures", c.MaxSimultaneousTextures);
    LogCap("VertexProcessingCaps", c.VertexProcessingCaps);
    LogCap("MaxActiveLights", c.MaxActiveLights);
    LogCap("MaxUserClipPlanes", c.MaxUserClipPlanes);
    LogCap("MaxVertexBlendMatrices", c.MaxVertexBlendMatrices);
    LogCap("MaxVertexBlendMatrixIndex", c.MaxVertexBlendMatrixIndex);
    // The point size is a float; its line shows the whole pixels.
    LogCap("MaxPointSize", c.MaxPointSize > 0.0f ? static_cast<DWORD>(c.MaxPointSize) : 0);
    LogCap("MaxPrimitiveCount", c.MaxPrimitiveCount);
    LogCap("MaxVertexIndex", c.MaxVertexIndex);
    LogCap("MaxStreams", c.MaxStreams);
    LogCap("MaxStreamStride", c.MaxStreamStride);
    // Shader versions keep the major number in bits 8-15 and the minor in bits 0-7, so 0xFFFE0300
    // prints 3.0.
    LogPrintf(&g_Log, "VertexShaderVersion = %u.%u\n", static_cast<unsigned>((c.VertexShaderVersion >> 8) & 0xFF),
              static_cast<unsigned>(c.VertexShaderVersion & 0xFF));
    LogCap("MaxVertexShaderConst", c.MaxVertexShaderConst);
    LogPrintf(&g_Log, "PixelShaderVersion = %u.%u\n", static_cast<unsigned>((c.PixelShaderVersion >> 8) & 0xFF),
              static_cast<unsigned>(c.PixelShaderVersion & 0xFF));
    LogPrintf(&g_Log, "PixelShader1xMaxValue = %f\n", c.PixelShader1xMaxValue);
    LogCap("DevCaps2", c.DevCaps2);
    LogCap("MasterAdapterOrdinal", c.MasterAdapterOrdinal);
    LogCap("AdapterOrdinalInGroup", c.AdapterOrdinalInGroup);
    LogCap("NumberOfAdaptersInGroup", c.NumberOfAdaptersInGroup);
    LogCap("DeclTypes", c.DeclTypes);
    LogCap("NumSimultaneousRTs", c.NumSimultaneousRTs);
    LogCap("StretchRectFilterCaps", c.StretchRectFilterCaps);
    LogCap("VS20Caps.Caps", c.VS20Caps.Caps);
    // These fields are signed, so they print with %i instead of through LogCap.
    LogPrintf(&g_Log, "VS20Caps.DynamicFlowControlDepth = %i\n", c.VS20Caps.DynamicFlowControlDepth);
    LogPrintf(&g_Log, "VS20Caps.NumTemps = %i\n", c.VS20Caps.NumTemps);
    LogPrintf(&g_Log, "VS20Caps.StaticFlowControlDepth = %i\n", c.VS20Caps.StaticFlowControlDepth);
    LogCap("PS20Caps.Caps", c.PS20Caps.Caps);
    LogPrintf(&g_Log, "PS20Caps.DynamicFlowControlDepth = %i\n", c.PS20Caps.DynamicFlowControlDepth);
    LogPrintf(&g_Log, "PS20Caps.NumTemps = %i\n", c.PS20Caps.NumTemps);
    LogPrintf(&g_Log, "PS20Caps.StaticFlowControlDepth = %i\n", c.PS20Caps.StaticFlowControlDepth);
    LogPrintf(&g_Log, "PS20Caps.NumInstructionSlots = %i\n", c.PS20Caps.NumInstructionSlots);
    LogCap("VertexTextureFilterCaps", c.VertexTextureFilterCaps);
    LogCap("MaxVShaderInstructionsExecuted", c.MaxVShaderInstructionsExecuted);
    LogCap("MaxPShaderInstructionsExecuted", c.MaxPShaderInstructionsExecuted);
    LogCap("MaxVertexShader30InstructionSlots", c.MaxVertexShader30InstructionSlots);
    LogCap("MaxPixelShader30InstructionSlots", c.MaxPixelShader30InstructionSlots);
}

// Returns how many listed formats the adapter format supports for the given usage. When none are
// supported it logs nothing and returns 0.
int CD3DApplication::LogSupportedTextureFormats(DWORD usage, D3DFORMAT adapterFormat)
{
    int count = 0;
    for (D3DFORMAT format : kLoggedTextureFormats)
        if (IsTextureFormatSupported(m_pD3D, adapterFormat, usage, format)) {
            LogPrintf(&g_Log, "%s\n", GetD3DFormatName(format));
            ++count;
        }
    return count;
}

// Works like the texture list but without a usage. Each line prints the table's own name.
int CD3DApplication::LogSupportedDepthFormats(D3DFORMAT adapterFormat)
{
    int count = 0;
    for (const NamedFormat& entry : kLoggedDepthFormats)
        if (IsDepthFormatSupported(m_pD3D, adapterFormat, entry.format)) {
            LogPrintf(&g_Log, "%s\n", entry.name);
            ++count;
        }
    return count;
}
