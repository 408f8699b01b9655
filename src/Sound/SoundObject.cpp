/*
 * Implements sound effects that are decoded whole into one static DirectSound buffer each. Create
 * runs CreateStaticBuffer, which picks a reader by kind, opens the source, sizes the buffer to the
 * reader's size and saves the flags and format. FillBuffer then decodes into memory and copies the
 * data into the locked buffer, and the reader is closed but kept so lost or released buffers can
 * be refilled later. PlayBuffer, Stop, Pause, Update and IsPlaying share the flags m_bStarted,
 * m_bVirtual, m_bPaused and m_nPlaysLeft. Each instance adds itself to g_SoundObjects and removes
 * itself on destruction, and the free functions walk that list.
 */
#include "SoundObject.h"

#include "OggSoundRead.h"
#include "WaveSoundRead.h"

#include "DXErrorName.h"
#include "Engine/Clock.h"
#include "Engine/Object.h"
#include "Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

// Holds raw pointers only; the constructor and destructor keep it current, so the free functions
// below reach every live sound.
std::vector<SoundObject*> g_SoundObjects;

namespace {

// One handler for the whole process, not owned; while it is null FillBuffer reports no progress.
SoundObject::CLoadingProgressHandler* g_pLoadingProgressHandler = nullptr;

// FillBuffer asks for at most this many bytes per Read, and the progress handler is told once per
// Read. A 250000-byte sound read in full chunks takes 100000, 100000 and 50000, which is three
// calls.
constexpr DWORD kFillChunkBytes = 100000;
// Restore is retried only while it keeps returning DSERR_BUFFERLOST: up to 50 attempts with 49
// sleeps of 10 ms between them, so at most about 490 ms of waiting.
constexpr int kRestoreAttempts = 50;
constexpr DWORD kRestoreRetryMilliseconds = 10;

// Nulls the pointer after Release, so calling it again on the same field does nothing;
// ReleaseBuffers relies on this from both the destructor and the failure paths.
template <class T> void ReleaseAndClear(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

SoundObject::SoundObject()
{
    g_SoundObjects.push_back(this);
}

SoundObject::~SoundObject()
{
    // The reader goes first, then the device buffers; erase-remove drops every copy of this
    // pointer from the registry.
    m_pReader.reset();
    ReleaseBuffers();
    g_SoundObjects.erase(std::remove(g_SoundObjects.begin(), g_SoundObjects.end(), this), g_SoundObjects.end());
}

void SoundObject::ReleaseBuffers()
{
    // The 3D interface was queried from the main buffer, so it is released before that buffer.
    ReleaseAndClear(m_pDS3DBuffer);
    ReleaseAndClear(m_pDSBuffer);
}

HRESULT SoundObject::Create(DWORD resourceId, const std::string& name, int readerKind, bool is3D, bool frequencyControl)
{
    if (!g_pDS) {
        LogPrintf(&g_Log, "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    // An empty name gives, for resource 7, "Sound id 7"; the given name, even if empty, is what
    // CreateStaticBuffer and later reopens receive.
    m_strName = name.empty() ? FormatString("Sound id %u", static_cast<unsigned>(resourceId)) : name;
    HRESULT hr = CreateStaticBuffer(resourceId, name, readerKind, is3D, frequencyControl);
    if (FAILED(hr))
        return hr;
    hr = FillBuffer();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::Create error: FillBuffer for %s returned %s\n", m_strName.c_str(),
                  GetDXErrorName(hr));
        // On a failed fill the object keeps neither a reader nor a buffer, so later calls fail at
        // their buffer checks.
        m_pReader.reset();
        ReleaseBuffers();
        return hr;
    }
    // Closed rather than reset: RestoreBuffers and RecreateDeviceBuffer reopen this reader to
    // refill the buffer.
    m_pReader->Close();
    return S_OK;
}

HRESULT SoundObject::CreateStaticBuffer(DWORD resourceId, const std::string& name, int readerKind, bool is3D,
                                        bool frequencyControl)
{
    if (!g_pDS || !g_pDSListener) {
        LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    // Dropping any previous reader and buffers lets a second call replace the sound; clearing
    // m_bReleased keeps RecreateDeviceBuffer from acting on the fresh buffer.
    m_pReader.reset();
    ReleaseBuffers();
    m_bReleased = false;

    // A kind other than ReaderWave or ReaderOgg fails before any source is opened.
    if (readerKind == ReaderWave) {
        m_pReader = std::make_unique<CWaveSoundRead>();
    } else if (readerKind == ReaderOgg) {
        m_pReader = std::make_unique<COggSoundRead>();
    } else {
        LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: no reader of kind %i for %s\n", readerKind,
                  m_strName.c_str());
        return E_FAIL;
    }
    // Saved before Open so every later reopen uses the same source arguments.
    m_dwResourceId = resourceId;
    m_strSourceName = name;
    HRESULT hr = m_pReader->Open(resourceId, name);
    if (FAILED(hr))
        return hr;

    WAVEFORMATEX format;
    m_pReader->GetFormat(&format);
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    if (is3D)
        desc.dwFlags |= DSBCAPS_CTRL3D;
    if (frequencyControl)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    // The buffer holds the whole decoded stream, as many bytes as the reader reports.
    desc.dwBufferBytes = m_pReader->GetSize();
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    // RecreateDeviceBuffer rebuilds an identical buffer from these two saved values and m_dwSize,
    // without asking the reader.
    m_dwBufferFlags = desc.dwFlags;
    m_BufferFormat = format;
    hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr)) {
        m_pDSBuffer = nullptr;
        LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                  m_strName.c_str(), GetDXErrorName(hr));
        return hr;
    }

    m_dwSize = m_pReader->GetSize();
    // For example, 176400 bytes at 176400 average bytes per second lasts 1.0 s. A zero rate gives
    // duration 0, and SetPlayPosition then refuses every position.
    m_fDuration =
        format.nAvgBytesPerSec ? static_cast<float>(m_dwSize) / static_cast<float>(format.nAvgBytesPerSec) : 0.0f;
    m_pDSBuffer->GetFrequency(&m_dwInitialFrequency);

    if (is3D) {
        // DS_NO_VIRTUALIZATION is a success code of CreateSoundBuffer, so hr can still hold it
        // here; it is only logged.
        if (hr == DS_NO_VIRTUALIZATION)
            LogPrintf(&g_Log,
                      "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
        hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_pDS3DBuffer));
        if (FAILED(hr)) {
            m_pDS3DBuffer = nullptr;
            LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                      m_strName.c_str(), GetDXErrorName(hr));
            return hr;
        }
        // If GetAllParameters fails, the zeroed cache with its size is kept; either way the mode
        // is forced to normal, and this cache is what the setters and RecreateDeviceBuffer send
        // later.
        m_3DParameters = {};
        m_3DParameters.dwSize = sizeof m_3DParameters;
        hr = m_pDS3DBuffer->GetAllParameters(&m_3DParameters);
        if (FAILED(hr))
            LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                      m_strName.c_str(), GetDXErrorName(hr));
        m_3DParameters.dwMode = DS3DMODE_NORMAL;
        hr = m_pDS3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
        if (FAILED(hr))
            LogPrintf(&g_Log, "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                      m_strName.c_str(), GetDXErrorName(hr));
    }
    return S_OK;
}

