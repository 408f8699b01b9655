// A colour texture projected from a projector camera onto what the view camera sees; both
// cameras come from process-wide slots.
#pragma once

#include "Engine/DiffuseMap.h"

class IMapCamera;

class ProjectionMap : public DiffuseMap
{
public:
    void UpdateTransform() override;
    int GetTypeId() const override { return 9; }

    static void SetViewCamera(IMapCamera* camera);
    static void SetProjectorCamera(IMapCamera* camera);
    static IMapCamera* GetProjectorCamera();

private:
    float m_fProjectionWidth = 1024.0f;
    float m_fProjectionHeight = 768.0f;
};
