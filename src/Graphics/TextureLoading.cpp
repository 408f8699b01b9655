/*
 * Loads textures from memory and picks texture formats for a Direct3D 9 device.
 * CreateTextureFromMemory can first cut the largest mip levels out of a DXT-compressed DDS image
 * by rewriting its header. It then creates the texture through DeviceStateManager, registers it by
 * name with the resource manager, and retries at half size for large images. SetAlphaFromColour
 * rewrites each mip level's alpha from the pixel's colour. The Choose*Format functions walk fixed
 * preference lists through IsTextureFormatSupported, one list for R5G6B5 displays and one for all
 * others; that function caches the Direct3D object and the adapter display mode in statics.
 */
#include "Engine/TextureLoading.h"

#include "DXErrorName.h"
#include "Engine/DeviceStateManager.h"
#include "Log.h"
#include "ResourceManager.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Offsets into a DDS file, counted from the start of the "DDS " magic; the 128-byte header is the
// 4-byte magic plus the 124-byte header structure. Height comes before width in the file.
constexpr std::size_t kDDSHeaderSize = 128;
constexpr std::size_t kDDSHeight = 12;
constexpr std::size_t kDDSWidth = 16;
constexpr std::size_t kDDSMipMapCount = 28;
constexpr std::size_t kDDSFourCC = 84;
constexpr const char* kTexMapSource = "src\\Graphics\\TexMap";

// One mip level count per TextureKind, all 1 until SetTextureMipLevels changes them.
UINT g_MipLevels[4] = {1, 1, 1, 1};

uint32_t ReadDWord(const unsigned char* data)
{
    uint32_t value;
    // memcpy reads a possibly unaligned field in host byte order.
    std::memcpy(&value, data, sizeof(value));
    return value;
}

void WriteDWord(unsigned char* data, uint32_t value)
{
    std::memcpy(data, &value, sizeof(value));
}

struct PixelLayout
{
    UINT bits;
    DWORD alphaMask, alphaShift;
    DWORD redMask, redShift;
    DWORD greenMask, greenShift;
    DWORD blueMask, blueShift;
};

// Masks and shifts for the formats SetAlphaFromColour can rewrite; bits 0 marks every other
// format. Formats without alpha, such as R5G6B5, have a zero alpha mask, so writing alpha leaves
// their pixels unchanged.
PixelLayout LayoutOf(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return {32, 0xFF000000, 24, 0xFF0000, 16, 0xFF00, 8, 0xFF, 0};
    case D3DFMT_R5G6B5:
        return {16, 0, 0, 0xF800, 11, 0x7E0, 5, 0x1F, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00, 10, 0x3E0, 5, 0x1F, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000, 12, 0xF00, 8, 0xF0, 4, 0xF, 0};
    case D3DFMT_A8:
        return {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00, 8, 0xE0, 5, 0x1C, 2, 0x3, 0};
    default:
        return {0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
}

DWORD AlphaFromPixel(DWORD pixel, const PixelLayout& layout, bool threshold)
{
    const DWORD red = (pixel & layout.redMask) >> layout.redShift;
    const DWORD green = (pixel & layout.greenMask) >> layout.greenShift;
    const DWORD blue = (pixel & layout.blueMask) >> layout.blueShift;
    // Channels are averaged as stored, without rescaling to a common range. Example for A8R8G8B8
    // pixel 0x00306090: (0x30 + 0x60 + 0x90) / 3 = 96, giving 0x60306090. With threshold the alpha
    // becomes full, giving 0xFF306090; only an average below 5 gives 0.
    const DWORD average = (red + green + blue) / 3;
    DWORD alpha = average;
    if (threshold)
        alpha = average < 5 ? 0 : layout.alphaMask >> layout.alphaShift;
    return (pixel & ~layout.alphaMask) | ((alpha << layout.alphaShift) & layout.alphaMask);
}

bool IsSixteenBitDisplay(IDirect3DDevice9* device)
{
    D3DDISPLAYMODE mode = {};
    // Only an R5G6B5 display mode counts as 16-bit; a null device or a failed query counts as not
    // 16-bit.
    return device && SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format == D3DFMT_R5G6B5;
}

struct Candidate
{
    D3DFORMAT format;
    bool refresh;
};

template <std::size_t N>
D3DFORMAT FirstSupported(IDirect3DDevice9* device, const Candidate (&candidates)[N])
{
    // Candidates are tried in array order, so earlier entries are preferred; D3DFMT_UNKNOWN means
    // none passed.
    for (const Candidate& candidate : candidates)
        if (IsTextureFormatSupported(device, candidate.format, candidate.refresh))
            return candidate.format;
    return D3DFMT_UNKNOWN;
}

IDirect3DTexture9* CreateAndRegister(ImageData image, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
                                     const std::string& name, HRESULT* result)
{
    IDirect3DTexture9* texture = nullptr;
    *result = DeviceStateManager::Instance().CreateTextureFromFileInMemoryEx(
        image.data, static_cast<UINT>(image.size), width, height, mipLevels, format, kTextureImageFilter, D3DX_DEFAULT,
        nullptr, &texture);
    if (FAILED(*result) || !texture)
        return nullptr;
    // Registration happens only after a successful create, so a failure leaves nothing in the
    // resource manager.
    CResourceManager::GetInstance()->AddTexture(name.c_str(), texture);
    return texture;
}

} // namespace

