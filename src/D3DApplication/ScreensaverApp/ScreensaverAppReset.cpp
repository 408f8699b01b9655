/*
 * Reapplies device state after a reset: the global timer resumes only when ResetDevice succeeds,
 * then sampler and render states are set again.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/GlobalTimer.h"

HRESULT CScreensaverApp::RestoreDeviceObjects()
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    if (states.ResetDevice(&m_d3dpp))
        GetGlobalTimer()->Resume();
    SetTextureQuality();
    return 0;
}
