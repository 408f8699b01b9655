/*
 * Turns an Ogg Vorbis source into 16-bit little-endian signed PCM on request, behind the
 * CSoundRead interface. Open first tries a module resource, whose locked bytes go through the
 * static memory callbacks, and otherwise falls back to a disk file handed to ov_open. OpenMemory
 * does the same over caller bytes. Each successful open runs ReadFormat to fix the WAVEFORMATEX
 * and byte size, and m_bDecoderOpen gates every later decoder call. An OV_EBADLINK from a seek or
 * a read closes the decoder until the next open.
 */
#include "OggSoundRead.h"

#include "Log.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDecodeStep = 4096;

} // namespace

COggSoundRead::~COggSoundRead()
{
    Close();
}

size_t COggSoundRead::MemoryRead(void* destination, size_t elementSize, size_t count, void* source)
{
    auto* memory = static_cast<MemorySource*>(source);
    // Returns whole elements only. With size 10, position 7, element size 2 and count 5 it copies
    // min(5, 3 / 2) = 1 element of 2 bytes, leaving position 9 and the odd byte unread. A zero
    // element size or an exhausted source reads as end of file.
    if (elementSize == 0 || memory->position >= memory->size)
        return 0;
    const size_t elements = std::min(count, (memory->size - memory->position) / elementSize);
    const size_t bytes = elements * elementSize;
    std::memcpy(destination, memory->data + memory->position, bytes);
    memory->position += bytes;
    return elements;
}

int COggSoundRead::MemorySeek(void* source, ogg_int64_t offset, int origin)
{
    auto* memory = static_cast<MemorySource*>(source);
    ogg_int64_t base = 0;
    switch (origin) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = static_cast<ogg_int64_t>(memory->position);
        break;
    case SEEK_END:
        base = static_cast<ogg_int64_t>(memory->size);
        break;
    default:
        return -1;
    }
    // A seek to exactly the end is allowed; a seek past the end or before the start fails with -1
    // and keeps the position. With size 100, SEEK_END and offset -4, the position becomes 96.
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(memory->size))
        return -1;
    memory->position = static_cast<size_t>(target);
    return 0;
}

int COggSoundRead::MemoryClose(void*)
{
    // Nothing to free: the bytes belong to the resource or to the caller of OpenMemory.
    return 0;
}

long COggSoundRead::MemoryTell(void* source)
{
    return static_cast<long>(static_cast<MemorySource*>(source)->position);
}

