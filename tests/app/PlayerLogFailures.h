// Which lines of a player log report a failure, by the rules and cases (PlayerLogCases.txt) of the
// run command's check (scripts/player-log-failures.sh): failure words in any letter case, a
// script's errors, the effect loader's reports; a missing or empty log is one failure. Forgiven are
// only lines a healthy run under Wine always writes, and a text compile its prebuilt effect replaces.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace player_log {

// Lines a healthy run under Wine always writes.
inline bool Forgiven(const std::string& message)
{
    static const char* const kForgiven[] = {
        // Wine implements no power policies: GetCurrentPowerPolicies always fails there.
        "PM: GetCurrentPowerPolicies call failed! Error code: 1439",
        // The run's Wine prefix holds no saved settings (the settings dialog never ran there): the
        // player reads no settings key and keeps its defaults.
        "Warning: Can't load m_Settings!",
        // Our own "bass.dll" has no plug-ins and so no BASS_PluginLoad; the music plays without them.
        "Bass: no BASS_PluginLoad function found!"};
    for (const char* forgiven : kForgiven)
        if (message == forgiven)
            return true;
    return false;
}

inline bool IsLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

// The word stands alone: no letter touches it on either side.
inline bool HasWord(const std::string& lower, const std::string& word)
{
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !IsLetter(lower[at - 1])) && (end == lower.size() || !IsLetter(lower[end])))
            return true;
    }
    return false;
}

// "no" as a word followed by a blank and a word ("no object", not a setting's "active: no").
inline bool HasNoThing(const std::string& lower)
{
    for (std::size_t at = lower.find("no "); at != std::string::npos; at = lower.find("no ", at + 1))
        if ((at == 0 || !IsLetter(lower[at - 1])) && at + 3 < lower.size() && IsLetter(lower[at + 3]))
            return true;
    return false;
}

inline bool IsFailure(const std::string& message)
{
    if (Forgiven(message))
        return false;
    std::string lower = message;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static const char* const kPhrases[] = {"error",         "fail",
                                           "cannot",        "unable",
                                           "impossible",    "invalid",
                                           "incorrect",     "inconsistent",
                                           "wrong",         "refused",
                                           "warning",       "exception",
                                           "unknown",       "missing",
                                           "ignored",       "skipped",
                                           "skipping",      "without",
                                           "too big",       "too large",
                                           "too long",      "too short",
                                           "too many",      "shorter than",
                                           "longer than",   "fewer ",
                                           "n't",           "messages on load",
                                           "while loading", "would make a cycle",
                                           "still reads",   "getavailablesize() <",
                                           "ошибк",         "Ошибк"};
    for (const char* phrase : kPhrases)
        if (lower.find(phrase) != std::string::npos)
            return true;
    return HasWord(lower, "not") || HasWord(lower, "bad") || HasNoThing(lower) || lower.rfind("lua:", 0) == 0 ||
           lower.rfind("[lua]", 0) == 0;
}

} // namespace player_log

inline std::vector<std::string> PlayerLogFailures(const std::string& logText)
{
    if (logText.empty())
        return {"the player log is missing or empty"};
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
        if (!player_log::IsFailure(message))
            continue;
        // The effect's name runs to the line's first " (", blanks and all.
        const std::size_t end = message.find(" (");
        if (message.rfind(compileFailure, 0) == 0 && end != std::string::npos && end > compileFailure.size()) {
            const std::string name = message.substr(compileFailure.size(), end - compileFailure.size());
            const bool binary = name.size() >= 4 && name.compare(name.size() - 4, 4, ".fxo") == 0;
            if (!binary) {
                // The next line about a prebuilt effect or a failure must be this effect's binary.
                std::size_t next = i + 1;
                while (next < messages.size() && messages[next].find("prebuilt effect") == std::string::npos &&
                       !player_log::IsFailure(messages[next]))
                    ++next;
                if (next < messages.size() && messages[next].rfind(prebuilt + name + ".", 0) == 0)
                    continue;
            }
        }
        failures.push_back(lines[i]);
    }
    return failures;
}
