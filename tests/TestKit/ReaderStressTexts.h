// ReaderStressTexts: recipes for small-looking texts that once cost our XML readers seconds
// (an element with tens of thousands of attributes, a meta-effect header full of openings never
// closed on their line), for the readers' tests and the reader campaign's seeds. Texts only.
#pragma once

#include <string>

class ReaderStressTexts
{
public:
    // count attributes with distinct names and empty values, each after a blank, numbered from
    // first: " a0='' a1=''".
    static std::string Attributes(int count, int first = 0)
    {
        std::string text;
        for (int i = first; i < first + count; ++i)
            text += " a" + std::to_string(i) + "=''";
        return text;
    }

    // count empty elements named name with perElement attributes each, no name used twice in
    // the text: what a reader accepts, whose elements a cut or a splice joins into longer ones.
    static std::string AttributeElements(const std::string& name, int count, int perElement)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "<" + name + Attributes(perElement, i * perElement) + "/>\n";
        return text;
    }

    // A meta effect (one Lua block) whose header line "<Name>Meta</Name>" and one-line Condition
    // block (the texture "Diffuse") come after count lines "<Name>" and count lines "<Condition>",
    // none closed on its line.
    static std::string UnclosedMetaHeader(int count)
    {
        std::string text = "<Effect>\n";
        for (int i = 0; i < count; ++i)
            text += "<Name>\n<Condition>\n";
        return text + "<Name>Meta</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n<lua>print('')</lua>\n"
                      "</Effect>\n";
    }
};
