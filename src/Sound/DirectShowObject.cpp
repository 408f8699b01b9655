/*
 * Plays one file through a DirectShow filter graph. Init builds the graph and queries its control,
 * event, position and audio interfaces, Open renders the file into it, and the transport methods
 * drive the graph while m_nState records what was last asked for. Run, on the completion thread,
 * waits for the end of the file and then either restarts the graph or stops and rewinds it, so it
 * shares m_nState and m_bLooping with the caller's thread. Callers give and receive volume in
 * percent; it is converted to the graph's hundredths of a decibel on the way in and out.
 */
#include "DirectShowObject.h"

#include "DirectSoundDevice.h"
#include "Log.h"
#include "SoundPlatform.h"

#include <dshow.h>

namespace {

// The HRESULT as unsigned, for the %x of the log lines.
unsigned Code(HRESULT hr)
{
    return static_cast<unsigned>(hr);
}

// How long one wait for the end of the file lasts before the thread looks at its stop flag.
const long kCompletionSliceMs = 50;

template <class T> void ReleaseAndClear(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

// The completion thread is ended before Release, since Run calls the event, position and control
// interfaces that Release frees.
DirectShowObject::~DirectShowObject()
{
    if (m_nState.load() == StateRunning)
        Stop();
    EndThread();
    Release();
}

void DirectShowObject::Release()
{
    ReleaseAndClear(m_pBasicAudio);
    ReleaseAndClear(m_pMediaPosition);
    ReleaseAndClear(m_pMediaEvent);
    ReleaseAndClear(m_pMediaControl);
    ReleaseAndClear(m_pGraphBuilder);
    // State None lets a later Init build a new graph; Init does nothing while the state is
    // anything else.
    m_nState = StateNone;
}

bool DirectShowObject::Init()
{
    // Already built: a second Init keeps the graph it has.
    if (m_nState.load() != StateNone)
        return true;
    HRESULT hr = GetSoundPlatform().CreateFilterGraph(&m_pGraphBuilder);
    if (FAILED(hr)) {
        m_pGraphBuilder = nullptr;
        LogPrintf(&g_Log, "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", Code(hr));
        return false;
    }
    // Only the graph itself is required. A missing control, event, position or audio interface is
    // logged and left null, and each method that needs it then returns its failure value.
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
    if (FAILED(hr)) {
        m_pMediaControl = nullptr;
        LogPrintf(&g_Log, "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n", Code(hr));
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent));
    if (FAILED(hr)) {
        m_pMediaEvent = nullptr;
        LogPrintf(&g_Log, "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n", Code(hr));
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&m_pMediaPosition));
    if (FAILED(hr)) {
        m_pMediaPosition = nullptr;
        LogPrintf(&g_Log, "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n", Code(hr));
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio));
    if (FAILED(hr)) {
        m_pBasicAudio = nullptr;
        LogPrintf(&g_Log, "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n", Code(hr));
    }
    m_nState = StateStopped;
    return true;
}

bool DirectShowObject::Open(const std::string& path)
{
    if (!m_pGraphBuilder)
        return false;
    WCHAR wide[261] = {};
    // The path is converted with the ANSI code page into a 261-character buffer; a path that does
    // not fit makes the conversion return 0, and Open returns false.
    if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, 261)) {
        LogPrintf(&g_Log, "m_pGraphBuilder->RenderFile FAILED: %x\n", Code(HRESULT_FROM_WIN32(GetLastError())));
        return false;
    }
    const HRESULT hr = m_pGraphBuilder->RenderFile(wide, nullptr);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pGraphBuilder->RenderFile FAILED: %x\n", Code(hr));
        return false;
    }
    // Turning AutoShow off keeps a rendered video stream from opening a window.
    IVideoWindow* video = nullptr;
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video))) && video) {
        video->put_AutoShow(OAFALSE);
        video->Release();
    }
    return true;
}

bool DirectShowObject::Play(bool loop)
{
    if (!m_pMediaControl)
        return false;
    // A running graph is stopped and rewound first, so Play always starts from the beginning.
    if (m_nState.load() == StateRunning)
        Stop();
    const HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaControl->Run FAILED: %x\n", Code(hr));
        return false;
    }
    // The loop flag and state are set only after Run succeeds, and Wake comes after them, so the
    // woken completion thread finds StateRunning and begins waiting.
    m_bLooping = loop;
    m_nState = StateRunning;
    Wake();
    return true;
}

bool DirectShowObject::Stop()
{
    if (!m_pMediaControl)
        return false;
    if (m_nState.load() == StateStopped)
        return true;
    // Stopped first, so that the completion thread parks instead of taking the stop for a fault.
    const int previous = m_nState.exchange(StateStopped);
    const HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr)) {
        // The graph did not stop, so the old state comes back and the thread goes on treating the
        // graph as it did before.
        m_nState = previous;
        LogPrintf(&g_Log, "m_pMediaControl->Stop FAILED: %x\n", Code(hr));
        return false;
    }
    // Rewound so that the next Play starts at the beginning.
    Rewind();
    return true;
}

bool DirectShowObject::Pause()
{
    if (!m_pMediaControl)
        return false;
    const HRESULT hr = m_pMediaControl->Pause();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaControl->Pause FAILED: %x\n", Code(hr));
        return false;
    }
    // No longer Running, so the completion thread parks on its next pass.
    m_nState = StatePaused;
    return true;
}

