// CDynamicEnvironmentRenderer: what a renderer of dynamic environment maps asks of the
// application, a second render of the surroundings from the camera it has set. It owns
// nothing and never chooses the camera.
#pragma once

class CDynamicEnvironmentRenderer
{
public:
    // Draws sky, water, scene, grass and leaves in the tuned fog from the device's current view.
    virtual void RenderEnvironment() = 0;

protected:
    ~CDynamicEnvironmentRenderer() = default;
};