HRESULT SoundObject::FillBuffer()
{
    if (!m_pReader || !m_pDSBuffer)
        return E_FAIL;
    // Reads the whole source into a zero-initialised block first; bytes the reader never delivers
    // stay zero in the buffer.
    const DWORD size = m_pReader->GetSize();
    // nothrow turns an allocation failure into E_OUTOFMEMORY instead of an exception.
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[size]());
    if (!data) {
        LogPrintf(&g_Log, "  SoundObject::FillBuffer error: allocating %u bytes for %s failed\n",
                  static_cast<unsigned>(size), m_strName.c_str());
        return E_OUTOFMEMORY;
    }
    DWORD total = 0;
    while (total < size) {
        DWORD delivered = 0;
        // Asks for what is left, capped at the chunk: with size 250000 and total 200000 it asks
        // for 50000.
        const HRESULT hr = m_pReader->Read(std::min(kFillChunkBytes, size - total), data.get() + total, &delivered);
        if (FAILED(hr))
            return hr;
        if (g_pLoadingProgressHandler)
            g_pLoadingProgressHandler->OnLoadingProgress(0, 0);
        // A read that delivers nothing ends the loop, so a source shorter than its reported size
        // cannot spin here forever.
        if (delivered == 0)
            break;
        total += delivered;
    }
    // Rewinds the reader so the next fill starts from the beginning.
    m_pReader->Reset();

    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    // Locks from 0 over the full size. The copies are clamped to the returned lengths, and the
    // second part is copied only if a second pointer came back and data is left.
    const HRESULT hr = m_pDSBuffer->Lock(0, size, &first, &firstBytes, &second, &secondBytes, 0);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n", m_strName.c_str(),
                  GetDXErrorName(hr));
        return hr;
    }
    const DWORD firstCopy = std::min(firstBytes, size);
    std::memcpy(first, data.get(), firstCopy);
    if (second && firstCopy < size)
        std::memcpy(second, data.get() + firstCopy, std::min(secondBytes, size - firstCopy));
    m_pDSBuffer->Unlock(first, firstBytes, second, secondBytes);
    return S_OK;
}

HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pDSBuffer)
        return S_OK;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_strName.c_str(), GetDXErrorName(hr));
        return hr;
    }
    // Only a lost buffer is restored and refilled; any other status returns at once.
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;

    for (int attempt = 1;; ++attempt) {
        hr = m_pDSBuffer->Restore();
        if (hr != DSERR_BUFFERLOST || attempt == kRestoreAttempts)
            break;
        Sleep(kRestoreRetryMilliseconds);
    }
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for %s returned %s\n",
                  m_strName.c_str(), GetDXErrorName(hr));
        return hr;
    }

    // The reader was closed after Create, so it is reopened for the refill and closed again
    // whether or not the fill succeeded.
    hr = m_pReader ? m_pReader->Open(m_dwResourceId, m_strSourceName) : E_FAIL;
    if (SUCCEEDED(hr))
        hr = FillBuffer();
    if (m_pReader)
        m_pReader->Close();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT SoundObject::PlayBuffer(bool loop)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    // A lost buffer must be restored and refilled before Play can succeed.
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_strName.c_str(), GetDXErrorName(hr));
        return hr;
    }
    // Clears any hold. A paused buffer is stopped, so it goes to Play, which starts from where the
    // buffer stands.
    m_bPaused = false;
    // A virtual sound or an already playing buffer is rewound through SetPlayPosition instead of
    // being played again.
    if (m_bVirtual || (status & DSBSTATUS_PLAYING)) {
        SetPlayPosition(0.0f);
    } else {
        hr = m_pDSBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
        if (FAILED(hr))
            return hr;
    }
    // A single play by default; PlayRepeated overwrites this count right after.
    m_nPlaysLeft = 1;
    m_bLooping = loop;
    m_bStarted = true;
    return S_OK;
}

HRESULT SoundObject::PlayRepeated(int count)
{
    const HRESULT hr = PlayBuffer(false);
    if (FAILED(hr))
        return hr;
    // Update lowers the count when a play ends and replays while it stays above zero. Count 3
    // gives three plays (3→2, 2→1, 1→0); counts 0 and 1 both play once.
    m_nPlaysLeft = count;
    return S_OK;
}

HRESULT SoundObject::Stop()
{
    // A released sound has no buffer to stop; clearing the kept state keeps RecreateDeviceBuffer
    // from playing it on.
    if (m_bReleased && !m_pDSBuffer) {
        m_bStarted = false;
        m_bVirtual = false;
        m_bPaused = false;
        m_bReleasedPlaying = false;
        m_dwReleasedPosition = 0;
        return S_OK;
    }
    if (!m_pDSBuffer)
        return E_FAIL;
    // A virtual sound's buffer is already stopped, so only the flags and position are reset.
    if (!m_bVirtual) {
        const HRESULT hr = m_pDSBuffer->Stop();
        if (FAILED(hr))
            return hr;
    }
    m_bStarted = false;
    m_bVirtual = false;
    m_bPaused = false;
    return m_pDSBuffer->SetCurrentPosition(0);
}

