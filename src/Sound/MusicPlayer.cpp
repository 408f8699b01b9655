/*
 * Plays a list of music tracks through a small command queue. LoadBass fills the g_Bass table from
 * the folder's bass.dll. AddTrack wraps each source in a CMusicTrack, from BASS when it can and
 * otherwise from a DirectShow, Ogg or sound-object back end. Play, Stop, Next and StopNow only
 * queue commands. Update runs them through RunCommand and keeps fades and waits current until they
 * finish, so Update has to be called regularly.
 */
#include "MusicPlayer.h"

#include "BassApi.h"
#include "DirectShowObject.h"
#include "Engine/GlobalTimer.h"
#include "Log.h"
#include "OggStream.h"
#include "Playlist.h"
#include "SoundObject.h"
#include "SoundPlatform.h"
#include "SoundRead.h"

BassFunctions g_Bass = {};

namespace {

template <class T> bool Find(HMODULE library, const char* name, T& function)
{
    // A missing export leaves the pointer null and gives false.
    function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

const char* const kBassPlugins[] = {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"};

} // namespace

CMusicPlayer::CMusicPlayer(const std::string& folder)
    : m_Folder(folder.empty() ? GetProgramFolder() : folder), m_FadeInTimer(GetGlobalTimer()),
      m_FadeOutTimer(GetGlobalTimer())
{
    LoadBass();
}

CMusicPlayer::~CMusicPlayer()
{
    // Queues a stop only if a track is being waited on, and runs it through Update before the
    // tracks are released.
    Stop(false);
    for (std::unique_ptr<CMusicTrack>& track : m_Tracks)
        track->Release();
    m_Tracks.clear();
    if (m_bBassInUse) {
        g_Bass.Free();
        FreeLibrary(m_hBass);
    }
}

int CMusicPlayer::BassError() const
{
    return g_Bass.ErrorGetCode ? g_Bass.ErrorGetCode() : 0;
}

void CMusicPlayer::LoadBass()
{
    m_hBass = GetSoundPlatform().LoadLibraryPath(m_Folder + "bass.dll");
    if (!m_hBass) {
        LogPrintf(&g_Log, "Loading bass library FAILED!\n");
        return;
    }
    BassFunctions& b = g_Bass;
    // &= does not short-circuit, so every export is looked up even after one is missing, and
    // GetVersion can still be logged. ErrorGetCode and PluginLoad are optional and do not count.
    bool required = true;
    required &= Find(m_hBass, "BASS_Init", b.Init);
    required &= Find(m_hBass, "BASS_Free", b.Free);
    required &= Find(m_hBass, "BASS_SetConfig", b.SetConfig);
    required &= Find(m_hBass, "BASS_GetConfig", b.GetConfig);
    required &= Find(m_hBass, "BASS_GetVersion", b.GetVersion);
    required &= Find(m_hBass, "BASS_StreamCreateFile", b.StreamCreateFile);
    required &= Find(m_hBass, "BASS_StreamFree", b.StreamFree);
    required &= Find(m_hBass, "BASS_ChannelPlay", b.ChannelPlay);
    required &= Find(m_hBass, "BASS_ChannelStop", b.ChannelStop);
    Find(m_hBass, "BASS_ErrorGetCode", b.ErrorGetCode);
    required &= Find(m_hBass, "BASS_ChannelIsActive", b.ChannelIsActive);
    required &= Find(m_hBass, "BASS_ChannelFlags", b.ChannelFlags);
    Find(m_hBass, "BASS_PluginLoad", b.PluginLoad);
    required &= Find(m_hBass, "BASS_ChannelGetPosition", b.ChannelGetPosition);
    required &= Find(m_hBass, "BASS_ChannelBytes2Seconds", b.ChannelBytes2Seconds);
    required &= Find(m_hBass, "BASS_ChannelGetLength", b.ChannelGetLength);
    if (!required) {
        if (b.GetVersion)
            LogPrintf(&g_Log, "Can't use bass library %x\n", static_cast<unsigned>(b.GetVersion()));
        return;
    }
    m_bBassInUse = true;
    LogPrintf(&g_Log, "Using bass library %x\n", static_cast<unsigned>(b.GetVersion()));
    // A failed init drops BASS, and AddTrack falls back to the other back ends.
    if (!b.Init(-1, 44100, 0, nullptr, nullptr)) {
        LogPrintf(&g_Log, "Bass init FAILED with error: %d!\n", BassError());
        m_bBassInUse = false;
        return;
    }
    if (!b.PluginLoad) {
        LogPrintf(&g_Log, "Bass: no BASS_PluginLoad function found!\n");
        return;
    }
    for (const char* plugin : kBassPlugins) {
        if (!b.PluginLoad((m_Folder + plugin).c_str(), 0))
            LogPrintf(&g_Log, "Bass: FAILED to load %s with error: %d!\n", plugin, BassError());
    }
}

bool CMusicPlayer::AddTrack(const char* name, DWORD resourceId, int kind, int minimum, int maximum)
{
    return AddTrack(std::string(name ? name : ""), resourceId, kind, minimum, maximum);
}

bool CMusicPlayer::AddTrack(const std::string& name, DWORD resourceId, int kind, int minimum, int maximum)
{
    std::unique_ptr<CMusicTrack> track(new CMusicTrack);
    bool made = false;
    if (m_bBassInUse) {
        DWORD stream = 0;
        // BASS reads a sound resource from memory. Without one, or when BASS fails on it, the name
        // is opened as a file.
        const HRSRC resource = FindSoundResource(resourceId, name);
        if (resource) {
            const HGLOBAL loaded = LoadResource(nullptr, resource);
            const DWORD size = SizeofResource(nullptr, resource);
            const void* bytes = loaded ? LockResource(loaded) : nullptr;
            // A resource that cannot be locked ends AddTrack with false, trying neither the file
            // nor another back end.
            if (!bytes) {
                LogPrintf(&g_Log, "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
                return false;
            }
            stream = g_Bass.StreamCreateFile(TRUE, bytes, 0, size, 0);
        }
        if (!stream)
            stream = g_Bass.StreamCreateFile(FALSE, name.c_str(), 0, 0, 0);
        if (stream) {
            track->SetBassStream(stream);
            made = true;
        } else {
            LogPrintf(&g_Log, "BASS_StreamCreateFile FAILED with error: %d!\n", BassError());
        }
    }
    // Without a BASS stream the kind picks the back end, and any kind but Ogg or DirectShow goes
    // to SoundObject. A failure returns false, and the unique_ptr deletes the unfinished track.
    if (!made && kind == TrackDirectShow) {
        std::unique_ptr<DirectShowObject> object(new DirectShowObject);
        if (!object->Init() || !object->Open(name))
            return false;
        track->SetDirectShowObject(object.release());
    } else if (!made && kind == TrackOgg) {
        std::unique_ptr<COggStream> stream(new COggStream);
        if (!stream->Init() || !stream->Open(resourceId, name))
            return false;
        track->SetOggStream(stream.release());
    } else if (!made) {
        std::unique_ptr<SoundObject> sound(new SoundObject);
        if (FAILED(sound->Create(resourceId, name, kind, false, false)))
            return false;
        track->SetSound(sound.release());
    }
    track->SetVolumeRange(minimum, maximum);
    // Tracks start silent; the level commands that Play queues raise them.
    track->SetVolume(0);
    m_Tracks.push_back(std::move(track));
    return true;
}

bool CMusicPlayer::AddPlaylist(const std::string& path, int minimum, int maximum)
{
    Playlist playlist;
    if (!LoadPlaylist(playlist, path))
        return false;
    for (int i = 0; i < playlist.GetEntryCount(); ++i) {
        const std::string entry = playlist.GetEntry(i);
        // Only the last three characters decide, case-sensitively: "a.ogg" is Ogg, while "a.OGG"
        // goes to DirectShow. Failed entries are skipped.
        const bool ogg = entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
        AddTrack(entry, 0, ogg ? TrackOgg : TrackDirectShow, minimum, maximum);
    }
    return true;
}

void CMusicPlayer::Push(int command, bool blocking)
{
    if (blocking) {
        // A blocking push drops the non-blocking commands waiting in front, up to the first
        // blocking one: [4, 1, 5] followed by a blocking Idle leaves [Idle]. The flag lets Update
        // run a blocking front even during a wait.
        while (!m_Queue.empty() && !m_Queue.front().blocking)
            m_Queue.pop_front();
    }
    m_Queue.push_back({command, blocking});
    if (blocking)
        m_bFrontBlocking = m_Queue.front().blocking;
}

int CMusicPlayer::Pop()
{
    // An empty queue gives 0, which is CommandStop; Update only pops a non-empty queue.
    if (m_Queue.empty())
        return 0;
    const int command = m_Queue.front().command;
    m_Queue.pop_front();
    m_bFrontBlocking = !m_Queue.empty() && m_Queue.front().blocking;
    return command;
}

bool CMusicPlayer::BeginTrackCommand(bool loop, bool fade)
{
    if (m_Tracks.empty()) {
        Update();
        return false;
    }
    // Update does nothing while this is -1.
    if (m_nNextTrack < 0)
        m_nNextTrack = 0;
    m_bLoop = loop;
    m_bFade = fade;
    // The blocking idle drops what is still queued and, once popped, ends a current wait or fade.
    Push(CommandIdle, true);
    return true;
}

void CMusicPlayer::Play(bool loop, bool fade)
{
    if (!BeginTrackCommand(loop, fade))
        return;
    // Without fade, once is MinimumLevel, PlayOnce, FullLevel, Wait, Stop, Next, so the list moves
    // on when the track ends; looped ends at FullLevel. With fade, FadeIn comes before FullLevel,
    // and WaitForEnd leaves room for FadeOut and MinimumLevel before Stop and Next.
    static const std::vector<int> sequences[2][2] = {
        {{4, 1, 5, 9, 0, 8}, {4, 2, 5}},                   // without fade: once, looped
        {{4, 1, 7, 5, 10, 6, 4, 0, 8}, {4, 2, 7, 5, 10}}}; // with fade: once, looped
    for (int command : sequences[fade ? 1 : 0][loop ? 1 : 0])
        Push(command, false);
    Update();
}

void CMusicPlayer::Stop(bool fade)
{
    // Acts only while the current command is Wait or WaitForEnd.
    if (m_nCurrentCommand != CommandWait && m_nCurrentCommand != CommandWaitForEnd)
        return;
    Push(CommandIdle, true);
    if (fade) {
        Push(CommandFadeOut, false);
        Push(CommandMinimumLevel, false);
    }
    Push(CommandStop, false);
    Update();
}

void CMusicPlayer::Next(bool loop, bool fade)
{
    if (!BeginTrackCommand(loop, fade))
        return;
    CMusicTrack* next = GetTrack(m_nNextTrack);
    // m_nNextTrack still names the track last started, so that track is stopped before CommandNext
    // advances the index.
    if (next && next->IsPlaying())
        Stop(fade);
    Push(CommandNext, false);
    Update();
}

void CMusicPlayer::StopNow()
{
    if (m_nCurrentCommand == CommandWait || m_nCurrentCommand == CommandWaitForEnd) {
        Push(CommandIdle, true);
        Push(CommandStop, false);
        Update();
    }
    // Restarts any fade in from the minimum level.
    m_FadeInTimer.SetTime(0.0f);
}

void CMusicPlayer::ToggleMute()
{
    for (std::unique_ptr<CMusicTrack>& track : m_Tracks)
        track->ToggleMute();
}

void CMusicPlayer::Pause()
{
    for (std::unique_ptr<CMusicTrack>& track : m_Tracks)
        track->Pause();
}

void CMusicPlayer::Resume()
{
    for (std::unique_ptr<CMusicTrack>& track : m_Tracks)
        track->Resume();
}

void CMusicPlayer::ReleaseDeviceBuffers()
{
    for (std::unique_ptr<CMusicTrack>& track : m_Tracks)
        track->ReleaseDeviceBuffers();
}

void CMusicPlayer::RecreateDeviceBuffers()
{
    for (std::unique_ptr<CMusicTrack>& track : m_Tracks)
        track->RecreateDeviceBuffers();
}

void CMusicPlayer::SetVolume(int percent)
{
    // This is the full level that FullLevel and the fades aim at; it is applied to the playing
    // track at once.
    m_nVolume = percent;
    if (CMusicTrack* track = PlayingTrack())
        track->SetVolume(percent);
}

CMusicTrack* CMusicPlayer::GetTrack(int index) const
{
    // Out-of-range indexes, -1 included, give null.
    return index >= 0 && index < GetTrackCount() ? m_Tracks[static_cast<size_t>(index)].get() : nullptr;
}

CMusicTrack* CMusicPlayer::PlayingTrack() const
{
    return GetTrack(m_nPlayingTrack);
}

void CMusicPlayer::RunCommand(int command)
{
    // Commands done at once set Idle again, so Update's loop runs the next command in the same
    // call. FadeOut, FadeIn, Wait and WaitForEnd stay current until Update finds them done.
    m_nCurrentCommand = command;
    CMusicTrack* playing = PlayingTrack();
    switch (command) {
    case CommandStop:
        if (playing)
            playing->Stop();
        m_nPlayingTrack = -1;
        m_nCurrentCommand = CommandIdle;
        break;
    case CommandPlayOnce:
    case CommandPlayLooped:
        m_nPlayingTrack = m_nNextTrack;
        if (CMusicTrack* track = PlayingTrack())
            track->Play(command == CommandPlayLooped);
        m_nCurrentCommand = CommandIdle;
        break;
    case CommandMinimumLevel:
        if (playing)
            playing->SetVolume(m_nMinimumVolume);
        m_nCurrentCommand = CommandIdle;
        break;
    case CommandFullLevel:
        if (playing)
            playing->SetVolume(m_nVolume);
        m_nCurrentCommand = CommandIdle;
        break;
    case CommandFadeOut:
        m_FadeOutTimer.SetTime(0.0f);
        break;
    case CommandFadeIn:
        m_FadeInTimer.SetTime(0.0f);
        break;
    case CommandNext:
        // Wraps to the first track: with three tracks, index 2 becomes 0. With nothing left
        // queued, Play starts the new track and runs Update again from inside this call.
        m_nNextTrack = m_nNextTrack + 1 >= GetTrackCount() ? 0 : m_nNextTrack + 1;
        if (m_Queue.empty())
            Play(m_bLoop, m_bFade);
        else
            m_nCurrentCommand = CommandIdle;
        break;
    default:
        break;
    }
}

void CMusicPlayer::Update()
{
    if (m_nNextTrack == -1)
        return;
    // A blocking front runs even while a wait or fade is current, which is how Stop cuts a
    // WaitForEnd short.
    while (m_bFrontBlocking || (m_nCurrentCommand == CommandIdle && !m_Queue.empty()))
        RunCommand(Pop());

    CMusicTrack* playing = PlayingTrack();
    switch (m_nCurrentCommand) {
    case CommandWait:
        if (!playing || !playing->IsPlaying())
            m_nCurrentCommand = CommandIdle;
        break;
    case CommandWaitForEnd:
        // Ends in time for the fade-out: with a duration of 180 and the default fade-out time of
        // 2.0, it idles once the position passes 178, or when the track has stopped.
        if (!playing || !playing->IsPlaying() || playing->GetPosition() > playing->GetDuration() - m_fFadeOutTime)
            m_nCurrentCommand = CommandIdle;
        break;
    case CommandFadeIn:
        if (playing) {
            // Linear from the minimum to the full level: with 0, 100 and a 1.0 fade, time 0.25
            // gives 25. When the time is up, the queued FullLevel sets the exact level. Without a
            // playing track the fade stays current.
            const float time = static_cast<float>(m_FadeInTimer.GetTime());
            const float f = time / m_fFadeInTime;
            if (time < m_fFadeInTime)
                playing->SetVolume(static_cast<int>(static_cast<float>(m_nMinimumVolume) * (1.0f - f) +
                                                    static_cast<float>(m_nVolume) * f));
            else
                m_nCurrentCommand = CommandIdle;
        }
        break;
    case CommandFadeOut:
        if (playing) {
            const float time = static_cast<float>(m_FadeOutTimer.GetTime());
            // The same blend reversed: with 0, 100 and a 2.0 fade, time 0.5 gives f = 0.75 and
            // volume 75. The MinimumLevel queued after it finishes the fade.
            const float f = 1.0f - time / m_fFadeOutTime;
            if (time < m_fFadeOutTime)
                playing->SetVolume(static_cast<int>(static_cast<float>(m_nMinimumVolume) * (1.0f - f) +
                                                    static_cast<float>(m_nVolume) * f));
            else
                m_nCurrentCommand = CommandIdle;
        }
        break;
    default:
        break;
    }
}
