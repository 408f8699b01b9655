/*
 * Keeps the base application's set-up and then lowers seven render-target sizes by setting the
 * first value of each tuning leaf found by its path.
 */
#include "SmallTargetsApp.h"

#include "TuningControl/CLeaf.h"
#include "TuningControl/CPathFinder.h"
#include "TuningControl/CValue.h"

#include <utility>

CSmallTargetsApp::CSmallTargetsApp(std::string commandLine) : COstrevaneApp(std::move(commandLine)) {}

HRESULT CSmallTargetsApp::InitBeforeDevice()
{
    // The base set-up runs first so these Set calls come after it; its result is returned as is.
    const HRESULT result = COstrevaneApp::InitBeforeDevice();
    const struct
    {
        const char* path;
        float size;
    } smaller[] = {
        {"Water.RefractionTexture.Hi.Width", 512.0f},
        {"Water.RefractionTexture.Hi.Height", 512.0f},
        {"Water.ReflectionTexture.Hi.Width", 512.0f},
        {"Water.ReflectionTexture.Hi.Height", 512.0f},
        {"Shadow.Texture.Width", 256.0f},
        {"Shadow.Texture.Height", 256.0f},
        {"Shadow.Blur.ResultTextureSize", 256.0f},
    };
    for (const auto& value : smaller)
        if (TuningControl::CLeaf* leaf = m_Tuning.GetPathFinder().FindLeaf(value.path))
            leaf->RequestFirstValue().Set(value.size);
    return result;
}