bool SoundObject::IsPlaying()
{
    // Without a buffer, only the state kept by ReleaseDeviceBuffer or a hold can report playing.
    if (!m_pDSBuffer)
        return m_bReleased && (m_bPaused || m_bReleasedPlaying || (m_bStarted && m_bVirtual));
    // Held or virtually playing sounds count as playing although the buffer is silent, so Update
    // does not count a repeat as finished.
    if ((m_bStarted && m_bVirtual) || m_bPaused)
        return true;
    DWORD status = 0;
    return SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

void SoundObject::Pause()
{
    if (!m_pDSBuffer || m_bPaused || m_bVirtual)
        return;
    DWORD status = 0;
    if (FAILED(m_pDSBuffer->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING))
        return;
    const HRESULT hr = m_pDSBuffer->Stop();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::Pause error: m_pDSBuffer->Stop for %s returned %s\n", m_strName.c_str(),
                  GetDXErrorName(hr));
        return;
    }
    // Stop loses the looping mode, so it is read from the status taken before stopping and reused
    // by Resume.
    m_bPausedLooping = (status & DSBSTATUS_LOOPING) != 0;
    m_bPaused = true;
}

void SoundObject::Resume()
{
    if (!m_bPaused)
        return;
    // The hold is cleared even without a buffer; Play is attempted only when one exists.
    m_bPaused = false;
    if (!m_pDSBuffer)
        return;
    const HRESULT hr = m_pDSBuffer->Play(0, 0, m_bPausedLooping ? DSBPLAY_LOOPING : 0);
    if (FAILED(hr))
        LogPrintf(&g_Log, "  SoundObject::Resume error: m_pDSBuffer->Play for %s returned %s\n", m_strName.c_str(),
                  GetDXErrorName(hr));
}

void SoundObject::ReleaseDeviceBuffer()
{
    if (!m_pDSBuffer)
        return;
    DWORD status = 0;
    // If the status cannot be read, the sound is treated as not playing and not looping.
    if (FAILED(m_pDSBuffer->GetStatus(&status)))
        status = 0;
    m_bReleasedPlaying = (status & DSBSTATUS_PLAYING) != 0;
    m_bReleasedLooping = (status & DSBSTATUS_LOOPING) != 0;
    m_dwReleasedPosition = 0;
    m_pDSBuffer->GetCurrentPosition(&m_dwReleasedPosition, nullptr);
    m_dwReleasedFrequency = 0;
    // Frequency is read only when the buffer was made with frequency control, and written back on
    // recreate under the same test.
    if (m_dwBufferFlags & DSBCAPS_CTRLFREQUENCY)
        m_pDSBuffer->GetFrequency(&m_dwReleasedFrequency);
    if (m_pDS3DBuffer) {
        // The current 3D parameters go into the cache that RecreateDeviceBuffer sends to the new
        // 3D buffer.
        m_3DParameters.dwSize = sizeof m_3DParameters;
        m_pDS3DBuffer->GetAllParameters(&m_3DParameters);
    }
    if (m_bReleasedPlaying)
        m_pDSBuffer->Stop();
    ReleaseBuffers();
    m_bReleased = true;
}

