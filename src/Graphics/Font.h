// A BMFont text font (a ".fnt" text description with one ".tga" page) that draws single lines
// of screen text at once, optionally over a translucent background box, and the free-standing
// filled rectangle that box uses. Independent of GlyphFont and CachedText; it owns its texture
// and its two pooled buffer ranges, and sends states only through the device-state manager.
#pragma once

#include "BMFontGlyph.h"
#include "Engine/BufferManager.h"
#include "TextVertex.h"

#include <d3d9.h>

#include <istream>
#include <memory>

class Font
{
public:
    // One draw call covers at most this many characters; longer text is drawn in batches.
    static constexpr unsigned kQuadCapacity = 200;
    static constexpr unsigned kVertexCapacity = 4 * kQuadCapacity;
    static constexpr unsigned kIndexCapacity = 6 * kQuadCapacity;
    static constexpr DWORD kFvf = kTextVertexFvf;
    static constexpr UINT kVertexSize = sizeof(TextVertex);

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Keeps the device (not owned), creates the buffers, loads, fills the buffers; the first
    // failing step's code, else 0.
    HRESULT InitFromFile(IDirect3DDevice9* device, const char* baseName);
    HRESULT InitFromResource(IDirect3DDevice9* device, int descriptionId, int textureId);
    // The page from baseName + ".tga", then the description from baseName + ".fnt" (E_FAIL
    // when it does not open; the page stays).
    HRESULT LoadFromFile(const char* baseName);
    // The page and the description as resources of the program's own module, by number.
    HRESULT LoadFromResource(int descriptionId, int textureId);
    // Reads the "common" and "char" lines; every other line is ignored, lines that do not
    // convert completely are skipped, and a line of 1,024 characters or more ends the parse.
    void Parse(std::istream& stream);
    HRESULT CreateBuffers();
    void FillBuffers();

    void SetColour(float r, float g, float b, float a);
    // The background box colour from a D3DCOLOR; alpha 0 draws no box.
    void SetBackgroundColour(D3DCOLOR argb);
    // Text height in screen pixels; the scale follows as height / base.
    void SetHeight(float height);
    float GetHeight() const { return m_fHeight; }

    // Screen pixels: the advances summed with truncation after every character, times the scale.
    unsigned MeasureText(const char* text) const;
    // Draws now with (x, y) the text's top-left in screen pixels.
    void DrawText(int x, int y, const char* text);
    // Draws with the anchor: align (0, 0) top-left, (0.5, 0.5) centre, (1, 0) right.
    void DrawTextAligned(int x, int y, float alignX, float alignY, const char* text);
    // A filled rectangle in screen pixels, alpha-blended, on the device (or, for null, the
    // device-state manager's); its buffers are made on first use and kept for the process.
    static void DrawRect(IDirect3DDevice9* device, int x1, int y1, int x2, int y2, float r, float g, float b, float a);

    const BMFontGlyph& GetGlyph(unsigned char code) const { return m_Glyphs[code]; }
    unsigned GetBase() const { return m_nBase; }
    unsigned GetLineHeight() const { return m_nLineHeight; }
    unsigned GetPageWidth() const { return m_nPageWidth; }
    unsigned GetPageHeight() const { return m_nPageHeight; }
    float GetScale() const { return m_fScale; }
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }

private:
    using VertexRange = CVertexBufferManager::CManagedBuffer;
    using IndexRange = CIndexBufferManager::CManagedBuffer;

    void ReleaseTexture();
    void DrawBatch(float* pen, int y, const char* text, unsigned count, D3DCOLOR colour);

    float m_Colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_Background[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fScale = 1.0f;
    unsigned m_nPageWidth = 0;
    unsigned m_nPageHeight = 0;
    unsigned m_nBase = 0;
    unsigned m_nLineHeight = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
    std::shared_ptr<VertexRange> m_pVertices;
    std::shared_ptr<IndexRange> m_pIndices;
    BMFontGlyph m_Glyphs[256];
    float m_fHeight = 0.0f;
};
