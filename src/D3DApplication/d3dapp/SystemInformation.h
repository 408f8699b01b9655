// The machine descriptions the system-information log is made of: the Windows edition text,
// the processor's identity and features, and the single format probes. Each text is built
// from a record, so the tables can be checked with any version or processor; the readers of
// the real records are separate. Nothing here logs.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <string>

constexpr size_t kOSDisplayStringLength = 256;

// What the edition text is made from.
struct WindowsVersionRecord
{
    OSVERSIONINFOEXA version;
    WORD processorArchitecture; // PROCESSOR_ARCHITECTURE_* of the native system
    DWORD productType;          // GetProductInfo's product type, 0 when unknown
    int serverR2;               // GetSystemMetrics(SM_SERVERR2)
};

// The running system's record; false when GetVersionExA fails.
bool ReadWindowsVersionRecord(WindowsVersionRecord* record);
// "Microsoft Windows ... (build n), 64-bit" into text (at most 255 characters); false for a
// system that is not NT or older than version 5.
bool FormatOSDisplayString(const WindowsVersionRecord& record, char text[kOSDisplayStringLength]);
bool GetOSDisplayString(char text[kOSDisplayStringLength]);
// The edition text, or "Unsupported Windows version".
std::string GetOSDescription();
// RtlGetVersion's major, minor, build, platform and service-pack text, in a record whose size
// member reads 156; false when ntdll.dll or the function is missing.
bool GetRtlVersion(OSVERSIONINFOEXA* version);

// What CPUID reports of the processor.
struct CpuIdRecord
{
    char vendor[13];
    unsigned maxStandardLeaf;
    unsigned maxExtendedLeaf;
    char brand[49]; // leaves 0x80000002 to 0x80000004, when they exist
    unsigned leaf1Ecx;
    unsigned leaf1Edx;
    unsigned extendedLeaf1Edx;
};

CpuIdRecord ReadCpuIdRecord();
// "CPU: <brand> (<vendor>)\n" with the brand's trailing blanks removed, or "CPU: <vendor>\n"
// without a brand text.
std::string FormatProcessorLine(const CpuIdRecord& record);
// The feature names ("FPU MMX SSE ..."), each followed by a blank; empty without leaf 1.
std::string FormatProcessorFeatures(const CpuIdRecord& record);

// Whether adapter 0's HAL device accepts the format for a texture of that usage, respectively
// as a depth-stencil surface, on the adapter format.
bool IsTextureFormatSupported(IDirect3D9* direct3D, D3DFORMAT adapterFormat, DWORD usage, D3DFORMAT format);
bool IsDepthFormatSupported(IDirect3D9* direct3D, D3DFORMAT adapterFormat, D3DFORMAT format);