HRESULT SoundObject::RecreateDeviceBuffer()
{
    // Does nothing unless a release happened and no buffer exists yet, so repeated calls are
    // harmless.
    if (!m_bReleased || m_pDSBuffer)
        return S_OK;
    if (!g_pDS)
        return E_FAIL;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = m_dwBufferFlags;
    desc.dwBufferBytes = m_dwSize;
    desc.lpwfxFormat = &m_BufferFormat;
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    HRESULT hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr)) {
        m_pDSBuffer = nullptr;
        LogPrintf(&g_Log, "  SoundObject::RecreateDeviceBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                  m_strName.c_str(), GetDXErrorName(hr));
        return hr;
    }
    if (m_dwBufferFlags & DSBCAPS_CTRL3D) {
        hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_pDS3DBuffer));
        if (FAILED(hr)) {
            m_pDS3DBuffer = nullptr;
            LogPrintf(&g_Log, "  SoundObject::RecreateDeviceBuffer error: QueryInterface for %s returned %s\n",
                      m_strName.c_str(), GetDXErrorName(hr));
            // On failure the new buffers are dropped and m_bReleased stays true, so a later call
            // can try again.
            ReleaseBuffers();
            return hr;
        }
        m_pDS3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
    }
    hr = m_pReader ? m_pReader->Open(m_dwResourceId, m_strSourceName) : E_FAIL;
    if (SUCCEEDED(hr))
        hr = FillBuffer();
    if (m_pReader)
        m_pReader->Close();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::RecreateDeviceBuffer error: refilling %s returned %s\n", m_strName.c_str(),
                  GetDXErrorName(hr));
        ReleaseBuffers();
        return hr;
    }
    m_bReleased = false;
    m_pDSBuffer->SetCurrentPosition(m_dwReleasedPosition);
    if (m_dwBufferFlags & DSBCAPS_CTRLFREQUENCY)
        m_pDSBuffer->SetFrequency(m_dwReleasedFrequency);
    // SetVolume returns early while muted without touching the buffer, so the new buffer is set to
    // the minimum here.
    if (m_bMuted)
        m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    else
        SetVolume(m_nVolume);
    if (m_bReleasedPlaying) {
        hr = m_pDSBuffer->Play(0, 0, m_bReleasedLooping ? DSBPLAY_LOOPING : 0);
        if (FAILED(hr))
            LogPrintf(&g_Log, "  SoundObject::RecreateDeviceBuffer error: m_pDSBuffer->Play for %s returned %s\n",
                      m_strName.c_str(), GetDXErrorName(hr));
    }
    return S_OK;
}

HRESULT SoundObject::SetVolume(int percent)
{
    // The percent is stored even without a buffer or while muted, so RecreateDeviceBuffer and
    // unmuting reapply it.
    m_nVolume = percent;
    if (!m_pDSBuffer)
        return E_FAIL;
    int level = percent;
    // Maps the percent into the range: with range 20..80, 50 becomes 50 × 0.01 × 60 + 20 = 50, and
    // 100 becomes 80.
    if (m_nVolumeMin != 0 || m_nVolumeMax != 100)
        level = static_cast<int>(static_cast<float>(percent) * 0.01f * static_cast<float>(m_nVolumeMax - m_nVolumeMin) +
                                 static_cast<float>(m_nVolumeMin));
    // With a volume model the level is scaled by the factor Update computed: a factor of 0.5 turns
    // 80 into 40.
    if (m_pVolumeModel)
        level = static_cast<int>(static_cast<float>(level) * m_fDistanceFactor);
    if (m_bMuted)
        return E_FAIL;
    const HRESULT hr = m_pDSBuffer->SetVolume(PercentToAttenuation(level));
    if (FAILED(hr))
        LogPrintf(&g_Log, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_strName.c_str(),
                  GetDXErrorName(hr));
    return hr;
}

int SoundObject::GetVolume()
{
    if (!m_pDSBuffer)
        return 0;
    LONG attenuation = 0;
    const HRESULT hr = m_pDSBuffer->GetVolume(&attenuation);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_strName.c_str(),
                  GetDXErrorName(hr));
        return 0;
    }
    // Reads back what the buffer holds, so while muted it reflects the muted level, not m_nVolume.
    return AttenuationToPercent(attenuation);
}

void SoundObject::SetVolumeRange(int minimum, int maximum)
{
    // Only stored; the new range takes effect at the next SetVolume.
    m_nVolumeMin = minimum;
    m_nVolumeMax = maximum;
}

