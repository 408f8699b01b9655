// The screensaver module's command line: what one start of the module does and the window it
// was handed. It only reads the text; acting on it is WinMain's.
#pragma once

#include <cstdint>

enum ScreensaverMode
{
    Configure = 0,
    Preview = 1,
    Run = 2,
    Ignore = 3,
    ChangePassword = 4,
};

struct CommandLineRequest
{
    ScreensaverMode mode = Configure;
    // The parent window the service named (dialog owner or preview pane); 0 when absent and
    // when the digits do not fit 32 bits.
    uint32_t window = 0;
};

// The full command line, program name first: "/c", "/p" and "/a" with an optional number
// (blank or colon before it, or none), "/t", and any other switch to run.
CommandLineRequest ParseCommandLine(const char* commandLine);
