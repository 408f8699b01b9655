#include "ServiceSettings.h"

#include "Log.h"
#include "Registry.h"

#include <cctype>
#include <cstdlib>

namespace {

const char kMakerKey[] = "Software\\Tavrenik";

// The value's text when it exists, else the default.
std::string ReadOverride(const char* name, const char* builtIn)
{
    std::string value;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true)))
        return builtIn;
    return value;
}

std::string ReadHost(const char* name, const char* builtIn)
{
    const std::string host = ReadOverride(name, builtIn);
    if (IsValidHostName(host))
        return host;
    LogPrintf(&g_Log, "ReadServiceSettings: %s \"%s\" is not a host name, using \"%s\"\n", name, host.c_str(), builtIn);
    return builtIn;
}

unsigned ReadPort(const char* name, unsigned builtIn)
{
    const std::string text = ReadOverride(name, std::to_string(builtIn).c_str());
    unsigned port = builtIn;
    if (!ParsePort(text, &port))
        LogPrintf(&g_Log, "ReadServiceSettings: %s \"%s\" is not a port, using %u\n", name, text.c_str(), builtIn);
    return port;
}

unsigned ReadWait(const char* name, unsigned builtIn)
{
    const std::string text = ReadOverride(name, std::to_string(builtIn).c_str());
    unsigned milliseconds = builtIn;
    if (!ParseWaitMilliseconds(text, &milliseconds))
        LogPrintf(&g_Log, "ReadServiceSettings: %s \"%s\" is not a wait in milliseconds, using %u\n", name,
                  text.c_str(), builtIn);
    return milliseconds;
}

} // namespace

bool IsValidHostName(const std::string& host)
{
    if (host.empty())
        return false;
    for (const char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            return false;
    }
    return true;
}

bool ParsePort(const std::string& text, unsigned* port)
{
    if (text.empty() || text.size() > 5)
        return false;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535)
        return false;
    *port = static_cast<unsigned>(value);
    return true;
}

bool ParseWaitMilliseconds(const std::string& text, unsigned* milliseconds)
{
    if (text.empty() || text.size() > 6)
        return false;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value > 600000)
        return false;
    *milliseconds = static_cast<unsigned>(value);
    return true;
}

MailSettings ReadMailSettings()
{
    MailSettings settings;
    settings.host = ReadHost("ErrorReportHost", OSV_ERROR_REPORT_HOST);
    settings.port = ReadPort("ErrorReportPort", OSV_ERROR_REPORT_PORT);
    settings.address = ReadOverride("ErrorReportAddress", OSV_ERROR_REPORT_ADDRESS);
    settings.domain = ReadOverride("ErrorReportDomain", OSV_ERROR_REPORT_DOMAIN);
    return settings;
}

AnalyticsSettings ReadAnalyticsSettings()
{
    AnalyticsSettings settings;
    settings.host = ReadHost("AnalyticsHost", OSV_ANALYTICS_HOST);
    settings.port = ReadPort("AnalyticsPort", OSV_ANALYTICS_PORT);
    settings.secure = ReadOverride("AnalyticsSecure", OSV_ANALYTICS_SECURE) != "0";
    settings.origin = ReadOverride("AnalyticsOrigin", OSV_ANALYTICS_ORIGIN);
    settings.measurementId = ReadOverride("AnalyticsMeasurementId", OSV_ANALYTICS_MEASUREMENT_ID);
    settings.endWaitMilliseconds = ReadWait("AnalyticsEndWait", settings.endWaitMilliseconds);
    return settings;
}
