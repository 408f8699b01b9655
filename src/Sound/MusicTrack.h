// CMusicTrack: one entry of the music player with the one back end that plays it (a BASS stream,
// a DirectShow graph, an Ogg stream or a static WAV sound). Maps the player's percentages into
// the track's range and answers the same operations whatever the back end; owns the back end.
#pragma once

#include <windows.h>

#include <memory>

class SoundObject;
class DirectShowObject;
class COggStream;

class CMusicTrack
{
public:
    CMusicTrack();
    ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    bool Play(bool loop);
    void Stop();
    bool IsPlaying();
    // Holds a playing track where it is, its back end's buffers stopped and its workers parked,
    // until Resume lets it play on from there; a held track still counts as playing. Play,
    // Stop and Release end the hold.
    void Pause();
    void Resume();
    bool IsPaused() const { return m_bPaused; }
    // While the process's DirectSound device is suspended: an Ogg track's ring goes and comes
    // back (COggStream::ReleaseRing, RecreateRing). A WAV track's sound is among the registered
    // sounds, a BASS stream lives on the library's own device and a DirectShow graph keeps its
    // own, so these leave them alone.
    void ReleaseDeviceBuffers();
    void RecreateDeviceBuffers();
    void SetVolume(int percent);
    int GetVolume() const { return m_nLevel; }
    void SetVolumeRange(int minimum, int maximum);
    void ToggleMute();
    float GetPosition();
    float GetDuration();
    void Release();

    void SetSound(SoundObject* sound);
    void SetDirectShowObject(DirectShowObject* object);
    void SetOggStream(COggStream* stream);
    void SetBassStream(DWORD stream) { m_dwBassStream = stream; }

    SoundObject* GetSound() const { return m_pSound.get(); }
    DirectShowObject* GetDirectShowObject() const { return m_pDirectShow.get(); }
    COggStream* GetOggStream() const { return m_pOggStream.get(); }
    DWORD GetBassStream() const { return m_dwBassStream; }

private:
    float BassSeconds(unsigned long long bytes);

    std::unique_ptr<SoundObject> m_pSound;
    std::unique_ptr<DirectShowObject> m_pDirectShow;
    std::unique_ptr<COggStream> m_pOggStream;
    DWORD m_dwBassStream = 0;
    DWORD m_dwSavedBassVolume = 0;
    bool m_bBassMuted = false;
    bool m_bPaused = false;
    int m_nRangeMin = 0;
    int m_nRangeMax = 100;
    int m_nLevel = 100;
};