void SoundObject::SetMaxVolume(int maximum)
{
    // Resets the minimum to 0 and reapplies the stored percent at once.
    SetVolumeRange(0, maximum);
    SetVolume(m_nVolume);
}

void SoundObject::ToggleMute()
{
    if (m_bMuted) {
        m_bMuted = false;
        SetVolume(m_nVolume);
        return;
    }
    if (m_pDSBuffer)
        m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_bMuted = true;
}

void SoundObject::StoreDistances(float minDistance, float maxDistance)
{
    // The minimum is kept at least FLT_EPSILON, so zero or negative inputs still leave a positive
    // distance.
    m_fMinDistance = std::max(minDistance, FLT_EPSILON);
    m_fMaxDistance = maxDistance;
    // With a volume model DirectSound gets FLT_MAX for both distances, so its own rolloff leaves
    // the level alone and only the model's factor in SetVolume lowers it.
    m_3DParameters.flMinDistance = m_pVolumeModel ? FLT_MAX : m_fMinDistance;
    m_3DParameters.flMaxDistance = m_pVolumeModel ? FLT_MAX : m_fMaxDistance;
}

HRESULT SoundObject::SetObjectProperties(float minDistance, float maxDistance)
{
    if (!m_pDS3DBuffer)
        return E_FAIL;
    // Reads the buffer's current position and velocity into the cache first, so setting the
    // distances leaves them as they are.
    m_pDS3DBuffer->GetPosition(&m_3DParameters.vPosition);
    m_pDS3DBuffer->GetVelocity(&m_3DParameters.vVelocity);
    StoreDistances(minDistance, maxDistance);
    const HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(&g_Log, "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                  m_strName.c_str(), GetDXErrorName(hr));
    return hr;
}

HRESULT SoundObject::SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float minDistance,
                                         float maxDistance)
{
    // Stored even without a 3D buffer, so the distance in Update still sees it.
    m_ScenePosition = position;
    if (!m_pDS3DBuffer)
        return E_FAIL;
    // Vectors pass through ExchangeYZ before reaching the buffer; GetPosition and GetVelocity
    // apply it again on the way back.
    m_3DParameters.vPosition = ExchangeYZ(position);
    m_3DParameters.vVelocity = ExchangeYZ(velocity);
    StoreDistances(minDistance, maxDistance);
    const HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(&g_Log, "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                  m_strName.c_str(), GetDXErrorName(hr));
    return hr;
}

void SoundObject::SetObjectProperties(const DS3DBUFFER& parameters)
{
    if (!m_pDS3DBuffer)
        return;
    // Only the two distances are taken from the given parameters; the rest of the cache is sent
    // unchanged.
    StoreDistances(parameters.flMinDistance, parameters.flMaxDistance);
    m_pDS3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
}

void SoundObject::GetObjectProperties(DS3DBUFFER* parameters)
{
    // Without a 3D buffer only dwSize is written and the other fields stay as the caller left
    // them.
    parameters->dwSize = sizeof *parameters;
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->GetAllParameters(parameters);
}

void SoundObject::GetDistanceRange(float* minDistance, float* maxDistance) const
{
    *minDistance = m_fMinDistance;
    *maxDistance = m_fMaxDistance;
}

void SoundObject::SendPosition()
{
    // The cache is updated even without a 3D buffer.
    m_3DParameters.vPosition = ExchangeYZ(m_ScenePosition);
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetPosition(m_3DParameters.vPosition.x, m_3DParameters.vPosition.y, m_3DParameters.vPosition.z,
                                   DS3D_IMMEDIATE);
}

void SoundObject::SetPosition(const D3DVECTOR& position)
{
    m_ScenePosition = position;
    SendPosition();
}

D3DVECTOR SoundObject::GetPosition()
{
    D3DVECTOR position = {};
    // Returns the zero vector when there is no 3D buffer or the read fails.
    if (m_pDS3DBuffer && SUCCEEDED(m_pDS3DBuffer->GetPosition(&position)))
        return ExchangeYZ(position);
    return D3DVECTOR{};
}

void SoundObject::SetVelocity(float x, float y, float z)
{
    D3DVECTOR velocity;
    velocity.x = x;
    velocity.y = y;
    velocity.z = z;
    m_3DParameters.vVelocity = ExchangeYZ(velocity);
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetVelocity(m_3DParameters.vVelocity.x, m_3DParameters.vVelocity.y, m_3DParameters.vVelocity.z,
                                   DS3D_IMMEDIATE);
}

D3DVECTOR SoundObject::GetVelocity()
{
    D3DVECTOR velocity = {};
    if (m_pDS3DBuffer && SUCCEEDED(m_pDS3DBuffer->GetVelocity(&velocity)))
        return ExchangeYZ(velocity);
    return D3DVECTOR{};
}

void SoundObject::SetConeAngles(DWORD inside, DWORD outside)
{
    m_3DParameters.dwInsideConeAngle = inside;
    m_3DParameters.dwOutsideConeAngle = outside;
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetConeAngles(inside, outside, DS3D_IMMEDIATE);
}

void SoundObject::BindToObject(Object* object)
{
    // A null object is ignored and leaves any binding in place; Unbind clears it.
    if (!object)
        return;
    m_pBoundObject = object;
    // Update is called at once to take the object's position, and it also runs the repeat and
    // volume-model steps.
    Update();
}

void SoundObject::UpdatePosition()
{
    if (m_pBoundObject) {
        const D3DXVECTOR3* world = m_pBoundObject->GetPosition();
        m_ScenePosition.x = world->x;
        m_ScenePosition.y = world->y;
        m_ScenePosition.z = world->z;
    }
    SendPosition();
}

HRESULT SoundObject::SetPlayPosition(float seconds)
{
    // Accepts only 0 ≤ seconds < duration. With 2 s lasting 352800 bytes, 0.5 s maps to byte
    // 88200.
    if (!m_pDS3DBuffer || !(seconds >= 0.0f && seconds < m_fDuration))
        return E_FAIL;
    const HRESULT hr = m_pDSBuffer->SetCurrentPosition(static_cast<DWORD>(seconds / m_fDuration * m_dwSize));
    // While virtual, the position and clock start are recorded so Update can work out where
    // playback would be.
    if (m_bVirtual) {
        m_fVirtualPosition = seconds;
        m_dwVirtualStart = GetClockTickCount();
    }
    return hr;
}

float SoundObject::GetPlayPosition()
{
    DWORD play = 0;
    if (!m_pDS3DBuffer || m_dwSize == 0 || FAILED(m_pDSBuffer->GetCurrentPosition(&play, nullptr)))
        return -1.0f;
    // The inverse mapping: byte 88200 of 352800 over 2 s gives 0.5 s; -1 signals failure.
    return static_cast<float>(play) / static_cast<float>(m_dwSize) * m_fDuration;
}

DSBCAPS SoundObject::GetCaps()
{
    DSBCAPS caps = {};
    caps.dwSize = sizeof caps;
    if (m_pDSBuffer)
        m_pDSBuffer->GetCaps(&caps);
    return caps;
}

DWORD SoundObject::GetFrequency()
{
    DWORD frequency = 0;
    if (!m_pDSBuffer || FAILED(m_pDSBuffer->GetFrequency(&frequency)))
        return 0;
    return frequency;
}

HRESULT SoundObject::SetFrequency(DWORD frequency)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    // Clamped to the device's secondary rate range; a maximum of 0 means no upper clamp.
    frequency = std::max(frequency, g_DeviceCaps.dwMinSecondarySampleRate);
    if (g_DeviceCaps.dwMaxSecondarySampleRate)
        frequency = std::min(frequency, g_DeviceCaps.dwMaxSecondarySampleRate);
    return m_pDSBuffer->SetFrequency(frequency);
}

