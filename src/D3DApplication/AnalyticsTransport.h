// How the analytics client's hits leave the process: one fire-and-forget request each, with
// the header block the client sets. AnalyticsHttpClient sends them through WinINet; tests put
// a recording transport in its place. A transport never reports back to the client.
#pragma once

#include <string>

class AnalyticsTransport
{
public:
    virtual ~AnalyticsTransport() = default;

    // Replaces the extra request headers of every later request.
    virtual void SetHeaders(const std::string& headers) = 0;
    // Starts one request; true only when it completed at once.
    virtual bool Request(const std::string& verb, const std::string& path, const std::string& data,
                         const std::string& referrer) = 0;
};
