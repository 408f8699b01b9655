// The tuning editor's text target for the values readers: measures each character as 8 pixels
// and draws nothing, as a headless overlay would. Only the campaign's readers use it.
#pragma once

#include "TuningControl/TuningControl.h"

#include <string>

class NullCanvas : public TuningControl::CTextCanvas
{
public:
    int AddText(const char* text, const float*, const float*, float) override
    {
        return static_cast<int>(std::char_traits<char>::length(text)) * 8;
    }
    int GetLineHeight() const override { return 16; }
    void DrawRect(int, int, int, int, const float*) override {}
};