HRESULT COggSoundRead::Open(DWORD resourceId, const std::string& name)
{
    // Closes any previous source first, so one reader can be opened again.
    Close();
    const HRSRC resource = FindSoundResource(resourceId, name);
    if (resource) {
        m_hResource = LoadResource(nullptr, resource);
        const void* bytes = m_hResource ? LockResource(m_hResource) : nullptr;
        if (!bytes) {
            m_hResource = nullptr;
            LogPrintf(&g_Log, "  CCOggSoundRead::LockResource error: returned NULL\n");
            return E_FAIL;
        }
        if (!OpenSource(bytes, SizeofResource(nullptr, resource)))
            return E_FAIL;
    } else {
        // An empty name is never opened, so no resource and no name means failure.
        m_pFile = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
        if (!m_pFile) {
            LogPrintf(&g_Log, "  CCOggSoundRead::Open error: fopen call failed\n");
            return E_FAIL;
        }
        const int result = ov_open(m_pFile, &m_Decoder, nullptr, 0);
        if (result < 0) {
            LogPrintf(&g_Log, "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
            // On failure the file is closed and forgotten here; on success the decoder keeps it
            // and ov_clear closes it.
            std::fclose(m_pFile);
            m_pFile = nullptr;
            return E_FAIL;
        }
    }
    // Set only once the decoder opened, so the Close inside a failed OpenSource skips ov_clear.
    m_bDecoderOpen = true;
    ReadFormat();
    return S_OK;
}

HRESULT COggSoundRead::OpenMemory(const void* data, size_t size)
{
    Close();
    if (!data || !OpenSource(data, size))
        return E_FAIL;
    m_bDecoderOpen = true;
    ReadFormat();
    return S_OK;
}

bool COggSoundRead::OpenSource(const void* data, size_t size)
{
    m_Source.data = static_cast<const char*>(data);
    m_Source.size = size;
    m_Source.position = 0;
    const ov_callbacks callbacks = {&MemoryRead, &MemorySeek, &MemoryClose, &MemoryTell};
    const int result = ov_open_callbacks(&m_Source, &m_Decoder, nullptr, 0, callbacks);
    if (result < 0) {
        LogPrintf(&g_Log, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
        Close();
        return false;
    }
    return true;
}

void COggSoundRead::ReadFormat()
{
    const vorbis_info* info = ov_info(&m_Decoder, -1);
    m_Format = {};
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = static_cast<WORD>(info->channels);
    m_Format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    m_Format.wBitsPerSample = 16;
    // 16-bit samples take 2 bytes per channel: stereo at 44100 Hz gives a block of 4 bytes and
    // 176400 bytes per second.
    m_Format.nBlockAlign = static_cast<WORD>(info->channels * 2);
    m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Format.nSamplesPerSec;
    // ov_pcm_total is negative on error, which clamps to 0 bytes; otherwise the size is frames
    // times block, e.g. 441000 stereo frames give 1764000 bytes.
    const ogg_int64_t frames = std::max<ogg_int64_t>(ov_pcm_total(&m_Decoder, -1), 0);
    m_dwSize = static_cast<DWORD>(frames * m_Format.nBlockAlign);
}

HRESULT COggSoundRead::Reset()
{
    // Rewinds the memory and file positions, then seeks the decoder back to frame 0. Only
    // OV_EBADLINK counts as fatal; other seek results still return S_OK.
    m_Source.position = 0;
    if (m_pFile)
        std::rewind(m_pFile);
    if (m_bDecoderOpen) {
        const int result = ov_pcm_seek(&m_Decoder, 0);
        if (result == OV_EBADLINK) {
            LogPrintf(&g_Log, "  COggSoundRead::Reset error: ov_pcm_seek returned %i\n", result);
            CloseUndecodable();
            return E_FAIL;
        }
    }
    return S_OK;
}

HRESULT COggSoundRead::Read(DWORD count, BYTE* destination, DWORD* delivered)
{
    *delivered = 0;
    if (!m_bDecoderOpen) {
        LogPrintf(&g_Log, "  COggSoundRead::Read error: error in the stream\n");
        return E_FAIL;
    }
    while (*delivered < count) {
        // Asks ov_read for at most 4096 bytes per call, as little-endian 16-bit signed samples.
        // ov_read may return fewer, so a 40960-byte request takes ten calls or more.
        const int want = static_cast<int>(std::min<DWORD>(kDecodeStep, count - *delivered));
        int section = 0;
        const long got =
            ov_read(&m_Decoder, reinterpret_cast<char*>(destination + *delivered), want, 0, 2, 1, &section);
        // Zero is end of stream: the loop stops with S_OK and *delivered below count.
        if (got == 0)
            break;
        if (got < 0) {
            LogPrintf(&g_Log, "  COggSoundRead::Read error: error in the stream\n");
            if (got == OV_EBADLINK)
                CloseUndecodable();
            return E_FAIL;
        }
        *delivered += static_cast<DWORD>(got);
    }
    return S_OK;
}

void COggSoundRead::CloseUndecodable()
{
    // A set-up header whose codebooks failed to build leaves the decoder half made: libvorbis
    // keeps the books it built and tries again on the next read or seek, then decodes with
    // empty books (a division by zero). Nothing more is asked of it; clearing it closes an
    // open file too.
    ov_clear(&m_Decoder);
    m_bDecoderOpen = false;
    m_pFile = nullptr;
}

void COggSoundRead::Close()
{
    if (m_bDecoderOpen) {
        ov_clear(&m_Decoder);
        m_bDecoderOpen = false;
    }
    // ov_clear closes a file the decoder opened, so the pointer is only forgotten here.
    m_pFile = nullptr;
    m_hResource = nullptr;
    m_Source = MemorySource();
}

DWORD COggSoundRead::GetRemainingSamples()
{
    if (!m_bDecoderOpen)
        return 0;
    // Frames left, found as the total minus the current frame. It is 0 at the end of the track,
    // which COggStream takes as the end of the data.
    return static_cast<DWORD>(ov_pcm_total(&m_Decoder, -1) - ov_pcm_tell(&m_Decoder));
}

double COggSoundRead::GetDuration()
{
    return m_bDecoderOpen ? ov_time_total(&m_Decoder, -1) : 0.0;
}

double COggSoundRead::GetPosition()
{
    return m_bDecoderOpen ? ov_time_tell(&m_Decoder) : 0.0;
}
