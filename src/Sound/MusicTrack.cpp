/*
 * Routes each player command to the one back end the track holds, checked in a fixed order: WAV
 * sound, DirectShow graph, Ogg stream, then BASS stream handle. The first one set wins and the
 * others are ignored. The track owns the first three through unique pointers and frees the BASS
 * stream itself in Release, which the destructor also runs. The hold flag lives here as well as in
 * the back end, and volume passes through a stored range before it reaches the back end. BASS
 * muting is emulated here with a saved global stream volume.
 */
#include "MusicTrack.h"

#include "BassApi.h"
#include "DirectShowObject.h"
#include "DirectSoundDevice.h"
#include "Log.h"
#include "OggStream.h"
#include "SoundObject.h"

CMusicTrack::CMusicTrack() = default;

CMusicTrack::~CMusicTrack()
{
    Release();
}

void CMusicTrack::SetSound(SoundObject* sound)
{
    // Takes ownership and destroys any sound set before; the two setters below do the same for
    // their kinds.
    m_pSound.reset(sound);
}

void CMusicTrack::SetDirectShowObject(DirectShowObject* object)
{
    m_pDirectShow.reset(object);
}

void CMusicTrack::SetOggStream(COggStream* stream)
{
    m_pOggStream.reset(stream);
}

bool CMusicTrack::Play(bool loop)
{
    // Clears any hold first, because IsPlaying answers true for a held track and would stay true
    // after a fresh Play.
    m_bPaused = false;
    if (m_pSound)
        return SUCCEEDED(m_pSound->PlayBuffer(loop));
    if (m_pDirectShow)
        return m_pDirectShow->Play(loop);
    if (m_pOggStream)
        return m_pOggStream->Play(loop);
    if (m_dwBassStream) {
        // The mask limits the change to the loop flag, setting or clearing only that flag; restart
        // TRUE then plays the stream from its start.
        g_Bass.ChannelFlags(m_dwBassStream, loop ? kBassSampleLoop : 0, kBassSampleLoop);
        return g_Bass.ChannelPlay(m_dwBassStream, TRUE) != FALSE;
    }
    return false;
}

void CMusicTrack::Stop()
{
    m_bPaused = false;
    if (m_pSound)
        m_pSound->Stop();
    else if (m_pDirectShow)
        m_pDirectShow->Stop();
    else if (m_pOggStream)
        m_pOggStream->Stop();
    else if (m_dwBassStream)
        g_Bass.ChannelStop(m_dwBassStream);
}

bool CMusicTrack::IsPlaying()
{
    if (m_bPaused)
        return true;
    if (m_pSound)
        return m_pSound->IsPlaying();
    if (m_pDirectShow)
        return m_pDirectShow->GetState() == DirectShowObject::StateRunning;
    if (m_pOggStream)
        return m_pOggStream->IsPlaying();
    if (m_dwBassStream)
        return g_Bass.ChannelIsActive(m_dwBassStream) == kBassActivePlaying;
    return false;
}

void CMusicTrack::Pause()
{
    // Only a track that is sounding gets held, and a second Pause does nothing.
    if (m_bPaused || !IsPlaying())
        return;
    // A BASS stream is held with ChannelStop, and Resume later calls ChannelPlay with restart
    // FALSE.
    if (m_pSound)
        m_pSound->Pause();
    else if (m_pDirectShow)
        m_pDirectShow->Pause();
    else if (m_pOggStream)
        m_pOggStream->Pause();
    else if (m_dwBassStream)
        g_Bass.ChannelStop(m_dwBassStream);
    m_bPaused = true;
}

void CMusicTrack::Resume()
{
    if (!m_bPaused)
        return;
    // The hold is cleared before the back end resumes, even when the BASS call then fails and is
    // only logged.
    m_bPaused = false;
    if (m_pSound)
        m_pSound->Resume();
    else if (m_pDirectShow)
        m_pDirectShow->Resume();
    else if (m_pOggStream)
        m_pOggStream->Resume();
    else if (m_dwBassStream && !g_Bass.ChannelPlay(m_dwBassStream, FALSE))
        LogPrintf(&g_Log, "  CMusicTrack::Resume error: BASS_ChannelPlay returned error %d\n",
                  g_Bass.ErrorGetCode ? g_Bass.ErrorGetCode() : 0);
}

void CMusicTrack::SetVolumeRange(int minimum, int maximum)
{
    m_nRangeMin = minimum;
    m_nRangeMax = maximum;
}

void CMusicTrack::ReleaseDeviceBuffers()
{
    if (m_pOggStream)
        m_pOggStream->ReleaseRing();
}

