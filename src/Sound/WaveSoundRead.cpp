/*
 * Reads RIFF WAVE data through the multimedia I/O calls. Open picks the source: an in-memory view
 * of a raw-data resource, else the named disk file. ReadMMIO checks the RIFF header and copies the
 * whole fmt chunk into m_Format. Reset then seeks back into the RIFF form and descends to the data
 * chunk, whose size m_ck.cksize counts down as Read copies bytes out. Close drops only the mmio
 * handle, so the format and the remaining size outlive it.
 */
#include "WaveSoundRead.h"

#include "Log.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kFormatHeaderBytes = sizeof(WAVEFORMATEX); // 18

// Reads the RIFF/WAVE header up to the end of the "fmt " chunk into format; on failure logs,
// leaves format empty and returns E_FAIL.
HRESULT ReadMMIO(HMMIO hmmio, MMCKINFO* riff, std::vector<BYTE>* format)
{
    format->clear();
    // With no parent the descent enters the chunk at the current position, which must be a RIFF
    // chunk of form type WAVE.
    MMRESULT result = mmioDescend(hmmio, riff, nullptr, 0);
    if (result != MMSYSERR_NOERROR) {
        LogPrintf(&g_Log, "  ReadMMIO error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    if (riff->ckid != FOURCC_RIFF || riff->fccType != mmioFOURCC('W', 'A', 'V', 'E')) {
        LogPrintf(&g_Log, "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }
    MMCKINFO ckIn = {};
    ckIn.ckid = mmioFOURCC('f', 'm', 't', ' ');
    // Searches inside the RIFF form for the fmt chunk; on success the file position is at that
    // chunk's data.
    result = mmioDescend(hmmio, &ckIn, riff, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR) {
        LogPrintf(&g_Log, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", result);
        return E_FAIL;
    }
    // A format chunk shorter than the 16-byte PCMWAVEFORMAT cannot hold the fields checked below.
    if (ckIn.cksize < sizeof(PCMWAVEFORMAT)) {
        LogPrintf(&g_Log, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    PCMWAVEFORMAT pcm = {};
    if (mmioRead(hmmio, reinterpret_cast<HPSTR>(&pcm), sizeof pcm) != static_cast<LONG>(sizeof pcm)) {
        LogPrintf(&g_Log, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    // A zero in any of these fields is refused here, so no user of the stored format sees one.
    if (pcm.wf.nChannels == 0 || pcm.wf.nSamplesPerSec == 0 || pcm.wf.nBlockAlign == 0) {
        LogPrintf(&g_Log, "  ReadMMIO error: %u channels, rate %u, block alignment %u\n", pcm.wf.nChannels,
                  static_cast<unsigned>(pcm.wf.nSamplesPerSec), pcm.wf.nBlockAlign);
        return E_FAIL;
    }
    // Only a non-PCM tag has a cbSize word after the 16 PCM bytes; for plain PCM the extra count
    // stays 0.
    WORD extraBytes = 0;
    if (pcm.wf.wFormatTag != WAVE_FORMAT_PCM && mmioRead(hmmio, reinterpret_cast<HPSTR>(&extraBytes),
                                                         sizeof extraBytes) != static_cast<LONG>(sizeof extraBytes)) {
        LogPrintf(&g_Log, "  ReadMMIO error: mmioRead returned != size of WORD\n");
        return E_FAIL;
    }
    // Example: PCM gives 18 bytes with cbSize 0; a tag with cbSize 32 gives 50 bytes, the extra
    // bytes read in right after byte 18.
    std::vector<BYTE> read(kFormatHeaderBytes + extraBytes);
    std::memcpy(read.data(), &pcm, sizeof pcm);
    std::memcpy(read.data() + offsetof(WAVEFORMATEX, cbSize), &extraBytes, sizeof extraBytes);
    if (extraBytes != 0 &&
        mmioRead(hmmio, reinterpret_cast<HPSTR>(read.data() + kFormatHeaderBytes), extraBytes) != extraBytes) {
        LogPrintf(&g_Log, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
        return E_FAIL;
    }
    // Ascending moves the file position past the end of the fmt chunk.
    result = mmioAscend(hmmio, &ckIn, 0);
    if (result != MMSYSERR_NOERROR) {
        LogPrintf(&g_Log, "  ReadMMIO error: mmioAscend returned %x\n", result);
        return E_FAIL;
    }
    *format = std::move(read);
    return S_OK;
}

} // namespace

CWaveSoundRead::~CWaveSoundRead()
{
    Close();
}

HRESULT CWaveSoundRead::Open(DWORD resourceId, const std::string& name)
{
    Close();
    m_Format.clear();
    m_ck = {};
    m_ckRiff = {};

    const HRSRC resource = FindSoundResource(resourceId, name);
    // Each step yields null when the one before it did, so a resource that is missing falls
    // through to opening the same name as a disk file.
    const HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes) {
        MMIOINFO info = {};
        // FOURCC_MEM makes mmio read the locked resource bytes in place, and the resource size
        // becomes the source size.
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = static_cast<HPSTR>(bytes);
        info.cchBuffer = static_cast<LONG>(SizeofResource(nullptr, resource));
        m_hmmioIn = mmioOpenA(nullptr, &info, MMIO_READWRITE);
        m_nFileSize = static_cast<DWORD>(info.cchBuffer);
    } else {
        // Seeking to the end gives the file size. A failed open or an empty file leaves 0, and the
        // bound check in Reset then refuses any data chunk.
        m_hmmioIn = mmioOpenA(const_cast<LPSTR>(name.c_str()), nullptr, MMIO_ALLOCBUF | MMIO_READ);
        const LONG end = m_hmmioIn ? mmioSeek(m_hmmioIn, 0, SEEK_END) : -1;
        m_nFileSize = end > 0 ? static_cast<DWORD>(end) : 0;
        // Rewinds so that ReadMMIO starts at the RIFF header.
        if (m_hmmioIn)
            mmioSeek(m_hmmioIn, 0, SEEK_SET);
    }
    if (!m_hmmioIn) {
        LogPrintf(&g_Log, "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    // ReadMMIO has already emptied the format on failure; Close drops the handle.
    const HRESULT hr = ReadMMIO(m_hmmioIn, &m_ckRiff, &m_Format);
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    // Reset finds the data and checks its bounds; a failure there also discards the format, so a
    // failed Open never reports one.
    const HRESULT reset = Reset();
    if (FAILED(reset)) {
        Close();
        m_Format.clear();
    }
    return reset;
}

HRESULT CWaveSoundRead::Reset()
{
    // The RIFF chunk's data offset points at its form type; skipping those four bytes lands on the
    // first subchunk, so the data search works from any read position.
    if (mmioSeek(m_hmmioIn, static_cast<LONG>(m_ckRiff.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1) {
        LogPrintf(&g_Log, "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    m_ck.ckid = mmioFOURCC('d', 'a', 't', 'a');
    const MMRESULT result = mmioDescend(m_hmmioIn, &m_ck, &m_ckRiff, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR) {
        LogPrintf(&g_Log, "  WaveStartDataRead error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    // Callers size their buffers from the data chunk, so it must lie inside the file.
    if (m_ck.dwDataOffset > m_nFileSize || m_ck.cksize > m_nFileSize - m_ck.dwDataOffset) {
        LogPrintf(&g_Log, "  WaveStartDataRead error: data chunk of %u bytes at %u, file of %u bytes\n",
                  static_cast<unsigned>(m_ck.cksize), static_cast<unsigned>(m_ck.dwDataOffset),
                  static_cast<unsigned>(m_nFileSize));
        // Example: a 1000-byte file with data at 44 allows at most 956 bytes, so a claimed 1000
        // fails. The count is zeroed so that GetSize and Read give nothing. The subtraction form
        // of the test cannot overflow.
        m_ck.cksize = 0;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CWaveSoundRead::Read(DWORD count, BYTE* destination, DWORD* delivered)
{
    *delivered = 0;
    // mmioGetInfo exposes mmio's own buffer so bytes are copied directly from it. mmioSetInfo
    // below hands the advanced pointer back; without it the next call would read the same bytes
    // again.
    MMIOINFO info = {};
    MMRESULT result = mmioGetInfo(m_hmmioIn, &info, 0);
    if (result != MMSYSERR_NOERROR) {
        LogPrintf(&g_Log, "  WaveReadFile error: mmioGetInfo returned %x\n", result);
        return E_FAIL;
    }
    // The request is capped at the bytes left in the data chunk. Example: 100 left and 256 asked
    // delivers 100 and leaves 0, so the next call delivers 0 with success, the end of the data.
    const DWORD n = std::min<DWORD>(count, m_ck.cksize);
    m_ck.cksize -= n;
    for (DWORD i = 0; i < n; ++i) {
        // A drained buffer is refilled by mmioAdvance; a refill that still yields nothing means
        // the source ended before the chunk size said it would.
        if (info.pchNext == info.pchEndRead) {
            result = mmioAdvance(m_hmmioIn, &info, MMIO_READ);
            if (result != MMSYSERR_NOERROR) {
                LogPrintf(&g_Log, "  WaveReadFile error: mmioAdvance returned %x\n", result);
                return E_FAIL;
            }
            if (info.pchNext == info.pchEndRead) {
                LogPrintf(&g_Log, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
                return E_FAIL;
            }
        }
        destination[i] = static_cast<BYTE>(*info.pchNext++);
    }
    result = mmioSetInfo(m_hmmioIn, &info, 0);
    if (result != MMSYSERR_NOERROR) {
        LogPrintf(&g_Log, "  WaveReadFile error: mmioSetInfo returned %x\n", result);
        return E_FAIL;
    }
    *delivered = n;
    return S_OK;
}

void CWaveSoundRead::Close()
{
    if (m_hmmioIn) {
        mmioClose(m_hmmioIn, 0);
        m_hmmioIn = nullptr;
    }
}

void CWaveSoundRead::GetFormat(WAVEFORMATEX* format)
{
    *format = {};
    // Copies only the fixed 18 bytes; extra bytes are reached through GetFullFormat. An empty
    // format leaves the zeroed struct.
    if (m_Format.size() >= kFormatHeaderBytes)
        std::memcpy(format, m_Format.data(), kFormatHeaderBytes);
}
