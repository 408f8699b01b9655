// Helpers of the editor tests: a small tuning tree, the modifier keys held while a key is
// pressed, and the listed rows as paths.
#pragma once

#include "TuningControl/TuningControl.h"

#include <windows.h>

#include <string>
#include <vector>

namespace EditorTest {

// Every kind of row: nested branches, plain, int, bool, candidate and array leaves, and the
// editor's own switches. With everything opened the rows are:
//  0 root, 1 Camera, 2 Camera.Rotation, 3 Camera.Rotation.Strength, 4 .x, 5 .y,
//  6 Camera.Rotation.Frequency, 7 .x, 8 Camera.Translation, 9 Camera.Translation.Strength,
// 10 .z, 11 Camera.FOV, 12 Camera.Near, 13 Light, 14 Light.Colour, 15-17 its elements,
// 18 Light.On, 19 Light.Mode, 20 Tuning, 21 Tuning.EnableDraw, 22 EnableControl.
inline const char* SmallTree()
{
    return "Camera.Rotation.Strength.x 1.0 0.01 <0, 10>\n"
           "Camera.Rotation.Strength.y 2.0\n"
           "Camera.Rotation.Frequency.x 3.0\n"
           "Camera.Translation.Strength.z 4.0\n"
           "Camera.FOV 60 <10, 120> (int)\n"
           "Camera.Near 0.1 0.01\n"
           "Light.Colour[] 1;2;3\n"
           "Light.On 1 (bool)\n"
           "Light.Mode 2 {Low = 1} {Mid = 2} {High = 3}\n"
           "Tuning.EnableDraw 1 (bool)\n"
           "EnableControl 1 (bool)\n";
}

// Loads the small tree, opens everything and selects row 0.
inline void LoadSmallTree(TuningControl::TuningControl& tuning)
{
    tuning.LoadFromText(SmallTree(), TuningControl::KeepDisabled);
    tuning.SetAllOpened(true);
}

// The path of every listed row, array elements as "path[i]".
inline std::vector<std::string> ListedRows(TuningControl::TuningControl& tuning)
{
    std::vector<std::string> rows;
    TuningControl::CBranch& root = tuning.GetRoot();
    for (int row = 0; row < root.GetRowCount(); ++row) {
        const TuningControl::CRowRef ref = root.GetRow(row, "");
        std::string path = ref.m_strPath;
        if (ref.m_pNode && ref.m_pNode->IsLeaf() && static_cast<TuningControl::CLeaf*>(ref.m_pNode)->IsArray() &&
            ref.m_nValueIndex >= 0)
            path += "[" + std::to_string(ref.m_nValueIndex) + "]";
        rows.push_back(path);
    }
    return rows;
}

// Holds Ctrl and/or Shift in the thread's keyboard state while it lives.
class HeldKeys
{
public:
    HeldKeys(bool control, bool shift)
    {
        GetKeyboardState(m_Saved);
        BYTE state[256];
        GetKeyboardState(state);
        state[VK_CONTROL] = state[VK_LCONTROL] = control ? 0x80 : 0;
        state[VK_SHIFT] = state[VK_LSHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
    }
    ~HeldKeys() { SetKeyboardState(m_Saved); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    BYTE m_Saved[256];
};

// One key press, with the modifiers given held.
inline void Press(TuningControl::TuningControl& tuning, int code, bool control = false, bool shift = false)
{
    const HeldKeys held(control, shift);
    tuning.OnKey(code);
}

inline void Type(TuningControl::TuningControl& tuning, const std::string& keys)
{
    for (const char c : keys)
        Press(tuning, static_cast<unsigned char>(c));
}

} // namespace EditorTest
