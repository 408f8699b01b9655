/*
 * Plays an Ogg track through a DirectSound ring that the stream's own thread keeps fed. Init must
 * run first to make the 40960-byte decode buffer and the lock, and Open and OpenMemory require
 * both before they open the reader and create the ring. Play, Stop, Pause and Resume change the
 * atomic state under the lock. Run calls DecodePass over and over; each pass reads that state to
 * top the ring up chunk by chunk, park while nothing plays, or rest while draining. Fill is the
 * one step that moves decoded bytes into the ring, and at the track's end it either rewinds the
 * reader or writes closing silence.
 */
#include "OggStream.h"

#include "CriticalSectionLock.h"
#include "DirectSoundDevice.h"
#include "Log.h"

COggStream::COggStream() = default;

COggStream::~COggStream()
{
    // The decoder thread ends before anything it touches is torn down. The lock is deleted last
    // because the ring was made with a pointer to it.
    EndThread();
    m_nState = StateNone;
    if (m_pStream)
        m_pStream->Stop();
    ResetReader();
    m_nState = StateStopped;
    if (m_pReader) {
        m_pReader->Close();
        m_pReader.reset();
    }
    m_pStream.reset();
    if (m_hDecodeBuffer) {
        LocalUnlock(m_hDecodeBuffer);
        LocalFree(m_hDecodeBuffer);
    }
    if (m_bLockReady)
        DeleteCriticalSection(&m_Lock);
}

bool COggStream::Init()
{
    if (!m_hDecodeBuffer) {
        // Allocated and locked once; a second Init keeps the buffer and the lock and only sets the
        // state back to Stopped.
        m_hDecodeBuffer = LocalAlloc(LMEM_FIXED, kChunkBytes);
        if (!m_hDecodeBuffer) {
            LogPrintf(&g_Log, "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
            return false;
        }
        m_pDecodeBuffer = static_cast<BYTE*>(LocalLock(m_hDecodeBuffer));
        if (!m_pDecodeBuffer) {
            LogPrintf(&g_Log, "m_pOggStream->Init FAILED, LocalLock returned NULL\n");
            return false;
        }
    }
    if (!m_bLockReady) {
        InitializeCriticalSection(&m_Lock);
        m_bLockReady = true;
    }
    m_nState = StateStopped;
    return true;
}

bool COggStream::Open(DWORD resourceId, const std::string& name)
{
    // Without Init there is no lock to give the ring, so opening fails.
    if (!m_bLockReady)
        return false;
    m_pReader.reset(new COggSoundRead);
    const HRESULT hr = m_pReader->Open(resourceId, name);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pOggStream->Open %u %s FAILED: %x\n", static_cast<unsigned>(resourceId), name.c_str(),
                  static_cast<unsigned>(hr));
        m_pReader.reset();
        return false;
    }
    return CreateRing();
}

bool COggStream::OpenMemory(const void* data, size_t size)
{
    if (!m_bLockReady)
        return false;
    m_pReader.reset(new COggSoundRead);
    const HRESULT hr = m_pReader->OpenMemory(data, size);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pOggStream->Open %u %s FAILED: %x\n", 0u, "(memory)", static_cast<unsigned>(hr));
        m_pReader.reset();
        return false;
    }
    return CreateRing();
}

bool COggStream::CreateRing()
{
    WAVEFORMATEX format = {};
    m_pReader->GetFormat(&format);
    m_pStream.reset(new DirectSoundStream(&m_Lock));
    // The ring needs the process's DirectSound device; with no device the open fails.
    if (!g_pDS)
        return false;
    return m_pStream->Create(g_pDS, format);
}

