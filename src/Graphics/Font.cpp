/*
 * Loads a BMFont text description and its page texture, from files or module resources, into a
 * 256-entry glyph table, and draws text as textured screen-space quads. The init methods run in a
 * fixed order: buffers are created, the font is loaded, then FillBuffers writes the index pattern
 * once, and each draw only rewrites vertices. DrawText splits text into batches of at most
 * kQuadCapacity characters and carries the pen position across batches. Each batch pushes its
 * render states and pops them afterwards. DrawRect is a static helper with its own process-wide
 * quad and also draws the optional background box.
 */
#include "Font.h"

#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "PackColour.h"
#include "PooledQuad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Pretransformed vertex, a screen position with rhw and a diffuse colour, matching kRectFvf; the
// assert ties the layout to the 20-byte stride given to the device.
struct RectVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(RectVertex) == 20, "rectangle vertices are 20 bytes");

constexpr DWORD kRectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr std::size_t kLineBuffer = 1024;

} // namespace

Font::~Font()
{
    ReleaseTexture();
}

void Font::ReleaseTexture()
{
    ReleaseLoadedTexture(m_pTexture);
}

// The device is stored before any step, so it stays set even when a later step fails; FillBuffers
// runs only after a successful load.
HRESULT Font::InitFromFile(IDirect3DDevice9* device, const char* baseName)
{
    m_pDevice = device;
    HRESULT result = CreateBuffers();
    if (FAILED(result))
        return result;
    result = LoadFromFile(baseName);
    if (FAILED(result))
        return result;
    FillBuffers();
    return 0;
}

HRESULT Font::InitFromResource(IDirect3DDevice9* device, int descriptionId, int textureId)
{
    m_pDevice = device;
    HRESULT result = CreateBuffers();
    if (FAILED(result))
        return result;
    result = LoadFromResource(descriptionId, textureId);
    if (FAILED(result))
        return result;
    FillBuffers();
    return 0;
}

HRESULT Font::LoadFromFile(const char* baseName)
{
    const std::string base = baseName ? baseName : "";
    // The old texture is released before loading, so a failed load leaves the font without one;
    // the pointer is nulled explicitly on failure.
    ReleaseTexture();
    const HRESULT result =
        DeviceStateManager::Instance().CreateTextureFromFile((base + ".tga").c_str(), nullptr, &m_pTexture);
    if (FAILED(result)) {
        m_pTexture = nullptr;
        return result;
    }
    std::ifstream description(base + ".fnt");
    if (!description)
        return E_FAIL;
    Parse(description);
    return 0;
}

HRESULT Font::LoadFromResource(int descriptionId, int textureId)
{
    ReleaseTexture();
    const HRESULT result = DeviceStateManager::Instance().CreateTextureFromResource(
        MAKEINTRESOURCEA(static_cast<WORD>(textureId)), nullptr, &m_pTexture);
    if (FAILED(result)) {
        m_pTexture = nullptr;
        return result;
    }
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(static_cast<WORD>(descriptionId)), RT_RCDATA);
    // Each step is skipped once one fails, so a missing description resource reaches the E_FAIL
    // return with the texture already loaded.
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!data)
        return E_FAIL;
    // The description is copied into a string before FreeResource, so Parse never reads the
    // resource memory after it is freed.
    std::istringstream description(std::string(data, SizeofResource(module, found)));
    FreeResource(loaded);
    Parse(description);
    return 0;
}

