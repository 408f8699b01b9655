// The music tests' child program: DirectShow playback (which may crash a process at exit under
// Wine) and the player's DirectShow fallback behind our "bass.dll". It prints one line per
// finding, "name: value", and the parent judges those lines. Argument: the data folder.
#include "DirectShowObject.h"
#include "MusicPlayer.h"
#include "ProgramRun.h"
#include "SoundPlatform.h"

#include <cstdio>
#include <string>

namespace {

// Waits, up to the tests' hang bound of real time, for the file's playback to reach the condition. The
// bound only keeps a broken playback from hanging the run: what is judged is whether the
// condition came, never how soon.
template <class Condition> bool WaitFor(Condition condition)
{
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < ProgramRun::kDefaultWaitMs) {
        if (condition())
            return true;
        Sleep(10);
    }
    return false;
}

void Report(const char* name, double value)
{
    std::printf("%s: %g\n", name, value);
    std::fflush(stdout);
}

void PlayOnce(const std::string& file)
{
    DirectShowObject object;
    const bool opened = object.Init() && object.Open(file);
    Report("once.opened", opened);
    if (!opened)
        return;
    Report("once.play", object.Play(false));
    Report("once.stopped", WaitFor([&] { return !object.IsPlaying(); }));
    Report("once.playing", object.IsPlaying());
    Report("once.position", object.GetPosition());
}

void PlayLooped(const std::string& file)
{
    DirectShowObject object;
    if (!object.Init() || !object.Open(file))
        return;
    const float duration = object.GetDuration();
    Report("loop.duration", duration);
    object.Play(true);
    // Back at the start is a reading below one past the middle before it, however many
    // readings a loaded machine lets pass. (Wine's restarted graph may report 0 for seconds
    // before it moves on, so playing on is judged by the state alone.)
    float last = object.GetPosition();
    const bool returned = WaitFor([&] {
        const float position = object.GetPosition();
        const bool rewound = last > duration * 0.5f && position < last;
        last = position;
        return rewound;
    });
    Report("loop.returned", returned);
    Report("loop.playing", object.IsPlaying());
    Report("loop.stop", object.Stop());
}

void StopAndMute(const std::string& file)
{
    DirectShowObject object;
    if (!object.Init() || !object.Open(file))
        return;
    Report("ready.stop", object.Stop());
    Report("ready.state", object.GetState());
    Report("mute.set", object.SetVolume(40));
    object.ToggleMute();
    Report("mute.muted", object.GetVolume());
    Report("mute.store", object.SetVolume(70));
    Report("mute.still", object.GetVolume());
    object.ToggleMute();
    Report("mute.applied", object.GetVolume());
}

void PlayerFallsBack(const std::string& file)
{
    CMusicPlayer player(GetProgramFolder());
    Report("bass.inuse", player.IsBassInUse());
    Report("bass.added", player.AddTrack(file, 0, CMusicPlayer::TrackDirectShow, 0, 100));
    CMusicTrack* track = player.GetFirstTrack();
    Report("bass.directshow", track && track->GetDirectShowObject() != nullptr);
    Report("bass.stream", track ? track->GetBassStream() : 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    CoInitialize(nullptr);
    const std::string folder = std::string(argv[1]) + "\\";
    PlayOnce(folder + "ToneMono.wav");
    PlayLooped(folder + "ToneShort.ogg");
    StopAndMute(folder + "ToneMono.wav");
    PlayerFallsBack(folder + "ToneMono.wav");
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
