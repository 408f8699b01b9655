/*
 * Keeps a pointer to the installed services, which is not owned, and falls back to a static
 * default object whose methods do nothing.
 */
#include "ScreensaverServices.h"

namespace {

ScreensaverServices* g_pInstalledServices = nullptr;

} // namespace

ScreensaverServices& GetScreensaverServices()
{
    static ScreensaverServices doNothing;
    return g_pInstalledServices ? *g_pInstalledServices : doNothing;
}

void SetScreensaverServices(ScreensaverServices* services)
{
    g_pInstalledServices = services;
}
