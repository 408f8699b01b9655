// COggStream: one Ogg Vorbis track played without decoding it whole: its decoder thread decodes
// 40,960 bytes at a time into the three-second ring of a DirectSoundStream, once or looped.
// The stream's lock (shared with the ring) guards the reader and the ring's write side; the
// destructor ends the decoder thread before it lets go of the reader, ring and buffer.
#pragma once

#include "DirectSoundStream.h"
#include "OggSoundRead.h"

#include <memory>
#include <string>

class COggStream : public CThreadImpl
{
public:
    enum State
    {
        StateNone = 0,
        StateStopped = 1,
        StatePlayingOnce = 2,
        StateDraining = 3,
        StatePlayingLooped = 4,
        StatePausedOnce = 5,
        StatePausedLooped = 6
    };

    // What one decoder pass leaves the thread to do next.
    enum PassResult
    {
        PassPark,
        PassRest,
        PassAgain,
        PassEnded
    };

    static constexpr DWORD kChunkBytes = 40960;
    static constexpr DWORD kRefillFreeBytes = 81920;
    static constexpr int kMaxFails = 10;

    COggStream();
    ~COggStream() override;

    bool Init();
    bool Open(DWORD resourceId, const std::string& name);
    // The same over Ogg bytes in memory that outlive the stream.
    bool OpenMemory(const void* data, size_t size);
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool IsPlaying() const;
    double GetDuration();
    double GetPosition();
    bool ResetReader();
    int GetVolume();
    bool SetVolume(int percent);
    void ToggleMute();
    bool Fill();
    // While the device is suspended: the ring's buffer goes (a playing stream is paused
    // first) and comes back empty on this device; the reader keeps its position, so a held
    // stream's Resume plays on from there. False (logged) when the ring cannot be made.
    void ReleaseRing();
    bool RecreateRing(LPDIRECTSOUND8 directSound);

    // One pass of the decoder thread: tops the ring up, restarts it after an underrun and
    // settles the state once the ring stopped. PassEnded after the tenth failed fill.
    PassResult DecodePass();

    int GetState() const { return m_nState.load(); }
    DirectSoundStream* GetStream() { return m_pStream.get(); }

protected:
    DWORD Run() override;

private:
    bool CreateRing();
    bool IsPlayingState(int state) const { return state == 2 || state == 3 || state == 4; }

    std::unique_ptr<COggSoundRead> m_pReader;
    std::unique_ptr<DirectSoundStream> m_pStream;
    BYTE* m_pDecodeBuffer = nullptr;
    HLOCAL m_hDecodeBuffer = nullptr;
    CRITICAL_SECTION m_Lock;
    bool m_bLockReady = false;
    std::atomic<int> m_nState{StateNone};
    int m_nFails = 0;
    bool m_bEnded = false;
};
