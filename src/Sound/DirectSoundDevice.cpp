/*
 * Opens one DirectSound device with a 3D listener on a 16-bit stereo primary buffer, and keeps it
 * in globals other code reads. InitDirectSound and ReleaseDirectSound bracket COM and the device.
 * Between them, SuspendDirectSound drops the device objects and ResumeDirectSound reopens them,
 * reapplying the cached listener parameters, scene position and primary mute. The listener setters
 * write both to the device and to g_ListenerParams, so that cache outlives a suspend. The
 * remaining functions report the device's capabilities and speaker arrangement, and convert
 * between percent and attenuation for this file and the players.
 */
#include "DirectSoundDevice.h"

#include "DXErrorName.h"
#include "Log.h"
#include "SoundPlatform.h"

#include <cmath>

LPDIRECTSOUND8 g_pDS = nullptr;
LPDIRECTSOUNDBUFFER g_pDSBPrimary = nullptr;
LPDIRECTSOUND3DLISTENER g_pDSListener = nullptr;
// The last parameters given to or read from the listener; ResumeDirectSound applies them to the
// new listener.
DS3DLISTENER g_ListenerParams = {};
// The listener position as given to SetListenerParameters, before ExchangeYZ; kept even while
// there is no listener.
D3DVECTOR g_ListenerScenePosition = {};
DSCAPS g_DeviceCaps = {};
// The primary buffer's volume as read when the device opened; unmute restores it.
LONG g_PrimaryVolume = 0;
// Whether the primary buffer is set to the minimum volume, or, while suspended, should be once
// resumed.
bool g_PrimaryMuted = false;

namespace {

// The window given to InitDirectSound, reused for the cooperative level when the device reopens.
HWND g_hSoundWindow = nullptr;
// True from a suspend until a resume succeeds or the device is released.
bool g_bSuspended = false;

// Returning TRUE lets the enumeration go on to the next device.
BOOL CALLBACK LogSoundDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID)
{
    LogPrintf(&g_Log, " Sound device: %s\n", description ? description : "");
    LogPrintf(&g_Log, " Device module: %s\n", module ? module : "");
    return TRUE;
}

void LogDeviceCaps(const DSCAPS& caps)
{
    LogPrintf(&g_Log, " Sound device parameters:\n");
    if (caps.dwFlags & DSCAPS_EMULDRIVER)
        LogPrintf(&g_Log, "  is being emulated through the waveform-audio functions\n");
    if (caps.dwFlags & DSCAPS_PRIMARY16BIT)
        LogPrintf(&g_Log, "  supports primary sound buffers with 16-bit samples\n");
    if (caps.dwFlags & DSCAPS_PRIMARYSTEREO)
        LogPrintf(&g_Log, "  supports stereo primary buffers\n");
    if (caps.dwFlags & DSCAPS_SECONDARY16BIT)
        LogPrintf(&g_Log, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n");
    if (caps.dwFlags & DSCAPS_SECONDARYSTEREO)
        LogPrintf(&g_Log, "  supports hardware-mixed stereo secondary buffers\n");
    LogPrintf(&g_Log, "  supports sample rates from %u Hz to %u Hz\n",
              static_cast<unsigned>(caps.dwMinSecondarySampleRate),
              static_cast<unsigned>(caps.dwMaxSecondarySampleRate));
    LogPrintf(&g_Log, "  number of unallocated static buffers %u\n",
              static_cast<unsigned>(caps.dwFreeHwMixingStaticBuffers));
    LogPrintf(&g_Log, "  maximum number of static buffers %u\n",
              static_cast<unsigned>(caps.dwMaxHwMixingStaticBuffers));
    LogPrintf(&g_Log, "  number of unallocated 3-D buffers %u\n", static_cast<unsigned>(caps.dwFreeHw3DStaticBuffers));
    LogPrintf(&g_Log, "  maximum number of static 3-D buffers %u\n",
              static_cast<unsigned>(caps.dwMaxHw3DStaticBuffers));
}

template <class T> void ReleaseAndClear(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Steps of InitDirectSound after COM; describe logs the devices and what the device can do.
HRESULT OpenDevice(HWND window, bool describe)
{
    if (describe)
        GetSoundPlatform().EnumerateDevices(&LogSoundDevice, nullptr);

    // If a later step fails, the objects made so far stay in the globals. ResumeDirectSound
    // releases them; after a failed InitDirectSound, ReleaseDirectSound must.
    HRESULT hr = GetSoundPlatform().CreateDirectSound(nullptr, &g_pDS, nullptr);
    if (FAILED(hr)) {
        g_pDS = nullptr;
        LogPrintf(&g_Log, "  InitDirectSound error: DirectSoundCreate8 returned %s\n", GetDXErrorName(hr));
        return hr;
    }

    // Called only once g_pDS is set, since it reads the caps from g_pDS.
    GetSoundDeviceBufferCaps(&g_DeviceCaps);
    if (describe) {
        LogDeviceCaps(g_DeviceCaps);
        LogPrintf(&g_Log, "%s\n", GetSoundDeviceSpeakerConfig().c_str());
    }

    // The priority level is what allows SetFormat on the primary buffer below.
    hr = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  InitDirectSound error: SetCooperativeLevel returned %s\n", GetDXErrorName(hr));
        return hr;
    }

    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr)) {
        g_pDSBPrimary = nullptr;
        LogPrintf(&g_Log, "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
                  GetDXErrorName(hr));
        // When the volume control is refused, the buffer is made again without it, still with 3D.
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
        if (FAILED(hr)) {
            g_pDSBPrimary = nullptr;
            LogPrintf(&g_Log, "  InitDirectSound error: CreateSoundBuffer returned %s\n", GetDXErrorName(hr));
            return hr;
        }
    }

    // The listener comes from the primary buffer, which needs DSBCAPS_CTRL3D; both attempts above
    // keep it.
    hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(hr)) {
        g_pDSListener = nullptr;
        LogPrintf(&g_Log, "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                  GetDXErrorName(hr));
        return hr;
    }

    // The listener starts with the device's own parameters and the scene position at the origin; a
    // resume puts the saved ones back over both.
    g_ListenerParams = {};
    g_ListenerParams.dwSize = sizeof g_ListenerParams;
    g_pDSListener->GetAllParameters(&g_ListenerParams);
    g_ListenerScenePosition = {};

    // 44,100 frames a second of two 2-byte samples: 4 bytes a frame, and 44,100 × 4 = 176,400
    // bytes a second.
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    hr = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  InitDirectSound error: SetFormat returned %s\n", GetDXErrorName(hr));
        return hr;
    }

    // Read on every open, so an unmute after a resume restores the new buffer's volume.
    g_pDSBPrimary->GetVolume(&g_PrimaryVolume);
    return S_OK;
}

