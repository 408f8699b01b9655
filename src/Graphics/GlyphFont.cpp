/*
 * Reads a binary "fnt0" glyph font: a 32-byte header, one 32-byte record per glyph, 8-byte kerning
 * pairs, then the texture image bytes, with all integers little-endian. Glyphs go into a 256-entry
 * table indexed by their ANSI byte. Kerning goes both into a raw pair list and into the map of the
 * leading glyph, and the image becomes the font texture. The file and resource loaders only fetch
 * the bytes and pass them to LoadFromMemory. Validation runs before Reset, so a rejected buffer
 * leaves the previous font in place.
 */
#include "GlyphFont.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "Log.h"

#include <d3dx9.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kGlyphRecordSize = 32;
constexpr std::size_t kPairRecordSize = 8;

// Little-endian: bytes 01 00 00 00 give 1, and FF FF FF FF give -1.
std::int32_t ReadInt32(const unsigned char* bytes)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint16_t ReadUint16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// One UTF-16 code unit as one byte of the ANSI code page; units without a single-byte form
// become the code page's default character.
unsigned char ToAnsi(std::uint16_t unit)
{
    const wchar_t wide = static_cast<wchar_t>(unit);
    char narrow = 0;
    if (WideCharToMultiByte(CP_ACP, 0, &wide, 1, &narrow, 1, nullptr, nullptr) == 1)
        return static_cast<unsigned char>(narrow);
    CPINFO info;
    if (GetCPInfo(CP_ACP, &info))
        return info.DefaultChar[0];
    // '?' is used only when the code page information cannot be read.
    return '?';
}

} // namespace

GlyphFont::~GlyphFont()
{
    Reset();
}

void GlyphFont::Reset()
{
    ReleaseLoadedTexture(m_pTexture);
    m_Glyphs.clear();
    m_KerningPairs.clear();
    m_nLineHeight = 0;
}

const GlyphEntry* GlyphFont::GetEntry(unsigned code) const
{
    // Before a load, or after Reset, the table is empty and every lookup returns null; otherwise
    // codes wrap modulo 256, so 300 reads entry 44.
    if (m_Glyphs.empty())
        return nullptr;
    return &m_Glyphs[code % 256];
}

const GlyphEntry* GlyphFont::FindGlyph(unsigned char code) const
{
    const GlyphEntry* entry = GetEntry(code);
    return entry && entry->present ? entry : nullptr;
}

