// DirectSoundStream: a ring of three seconds of PCM in one looping DirectSound buffer. A producer
// appends behind the write cursor; the watcher thread stops playback once everything appended
// has played (end of a track or an underrun). Appending, starting and stopping share one lock,
// so the watcher never moves the cursors under a running append. Borrows the device.
#pragma once

#include "ThreadImpl.h"

#include <dsound.h>

#include <cstdint>

class DirectSoundStream : public CThreadImpl
{
public:
    enum State
    {
        StateNone = 0,
        StateReady = 1,
        StatePlaying = 2
    };

    // The lock to share with a producer (which may hold it around its appends); null gives
    // the stream a lock of its own.
    explicit DirectSoundStream(CRITICAL_SECTION* sharedLock = nullptr);
    ~DirectSoundStream() override;

    bool Create(LPDIRECTSOUND8 directSound, const WAVEFORMATEX& format);
    DWORD GetAvailableSize();
    DWORD GetBufferSize() const { return m_Caps.dwBufferBytes; }
    bool AddSoundData(const BYTE* data, DWORD size);
    bool AddSilence();
    bool Play();
    bool Stop();
    bool IsPlaying() const { return m_pSoundBuffer && m_nState.load() == StatePlaying; }
    bool IsPlayedOut() const { return m_bPlayedOut.load() && !IsPlaying(); }
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    WAVEFORMATEX GetFormat();
    // While the device is suspended the ring has no buffer: Release stops it (as Stop does) and
    // lets the buffer go, keeping its volume and mute, which the setters go on changing;
    // Recreate makes an empty buffer again as Create made it. False (logged) when it cannot.
    void ReleaseBuffer();
    bool RecreateBuffer(LPDIRECTSOUND8 directSound);
    bool IsBufferReleased() const { return m_bReleased; }
    int GetState() const { return m_nState.load(); }
    uint64_t GetQueuedBytes() const { return m_QueuedBytes; }
    DWORD GetWriteCursor() const { return m_dwWriteCursor; }

    // One pass of the watcher: while playing, stops the ring once the clock says everything
    // queued has played. False when it found the ring not playing (the watcher then parks).
    bool WatchPass();

protected:
    DWORD Run() override;

private:
    // The buffer's volume, or while released the one kept for it; false without either.
    bool ApplyVolume(LONG attenuation);
    LONG ReadVolume();

    LPDIRECTSOUNDBUFFER m_pSoundBuffer = nullptr;
    bool m_bReleased = false;
    LONG m_lReleasedVolume = 0;
    DSBCAPS m_Caps = {};
    DSBUFFERDESC m_Desc = {};
    WAVEFORMATEX m_Format = {};
    DWORD m_dwWriteCursor = 0;
    int m_nSavedVolume = 0;
    bool m_bMuted = false;
    std::atomic<bool> m_bPlayedOut{false};
    uint64_t m_QueuedBytes = 0;
    DWORD m_dwStartTime = 0;
    std::atomic<int> m_nState{StateNone};
    CRITICAL_SECTION m_OwnLock;
    CRITICAL_SECTION* m_pLock;
};
