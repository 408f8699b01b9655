// CSteppedPlayerHost: the scene application hosted as the player runs it (its embedded data, its
// values file, its own build) on the testing mode's stepped frame clock, so that every frame moves
// the scene by 1 / 25 s however long the machine takes to draw it: a busy machine makes a host's
// run longer and never changes what its frames show. Hosts count their waits in this scene time.
#pragma once

#include "OstrevaneApp.h"

#include <string>

class CSteppedPlayerHost : public COstrevaneApp
{
public:
    // Switches the process to the stepped clock before the framework takes its frame clock.
    explicit CSteppedPlayerHost(std::string commandLine);

    // Every frame is presented as soon as it is drawn: the frame-rate cap would wait on ticks
    // that the stepped clock only advances with the frames.
    bool IsTimeToRender() override;

protected:
    // The scene time of the frame being drawn: its number (from 1) times the step, in seconds.
    double SceneSeconds();
};
