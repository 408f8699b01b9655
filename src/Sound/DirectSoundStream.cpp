/*
 * Streams PCM through one looping DirectSound buffer used as a ring. Create sizes the ring at
 * three seconds of the format. AddSoundData copies data in behind m_dwWriteCursor, and
 * GetAvailableSize measures the gap up to the play cursor. Play starts the loop and wakes the
 * watcher thread, whose Run loop calls WatchPass to stop playback once the clock says every queued
 * byte has played. ReleaseBuffer and RecreateBuffer drop and rebuild the buffer, keeping the
 * volume in fields meanwhile.
 */
#include "DirectSoundStream.h"

#include "CriticalSectionLock.h"
#include "DirectSoundDevice.h"
#include "Engine/Clock.h"
#include "Log.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

unsigned Code(HRESULT hr)
{
    return static_cast<unsigned>(hr);
}

} // namespace

DirectSoundStream::DirectSoundStream(CRITICAL_SECTION* sharedLock) : m_pLock(sharedLock ? sharedLock : &m_OwnLock)
{
    // Initialized even when a shared lock is used, because the destructor always deletes it.
    InitializeCriticalSection(&m_OwnLock);
}

DirectSoundStream::~DirectSoundStream()
{
    // The watcher ends before the buffer goes, so WatchPass never reaches a released buffer.
    EndThread();
    if (m_pSoundBuffer) {
        m_pSoundBuffer->Stop();
        m_pSoundBuffer->Release();
        m_pSoundBuffer = nullptr;
    }
    DeleteCriticalSection(&m_OwnLock);
}

bool DirectSoundStream::Create(LPDIRECTSOUND8 directSound, const WAVEFORMATEX& format)
{
    // Kept as members: m_Desc.lpwfxFormat points at m_Format, and RecreateBuffer builds the new
    // buffer from m_Desc.
    m_Format = format;
    m_Desc = {};
    m_Desc.dwSize = sizeof m_Desc;
    m_Desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
    // For 16-bit stereo at 44100 Hz, 176400 bytes per second give a 529200-byte ring.
    m_Desc.dwBufferBytes = format.nAvgBytesPerSec * 3;
    m_Desc.lpwfxFormat = &m_Format;
    HRESULT hr = directSound->CreateSoundBuffer(&m_Desc, &m_pSoundBuffer, nullptr);
    if (FAILED(hr)) {
        m_pSoundBuffer = nullptr;
        LogPrintf(&g_Log, "pDirectSound->CreateSoundBuffer FAILED: %x\n", Code(hr));
        return false;
    }
    m_Caps = {};
    m_Caps.dwSize = sizeof m_Caps;
    hr = m_pSoundBuffer->GetCaps(&m_Caps);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->GetCaps FAILED: %x\n", Code(hr));
        return false;
    }
    m_nState = StateReady;
    return true;
}

DWORD DirectSoundStream::GetAvailableSize()
{
    CriticalSectionLock lock(m_pLock);
    if (!m_pSoundBuffer)
        return 0;
    DWORD play = 0;
    const HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", Code(hr));
        return 0;
    }
    // Free space runs from the write cursor forward to the play cursor, wrapping at
    // m_Caps.dwBufferBytes. With 1000 bytes, write 800 and play 200 give 400, and write 200 and
    // play 800 give 600. Equal cursors count as an empty ring.
    const DWORD write = m_dwWriteCursor;
    if (write > play)
        return m_Caps.dwBufferBytes - write + play;
    if (write < play)
        return play - write;
    return m_Caps.dwBufferBytes;
}

bool DirectSoundStream::AddSoundData(const BYTE* data, DWORD size)
{
    if (!m_pSoundBuffer || !data || size == 0)
        return false;
    CriticalSectionLock lock(m_pLock);
    if (GetAvailableSize() < size) {
        LogPrintf(&g_Log, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    // A range that wraps past the ring's end comes back in two parts; the second is filled from
    // where the first stopped in data.
    HRESULT hr = m_pSoundBuffer->Lock(m_dwWriteCursor, size, &first, &firstBytes, &second, &secondBytes, 0);
    // After a restore the retry passes DSBLOCK_FROMWRITECURSOR, with which DirectSound locks from
    // its own write cursor instead of the offset given.
    if (hr == DSERR_BUFFERLOST) {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(m_dwWriteCursor, size, &first, &firstBytes, &second, &secondBytes,
                                  DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->Lock FAILED: %x\n", Code(hr));
        return false;
    }
    std::memcpy(first, data, firstBytes);
    if (second && secondBytes)
        std::memcpy(second, data + firstBytes, secondBytes);
    hr = m_pSoundBuffer->Unlock(first, firstBytes, second, secondBytes);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->Unlock FAILED: %x\n", Code(hr));
        return false;
    }
    // m_QueuedBytes does not wrap: it totals the bytes appended since the last Play, Stop or
    // recreate, for WatchPass to compare with the bytes played.
    m_QueuedBytes += size;
    m_dwWriteCursor = (m_dwWriteCursor + size) % m_Caps.dwBufferBytes;
    return true;
}

bool DirectSoundStream::AddSilence()
{
    // A tenth of a second: 17640 zero bytes at 176400 bytes per second.
    const DWORD size = static_cast<DWORD>(m_Format.nAvgBytesPerSec * 0.1);
    std::vector<BYTE> silence;
    try {
        silence.assign(size, 0);
    } catch (const std::bad_alloc&) {
        LogPrintf(&g_Log, "AddSilence::malloc FAILED\n");
        return false;
    }
    AddSoundData(silence.data(), size);
    return true;
}

bool DirectSoundStream::Play()
{
    CriticalSectionLock lock(m_pLock);
    if (!m_pSoundBuffer) {
        LogPrintf(&g_Log, "DirectSoundStream == Can't play!\n");
        return false;
    }
    const HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->Play FAILED: %x\n", Code(hr));
        return false;
    }
    m_bPlayedOut = false;
    m_dwStartTime = GetClockTickCount();
    m_nState = StatePlaying;
    Wake();
    return true;
}

bool DirectSoundStream::Stop()
{
    CriticalSectionLock lock(m_pLock);
    if (!m_pSoundBuffer)
        return false;
    // Only a playing ring is stopped, so a second Stop is false and changes nothing.
    if (m_nState.load() != StatePlaying)
        return false;
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", Code(hr));
        return false;
    }
    // Rewinding here and zeroing the write cursor below keeps the next append at offset 0, where
    // the next Play starts.
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", Code(hr));
        return false;
    }
    m_dwWriteCursor = 0;
    m_QueuedBytes = 0;
    m_nState = StateReady;
    return true;
}

