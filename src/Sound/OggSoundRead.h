// COggSoundRead: Ogg Vorbis sources decoded with libvorbisfile, from the resource bytes in
// memory through our own stream callbacks or from a disk file. It decodes on demand into the
// caller's buffer and holds no PCM of its own.
#pragma once

#include "SoundRead.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>

class COggSoundRead : public CSoundRead
{
public:
    // The resource bytes the decoder reads through the memory callbacks.
    struct MemorySource
    {
        const char* data = nullptr;
        size_t size = 0;
        size_t position = 0;
    };

    COggSoundRead() = default;
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(DWORD resourceId, const std::string& name) override;
    // Decodes Ogg bytes the caller keeps alive until Close.
    HRESULT OpenMemory(const void* data, size_t size);
    HRESULT Reset() override;
    HRESULT Read(DWORD count, BYTE* destination, DWORD* delivered) override;
    void Close() override;
    DWORD GetSize() override { return m_dwSize; }
    void GetFormat(WAVEFORMATEX* format) override { *format = m_Format; }
    DWORD GetRemainingSamples() override;
    // Seconds of the whole track and of the decode position; 0 when nothing is open.
    double GetDuration();
    double GetPosition();

    // The memory callbacks, with the contracts of fread, fseek, fclose and ftell.
    static size_t MemoryRead(void* destination, size_t elementSize, size_t count, void* source);
    static int MemorySeek(void* source, ogg_int64_t offset, int origin);
    static int MemoryClose(void* source);
    static long MemoryTell(void* source);

private:
    bool OpenSource(const void* data, size_t size);
    void ReadFormat();
    // Closes the decoder after it answered OV_EBADLINK: its stream cannot be decoded.
    void CloseUndecodable();

    OggVorbis_File m_Decoder = {};
    bool m_bDecoderOpen = false;
    MemorySource m_Source;
    DWORD m_dwSize = 0;
    WAVEFORMATEX m_Format = {};
    HGLOBAL m_hResource = nullptr;
    std::FILE* m_pFile = nullptr;
};
