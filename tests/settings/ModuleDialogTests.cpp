/*
 * Checks CModuleDialog's modal run through a scripted module platform whose onDialog hook scripts
 * the live dialog window. TestDialog ends itself on OK or Cancel, answers one private message and
 * records every message it handles. The tests cover DoModal's return value, the lifetime of
 * m_hWnd, results reaching senders, EndDialog without a running dialog, and the guard that closes
 * a dialog nothing ends.
 */
#include "ModuleDialog.h"
#include "ScriptedModulePlatform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The template id is recorded by the platform in dialogRuns. The private message and its answer
// let a test tell a handled result from the default one.
constexpr UINT kTemplateId = 2003;
constexpr UINT kAnswerMessage = WM_APP + 1;
constexpr LRESULT kAnswer = 42;

// Ends itself on OK and Cancel, answers one message of its own and records what it saw.
class TestDialog : public CModuleDialog
{
public:
    std::vector<UINT> seen;
    HWND windowAtInit = nullptr;

protected:
    // Returning true means the message was handled and result goes back to the sender. Returning
    // false leaves the message to default handling, which answers 0 here.
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override
    {
        seen.push_back(message);
        switch (message) {
        case WM_INITDIALOG:
            // Capturing m_hWnd at this point proves the handle is already set when WM_INITDIALOG
            // arrives.
            windowAtInit = m_hWnd;
            EXPECT_EQ(window, m_hWnd);
            result = TRUE;
            return true;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                // The button id passed here is what DoModal returns.
                EndDialog(LOWORD(wParam));
                return true;
            }
            return false;
        case kAnswerMessage:
            result = kAnswer;
            return true;
        default:
            return false;
        }
    }
};

class ModuleDialogTest : public ::testing::Test
{
protected:
    ModuleDialogTest() : m_Scoped(&m_Platform) {}

    ScriptedModulePlatform m_Platform;
    ScopedModulePlatform m_Scoped;
    TestDialog m_Dialog;
};

TEST_F(ModuleDialogTest, RunsTheTemplateAndReturnsWhatEndedIt)
{
    for (WPARAM button : {IDOK, IDCANCEL}) {
        // The script posts the button id as wParam, where the handler reads it through LOWORD.
        m_Platform.onDialog = [&](HWND dialog) { PostMessageA(dialog, WM_COMMAND, button, 0); };

        EXPECT_EQ(m_Dialog.DoModal(kTemplateId, nullptr), static_cast<INT_PTR>(button));

        EXPECT_NE(m_Dialog.windowAtInit, nullptr) << "the window is known from WM_INITDIALOG on";
        // DoModal clears the handle once the window is destroyed, so a stale handle is never left
        // behind.
        EXPECT_EQ(m_Dialog.m_hWnd, nullptr) << "the window is gone after the run";
        EXPECT_EQ(m_Dialog.seen.front(), static_cast<UINT>(WM_INITDIALOG));
    }
    // Each DoModal call adds one entry to dialogRuns.
    ASSERT_EQ(m_Platform.dialogRuns.size(), 2u);
    EXPECT_EQ(m_Platform.dialogRuns[0].templateId, kTemplateId);
}

TEST_F(ModuleDialogTest, HandledResultsReachTheSenderAndTheRestGetTheDefault)
{
    LRESULT answer = 0;
    LRESULT unhandled = -5;
    m_Platform.onDialog = [&](HWND dialog) {
        answer = SendMessageA(dialog, kAnswerMessage, 0, 0);
        unhandled = SendMessageA(dialog, WM_APP + 2, 0, 0);
        SetWindowTextA(dialog, "Title");
        char title[16] = {};
        GetWindowTextA(dialog, title, sizeof(title));
        EXPECT_STREQ(title, "Title");
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    };

    EXPECT_EQ(m_Dialog.DoModal(kTemplateId, nullptr), IDOK);

    EXPECT_EQ(answer, kAnswer);
    // WM_APP + 2 is not handled, so the sender gets the default answer of 0.
    EXPECT_EQ(unhandled, 0);
}

TEST_F(ModuleDialogTest, EndingWithoutARunningDialogFails)
{
    // With no dialog running there is nothing to end, so EndDialog reports failure.
    EXPECT_FALSE(m_Dialog.EndDialog(IDOK));
}

// No onDialog script is set, so nothing posts OK or Cancel. DoModal then returns -1, yet the
// window is still torn down normally, with WM_NCDESTROY as the last message handled.
TEST_F(ModuleDialogTest, ADialogThatNeverEndsIsClosedByTheGuard)
{
    EXPECT_EQ(m_Dialog.DoModal(kTemplateId, nullptr), -1);

    EXPECT_EQ(m_Dialog.m_hWnd, nullptr);
    EXPECT_EQ(m_Dialog.seen.back(), static_cast<UINT>(WM_NCDESTROY));
}

} // namespace