void SetTextureMipLevels(TextureKind kind, UINT levels)
{
    // The kind's integer value indexes the four-entry table, so it must lie in 0 to 3.
    g_MipLevels[static_cast<int>(kind)] = levels;
}

UINT GetTextureMipLevels(TextureKind kind)
{
    return g_MipLevels[static_cast<int>(kind)];
}

UINT TextureSkipLevels(int packWidth, UINT requestedWidth)
{
    if (packWidth <= 0 || requestedWidth == 0)
        return 0;
    // Multiplying log10 by 3.321928 gives log2, truncated to the number of halvings from packWidth
    // down to requestedWidth. Example: 1280 / 256 = 5 and log2 5 is about 2.32, so 2 levels are
    // skipped; a quotient under 2 skips none.
    const UINT quotient = static_cast<UINT>(packWidth) / requestedWidth;
    if (quotient < 2)
        return 0;
    return static_cast<UINT>(std::log10(static_cast<float>(quotient)) * 3.321928f);
}

ImageData SkipDDSLevels(ImageData image, UINT count, std::vector<unsigned char>& storage)
{
    // Anything that is not a DDS with a "DXT" four-character code is returned untouched, as is a
    // header with zero width, height or mip count.
    if (!image.data || image.size < kDDSHeaderSize || std::memcmp(image.data, "DDS ", 4) != 0)
        return image;
    const unsigned char* fourCC = image.data + kDDSFourCC;
    if (fourCC[0] != 'D' || fourCC[1] != 'X' || fourCC[2] != 'T')
        return image;
    uint64_t width = ReadDWord(image.data + kDDSWidth);
    uint64_t height = ReadDWord(image.data + kDDSHeight);
    uint32_t levels = ReadDWord(image.data + kDDSMipMapCount);
    if (width == 0 || height == 0 || levels == 0)
        return image;
    const bool dxt1 = std::memcmp(fourCC, "DXT1", 4) == 0;
    uint64_t sum = 0;
    // Level sizes are estimated at half a byte per pixel for DXT1 and one byte otherwise, and at
    // least one level is always kept. Example: a 256x256 DXT1 image with count 2 drops 32768 +
    // 8192 = 40960 bytes, leaving 64x64 with two fewer levels.
    for (UINT i = 0; i < count && levels > 1; ++i) {
        sum += dxt1 ? width * height / 2 : width * height;
        if (sum >= image.size)
            return image;
        width >>= 1;
        height >>= 1;
        --levels;
    }
    // Nothing is skipped when no bytes would be removed or when the removal would use up all the
    // data after the header.
    if (sum == 0 || sum >= image.size - kDDSHeaderSize)
        return image;
    const std::size_t newSize = image.size - static_cast<std::size_t>(sum);
    // The result points into storage, so the caller's vector must outlive every use of the
    // returned ImageData.
    storage.assign(image.data, image.data + kDDSHeaderSize);
    WriteDWord(storage.data() + kDDSHeight, static_cast<uint32_t>(height));
    WriteDWord(storage.data() + kDDSWidth, static_cast<uint32_t>(width));
    WriteDWord(storage.data() + kDDSMipMapCount, levels);
    storage.insert(storage.end(), image.data + kDDSHeaderSize + sum, image.data + image.size);
    return {storage.data(), newSize};
}

IDirect3DTexture9* CreateTextureFromMemory(ImageData image, const TextureLoadInfo& info, UINT mipLevels,
                                           D3DFORMAT format)
{
    std::vector<unsigned char> shortened;
    // shortened holds the cut image and lives until both create attempts are done.
    if (info.skipLevels != 0)
        image = SkipDDSLevels(image, info.skipLevels, shortened);
    HRESULT result;
    IDirect3DTexture9* texture = CreateAndRegister(image, info.width, info.height, mipLevels, format, info.name, &result);
    if (texture)
        return texture;
    LogPrintf(&g_Log, "Error loading texture %s: %s\n", info.name.c_str(), GetDXErrorName(result));
    // The half-size retry happens only when width or height is at least 2048, and it reuses the
    // same image data and mip count.
    if (info.width < 2048 && info.height < 2048)
        return nullptr;
    texture = CreateAndRegister(image, info.width >> 1, info.height >> 1, mipLevels, format, info.name, &result);
    LogPrintf(&g_Log, "Trying to load half sized texture: %s\n", texture ? "SUCCEEDED" : "FAILED");
    if (!texture)
        LogPrintf(&g_Log, "Error: %s\n", GetDXErrorName(result));
    return texture;
}

