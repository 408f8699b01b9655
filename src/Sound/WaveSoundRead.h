// CWaveSoundRead: RIFF WAVE sources through the multimedia file I/O, over the resource bytes
// in memory or over a disk file. It keeps the whole format, extra bytes included, and counts
// down the data bytes not yet read; it decodes nothing.
#pragma once

#include "SoundRead.h"

#include <mmsystem.h>

#include <vector>

class CWaveSoundRead : public CSoundRead
{
public:
    CWaveSoundRead() = default;
    ~CWaveSoundRead() override;
    CWaveSoundRead(const CWaveSoundRead&) = delete;
    CWaveSoundRead& operator=(const CWaveSoundRead&) = delete;

    HRESULT Open(DWORD resourceId, const std::string& name) override;
    HRESULT Reset() override;
    HRESULT Read(DWORD count, BYTE* destination, DWORD* delivered) override;
    void Close() override;
    DWORD GetSize() override { return m_ck.cksize; }
    void GetFormat(WAVEFORMATEX* format) override;
    DWORD GetRemainingSamples() override { return 0; }

    // The whole format as read: 18 bytes and the extra bytes of a non-PCM tag; empty when
    // there is none.
    const std::vector<BYTE>& GetFullFormat() const { return m_Format; }

private:
    std::vector<BYTE> m_Format;
    HMMIO m_hmmioIn = nullptr;
    DWORD m_nFileSize = 0; // bytes of the source, which the data chunk must lie within
    MMCKINFO m_ck = {};
    MMCKINFO m_ckRiff = {};
};
