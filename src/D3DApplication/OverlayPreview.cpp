/*
 * Reads tuning values under a normalised prefix and, when the preview is enabled, draws the
 * texture at the configured rectangle and opacity on the texture's own device.
 */
#include "OverlayPreview.h"

#include "DXUtil.h"

#include <string>

namespace {

int IntegerValue(TuningControl::TuningControl* control, float defaultValue, const std::string& path)
{
    return static_cast<int>(*control->RegisterParameter(defaultValue, path));
}

} // namespace

void LoadOverlayElementSettings(TuningControl::TuningControl* control, IDirect3DTexture9* texture,
                                const char* prefix)
{
    std::string base = prefix ? prefix : "";
    // A null or empty prefix becomes ".", so the key is ".Enable"; "Preview" becomes
    // "Preview.Enable".
    if (base.empty() || base.back() != '.')
        base += '.';
    if (*control->GetLiveValue(base + "Enable") == 0.0f || !texture)
        return;

    IDirect3DDevice9* device = nullptr;
    // GetDevice adds a reference, which is released after drawing.
    if (FAILED(texture->GetDevice(&device)) || !device)
        return;
    const int x = IntegerValue(control, 200.0f, base + "X");
    const int y = IntegerValue(control, 10.0f, base + "Y");
    const int width = IntegerValue(control, 300.0f, base + "Width");
    const int height = IntegerValue(control, 300.0f, base + "Height");
    const int alpha = IntegerValue(control, 255.0f, base + "Alpha");
    // Alpha 300 clamps to 255 and -5 clamps to 0; the defaults give the rectangle 200,10 to
    // 500,310.
    const BYTE opacity = static_cast<BYTE>(alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha));

    const RECT rect = {x, y, x + width, y + height};
    DrawTexturedRect(device, rect, texture, opacity, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
    device->Release();
}
