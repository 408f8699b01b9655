// The usage-analytics client as the framework's heartbeat sees it: one event or one screen
// view at a time. The application layer's client derives from it and does the sending; this
// base sends nothing and never touches the network.
#pragma once

#include <string>

class GoogleAnalytics4
{
public:
    virtual ~GoogleAnalytics4() = default;

    virtual void LogEvent(const std::string&) {}
    virtual void ScreenView(const std::string&) {}
};
