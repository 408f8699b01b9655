// The process-wide DirectSound 8 device: its primary buffer, the 3D listener kept in step with
// the scene camera, and the percent <-> attenuation conversions every volume of the program
// uses. Sound objects and streams only borrow the device; nothing here plays a sound.
#pragma once

#include <windows.h>

#include <dsound.h>

#include <string>

extern LPDIRECTSOUND8 g_pDS;
extern LPDIRECTSOUNDBUFFER g_pDSBPrimary;
extern LPDIRECTSOUND3DLISTENER g_pDSListener;
// What was last sent to the listener, in DirectSound coordinates.
extern DS3DLISTENER g_ListenerParams;
// The listener position as the scene sees it (z up).
extern D3DVECTOR g_ListenerScenePosition;
extern DSCAPS g_DeviceCaps;
extern LONG g_PrimaryVolume;
extern bool g_PrimaryMuted;

// Opens the default device for the window; a failing step logs and returns its code and
// leaves what it created for ReleaseDirectSound.
HRESULT InitDirectSound(HWND window);
// Releases whatever InitDirectSound created; returns 0.
HRESULT ReleaseDirectSound();
// While nothing is to be heard the device can go, so that its mixer stops: Suspend releases
// the primary buffer, listener and device (every buffer made on it must be released first)
// and keeps COM, the window, the listener's parameters and the primary mute; S_FALSE without
// a device. Resume opens the device again as InitDirectSound does, without describing it
// again, and sends the listener's parameters and the mute back; S_FALSE when not suspended.
// A failed Resume logs, leaves no device and stays suspended, so the next Resume tries again.
HRESULT SuspendDirectSound();
HRESULT ResumeDirectSound();
bool IsDirectSoundSuspended();

HRESULT SetRolloffFactor(float factor);
HRESULT SetDistanceFactor(float metresPerUnit);
float GetDistanceFactor();
// Scene vectors (z up); the listener gets them with y and z exchanged.
HRESULT SetListenerParameters(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                              const D3DVECTOR& top, float dopplerFactor);
void GetSoundDeviceBufferCaps(DSCAPS* caps);
std::string GetSoundDeviceSpeakerConfig();
LPDIRECTSOUND8 GetDirectSound();
void TogglePrimaryMute();

// Hundredths of a decibel: 0 % is silence (-10000), 100 % no attenuation.
LONG PercentToAttenuation(int percent);
int AttenuationToPercent(LONG attenuation);

// Scene (x, y, z) <-> DirectSound (x, z, y); the exchange is its own inverse.
inline D3DVECTOR ExchangeYZ(const D3DVECTOR& v)
{
    D3DVECTOR r;
    r.x = v.x;
    r.y = v.z;
    r.z = v.y;
    return r;
}
