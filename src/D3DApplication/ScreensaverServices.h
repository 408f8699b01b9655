// What the framework asks of the screensaver application layer: whether usage analytics are
// switched off, and their start once the device exists. The application installs its services
// at start; until then (and in programs without one) a do-nothing set answers, so the
// framework never needs the application's code to link. The screenshot writer is Screenshot.h.
#pragma once

class ScreensaverServices
{
public:
    virtual ~ScreensaverServices() = default;

    // True when the user switched analytics off (DisableAnalytics under HKLM
    // "Software\Tavrenik"). Without the application's services there are no analytics.
    virtual bool IsAnalyticsDisabled() { return true; }
    // Starts the run's usage analytics: the application creates the framework's analytics
    // client (which the main loop's heartbeat then uses), its screen name and the heartbeat
    // time. Called once by Create, after the device exists.
    virtual void StartAnalytics() {}
};

// The services in use: the application's once installed, else the do-nothing set.
ScreensaverServices& GetScreensaverServices();
// Installs the application's services (not owned); null puts the do-nothing set back.
void SetScreensaverServices(ScreensaverServices* services);
