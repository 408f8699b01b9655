// LogWatch: what the process-wide log received after a point, for tests that check log
// lines. It only reads the log's kept text; it never clears or writes the log.
#pragma once

#include "Log.h"

#include <cstddef>
#include <string>
#include <vector>

class LogWatch
{
public:
    LogWatch() : m_nStart(g_Log.GetTextEnd()) {}

    // The text logged since construction, time stamps included (what memory still holds of it).
    std::string Text() const { return g_Log.GetTextSince(m_nStart); }
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

    // The messages logged since construction, one per line, without their time stamps.
    std::vector<std::string> Messages() const
    {
        const std::string text = Text();
        std::vector<std::string> messages;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            messages.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
            start = end + 1;
        }
        return messages;
    }

private:
    // "hh:mm:ss:mmmm - "
    static constexpr std::size_t kStampLength = 16;
    std::size_t m_nStart;
};
