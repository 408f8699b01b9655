// CMusicPlayer: the list of music tracks played one after another or one in a loop, with fades.
// Its operations queue small commands that CMusicPlayer::Update carries out frame by frame on the
// main thread. Uses the BASS library of its folder when present, else the Ogg, DirectShow and
// WAV back ends; loads libraries only by full path from that folder. Owns its tracks.
#pragma once

#include "Engine/AdjustableLocalTimer.h"
#include "MusicTrack.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class CMusicPlayer
{
public:
    enum Command
    {
        CommandStop = 0,
        CommandPlayOnce = 1,
        CommandPlayLooped = 2,
        CommandStall = 3,
        CommandMinimumLevel = 4,
        CommandFullLevel = 5,
        CommandFadeOut = 6,
        CommandFadeIn = 7,
        CommandNext = 8,
        CommandWait = 9,
        CommandWaitForEnd = 10,
        CommandIdle = 11
    };

    enum TrackKind
    {
        TrackWave = 0,
        TrackOgg = 1,
        TrackDirectShow = 2
    };

    struct QueueEntry
    {
        int command;
        bool blocking;
        bool operator==(const QueueEntry& other) const
        {
            return command == other.command && blocking == other.blocking;
        }
    };

    // Loads "bass.dll" and its plug-ins from the folder (ending in "\"); empty means the
    // program's own folder.
    explicit CMusicPlayer(const std::string& folder = std::string());
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    bool AddTrack(const char* name, DWORD resourceId, int kind, int minimum, int maximum);
    bool AddTrack(const std::string& name, DWORD resourceId, int kind, int minimum, int maximum);
    bool AddPlaylist(const std::string& path, int minimum, int maximum);
    void Play(bool loop, bool fade);
    void Stop(bool fade);
    void Next(bool loop, bool fade);
    void StopNow();
    void Update();
    void ToggleMute();
    // Holds every playing track where it is (CMusicTrack::Pause), and lets them play on from
    // there. A held track counts as playing, so the queue's waits hold with it.
    void Pause();
    void Resume();
    // CMusicTrack::ReleaseDeviceBuffers or RecreateDeviceBuffers on every track.
    void ReleaseDeviceBuffers();
    void RecreateDeviceBuffers();
    void SetVolume(int percent);
    int GetVolume() const { return m_nVolume; }
    void SetFadeInTime(float seconds) { m_fFadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { m_fFadeOutTime = seconds; }
    void SetTrackIndex(int index) { m_nNextTrack = index; }
    CMusicTrack* GetFirstTrack() const { return m_Tracks.empty() ? nullptr : m_Tracks.front().get(); }
    int GetTrackCount() const { return static_cast<int>(m_Tracks.size()); }

    // What the player is doing, for the application's and the tests' questions.
    bool IsBassInUse() const { return m_bBassInUse; }
    int GetCurrentCommand() const { return m_nCurrentCommand; }
    const std::deque<QueueEntry>& GetQueue() const { return m_Queue; }
    int GetPlayingTrack() const { return m_nPlayingTrack; }
    CMusicTrack* GetTrack(int index) const;

    // The queue's push and pop: a blocking push first drops the non-blocking entries in front.
    void Push(int command, bool blocking);
    int Pop();

private:
    // What Play and Next share: without tracks only an update (false); else the next track
    // chosen, the loop and fade modes kept and a blocking idle command queued (true).
    bool BeginTrackCommand(bool loop, bool fade);
    void LoadBass();
    void RunCommand(int command);
    CMusicTrack* PlayingTrack() const;
    int BassError() const;

    std::string m_Folder;
    HMODULE m_hBass = nullptr;
    bool m_bBassInUse = false;
    std::deque<QueueEntry> m_Queue;
    bool m_bFrontBlocking = false;
    int m_nCurrentCommand = 0;
    std::vector<std::unique_ptr<CMusicTrack>> m_Tracks;
    int m_nNextTrack = -1;
    int m_nPlayingTrack = -1;
    bool m_bLoop = false;
    bool m_bFade = false;
    CAdjustableLocalTimer m_FadeInTimer;
    CAdjustableLocalTimer m_FadeOutTimer;
    float m_fFadeInTime = 1.0f;
    float m_fFadeOutTime = 2.0f;
    int m_nVolume = 100;
    int m_nMinimumVolume = 0;
};
