/*
 * Implements a fake DirectSound device and its buffers. Use sets the one process-wide fake that
 * the static Create and Enumerate answer from. CreateSoundBuffer makes Buffer objects and keeps
 * them in m_Buffers for the fake's lifetime. Each Buffer owns a Listener and a ThreeD interface;
 * both forward IUnknown calls to the buffer and keep their values in the buffer's listener and
 * parameters3D fields. Public result fields let a test make particular calls fail, and queues
 * script the results of CreateSoundBuffer and Restore. Release never deletes anything, so tests
 * can inspect buffers after the code under test has let go of them.
 */
#include "FakeDirectSound.h"

#include <algorithm>

namespace {

// The fake that Create and Enumerate use. When it is null, Create fails with DSERR_NODRIVER and
// Enumerate lists no devices.
FakeDirectSound* g_pCurrentFake = nullptr;

// Builds a D3DVECTOR from its three components, which the struct itself has no constructor for.
D3DVECTOR Vector(float x, float y, float z)
{
    D3DVECTOR v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

} // namespace

// ---- 3D listener of the primary buffer -------------------------------------------------

class FakeDirectSound::Buffer::Listener : public IDirectSound3DListener8
{
public:
    // The buffer owns this object through a unique_ptr, so the raw pointer is valid for the
    // listener's whole life.
    explicit Listener(Buffer* buffer) : m_pBuffer(buffer) {}
    virtual ~Listener() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        // The query goes through the owning buffer, so the listener can also return the buffer's
        // other interfaces, and the same answers come back from either.
        return m_pBuffer->QueryInterface(riid, object);
    }
    // The listener and the buffer share one reference count.
    ULONG STDMETHODCALLTYPE AddRef() override { return m_pBuffer->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_pBuffer->Release(); }

    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER p) override
    {
        // A size other than that of DS3DLISTENER is refused before anything is copied.
        if (!p || p->dwSize != sizeof(DS3DLISTENER))
            return DSERR_INVALIDPARAM;
        *p = L();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDistanceFactor(LPD3DVALUE f) override { return Get(f, L().flDistanceFactor); }
    HRESULT STDMETHODCALLTYPE GetDopplerFactor(LPD3DVALUE f) override { return Get(f, L().flDopplerFactor); }
    HRESULT STDMETHODCALLTYPE GetOrientation(LPD3DVECTOR front, LPD3DVECTOR top) override
    {
        *front = L().vOrientFront;
        *top = L().vOrientTop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPosition(LPD3DVECTOR v) override { return Get(v, L().vPosition); }
    HRESULT STDMETHODCALLTYPE GetRolloffFactor(LPD3DVALUE f) override { return Get(f, L().flRolloffFactor); }
    HRESULT STDMETHODCALLTYPE GetVelocity(LPD3DVECTOR v) override { return Get(v, L().vVelocity); }
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER p, DWORD) override
    {
        if (!p || p->dwSize != sizeof(DS3DLISTENER))
            return DSERR_INVALIDPARAM;
        // The whole structure, dwSize included, is replaced. The apply flag is ignored, so
        // deferred and immediate settings both take effect at once, which leaves
        // CommitDeferredSettings with nothing to do.
        L() = *p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE f, DWORD) override { return Set(L().flDistanceFactor, f); }
    HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE f, DWORD) override { return Set(L().flDopplerFactor, f); }
    HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE xf, D3DVALUE yf, D3DVALUE zf, D3DVALUE xt, D3DVALUE yt,
                                             D3DVALUE zt, DWORD) override
    {
        L().vOrientFront = Vector(xf, yf, zf);
        L().vOrientTop = Vector(xt, yt, zt);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) override
    {
        return Set(L().vPosition, Vector(x, y, z));
    }
    HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE f, DWORD) override { return Set(L().flRolloffFactor, f); }
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) override
    {
        return Set(L().vVelocity, Vector(x, y, z));
    }
    HRESULT STDMETHODCALLTYPE CommitDeferredSettings() override { return S_OK; }

private:
    // Values live on the buffer, so they persist after the interface is released and tests can
    // read them there.
    DS3DLISTENER& L() { return m_pBuffer->listener; }
    // One-line helpers that let each getter and setter return S_OK.
    template <class T> static HRESULT Get(T* out, const T& value)
    {
        *out = value;
        return S_OK;
    }
    template <class T> static HRESULT Set(T& field, const T& value)
    {
        field = value;
        return S_OK;
    }

    Buffer* m_pBuffer;
};

