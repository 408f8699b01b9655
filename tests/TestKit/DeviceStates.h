// DeviceStates: every render, texture-stage and sampler state a device reports, read through
// the device's own Get*State calls (never the device-state manager's cache), for tests that
// check drawing code leaves the device as it found it. Types a device does not report read as
// 0xDEADBEEF.
#pragma once

#include "Engine/DeviceStateManager.h"

#include <d3d9.h>

#include <vector>

struct DeviceStates
{
    static constexpr DWORD kUnread = 0xDEADBEEF;

    // Render states 0 to 209; stage types 1 to 32 of stages 0 to 7; sampler types 1 to 13 of
    // samplers 0 to 7, stage by stage and sampler by sampler.
    std::vector<DWORD> render, stage, sampler;

    static DeviceStates Read(IDirect3DDevice9* device)
    {
        DeviceStates states;
        for (DWORD type = 0; type < DeviceStateManager::kRenderStateCount; ++type) {
            DWORD value = kUnread;
            device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(type), &value);
            states.render.push_back(value);
        }
        for (DWORD stage = 0; stage < DeviceStateManager::kStageCount; ++stage)
            for (DWORD type = 1; type < DeviceStateManager::kStageStateCount; ++type) {
                DWORD value = kUnread;
                device->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &value);
                states.stage.push_back(value);
            }
        for (DWORD sampler = 0; sampler < DeviceStateManager::kSamplerCount; ++sampler)
            for (DWORD type = 1; type < DeviceStateManager::kSamplerStateCount; ++type) {
                DWORD value = kUnread;
                device->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), &value);
                states.sampler.push_back(value);
            }
        return states;
    }
};
