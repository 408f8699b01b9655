// A bitmap font in the "fnt0" format: one texture holding every glyph, 256 glyph entries by
// 8-bit character code with their kerning, and a line height. It checks every font image
// before using it and never draws: CachedText turns its entries into quads.
#pragma once

#include "GlyphEntry.h"

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class GlyphFont
{
public:
    // One kerning record as stored in the file; the codes are UTF-16 code units.
    struct KerningPair
    {
        std::uint16_t first;
        std::uint16_t second;
        std::int32_t amount;
    };

    GlyphFont() = default;
    ~GlyphFont();
    GlyphFont(const GlyphFont&) = delete;
    GlyphFont& operator=(const GlyphFont&) = delete;

    // Parses a complete "fnt0" image and creates the texture on the device-state manager's
    // device. A null, short, foreign or inconsistent image is refused with a log line and
    // leaves the font as it was; otherwise the font's previous contents are replaced. False
    // also when only the texture could not be made: the tables then stay filled.
    bool LoadFromMemory(const void* data, std::size_t size);
    // A plain file-system path; false without a log line when the file does not open.
    bool LoadFromFile(const char* path);
    // An RT_RCDATA resource of the program's own module, found by name without regard to case.
    bool LoadFromResource(const char* name);

    IDirect3DTexture9* GetTexture() const { return m_pTexture; }
    int GetLineHeight() const { return m_nLineHeight; }
    // The entry of code modulo 256; null while no load has accepted a header (the table is
    // then empty, so every character counts as absent).
    const GlyphEntry* GetEntry(unsigned code) const;
    // The entry when the font defines the character, else null.
    const GlyphEntry* FindGlyph(unsigned char code) const;
    const std::vector<KerningPair>& GetKerningPairs() const { return m_KerningPairs; }

private:
    void Reset();

    IDirect3DTexture9* m_pTexture = nullptr;
    std::vector<GlyphEntry> m_Glyphs;
    std::vector<KerningPair> m_KerningPairs;
    int m_nLineHeight = 0;
};