bool DirectSoundStream::ApplyVolume(LONG attenuation)
{
    // Without a buffer the attenuation is only kept, for RecreateBuffer to apply.
    if (m_bReleased) {
        m_lReleasedVolume = attenuation;
        return true;
    }
    if (!m_pSoundBuffer)
        return false;
    const HRESULT hr = m_pSoundBuffer->SetVolume(attenuation);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", Code(hr));
        return false;
    }
    return true;
}

LONG DirectSoundStream::ReadVolume()
{
    if (m_bReleased)
        return m_lReleasedVolume;
    LONG volume = DSBVOLUME_MIN;
    if (!m_pSoundBuffer)
        return volume;
    const HRESULT hr = m_pSoundBuffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->GetVolume FAILED: %x\n", Code(hr));
        return DSBVOLUME_MIN;
    }
    return volume;
}

bool DirectSoundStream::SetVolume(int percent)
{
    if (!m_pSoundBuffer && !m_bReleased)
        return false;
    if (m_bMuted) {
        m_nSavedVolume = percent;
        return true;
    }
    return ApplyVolume(PercentToAttenuation(percent));
}

int DirectSoundStream::GetVolume()
{
    const LONG volume = ReadVolume();
    return volume == DSBVOLUME_MIN ? 0 : AttenuationToPercent(volume);
}

void DirectSoundStream::ToggleMute()
{
    if (!m_pSoundBuffer && !m_bReleased)
        return;
    if (m_bMuted) {
        m_bMuted = false;
        ApplyVolume(PercentToAttenuation(m_nSavedVolume));
    } else {
        m_nSavedVolume = GetVolume();
        ApplyVolume(DSBVOLUME_MIN);
        m_bMuted = true;
    }
}

void DirectSoundStream::ReleaseBuffer()
{
    if (!m_pSoundBuffer)
        return;
    CriticalSectionLock lock(m_pLock);
    // The volume is read while the buffer still exists (DSBVOLUME_MIN when muted) and kept for the
    // recreated buffer.
    Stop();
    m_lReleasedVolume = ReadVolume();
    m_pSoundBuffer->Release();
    m_pSoundBuffer = nullptr;
    m_bReleased = true;
}

bool DirectSoundStream::RecreateBuffer(LPDIRECTSOUND8 directSound)
{
    if (!m_bReleased)
        return true;
    if (!directSound)
        return false;
    CriticalSectionLock lock(m_pLock);
    // Same size, flags and format as Create's buffer; it starts empty at cursor 0 and gets the
    // kept volume.
    HRESULT hr = directSound->CreateSoundBuffer(&m_Desc, &m_pSoundBuffer, nullptr);
    if (FAILED(hr)) {
        m_pSoundBuffer = nullptr;
        LogPrintf(&g_Log, "DirectSoundStream::RecreateBuffer: CreateSoundBuffer FAILED: %x\n", Code(hr));
        return false;
    }
    m_bReleased = false;
    m_dwWriteCursor = 0;
    m_QueuedBytes = 0;
    m_nState = StateReady;
    ApplyVolume(m_lReleasedVolume);
    return true;
}

WAVEFORMATEX DirectSoundStream::GetFormat()
{
    WAVEFORMATEX format = {};
    if (m_bReleased)
        return m_Format;
    if (!m_pSoundBuffer)
        return format;
    const HRESULT hr = m_pSoundBuffer->GetFormat(&format, sizeof format, nullptr);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pSoundBuffer->GetFormat FAILED: %x\n", Code(hr));
        return WAVEFORMATEX{};
    }
    return format;
}

bool DirectSoundStream::WatchPass()
{
    // The unlocked check spares the idle case; the locked one catches a Stop made while this
    // thread waited for the lock.
    if (!IsPlaying())
        return false;
    CriticalSectionLock lock(m_pLock);
    if (!IsPlaying())
        return false;
    // Bytes played come from the clock, not the buffer: at 176400 bytes per second, 2500 ms give
    // 441000 bytes. Once that reaches m_QueuedBytes, everything appended has been heard and the
    // ring is stopped.
    const DWORD elapsed = GetClockTickCount() - m_dwStartTime;
    const uint64_t played =
        static_cast<uint64_t>(static_cast<double>(m_Format.nAvgBytesPerSec) * static_cast<double>(elapsed) * 0.001);
    if (!m_bPlayedOut.load() && played >= m_QueuedBytes) {
        m_bPlayedOut = true;
        Stop();
    }
    return true;
}

DWORD DirectSoundStream::Run()
{
    if (!m_pSoundBuffer)
        return 1;
    while (!IsStopping()) {
        // A pass that finds the ring not playing parks the thread. A false from Park, or from the
        // 50 ms Rest between passes, ends the loop.
        if (!WatchPass() && !Park())
            break;
        if (!Rest(50))
            break;
    }
    return 0;
}
