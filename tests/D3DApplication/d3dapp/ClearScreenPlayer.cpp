// The minimal application as a program of its own, with the player's entry order: construct
// with the command line, Create, Run when Create succeeded, the shutdown routine, delete. It
// fades in from black over its first four seconds of scene time and names its screenshots
// "ClearScreenNN.jpg". The testing-mode tests start it with "/TESTINGMODE=...".
#include "ClearScreenApp.h"

#include "Engine/Timer.h"

#include <algorithm>

namespace {

constexpr float kFadeSeconds = 4.0f;

class FadingClearScreenApp : public ClearScreenApp
{
public:
    explicit FadingClearScreenApp(const char* commandLine) : ClearScreenApp(commandLine)
    {
        m_strWindowTitle = "Clear screen";
        m_fFadeLevel = 0.0f;
    }

    HRESULT UpdateFrame() override
    {
        m_fFadeLevel = std::min(1.0f, static_cast<float>(m_pFrameClock->GetTime()) / kFadeSeconds);
        return S_OK;
    }

    std::string GetAppName() override { return "ClearScreen"; }
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    auto* app = new FadingClearScreenApp(commandLine);
    int exitCode = static_cast<int>(kStartupFailureExitCode);
    if (SUCCEEDED(app->Create(instance)))
        exitCode = app->Run();
    app->Destroy();
    delete app;
    return exitCode;
}