void Font::Parse(std::istream& stream)
{
    char line[kLineBuffer];
    while (stream.getline(line, sizeof line)) {
        // Only the first four characters pick the line kind; the full sscanf must then fill all
        // five fields, or the line is skipped.
        if (std::strncmp(line, "comm", 4) == 0) {
            unsigned lineHeight = 0;
            unsigned base = 0;
            unsigned pageWidth = 0;
            unsigned pageHeight = 0;
            int pages = 0;
            if (std::sscanf(line, "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i", &lineHeight, &base,
                            &pageWidth, &pageHeight, &pages) != 5)
                continue;
            m_nLineHeight = lineHeight;
            m_nPageWidth = pageWidth;
            m_nPageHeight = pageHeight;
            // The stored base is the file's base minus 6, clamped at 0: base=26 gives 20, and
            // base=4 gives 0. The height resets to that value, while the scale keeps its value
            // until SetHeight recomputes it.
            m_nBase = base > 6 ? base - 6 : 0;
            m_fHeight = static_cast<float>(m_nBase);
        } else if (std::strncmp(line, "char", 4) == 0) {
            int id, x, y, width, height, xOffset, yOffset, xAdvance, page;
            if (std::sscanf(line, "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i",
                            &id, &x, &y, &width, &height, &xOffset, &yOffset, &xAdvance, &page) != 9)
                continue;
            // Page coordinates need the page size of the "common" line, which comes first.
            if (static_cast<unsigned>(id) > 255 || m_nPageWidth == 0 || m_nPageHeight == 0)
                continue;
            // The id check above also rejects negative ids, since they become large unsigned
            // values; a repeated id overwrites the earlier glyph.
            const float pageWidth = static_cast<float>(m_nPageWidth);
            const float pageHeight = static_cast<float>(m_nPageHeight);
            BMFontGlyph& glyph = m_Glyphs[id];
            // Texture coordinates are pixel values divided by the page size: x=64 on a 256-wide
            // page gives u = 0.25, and width 16 gives du = 0.0625. Sizes and offsets stay in
            // pixels.
            glyph.u = static_cast<float>(x) / pageWidth;
            glyph.v = static_cast<float>(y) / pageHeight;
            glyph.du = static_cast<float>(width) / pageWidth;
            glyph.dv = static_cast<float>(height) / pageHeight;
            glyph.width = static_cast<float>(width);
            glyph.height = static_cast<float>(height);
            glyph.xOffset = static_cast<float>(xOffset);
            // The vertical offset is stored 7 pixels smaller than the file's value: yoffset=10
            // becomes 3.
            glyph.yOffset = static_cast<float>(yOffset - 7);
            glyph.xAdvance = static_cast<float>(xAdvance);
        }
    }
}

