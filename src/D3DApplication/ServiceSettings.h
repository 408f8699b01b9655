// Where the error-report mail and the analytics hits go, and how long the run's end waits for its
// hits: defaults set at build time, overridden by REG_SZ values under HKLM "Software\Tavrenik"
// (64-bit view). A bad value is logged and falls back to its default; nothing here connects.
#pragma once

#include <string>

struct MailSettings
{
    std::string host;
    unsigned port = 25;
    // The maker's support address (recipient and envelope sender) and the mail domain of the
    // report's sender.
    std::string address;
    std::string domain;
};

struct AnalyticsSettings
{
    std::string host;
    unsigned port = 443;
    bool secure = true;
    // The maker's web-site origin for the request headers and the property's measurement id.
    std::string origin;
    std::string measurementId;
    // How long the run's end waits at most for its hits under way: one second as shipped; the
    // value AnalyticsEndWait lets a test give a slow machine longer.
    unsigned endWaitMilliseconds = 1000;
};

// Letters, digits, "." and "-" only, not empty.
bool IsValidHostName(const std::string& host);
// A decimal port 1 to 65535; false leaves port unchanged.
bool ParsePort(const std::string& text, unsigned* port);
// Decimal milliseconds 0 to 600000; false leaves milliseconds unchanged.
bool ParseWaitMilliseconds(const std::string& text, unsigned* milliseconds);

MailSettings ReadMailSettings();
AnalyticsSettings ReadAnalyticsSettings();
