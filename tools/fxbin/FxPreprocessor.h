// FxPreprocessor: resolves the conditional lines of an effect text (#ifdef, #ifndef, #else,
// #endif) for one set of defined names, as the effect compiler's preprocessor would.
// It knows no other directive and expands no macro: our effect texts use only these.
#pragma once

#include <set>
#include <string>

class FxPreprocessor
{
public:
    // The text with the lines of untaken branches and the directive lines left out (each as an
    // empty line, so line numbers stay). False with a message on an unknown directive or an
    // unbalanced #else/#endif.
    static bool Resolve(const std::string& text, const std::set<std::string>& defines, std::string& result,
                        std::string& error);
};
