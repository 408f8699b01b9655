// Which lines of a player log report a failure: "FAILED", "Failed to", messages that begin with
// "Error" and the effect loader's "Messages on load" reports. Wine's effect compiler fails on
// every effect text, so a failed text compile is forgiven only when that effect's prebuilt binary
// loads next; the same rule as the run command's check (scripts/player-log-failures.sh).
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> PlayerLogFailures(const std::string& logText)
{
    // Each line without its time stamp ("hh:mm:ss:mmmm - ").
    std::vector<std::string> lines;
    std::vector<std::string> messages;
    std::istringstream stream(logText);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        const std::size_t stamp = line.find(" - ");
        messages.push_back(stamp == 13 ? line.substr(16) : line);
    }
    const std::string compileFailure = "FAILED to compile effect ";
    const std::string prebuilt = "Using prebuilt effect ";
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string& message = messages[i];
        const bool failure = message.find("FAILED") != std::string::npos ||
                             message.find("Failed to") != std::string::npos || message.rfind("Error", 0) == 0 ||
                             message.find("Messages on load") != std::string::npos;
        if (!failure)
            continue;
        if (message.rfind(compileFailure, 0) == 0) {
            const std::size_t end = message.find(" (", compileFailure.size());
            const std::string name = message.substr(compileFailure.size(), end - compileFailure.size());
            const bool binary = name.size() > 4 && name.compare(name.size() - 4, 4, ".fxo") == 0;
            if (end != std::string::npos && !binary) {
                // The next line about a prebuilt effect or a failure must be this effect's binary.
                std::size_t next = i + 1;
                while (next < messages.size() && messages[next].find("prebuilt effect") == std::string::npos &&
                       messages[next].find("FAILED") == std::string::npos)
                    ++next;
                if (next < messages.size() && messages[next].rfind(prebuilt + name + ".", 0) == 0)
                    continue;
            }
        }
        failures.push_back(lines[i]);
    }
    return failures;
}
