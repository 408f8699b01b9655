// Pooled vertex and index buffers: callers get ranges (CManagedBuffer) with a system-memory
// copy; ranges of one key, usage and pool share a Direct3D buffer (TBufferInfo) that grows in
// large steps, is released before a device reset and refilled from the copies afterwards.
// The pools never draw and never look at the data; all use is on the render thread.
#pragma once

#include "Engine/DeviceObject.h"

#include <d3d9.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

template <class TBuffer, class TKey, unsigned long MaxElements, unsigned long GrowStep>
class CBufferManager : public CDeviceObject
{
public:
    class TBufferInfo;

    // One range: its data lives in the system copy, the Direct3D buffer gets it at Update.
    class CManagedBuffer
    {
    public:
        CManagedBuffer(UINT size, TKey key, DWORD usage, D3DPOOL pool, const char* name);
        ~CManagedBuffer();
        CManagedBuffer(const CManagedBuffer&) = delete;
        CManagedBuffer& operator=(const CManagedBuffer&) = delete;

        // The whole system copy, valid for the range's life. markDirty: upload it at the next
        // Update.
        void* Lock(bool markDirty);
        // Uploads the range's shared buffer when this range is not uploaded; call it (or the
        // accessors below) right before each draw, because an upload may move the range.
        void Update();
        // Update, then the buffer (null while there is none) and the byte offset in it.
        TBuffer GetBuffer();
        UINT GetOffset();

        // Without an update: the buffer as last placed (null after the release hook).
        TBuffer CurrentBuffer() const { return m_Info.expired() ? nullptr : m_pBuffer; }
        // False once the pool that placed the range is gone: it will never get a buffer again.
        // A pooled range without a buffer only waits for its next successful creation.
        bool IsPooled() const { return !m_Info.expired(); }
        bool IsUploaded() const { return m_bUploaded; }
        UINT GetSize() const { return m_nSize; }
        DWORD GetUsage() const { return m_dwUsage; }
        TKey GetKey() const { return m_Key; }
        D3DPOOL GetPool() const { return m_Pool; }
        UINT GetElementSize() const { return m_nElementSize; }
        UINT GetElementCount() const { return m_nElementCount; }
        const std::string& GetName() const { return m_strName; }

    private:
        friend class CBufferManager;
        friend class TBufferInfo;

        struct AlignedFree
        {
            void operator()(unsigned char* data) const;
        };

        std::unique_ptr<unsigned char[], AlignedFree> m_pData;
        UINT m_nSize;
        std::weak_ptr<TBufferInfo> m_Info;
        TBuffer m_pBuffer = nullptr;
        UINT m_nOffset = 0;
        bool m_bUploaded = false;
        TKey m_Key;
        DWORD m_dwUsage;
        D3DPOOL m_Pool;
        UINT m_nElementSize;
        UINT m_nElementCount;
        std::string m_strName;
    };

    // One shared Direct3D buffer and the ranges placed in it, in buffer order.
    class TBufferInfo
    {
    public:
        explicit TBufferInfo(const std::shared_ptr<CManagedBuffer>& first);
        ~TBufferInfo();
        TBufferInfo(const TBufferInfo&) = delete;
        TBufferInfo& operator=(const TBufferInfo&) = delete;

        // Brings every range up to date at once: grows the buffer when needed, then copies the
        // dirty span (or everything, for a new or dynamic buffer or after a range died).
        void UpdateManagedBuffers();

        UINT GetNeededSize() const { return m_nNeededSize; }
        UINT GetAllocatedSize() const { return m_nAllocatedSize; }
        UINT GetElementCount() const { return m_nElementCount; }
        TBuffer GetBuffer() const { return m_pBuffer; }
        // List entries, including those of destroyed ranges not yet removed.
        std::size_t GetEntryCount() const { return m_Ranges.size(); }

    private:
        friend class CBufferManager;

        void ReleaseBuffer();

        UINT m_nNeededSize;
        UINT m_nAllocatedSize = 0;
        DWORD m_dwUsage;
        D3DPOOL m_Pool;
        TKey m_Key;
        TBuffer m_pBuffer = nullptr;
        UINT m_nElementSize;
        UINT m_nElementCount;
        std::list<std::weak_ptr<CManagedBuffer>> m_Ranges;
    };

    // The process-wide pool, created on first use.
    static CBufferManager* Instance();
    // Replaces the pool (deleting the previous one); null just deletes it.
    static void SetInstance(CBufferManager* pool);
    // The pool, or null, without creating one.
    static CBufferManager* CurrentInstance();

    CBufferManager() = default;
    ~CBufferManager() override;

    // A new range of size bytes, zero-filled; it is placed at its first Update. On a device
    // without stream offsets every range starts a shared buffer of its own.
    std::shared_ptr<CManagedBuffer> CreateBuffer(UINT size, TKey key, DWORD usage, D3DPOOL pool, bool startNew,
                                                 const char* name);

    // Before a device reset: every shared buffer releases its Direct3D buffer; ranges keep
    // their copies and are refilled at their next Update.
    void ReleaseDeviceResources() override;

    std::size_t GetSharedBufferCount() const { return m_SharedBuffers.size(); }
    const TBufferInfo& GetSharedBuffer(std::size_t index) const { return *m_SharedBuffers[index]; }

private:
    std::vector<std::shared_ptr<TBufferInfo>> m_SharedBuffers;
};

using CVertexBufferManager = CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000UL>;
using CIndexBufferManager = CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000UL, 40000UL>;

extern template class CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000UL>;
extern template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000UL, 40000UL>;
