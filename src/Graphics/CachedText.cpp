/*
 * Turns added text items into textured quads and draws them. AddText and AddTextInBox store each
 * item with its pixel-centred position and add its length to a running character count. The first
 * Draw after Clear calls Rebuild, which grows the pooled vertex and index ranges when the count
 * exceeds capacity and then runs Build. Build writes four vertices per glyph and counts only the
 * quads that pass the clip rectangles. Draw then issues them in parts of at most kQuadsPerDraw
 * quads, inside a state push and pop. m_bBuilt links Clear, Build and Draw: only Clear makes the
 * next Draw rebuild.
 */
#include "CachedText.h"

#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "PackColour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Outcode of a point against a rectangle: 8 left of it, else 4 right of it; plus 2 above,
// else 1 below.
int Outcode(float x, float y, int left, int top, int right, int bottom)
{
    int code = 0;
    // The comparisons are strict, so a point lying on an edge counts as inside.
    if (x < static_cast<float>(left))
        code |= 8;
    else if (x > static_cast<float>(right))
        code |= 4;
    if (y < static_cast<float>(top))
        code |= 2;
    else if (y > static_cast<float>(bottom))
        code |= 1;
    return code;
}

} // namespace

int CachedText::AddText(const char* text, const float position[2], const float colour[4], float scale)
{
    TextItem item;
    // Null text becomes an empty item, which still takes a place in the list but adds no
    // characters.
    item.text = text ? text : "";
    // Snapped to the pixel centre: 10.7 gives 10.5, and -0.2 gives -0.5.
    item.x = std::floor(position[0]) + 0.5f;
    item.y = std::floor(position[1]) + 0.5f;
    std::copy(colour, colour + 4, item.colour);
    item.scale = scale;
    // Rebuild uses this count, not the list, to decide whether the buffers must grow. It counts
    // bytes, including characters the font lacks, so capacity may exceed the quads drawn.
    m_nTotalCharacters += static_cast<unsigned>(item.text.size());
    // Measured while item.text is still in hand, before the item is moved into the list.
    const int width = static_cast<int>(MeasureText(item.text.c_str(), scale));
    m_Items.push_back(std::move(item));
    return width;
}

int CachedText::AddTextInBox(const char* text, const float position[2], const float align[2], const float colour[4],
                             float scale)
{
    // Without a font the vertical anchor gives no offset.
    const float lineHeight = m_pFont ? static_cast<float>(m_pFont->GetLineHeight()) : 0.0f;
    // For example, align (0.5, 0.5) with a width of 80 and a 16-pixel line at scale 1 moves the
    // position left by 40 and up by 8.
    const float anchored[2] = {position[0] - align[0] * MeasureText(text, scale),
                               position[1] - align[1] * lineHeight * scale};
    return AddText(text, anchored, colour, scale);
}

float CachedText::MeasureText(const char* text, float scale) const
{
    if (!text || !m_pFont)
        return 0.0f;
    float width = 0.0f;
    // Kerning is looked up on the current glyph by the next character, so the last character adds
    // only its advance; a character the font lacks adds neither advance nor kerning.
    for (const char* p = text; *p; ++p) {
        const GlyphEntry* glyph = m_pFont->FindGlyph(static_cast<unsigned char>(*p));
        if (!glyph)
            continue;
        float kern = 0.0f;
        if (p[1]) {
            const auto found = glyph->kerning.find(static_cast<signed char>(p[1]));
            if (found != glyph->kerning.end())
                kern = static_cast<float>(found->second);
        }
        // Kerning and advance are scaled together: an advance of 10 with kerning -2 at scale 1.5
        // adds 12.
        width += (kern + glyph->advance) * scale;
    }
    return width;
}

void CachedText::Clear()
{
    // The buffers and capacity are kept for the next fill; clearing m_bBuilt is what makes the
    // next Draw build again.
    m_Items.clear();
    m_nTotalCharacters = 0;
    m_bBuilt = false;
}

void CachedText::SetClipRect(int left, int top, int right, int bottom)
{
    // Not checked; passing a left of INT_MIN leaves clipping off, as if no rectangle had been set.
    m_Inner = {left, top, right, bottom};
}