bool SoundObject::IsSoftwareBuffer()
{
    // False without a buffer; otherwise true when the caps lack the hardware location flag.
    return m_pDSBuffer && !(GetCaps().dwFlags & DSBCAPS_LOCHARDWARE);
}

void SoundObject::Update()
{
    if (m_pBoundObject)
        UpdatePosition();

    // A play that was started and has ended uses up one count, and the sound plays again while any
    // remain.
    if (m_nPlaysLeft != 0 && !IsPlaying()) {
        --m_nPlaysLeft;
        if (m_nPlaysLeft != 0)
            PlayRepeated(m_nPlaysLeft);
    }

    if (!m_pVolumeModel)
        return;
    const float dx = m_ScenePosition.x - g_ListenerScenePosition.x;
    const float dy = m_ScenePosition.y - g_ListenerScenePosition.y;
    const float dz = m_ScenePosition.z - g_ListenerScenePosition.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    m_fDistanceFactor = m_pVolumeModel->GetVolumeFactor(distance, m_fMinDistance, m_fMaxDistance);
    // A factor at or below FLT_MIN counts as inaudible.
    const bool audible = m_fDistanceFactor > FLT_MIN;

    if (audible && m_bVirtual && m_pDSBuffer) {
        m_bVirtual = false;
        // Clock ticks are taken as milliseconds: 2500 ticks make 2.5 s.
        const float elapsed = static_cast<float>(GetClockTickCount() - m_dwVirtualStart) * 0.001f;
        // A non-looping sound that would have ended while virtual is marked stopped and parked on
        // its last byte, so IsPlaying reports it ended.
        if (!m_bLooping && elapsed > m_fDuration - m_fVirtualPosition) {
            m_bStarted = false;
            m_pDSBuffer->SetCurrentPosition(m_dwSize ? m_dwSize - 1 : 0);
        } else {
            // A looping sound wraps around: 3 s into a 4 s sound plus 6 s elapsed resumes at
            // fmod(9, 4) = 1 s.
            const float position =
                m_bLooping ? std::fmod(m_fVirtualPosition + elapsed, m_fDuration) : m_fVirtualPosition + elapsed;
            SetPlayPosition(position);
            // Play starts silent, and the SetVolume at the end of Update applies the
            // distance-scaled level.
            m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
            m_pDSBuffer->Play(0, 0, m_bLooping ? DSBPLAY_LOOPING : 0);
        }
    } else if (!audible && !m_bVirtual && m_bStarted && m_pDSBuffer) {
        m_bVirtual = true;
        // Going virtual records where playback stood and when, then stops the buffer so it costs
        // no mixing.
        m_fVirtualPosition = GetPlayPosition();
        m_dwVirtualStart = GetClockTickCount();
        m_pDSBuffer->Stop();
    }
    // Reapplied every frame so the new distance factor takes effect.
    SetVolume(m_nVolume);
}