void CMusicTrack::RecreateDeviceBuffers()
{
    if (m_pOggStream)
        m_pOggStream->RecreateRing(GetDirectSound());
}

void CMusicTrack::SetVolume(int percent)
{
    // The default range 0..100 passes the percentage through unchanged. Any other range scales it
    // linearly and truncates the result, e.g. range 20..80 at 50 percent gives 60 * 0.5 + 20 = 50,
    // and at 100 percent gives 80.
    if (m_nRangeMin == 0 && m_nRangeMax == 100)
        m_nLevel = percent;
    else
        m_nLevel =
            static_cast<int>(static_cast<float>(m_nRangeMax - m_nRangeMin) * (static_cast<float>(percent) * 0.01f) +
                             static_cast<float>(m_nRangeMin));
    if (m_pSound) {
        m_pSound->SetVolume(m_nLevel);
    } else if (m_pDirectShow) {
        m_pDirectShow->SetVolume(m_nLevel);
    } else if (m_pOggStream) {
        m_pOggStream->SetVolume(m_nLevel);
    } else if (m_dwBassStream) {
        // BASS's global stream volume runs 0..10000, so level 50 becomes 5000, and it applies to
        // every BASS stream. While muted the value is only saved, so unmuting brings back the
        // latest volume.
        const DWORD bassVolume = static_cast<DWORD>(m_nLevel * 100);
        if (m_bBassMuted)
            m_dwSavedBassVolume = bassVolume;
        else
            g_Bass.SetConfig(kBassConfigGlobalStreamVolume, bassVolume);
    }
}

void CMusicTrack::ToggleMute()
{
    if (m_pSound) {
        m_pSound->ToggleMute();
    } else if (m_pDirectShow) {
        m_pDirectShow->ToggleMute();
    } else if (m_pOggStream) {
        m_pOggStream->ToggleMute();
    } else if (m_dwBassStream) {
        if (m_bBassMuted) {
            g_Bass.SetConfig(kBassConfigGlobalStreamVolume, m_dwSavedBassVolume);
            m_bBassMuted = false;
        } else {
            // Saves the live global value so that unmuting restores it, or whatever SetVolume
            // stored meanwhile.
            m_dwSavedBassVolume = g_Bass.GetConfig(kBassConfigGlobalStreamVolume);
            g_Bass.SetConfig(kBassConfigGlobalStreamVolume, 0);
            m_bBassMuted = true;
        }
    }
}

float CMusicTrack::BassSeconds(unsigned long long bytes)
{
    // The library's no-position marker, which a failed query returns, and any negative conversion
    // both read as 0 seconds.
    if (bytes == kBassNoPosition)
        return 0.0f;
    const double seconds = g_Bass.ChannelBytes2Seconds(m_dwBassStream, bytes);
    return seconds > 0.0 ? static_cast<float>(seconds) : 0.0f;
}

float CMusicTrack::GetPosition()
{
    // A WAV sound gives no position, only a duration.
    if (m_pSound)
        return 0.0f;
    if (m_pDirectShow)
        return m_pDirectShow->GetPosition();
    if (m_pOggStream)
        return static_cast<float>(m_pOggStream->GetPosition());
    if (m_dwBassStream)
        return BassSeconds(g_Bass.ChannelGetPosition(m_dwBassStream, kBassPosByte));
    return 0.0f;
}

float CMusicTrack::GetDuration()
{
    if (m_pSound)
        return m_pSound->GetDuration();
    if (m_pDirectShow)
        return m_pDirectShow->GetDuration();
    if (m_pOggStream)
        return static_cast<float>(m_pOggStream->GetDuration());
    if (m_dwBassStream)
        return BassSeconds(g_Bass.ChannelGetLength(m_dwBassStream, kBassPosByte));
    return 0.0f;
}

void CMusicTrack::Release()
{
    m_bPaused = false;
    // Only the first back end in the chain is stopped and freed. Zeroing the handle makes every
    // later call see no BASS stream.
    if (m_pSound) {
        m_pSound->Stop();
        m_pSound.reset();
    } else if (m_pDirectShow) {
        m_pDirectShow->Stop();
        m_pDirectShow.reset();
    } else if (m_pOggStream) {
        m_pOggStream->Stop();
        m_pOggStream.reset();
    } else if (m_dwBassStream) {
        g_Bass.ChannelStop(m_dwBassStream);
        g_Bass.StreamFree(m_dwBassStream);
        m_dwBassStream = 0;
    }
}