void ReleaseDeviceObjects()
{
    // The buffer and listener go before the device that made them.
    LogPrintf(&g_Log, " Release g_pDSBPrimary\n");
    ReleaseAndClear(g_pDSBPrimary);
    LogPrintf(&g_Log, " Release g_pDSListener\n");
    ReleaseAndClear(g_pDSListener);
    LogPrintf(&g_Log, " Release g_pDS\n");
    ReleaseAndClear(g_pDS);
}

} // namespace

HRESULT InitDirectSound(HWND window)
{
    // Paired with the CoUninitialize in ReleaseDirectSound; a failed CoInitialize returns before
    // any device state changes.
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  InitDirectSound error: CoInitialize returned %s\n", GetDXErrorName(hr));
        return hr;
    }
    g_hSoundWindow = window;
    g_bSuspended = false;
    return OpenDevice(window, true);
}

HRESULT ReleaseDirectSound()
{
    // Unmuting first restores the primary volume and clears the flag, so the next InitDirectSound
    // does not begin muted.
    if (g_PrimaryMuted)
        TogglePrimaryMute();
    ReleaseDeviceObjects();
    g_bSuspended = false;
    CoUninitialize();
    return S_OK;
}

HRESULT SuspendDirectSound()
{
    // S_FALSE when there is no device, already suspended or never opened. COM, the window, the
    // listener cache and the mute flag stay for the resume.
    if (!g_pDS)
        return S_FALSE;
    ReleaseDeviceObjects();
    g_bSuspended = true;
    return S_OK;
}

HRESULT ResumeDirectSound()
{
    if (!g_bSuspended)
        return S_FALSE;
    // OpenDevice overwrites the listener cache and scene position, so they are saved here and put
    // back whether the reopen fails or succeeds.
    const DS3DLISTENER listener = g_ListenerParams;
    const D3DVECTOR scenePosition = g_ListenerScenePosition;
    const bool muted = g_PrimaryMuted;
    HRESULT hr = OpenDevice(g_hSoundWindow, false);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  ResumeDirectSound error: opening the device returned %s\n", GetDXErrorName(hr));
        // A failed reopen releases whatever was made and stays suspended, so a later resume tries
        // again.
        ReleaseDeviceObjects();
        g_ListenerParams = listener;
        g_ListenerScenePosition = scenePosition;
        return hr;
    }
    g_bSuspended = false;
    g_ListenerParams = listener;
    g_ListenerScenePosition = scenePosition;
    hr = g_pDSListener->SetAllParameters(&g_ListenerParams, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(&g_Log, "  ResumeDirectSound error: SetAllParameters returned %s\n", GetDXErrorName(hr));
    // TogglePrimaryMute chooses its direction from the flag. Cleared first, it mutes the fresh
    // buffer when the device was muted before the suspend.
    g_PrimaryMuted = false;
    if (muted)
        TogglePrimaryMute();
    return S_OK;
}

bool IsDirectSoundSuspended()
{
    return g_bSuspended;
}

HRESULT SetRolloffFactor(float factor)
{
    if (!g_pDSListener)
        return E_FAIL;
    const HRESULT hr = g_pDSListener->SetRolloffFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(&g_Log, "  SetRolloffFactor error: SetRolloffFactor returned %s\n", GetDXErrorName(hr));
    // Cached even if the device refuses it, so the next resume applies the value; nothing is
    // cached while there is no listener.
    g_ListenerParams.flRolloffFactor = factor;
    return hr;
}