bool COggStream::ResetReader()
{
    if (!m_pReader)
        return false;
    const HRESULT hr = m_pReader->Reset();
    if (FAILED(hr))
        LogPrintf(&g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
    // Answers true whenever a reader exists, even when its reset failed and was only logged.
    return true;
}

bool COggStream::Fill()
{
    if (!m_pReader || !m_pStream)
        return false;
    CriticalSectionLock lock(&m_Lock);
    // Writes only when a whole chunk fits: with 50000 bytes free it decodes, and with 30000 free
    // it returns false and leaves the ring alone.
    if (m_pStream->GetAvailableSize() < kChunkBytes)
        return false;
    // At the end of the data, a track played once gets closing silence and moves to Draining, so
    // DecodePass stops filling. A looped track rewinds and decodes from its start in this same
    // fill.
    if (m_pReader->GetRemainingSamples() == 0) {
        if (m_nState.load() != StatePlayingLooped) {
            m_pStream->AddSilence();
            m_nState = StateDraining;
            return true;
        }
        ResetReader();
    }
    DWORD delivered = 0;
    const HRESULT hr = m_pReader->Read(kChunkBytes, m_pDecodeBuffer, &delivered);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // A read that delivers 0 bytes counts as a failed fill.
    return delivered != 0 && m_pStream->AddSoundData(m_pDecodeBuffer, delivered);
}

bool COggStream::Play(bool loop)
{
    if (!m_pReader || !m_pStream)
        return false;
    CriticalSectionLock lock(&m_Lock);
    // Playing again restarts from the top: the ring stops and the reader rewinds.
    if (IsPlayingState(m_nState.load())) {
        m_pStream->Stop();
        ResetReader();
        m_nState = StateStopped;
    }
    // A looped track short of two chunks goes on from its start in the second fill, not into
    // the closing silence.
    if (loop)
        m_nState = StatePlayingLooped;
    // The two fills put up to two chunks, 81920 bytes, in the ring before it starts. Wake then
    // lets a parked decoder thread run its passes again.
    ResetReader();
    Fill();
    Fill();
    m_nState = loop ? StatePlayingLooped : StatePlayingOnce;
    m_pStream->Play();
    Wake();
    return true;
}

bool COggStream::Stop()
{
    if (!m_bLockReady) {
        m_nState = StateStopped;
        return true;
    }
    CriticalSectionLock lock(&m_Lock);
    if (m_pStream)
        m_pStream->Stop();
    ResetReader();
    m_nState = StateStopped;
    return true;
}

bool COggStream::Pause()
{
    // The paused state records whether the track loops, so Resume can bring the same mode back.
    // The reader is not rewound, so play goes on from the decode position.
    const int paused = m_nState.load() == StatePlayingLooped ? StatePausedLooped : StatePausedOnce;
    if (!m_bLockReady) {
        m_nState = paused;
        return true;
    }
    CriticalSectionLock lock(&m_Lock);
    if (m_pStream)
        m_pStream->Stop();
    m_nState = paused;
    return true;
}

bool COggStream::Resume()
{
    if (!m_bLockReady)
        return true;
    CriticalSectionLock lock(&m_Lock);
    m_nState = m_nState.load() == StatePausedLooped ? StatePlayingLooped : StatePlayingOnce;
    // The pause emptied the ring: it starts again with two chunks in it, as a play does, so
    // that its watcher does not find it played out at once.
    if (m_pStream && m_pReader) {
        Fill();
        Fill();
    }
    Wake();
    if (m_pStream)
        m_pStream->Play();
    return true;
}

void COggStream::ReleaseRing()
{
    if (!m_pStream)
        return;
    // Pausing first makes DecodePass park, so no fill writes into the buffer being released.
    if (IsPlaying())
        Pause();
    CriticalSectionLock lock(&m_Lock);
    m_pStream->ReleaseBuffer();
}

bool COggStream::RecreateRing(LPDIRECTSOUND8 directSound)
{
    if (!m_pStream)
        return true;
    CriticalSectionLock lock(&m_Lock);
    return m_pStream->RecreateBuffer(directSound);
}

bool COggStream::IsPlaying() const
{
    return IsPlayingState(m_nState.load());
}

double COggStream::GetDuration()
{
    return m_pReader ? m_pReader->GetDuration() : 0.0;
}

double COggStream::GetPosition()
{
    if (!m_pReader)
        return 0.0;
    // The lock keeps the decoder thread from moving the decoder while its time is read.
    CriticalSectionLock lock(&m_Lock);
    return m_pReader->GetPosition();
}

int COggStream::GetVolume()
{
    return m_pStream ? m_pStream->GetVolume() : 0;
}

bool COggStream::SetVolume(int percent)
{
    return m_pStream && m_pStream->SetVolume(percent);
}

void COggStream::ToggleMute()
{
    if (m_pStream)
        m_pStream->ToggleMute();
}

COggStream::PassResult COggStream::DecodePass()
{
    // After ten failed fills this stream is done: every later pass answers PassEnded.
    if (m_bEnded)
        return PassEnded;
    PassResult result = PassAgain;
    const int state = m_nState.load();
    // When not playing, the thread parks until Play or Resume wakes it. When draining or without a
    // ring there is nothing to decode, so it rests.
    if (!IsPlayingState(state)) {
        return PassPark;
    } else if (state == StateDraining || !m_pStream) {
        result = PassRest;
    } else if (m_pStream->GetAvailableSize() > kRefillFreeBytes) {
        bool full = false;
        while (!full && m_pStream->GetAvailableSize() > kRefillFreeBytes && m_nFails < kMaxFails) {
            {
                // Stop and Pause change the state under the lock: once they have run, nothing
                // more is decoded into the ring they emptied.
                CriticalSectionLock lock(&m_Lock);
                if (!IsPlayingState(m_nState.load()))
                    break;
                // A fill that succeeds without writing was the closing silence not fitting the
                // free space (100 ms of a wide or fast format can be more than the loop leaves
                // free): the ring holds all the silence it can, and the pass ends.
                const DWORD written = m_pStream->GetWriteCursor();
                if (!Fill())
                    ++m_nFails;
                else
                    full = m_pStream->GetWriteCursor() == written;
            }
            // An underrun stopped the ring; once more than two chunks are queued again, it is
            // restarted here.
            const DWORD queued = m_pStream->GetBufferSize() - m_pStream->GetAvailableSize();
            if (m_pStream->IsPlayedOut() && !m_pStream->IsPlaying() && queued > kRefillFreeBytes)
                m_pStream->Play();
        }
    } else {
        result = PassRest;
    }

    // The ring has stopped while the state still says playing. If the reader is exhausted, or the
    // ring stopped without playing out, the track is over. A played-out ring with data left stays
    // playing so the restart above can pick it up.
    if (m_pStream && IsPlayingState(m_nState.load()) && !m_pStream->IsPlaying()) {
        CriticalSectionLock lock(&m_Lock);
        if (m_pReader->GetRemainingSamples() == 0 || !m_pStream->IsPlayedOut())
            m_nState = StateStopped;
    }

    // Failures add up across passes; at ten the ring stops, the reader rewinds and the thread
    // ends.
    if (m_nFails >= kMaxFails) {
        LogPrintf(&g_Log, "OggStream::Run NumFails >= 10\n");
        {
            CriticalSectionLock lock(&m_Lock);
            m_pStream->Stop();
            ResetReader();
        }
        m_nState = StateStopped;
        m_bEnded = true;
        return PassEnded;
    }
    return result;
}

DWORD COggStream::Run()
{
    // Init runs here only when no reader is open yet; a failed Init ends the thread with 1.
    if (!m_pReader && !Init())
        return 1;
    while (!IsStopping()) {
        // Park and Rest return false to end the thread, and PassAgain starts the next pass at
        // once.
        switch (DecodePass()) {
        case PassEnded:
            return 0;
        case PassPark:
            if (!Park())
                return 0;
            break;
        case PassRest:
            if (!Rest(10))
                return 0;
            break;
        case PassAgain:
            break;
        }
    }
    return 0;
}
