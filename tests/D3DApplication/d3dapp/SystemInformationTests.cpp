/*
 * Checks the text that describes the machine: the Windows edition string built from a version
 * record, the processor line and feature list built from a CPUID record, and the blocks the
 * application writes to its log for the system, the adapter, the device caps and the formats
 * adapter zero accepts. The two helpers fill the records by hand, so each case fixes every field
 * the formatters read. A few checks run on the live machine instead and only test the shape of the
 * text. The log tests take a mark before the call and read back only the lines written after it.
 */
#include "FrameworkTest.h"
#include "d3dapp/SystemInformation.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds an NT-platform version record with every other field zeroed; serverR2 defaults to 0, so
// only the one case that needs it passes it.
WindowsVersionRecord Version(DWORD major, DWORD minor, DWORD build, BYTE productKind, WORD suite,
                             const char* servicePack, WORD architecture, DWORD productType, int serverR2 = 0)
{
    WindowsVersionRecord record = {};
    record.version.dwOSVersionInfoSize = sizeof(record.version);
    record.version.dwMajorVersion = major;
    record.version.dwMinorVersion = minor;
    record.version.dwBuildNumber = build;
    // Every record starts on the NT platform; the Windows 98 case overrides this afterwards to
    // reach the refused platform.
    record.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    record.version.wProductType = productKind;
    record.version.wSuiteMask = suite;
    // Copying at most one byte less than the buffer keeps the last byte of the zero-initialised
    // record as the terminator, so an overlong service pack string is cut rather than left
    // unterminated.
    std::strncpy(record.version.szCSDVersion, servicePack, sizeof(record.version.szCSDVersion) - 1);
    record.processorArchitecture = architecture;
    record.productType = productType;
    record.serverR2 = serverR2;
    return record;
}

