// FakeDirectSound: an IDirectSound8 made of plain data, for the sound code's cases that Wine's
// DirectSound on the null device cannot show: caps and speaker configurations, a primary
// buffer refused with volume control, failing start-up steps, lost buffers with scripted
// Restore answers, refused Locks and a play cursor the test sets. Buffers keep their bytes,
// volume, frequency, status and 3D parameters, so a test reads back what the code sent, e.g.:
//     FakeDirectSound ds;
//     ds.ScriptCreateSoundBuffer(DSERR_CONTROLUNAVAIL);   // the first buffer is refused
//     FakeDirectSound::Use(&ds);   // and a SoundPlatform whose device calls are Create and Enumerate
//     ... InitDirectSound(window) ...
//     EXPECT_EQ(ds.CreateCalls()[1].flags, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D);
// Unscripted calls succeed. The test owns the fake and every buffer; Release never deletes,
// so RefCount() 0 at the end shows that the code let go of every reference it took.
#pragma once

#include <windows.h>

#include <dsound.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

class FakeDirectSound : public IDirectSound8
{
public:
    class Buffer;

    struct Device
    {
        std::string description;
        std::string module;
    };

    struct CreateCall
    {
        DWORD flags;
        DWORD bytes;
        // Zeros for a primary buffer.
        WAVEFORMATEX format;
        HRESULT result;
    };

    FakeDirectSound();
    virtual ~FakeDirectSound();
    FakeDirectSound(const FakeDirectSound&) = delete;
    FakeDirectSound& operator=(const FakeDirectSound&) = delete;

    // The instance the two stand-ins below use.
    static void Use(FakeDirectSound* fake);
    // Stand-ins for DirectSoundCreate8 (hands out the fake with a reference added, or fails
    // with createResult) and DirectSoundEnumerateA (lists devices).
    static HRESULT WINAPI Create(LPCGUID device, LPDIRECTSOUND8* directSound, LPUNKNOWN outer);
    static HRESULT WINAPI Enumerate(LPDSENUMCALLBACKA callback, LPVOID context);

    // What the device reports and answers.
    std::vector<Device> devices = {{"Fake sound device", "fakesound.drv"}};
    HRESULT createResult = S_OK;
    DSCAPS caps = {};
    HRESULT capsResult = S_OK;
    DWORD speakerConfig = DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE);
    HRESULT speakerResult = S_OK;
    HRESULT cooperativeResult = S_OK;
    // The primary buffer's answers to the listener query and to SetFormat.
    HRESULT listenerQueryResult = S_OK;
    HRESULT primaryFormatResult = S_OK;
    // What every new secondary buffer's Lock answers.
    HRESULT lockResult = S_OK;

    // The next CreateSoundBuffer calls return these results, in order.
    void ScriptCreateSoundBuffer(HRESULT result, unsigned times = 1);
    const std::vector<CreateCall>& CreateCalls() const { return m_CreateCalls; }
    // Every buffer created, in order; null when there is none.
    Buffer* Primary() const;
    Buffer* LastSecondary() const;
    DWORD CooperativeLevel() const { return m_dwCooperativeLevel; }

    ULONG RefCount() const { return m_nRefs; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDirectSound8
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER buffer,
                                                IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override;
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                   LPLPDIRECTSOUNDBUFFER duplicate) override;
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT STDMETHODCALLTYPE Compact() override;
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override;
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) override;
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID device) override;
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD certified) override;

private:
    std::vector<std::unique_ptr<Buffer>> m_Buffers;
    std::deque<HRESULT> m_CreateScript;
    std::vector<CreateCall> m_CreateCalls;
    DWORD m_dwCooperativeLevel = 0;
    ULONG m_nRefs = 0;
};

// One buffer of the fake, primary or secondary, with its 3D listener (primary) or 3D buffer
// interface (secondary created with DSBCAPS_CTRL3D) sharing its reference count.
class FakeDirectSound::Buffer : public IDirectSoundBuffer8
{
public:
    Buffer(FakeDirectSound* owner, const DSBUFFERDESC& desc);
    virtual ~Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // State the test reads and sets.
    bool primary;
    DWORD flags;
    WAVEFORMATEX format = {};
    std::vector<BYTE> data;
    LONG volume = 0;
    DWORD frequency = 0;
    // DSBSTATUS_PLAYING and DSBSTATUS_LOOPING as Play and Stop leave them.
    DWORD status = 0;
    // The volume at each successful Play, in order.
    std::vector<LONG> plays;
    HRESULT statusResult = S_OK;
    // A lost buffer reports DSBSTATUS_BUFFERLOST and refuses Lock until restored.
    bool lost = false;
    // Restore answers in order; unscripted calls succeed. A success clears lost.
    std::deque<HRESULT> restoreScript;
    unsigned restoreCalls = 0;
    HRESULT lockResult = S_OK;
    DWORD playCursor = 0;
    DS3DLISTENER listener = {};
    DS3DBUFFER parameters3D = {};

    ULONG RefCount() const { return m_nRefs; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDirectSoundBuffer8
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override;
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD allocated, LPDWORD written) override;
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override;
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override;
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND directSound, LPCDSBUFFERDESC desc) override;
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                                   LPDWORD secondBytes, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override;
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override;
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override;
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) override;
    HRESULT STDMETHODCALLTYPE Restore() override;
    HRESULT STDMETHODCALLTYPE SetFX(DWORD count, LPDSEFFECTDESC effects, LPDWORD results) override;
    HRESULT STDMETHODCALLTYPE AcquireResources(DWORD flags, DWORD count, LPDWORD results) override;
    HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, LPVOID* result) override;

private:
    class Listener;
    class ThreeD;

    FakeDirectSound* m_pOwner;
    std::unique_ptr<Listener> m_pListener;
    std::unique_ptr<ThreeD> m_p3D;
    ULONG m_nRefs = 0;
};
