// SoundObject: one sound effect decoded whole into a static DirectSound buffer, played once,
// looped or repeated, optionally 3D and bound to a scene object whose world position it
// follows. Every sound is listed in g_SoundObjects (not owned) for the per-frame update and
// global mute. Needs the device of DirectSoundDevice.h; without it every operation fails.
#pragma once

#include "DirectSoundDevice.h"
#include "SoundRead.h"

#include <memory>
#include <string>
#include <vector>

class Object;

class SoundObject
{
public:
    // Turns the distance to the listener into a volume factor; at or below the smallest
    // normal float the sound is inaudible and plays on only virtually.
    class CVolumeModel
    {
    public:
        virtual ~CVolumeModel() = default;
        virtual float GetVolumeFactor(float distance, float minDistance, float maxDistance) = 0;
    };

    // Told after every chunk FillBuffer decodes (index and count are 0), so a loading screen
    // can redraw.
    class CLoadingProgressHandler
    {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnLoadingProgress(int index, int count) = 0;
    };

    enum ReaderKind
    {
        ReaderWave = 0,
        ReaderOgg = 1
    };

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // Makes the buffer from the source and fills it; on failure the object has no buffer.
    HRESULT Create(DWORD resourceId, const std::string& name, int readerKind, bool is3D, bool frequencyControl);
    HRESULT CreateStaticBuffer(DWORD resourceId, const std::string& name, int readerKind, bool is3D,
                               bool frequencyControl);
    HRESULT FillBuffer();
    // Restores a lost buffer and refills it from the reopened source.
    HRESULT RestoreBuffers();

    HRESULT PlayBuffer(bool loop);
    // Plays now and count times in all through the per-frame update.
    HRESULT PlayRepeated(int count);
    HRESULT Stop();
    bool IsPlaying();
    // Holds a playing buffer where it is, so the mixer has nothing to do, until Resume plays it
    // on from there; a held sound still counts as playing. A sound that is not playing (or
    // plays only virtually) is left alone. Stop and PlayBuffer end the hold.
    void Pause();
    void Resume();
    bool IsPaused() const { return m_bPaused; }
    // While the device is suspended (SuspendDirectSound) the sound has no buffer: Release keeps
    // its play position, frequency, 3D parameters and whether it played, and Recreate makes the
    // buffer again as Create made it, refilled from its source, at that position with its
    // volume or mute, playing on when it played (a held sound plays on at its Resume). A
    // failure logs and leaves the sound silent without a buffer; Recreate may be tried again.
    void ReleaseDeviceBuffer();
    HRESULT RecreateDeviceBuffer();
    bool IsBufferReleased() const { return m_bReleased; }

    // Percentages, mapped into the volume range.
    HRESULT SetVolume(int percent);
    int GetVolume();
    void SetVolumeRange(int minimum, int maximum);
    void SetMaxVolume(int maximum);
    void ToggleMute();
    bool IsMuted() const { return m_bMuted; }

    // 3D placement; vectors in scene coordinates.
    HRESULT SetObjectProperties(float minDistance, float maxDistance);
    HRESULT SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float minDistance,
                                float maxDistance);
    void SetObjectProperties(const DS3DBUFFER& parameters);
    void GetObjectProperties(DS3DBUFFER* parameters);
    void GetDistanceRange(float* minDistance, float* maxDistance) const;
    void SetPosition(const D3DVECTOR& position);
    D3DVECTOR GetPosition();
    void SetVelocity(float x, float y, float z);
    D3DVECTOR GetVelocity();
    void SetConeAngles(DWORD inside, DWORD outside);
    void BindToObject(Object* object);
    void Unbind() { m_pBoundObject = nullptr; }
    Object* GetBoundObject() const { return m_pBoundObject; }
    void UpdatePosition();
    void SetVolumeModel(CVolumeModel* model) { m_pVolumeModel = model; }
    bool Is3D() const { return m_pDS3DBuffer != nullptr; }

    HRESULT SetPlayPosition(float seconds);
    float GetPlayPosition();
    float GetDuration() const { return m_fDuration; }
    std::string GetName() const { return m_strName; }
    DSBCAPS GetCaps();
    DWORD GetFrequency();
    DWORD GetInitialFrequency() const { return m_dwInitialFrequency; }
    HRESULT SetFrequency(DWORD frequency);
    bool IsSoftwareBuffer();

    // The per-frame step: follow the bound object, owe repeated plays, and with a volume
    // model go virtual when inaudible and come back where the clock says.
    void Update();

private:
    void SendPosition();
    void StoreDistances(float minDistance, float maxDistance);
    void ReleaseBuffers();

    LPDIRECTSOUNDBUFFER m_pDSBuffer = nullptr;
    LPDIRECTSOUND3DBUFFER m_pDS3DBuffer = nullptr;
    DS3DBUFFER m_3DParameters = {};
    DWORD m_dwSize = 0;
    float m_fDuration = 0.0f;
    std::unique_ptr<CSoundRead> m_pReader;
    bool m_bStarted = false;
    std::string m_strName;
    int m_nVolumeMin = 0;
    int m_nVolumeMax = 100;
    int m_nVolume = 100;
    bool m_bMuted = false;
    int m_nPlaysLeft = 0;
    D3DVECTOR m_ScenePosition = {};
    Object* m_pBoundObject = nullptr;
    DWORD m_dwInitialFrequency = 0;
    bool m_bLooping = false;
    CVolumeModel* m_pVolumeModel = nullptr;
    float m_fDistanceFactor = 1.0f;
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;
    bool m_bVirtual = false;
    bool m_bPaused = false;
    bool m_bPausedLooping = false;
    float m_fVirtualPosition = 0.0f;
    DWORD m_dwVirtualStart = 0;
    // The source as given to Create, for refilling a lost buffer, and how its buffer was made.
    DWORD m_dwResourceId = 0;
    std::string m_strSourceName;
    DWORD m_dwBufferFlags = 0;
    WAVEFORMATEX m_BufferFormat = {};
    // What ReleaseDeviceBuffer kept for RecreateDeviceBuffer.
    bool m_bReleased = false;
    bool m_bReleasedPlaying = false;
    bool m_bReleasedLooping = false;
    DWORD m_dwReleasedPosition = 0;
    DWORD m_dwReleasedFrequency = 0;
};

// Every sound object alive, in creation order; the objects add and remove themselves.
extern std::vector<SoundObject*> g_SoundObjects;

void ToggleMuteAllSounds();
// Pause or Resume on every registered sound.
void PauseAllSounds();
void ResumeAllSounds();
// ReleaseDeviceBuffer or RecreateDeviceBuffer on every registered sound.
void ReleaseAllSoundBuffers();
void RecreateAllSoundBuffers();
void UpdateAllSounds();
void UpdateSoundPositions();
SoundObject* FindSoundByObject(Object* object);
void SetLoadingProgressHandler(SoundObject::CLoadingProgressHandler* handler);
SoundObject::CLoadingProgressHandler* GetLoadingProgressHandler();