// Each sound toggles on its own, so sounds that differ in mute state stay different.
void ToggleMuteAllSounds()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->ToggleMute();
}

void PauseAllSounds()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->Pause();
}

void ResumeAllSounds()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->Resume();
}

// Called for every registered sound; sounds without a buffer return at once.
void ReleaseAllSoundBuffers()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->ReleaseDeviceBuffer();
}

void RecreateAllSoundBuffers()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->RecreateDeviceBuffer();
}

// Meant to run once per frame; repeats and virtual playback advance only here.
void UpdateAllSounds()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->Update();
}

void UpdateSoundPositions()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->UpdatePosition();
}

// A null object returns null instead of matching the first unbound sound, whose bound object is
// also null.
SoundObject* FindSoundByObject(Object* object)
{
    if (!object)
        return nullptr;
    // Returns the first match in creation order.
    for (SoundObject* sound : g_SoundObjects)
        if (sound->GetBoundObject() == object)
            return sound;
    return nullptr;
}

void SetLoadingProgressHandler(SoundObject::CLoadingProgressHandler* handler)
{
    // Only the pointer is kept; the caller keeps the handler alive while it is set, or sets null.
    g_pLoadingProgressHandler = handler;
}

SoundObject::CLoadingProgressHandler* GetLoadingProgressHandler()
{
    return g_pLoadingProgressHandler;
}
