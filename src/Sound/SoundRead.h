// CSoundRead: the reader interface behind static sounds and Ogg streams: one sound source
// (a raw-data resource of the running executable, else a disk file) turned into 16-bit PCM.
// Readers only read; they never touch DirectSound.
#pragma once

#include <windows.h>

#include <mmreg.h>

#include <string>

class CSoundRead
{
public:
    virtual ~CSoundRead() = default;

    // Finds the source (resource id, else resource name, else the name as a path) and reads
    // its header.
    virtual HRESULT Open(DWORD resourceId, const std::string& name) = 0;
    // Positions the reader at the first PCM byte.
    virtual HRESULT Reset() = 0;
    // Delivers up to count bytes; 0 delivered with success is the end of the data.
    virtual HRESULT Read(DWORD count, BYTE* destination, DWORD* delivered) = 0;
    // Releases the source; size and format stay readable.
    virtual void Close() = 0;
    virtual DWORD GetSize() = 0;
    // The first 18 bytes of the wave format.
    virtual void GetFormat(WAVEFORMATEX* format) = 0;
    // Sample frames not yet decoded; 0 at the end of the data (and always for WAV).
    virtual DWORD GetRemainingSamples() = 0;
};

// The raw-data resource of the running executable: by number when the id is not 0, else by
// name; null when there is none.
HRSRC FindSoundResource(DWORD resourceId, const std::string& name);
