// DirectShowObject: one music file of any format the system's DirectShow filters render, played
// through a filter graph (sound only: a video window never shows). Its completion thread waits
// for the end of the file and rewinds for looping or stops. The graph comes from the sound
// platform; the destructor ends the thread before it releases the graph.
#pragma once

#include "ThreadImpl.h"

#include <atomic>
#include <string>

struct IGraphBuilder;
struct IMediaControl;
struct IMediaEvent;
struct IMediaPosition;
struct IBasicAudio;

class DirectShowObject : public CThreadImpl
{
public:
    enum State
    {
        StateNone = 0,
        StateStopped = 1,
        StateRunning = 2,
        StatePaused = 3
    };

    DirectShowObject() = default;
    ~DirectShowObject() override;

    bool Init();
    bool Open(const std::string& path);
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Rewind();
    float GetDuration();
    float GetPosition();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    bool IsPlaying() const { return m_nState.load() == StateRunning; }
    int GetState() const { return m_nState.load(); }

protected:
    DWORD Run() override;

private:
    void Release();

    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    int m_nSavedVolume = 0;
    bool m_bMuted = false;
    std::atomic<bool> m_bLooping{false};
    std::atomic<int> m_nState{StateNone};
};