// ---- 3D interface of a secondary buffer ------------------------------------------------

class FakeDirectSound::Buffer::ThreeD : public IDirectSound3DBuffer8
{
public:
    explicit ThreeD(Buffer* buffer) : m_pBuffer(buffer) {}
    virtual ~ThreeD() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        // Forwarded like the listener's queries, so both 3D interfaces behave as parts of the same
        // buffer.
        return m_pBuffer->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_pBuffer->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_pBuffer->Release(); }

    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER p) override
    {
        // A size other than that of DS3DBUFFER is refused, as in the listener's GetAllParameters.
        if (!p || p->dwSize != sizeof(DS3DBUFFER))
            return DSERR_INVALIDPARAM;
        *p = P();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD inside, LPDWORD outside) override
    {
        *inside = P().dwInsideConeAngle;
        *outside = P().dwOutsideConeAngle;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConeOrientation(LPD3DVECTOR v) override
    {
        *v = P().vConeOrientation;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG v) override
    {
        *v = P().lConeOutsideVolume;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxDistance(LPD3DVALUE d) override
    {
        *d = P().flMaxDistance;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMinDistance(LPD3DVALUE d) override
    {
        *d = P().flMinDistance;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMode(LPDWORD mode) override
    {
        *mode = P().dwMode;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPosition(LPD3DVECTOR v) override
    {
        *v = P().vPosition;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVelocity(LPD3DVECTOR v) override
    {
        *v = P().vVelocity;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER p, DWORD) override
    {
        if (!p || p->dwSize != sizeof(DS3DBUFFER))
            return DSERR_INVALIDPARAM;
        // The apply flag is ignored here and in every setter below, so each value changes
        // immediately.
        P() = *p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD inside, DWORD outside, DWORD) override
    {
        P().dwInsideConeAngle = inside;
        P().dwOutsideConeAngle = outside;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) override
    {
        P().vConeOrientation = Vector(x, y, z);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG v, DWORD) override
    {
        P().lConeOutsideVolume = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE d, DWORD) override
    {
        P().flMaxDistance = d;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE d, DWORD) override
    {
        P().flMinDistance = d;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMode(DWORD mode, DWORD) override
    {
        P().dwMode = mode;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) override
    {
        P().vPosition = Vector(x, y, z);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) override
    {
        P().vVelocity = Vector(x, y, z);
        return S_OK;
    }

private:
    // The buffer's parameters3D, which tests read after the interface is gone.
    DS3DBUFFER& P() { return m_pBuffer->parameters3D; }

    Buffer* m_pBuffer;
};

// ---- Buffer ------------------------------------------------------------------------------

FakeDirectSound::Buffer::Buffer(FakeDirectSound* owner, const DSBUFFERDESC& desc)
    : primary((desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0), flags(desc.dwFlags), m_pOwner(owner),
      m_pListener(std::make_unique<Listener>(this)), m_p3D(std::make_unique<ThreeD>(this))
{
    // Without a format, format and frequency keep their initial values. With one, the frequency
    // starts at the format's sample rate.
    if (desc.lpwfxFormat) {
        format = *desc.lpwfxFormat;
        frequency = format.nSamplesPerSec;
    }
    // The data is zero-filled and dwBufferBytes long. A primary buffer created with 0 bytes has no
    // data, so Lock and SetCurrentPosition reject every offset on it.
    data.assign(desc.dwBufferBytes, 0);
    // The owner's lockResult is copied when the buffer is made. Changing the owner's field
    // afterwards affects only buffers created later; an existing buffer needs its own field set.
    lockResult = owner->lockResult;

    // Every buffer gets these listener defaults (front along +z, top along +y, default factors),
    // though only a 3D primary buffer exposes a listener.
    listener.dwSize = sizeof listener;
    listener.vOrientFront = Vector(0, 0, 1);
    listener.vOrientTop = Vector(0, 1, 0);
    listener.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    listener.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    listener.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;

    // Both cone angles take the default and the cone points along +z. The min and max distances
    // take the DirectSound defaults.
    parameters3D.dwSize = sizeof parameters3D;
    parameters3D.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
    parameters3D.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
    parameters3D.vConeOrientation = Vector(0, 0, 1);
    parameters3D.flMinDistance = DS3D_DEFAULTMINDISTANCE;
    parameters3D.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
    parameters3D.dwMode = DS3DMODE_NORMAL;
}

HRESULT FakeDirectSound::Buffer::QueryInterface(REFIID riid, void** object)
{
    *object = nullptr;
    // The listener is only for a primary buffer made with DSBCAPS_CTRL3D, and the 3D interface
    // only for such a secondary. The owner's listenerQueryResult can make the listener query fail.
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8) {
        *object = static_cast<IDirectSoundBuffer8*>(this);
    } else if (riid == IID_IDirectSound3DListener && primary && (flags & DSBCAPS_CTRL3D)) {
        if (FAILED(m_pOwner->listenerQueryResult))
            return m_pOwner->listenerQueryResult;
        *object = static_cast<IDirectSound3DListener8*>(m_pListener.get());
    } else if (riid == IID_IDirectSound3DBuffer && !primary && (flags & DSBCAPS_CTRL3D)) {
        *object = static_cast<IDirectSound3DBuffer8*>(m_p3D.get());
    } else {
        return E_NOINTERFACE;
    }
    // A successful query of any interface adds to the buffer's single count.
    AddRef();
    return S_OK;
}

ULONG FakeDirectSound::Buffer::AddRef()
{
    return ++m_nRefs;
}

ULONG FakeDirectSound::Buffer::Release()
{
    // The count stops at 0; the owning fake keeps the buffer alive.
    return m_nRefs ? --m_nRefs : 0;
}

HRESULT FakeDirectSound::Buffer::GetCaps(LPDSBCAPS caps)
{
    if (!caps || caps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    // Reports the creation flags with DSBCAPS_LOCSOFTWARE added.
    caps->dwFlags = flags | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = static_cast<DWORD>(data.size());
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::GetCurrentPosition(LPDWORD play, LPDWORD write)
{
    // Nothing plays, so the cursors move only through SetCurrentPosition, and the write cursor
    // always equals the play cursor.
    if (play)
        *play = playCursor;
    if (write)
        *write = playCursor;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::GetFormat(LPWAVEFORMATEX out, DWORD allocated, LPDWORD written)
{
    // The needed size is reported even when the given space is too small, so a caller can ask for
    // the size with no output buffer.
    if (written)
        *written = sizeof format;
    if (out && allocated >= sizeof format)
        *out = format;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::GetVolume(LPLONG out)
{
    *out = volume;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::GetPan(LPLONG pan)
{
    *pan = 0;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::GetFrequency(LPDWORD out)
{
    *out = frequency;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::GetStatus(LPDWORD out)
{
    // statusResult is checked first. The lost flag adds DSBSTATUS_BUFFERLOST to the status set by
    // Play and Stop.
    if (FAILED(statusResult))
        return statusResult;
    *out = status | (lost ? DSBSTATUS_BUFFERLOST : 0);
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC)
{
    return DSERR_ALREADYINITIALIZED;
}

HRESULT FakeDirectSound::Buffer::Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                                      LPDWORD secondBytes, DWORD)
{
    // Checked in this order: the scripted lock failure, then a lost buffer, then the range.
    if (FAILED(lockResult))
        return lockResult;
    if (lost)
        return DSERR_BUFFERLOST;
    // The offset must fall inside the data, and the length may be anything up to the whole buffer.
    if (offset >= data.size() || bytes > data.size())
        return DSERR_INVALIDPARAM;
    // A lock that passes the end wraps to the start. With 1000 bytes, offset 800 and length 300,
    // the first part is 200 bytes at 800 and the second is 100 bytes at 0. With no second pointer,
    // only the first 200 bytes are given.
    const DWORD tail = static_cast<DWORD>(data.size()) - offset;
    *first = data.data() + offset;
    *firstBytes = std::min(bytes, tail);
    if (second) {
        *second = bytes > tail ? data.data() : nullptr;
        *secondBytes = bytes > tail ? bytes - tail : 0;
    }
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::Play(DWORD, DWORD, DWORD playFlags)
{
    if (lost)
        return DSERR_BUFFERLOST;
    // Starting play replaces the status, adding the looping bit only when DSBPLAY_LOOPING is
    // passed.
    status = DSBSTATUS_PLAYING | ((playFlags & DSBPLAY_LOOPING) ? DSBSTATUS_LOOPING : 0);
    // Records the volume at each Play, so tests can check that volume was set before playing.
    plays.push_back(volume);
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::SetCurrentPosition(DWORD position)
{
    // The position must fall inside the buffer, so a buffer with no data rejects every position.
    if (position >= data.size())
        return DSERR_INVALIDPARAM;
    playCursor = position;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::SetFormat(LPCWAVEFORMATEX in)
{
    // Only the primary buffer accepts a format, and the owner's primaryFormatResult can fail it.
    // The frequency is not updated from the new format.
    if (!primary)
        return DSERR_INVALIDCALL;
    if (FAILED(m_pOwner->primaryFormatResult))
        return m_pOwner->primaryFormatResult;
    format = *in;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::SetVolume(LONG in)
{
    // Works only with DSBCAPS_CTRLVOLUME, and only for values within the DirectSound volume range.
    if (!(flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (in < DSBVOLUME_MIN || in > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    volume = in;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::SetPan(LONG)
{
    return DSERR_CONTROLUNAVAIL;
}

HRESULT FakeDirectSound::Buffer::SetFrequency(DWORD in)
{
    // Works only with DSBCAPS_CTRLFREQUENCY; the value is not range-checked.
    if (!(flags & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    frequency = in;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::Stop()
{
    // Clears the playing and looping bits but leaves the play cursor where it was.
    status = 0;
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::Unlock(LPVOID, DWORD, LPVOID, DWORD)
{
    // Nothing to copy back, because Lock hands out pointers straight into the data.
    return S_OK;
}

HRESULT FakeDirectSound::Buffer::Restore()
{
    // Each call is counted and uses one scripted result, or S_OK once the script is empty. Only a
    // success clears the lost flag.
    ++restoreCalls;
    HRESULT result = S_OK;
    if (!restoreScript.empty()) {
        result = restoreScript.front();
        restoreScript.pop_front();
    }
    if (SUCCEEDED(result))
        lost = false;
    return result;
}

HRESULT FakeDirectSound::Buffer::SetFX(DWORD, LPDSEFFECTDESC, LPDWORD)
{
    return DSERR_CONTROLUNAVAIL;
}

HRESULT FakeDirectSound::Buffer::AcquireResources(DWORD, DWORD, LPDWORD)
{
    return DSERR_INVALIDCALL;
}

HRESULT FakeDirectSound::Buffer::GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID* result)
{
    *result = nullptr;
    return DSERR_OBJECTNOTFOUND;
}

// ---- Device ------------------------------------------------------------------------------

FakeDirectSound::FakeDirectSound()
{
    // A 16-bit stereo device with fixed hardware buffer counts, one of each kind in use.
    caps.dwSize = sizeof caps;
    caps.dwFlags = DSCAPS_PRIMARY16BIT | DSCAPS_PRIMARYSTEREO | DSCAPS_SECONDARY16BIT | DSCAPS_SECONDARYSTEREO;
    caps.dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps.dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps.dwMaxHwMixingStaticBuffers = 32;
    caps.dwFreeHwMixingStaticBuffers = 31;
    caps.dwMaxHw3DStaticBuffers = 16;
    caps.dwFreeHw3DStaticBuffers = 15;
}

FakeDirectSound::~FakeDirectSound()
{
    // The global is cleared only if it still points here, so destroying some other fake leaves the
    // current one hooked up.
    if (g_pCurrentFake == this)
        g_pCurrentFake = nullptr;
}

void FakeDirectSound::Use(FakeDirectSound* fake)
{
    // Passing null unhooks the fake, so Create then fails with DSERR_NODRIVER.
    g_pCurrentFake = fake;
}

HRESULT WINAPI FakeDirectSound::Create(LPCGUID, LPDIRECTSOUND8* directSound, LPUNKNOWN)
{
    *directSound = nullptr;
    if (!g_pCurrentFake)
        return DSERR_NODRIVER;
    // createResult fails the call before any reference is taken. Each success adds one reference,
    // which the code under test must release.
    if (FAILED(g_pCurrentFake->createResult))
        return g_pCurrentFake->createResult;
    g_pCurrentFake->AddRef();
    *directSound = g_pCurrentFake;
    return S_OK;
}

HRESULT WINAPI FakeDirectSound::Enumerate(LPDSENUMCALLBACKA callback, LPVOID context)
{
    if (!g_pCurrentFake)
        return S_OK;
    // Each device is listed with a null GUID; the callback returning FALSE stops the listing.
    for (const Device& device : g_pCurrentFake->devices)
        if (!callback(nullptr, device.description.c_str(), device.module.c_str(), context))
            break;
    return S_OK;
}

void FakeDirectSound::ScriptCreateSoundBuffer(HRESULT result, unsigned times)
{
    // Appends the result the given number of times; 0 appends nothing.
    m_CreateScript.insert(m_CreateScript.end(), times, result);
}

FakeDirectSound::Buffer* FakeDirectSound::Primary() const
{
    // Returns the first primary buffer created, or null.
    for (const auto& buffer : m_Buffers)
        if (buffer->primary)
            return buffer.get();
    return nullptr;
}

FakeDirectSound::Buffer* FakeDirectSound::LastSecondary() const
{
    // Returns the most recently created secondary buffer, or null.
    for (auto it = m_Buffers.rbegin(); it != m_Buffers.rend(); ++it)
        if (!(*it)->primary)
            return it->get();
    return nullptr;
}

HRESULT FakeDirectSound::QueryInterface(REFIID riid, void** object)
{
    *object = nullptr;
    // Only the IUnknown and DirectSound identifiers are answered; the out pointer is cleared on
    // every path.
    if (riid != IID_IUnknown && riid != IID_IDirectSound && riid != IID_IDirectSound8)
        return E_NOINTERFACE;
    *object = static_cast<IDirectSound8*>(this);
    AddRef();
    return S_OK;
}

ULONG FakeDirectSound::AddRef()
{
    return ++m_nRefs;
}

ULONG FakeDirectSound::Release()
{
    return m_nRefs ? --m_nRefs : 0;
}

HRESULT FakeDirectSound::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER buffer, IUnknown*)
{
    *buffer = nullptr;
    CreateCall call = {desc->dwFlags, desc->dwBufferBytes, {}, S_OK};
    if (desc->lpwfxFormat)
        call.format = *desc->lpwfxFormat;
    // A scripted result comes first. The size rule below applies only when that result is a
    // success.
    if (!m_CreateScript.empty()) {
        call.result = m_CreateScript.front();
        m_CreateScript.pop_front();
    }
    // As DirectSound: a secondary buffer holds DSBSIZE_MIN to DSBSIZE_MAX bytes.
    const bool primary = (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    if (SUCCEEDED(call.result) && !primary && (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX))
        call.result = DSERR_INVALIDPARAM;
    // The call is recorded before any failure returns, so failed attempts show in CreateCalls.
    m_CreateCalls.push_back(call);
    if (FAILED(call.result))
        return call.result;
    // The fake keeps ownership. The buffer starts with the single reference handed to the caller.
    m_Buffers.push_back(std::make_unique<Buffer>(this, *desc));
    m_Buffers.back()->AddRef();
    // IDirectSoundBuffer8 extends IDirectSoundBuffer's table, so the pointer serves as both.
    *buffer = reinterpret_cast<LPDIRECTSOUNDBUFFER>(static_cast<IDirectSoundBuffer8*>(m_Buffers.back().get()));
    return call.result;
}

HRESULT FakeDirectSound::GetCaps(LPDSCAPS out)
{
    // capsResult is checked before anything is copied. On success, the whole caps structure,
    // dwSize included, overwrites the caller's.
    if (FAILED(capsResult))
        return capsResult;
    *out = caps;
    return S_OK;
}

HRESULT FakeDirectSound::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER duplicate)
{
    *duplicate = nullptr;
    // Duplication is never supported, and the out pointer is cleared.
    return DSERR_UNSUPPORTED;
}

HRESULT FakeDirectSound::SetCooperativeLevel(HWND, DWORD level)
{
    // The level is stored only when cooperativeResult is a success.
    if (FAILED(cooperativeResult))
        return cooperativeResult;
    m_dwCooperativeLevel = level;
    return S_OK;
}

HRESULT FakeDirectSound::Compact()
{
    return S_OK;
}

HRESULT FakeDirectSound::GetSpeakerConfig(LPDWORD config)
{
    // speakerResult can fail this read, while SetSpeakerConfig below always succeeds.
    if (FAILED(speakerResult))
        return speakerResult;
    *config = speakerConfig;
    return S_OK;
}

HRESULT FakeDirectSound::SetSpeakerConfig(DWORD config)
{
    speakerConfig = config;
    return S_OK;
}

HRESULT FakeDirectSound::Initialize(LPCGUID)
{
    // Buffers and the device are always initialized, so this always reports that.
    return DSERR_ALREADYINITIALIZED;
}

HRESULT FakeDirectSound::VerifyCertification(LPDWORD certified)
{
    *certified = DS_CERTIFIED;
    return S_OK;
}
