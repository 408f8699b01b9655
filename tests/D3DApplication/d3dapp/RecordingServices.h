// The screensaver application's services as the framework tests script them: the analytics
// switch answers as told, and the analytics start is counted, noting whether the application
// had its device by then. FrameworkTest installs one for every test.
#pragma once

#include "ScreensaverServices.h"

class ClearScreenApp;

class RecordingServices : public ScreensaverServices
{
public:
    bool IsAnalyticsDisabled() override { return analyticsDisabled; }
    void StartAnalytics() override;

    bool analyticsDisabled = true;
    // The application whose device StartAnalytics looks at; none: not looked at.
    const ClearScreenApp* application = nullptr;
    int startAnalyticsCalls = 0;
    bool deviceAtAnalyticsStart = false;
};
