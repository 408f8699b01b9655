// A batch of screen-text items drawn with one GlyphFont as textured quads in pixels. The
// first draw after a change turns every item into vertices in pooled buffer ranges, later
// draws reissue them until Clear. It does not own the font; states go through the
// device-state manager and every draw leaves them as it found them.
#pragma once

#include "Engine/BufferManager.h"
#include "GlyphFont.h"
#include "TextItem.h"
#include "TextVertex.h"

#include <d3d9.h>

#include <climits>
#include <memory>
#include <vector>

class CachedText
{
public:
    using VertexRange = CVertexBufferManager::CManagedBuffer;
    using IndexRange = CIndexBufferManager::CManagedBuffer;

    // Vertex format of the quads: pixels with z 0 and rhw 1, colour, one texture coordinate.
    static constexpr DWORD kFvf = kTextVertexFvf;
    static constexpr UINT kVertexSize = sizeof(TextVertex);
    // Room left above the characters in hand whenever the buffers grow.
    static constexpr unsigned kSpareCharacters = 1000;
    // Quads one draw call reaches with 16-bit indices; longer batches are drawn in parts.
    static constexpr unsigned kQuadsPerDraw = 16384;

    CachedText() = default;
    ~CachedText() = default;
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    void SetFont(const GlyphFont* font) { m_pFont = font; }
    const GlyphFont* GetFont() const { return m_pFont; }

    // Appends an item at the pixel centre of the position (floor + 0.5) and returns its
    // measured width, truncated. Text added after a draw shows only after Clear and a refill.
    int AddText(const char* text, const float position[2], const float colour[4], float scale);
    // The same, anchored: align (0, 0) puts the text's top-left at the position, (0.5, 0.5)
    // centres it, (1, 0) right-aligns it.
    int AddTextInBox(const char* text, const float position[2], const float align[2], const float colour[4],
                     float scale);
    // Width in pixels; characters the font lacks add nothing (all of them without a font).
    float MeasureText(const char* text, float scale) const;

    // Builds when the items changed since the last build, then draws every quad.
    void Draw();
    // Forgets the items; the buffers and their capacity stay.
    void Clear();
    // New buffer ranges for capacity characters, replacing the old ones.
    void Resize(unsigned capacity);
    // Grows the buffers when the items need more and builds the vertices.
    void Rebuild();
    void RefillIndices();

    // Quads are kept only when wholly inside the inner rectangle, or, when they straddle its
    // edge, wholly inside the outer one. Unset (the default): no clipping.
    void SetClipRect(int left, int top, int right, int bottom);
    void SetOuterClipRect(int left, int top, int right, int bottom);
    // Point instead of linear texture filtering.
    void DisableSmoothing() { m_bSmooth = false; }

    const std::vector<TextItem>& GetItems() const { return m_Items; }
    unsigned GetTotalCharacters() const { return m_nTotalCharacters; }
    unsigned GetCapacity() const { return m_nCapacity; }
    unsigned GetQuadCount() const { return m_nQuads; }
    bool IsBuilt() const { return m_bBuilt; }
    const std::shared_ptr<VertexRange>& GetVertexRange() const { return m_pVertices; }
    const std::shared_ptr<IndexRange>& GetIndexRange() const { return m_pIndices; }

private:
    struct ClipRect
    {
        int left = INT_MIN;
        int top = INT_MIN;
        int right = INT_MIN;
        int bottom = INT_MIN;
    };

    void Build();
    static bool PassesClip(const float corners[4][2], const ClipRect& inner, const ClipRect& outer);

    std::vector<TextItem> m_Items;
    std::shared_ptr<VertexRange> m_pVertices;
    std::shared_ptr<IndexRange> m_pIndices;
    IDirect3DDevice9* m_pDevice = nullptr;
    unsigned m_nCapacity = 0;
    const GlyphFont* m_pFont = nullptr;
    unsigned m_nTotalCharacters = 0;
    bool m_bBuilt = false;
    unsigned m_nQuads = 0;
    ClipRect m_Inner;
    ClipRect m_Outer;
    bool m_bSmooth = true;
};