TEST(WindowsEdition, IsDescribedFromTheVersionRecord)
{
    const BYTE ws = VER_NT_WORKSTATION;
    const BYTE server = VER_NT_SERVER;
    const WORD x64 = PROCESSOR_ARCHITECTURE_AMD64;
    const WORD x86 = PROCESSOR_ARCHITECTURE_INTEL;
    const WORD ia64 = PROCESSOR_ARCHITECTURE_IA64;
    struct Case
    {
        WindowsVersionRecord record;
        const char* text;
    };
    // Each case pairs a record with the exact expected text. On the same version 10.0, build 21999
    // is still described as Windows 10 while 22621 is Windows 11. Itanium records and the 5.x
    // records get no bitness suffix.
    const Case cases[] = {
        {Version(10, 0, 22621, ws, 0, "", x64, 48), "Microsoft Windows 11 Pro (build 22621), 64-bit"},
        {Version(10, 0, 21999, ws, 0, "", x86, 101), "Microsoft Windows 10 Home (build 21999), 32-bit"},
        {Version(10, 0, 19045, ws, 0, "", x64, 72),
         "Microsoft Windows 10 Enterprise Evaluation  (build 19045), 64-bit"},
        {Version(10, 0, 19045, ws, 0, "", x64, 130),
         "Microsoft Windows 10 nterprise 2015 LTSB N Evaluation (build 19045), 64-bit"},
        {Version(10, 0, 17763, server, 0, "", x64, 7), "Microsoft Windows Server 2016  (build 17763), 64-bit"},
        {Version(6, 2, 9200, server, 0, "", x64, 7),
         "Microsoft Windows Server 2008 R2 Standard Edition (build 9200), 64-bit"},
        {Version(6, 1, 7601, ws, 0, "Service Pack 1", x64, 1),
         "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit"},
        {Version(6, 3, 9600, ws, 0, "", x64, 200), "Microsoft Windows 8.1  (build 9600), 64-bit"},
        {Version(6, 3, 9600, server, 0, "", ia64, 8),
         "Microsoft Windows Server 2012 R2 Datacenter Edition (build 9600)"},
        {Version(6, 0, 6002, ws, 0, "Service Pack 2", x86, 3),
         "Microsoft Windows Vista Home Premium Edition Service Pack 2 (build 6002), 32-bit"},
        {Version(5, 1, 2600, ws, VER_SUITE_PERSONAL, "Service Pack 3", x86, 0),
         "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        {Version(5, 1, 2600, ws, 0, "", x86, 0), "Microsoft Windows XP Professional (build 2600)"},
        {Version(5, 2, 3790, server, VER_SUITE_ENTERPRISE, "", x86, 0, 1),
         "Microsoft Windows Server 2003 R2, Enterprise Edition (build 3790)"},
        {Version(5, 2, 3790, ws, 0, "", x64, 0), "Microsoft Windows XP Professional x64 Edition (build 3790)"},
        {Version(5, 2, 3790, server, VER_SUITE_DATACENTER, "", x64, 0),
         "Microsoft Windows Server 2003, Datacenter x64 Edition (build 3790)"},
        {Version(5, 2, 3790, server, VER_SUITE_DATACENTER, "", ia64, 0),
         "Microsoft Windows Server 2003, Datacenter Edition for Itanium-based Systems (build 3790)"},
        {Version(5, 2, 3790, server, VER_SUITE_BLADE, "", x86, 0),
         "Microsoft Windows Server 2003, Web Edition (build 3790)"},
        {Version(5, 2, 3790, server, VER_SUITE_STORAGE_SERVER, "", x86, 0),
         "Microsoft Windows Storage Server 2003Standard Edition (build 3790)"},
        {Version(5, 0, 2195, server, VER_SUITE_ENTERPRISE, "", x86, 0),
         "Microsoft Windows 2000 Advanced Server (build 2195)"},
        {Version(5, 0, 2195, ws, 0, "", x86, 0), "Microsoft Windows 2000 Professional (build 2195)"},
    };
    // The expected text is streamed into the first check's message so that a failing case names
    // itself.
    for (const Case& c : cases) {
        char text[kOSDisplayStringLength];
        EXPECT_TRUE(FormatOSDisplayString(c.record, text)) << c.text;
        EXPECT_STREQ(text, c.text);
    }

    char text[kOSDisplayStringLength];
    // Major version 4 on NT is refused with false, and so is any record on the Win32 Windows
    // platform.
    EXPECT_FALSE(FormatOSDisplayString(Version(4, 0, 1381, ws, 0, "", x86, 0), text));
    WindowsVersionRecord windows98 = Version(4, 10, 1998, ws, 0, "", x86, 0);
    windows98.version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_FALSE(FormatOSDisplayString(windows98, text));
}

TEST(WindowsEdition, TheRunningSystemIsDescribed)
{
    // This runs on the live system, so only the fixed prefix and the build marker are checked;
    // rfind from position 0 tests for a prefix.
    const std::string description = GetOSDescription();
    EXPECT_EQ(description.rfind("Microsoft Windows", 0), 0u) << description;
    EXPECT_NE(description.find(" (build "), std::string::npos) << description;

    OSVERSIONINFOEXA version = {};
    ASSERT_TRUE(GetRtlVersion(&version));
    // 156 is sizeof(OSVERSIONINFOEXA): five DWORDs (20 bytes), the 128-byte service pack string
    // and 8 bytes of trailing WORD and BYTE fields, so the record came back in its extended form.
    EXPECT_EQ(version.dwOSVersionInfoSize, 156u);
    EXPECT_GE(version.dwMajorVersion, 6u);
    EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
}

// Copies exactly the 12 vendor bytes, with no terminator. With a brand it raises the extended-leaf
// limit to 0x80000008 so the brand-string leaves count as present; without one it stops at
// 0x80000001, so only the extended feature leaf is available.
CpuIdRecord Processor(const char* vendor, const char* brand, unsigned leaf1Ecx, unsigned leaf1Edx, unsigned extendedEdx)
{
    CpuIdRecord record = {};
    std::memcpy(record.vendor, vendor, 12);
    record.maxStandardLeaf = 1;
    record.maxExtendedLeaf = brand ? 0x80000008u : 0x80000001u;
    if (brand)
        std::strncpy(record.brand, brand, 48);
    record.leaf1Ecx = leaf1Ecx;
    record.leaf1Edx = leaf1Edx;
    record.extendedLeaf1Edx = extendedEdx;
    return record;
}

TEST(Processor, LineAndFeaturesComeFromCpuid)
{
    // In the expected text, standard-leaf EDX bits 0, 23, 25, 26 and 28 come out as FPU, MMX, SSE,
    // SSE2 and HTT, and ECX bits 0, 7 and 9 as SSE3, EST and SSSE3.
    const unsigned edx = 1u << 0 | 1u << 23 | 1u << 25 | 1u << 26 | 1u << 28;
    const unsigned ecx = 1u << 0 | 1u << 7 | 1u << 9;
    // Extended-leaf EDX bits 31, 30 and 22 show up only for the AMD vendor, as 3DNow!, Ex3DNow!
    // and MmxExt; the Intel and Cyrix records carry the same bits and print none of them.
    const unsigned extended = 1u << 31 | 1u << 30 | 1u << 22;

    const CpuIdRecord intel = Processor("GenuineIntel", "Intel(R) Core(TM) i7 CPU       ", ecx, edx, extended);
    // The trailing spaces of the brand are trimmed, and the vendor follows in parentheses before
    // the newline.
    EXPECT_EQ(FormatProcessorLine(intel), "CPU: Intel(R) Core(TM) i7 CPU (GenuineIntel)\n");
    EXPECT_EQ(FormatProcessorFeatures(intel), "FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT ");

    const CpuIdRecord amd = Processor("AuthenticAMD", "AMD Ryzen 7 5800X 8-Core Processor", ecx, edx, extended);
    EXPECT_EQ(FormatProcessorLine(amd), "CPU: AMD Ryzen 7 5800X 8-Core Processor (AuthenticAMD)\n");
    // For AMD, SSSE3 and EST are left out even though their ECX bits are set, so those two names
    // are reported only for the Intel vendor.
    EXPECT_EQ(FormatProcessorFeatures(amd), "FPU MMX SSE SSE2 SSE3 HTT 3DNow! Ex3DNow! MmxExt ");

    CpuIdRecord other = Processor("CyrixInstead", nullptr, 0, 1u << 23, extended);
    // Without a brand string the line carries only the vendor.
    EXPECT_EQ(FormatProcessorLine(other), "CPU: CyrixInstead\n");
    EXPECT_EQ(FormatProcessorFeatures(other), "MMX ");
    // With no standard leaf 1 the feature bits are ignored entirely, which gives an empty string.
    other.maxStandardLeaf = 0;
    EXPECT_EQ(FormatProcessorFeatures(other), "");

    // Reads the live processor; only the prefix and SSE2 are checked, since the brand and the
    // other features vary by machine.
    const CpuIdRecord real = ReadCpuIdRecord();
    EXPECT_EQ(FormatProcessorLine(real).rfind("CPU: ", 0), 0u);
    EXPECT_NE(FormatProcessorFeatures(real).find("SSE2 "), std::string::npos) << "every x64 processor has SSE2";
}

using SystemLog = FrameworkTest;

// The first four lines come in a fixed order. The OS description and the rights line are searched
// for anywhere in the block, since their positions are not pinned.
TEST_F(SystemLog, TheSystemBlockDescribesTheMachine)
{
    ClearScreenApp app;
    const size_t mark = LogMark();
    app.LogSystemInformation();
    const std::vector<std::string> lines = LogLinesSince(mark);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("Local date/time: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("CPU: ", 0), 0u);
    EXPECT_EQ(lines[2].rfind(" features: ", 0), 0u);
    // The fourth line is either the core frequency or the power-information failure, so the test
    // passes where that call is unavailable.
    EXPECT_TRUE(lines[3].rfind(" core 0 frequency: current ", 0) == 0 ||
                lines[3].rfind("CallNtPowerInformation call failed", 0) == 0)
        << lines[3];
    bool described = false;
    bool rights = false;
    for (const std::string& line : lines) {
        // The line is compared with the formatter's own output for the live machine, so the log
        // must carry the description unchanged.
        described = described || line == GetOSDescription();
        rights =
            rights || line == "User has administrative rights: yes" || line == "User has administrative rights: no";
    }
    EXPECT_TRUE(described);
    EXPECT_TRUE(rights);
}

TEST_F(SystemLog, TheAdapterBlockSplitsTheDriverVersion)
{
    ClearScreenApp app;
    // 512u << 20 bytes is logged as 512MB.
    app.m_dwVideoMemory = 512u << 20;
    D3DADAPTER_IDENTIFIER9 identifier = {};
    std::strcpy(identifier.Description, "Fake adapter");
    std::strcpy(identifier.Driver, "fake.dll");
    // Each chipset id is logged in decimal and then in lower-case hex: 0x10DE gives 4318(10de) and
    // 0xA1 gives 161(a1).
    identifier.VendorId = 0x10DE;
    identifier.DeviceId = 0x1B80;
    identifier.SubSysId = 0x11;
    identifier.Revision = 0xA1;
    identifier.WHQLLevel = 1;
    // HighPart 0x0006000E splits into its high word 6 (Product ID) and low word 14, and LowPart
    // 0x000D1234 into 13 and 0x1234 = 4660 (Build). Version is written as the two middle words,
    // 14.13.
    identifier.DriverVersion.HighPart = 0x0006000E;
    identifier.DriverVersion.LowPart = 0x000D1234;
    const size_t mark = LogMark();
    app.LogAdapterIdentifier(identifier);
    EXPECT_EQ(LogLinesSince(mark),
              (std::vector<std::string>{"Adapter description: Fake adapter", "Free video memory: 512MB",
                                        "Chipset VendorId: 4318(10de)", "Chipset DeviceId: 7040(1b80)",
                                        "Chipset SubSysId: 17(11)", "Chipset Revision: 161(a1)",
                                        "Driver description: fake.dll", "Driver WHQLLevel: 1", "Product ID: 6",
                                        "Version: 14.13", "Build: 4660"}));
}

TEST_F(SystemLog, TheCapsDumpNamesEveryMemberInOrder)
{
    ClearScreenApp app;
    D3DCAPS9& caps = app.m_d3dCaps;
    // TypicalCaps(0) supplies the members not set here, such as vertex shader version 3.0 and one
    // adapter in the group.
    caps = FakeDirect3D::TypicalCaps(0);
    caps.Caps = 7;
    caps.MaxVertexW = 1.5f;
    caps.GuardBandLeft = -1.0f;
    caps.GuardBandTop = -2.0f;
    caps.GuardBandRight = 3.0f;
    caps.GuardBandBottom = 4.0f;
    caps.PixelShaderVersion = D3DPS_VERSION(2, 1);
    // 64.75 is logged as 64, so the point size is written as an integer, cut rather than rounded.
    caps.MaxPointSize = 64.75f;
    caps.VS20Caps.NumTemps = 12;
    caps.PS20Caps.NumInstructionSlots = 512;
    caps.MaxPixelShader30InstructionSlots = 32768;
    const size_t mark = LogMark();
    app.LogDeviceCaps();
    const std::vector<std::string> lines = LogLinesSince(mark);
    ASSERT_FALSE(lines.empty());
    // The dump has 68 lines; the four guard band values share one line.
    EXPECT_EQ(lines.size(), 68u);
    EXPECT_EQ(lines.front(), "Caps = 7");
    EXPECT_EQ(lines.back(), "MaxPixelShader30InstructionSlots = 32768");
    const std::string expected[] = {"MaxVertexW = 1.500000",
                                    "GuardBand Left,Top,Right,Botton = -1.000000,-2.000000,3.000000,4.000000",
                                    "VertexShaderVersion = 3.0",
                                    "PixelShaderVersion = 2.1",
                                    "MaxPointSize = 64",
                                    "VS20Caps.NumTemps = 12",
                                    "PS20Caps.NumInstructionSlots = 512",
                                    "NumberOfAdaptersInGroup = 1"};
    for (const std::string& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // Each line is tested for the skipped member names as prefixes. The space after AdapterOrdinal
    // keeps that check to the line of that member alone.
    for (const std::string& line : lines)
        for (const char* skipped : {"DeviceType", "AdapterOrdinal ", "PresentationIntervals", "MaxNpatch"})
            EXPECT_EQ(line.rfind(skipped, 0), std::string::npos) << line;
}

TEST_F(SystemLog, FormatListsNameWhatAdapterZeroAccepts)
{
    FakeDirect3D::Adapter& adapter = m_Fake.AddAdapter("\\\\.\\DISPLAY1", "Fake adapter");
    // The fake accepts four texture formats but the log lists three, in an order of its own rather
    // than the adapter's; A2R10G10B10 is not listed.
    adapter.textureFormats = {D3DFMT_DXT1, D3DFMT_A2R10G10B10, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    adapter.depthFormats = {D3DFMT_D32F_LOCKABLE, D3DFMT_D16, D3DFMT_D24S8};
    ClearScreenApp app;
    // The app is pointed at the fake and given a reference of its own for it.
    app.m_pD3D = &m_Fake;
    m_Fake.AddRef();

    size_t mark = LogMark();
    EXPECT_EQ(app.LogSupportedTextureFormats(0, D3DFMT_X8R8G8B8), 3);
    EXPECT_EQ(LogLinesSince(mark), (std::vector<std::string>{"D3DFMT_A8R8G8B8", "D3DFMT_X8R8G8B8", "D3DFMT_DXT1"}));
    mark = LogMark();
    EXPECT_EQ(app.LogSupportedDepthFormats(D3DFMT_X8R8G8B8), 3);
    // The depth formats are also counted and listed in an order of their own, not in the order the
    // fake holds them.
    EXPECT_EQ(LogLinesSince(mark), (std::vector<std::string>{"D3DFMT_D24S8", "D3DFMT_D16", "D3DFMT_D32F_LOCKABLE"}));
}

} // namespace