bool DirectShowObject::Resume()
{
    if (!m_pMediaControl)
        return false;
    // Run without a seek, so the graph continues from where Pause left it.
    const HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaControl->Run FAILED: %x\n", Code(hr));
        return false;
    }
    m_nState = StateRunning;
    return true;
}

bool DirectShowObject::Rewind()
{
    if (!m_pMediaPosition)
        return false;
    // A failed seek is only logged; Rewind returns false only when there is no position interface.
    const HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
    if (FAILED(hr))
        LogPrintf(&g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", Code(hr));
    return true;
}

float DirectShowObject::GetDuration()
{
    if (!m_pMediaPosition)
        return 0.0f;
    // Seconds, as DirectShow's REFTIME; 0 both when there is no interface and when the call fails.
    REFTIME duration = 0.0;
    const HRESULT hr = m_pMediaPosition->get_Duration(&duration);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaPosition->get_Duration FAILED: %x\n", Code(hr));
        return 0.0f;
    }
    return static_cast<float>(duration);
}

float DirectShowObject::GetPosition()
{
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME position = 0.0;
    const HRESULT hr = m_pMediaPosition->get_CurrentPosition(&position);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaPosition->get_CurrentPosition FAILED: %x\n", Code(hr));
        return 0.0f;
    }
    return static_cast<float>(position);
}

bool DirectShowObject::SetVolume(int percent)
{
    if (!m_pBasicAudio)
        return false;
    // While muted the volume is only remembered; ToggleMute applies it on unmute.
    if (m_bMuted) {
        m_nSavedVolume = percent;
        return true;
    }
    // Percent becomes hundredths of a decibel: 50 gives -1505, 100 gives 0, and 0 or less gives
    // the minimum.
    const HRESULT hr = m_pBasicAudio->put_Volume(PercentToAttenuation(percent));
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", Code(hr));
        return false;
    }
    return true;
}

int DirectShowObject::GetVolume()
{
    if (!m_pBasicAudio)
        return 0;
    long volume = 0;
    const HRESULT hr = m_pBasicAudio->get_Volume(&volume);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pBasicAudio->get_Volume FAILED: %x\n", Code(hr));
        volume = 0;
    }
    // -10000 is the silence ToggleMute sets, read as 0 percent without going through the
    // conversion.
    return volume == -10000 ? 0 : AttenuationToPercent(volume);
}

void DirectShowObject::ToggleMute()
{
    if (!m_pBasicAudio)
        return;
    HRESULT hr;
    if (m_bMuted) {
        m_bMuted = false;
        hr = m_pBasicAudio->put_Volume(PercentToAttenuation(m_nSavedVolume));
    } else {
        // The percent read back here is what unmute restores, unless SetVolume replaces it while
        // muted.
        m_nSavedVolume = GetVolume();
        hr = m_pBasicAudio->put_Volume(-10000);
        m_bMuted = true;
    }
    if (FAILED(hr))
        LogPrintf(&g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", Code(hr));
}

DWORD DirectShowObject::Run()
{
    // Without the event interface there is nothing to wait on, and the thread ends at once with 1.
    if (!m_pMediaEvent)
        return 1;
    while (!IsStopping()) {
        // Any state other than Running parks the thread; a false Park ends the loop.
        if (m_nState.load() != StateRunning) {
            if (!Park())
                break;
            continue;
        }
        long code = 0;
        // Waits at most 50 ms at a time so the stop flag is checked between slices, E_ABORT being
        // that timeout. VFW_E_WRONG_STATE is tolerated only once the state has left Running, as
        // Stop sets before it stops the graph.
        const HRESULT hr = m_pMediaEvent->WaitForCompletion(kCompletionSliceMs, &code);
        if (hr == E_ABORT || (hr == VFW_E_WRONG_STATE && m_nState.load() != StateRunning))
            continue;
        if (FAILED(hr)) {
            LogPrintf(&g_Log, "m_pMediaEvent->WaitForCompletion FAILED: %x\n", Code(hr));
            return 1;
        }
        // Any event code other than EC_COMPLETE ends the thread with 0, and no later end of file
        // is then handled.
        if (code != EC_COMPLETE)
            return 0;
        if (m_pMediaPosition) {
            const HRESULT rewound = m_pMediaPosition->put_CurrentPosition(0.0);
            if (FAILED(rewound))
                LogPrintf(&g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", Code(rewound));
        }
        if (m_bLooping.load() && m_pMediaControl && m_nState.load() == StateRunning) {
            // A graph that reached its end does not play on after the seek alone: run it anew.
            m_pMediaControl->Stop();
            Rewind();
            const HRESULT restarted = m_pMediaControl->Run();
            if (FAILED(restarted))
                LogPrintf(&g_Log, "m_pMediaControl->Run FAILED: %x\n", Code(restarted));
            continue;
        }
        // A looping graph that has left Running, or one that Stop has already stopped, is left as
        // it is.
        if (m_bLooping.load() || !m_pMediaControl || m_nState.load() == StateStopped)
            continue;
        const HRESULT stopped = m_pMediaControl->Stop();
        if (FAILED(stopped)) {
            LogPrintf(&g_Log, "m_pMediaControl->Stop FAILED: %x\n", Code(stopped));
            continue;
        }
        // Stopped and rewound as Stop does, then marked Stopped so the thread parks on its next
        // pass and the next Play starts at the beginning.
        Rewind();
        m_nState = StateStopped;
    }
    return 0;
}
