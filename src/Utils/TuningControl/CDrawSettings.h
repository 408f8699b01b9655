// The layout and colours of one frame of the tuning editor's drawing, read from tuning values
// (TuningControl::BuildDrawSettings, or the application's own filling). Plain data: it reads
// nothing and draws nothing itself.
#pragma once

namespace TuningControl {

struct CDrawSettings
{
    // Colours r, g, b, a in 0..1; alpha is always 1.
    float m_ActiveAdd[4] = {};        // added to the colours of the selected row
    float m_Branches[4] = {};         // branch rows
    float m_Leaves[4] = {};           // leaf names, " = " and element brackets
    float m_Values[4] = {};           // value texts
    float m_Details[4] = {};          // step and bounds
    float m_Background[4] = {};       // row backgrounds
    float m_Filter[4] = {};           // the filter in the header
    float m_Path[4] = {};             // the selected path in the header
    bool m_bBackground = false;       // a rectangle behind every row and the header
    float m_BackgroundMargin[2] = {}; // how far the rectangles reach beyond the texts, pixels
    int m_nTabShift = 0;              // indentation per depth level, pixels
    float m_fFontScale = 1.0f;
    float m_Pos[2] = {};  // where the selected row is drawn, pixels
    int m_nRowsShown = 0; // rows drawn above and below the selected row
};

} // namespace TuningControl
