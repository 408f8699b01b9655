/*
 * Writes a fog description into Direct3D render states through the shared device-state manager, as
 * vertex fog or as table fog. Both paths set enable, colour and mode first, then share one rule:
 * linear mode sends start and end, and every other mode sends only the density.
 */
#include "FogSettings.h"

#include "Engine/DeviceStateManager.h"

#include <cstring>

namespace {

DWORD FloatBits(float value)
{
    DWORD bits;
    // Render states are DWORDs, so the float's bit pattern is copied whole; 1.0f goes out as
    // 0x3F800000, not as 1.
    static_assert(sizeof(bits) == sizeof(value), "a render state holds a float's bits");
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void ApplyRange(DeviceStateManager& manager, const FogSettings& fog)
{
    if (fog.mode == D3DFOG_LINEAR) {
        manager.SetRenderState(D3DRS_FOGSTART, FloatBits(fog.start));
        manager.SetRenderState(D3DRS_FOGEND, FloatBits(fog.end));
    } else {
        manager.SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.density));
    }
}

} // namespace

void FogSettings::Apply() const
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    manager.SetRenderState(D3DRS_FOGENABLE, mode != D3DFOG_NONE);
    manager.SetRenderState(D3DRS_FOGCOLOR, colour);
    manager.SetRenderState(D3DRS_FOGVERTEXMODE, mode);
    ApplyRange(manager, *this);
    if (rangeFog)
        manager.SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
}

void FogSettings::ApplyTable() const
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    manager.SetRenderState(D3DRS_FOGENABLE, TRUE);
    manager.SetRenderState(D3DRS_FOGCOLOR, colour);
    manager.SetRenderState(D3DRS_FOGTABLEMODE, mode);
    ApplyRange(manager, *this);
}
