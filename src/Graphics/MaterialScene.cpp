/*
 * Holds one process-wide material scene pointer, which starts null and is replaced by each set
 * call.
 */
#include "Engine/MaterialScene.h"

namespace {

IMaterialScene* g_pMaterialScene = nullptr;

} // namespace

void SetMaterialScene(IMaterialScene* scene)
{
    g_pMaterialScene = scene;
}

IMaterialScene* GetMaterialScene()
{
    return g_pMaterialScene;
}