void CachedText::SetOuterClipRect(int left, int top, int right, int bottom)
{
    // Consulted only for quads that straddle the inner rectangle; while its left is INT_MIN, such
    // quads are dropped.
    m_Outer = {left, top, right, bottom};
}

void CachedText::Resize(unsigned capacity)
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    // The device is taken from the state manager here, so Draw does nothing until the first
    // Resize.
    m_pDevice = manager.GetDevice();
    m_nCapacity = capacity;
    // A zero capacity is recorded, but the existing ranges are kept.
    if (capacity == 0)
        return;
    // Four vertices per character, so a capacity of 1250 asks for 5000 vertices. The vertex range
    // is dynamic because Build rewrites it; the index range is written once.
    m_pVertices = CVertexBufferManager::Instance()->CreateBuffer(
        capacity * 4 * kVertexSize, kFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");
    m_pIndices = CIndexBufferManager::Instance()->CreateBuffer(capacity * 6 * sizeof(WORD), D3DFMT_INDEX16,
                                                               D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");
    // New ranges arrive unfilled, so the index pattern is written at once; the vertices wait for
    // Build.
    RefillIndices();
}

void CachedText::RefillIndices()
{
    if (!m_pIndices)
        return;
    auto* indices = static_cast<WORD*>(m_pIndices->Lock(true));
    // The quad count comes from the size of the range actually granted, not from the requested
    // capacity.
    const unsigned quads = m_pIndices->GetSize() / (6 * sizeof(WORD));
    for (unsigned q = 0; q < quads; ++q) {
        // Every draw call starts its vertices afresh, so the pattern repeats per call.
        const WORD first = static_cast<WORD>(4 * (q % kQuadsPerDraw));
        WORD* quad = indices + 6 * q;
        // Two triangles per quad, corners 0-1-2 and 2-3-0, in the order Build writes them; at q =
        // 16385 the pattern has restarted, so first = 4.
        quad[0] = first;
        quad[1] = static_cast<WORD>(first + 1);
        quad[2] = static_cast<WORD>(first + 2);
        quad[3] = static_cast<WORD>(first + 2);
        quad[4] = static_cast<WORD>(first + 3);
        quad[5] = first;
    }
}

void CachedText::Rebuild()
{
    // The buffers grow only when missing or too small, to the characters in hand plus
    // kSpareCharacters: 250 characters with no buffers ask for 1250.
    if (!m_pVertices || m_nTotalCharacters > m_nCapacity)
        Resize(m_nTotalCharacters + kSpareCharacters);
    Build();
}

bool CachedText::PassesClip(const float corners[4][2], const ClipRect& inner, const ClipRect& outer)
{
    // An unset inner rectangle (left INT_MIN, the default) turns clipping off.
    if (inner.left == INT_MIN)
        return true;
    int codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = Outcode(corners[i][0], corners[i][1], inner.left, inner.top, inner.right, inner.bottom);
    // When all codes are equal, all zero means wholly inside; a shared nonzero code means wholly
    // beyond the same edge, so the quad is dropped.
    if (codes[0] == codes[1] && codes[1] == codes[2] && codes[2] == codes[3])
        return codes[0] == 0;
    // Corners in different regions count as straddling; without an outer rectangle, such quads are
    // dropped.
    if (outer.left == INT_MIN)
        return false;
    for (int i = 0; i < 4; ++i)
        if (Outcode(corners[i][0], corners[i][1], outer.left, outer.top, outer.right, outer.bottom) != 0)
            return false;
    return true;
}

void CachedText::Build()
{
    m_nQuads = 0;
    // Marked built before any early return, so a missing font or buffer gives zero quads and is
    // not retried until Clear.
    m_bBuilt = true;
    if (!m_pVertices || !m_pFont)
        return;
    auto* vertices = static_cast<TextVertex*>(m_pVertices->Lock(true));
    // Slots are whole quads in the granted vertex range; once they are full, every remaining
    // character of the item is dropped.
    const unsigned slots = m_pVertices->GetSize() / (4 * kVertexSize);
    unsigned quads = 0;
    for (const TextItem& item : m_Items) {
        const D3DCOLOR colour = PackColour(item.colour);
        float pen = 0.0f;
        const GlyphEntry* previous = nullptr;
        for (const char ch : item.text) {
            const GlyphEntry* glyph = m_pFont->FindGlyph(static_cast<unsigned char>(ch));
            // Glyphs the font lacks, or with fewer than four corners, are skipped and leave the
            // pen and the previous glyph as they were.
            if (!glyph || glyph->corners.size() < 4)
                continue;
            float kern = 0.0f;
            if (previous) {
                // Kerning here comes from the previous drawn glyph, keyed by this character.
                const auto found = previous->kerning.find(static_cast<signed char>(ch));
                if (found != previous->kerning.end())
                    kern = static_cast<float>(found->second);
            }
            previous = glyph;
            if (quads >= slots)
                break;

            // Offsets and sizes are in font pixels, scaled from the item's origin: at x 100.5 with
            // pen 20, xOffset 1 and scale 2, the quad starts at 142.5.
            const float x0 = item.x + (pen + glyph->xOffset + kern) * item.scale;
            const float y0 = item.y + glyph->yOffset * item.scale;
            const float x1 = x0 + glyph->width * item.scale;
            const float y1 = y0 + glyph->height * item.scale;
            const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            TextVertex* quad = vertices + 4 * quads;
            for (int i = 0; i < 4; ++i)
                quad[i] = {corners[i][0], corners[i][1], 0.0f, 1.0f, colour, glyph->corners[i].u, glyph->corners[i].v};
            // The pen moves even when the quad is clipped away, so later characters keep their
            // place.
            pen += kern + glyph->advance;
            // A quad that fails the clip is written but not counted, so the next glyph overwrites
            // it.
            if (PassesClip(corners, m_Inner, m_Outer))
                ++quads;
        }
    }
    m_nQuads = quads;
}

void CachedText::Draw()
{
    // Nothing has been added, so there is no build and no buffer creation.
    if (m_nTotalCharacters == 0)
        return;
    // The first draw after a change creates or grows the buffers and builds; later draws reuse the
    // vertices.
    if (!m_bBuilt)
        Rebuild();
    if (!m_pDevice || !m_pVertices || !m_pIndices || m_nQuads == 0)
        return;

    DeviceStateManager& manager = DeviceStateManager::Instance();
    // Every state set below is undone by PopStates at the end.
    manager.PushStates();
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    manager.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    // Colour and alpha are both texture times vertex colour, so the item colour tints the glyph
    // and its alpha fades it.
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    manager.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    manager.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // DisableSmoothing switches all three filters to point sampling.
    const DWORD filter = m_bSmooth ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    manager.SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    manager.SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    manager.SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    DisableStagesOneAndTwo(manager);
    manager.SetRenderState(D3DRS_LIGHTING, FALSE);
    manager.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    manager.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    manager.SetRenderState(D3DRS_FOGENABLE, FALSE);
    manager.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    manager.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    manager.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    m_pDevice->SetTexture(0, m_pFont ? m_pFont->GetTexture() : nullptr);
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(2, nullptr);
    IDirect3DVertexBuffer9* vertexBuffer = m_pVertices->GetBuffer();
    const UINT vertexOffset = m_pVertices->GetOffset();
    IDirect3DIndexBuffer9* indexBuffer = m_pIndices->GetBuffer();
    // The index range's byte offset becomes the first index. Every part starts there, because the
    // pattern repeats every kQuadsPerDraw quads.
    const UINT firstIndex = m_pIndices->GetOffset() / sizeof(WORD);
    if (vertexBuffer && indexBuffer) {
        m_pDevice->SetStreamSource(0, vertexBuffer, vertexOffset, kVertexSize);
        m_pDevice->SetIndices(indexBuffer);
        m_pDevice->SetFVF(kFvf);
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetPixelShader(nullptr);
        // Each part starts at its first vertex through the base vertex index, not the stream
        // offset, which devices without D3DDEVCAPS2_STREAMOFFSET cannot move.
        for (unsigned first = 0; first < m_nQuads; first += kQuadsPerDraw) {
            // At most 16384 quads, or 65536 vertices, so indices 0 to 65535 fit in 16 bits. For
            // example, 20000 quads draw as 16384, then 3616 from base vertex 65536.
            const unsigned quads = std::min(kQuadsPerDraw, m_nQuads - first);
            m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(4 * first), 0, 4 * quads, firstIndex,
                                            2 * quads);
        }
    }
    manager.PopStates();
}
