/*
 * Builds each settings struct field by field, where a registry string under the maker's HKLM key
 * overrides a build-time default. Host names and numbers are checked after reading, and a rejected
 * override is logged and replaced by its default. The other strings are taken exactly as read.
 */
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
    // Any failed read yields the built-in text.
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

// A number setting: the override when parse accepts it, else the built-in value, logged as not
// being what the setting holds (what: "a port", "a wait in milliseconds").
unsigned ReadNumber(const char* name, unsigned builtIn, bool (*parse)(const std::string&, unsigned*), const char* what)
{
    // The built-in number goes through text so both paths share one parse: 443 becomes "443" and
    // parses back to 443.
    const std::string text = ReadOverride(name, std::to_string(builtIn).c_str());
    unsigned value = builtIn;
    // The parsers write value only on success, so a rejection leaves builtIn in place.
    if (!parse(text, &value))
        LogPrintf(&g_Log, "ReadServiceSettings: %s \"%s\" is not %s, using %u\n", name, text.c_str(), what, builtIn);
    return value;
}

// Decimal digits only, at most maxDigits of them, within [minimum, maximum].
bool ParseDecimal(const std::string& text, std::size_t maxDigits, unsigned long minimum, unsigned long maximum,
                  unsigned* value)
{
    // The digit cap keeps strtoul within range before the bounds test. For example, "065535" has
    // six digits and fails as a port, while "08080" gives 8080.
    if (text.empty() || text.size() > maxDigits)
        return false;
    for (const char c : text) {
        // The cast keeps negative chars away from isdigit, where passing them would be undefined.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    if (number < minimum || number > maximum)
        return false;
    *value = static_cast<unsigned>(number);
    return true;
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
    return ParseDecimal(text, 5, 1, 65535, port);
}

bool ParseWaitMilliseconds(const std::string& text, unsigned* milliseconds)
{
    return ParseDecimal(text, 6, 0, 600000, milliseconds);
}

MailSettings ReadMailSettings()
{
    MailSettings settings;
    settings.host = ReadHost("ErrorReportHost", OSV_ERROR_REPORT_HOST);
    settings.port = ReadNumber("ErrorReportPort", OSV_ERROR_REPORT_PORT, &ParsePort, "a port");
    settings.address = ReadOverride("ErrorReportAddress", OSV_ERROR_REPORT_ADDRESS);
    settings.domain = ReadOverride("ErrorReportDomain", OSV_ERROR_REPORT_DOMAIN);
    return settings;
}

AnalyticsSettings ReadAnalyticsSettings()
{
    AnalyticsSettings settings;
    settings.host = ReadHost("AnalyticsHost", OSV_ANALYTICS_HOST);
    settings.port = ReadNumber("AnalyticsPort", OSV_ANALYTICS_PORT, &ParsePort, "a port");
    // Only the exact text "0" turns security off; "false" or "no" leave it on.
    settings.secure = ReadOverride("AnalyticsSecure", OSV_ANALYTICS_SECURE) != "0";
    settings.origin = ReadOverride("AnalyticsOrigin", OSV_ANALYTICS_ORIGIN);
    settings.measurementId = ReadOverride("AnalyticsMeasurementId", OSV_ANALYTICS_MEASUREMENT_ID);
    // The default here is the struct's own 1000 ms.
    settings.endWaitMilliseconds =
        ReadNumber("AnalyticsEndWait", settings.endWaitMilliseconds, &ParseWaitMilliseconds, "a wait in milliseconds");
    return settings;
}