HRESULT SetDistanceFactor(float metresPerUnit)
{
    if (!g_pDSListener)
        return E_FAIL;
    const HRESULT hr = g_pDSListener->SetDistanceFactor(metresPerUnit, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(&g_Log, "  SetDistanceFactor error: SetDistanceFactor returned %s\n", GetDXErrorName(hr));
    g_ListenerParams.flDistanceFactor = metresPerUnit;
    return hr;
}

float GetDistanceFactor()
{
    if (!g_pDSListener)
        return 0.0f;
    D3DVALUE factor = 0.0f;
    const HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  GetDistanceFactor error: GetDistanceFactor returned %s\n", GetDXErrorName(hr));
        return 0.0f;
    }
    return factor;
}

HRESULT SetListenerParameters(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                              const D3DVECTOR& top, float dopplerFactor)
{
    // Stored before the listener check, so the scene position survives a suspend while the other
    // vectors given here do not.
    g_ListenerScenePosition = position;
    if (!g_pDSListener)
        return E_FAIL;
    g_ListenerParams.dwSize = sizeof g_ListenerParams;
    // The cache holds the vectors after ExchangeYZ, as the listener gets them.
    g_ListenerParams.vPosition = ExchangeYZ(position);
    g_ListenerParams.vVelocity = ExchangeYZ(velocity);
    g_ListenerParams.vOrientFront = ExchangeYZ(front);
    g_ListenerParams.vOrientTop = ExchangeYZ(top);
    g_ListenerParams.flDopplerFactor = dopplerFactor;
    return g_pDSListener->SetAllParameters(&g_ListenerParams, DS3D_IMMEDIATE);
}

void GetSoundDeviceBufferCaps(DSCAPS* caps)
{
    *caps = {};
    // dwSize must be set before GetCaps; without a device the caps stay all zero.
    caps->dwSize = sizeof *caps;
    if (!g_pDS)
        return;
    const HRESULT hr = g_pDS->GetCaps(caps);
    if (FAILED(hr))
        LogPrintf(&g_Log, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", GetDXErrorName(hr));
}

std::string GetSoundDeviceSpeakerConfig()
{
    const char kUnknown[] = "unknown speaker config";
    if (!g_pDS)
        return kUnknown;
    DWORD config = 0;
    const HRESULT hr = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", GetDXErrorName(hr));
        return kUnknown;
    }
    // Only the stereo case consults the geometry, whose value is the arc in degrees; it is printed
    // only for the four named geometries.
    switch (DSSPEAKER_CONFIG(config)) {
    case DSSPEAKER_DIRECTOUT:
        return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE:
        return "The audio is played through headphones.";
    case DSSPEAKER_MONO:
        return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD:
        return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO: {
        std::string text = "The audio is played through stereo speakers.\n";
        switch (DSSPEAKER_GEOMETRY(config)) {
        case DSSPEAKER_GEOMETRY_MIN:
        case DSSPEAKER_GEOMETRY_NARROW:
        case DSSPEAKER_GEOMETRY_WIDE:
        case DSSPEAKER_GEOMETRY_MAX:
            text +=
                "The speakers are directed over an arc of " + std::to_string(DSSPEAKER_GEOMETRY(config)) + " degrees.";
            break;
        default:
            break;
        }
        return text;
    }
    case DSSPEAKER_SURROUND:
        return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
        return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
        return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    default:
        return kUnknown;
    }
}

LPDIRECTSOUND8 GetDirectSound()
{
    // Null before InitDirectSound, while suspended and after release; BassLayerHoldsDevice reports
    // the device's presence through it.
    return g_pDS;
}

void TogglePrimaryMute()
{
    // Without a buffer the flag flips only while suspended, for ResumeDirectSound to apply; before
    // Init or after release the call does nothing.
    if (!g_pDSBPrimary) {
        if (g_bSuspended)
            g_PrimaryMuted = !g_PrimaryMuted;
        return;
    }
    // Unmute restores g_PrimaryVolume, read when the device opened; mute sets the minimum.
    g_pDSBPrimary->SetVolume(g_PrimaryMuted ? g_PrimaryVolume : DSBVOLUME_MIN);
    g_PrimaryMuted = !g_PrimaryMuted;
}

LONG PercentToAttenuation(int percent)
{
    // Worked: 50 gives floor(5000 × log10(0.5) + 0.5) = floor(-1504.65) = -1505 hundredths of a
    // decibel, 10 gives -5000, 100 gives 0.
    if (percent <= 0)
        return DSBVOLUME_MIN;
    return static_cast<LONG>(std::floor(5000.0f * std::log10(static_cast<float>(percent) * 0.01f) + 0.5f));
}

int AttenuationToPercent(LONG attenuation)
{
    // The inverse of PercentToAttenuation, 0.0002 being 1/5000: -1505 gives floor(100 × 10^-0.301
    // + 0.5) = 50, and -5000 gives 10.
    if (attenuation == DSBVOLUME_MIN)
        return 0;
    return static_cast<int>(std::floor(100.0f * std::pow(10.0f, static_cast<float>(attenuation) * 0.0002f) + 0.5f));
}
