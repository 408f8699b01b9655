// RecordingTransport: the analytics client's transport as tests see it. Every request is
// recorded with the header block in force, nothing leaves the process, and the hit's query
// fields can be read back by name.
#pragma once

#include "AnalyticsTransport.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class RecordingTransport : public AnalyticsTransport
{
public:
    struct Hit
    {
        std::string verb;
        std::string path;
        std::string data;
        std::string referrer;
        std::string headers;
        // The query's fields by name, percent-encoding kept; the order is `order`.
        std::map<std::string, std::string> fields;
        std::vector<std::string> order;

        bool Has(const std::string& name) const { return fields.count(name) != 0; }
        std::string Field(const std::string& name) const
        {
            const auto found = fields.find(name);
            return found == fields.end() ? std::string() : found->second;
        }
    };

    void SetHeaders(const std::string& headers) override { m_Headers = headers; }
    bool Request(const std::string& verb, const std::string& path, const std::string& data,
                 const std::string& referrer) override
    {
        Hit hit{verb, path, data, referrer, m_Headers, {}, {}};
        const size_t query = path.find('?');
        for (size_t at = query == std::string::npos ? path.size() : query + 1; at < path.size();) {
            size_t end = path.find('&', at);
            if (end == std::string::npos)
                end = path.size();
            const std::string field = path.substr(at, end - at);
            const size_t equals = field.find('=');
            const std::string name = field.substr(0, equals);
            hit.fields[name] = equals == std::string::npos ? std::string() : field.substr(equals + 1);
            hit.order.push_back(name);
            at = end + 1;
        }
        hits.push_back(hit);
        if (onRequest)
            onRequest(hits.back());
        return false;
    }

    std::vector<Hit> hits;
    // Called after each request is recorded.
    std::function<void(const Hit&)> onRequest;

private:
    std::string m_Headers;
};