HRESULT Font::CreateBuffers()
{
    // Both ranges come from the shared buffer managers, and 0 is returned whatever they yield. A
    // null range makes FillBuffers do nothing and DrawText skip the text.
    m_pVertices = CVertexBufferManager::Instance()->CreateBuffer(
        kVertexCapacity * kVertexSize, kFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Font");
    m_pIndices = CIndexBufferManager::Instance()->CreateBuffer(kIndexCapacity * sizeof(WORD), D3DFMT_INDEX16,
                                                               D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Font");
    return 0;
}

void Font::FillBuffers()
{
    if (!m_pVertices || !m_pIndices)
        return;
    const D3DCOLOR colour = PackColour(m_Colour);
    auto* vertices = static_cast<TextVertex*>(m_pVertices->Lock(true));
    // Vertices start at the origin in the current colour only as an initial state; DrawBatch
    // rewrites every vertex it draws. The index pattern is the part that lasts.
    for (unsigned i = 0; i < kVertexCapacity; ++i)
        vertices[i] = {0.0f, 0.0f, 0.0f, 1.0f, colour, 0.0f, 0.0f};
    auto* indices = static_cast<WORD*>(m_pIndices->Lock(true));
    // Each quad's vertices are top-left, top-right, bottom-left and bottom-right, as DrawBatch
    // writes them, so 0,1,2 and 1,3,2 form its two triangles; quad 2 gives 8,9,10,9,11,10. The
    // largest index, 799, fits in 16 bits.
    for (unsigned q = 0; q < kQuadCapacity; ++q) {
        const WORD first = static_cast<WORD>(4 * q);
        const WORD pattern[6] = {first,
                                 static_cast<WORD>(first + 1),
                                 static_cast<WORD>(first + 2),
                                 static_cast<WORD>(first + 1),
                                 static_cast<WORD>(first + 3),
                                 static_cast<WORD>(first + 2)};
        std::memcpy(indices + 6 * q, pattern, sizeof pattern);
    }
}

void Font::SetColour(float r, float g, float b, float a)
{
    m_Colour[0] = r;
    m_Colour[1] = g;
    m_Colour[2] = b;
    m_Colour[3] = a;
}

void Font::SetBackgroundColour(D3DCOLOR argb)
{
    constexpr float kByteToUnit = 0.003921569f;
    // Bytes are unpacked as ARGB and scaled to 0..1: 0x80000000 gives a black box at alpha of
    // about 0.502, which DrawText then draws.
    m_Background[0] = static_cast<float>((argb >> 16) & 0xFF) * kByteToUnit;
    m_Background[1] = static_cast<float>((argb >> 8) & 0xFF) * kByteToUnit;
    m_Background[2] = static_cast<float>(argb & 0xFF) * kByteToUnit;
    m_Background[3] = static_cast<float>((argb >> 24) & 0xFF) * kByteToUnit;
}

void Font::SetHeight(float height)
{
    m_fHeight = height;
    // With base 20, a height of 30 gives scale 1.5; until a description sets the base, the scale
    // is left unchanged.
    if (m_nBase != 0)
        m_fScale = height / static_cast<float>(m_nBase);
}

unsigned Font::MeasureText(const char* text) const
{
    // Truncation happens after each character: two advances of 7.6 give 7, then 14 (not 15), and
    // 14 at scale 1.5 gives 21. Null or empty text measures 0, and a negative running sum is
    // clamped to 0.
    unsigned width = 0;
    for (const char* p = text; p && *p; ++p) {
        const float sum = static_cast<float>(width) + m_Glyphs[static_cast<unsigned char>(*p)].xAdvance;
        width = sum > 0.0f ? static_cast<unsigned>(sum) : 0;
    }
    return static_cast<unsigned>(static_cast<float>(width) * m_fScale);
}

void Font::DrawTextAligned(int x, int y, float alignX, float alignY, const char* text)
{
    // Moves the start left by alignX of the measured width and up by alignY of the height: x=400
    // with width 100 and alignX 0.5 starts the text at 350.
    const float width = static_cast<float>(MeasureText(text));
    DrawText(static_cast<int>(static_cast<float>(x) - width * alignX),
             static_cast<int>(static_cast<float>(y) - alignY * m_fHeight), text);
}

void Font::DrawText(int x, int y, const char* text)
{
    if (!text || !m_pDevice)
        return;
    // The box extends 2 pixels beyond the text on the left and right, and 1 pixel above and below
    // the font height. It is drawn before the buffer check, so it appears even when the text
    // buffers are missing.
    if (m_Background[3] > 0.000001f)
        DrawRect(m_pDevice, x - 2, y - 1, x + static_cast<int>(MeasureText(text)) + 2,
                 static_cast<int>(static_cast<float>(y) + m_fHeight + 1.0f), m_Background[0], m_Background[1],
                 m_Background[2], m_Background[3]);
    if (!m_pVertices || !m_pIndices)
        return;

    const D3DCOLOR colour = PackColour(m_Colour);
    float pen = static_cast<float>(x);
    // Long text is drawn in batches that share the pen: 450 characters go out as 200, 200 and 50,
    // each batch starting where the previous one's advances ended.
    for (std::size_t remaining = std::strlen(text); remaining > 0;) {
        const unsigned count = static_cast<unsigned>(std::min<std::size_t>(remaining, kQuadCapacity));
        DrawBatch(&pen, y, text, count, colour);
        text += count;
        remaining -= count;
    }
}

void Font::DrawBatch(float* pen, int y, const char* text, unsigned count, D3DCOLOR colour)
{
    const float top = static_cast<float>(y);
    auto* vertices = static_cast<TextVertex*>(m_pVertices->Lock(true));
    for (unsigned i = 0; i < count; ++i) {
        const BMFontGlyph& g = m_Glyphs[static_cast<unsigned char>(text[i])];
        // Quad corners are the glyph's offsets and size times the scale, shifted by the pen and
        // the line top; the pen then moves by the scaled advance.
        const float left = g.xOffset * m_fScale + *pen;
        const float right = (g.width + g.xOffset) * m_fScale + *pen;
        const float upper = g.yOffset * m_fScale + top;
        const float lower = (g.yOffset + g.height) * m_fScale + top;
        TextVertex* quad = vertices + 4 * i;
        quad[0] = {left, upper, 0.0f, 1.0f, colour, g.u, g.v};
        quad[1] = {right, upper, 0.0f, 1.0f, colour, g.u + g.du, g.v};
        quad[2] = {left, lower, 0.0f, 1.0f, colour, g.u, g.v + g.dv};
        quad[3] = {right, lower, 0.0f, 1.0f, colour, g.u + g.du, g.v + g.dv};
        *pen += g.xAdvance * m_fScale;
    }

    DeviceStateManager& manager = DeviceStateManager::Instance();
    // States are pushed so the caller's states return after the draw. Texture and diffuse colour
    // are multiplied, texels with alpha 0 fail the alpha test, and the rest are blended without
    // depth test, culling or fog.
    manager.PushStates();
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    DisableStagesOneAndTwo(manager);
    manager.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    manager.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    manager.SetRenderState(D3DRS_ALPHAREF, 0);
    manager.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    manager.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    manager.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    manager.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    manager.SetRenderState(D3DRS_ZENABLE, FALSE);
    manager.SetRenderState(D3DRS_FOGENABLE, FALSE);
    manager.SetRenderState(D3DRS_COLORVERTEX, TRUE);

    IDirect3DVertexBuffer9* vertexBuffer = m_pVertices->GetBuffer();
    const UINT vertexOffset = m_pVertices->GetOffset();
    IDirect3DIndexBuffer9* indexBuffer = m_pIndices->GetBuffer();
    // The index range offset is in bytes, so dividing by sizeof(WORD) gives the first index. The
    // vertex range offset goes to SetStreamSource, so the fixed indices count from the start of
    // the range.
    const UINT firstIndex = m_pIndices->GetOffset() / sizeof(WORD);
    if (vertexBuffer && indexBuffer) {
        m_pDevice->SetStreamSource(0, vertexBuffer, vertexOffset, kVertexSize);
        m_pDevice->SetIndices(indexBuffer);
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetFVF(kFvf);
        m_pDevice->SetTexture(0, m_pTexture);
        m_pDevice->SetTexture(1, nullptr);
        m_pDevice->SetTexture(2, nullptr);
        // Draws 4 * count vertices as 2 * count triangles; a null buffer skips the draw, but the
        // states are still popped.
        m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * count, firstIndex, 2 * count);
    }
    manager.PopStates();
}

void Font::DrawRect(IDirect3DDevice9* device, int x1, int y1, int x2, int y2, float r, float g, float b, float a)
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    // A null device falls back to the manager's device; with neither, nothing is drawn.
    if (!device)
        device = manager.GetDevice();
    if (!device)
        return;

    // The rectangle's buffers, shared by every font for the whole process.
    static CPooledQuad buffers(sizeof(RectVertex), kRectFvf, "Font::DrawRect");
    const D3DCOLOR colour = PackColour(r, g, b, a);
    auto* vertices = static_cast<RectVertex*>(buffers.LockVertices());
    // Corners are written in the same order as the text quads: top-left, top-right, bottom-left,
    // bottom-right.
    vertices[0] = {static_cast<float>(x1), static_cast<float>(y1), 0.0f, 1.0f, colour};
    vertices[1] = {static_cast<float>(x2), static_cast<float>(y1), 0.0f, 1.0f, colour};
    vertices[2] = {static_cast<float>(x1), static_cast<float>(y2), 0.0f, 1.0f, colour};
    vertices[3] = {static_cast<float>(x2), static_cast<float>(y2), 0.0f, 1.0f, colour};
    // If the update fails, the method returns before any state is pushed.
    if (!buffers.Update())
        return;

    manager.PushStates();
    // Colour and alpha come from the vertex colour alone, and stages 0 to 2 get no texture, so the
    // rectangle is a flat fill.
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    DisableStagesOneAndTwo(manager);
    SetAlphaBlendedOverlayStates(manager);
    manager.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetStreamSource(0, buffers.VertexBuffer(), buffers.VertexOffset(), sizeof(RectVertex));
    device->SetIndices(buffers.IndexBuffer());
    device->SetVertexShader(nullptr);
    device->SetFVF(kRectFvf);
    for (DWORD stage = 0; stage <= 2; ++stage)
        device->SetTexture(stage, nullptr);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, buffers.FirstIndex(), 2);
    manager.PopStates();
}