bool GlyphFont::LoadFromMemory(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || size < kHeaderSize) {
        LogPrintf(&g_Log, "GlyphFont::LoadFromMemory: FAILED, %u bytes are too short for a font\n",
                  static_cast<unsigned>(size));
        return false;
    }
    if (std::memcmp(bytes, "fnt0", 4) != 0) {
        LogPrintf(&g_Log, "GlyphFont::LoadFromMemory: FAILED, the data is no \"fnt0\" font\n");
        return false;
    }
    // Byte 4 set to '1' means glyph codes are UTF-16 units converted to ANSI; otherwise the code
    // is the record's first byte. Bytes 5 to 7 are not read.
    const bool utf16Codes = bytes[4] == '1';
    const std::int32_t lineHeight = ReadInt32(bytes + 8);
    const std::int32_t textureWidth = ReadInt32(bytes + 12);
    const std::int32_t textureHeight = ReadInt32(bytes + 16);
    const std::int32_t imageSize = ReadInt32(bytes + 20);
    const std::int32_t glyphCount = ReadInt32(bytes + 24);
    const std::int32_t pairCount = ReadInt32(bytes + 28);
    if (textureWidth <= 0 || textureHeight <= 0 || imageSize < 0 || glyphCount < 0 || pairCount < 0) {
        LogPrintf(&g_Log,
                  "GlyphFont::LoadFromMemory: FAILED, inconsistent header (texture %ix%i, %i glyphs, %i kerning "
                  "pairs, %i image bytes)\n",
                  textureWidth, textureHeight, glyphCount, pairCount, imageSize);
        return false;
    }
    // The total is summed in 64 bits so large counts cannot wrap: 95 glyphs, 10 pairs and 4,000
    // image bytes need 32 + 3,040 + 80 + 4,000 = 7,152 bytes. Extra trailing bytes are allowed.
    const unsigned long long needed = kHeaderSize + kGlyphRecordSize * static_cast<unsigned long long>(glyphCount) +
                                      kPairRecordSize * static_cast<unsigned long long>(pairCount) +
                                      static_cast<unsigned long long>(imageSize);
    if (needed > size) {
        LogPrintf(&g_Log,
                  "GlyphFont::LoadFromMemory: FAILED, %u bytes are shorter than the %llu the header counts (%i "
                  "glyphs, %i kerning pairs, %i image bytes)\n",
                  static_cast<unsigned>(size), needed, glyphCount, pairCount, imageSize);
        return false;
    }

    // Reset comes only after the checks pass; from here on, a texture failure leaves this load's
    // glyphs and kerning without a texture.
    Reset();
    m_nLineHeight = lineHeight;
    m_Glyphs.resize(256);
    const float width = static_cast<float>(textureWidth);
    const float height = static_cast<float>(textureHeight);
    const unsigned char* record = bytes + kHeaderSize;
    for (std::int32_t i = 0; i < glyphCount; ++i, record += kGlyphRecordSize) {
        // Record layout: code at 0, x and y offsets at 4 and 8, texture position at 12 and 16,
        // size at 20 and 24, advance at 28. Two records whose codes map to the same byte share one
        // entry: the later one overwrites the fields and appends four more corners.
        const unsigned char code = utf16Codes ? ToAnsi(ReadUint16(record)) : record[0];
        const float x = static_cast<float>(ReadInt32(record + 12));
        const float y = static_cast<float>(ReadInt32(record + 16));
        const float glyphWidth = static_cast<float>(ReadInt32(record + 20));
        const float glyphHeight = static_cast<float>(ReadInt32(record + 24));
        GlyphEntry& entry = m_Glyphs[code];
        // Corners are texel positions divided by the texture size: x=128 and width 20 on a
        // 256-wide texture give left 0.5 and du 0.078125.
        const float left = x / width;
        const float top = y / height;
        entry.du = glyphWidth / width;
        entry.dv = glyphHeight / height;
        entry.corners.push_back({left, top});
        entry.corners.push_back({left + entry.du, top});
        entry.corners.push_back({left + entry.du, top + entry.dv});
        entry.corners.push_back({left, top + entry.dv});
        entry.width = glyphWidth;
        entry.height = glyphHeight;
        entry.xOffset = static_cast<float>(ReadInt32(record + 4));
        entry.yOffset = static_cast<float>(ReadInt32(record + 8));
        entry.advance = static_cast<float>(ReadInt32(record + 28));
        entry.present = true;
    }

    // The raw pair list keeps the file's 16-bit codes. Each glyph's map gets both codes passed
    // through ToAnsi, the follower as signed char, so a repeated pair keeps the last amount, and
    // pairs can land on entries not marked present.
    m_KerningPairs.resize(static_cast<std::size_t>(pairCount));
    for (KerningPair& pair : m_KerningPairs) {
        pair.first = ReadUint16(record);
        pair.second = ReadUint16(record + 2);
        pair.amount = ReadInt32(record + 4);
        record += kPairRecordSize;
        const auto following = static_cast<signed char>(ToAnsi(pair.second));
        m_Glyphs[ToAnsi(pair.first)].kerning[following] = pair.amount;
    }

    D3DXIMAGE_INFO info;
    // The image follows the pairs; the texture's size and format come from the image itself, with
    // one mip level.
    const HRESULT result = DeviceStateManager::Instance().CreateTextureFromFileInMemoryEx(
        record, static_cast<UINT>(imageSize), D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN,
        D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, &info, &m_pTexture);
    if (FAILED(result) || !m_pTexture) {
        m_pTexture = nullptr;
        LogPrintf(&g_Log, "GlyphFont::LoadFromMemory: FAILED to create the font texture (%s)\n",
                  GetDXErrorName(result));
        return false;
    }
    return true;
}

bool GlyphFont::LoadFromFile(const char* path)
{
    // A null path, or a file that cannot be opened, returns false without logging.
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return false;
    std::vector<unsigned char> bytes;
    bool read = false;
    // The size comes from seeking to the end; an empty file reads successfully as zero bytes and
    // is then rejected by LoadFromMemory as too short.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        }
    }
    std::fclose(file);
    if (!read) {
        LogPrintf(&g_Log, "GlyphFont::LoadFromFile: FAILED to read %s\n", path);
        return false;
    }
    return LoadFromMemory(bytes.data(), bytes.size());
}

bool GlyphFont::LoadFromResource(const char* name)
{
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC found = name ? FindResourceA(module, name, RT_RCDATA) : nullptr;
    if (!found)
        return false;
    const HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    // LoadFromMemory builds everything, the texture included, from the locked data before
    // FreeResource runs.
    const bool result = LoadFromMemory(data, SizeofResource(module, found));
    FreeResource(loaded);
    return result;
}