void SetAlphaFromColour(IDirect3DTexture9* texture, bool threshold)
{
    if (!texture)
        return;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc;
        if (FAILED(texture->GetLevelDesc(level, &desc)))
            continue;
        const PixelLayout layout = LayoutOf(desc.Format);
        // An unsupported format stops the whole texture at the first such level; nothing is locked
        // yet, so no unlock is owed.
        if (layout.bits == 0) {
            LogPrintf(&g_Log, "Error in %s, line %u\n", kTexMapSource, 482u);
            return;
        }
        D3DLOCKED_RECT locked;
        // A level that fails to lock is skipped, and the remaining levels are still processed.
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) {
            LogPrintf(&g_Log, "Error in %s, line %u\n", kTexMapSource, 540u);
            continue;
        }
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows step by the locked pitch, which can be larger than width times pixel size.
            unsigned char* row = static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                // 8-bit formats such as A8 match neither branch, so their levels are locked and
                // unlocked unchanged.
                if (layout.bits == 32) {
                    uint32_t pixel;
                    std::memcpy(&pixel, row + x * 4, 4);
                    pixel = AlphaFromPixel(pixel, layout, threshold);
                    std::memcpy(row + x * 4, &pixel, 4);
                } else if (layout.bits == 16) {
                    uint16_t pixel;
                    std::memcpy(&pixel, row + x * 2, 2);
                    pixel = static_cast<uint16_t>(AlphaFromPixel(pixel, layout, threshold));
                    std::memcpy(row + x * 2, &pixel, 2);
                }
            }
        }
        texture->UnlockRect(level);
    }
}

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh)
{
    static IDirect3D9* s_pDirect3D = nullptr;
    static D3DDISPLAYMODE s_Mode = {};
    // The Direct3D object and display mode are fetched on first use, and again when refresh is
    // set; the previously cached object is released before it is replaced. With a null device the
    // cached values are used, and with nothing cached the answer is false.
    if ((refresh || !s_pDirect3D) && device) {
        IDirect3D9* direct3D = nullptr;
        if (SUCCEEDED(device->GetDirect3D(&direct3D)) && direct3D) {
            if (s_pDirect3D)
                s_pDirect3D->Release();
            s_pDirect3D = direct3D;
            s_pDirect3D->GetAdapterDisplayMode(0, &s_Mode);
        }
    }
    if (!s_pDirect3D)
        return false;
    // The format is checked as a texture on adapter 0's HAL device against the cached display
    // mode, so a later mode change is seen only after a refresh.
    return SUCCEEDED(
        s_pDirect3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, s_Mode.Format, 0, D3DRTYPE_TEXTURE, format));
}

D3DFORMAT ChooseAlphaFormat(IDirect3DDevice9* device)
{
    static const Candidate low[] = {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A8R8G8B8, false}};
    static const Candidate high[] = {{D3DFMT_A8R8G8B8, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A4R4G4B4, false}};
    return IsSixteenBitDisplay(device) ? FirstSupported(device, low) : FirstSupported(device, high);
}

D3DFORMAT ChooseBlendAlphaFormat(IDirect3DDevice9* device)
{
    static const Candidate low[] = {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}};
    static const Candidate high[] = {{D3DFMT_A8R8G8B8, false}, {D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}};
    return IsSixteenBitDisplay(device) ? FirstSupported(device, low) : FirstSupported(device, high);
}

D3DFORMAT ChooseOpaqueFormat(IDirect3DDevice9* device)
{
    // The first candidate asks for a refresh, so on a 16-bit display every call re-reads the
    // adapter mode before checking.
    static const Candidate low[] = {
        {D3DFMT_X8R8G8B8, true}, {D3DFMT_R5G6B5, false}, {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}};
    static const Candidate high[] = {{D3DFMT_X8R8G8B8, false}, {D3DFMT_R8G8B8, false}, {D3DFMT_R5G6B5, false},
                                     {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}};
    return IsSixteenBitDisplay(device) ? FirstSupported(device, low) : FirstSupported(device, high);
}

D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9* device)
{
    // As with opaque formats, the first 16-bit candidate refreshes the cached adapter mode before
    // any check.
    static const Candidate low[] = {{D3DFMT_A8R8G8B8, true},
                                    {D3DFMT_A4R4G4B4, false},
                                    {D3DFMT_R5G6B5, false},
                                    {D3DFMT_X1R5G5B5, false},
                                    {D3DFMT_R3G3B2, false}};
    static const Candidate high[] = {{D3DFMT_A8R8G8B8, false}, {D3DFMT_X8R8G8B8, false}};
    return IsSixteenBitDisplay(device) ? FirstSupported(device, low) : FirstSupported(device, high);
}

std::string TextureNameExtension(const std::string& name)
{
    // The extension keeps its dot and starts at the last dot anywhere in the string: "a.b.dds"
    // gives ".dds", and a name with no dot gives "".
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool TextureNameIsDDS(const std::string& name)
{
    if (name.size() < 4)
        return false;
    const std::string last = name.substr(name.size() - 4);
    // The last four characters are compared without regard to case, so "X.DDS" matches; names
    // shorter than four characters never do.
    return _stricmp(last.c_str(), ".dds") == 0;
}
